// Sample loading (aims: one 16,384-frame page of a 44.1 kHz file read and converted to 48 kHz in
// under 5 % of the 341 ms it plays for, i.e. 17 ms; a cache hit of the sample store is one `stat`;
// the identity hash above 400 MB/s; a whole-file decode of undamaged audio as fast as the decoder
// reads it, the damage checks costing nothing while the stream runs to its end).

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_dir.hpp"
#include "vesk_library/samples/decode.hpp"
#include "vesk_library/samples/store.hpp"
#include "vesk_library/wav.hpp"

using namespace vesk;
namespace fs = std::filesystem;

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_samples {

struct Scratch : bench::ScratchDir {
  storage::Storage storage{std::make_shared<storage::Fs>()};

  // A stereo float WAV of `frames` frames of a tone.
  fs::path wav(const std::string& name, size_t frames, uint32_t rate) {
    std::vector<float> left(frames), right(frames);
    for (size_t i = 0; i < frames; ++i) {
      left[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i))) * 0.5f;
      right[i] = -left[i];
    }
    const fs::path p = root / name;
    if (!wav::write_render(storage, p, left, right, rate)) return {};
    return p;
  }

  // Ten seconds of a stereo tone at 48 kHz in a libsndfile format.
  fs::path encoded(const std::string& name, int format) {
    constexpr int kRate = 48000;
    constexpr size_t kFrames = kRate * 10;
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = format;
    const fs::path p = root / name;
    SNDFILE* sf = sf_open(p.c_str(), SFM_WRITE, &info);
    if (!sf) return {};
    std::vector<float> frames(kFrames * 2);
    for (size_t i = 0; i < kFrames; ++i) {
      frames[2 * i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i))) * 0.5f;
      frames[2 * i + 1] = -frames[2 * i];
    }
    sf_writef_float(sf, frames.data(), static_cast<sf_count_t>(kFrames));
    sf_close(sf);
    return p;
  }
};

void BM_ReadEnginePage44100To48000(benchmark::State& state) {
  Scratch s;
  const fs::path p = s.wav("long.wav", 44100 * 60, 44100);
  auto pages = samples::open_wav_pages(s.storage, p, 48000);
  if (!pages) {
    state.SkipWithError("could not open the file");
    return;
  }
  std::vector<float> left(sample::kPageFrames), right(sample::kPageFrames), a, b;
  uint64_t at = 0;
  for (auto _ : state) {
    pages->read_engine(at, left, right, a, b);
    benchmark::DoNotOptimize(left.data());
    at = (at + sample::kPageFrames) % (48000 * 50);
  }
}
BENCHMARK(BM_ReadEnginePage44100To48000)->Unit(benchmark::kMillisecond);

void BM_StoreCacheHit(benchmark::State& state) {
  Scratch s;
  fs::create_directories(s.root / "samples");
  s.wav("samples/kick.wav", 48000, 48000);
  samples::SampleStore store(s.storage, 48000);
  SampleRef kick;
  kick.name = "kick";
  store.load_with_cache(kick, s.root, std::nullopt, 30);
  for (auto _ : state) benchmark::DoNotOptimize(store.load_with_cache(kick, s.root, std::nullopt, 30));
}
BENCHMARK(BM_StoreCacheHit)->Unit(benchmark::kMicrosecond);

void BM_FileSha256(benchmark::State& state) {
  Scratch s;
  const fs::path p = s.wav("big.wav", 48000 * 60, 48000);  // about 23 MB
  const auto bytes = fs::file_size(p);
  for (auto _ : state) benchmark::DoNotOptimize(samples::file_sha256(s.storage, p));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FileSha256)->Unit(benchmark::kMillisecond);

// A whole-file decode at the file's own rate (hash included), by format.
void BM_DecodeWhole(benchmark::State& state) {
  Scratch s;
  const bool flac = state.range(0) == 1;
  const fs::path p = s.encoded(flac ? "tone.flac" : "tone.wav",
                               flac ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  if (p.empty() || !samples::decode(s.storage, p, 48000)) {
    state.SkipWithError("could not write or decode the file");
    return;
  }
  state.SetLabel(flac ? "flac" : "wav");
  for (auto _ : state) benchmark::DoNotOptimize(samples::decode(s.storage, p, 48000));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 48000 * 10);
}
BENCHMARK(BM_DecodeWhole)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace bench_samples
}  // namespace
