// The editor's sampler upkeep on a patch of 20 samplers, each playing its own 2-s file from the
// library's samples shelf: renewing the samples when none changed (one `stat` each; aim under
// 1 ms) and rebuilding every sampler's 512-column waveform view (aim under 2 ms).

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scratch_dir.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_library/wav.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

constexpr size_t kSamplers = 20;
constexpr uint32_t kRate = 48000;

// Members are destroyed in reverse order, so the editor goes before the scratch directory that
// holds its files; keep home declared first.
struct Samplers {
  bench::ScratchDir home;
  std::unique_ptr<editor::Editor> e;

  Samplers() {
    const Registry& reg = nodes::shared_registry();
    storage::Storage storage(std::make_shared<storage::Fs>(home.root / "home"));
    e = std::make_unique<editor::Editor>(GraphBuilder(reg), reg, storage);
    e->user_library = userlib::UserLibrary{home.root / "library", storage};
    const std::filesystem::path shelf = e->user_library->dir(LibraryKind::samples);
    std::filesystem::create_directories(shelf);
    for (size_t i = 0; i < kSamplers; ++i) {
      std::vector<float> left(2 * kRate), right(2 * kRate);
      // A sawtooth from -0.5 to 0.495 whose step is i + 3, so no two files match: sampler 0 steps
      // by 3 and repeats every 200 frames, sampler 2 steps by 5 and repeats every 40.
      for (size_t f = 0; f < left.size(); ++f) left[f] = right[f] = float((f * (i + 3)) % 200) / 200.0f - 0.5f;
      const std::vector<uint8_t> bytes = wav::stereo_bytes(left, right, kRate);
      const std::string name = "s" + std::to_string(i);
      // The temporary stream closes at the end of this statement, so the file is written out
      // before set_sample refers to it.
      std::ofstream(shelf / (name + ".wav"), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      const NodeId node = *e->builder.add_node_at(kRootId, "sampler", Pos{0, float(i)});
      SampleRef ref;
      ref.name = name;
      e->set_sample(node, ref);
    }
    // Takes what the setup queued, since BM_RenewSamplesUnchanged treats anything left in the
    // outbox as a failure.
    e->take_outbox();
  }
};

void BM_RenewSamplesUnchanged(benchmark::State& state) {
  Samplers rig;
  for (auto _ : state) rig.e->renew_samples();
  // Nothing in the loop empties the outbox, so one check after the timing covers every iteration.
  if (!rig.e->outbox().empty()) state.SkipWithError("an unchanged renewal queued something");
}
BENCHMARK(BM_RenewSamplesUnchanged)->Unit(benchmark::kMicrosecond);

void BM_RefreshSampleViews(benchmark::State& state) {
  Samplers rig;
  for (auto _ : state) rig.e->refresh_sample_views();
  // The reference cast throws std::bad_cast if sample_views holds another type. The count then
  // catches a refresh that was quick only because it left samplers out.
  const auto& views = dynamic_cast<const editor::SampleViewMap&>(*rig.e->sample_views);
  if (views.views().size() != kSamplers) state.SkipWithError("not every sampler has its view");
}
BENCHMARK(BM_RefreshSampleViews)->Unit(benchmark::kMicrosecond);

}  // namespace
