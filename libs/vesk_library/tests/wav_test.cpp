/*
 * Checks the WAV writer by its exact bytes, by reading a file back with libsndfile and by what is
 * left on disk. A render starts with `RenderFile::begin`, takes blocks through `write` and ends
 * with `finish`, which puts the whole file at the path, or with `discard`, which leaves the path
 * as it was. Both endings consume the object. `write_render` covers a render in one call, while
 * `stereo_bytes` and `stereo_bytes_f32` build the bytes in memory. Tests that touch the disk work
 * in a `TempDir` named after the test.
 */
#include "vesk_library/wav.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "temp_dir.hpp"

// Defined here for the declaration in `temp_dir.hpp`. A file that can't be opened gives an empty
// string, which the size checks then catch.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace vesk::wav {
// Sets how many sample bytes a file may take, to reach the limit without writing 4 GiB.
struct RenderFileProbe {
  // Must be called after `begin` and before the writes it is meant to stop.
  static void limit(RenderFile& f, uint64_t bytes) { f.max_data_bytes_ = bytes; }
};
}  // namespace vesk::wav

namespace {

using namespace vesk;

// Copies the bytes because a field need not be aligned in the string. The value is read in the
// machine's own byte order, which matches WAV's little-endian fields on a little-endian machine.
// The caller must make sure that `at` + 4 lies within the string.
uint32_t u32_at(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t u16_at(const std::string& b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

TEST(Wav, FileHeaderAsTabulatedAndFramesFromTheShorterSide) {
  TempDir dir;
  DiskFiles files;
  // One channel is a sample longer; the file must hold 99 frames, since a frame needs both sides.
  std::vector<float> left(100), right(99);
  for (size_t i = 0; i < left.size(); ++i) left[i] = static_cast<float>(i) / 100.0f;
  for (size_t i = 0; i < right.size(); ++i) right[i] = -1.5f + static_cast<float>(i);
  const auto path = dir.path / "renders" / "deep" / "take.wav";  // folders made on the way
  ASSERT_TRUE(wav::write_render(files, path, left, right, 48000));
  const std::string b = slurp(path);
  // A 68-byte header, then 99 frames of two 4-byte samples: 68 + 792 = 860 bytes.
  ASSERT_EQ(b.size(), 68u + 99 * 8);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  // The RIFF size leaves out the 8 bytes of its own tag and length: 852 here.
  EXPECT_EQ(u32_at(b, 4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32_at(b, 16), 40u);
  // The tag of the extensible format, which is why the format chunk has 40 bytes and a 22-byte
  // extension.
  EXPECT_EQ(u16_at(b, 20), 0xFFFE);
  EXPECT_EQ(u16_at(b, 22), 2);
  EXPECT_EQ(u32_at(b, 24), 48000u);
  // Bytes per second: 48000 frames × 8 bytes.
  EXPECT_EQ(u32_at(b, 28), 384000u);
  EXPECT_EQ(u16_at(b, 32), 8);
  EXPECT_EQ(u16_at(b, 34), 32);
  EXPECT_EQ(u16_at(b, 36), 22);
  EXPECT_EQ(u16_at(b, 38), 32);
  // The channel mask: front left (1) plus front right (2).
  EXPECT_EQ(u32_at(b, 40), 3u);
  EXPECT_EQ(u32_at(b, 44), 3u);  // the float subformat begins with 3
  EXPECT_EQ(b.substr(60, 4), "data");
  EXPECT_EQ(u32_at(b, 64), 99u * 8);
  float first_right;
  // Samples start at 68 with the first left one, so the first right one is at 72.
  std::memcpy(&first_right, b.data() + 72, 4);
  EXPECT_EQ(first_right, -1.5f);  // unchanged, not clamped
}

TEST(Wav, LibsndfileReadsOurFileBackSampleExact) {
  TempDir dir;
  DiskFiles files;
  std::vector<float> left(3000), right(3000);
  for (size_t i = 0; i < left.size(); ++i) {
    // Peaks at 1.25, so clamping to 1 would show up in the exact comparison below.
    left[i] = std::sin(static_cast<float>(i) * 0.01f) * 1.25f;
    right[i] = static_cast<float>(i) * 1e-4f - 0.1f;
  }
  const auto path = dir.path / "read_back.wav";
  auto file = wav::RenderFile::begin(files, path, 44100);
  ASSERT_TRUE(file) << file.error();
  // 3000 frames go in as five blocks of 512 and a last one of 440, so the file must not depend on
  // the block size.
  for (size_t at = 0; at < left.size(); at += 512) {
    const size_t n = std::min<size_t>(512, left.size() - at);
    ASSERT_TRUE(file->write(std::span(left).subspan(at, n), std::span(right).subspan(at, n)));
  }
  ASSERT_TRUE(std::move(*file).finish());

  // libsndfile expects the format field to be zero when a file is opened for reading.
  SF_INFO info{};
  SNDFILE* snd = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(snd, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.frames, 3000);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
  std::vector<float> frames(6000);
  EXPECT_EQ(sf_readf_float(snd, frames.data(), 3000), 3000);
  sf_close(snd);
  for (size_t i = 0; i < 3000; ++i) {
    // Exact equality is fair because the samples are stored as the same 32-bit floats, left and
    // right in turn.
    ASSERT_EQ(frames[2 * i], left[i]) << i;
    ASSERT_EQ(frames[2 * i + 1], right[i]) << i;
  }
}

TEST(Wav, SixteenBitEncodingClampsTruncatesAndZeroesNaN) {
  const std::vector<float> left{1.5f, 0.5f, std::numeric_limits<float>::quiet_NaN(), -0.5f};
  const std::vector<float> right{-2.0f, 1.0f, -1.0f, 0.00001f};
  const auto bytes = wav::stereo_bytes(left, right, 48000);
  // A 44-byte header, then 4 frames of two 2-byte samples: 60 bytes.
  ASSERT_EQ(bytes.size(), 44u + 4 * 4);
  const std::string b(bytes.begin(), bytes.end());
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(b, 4), b.size() - 8);
  EXPECT_EQ(u32_at(b, 16), 16u);
  EXPECT_EQ(u16_at(b, 20), 1);
  EXPECT_EQ(u32_at(b, 28), 192000u);
  EXPECT_EQ(u16_at(b, 32), 4);
  EXPECT_EQ(u16_at(b, 34), 16);
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(u32_at(b, 40), 16u);
  std::vector<int16_t> s(8);
  std::memcpy(s.data(), b.data() + 44, 16);
  // Values are clamped to ±1, multiplied by 32767 and cut toward zero, so 0.5 gives 16383.5 and
  // then 16383, and -0.5 gives -16383. The lowest value is -32767, not -32768. NaN becomes 0, and
  // 0.00001 is too small to reach 1.
  EXPECT_EQ(s, (std::vector<int16_t>{32767, -32767, 16383, 32767, 0, -32767, -16383, 0}));

  const auto f32 = wav::stereo_bytes_f32(left, right, 48000);
  ASSERT_EQ(f32.size(), 68u + 4 * 8);
  EXPECT_EQ(u32_at(std::string(f32.begin(), f32.end()), 64), 32u);
}

TEST(Wav, DiscardDeletesTheFile) {
  TempDir dir;
  DiskFiles files;
  const auto path = dir.path / "gone.wav";
  auto file = wav::RenderFile::begin(files, path, 48000);
  ASSERT_TRUE(file);
  const std::vector<float> block(256, 0.25f);
  ASSERT_TRUE(file->write(block, block));
  std::move(*file).discard();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Wav, ARenderReachingTheSizeLimitStopsWithoutWrappingTheHeader) {
  TempDir dir;
  DiskFiles files;
  const auto path = dir.path / "long.wav";
  auto file = wav::RenderFile::begin(files, path, 48000);
  ASSERT_TRUE(file);
  // Room for 300 frames: the first block of 256 fits, and the second would make 512. It is refused
  // whole; the 44 frames that would still fit are not written.
  wav::RenderFileProbe::limit(*file, 8 * 300);
  const std::vector<float> block(256, 0.5f);
  ASSERT_TRUE(file->write(block, block));
  auto over = file->write(block, block);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "failed to write " + path.string() + ": render exceeds the 4 GiB WAV limit");
  // A refused write does not spoil the render: it can still be finished with what it holds.
  ASSERT_TRUE(std::move(*file).finish());
  const std::string b = slurp(path);
  EXPECT_EQ(u32_at(b, 64), 256u * 8);  // the file holds what fitted, described truly
  // A multiple of the 8-byte frame. With the 60 header bytes that the RIFF size also counts, it
  // comes to 4294967292, which just fits in 32 bits.
  EXPECT_EQ(wav::kMaxDataBytes, 4294967232u);
}

TEST(Wav, BeginNamesTheFolderOrFileItCannotMake) {
  TempDir dir;
  DiskFiles files;
  const auto blocker = dir.path / "plain";
  ASSERT_TRUE(files.write(blocker, "x"));
  // A plain file stands where a folder is needed, so the error names the folder that can't be
  // made. Below, the path is itself a folder, and the error names the path.
  auto under_file = wav::RenderFile::begin(files, blocker / "sub" / "x.wav", 48000);
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().rfind("can't create " + (blocker / "sub").string() + ": ", 0), 0u) << under_file.error();
  auto on_folder = wav::RenderFile::begin(files, dir.path, 48000);
  ASSERT_FALSE(on_folder);
  EXPECT_EQ(on_folder.error().rfind("failed to write " + dir.path.string() + ": ", 0), 0u) << on_folder.error();
}

}  // namespace

namespace {

TEST(Wav, ARenderLandsWholeAtTheEndAndAFailedOneLeavesThePathAlone) {
  TempDir dir;
  DiskFiles files;
  const auto path = dir.path / "take.wav";
  ASSERT_TRUE(files.write(path, "old"));
  auto a = wav::RenderFile::begin(files, path, 48000);
  // Two renders to one path at the same time: each must collect its samples in a partial file of
  // its own.
  auto b = wav::RenderFile::begin(files, path, 48000);
  ASSERT_TRUE(a && b);
  const std::vector<float> quarter(100, 0.25f), half(200, 0.5f);
  ASSERT_TRUE(a->write(quarter, quarter));
  ASSERT_TRUE(b->write(half, half));
  ASSERT_TRUE(a->write(quarter, quarter));
  EXPECT_EQ(slurp(path), "old");  // nothing lands while they run
  // Must remove only its own partial file, since `b` is still running.
  std::move(*a).discard();
  EXPECT_EQ(slurp(path), "old");
  ASSERT_TRUE(std::move(*b).finish());
  const std::string written = slurp(path);
  EXPECT_EQ(u32_at(written, 64), 200u * 8);  // b's frames alone, never a's among them
  EXPECT_EQ(written.size(), 68u + 200u * 8);
  { auto dropped = wav::RenderFile::begin(files, path, 48000); }  // dropped unfinished
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path)) ++entries;
  // Only `take.wav` remains, so finishing, discarding and simply dropping a render all clean up.
  EXPECT_EQ(entries, 1u);  // no partial file is left beside it
}

TEST(Wav, ALinkAtThePathIsReplacedNeverFollowed) {
  TempDir dir;
  DiskFiles files;
  const auto victim = dir.path / "victim.txt";
  ASSERT_TRUE(files.write(victim, "keep"));
  const auto path = dir.path / "planted.wav";
  std::filesystem::create_symlink(victim, path);
  // Putting the finished file in place replaces the link itself. Opening the path for writing
  // would have followed the link and overwritten `victim.txt`.
  ASSERT_TRUE(wav::write_render(files, path, std::vector<float>(10, 0.5f), std::vector<float>(10, 0.5f), 48000));
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_EQ(slurp(path).size(), 68u + 10u * 8);
}

}  // namespace
