#pragma once
// An editor over a small patch for the live telemetry and voice tests: blocks placed by hand, a
// fake of the block bodies (probe names by kind, the traces and frames handed over), and readings
// built by hand.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "vesk_editor/editor.hpp"

namespace vesk::editor::test {

struct FakeBodies : LiveBodies {
  // The probe names of a block by its name, else by its kind.
  std::map<std::string, std::vector<std::string>, std::less<>> probe_names;
  struct Pushed {
    PortId port;
    Signal signal;
    std::vector<float> samples;
    float seconds_per_point;
    std::optional<float> level;
  };
  mutable std::vector<Pushed> pushed;

  std::vector<std::string> probes(const ModuleSpec& spec, const NodeRecord& node) const override {
    auto it = probe_names.find(node.name);
    if (it == probe_names.end()) it = probe_names.find(spec.id);
    return it == probe_names.end() ? std::vector<std::string>{} : it->second;
  }
  void push(Trace& trace, PortId port, Signal signal, std::span<const float> samples, float seconds,
            std::optional<float> level) const override {
    pushed.push_back({port, signal, {samples.begin(), samples.end()}, seconds, level});
    LiveBodies::push(trace, port, signal, samples, seconds, level);
  }
};

// The patch, apart from any test so that a table of cases can build one per row.
struct LivePatch {
  QuietEnv env;
  std::unique_ptr<Editor> e = editor_on(no_folders());
  std::shared_ptr<FakeBodies> bodies = std::make_shared<FakeBodies>();

  LivePatch() { e->bodies = bodies; }

  NodeId block(std::string_view kind, std::string name, Pos at = {}, NodeId grid = kRootId) {
    auto added = e->builder.add_node_at(grid, kind, at);
    DORVEK_ASSERT(added.has_value(), "test block added");
    e->builder.doc_mut().set_name(*added, std::move(name));
    return *added;
  }
  PortId out(NodeId n, std::string_view name) const { return *doc().port_by_name_and_dir(n, name, PortDir::Output); }
  PortId in(NodeId n, std::string_view name) const { return *doc().port_by_name_and_dir(n, name, PortDir::Input); }
  void cable(PortId from, PortId to, NodeId grid = kRootId) {
    const auto applied = e->builder.apply_in(grid, cmd::Connect{from, to});
    ASSERT_TRUE(applied.has_value()) << applied.error().text();
  }
  const Document& doc() const { return e->builder.doc(); }
  // The watched ports with the viewport as it stands.
  std::vector<PortId> watched() const { return e->watched().ports; }
  Document& doc_mut() { return e->builder.doc_mut(); }

  // A per-voice reading with these voice keys sounding (none: a voice set with nothing sounding).
  static shell::PortLive voiced(std::vector<uint64_t> keys) {
    shell::PortLive live;
    live.per_voice = true;
    for (uint64_t k : keys) live.voices.push_back({k, 0.5f, 0.5f, false});
    return live;
  }
  static shell::PortLive single(float last, float peak) {
    shell::PortLive live;
    live.last = last;
    live.peak = peak;
    live.rms = peak * 0.5f;
    return live;
  }
};

}  // namespace vesk::editor::test
