// Ten minutes of stereo float WAV at 48 kHz written in 512-frame blocks (aim: at least 100 times
// real time, so under 6 s): into a file that discards its bytes (the encoder alone) and onto disk.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "vesk_library/wav.hpp"

using namespace vesk;

namespace {

constexpr uint32_t kRate = 48000;
// Comes to 28,800,000 frames, which is 56,250 blocks of 512 with none left over. The write loop
// hands over full blocks only, so a length that is no multiple of `kBlock` would run past ten
// minutes.
constexpr size_t kFrames = size_t{kRate} * 600;
constexpr size_t kBlock = 512;

class Discard final : public WriteSeek {
 public:
  IoResult write(std::span<const uint8_t>) override { return dorvek::ok; }
  IoResult flush() override { return dorvek::ok; }
  IoResult seek(uint64_t) override { return dorvek::ok; }
  IoResult sync() override { return dorvek::ok; }
};

// `create` hands out a `Discard`, so the same `render` runs with no bytes reaching the disk.
class NullFiles final : public Files {
 public:
  dorvek::Result<std::string, IoError> read(const std::filesystem::path&) override { return std::string(); }
  IoResult write(const std::filesystem::path&, std::string_view) override { return dorvek::ok; }
  IoResult create_dir_all(const std::filesystem::path&) override { return dorvek::ok; }
  IoResult remove_file(const std::filesystem::path&) override { return dorvek::ok; }
  IoResult rename(const std::filesystem::path&, const std::filesystem::path&) override { return dorvek::ok; }
  dorvek::Result<std::unique_ptr<WriteSeek>, IoError> create(const std::filesystem::path&) override {
    return std::unique_ptr<WriteSeek>(std::make_unique<Discard>());
  }
};

// The two blocks are filled once, ahead of the timed loop, so the sines cost nothing in the
// figure; begin, the writes and finish all count.
void render(benchmark::State& s, Files& files, const std::filesystem::path& path) {
  std::vector<float> left(kBlock), right(kBlock);
  for (size_t i = 0; i < kBlock; ++i) {
    left[i] = std::sin(static_cast<float>(i) * 0.05f);
    right[i] = -left[i];
  }
  for (auto _ : s) {
    auto file = wav::RenderFile::begin(files, path, kRate);
    if (!file) {
      s.SkipWithError(file.error().c_str());
      // Without a value in `file` there is nothing to write to, so the run ends here.
      return;
    }
    for (size_t at = 0; at < kFrames; at += kBlock)
      if (!file->write(left, right)) s.SkipWithError("write failed");
    if (!std::move(*file).finish()) s.SkipWithError("finish failed");
  }
  // `kIsRate` divides by processor time, as neither benchmark asks for `UseRealTime`: 600 s of
  // sound in 6 s gives 100.
  s.counters["x_realtime"] = benchmark::Counter(600.0 * static_cast<double>(s.iterations()), benchmark::Counter::kIsRate);
}

void BM_WavTenMinutesEncoder(benchmark::State& s) {
  NullFiles files;
  render(s, files, "render.wav");
}

void BM_WavTenMinutesToDisk(benchmark::State& s) {
  DiskFiles files;
  // The process id keeps two runs at the same time off each other's file.
  const auto path = std::filesystem::temp_directory_path() / ("vesk_bench_" + std::to_string(::getpid()) + ".wav");
  render(s, files, path);
  std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_WavTenMinutesEncoder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WavTenMinutesToDisk)->Unit(benchmark::kMillisecond)->Iterations(2);
