#pragma once
// A small performance patch for the launch and scene tests, and readers of what the editor queued.
//
//   bass  (sine_osc, top level, no bank)
//   lead  (sequencer, top level; patterns "1" slot 0, "chorus" slot 1; plays "1")
//   Drums (subgrid shell, top level)
//     kick (sequencer; "1" slot 0, "chorus" slot 1; plays "1")
//     hat  (sequencer; "1" slot 0, "verse" slot 1, "chorus" slot 2; plays "1")
//
// The members of "chorus" under Drums hold it at different slots, so an event that carried the
// wrong slot shows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dorvek_serial/fatal.hpp"
#include "editor_fixture.hpp"
#include "vesk_editor/editor.hpp"

namespace vesk::editor::test {

struct Performance : ::testing::Test {
  QuietEnv env;
  std::unique_ptr<Editor> e = editor_on(no_folders());
  NodeId bass = block(kRootId, "sine_osc", "bass");
  NodeId lead = banked(kRootId, "lead", {"chorus"});
  NodeId drums = block(kRootId, "subgrid", "Drums");
  NodeId kick = banked(drums, "kick", {"chorus"});
  NodeId hat = banked(drums, "hat", {"verse", "chorus"});

  // The patch as built counts as saved, so a test sees any change it makes.
  Performance() {
    e->take_outbox();
    e->mark_saved();
  }

  NodeId block(NodeId grid, std::string_view kind, std::string name) {
    auto added = e->builder.add_in(grid, kind);
    DORVEK_ASSERT(added.has_value(), "test block added");
    e->builder.doc_mut().set_name(*added, std::move(name));
    return *added;
  }
  // A sequencer whose bank holds "1" at slot 0 and then `patterns` in order, playing "1".
  NodeId banked(NodeId grid, std::string name, const std::vector<std::string>& patterns) {
    const NodeId id = block(grid, "sequencer", std::move(name));
    for (const std::string& pattern : patterns) ok(cmd::AddPattern{id, pattern});
    ok(cmd::SelectPattern{id, "1"});
    return id;
  }
  void ok(const EditCommand& command, NodeId grid = kRootId) {
    const auto applied = e->builder.apply_in(grid, command);
    ASSERT_TRUE(applied.has_value()) << applied.error().text();
  }

  const Document& doc() const { return e->builder.doc(); }
  const NodeRecord& node(NodeId id) const { return *doc().node(id); }

  // The launch events and status lines queued since the last call, taking the outbox.
  struct Queued {
    std::vector<EditorEvent::LaunchPattern> launches;
    std::vector<std::string> statuses;
    size_t others = 0;
  };
  Queued take() {
    Queued q;
    for (const EditorEvent& event : e->take_outbox()) {
      if (const auto* l = event.get<EditorEvent::LaunchPattern>()) q.launches.push_back(*l);
      else if (const auto* s = event.get<EditorEvent::Status>()) q.statuses.push_back(s->text);
      else ++q.others;
    }
    return q;
  }

  static inline const LaunchQuantize kNow = LaunchQuantize::immediate();
  static inline const LaunchQuantize kBar = LaunchQuantize::bars(1);

  // Scene actions as capture writes them: on the next bar, not from the top.
  static Launch on(NodeId id) { return Launch{LaunchTarget::of_node(id), LaunchState::on(), kBar, false}; }
  static Launch off(NodeId id) { return Launch::off(id); }
  static Launch pattern(NodeId id, std::string name) {
    return Launch{LaunchTarget::of_node(id), LaunchState::select(std::move(name)), kBar, false};
  }

  static Launch node_launch(NodeId id, LaunchState state, LaunchQuantize quantize) {
    return Launch{LaunchTarget::of_node(id), std::move(state), std::move(quantize), false};
  }
  // The event a launch of `id` queues.
  static EditorEvent::LaunchPattern event(NodeId id, LaunchState state, LaunchQuantize quantize, LaunchAction action,
                                          uint32_t pattern, bool muted, bool from_top = false) {
    return {std::move(quantize), std::move(state), LaunchTarget::of_node(id), from_top, action, pattern, muted};
  }

  size_t history_position() const { return e->builder.history_position(); }
  std::string last_label() const { return e->builder.history().entry(history_position())->label; }
};

}  // namespace vesk::editor::test
