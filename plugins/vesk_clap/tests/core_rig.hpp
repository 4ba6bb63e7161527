#pragma once
// The rig of the core's tests: a scratch home for the library and the bindings, and small patches.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dorvek_testkit/env_var.hpp"
#include "vesk_clap/editor_core.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::clap::testing {

// A home of its own for one test: the library, the preferences and the mapping file under it.
struct ScratchHome {
  ScratchHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-clap-core-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    home.emplace("VESK_HOME", dir.string());
  }
  ~ScratchHome() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path dir;
  dorvek::testkit::EnvVar library{"VESK_LIBRARY", std::nullopt};
  dorvek::testkit::EnvVar prefs{"VESK_PREFS", std::nullopt};
  dorvek::testkit::EnvVar midi{"VESK_MIDI_CONFIG", std::nullopt};
  std::optional<dorvek::testkit::EnvVar> home;
};

// `kind` (a sine oscillator when empty: none) into an audio output on the root's "main"; with
// `through`, a block of that kind between them.
inline Document patch(const char* through = nullptr) {
  GraphBuilder g(nodes::shared_registry());
  const NodeId osc = *g.add("sine_osc");
  const NodeId out = *g.add("audio_out");
  NodeId feeds = osc;
  if (through) {
    const NodeId mid = *g.add(through);
    Document& d = g.doc_mut();
    d.add_edge(Edge{*d.port_by_name_and_dir(osc, "out", PortDir::Output),
                    *d.port_by_name_and_dir(mid, "in", PortDir::Input)});
    feeds = mid;
  }
  Document& d = g.doc_mut();
  d.add_edge(Edge{*d.port_by_name_and_dir(feeds, "out", PortDir::Output),
                  *d.port_by_name_and_dir(out, "in", PortDir::Input)});
  return std::move(g).into_document();
}

// A cable from `from`'s output to `to`'s input, by port name.
inline void wire(Document& doc, NodeId from, const char* out, NodeId to, const char* in) {
  doc.add_edge(Edge{*doc.port_by_name_and_dir(from, out, PortDir::Output),
                    *doc.port_by_name_and_dir(to, in, PortDir::Input)});
}

// One core with its audio side's ends.
struct CoreRig {
  explicit CoreRig(Document doc = patch()) {
    auto made = EditorCore::create(std::move(doc), host_bank, load, storage::Storage::machine());
    EXPECT_TRUE(made) << (made ? "" : made.error());
    core = std::move(made->core);
    audio.emplace(std::move(made->audio));
  }
  ScratchHome home;
  std::shared_ptr<MacroBank> host_bank = std::make_shared<MacroBank>();
  std::shared_ptr<telemetry::LoadCell> load = std::make_shared<telemetry::LoadCell>(telemetry::LoadTap::create().second);
  std::unique_ptr<EditorCore> core;
  std::optional<AudioRings> audio;
};

}  // namespace vesk::clap::testing
