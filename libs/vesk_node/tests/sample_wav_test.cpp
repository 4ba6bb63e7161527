// Streaming from a real file: the test writes a 32-bit float stereo WAV at 44.1 kHz and streams it
// at 48 kHz through a page source that reads the file and converts pages on demand, as the
// persistence layer does. Every streamed frame equals the whole file converted at once.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>
#include <unistd.h>
#include <vector>

#include "vesk_node/sample/buffer.hpp"
#include "vesk_node/sample/resample.hpp"

namespace {

using namespace vesk::sample;
using vesk::SampleBuffer;
using vesk::SampleBufferRef;

constexpr std::uint32_t kFileRate = 44100;
constexpr float kEngineRate = 48000.0f;

void put32(std::ofstream& f, std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); }
void put16(std::ofstream& f, std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); }

// Writes interleaved stereo 32-bit float frames with the canonical 44-byte header.
void write_wav(const std::filesystem::path& path, const std::vector<float>& left, const std::vector<float>& right) {
  std::ofstream f(path, std::ios::binary);
  const auto data_bytes = static_cast<std::uint32_t>(left.size() * 8);
  f.write("RIFF", 4);
  put32(f, 36 + data_bytes);
  f.write("WAVEfmt ", 8);
  put32(f, 16);
  put16(f, 3);  // IEEE float
  put16(f, 2);
  put32(f, kFileRate);
  put32(f, kFileRate * 8);
  put16(f, 8);
  put16(f, 32);
  f.write("data", 4);
  put32(f, data_bytes);
  for (std::size_t i = 0; i < left.size(); ++i) {
    f.write(reinterpret_cast<const char*>(&left[i]), 4);
    f.write(reinterpret_cast<const char*>(&right[i]), 4);
  }
}

// Reads the file's frames from disk and converts them to the engine's rate.
class WavSource final : public PageSource {
 public:
  WavSource(const std::filesystem::path& path, std::size_t file_frames, std::size_t engine_frames)
      : file_(path, std::ios::binary),
        file_frames_(file_frames),
        engine_frames_(engine_frames),
        conv_(*Converter::make(static_cast<float>(kFileRate), kEngineRate)) {}

  void read_engine(std::uint64_t first, std::span<float> left, std::span<float> right,
                   std::vector<float>& scratch_a, std::vector<float>& scratch_b) override {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    if (first >= engine_frames_) return;
    const std::size_t count = std::min<std::size_t>(left.size(), engine_frames_ - first);
    // The input frames the kernels of these outputs reach, cut to the file.
    const double m = static_cast<double>(conv_.half_width);
    const auto lo = static_cast<std::int64_t>(std::floor(static_cast<double>(first) * conv_.step - m)) - 1;
    const auto hi = static_cast<std::int64_t>(std::floor(static_cast<double>(first + count) * conv_.step + m)) + 1;
    const auto in_first = static_cast<std::size_t>(std::max<std::int64_t>(lo, 0));
    const auto in_end = static_cast<std::size_t>(std::min<std::int64_t>(hi + 1, static_cast<std::int64_t>(file_frames_)));
    std::vector<float> interleaved(2 * (in_end - in_first));
    file_.seekg(static_cast<std::streamoff>(44 + 8 * in_first));
    file_.read(reinterpret_cast<char*>(interleaved.data()), static_cast<std::streamsize>(interleaved.size() * 4));
    scratch_a.resize(in_end - in_first);
    scratch_b.resize(in_end - in_first);
    for (std::size_t i = 0; i < scratch_a.size(); ++i) {
      scratch_a[i] = interleaved[2 * i];
      scratch_b[i] = interleaved[2 * i + 1];
    }
    conv_.convert(scratch_a, in_first, first, left.first(count));
    conv_.convert(scratch_b, in_first, first, right.first(count));
  }

 private:
  std::ifstream file_;
  std::size_t file_frames_;
  std::size_t engine_frames_;
  Converter conv_;
};

TEST(StreamWav, StreamedFramesEqualTheWholeConversion) {
  const std::size_t file_frames = 10 * kFileRate;  // 10 s
  std::vector<float> left(file_frames), right(file_frames);
  for (std::size_t i = 0; i < file_frames; ++i) {
    const double t = static_cast<double>(i) / kFileRate;
    left[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 220.0 * t));
    right[i] = static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * 331.0 * t + 1.0));
  }
  const auto path = std::filesystem::temp_directory_path() /
                    ("vesk-stream-test-" + std::to_string(::getpid()) + ".wav");
  write_wav(path, left, right);
  const auto want_left = resample(left, kFileRate, kEngineRate);
  const auto want_right = resample(right, kFileRate, kEngineRate);
  const std::size_t frames = want_left.size();
  ASSERT_EQ(frames, 480000u);

  const std::size_t head = 30000;
  SampleBufferRef buffer = SampleBuffer::streamed(Streamed::spawn(
      std::make_unique<WavSource>(path, file_frames, frames), frames, kEngineRate, false,
      std::vector<float>(want_left.begin(), want_left.begin() + head),
      std::vector<float>(want_right.begin(), want_right.begin() + head), 2.0));
  const Streamed& s = *buffer->stream();
  for (std::size_t at : {std::size_t{100000}, std::size_t{250000}, frames - 10}) {
    s.report_cursor(static_cast<double>(at), 1);
    for (std::size_t f = at - at % kPageFrames; f < std::min(at + 2 * kPageFrames, frames); f += 97) {
      std::optional<StereoFrame> v;
      while (!(v = s.frame(f))) std::this_thread::yield();  // wait for the reader, however long it takes
      ASSERT_EQ(v->left, want_left[f]) << f;
      ASSERT_EQ(v->right, want_right[f]) << f;
    }
  }
  EXPECT_EQ(s.frame(10), (StereoFrame{want_left[10], want_right[10]}));
  EXPECT_EQ(s.frame(frames), (StereoFrame{0, 0}));
  buffer.reset();  // joins the reader before the file goes
  std::filesystem::remove(path);
}

}  // namespace
