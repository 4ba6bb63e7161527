#pragma once
// The rig of the audio processor's tests: one instance activated over the mini host with a patch
// of the test's choosing, its process call fed by the mini host's audio and event lists.

#include <string>
#include <vector>

#include "plugin_rig.hpp"
#include "vesk_clap/processor.hpp"
#include "vesk_midi/active.hpp"

namespace vesk::clap::testing {

// The host's input straight to the output.
inline Document through_patch() {
  GraphBuilder g(nodes::shared_registry());
  const NodeId in = *g.add("audio_in");
  const NodeId out = *g.add("audio_out");
  wire(g.doc_mut(), in, "out", out, "in");
  return std::move(g).into_document();
}

// The first node of a kind in the editor's document.
inline NodeId node_of(const Document& doc, const char* kind) {
  for (const auto& [id, node] : doc.nodes)
    if (node.kind == kind) return id;
  return NodeId{};
}

// Controller rows on the open patch (scoped to its identity), as the editor's bindings in force.
inline void bind(EditorCore& core, std::vector<midi::CcMapping> rows) {
  editor::Editor& ed = core.editor;
  const std::string id = ed.binding_patch_id();
  midi::MidiMap map;
  for (midi::CcMapping& row : rows) {
    row.patch = id;
    map.mapping.push_back(std::move(row));
  }
  ed.set_bindings(midi::ActiveBindings::from_map(storage::Storage::machine(), std::move(map)));
}

struct ActiveRig : PluginRig {
  // `doc`: the patch installed before activation (none: the instance's own, "init").
  explicit ActiveRig(PluginVariant variant = PluginVariant::Instrument, uint32_t max_frames = 256,
                     std::optional<Document> doc = std::nullopt)
      : PluginRig(variant) {
    if (doc) EXPECT_FALSE(main().install_document(std::move(*doc)));
    active = plugin->activate(plugin, 48000.0, 1, max_frames);
    EXPECT_TRUE(active);
  }
  VeskAudioProcessor& processor() const { return *processor_of(plugin); }
  Plan& plan() const { return processor().plan(); }
  abi::ProcessStatus run(minihost::Audio& audio, minihost::Events& events,
                         const abi::EventTransport* transport = nullptr) const {
    return plugin->process(plugin, audio.process(events, transport));
  }
  abi::ProcessStatus run(uint32_t frames, minihost::Audio& audio, minihost::Events& events) const {
    return plugin->process(plugin, audio.process(frames, events));
  }
  bool active = false;
};

}  // namespace vesk::clap::testing
