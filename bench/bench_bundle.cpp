// Patches travelling with their audio (aims: exporting a patch with 16 samples of 10 s stereo in
// under 1 s; importing a 500-node patch without audio in under 50 ms).

#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_dir.hpp"
#include "vesk_library/import.hpp"
#include "vesk_library/samples/bundle.hpp"
#include "vesk_library/wav.hpp"

using namespace vesk;
namespace fs = std::filesystem;

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_bundle {

// The storage member is destroyed before the ScratchDir base, which provides root.
struct Scratch : bench::ScratchDir {
  storage::Storage storage{std::make_shared<storage::Fs>()};
};

// Lies outside the knob ids 0 to 5 that patch_of gives each node, so the sample slot shares no id
// with a knob.
constexpr ControlId kSample{7};

// A document of `count` nodes with a few knobs each; the first `samples` play s0 … s{samples-1}.
Document patch_of(uint32_t count, uint32_t samples) {
  Document doc = Document::create();
  // Counts from 1, so the samplers come first and the sample name takes i - 1: "block 1" plays s0
  // and, with 16 samples, "block 16" plays s15.
  for (uint32_t i = 1; i <= count; ++i) {
    NodeRecord node{i <= samples ? "sampler" : "sine_osc", "block " + std::to_string(i), kRootId};
    node.pos = Pos{static_cast<float>(i % 40), static_cast<float>(i / 40)};
    for (uint16_t k = 0; k < 6; ++k) node.params.push_back({ControlId{k}, "knob " + std::to_string(k), 0.25f * k});
    if (i <= samples) {
      SampleRef ref;
      ref.name = "s" + std::to_string(i - 1);
      node.samples.push_back({kSample, "sample", ref});
    }
    doc.insert_node_raw(doc.alloc_node_id(), std::move(node));
  }
  return doc;
}

void BM_Export16StereoSamplesOf10Seconds(benchmark::State& state) {
  Scratch s;
  constexpr size_t kFrames = 48000 * 10;
  std::vector<float> left(kFrames), right(kFrames);
  for (int i = 0; i < 16; ++i) {
    for (size_t f = 0; f < kFrames; ++f) {
      // The factor i + 1 gives each file its own pitch, so no two of the 16 hold the same audio;
      // the right channel is the left one inverted.
      left[f] = static_cast<float>(std::sin(0.001 * static_cast<double>(f) * (i + 1))) * 0.5f;
      right[f] = -left[f];
    }
    // The file name has to match the reference made in patch_of, and the folder is the one later
    // passed to load_document: s0 is song/samples/s0.wav.
    if (!wav::write_render(s.storage, s.root / "song/samples" / ("s" + std::to_string(i) + ".wav"), left, right,
                           48000)) {
      state.SkipWithError("could not write the samples");
      return;
    }
  }
  const Document doc = patch_of(16, 16);
  samples::SampleStore store(s.storage, 48000);
  // Loaded once before the loop, so the timing covers the export and not this call.
  store.load_document(doc, s.root / "song", std::nullopt);
  int round = 0;
  for (auto _ : state) {
    // A new folder for each round, out0, out1 and so on, so no export meets the files of an
    // earlier one.
    const fs::path out = s.root / ("out" + std::to_string(round++));
    auto exported = samples::bundle::export_patch(doc, History(), PatchMeta{}, store, out / "song.veskpatch", true);
    // The count matters as much as the success: an export that copied fewer than 16 files would
    // look faster than it is.
    if (!exported || exported->copied.size() != 16) state.SkipWithError("export failed");
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Export16StereoSamplesOf10Seconds)->Unit(benchmark::kMillisecond);

void BM_Import500NodePatch(benchmark::State& state) {
  Scratch s;
  // Kept outside the library folder, so the patch has to be brought in from elsewhere.
  const fs::path source = s.root / "in/big.veskpatch";
  fs::create_directories(source.parent_path());
  if (!s.storage.write_document(source, encode_patch_file(patch_of(500, 0), History(), PatchMeta{}))) {
    state.SkipWithError("could not write the patch");
    return;
  }
  const userlib::UserLibrary library{s.root / "library", s.storage};
  samples::SampleStore store(s.storage, 48000);
  // Returns no message for any patch, which adds next to nothing to the measured time.
  const auto accept = [](const DecodedPatch&) -> std::optional<std::string> { return std::nullopt; };
  for (auto _ : state) {
    auto imported = patch_import::import_patch(library, store, source, {}, accept);
    if (!imported || imported->already) state.SkipWithError("import failed");
    state.PauseTiming();
    // Removes the imported copy outside the timing, so the next round imports again instead of
    // finding the patch already there, which the check above counts as a failure.
    if (imported) fs::remove(imported->path);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Import500NodePatch)->Unit(benchmark::kMillisecond);

}  // namespace bench_bundle
}  // namespace
