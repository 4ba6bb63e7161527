#pragma once
// The performance patch of the launch tests with three LFOs (each with a setting, "sync") added at
// the top, and readers for the value, history and camera tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "launch_fixture.hpp"
#include "vesk_editor/editor.hpp"

namespace vesk::editor::test {

struct Values : Performance {
  NodeId lfo1 = block(kRootId, "lfo", "lfo 1");
  NodeId lfo2 = block(kRootId, "lfo", "lfo 2");
  NodeId lfo3 = block(kRootId, "lfo", "lfo 3");

  Values() {
    e->take_outbox();
    e->repaint->take_requested();
    e->mark_saved();
  }

  const Registry& registry() const { return *e->registry; }

  // The block's first knob that is a setting, or else the first linear one whose range holds 0 to 1.
  ParamRef knob(NodeId node, bool setting) const {
    const NodeRecord& record = *doc().node(node);
    for (const auto& p : record.params) {
      if (registry().is_structural(record.kind, p.control.value) != setting) continue;
      const auto spec = registry().knob_on(record, p.control.value);
      if (!setting && (!spec || spec->min > 0.0f || spec->max < 1.0f || spec->taper != Taper::Linear)) continue;
      return ParamRef{node, p.control};
    }
    ADD_FAILURE() << "no such knob on " << record.kind;
    return {};
  }
  ParamRef plain(NodeId node) const { return knob(node, false); }
  ParamRef setting(NodeId node) const { return knob(node, true); }

  float value(const ParamRef& p) const { return *doc().node(p.node)->param(p.control); }
  void put(const ParamRef& p, float v) { ok(cmd::SetParam{p, v}); }

  // Every event of the outbox, taking it.
  std::vector<EditorEvent> drain() { return e->take_outbox(); }
  template <class T>
  static std::vector<T> only(const std::vector<EditorEvent>& events) {
    std::vector<T> out;
    for (const EditorEvent& ev : events)
      if (const T* v = ev.get<T>()) out.push_back(*v);
    return out;
  }
  static std::vector<std::string> statuses(const std::vector<EditorEvent>& events) {
    std::vector<std::string> out;
    for (const auto& s : only<EditorEvent::Status>(events)) out.push_back(s.text);
    return out;
  }
  static size_t recompiles(const std::vector<EditorEvent>& events) {
    return only<EditorEvent::Recompile>(events).size();
  }
  static EditorEvent::ParamValue param_value(const ParamRef& p, float v) { return {p.node, p.control.value, v}; }

};

}  // namespace vesk::editor::test
