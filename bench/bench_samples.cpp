// Sample loading (aims: one 16,384-frame page of a 44.1 kHz file read and converted to 48 kHz in
// under 5 % of the 341 ms it plays for, i.e. 17 ms; a cache hit of the sample store is one `stat`;
// the identity hash above 400 MB/s; a whole-file decode of undamaged audio as fast as the decoder
// reads it, the damage checks costing nothing while the stream runs to its end; a file claiming a
// rate outside the playable ones refused through the store in under 100 ms at any size).

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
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

  // A mono 16-bit WAV of `frames` frames of a tone whose fmt chunk claims `hz`.
  fs::path claiming(const std::string& name, size_t frames, uint32_t hz) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const fs::path p = root / name;
    fs::create_directories(p.parent_path());
    SNDFILE* sf = sf_open(p.c_str(), SFM_WRITE, &info);
    if (!sf) return {};
    std::vector<float> tone(frames);
    for (size_t i = 0; i < frames; ++i) tone[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i))) * 0.5f;
    sf_writef_float(sf, tone.data(), static_cast<sf_count_t>(frames));
    sf_close(sf);
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    std::string head(64, '\0');
    f.read(head.data(), static_cast<std::streamsize>(head.size()));
    const size_t fmt = head.find("fmt ");
    if (!f || fmt == std::string::npos) return {};
    f.seekp(static_cast<std::streamoff>(fmt + 12));
    const char rate[4] = {static_cast<char>(hz), static_cast<char>(hz >> 8), static_cast<char>(hz >> 16),
                          static_cast<char>(hz >> 24)};
    f.write(rate, 4);
    return f ? p : fs::path{};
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

// A WAV of range(0) frames claiming 2^31 - 1 Hz, loaded through the store as a patch would be
// (tried as a long file, then decoded): refused whatever its size.
void BM_StoreRefusesAClaimedRate(benchmark::State& state) {
  Scratch s;
  const auto frames = static_cast<size_t>(state.range(0));
  if (s.claiming("samples/fast.wav", frames, 2147483647u).empty()) {
    state.SkipWithError("could not write the file");
    return;
  }
  SampleRef fast;
  fast.name = "fast";
  for (auto _ : state) {
    samples::SampleStore store(s.storage, 48000);
    benchmark::DoNotOptimize(store.load_with_cache(fast, s.root, std::nullopt, 30));
    const samples::Resolved* r = store.resolved(fast);
    if (!r || !r->failure() || r->failure()->kind != samples::SampleFailure::RateOutOfRange) {
      state.SkipWithError("the file was not refused for its rate");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frames * 2));
}
BENCHMARK(BM_StoreRefusesAClaimedRate)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// A second of audio at range(0) Hz decoded whole to 48 kHz: the highest playable rate, whose
// conversion has a coefficient table, and the one below it, which shares no factor with the engine
// rate and has its weights worked out for every frame.
void BM_DecodeAtTheHighestRates(benchmark::State& state) {
  Scratch s;
  const auto hz = static_cast<uint32_t>(state.range(0));
  const fs::path p = s.claiming("high.wav", hz, hz);
  if (p.empty() || !samples::decode(s.storage, p, 48000)) {
    state.SkipWithError("could not write or decode the file");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(samples::decode(s.storage, p, 48000));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * hz);
}
BENCHMARK(BM_DecodeAtTheHighestRates)->Arg(768000)->Arg(767999)->Unit(benchmark::kMillisecond);

}  // namespace bench_samples
}  // namespace
