#pragma once
// The render job: everything one offline render of the agent needs, copied out of the service so
// that the render itself holds no lock and never touches the live document, its history or the
// journal. `GridService::render_job` builds it under the service's read lock (render_job.cpp); the
// render core and run (vesk_mcp/render/core.hpp, run.hpp) play it on a blocking worker.
//
// The target is the loaded patch (no instance, an empty one, or exactly "default" after trimming
// white space), else a preset by name (factory rows first, then the user's; a factory row's name or
// stem beats a user's name), else a patch file when the name looks like one ("a/b" and "a/b.txt"
// read "a/b.veskpatch"). A preset or file carrying macro start values renders with them and says so
// in a warning. The running patch's mutes, patterns and offline launches travel with the job and are
// applied to the target by node id; ids the target lacks change nothing.
//
// A job is a value: the loaded patch's document is the host's snapshot (shared, immutable), a
// preset's or file's is its own; the transport is a private copy. Any thread may hold it.

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_contract/launch.hpp"
#include "vesk_engine/runtime/transport.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_midi/map.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_shipped/presets.hpp"

namespace vesk::agent {

// What the perform tools leave behind while no editor runs: the launches fired (of nodes or tags),
// and the mute and pattern states they settled, by node.
struct OfflineLaunches {
  std::vector<Launch> launches;
  std::map<NodeId, bool> muted;
  std::map<NodeId, uint32_t> patterns;
};

// Where a target's samples are found.
struct SampleSources {
  std::optional<std::filesystem::path> folder;        // the patch's own folder
  std::optional<std::filesystem::path> library_root;  // the user library's, when one is configured
  storage::Storage storage;
};

struct RenderTarget {
  SampleSources samples;
  std::shared_ptr<const Document> document;
  std::array<float, 8> macros{};  // slot 1 first
};

struct RenderJob {
  std::vector<std::string> warnings;  // about the target; empty for the loaded patch
  std::vector<midi::CcMapping> mapping;
  std::vector<std::pair<NodeId, bool>> mutes;
  std::vector<std::pair<NodeId, uint32_t>> patterns;
  std::vector<Launch> launches;  // empty when the host has an editor
  RenderTarget target;
  std::shared_ptr<Transport> transport;  // the job's own copy
  const Registry* registry = nullptr;    // the service's, which outlives every job
};

// The number of blocks in a document's top grid.
size_t top_grid_nodes(const Document& doc);

// "no instance {name} — the loaded patch ({n} node(s)) is addressed as \"default\" …", naming the
// catalog's presets, or saying that nothing is saved on the preset shelf when it holds none.
std::string no_instance_text(std::string_view name, size_t loaded_nodes,
                             const std::vector<presets::PresetInfo>& catalog);

// "{name} carries macro start values [0.5, 0.0, …], and they were applied for this render …".
std::string macro_line(std::string_view name, const std::array<float, 8>& values);

}  // namespace vesk::agent
