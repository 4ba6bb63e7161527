// The library tree operations on a live editor: a document moved between two folders of a library
// of 1,000 documents (700 patches in 20 folders, 300 presets), its file work and the one cache
// rebuild (aim under 60 ms); and a patch with four 1 MB samples imported, its audio copied onto the
// samples shelf (aim under 50 ms). Each iteration moves or imports afresh.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scratch_dir.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/shelf/import.hpp"
#include "vesk_editor/shelf/tree.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/wav.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;
using namespace vesk::editor;
namespace fs = std::filesystem;

// The folder, its storage and the editor over them. The editor is held by pointer so that a
// benchmark can replace it while the folder and storage stay. scratch comes first because storage
// is initialised from its root, and it is destroyed last.
struct Library {
  bench::ScratchDir scratch;
  storage::Storage storage{std::make_shared<storage::Fs>(scratch.root / "home")};
  std::unique_ptr<Editor> editor;

  Library() {
    const Registry& registry = nodes::shared_registry();
    editor = std::make_unique<Editor>(GraphBuilder(registry), registry, storage);
    // Both benchmarks need this set: one dereferences it to place its documents, and the other
    // sets it again on every new editor.
    editor->user_library = userlib::UserLibrary{scratch.root / "lib", storage};
  }
  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
};

void BM_MoveDocumentIn1000(benchmark::State& state) {
  Library s;
  const Registry& registry = nodes::shared_registry();
  GraphBuilder builder(registry);
  for (const char* kind : {"sine_osc", "ladder", "adsr", "gain"}) (void)builder.add(kind);
  for (size_t i = 0; i < 1000; ++i) {
    const LibraryKind shelf = i < 700 ? LibraryKind::patches : LibraryKind::presets;
    const std::string name = i < 700 ? fmt::format("f{}/Patch {}", i % 20, i) : fmt::format("Preset {}", i);
    PatchMeta meta;
    meta.name = fmt::format("Warm Pad {}", i);
    meta.tags = {"pad", "warm"};
    s.write(s.editor->user_library->document_path(shelf, name), encode_patch_file(builder.doc(), builder.history(), meta));
  }
  // The editor's own document is the very one the loop moves, so the case measured is moving the
  // open document.
  s.editor->document_ident = shelf::DocIdent{"f0/Patch 0", LibraryKind::patches};
  // Tells which folder holds the document now. The first pass moves "f0/Patch 0" to f1, the second
  // moves "f1/Patch 0" back, and so on. No other file has that name: number 1 in f1 is "Patch 1".
  bool there = false;
  for (auto _ : state) {
    const std::string from = there ? "f1/Patch 0" : "f0/Patch 0";
    auto moved = shelf::move_document_to(*s.editor, LibraryKind::patches, from, there ? "f0" : "f1");
    if (!moved) {
      state.SkipWithError(moved.error().c_str());
      break;
    }
    // Flipped after a successful move, so the next pass names the place where the file really is.
    there = !there;
    // The outbox is emptied on every pass so that messages do not pile up over the run, with the
    // clock stopped because this is not part of the move.
    state.PauseTiming();
    (void)s.editor->take_outbox();
    state.ResumeTiming();
  }
  // A move neither adds nor loses a document. Nothing here refreshes the cache itself, so these
  // rows come from the rebuild made by the move.
  if (s.editor->shelf_browser.rows.size() != 1000) state.SkipWithError("the cache does not hold the documents");
}
BENCHMARK(BM_MoveDocumentIn1000)->Unit(benchmark::kMillisecond);

void BM_ImportWithFourSamples(benchmark::State& state) {
  Library s;
  const Registry& registry = nodes::shared_registry();
  const fs::path source = s.scratch.root / "outside";
  GraphBuilder builder(registry);
  // 250,000 frames × 2 channels × 2 bytes come to 1,000,000 bytes of audio.
  const std::vector<float> frames(250'000, 0.25f);  // two channels of 16-bit: about 1 MB
  for (int i = 0; i < 4; ++i) {
    const std::string file = fmt::format("hit{}.wav", i);
    const std::vector<uint8_t> bytes = wav::stereo_bytes(frames, frames, 48000);
    s.write(source / file, std::string(bytes.begin(), bytes.end()));
    const NodeId sampler = *builder.add("sampler");
    SampleRef ref;
    ref.name = fmt::format("hit{}", i);
    ref.path = (source / file).string();
    // Takes the first sample control that the registry lists for the kind; front() needs that list
    // not to be empty.
    const ControlId slot{registry.samples("sampler").front().control};
    // A refusal ends the benchmark before the loop, since a patch lacking a sample would time a
    // smaller import.
    if (auto set = builder.apply(cmd::SetSample{ParamRef{sampler, slot}, ref}); !set) {
      state.SkipWithError("the sampler refused its sample");
      return;
    }
  }
  // Encoded after the four samples are set, so the file refers to all of them by their paths
  // outside the library.
  const std::string text = encode_patch_file(builder.doc(), builder.history(), PatchMeta{});
  const fs::path patch = source / "kit.veskpatch";
  s.write(patch, text);
  // These outlive the loop so that the check after it can read the last pass's result.
  size_t installed = 0;
  std::string said;
  for (auto _ : state) {
    state.PauseTiming();
    // Clears the audio installed by the pass before, so each import has to copy it again. On the
    // first pass there may be nothing to remove, which is no error. The source files are in
    // "outside" and stay.
    fs::remove_all(s.scratch.root / "lib");
    // A new editor starts without the state left by the last import; the old one is destroyed here
    // too, while the clock is stopped.
    s.editor = std::make_unique<Editor>(GraphBuilder(registry), registry, s.storage);
    s.editor->user_library = userlib::UserLibrary{s.scratch.root / "lib", s.storage};
    state.ResumeTiming();
    auto imported = shelf::import_patch_into(*s.editor, patch, {});
    if (!imported) {
      state.SkipWithError(imported.error().c_str());
      break;
    }
    installed = imported->installed.installed.size();
    // The summary is built while the clock runs, so its small cost is included in the timing.
    said = imported->summary();
  }
  if (installed != 4) state.SkipWithError(("the audio was not installed: " + said).c_str());
}
BENCHMARK(BM_ImportWithFourSamples)->Unit(benchmark::kMillisecond);

}  // namespace
