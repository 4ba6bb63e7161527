// Decoding audio files whole, their identity hash, and long WAV files paged from disk.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <span>
#include <string_view>
#include <thread>

#include "sample_files.hpp"
#include "scratch.hpp"
#include "vesk_library/samples/decode.hpp"

namespace vesk::samples {
namespace {

using testing::kAiff16;
using testing::kFlac16;
using testing::kMp3;
using testing::kWav16;
using testing::kWavFloat;
using testing::test_tone;
using testing::write_audio;

using testing::fs_storage;

void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileSha256, AgreesWithSha256sumAndHashesTheEmptyFile) {
  testing::Scratch dir;
  const auto st = fs_storage();
  write_bytes(dir / "empty", "");
  EXPECT_EQ(*file_sha256(st, dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  write_bytes(dir / "abc", "abc");
  EXPECT_EQ(*file_sha256(st, dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // Several 64 KiB blocks and a ragged end.
  std::string big;
  for (int i = 0; i < 300000; ++i) big.push_back(static_cast<char>(i * 7 + i / 251));
  write_bytes(dir / "big", big);
  std::string expected;
  if (FILE* p = ::popen(("sha256sum '" + (dir / "big").string() + "'").c_str(), "r")) {
    char line[128] = {};
    if (std::fgets(line, sizeof line, p)) expected.assign(line, 64);
    ::pclose(p);
  }
  ASSERT_EQ(expected.size(), 64u);
  EXPECT_EQ(*file_sha256(st, dir / "big"), expected);
  EXPECT_TRUE(file_sha256(st, dir / "missing").error().not_found());
}

TEST(Decode, EveryProblemIsOneOfTheFourFailures) {
  testing::Scratch dir;
  const auto st = fs_storage();
  write_bytes(dir / "text.wav", "this is not audio at all, just words in a file\n");
  EXPECT_EQ(decode(st, dir / "text.wav", 48000).error(), SampleFailure::Undecodable);
  EXPECT_EQ(decode(st, dir / "missing.wav", 48000).error(), SampleFailure::NotOnShelf);

  ASSERT_TRUE(write_audio(dir / "locked.wav", kWav16, 48000, 1, 100));
  ::chmod((dir / "locked.wav").c_str(), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(decode(st, dir / "locked.wav", 48000).error(), SampleFailure::Unreadable);
  }

  struct Format {
    const char* ext;
    int format;
  };
  for (const Format f : {Format{"wav", kWav16}, Format{"aiff", kAiff16}, Format{"flac", kFlac16}, Format{"mp3", kMp3}}) {
    const auto good = dir / (std::string("good.") + f.ext);
    ASSERT_TRUE(write_audio(good, f.format, 44100, 2, 44100)) << f.ext;
    ASSERT_TRUE(decode(st, good, 48000)) << f.ext;
    const std::string bytes = read_bytes(good);

    // Garbage under the format's name, and the file cut inside its header: no audio.
    std::string garbage(4096, '\0');
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 17) % 256);
    const auto bad = dir / (std::string("bad.") + f.ext);
    write_bytes(bad, garbage);
    EXPECT_EQ(decode(st, bad, 48000).error(), SampleFailure::Undecodable) << f.ext;
    write_bytes(bad, bytes.substr(0, 12));
    EXPECT_EQ(decode(st, bad, 48000).error(), SampleFailure::Undecodable) << f.ext;

    // Cut anywhere else: the audio up to the cut, or Undecodable; never a crash.
    for (const size_t cut : {size_t{40}, size_t{100}, bytes.size() / 3, bytes.size() / 2, bytes.size() - 7}) {
      write_bytes(bad, bytes.substr(0, cut));
      auto d = decode(st, bad, 48000);
      if (d) {
        EXPECT_LE(d->frames, 44100u) << f.ext << " cut at " << cut;
      } else {
        EXPECT_EQ(d.error(), SampleFailure::Undecodable) << f.ext << " cut at " << cut;
      }
    }
    // Flipped bytes in the middle of the audio.
    std::string flipped = bytes;
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 300; ++i) flipped[i] = static_cast<char>(~flipped[i]);
    write_bytes(bad, flipped);
    auto d = decode(st, bad, 48000);
    if (!d) {
      EXPECT_EQ(d.error(), SampleFailure::Undecodable) << f.ext;
    }
  }
}

// Overwrites `count` bytes at `at` with noise (the same noise every run).
void garble(const std::filesystem::path& p, size_t at, size_t count) {
  std::string bytes = read_bytes(p);
  ASSERT_LE(at + count, bytes.size());
  uint32_t x = 2463534242u;
  for (size_t i = at; i < at + count; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    bytes[i] = static_cast<char>(x);
  }
  write_bytes(p, bytes);
}

// Frames of the decoded left channel that are neither the tone at their own place nor silence
// (audio misplaced or garbled), and frames that are silence where the tone is not.
struct Misfits {
  size_t wrong = 0;
  size_t silent = 0;
};
Misfits misfits(const Decoded& d) {
  constexpr float kStep = 2.0f / 32768;  // 16-bit samples
  Misfits out;
  const auto& left = d.buffer->memory()->left;
  for (size_t i = 0; i < left.size(); ++i) {
    if (std::abs(left[i] - test_tone(i, 0)) <= kStep) continue;
    if (left[i] == 0.0f) {
      ++out.silent;
    } else {
      ++out.wrong;
    }
  }
  return out;
}

TEST(Decode, DamagedPacketsAreSilencedInPlaceAndTheAudioAfterThemKept) {
  testing::Scratch dir;
  const auto st = fs_storage();
  constexpr size_t kFrames = 480000;
  const auto p = dir / "tone.flac";
  // 4 KB of noise a quarter, half and three quarters in, and a few bytes.
  for (const auto& [where, count] : {std::pair{0.25, size_t{4096}}, std::pair{0.5, size_t{4096}},
                                     std::pair{0.75, size_t{4096}}, std::pair{0.5, size_t{3}}}) {
    ASSERT_TRUE(write_audio(p, kFlac16, 48000, 2, kFrames));
    garble(p, static_cast<size_t>(static_cast<double>(std::filesystem::file_size(p)) * where), count);
    auto d = decode(st, p, 48000);
    ASSERT_TRUE(d) << where;
    // Every frame keeps its place: the damaged packets are silent, everything else is the tone.
    EXPECT_EQ(d->frames, kFrames) << where;
    EXPECT_EQ(d->buffer->frames(), kFrames) << where;
    EXPECT_EQ(d->lost, 0u) << where;
    EXPECT_GT(d->silenced, 0u) << where;
    // Only the packets the noise hit (at 16 bits the tone packs 4096 frames into about 2 KB).
    EXPECT_LE(d->silenced, 5u * 4096u) << where;
    const Misfits m = misfits(*d);
    EXPECT_EQ(m.wrong, 0u) << where;
    EXPECT_LE(m.silent, d->silenced) << where;
    EXPECT_EQ(d->sha256, *file_sha256(st, p));
  }

  // A damaged WAV sample is only a wrong value: nothing is lost or silenced.
  const auto wav = dir / "tone.wav";
  ASSERT_TRUE(write_audio(wav, kWav16, 48000, 2, kFrames));
  garble(wav, std::filesystem::file_size(wav) / 2, 4096);
  auto d = decode(st, wav, 48000);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->frames, kFrames);
  EXPECT_EQ(d->silenced + d->lost, 0u);
  EXPECT_LE(misfits(*d).wrong, 1024u);  // the 4 KB themselves
}

TEST(Decode, WhereNoDecoderCanGoOnTheLostFramesAreCounted) {
  testing::Scratch dir;
  const auto st = fs_storage();
  constexpr size_t kFrames = 480000;
  const auto p = dir / "tone.flac";
  ASSERT_TRUE(write_audio(p, kFlac16, 48000, 2, kFrames));
  const auto size = std::filesystem::file_size(p);
  // Noise from the middle to the end: the first half plays, the rest is counted as lost.
  garble(p, size / 2, size - size / 2);
  auto d = decode(st, p, 48000);
  ASSERT_TRUE(d);
  EXPECT_GT(d->frames, kFrames / 3);
  EXPECT_LT(d->frames, kFrames * 2 / 3);
  EXPECT_EQ(d->frames + d->lost, kFrames);
  EXPECT_EQ(misfits(*d).wrong, 0u);

  // A file cut short says as much.
  ASSERT_TRUE(write_audio(p, kFlac16, 48000, 2, kFrames));
  std::filesystem::resize_file(p, size / 2);
  d = decode(st, p, 48000);
  ASSERT_TRUE(d);
  EXPECT_GT(d->lost, 0u);
  EXPECT_EQ(d->frames + d->lost, kFrames);

  // Sound files lose nothing, whatever their format.
  for (const auto& [name, format] : {std::pair{"ok.flac", kFlac16}, std::pair{"ok.mp3", kMp3},
                                     std::pair{"ok.aiff", kAiff16}, std::pair{"ok.wav", kWavFloat}}) {
    ASSERT_TRUE(write_audio(dir / name, format, 44100, 1, 30000)) << name;
    auto ok = decode(st, dir / name, 48000);
    ASSERT_TRUE(ok) << name;
    EXPECT_EQ(ok->frames, 30000u) << name;
    EXPECT_EQ(ok->silenced + ok->lost, 0u) << name;
  }
}

TEST(Decode, CompressedAudioPastTenMinutesIsRefused) {
  testing::Scratch dir;
  const auto st = fs_storage();
  const size_t frames = 8000 * 630;  // ten and a half minutes at 8 kHz
  // AIFF is not compressed, but only WAV files are played from disk.
  for (const auto& [name, format] :
       {std::pair{"long.mp3", kMp3}, std::pair{"long.flac", kFlac16}, std::pair{"long.aiff", kAiff16}}) {
    ASSERT_TRUE(write_audio(dir / name, format, 8000, 1, frames)) << name;
    EXPECT_EQ(decode(st, dir / name, 8000).error(), SampleFailure::TooLongCompressed) << name;
    EXPECT_FALSE(open_if_long(st, dir / name, 8000, 30)) << name;
  }
}

// ---- FLAC files written byte by byte -------------------------------------------------------------

// The checks a FLAC frame carries: CRC-8 (polynomial 0x07) over its header, CRC-16 (0x8005) over
// the whole frame, both most significant bit first from 0.
uint16_t flac_crc(std::string_view bytes, int bits, uint16_t poly) {
  const uint16_t top = static_cast<uint16_t>(1u << (bits - 1));
  const uint16_t mask = static_cast<uint16_t>((1u << bits) - 1);
  uint16_t crc = 0;
  for (const char c : bytes) {
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(c) << (bits - 8));
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(((crc & top) ? (crc << 1) ^ poly : crc << 1) & mask);
  }
  return crc;
}

void put_be(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// One frame of a FLAC stream of variable block sizes, whose header states the number of its first
// sample: `blocksize` samples per channel, each channel one constant value.
struct FlacFrame {
  uint64_t first_sample;
  uint32_t blocksize;
  int16_t value;
};

// A FLAC file of `channels` channels of 8 or 16 `bits`: STREAMINFO claiming `rate` and
// `total_samples` (0: not stated), then the frames as given.
std::string flac_bytes(uint32_t rate, int channels, int bits, uint64_t total_samples,
                       std::span<const FlacFrame> frames) {
  std::string out = "fLaC";
  out += std::string("\x80\x00\x00\x22", 4);  // the last metadata block: STREAMINFO, 34 bytes
  put_be(out, 4096, 2);                        // smallest and largest block
  put_be(out, 4096, 2);
  put_be(out, 0, 6);  // frame sizes not stated
  put_be(out, uint64_t{rate} << 44 | uint64_t(channels - 1) << 41 | uint64_t(bits - 1) << 36 | total_samples, 8);
  out += std::string(16, '\0');  // no MD5 signature
  for (const FlacFrame& f : frames) {
    std::string frame = "\xff\xf9";  // sync, variable block sizes
    frame.push_back('\x70');         // block size in 16 bits at the end of the header, STREAMINFO's rate
    frame.push_back(static_cast<char>((channels - 1) << 4 | (bits == 8 ? 1 : 4) << 1));  // independent channels
    // The sample number in FLAC's UTF-8-like code, up to 36 bits in 7 bytes.
    if (f.first_sample < 0x80) {
      frame.push_back(static_cast<char>(f.first_sample));
    } else {
      int n = 2;
      while (n < 7 && f.first_sample >= uint64_t{1} << (5 * n + 1)) ++n;
      frame.push_back(static_cast<char>((0xff00u >> n) | f.first_sample >> (6 * (n - 1))));
      for (int i = n - 2; i >= 0; --i) frame.push_back(static_cast<char>(0x80 | ((f.first_sample >> (6 * i)) & 0x3f)));
    }
    put_be(frame, f.blocksize - 1, 2);
    frame.push_back(static_cast<char>(flac_crc(frame, 8, 0x07)));
    for (int c = 0; c < channels; ++c) {
      frame.push_back('\0');  // a constant subframe
      put_be(frame, static_cast<uint16_t>(f.value), bits / 8);
    }
    put_be(frame, flac_crc(frame, 16, 0x8005), 2);
    out += frame;
  }
  return out;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr bool kMeasuresMemory = true;
#else
constexpr bool kMeasuresMemory = false;  // the sanitizers' allocators hold memory of their own
#endif

// A figure of /proc/self/status, in bytes.
size_t status_bytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key)) return std::stoull(line.substr(key.size())) * 1024;
  }
  return 0;
}

size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// The most this process has held resident since `reset_peak`.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Under a hundred bytes of FLAC that claim ten minutes at 768 kHz, in STREAMINFO or in a later
// frame's header, decode what their bytes can hold and ask for no more memory than that: the claim
// is damage, not length. STREAMINFO's figure stays the count of frames missing at the end; the
// frame is dropped (libFLAC may still place some silence of its own after the first). What is held
// resident shows silence written out; the address space shows room reserved and never written
// (nothing resets its peak, so it shows growth past the process's earlier peak, which gigabytes
// pass).
TEST(Decode, FlacClaimsPastWhatItsBytesHoldTakeNoMemory) {
  testing::Scratch dir;
  const auto st = fs_storage();
  constexpr uint32_t kRate = 768000;
  constexpr uint64_t kNearTenMinutes = uint64_t{112499} * 4096;  // 599.995 s at 768 kHz
  struct Case {
    const char* name;
    uint64_t total_samples;
    std::vector<FlacFrame> frames;
  };
  const Case cases[] = {
      {"claims-ten-minutes.flac", kNearTenMinutes, {{0, 4096, 1000}}},
      {"frame-at-ten-minutes.flac", 0, {{0, 4096, 1000}, {kNearTenMinutes, 4096, 2000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    write_bytes(path, flac_bytes(kRate, 2, 16, c.total_samples, c.frames));
    reset_peak();
    const size_t resident = resident_bytes();
    const size_t address_space = status_bytes("VmPeak:");
    auto d = decode(st, path, static_cast<float>(kRate));
    const size_t resident_peak = status_bytes("VmHWM:");
    const size_t address_space_peak = status_bytes("VmPeak:");
    ASSERT_TRUE(d) << reason_text(d.error());
    EXPECT_GE(d->frames, 4096u);
    EXPECT_LT(d->frames, kRate);
    EXPECT_EQ(d->buffer->frames(), d->frames);
    EXPECT_EQ(d->buffer->memory()->left.front(), 1000.0f / 32768);
    EXPECT_EQ(d->frames + d->lost, std::max<uint64_t>(c.total_samples, d->frames));
    if (kMeasuresMemory) {
      EXPECT_LT(resident_peak, resident + (64u << 20)) << "grew by " << resident_peak - resident;
      EXPECT_LT(address_space_peak, address_space + (64u << 20)) << "grew by " << address_space_peak - address_space;
    }
  }
}

// The densest frames FLAC has, of one 8-bit channel holding one value for the largest block a
// header can state, decode whole: no real file claims more than its bytes hold.
TEST(Decode, TheDensestFlacFramesAreAllKept) {
  testing::Scratch dir;
  const auto st = fs_storage();
  constexpr uint32_t kBlock = 65536;
  std::vector<FlacFrame> frames;
  for (uint32_t i = 0; i < 100; ++i) frames.push_back({uint64_t{i} * kBlock, kBlock, 5});
  const auto path = dir / "silence.flac";
  write_bytes(path, flac_bytes(768000, 1, 8, frames.size() * kBlock, frames));
  auto d = decode(st, path, 768000);
  ASSERT_TRUE(d) << reason_text(d.error());
  EXPECT_EQ(d->frames, frames.size() * kBlock);
  EXPECT_EQ(d->silenced + d->lost, 0u);
  const auto& left = d->buffer->memory()->left;
  EXPECT_EQ(std::count(left.begin(), left.end(), 5.0f / 128), static_cast<ptrdiff_t>(left.size()));
}

// What a decode in a child process of its own shows: the figures of the result and how far its
// resident memory rose above what it started with (a child's high-water mark starts at what it
// holds, whatever the test program held before).
struct ChildDecode {
  bool ok = false;
  uint64_t frames = 0, silenced = 0, lost = 0, buffer_frames = 0;
  uint32_t sample_rate = 0;
  uint8_t channels = 0;
  float left[4] = {}, right[4] = {};  // at `kProbes`
  size_t resident = 0, peak = 0;
};

ChildDecode decode_in_child(const storage::Storage& st, const std::filesystem::path& path, float rate,
                            std::span<const size_t> probes) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ChildDecode c;
    c.resident = resident_bytes();
    auto d = decode(st, path, rate);
    c.peak = status_bytes("VmHWM:");
    if (d) {
      c.ok = true;
      c.frames = d->frames, c.silenced = d->silenced, c.lost = d->lost, c.sample_rate = d->sample_rate;
      c.channels = d->channels;
      const auto& m = *d->buffer->memory();
      c.buffer_frames = m.left.size();
      for (size_t i = 0; i < probes.size() && i < 4; ++i) {
        if (probes[i] < m.left.size()) c.left[i] = m.left[probes[i]];
        if (probes[i] < m.right.size()) c.right[i] = m.right[probes[i]];
      }
    }
    const bool sent = ::write(fds[1], &c, sizeof c) == static_cast<ssize_t>(sizeof c);
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  ChildDecode c;
  size_t got = 0;
  while (pid > 0 && got < sizeof c) {
    const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&c) + got, sizeof c - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return got == sizeof c ? c : ChildDecode{};
}

// Ten minutes of the densest stereo FLAC at 768 kHz, about 130 KB of file, decode into a 48 kHz
// buffer taking little more memory than the buffer itself (two channels of 115 MB): the frames at
// the file's own rate, 1.84 GB a channel, are converted as they come and never held whole.
TEST(Decode, TenDenseMinutesAtAHighRateTakeTheMemoryOfTheirBuffer) {
  if (!kMeasuresMemory) GTEST_SKIP() << "the sanitizers' allocators hold memory of their own";
  testing::Scratch dir;
  const auto st = fs_storage();
  constexpr uint32_t kRate = 768000;
  constexpr uint32_t kBlock = 65536;
  constexpr uint64_t kTen = uint64_t{kRate} * 600;
  std::vector<FlacFrame> frames;
  for (uint64_t at = 0; at < kTen; at += kBlock)
    frames.push_back({at, static_cast<uint32_t>(std::min<uint64_t>(kBlock, kTen - at)),
                      static_cast<int16_t>(static_cast<int>(at / kBlock % 200) - 100)});
  const auto path = dir / "dense.flac";
  const std::string bytes = flac_bytes(kRate, 2, 8, kTen, frames);
  EXPECT_LT(bytes.size(), 140000u);
  write_bytes(path, bytes);

  // Engine frames in the middle of blocks 0, 1, 3000 and the last: the block's value.
  constexpr size_t kEnginePerBlock = kBlock / 16;
  const size_t probes[] = {kEnginePerBlock / 2, kEnginePerBlock * 3 / 2, kEnginePerBlock * 3000 + kEnginePerBlock / 2,
                           kTen / 16 - 512};
  const ChildDecode d = decode_in_child(st, path, 48000, probes);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.frames, kTen);
  EXPECT_EQ(d.sample_rate, kRate);
  EXPECT_EQ(d.channels, 2);
  EXPECT_EQ(d.silenced + d.lost, 0u);
  EXPECT_EQ(d.buffer_frames, kTen / 16);
  const size_t blocks[] = {0, 1, 3000, frames.size() - 1};
  for (size_t i = 0; i < 4; ++i) {
    const float want = static_cast<float>(frames[blocks[i]].value) / 128;
    EXPECT_NEAR(d.left[i], want, 1e-6) << "block " << blocks[i];
    EXPECT_NEAR(d.right[i], want, 1e-6) << "block " << blocks[i];
  }
  EXPECT_LT(d.peak, d.resident + (400u << 20)) << "grew by " << (d.peak - d.resident) / (1 << 20) << " MB";
}

// A file's audio at the engine rate is its frames at its own rate converted whole, bit for bit,
// however the decoder hands them over and whatever the two rates: decoding at the file's own rate
// gives its frames as they are, and `sample::resample` of each channel of those is the buffer that
// decoding at the engine rate gives, with the same figures. Lengths around a decoder's block and a
// kernel's width; rates with a coefficient table and without (44101, 767999); equal rates; damage
// silenced in place.
TEST(Decode, TheBufferIsTheWholeFileConvertedAtOnce) {
  testing::Scratch dir;
  const auto st = fs_storage();
  constexpr int kWav24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  struct Format {
    const char* ext;
    int format;
  };
  const Format formats[] = {{"16.wav", kWav16}, {"24.wav", kWav24}, {"float.wav", kWavFloat},
                            {"aiff", kAiff16},  {"flac", kFlac16}, {"mp3", kMp3}};
  struct Case {
    std::string name;
    std::filesystem::path path;
    int rate;
    float engine;
  };
  std::vector<Case> cases;
  std::vector<std::string> unwritten;
  const auto add = [&](const Format& f, int rate, float engine, int channels, size_t frames) {
    const std::string name = std::to_string(rate) + "-to-" + std::to_string(static_cast<int>(engine)) + "-" +
                             std::to_string(channels) + "ch-" + std::to_string(frames) + "." + f.ext;
    const auto path = dir / name;
    if (write_audio(path, f.format, rate, channels, frames))
      cases.push_back({name, path, rate, engine});
    else
      unwritten.push_back(name);
  };
  for (const Format& f : formats)
    for (const int rate : {22050, 44100, 44101, 48000, 96000, 192000, 767999, 768000})
      for (const size_t frames : {size_t{1}, size_t{300}, size_t{70001}}) add(f, rate, 48000, 2, frames);
  add(formats[0], 44100, 48000, 1, 70001);
  add(formats[2], 96000, 48000, 4, 9000);
  add(formats[4], 48000, 44100, 1, 70001);
  add(formats[4], 44100, 96000, 2, 70001);
  add(formats[0], 22050, 192000, 2, 9000);
  // Damage: a stretch garbled inside a FLAC file, and a FLAC file with a frame missing.
  add(formats[4], 44100, 48000, 2, 70001);
  garble(cases.back().path, read_bytes(cases.back().path).size() / 2, 200);
  cases.back().name += " garbled";
  {
    const std::vector<FlacFrame> gap = {{0, 4096, 1000}, {8192, 4096, -2000}, {12288, 4096, 300}};
    const auto path = dir / "gap.flac";
    write_bytes(path, flac_bytes(768000, 2, 16, 16384, gap));
    cases.push_back({"gap.flac", path, 768000, 48000});
  }
  // The highest rates, which this libsndfile does not write as FLAC: blocks of many sizes.
  for (const int rate : {767999, 768000}) {
    std::vector<FlacFrame> blocks;
    uint64_t at = 0;
    for (int i = 0; i < 40; ++i) {
      const auto size = static_cast<uint32_t>(1000 + i * 997 % 9000);
      blocks.push_back({at, size, static_cast<int16_t>(i * 1237 % 30000 - 15000)});
      at += size;
    }
    const std::string name = std::to_string(rate) + "-blocks.flac";
    write_bytes(dir / name, flac_bytes(static_cast<uint32_t>(rate), 2, 16, at, blocks));
    cases.push_back({name, dir / name, rate, 48000});
  }
  EXPECT_GE(cases.size(), 130u) << "this libsndfile writes too few of the formats: " << ::testing::PrintToString(unwritten);

  const auto bits = [](const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = decode(st, c.path, static_cast<float>(c.rate));
    auto got = decode(st, c.path, c.engine);
    ASSERT_EQ(bool(whole), bool(got));
    if (!whole) {
      EXPECT_EQ(whole.error(), got.error());
      continue;
    }
    EXPECT_EQ(got->frames, whole->frames);
    EXPECT_EQ(got->sample_rate, whole->sample_rate);
    EXPECT_EQ(got->channels, whole->channels);
    EXPECT_EQ(got->silenced, whole->silenced);
    EXPECT_EQ(got->lost, whole->lost);
    EXPECT_EQ(got->sha256, whole->sha256);
    const auto& file = *whole->buffer->memory();
    const auto& engine = *got->buffer->memory();
    EXPECT_EQ(file.left.size(), whole->frames);
    const auto rate = static_cast<float>(c.rate);
    EXPECT_TRUE(bits(engine.left, sample::resample(file.left, rate, c.engine)));
    EXPECT_TRUE(bits(engine.right, sample::resample(file.right, rate, c.engine)));
    EXPECT_EQ(got->buffer->sample_rate_hz(), c.engine);
  }
}

TEST(Decode, TenMinutesDecodeWholeAndOneFrameMoreStreams) {
  testing::Scratch dir;
  const auto st = fs_storage();
  const size_t ten = 8000 * 600;
  ASSERT_TRUE(write_audio(dir / "ten.wav", kWav16, 8000, 1, ten));
  ASSERT_TRUE(write_audio(dir / "more.wav", kWav16, 8000, 1, ten + 1));

  EXPECT_FALSE(open_if_long(st, dir / "ten.wav", 8000, 30));
  auto whole = decode(st, dir / "ten.wav", 8000);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->frames, ten);
  EXPECT_EQ(whole->sha256, *file_sha256(st, dir / "ten.wav"));
  EXPECT_EQ(whole->buffer->frames(), ten);

  auto streamed = open_if_long(st, dir / "more.wav", 8000, 30);
  ASSERT_TRUE(streamed);
  EXPECT_EQ(streamed->frames, ten + 1);
  EXPECT_EQ(streamed->sample_rate, 8000u);
  EXPECT_EQ(streamed->channels, 1);
  EXPECT_EQ(streamed->stream.frames(), ten + 1);
  // The first second is in memory before open_if_long returns.
  EXPECT_EQ(streamed->stream.head_frames(), 8000u);
  for (size_t i : {size_t{0}, size_t{1234}, size_t{7999}}) {
    auto f = streamed->stream.frame(i);
    ASSERT_TRUE(f) << i;
    EXPECT_NEAR(f->left, test_tone(i, 0), 1.0 / 32768) << i;
    EXPECT_EQ(f->left, f->right);
  }
  EXPECT_EQ(streamed->stream.misses(), 0u);
}

TEST(Decode, FourChannelsPlayTheFirstTwo) {
  testing::Scratch dir;
  const auto st = fs_storage();
  ASSERT_TRUE(write_audio(dir / "quad.wav", kWavFloat, 48000, 4, 1000));
  auto d = decode(st, dir / "quad.wav", 48000);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->channels, 2);
  const auto* mem = d->buffer->memory();
  ASSERT_NE(mem, nullptr);
  ASSERT_EQ(mem->right.size(), 1000u);
  for (size_t i : {size_t{0}, size_t{500}, size_t{999}}) {
    EXPECT_EQ(mem->left[i], test_tone(i, 0));
    EXPECT_EQ(mem->right[i], test_tone(i, 1));
  }
}

TEST(Decode, AFileAtAnotherRateKeepsItsOwnFiguresAndPlaysAtTheEngineRate) {
  testing::Scratch dir;
  const auto st = fs_storage();
  ASSERT_TRUE(write_audio(dir / "mono.wav", kWav16, 44100, 1, 44100));
  auto d = decode(st, dir / "mono.wav", 48000);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->frames, 44100u);
  EXPECT_EQ(d->sample_rate, 44100u);
  EXPECT_EQ(d->channels, 1);
  EXPECT_TRUE(d->buffer->mono());
  EXPECT_EQ(d->buffer->frames(), 48000u);
  EXPECT_EQ(d->buffer->sample_rate_hz(), 48000.0f);
}

// An AIFF file's rate is an 80-bit float in its COMM chunk: the file made at one rate, then made to
// claim `hz` (0 or above).
void claim_aiff_rate(const std::filesystem::path& p, double hz) {
  std::string bytes = read_bytes(p);
  const size_t comm = bytes.find("COMM");
  ASSERT_NE(comm, std::string::npos);
  char* at = bytes.data() + comm + 16;  // id, size, channels, frames, bits
  std::fill(at, at + 10, '\0');
  if (hz > 0) {
    const int exponent = std::ilogb(hz);
    const auto mantissa = static_cast<uint64_t>(std::ldexp(hz, 63 - exponent));
    const auto biased = static_cast<uint16_t>(exponent + 16383);
    at[0] = static_cast<char>(biased >> 8);
    at[1] = static_cast<char>(biased & 0xff);
    for (int i = 0; i < 8; ++i) at[2 + i] = static_cast<char>(mantissa >> (56 - 8 * i));
  }
  write_bytes(p, bytes);
}

// A WAV file's rate is a little-endian 32-bit word in its fmt chunk, the bytes per second beside it.
void claim_wav_rate(const std::filesystem::path& p, uint32_t hz) {
  std::string bytes = read_bytes(p);
  const size_t fmt = bytes.find("fmt ");
  ASSERT_NE(fmt, std::string::npos);
  const uint16_t block = static_cast<uint16_t>(static_cast<unsigned char>(bytes[fmt + 20]) |
                                               static_cast<unsigned char>(bytes[fmt + 21]) << 8);
  const uint32_t per_second = hz * block;  // wraps as a writer's would
  for (int i = 0; i < 4; ++i) {
    bytes[fmt + 12 + i] = static_cast<char>(hz >> (8 * i));
    bytes[fmt + 16 + i] = static_cast<char>(per_second >> (8 * i));
  }
  write_bytes(p, bytes);
}

// A FLAC file's rate is 20 bits of its STREAMINFO block, the first after "fLaC"; the frames go on
// stating the rate they were made at.
void claim_flac_rate(const std::filesystem::path& p, uint32_t hz) {
  ASSERT_LT(hz, 1u << 20);
  std::string bytes = read_bytes(p);
  ASSERT_EQ(bytes.compare(0, 4, "fLaC"), 0);
  ASSERT_EQ(bytes[4] & 0x7f, 0) << "STREAMINFO first";
  bytes[18] = static_cast<char>(hz >> 12);
  bytes[19] = static_cast<char>(hz >> 4);
  bytes[20] = static_cast<char>((hz & 0xf) << 4 | (static_cast<unsigned char>(bytes[20]) & 0xf));
  write_bytes(p, bytes);
}

// A few hundred frames that claim a rate below any audio's would be minutes at the engine's rate,
// each output frame a windowed sinc over the input: they are refused, also when a WAV of them is
// long enough to be paged. From the lowest rate allowed on, the output stays within the engine
// rate's multiple of the frames.
TEST(Decode, TinyFilesThatClaimAbsurdRatesAreRefused) {
  testing::Scratch dir;
  const auto st = fs_storage();
  struct Case {
    const char* name;
    int format;
    int rate;
    size_t frames;
    double aiff_rate = 0;  // claimed instead of `rate`
  };
  for (const Case& c : {Case{"one-hertz.wav", kWav16, 1, 112}, Case{"one-hertz.flac", kFlac16, 1, 400},
                        Case{"three-hertz.wav", kWavFloat, 3, 400}, Case{"paged.wav", kWav16, 1, 700},
                        Case{"fraction.aiff", kAiff16, 8000, 400, 2.7}, Case{"under.aiff", kAiff16, 8000, 400, 999.4},
                        Case{"just-under.wav", kWav16, 999, 400}, Case{"lowest.wav", kWav16, 1000, 400},
                        Case{"lowest.aiff", kAiff16, 8000, 400, 1000.4}, Case{"phone.wav", kWav16, 8000, 400}}) {
    const auto path = dir / c.name;
    ASSERT_TRUE(write_audio(path, c.format, c.rate, 1, c.frames)) << c.name;
    if (c.aiff_rate > 0) claim_aiff_rate(path, c.aiff_rate);
    const double claimed = c.aiff_rate > 0 ? c.aiff_rate : c.rate;
    EXPECT_FALSE(open_if_long(st, path, 48000, 1.0)) << c.name;
    auto d = decode(st, path, 48000);
    if (claimed < kMinFileRate) {
      ASSERT_FALSE(d) << c.name;
      EXPECT_EQ(d.error(), SampleFailure::rate_out_of_range(claimed)) << c.name;
      continue;
    }
    ASSERT_TRUE(d) << c.name;
    EXPECT_EQ(d->frames, c.frames) << c.name;
    EXPECT_LE(d->buffer->frames(), c.frames * (48000 / kMinFileRate)) << c.name;
  }
}

// The rate a WAV, FLAC or AIFF header claims, each side of either bound and past the largest a
// 32-bit word holds: a claim from 1000 to 768000 Hz loads at the rate it states; any other is
// refused with a reason naming the rate, streamed or not (the disk source opens no such WAV).
// A FLAC header holds 20 bits of rate: its largest claim, 1048575 Hz, stands in for the two
// larger ones.
TEST(Decode, ClaimedRatesOutsideThePlayableOnesAreRefusedNamingTheRate) {
  testing::Scratch dir;
  const auto st = fs_storage();
  constexpr size_t kFrames = 400;
  struct Format {
    const char* ext;
    int format;
    void (*claim)(const std::filesystem::path&, uint64_t);
    uint64_t largest;  // the largest rate its header can state
  };
  const Format formats[] = {
      {"wav", kWav16, [](const std::filesystem::path& p, uint64_t hz) { claim_wav_rate(p, static_cast<uint32_t>(hz)); },
       UINT32_MAX},
      {"flac", kFlac16,
       [](const std::filesystem::path& p, uint64_t hz) { claim_flac_rate(p, static_cast<uint32_t>(hz)); },
       (1u << 20) - 1},
      {"aiff", kAiff16, [](const std::filesystem::path& p, uint64_t hz) { claim_aiff_rate(p, static_cast<double>(hz)); },
       UINT32_MAX},
  };
  const uint64_t claims[] = {0, 1, 999, 1000, 768000, 768001, (1u << 20) - 1, (uint64_t{1} << 31) - 1, UINT32_MAX};
  for (const Format& f : formats) {
    for (const uint64_t hz : claims) {
      if (hz > f.largest) continue;
      const std::string name = std::to_string(hz) + "." + f.ext;
      SCOPED_TRACE(name);
      const auto path = dir / name;
      ASSERT_TRUE(write_audio(path, f.format, 48000, 1, kFrames));
      f.claim(path, hz);
      const bool playable = hz >= 1000 && hz <= 768000;
      if (std::string_view(f.ext) == "wav") {
        EXPECT_EQ(open_wav_pages(st, path, 48000) != nullptr, playable);
      }
      EXPECT_FALSE(open_if_long(st, path, 48000, 1.0));
      auto d = decode(st, path, 48000);
      if (playable) {
        ASSERT_TRUE(d) << reason_text(d.error());
        EXPECT_EQ(d->sample_rate, hz);
        EXPECT_EQ(d->frames, kFrames);
        EXPECT_EQ(d->buffer->frames(), static_cast<size_t>(std::llround(kFrames * 48000.0 / static_cast<double>(hz))));
        continue;
      }
      ASSERT_FALSE(d);
      EXPECT_EQ(d.error(), SampleFailure::rate_out_of_range(static_cast<double>(hz)));
      EXPECT_EQ(reason_text(d.error()), "the file claims a sample rate of " + std::to_string(hz) +
                                            " Hz, outside the 1000 to 768000 Hz a file may have");
    }
  }
  // A FLAC file may begin with an ID3v2 tag (here of 128 bytes, its size in 7-bit digits): the
  // claim is read past it, also where libsndfile gives up on the file (a rate of 0).
  const auto tagged = dir / "tagged.flac";
  ASSERT_TRUE(write_audio(tagged, kFlac16, 48000, 1, kFrames));
  claim_flac_rate(tagged, 0);
  write_bytes(tagged, std::string("ID3\x04\x00\x00\x00\x00\x01\x00", 10) + std::string(128, '\0') + read_bytes(tagged));
  EXPECT_EQ(decode(st, tagged, 48000).error(), SampleFailure::rate_out_of_range(0));
}

// Reads the whole engine-rate length of a page source in pages of `page` frames.
std::vector<float> paged(sample::PageSource& src, size_t frames, size_t page, bool right_channel) {
  std::vector<float> out, l(page), r(page), a, b;
  for (size_t at = 0; at < frames + page; at += page) {
    src.read_engine(at, l, r, a, b);
    const auto& take = right_channel ? r : l;
    out.insert(out.end(), take.begin(), take.end());
  }
  return out;
}

TEST(WavPagesTest, PagesMatchOneWholeConversionAndAreSilentPastTheEnd) {
  testing::Scratch dir;
  const auto st = fs_storage();
  ASSERT_TRUE(write_audio(dir / "st.wav", kWavFloat, 44100, 2, 3 * 44100 + 17));
  auto pages = open_wav_pages(st, dir / "st.wav", 48000);
  ASSERT_TRUE(pages);
  const size_t frames = pages->engine_frames();
  std::vector<float> left, right;
  for (size_t i = 0; i < 3 * 44100 + 17; ++i) {
    left.push_back(test_tone(i, 0));
    right.push_back(test_tone(i, 1));
  }
  const auto whole_l = sample::resample(left, 44100, 48000);
  const auto whole_r = sample::resample(right, 44100, 48000);
  ASSERT_EQ(frames, whole_l.size());
  for (const size_t page : {size_t{4096}, size_t{16384}, size_t{1000}}) {
    const auto pl = paged(*pages, frames, page, false);
    const auto pr = paged(*pages, frames, page, true);
    ASSERT_GE(pl.size(), frames + page);
    EXPECT_TRUE(std::equal(whole_l.begin(), whole_l.end(), pl.begin())) << page;
    EXPECT_TRUE(std::equal(whole_r.begin(), whole_r.end(), pr.begin())) << page;
    EXPECT_TRUE(std::all_of(pl.begin() + static_cast<long>(frames) + 64, pl.end(), [](float v) { return v == 0; }));
  }

  // Same rate: the file's frames as they are, zeros after.
  auto same = open_wav_pages(st, dir / "st.wav", 44100);
  std::vector<float> l(100), r(100), a, b;
  same->read_engine(3 * 44100 - 50, l, r, a, b);
  EXPECT_EQ(l[0], test_tone(3 * 44100 - 50, 0));
  EXPECT_EQ(r[66], test_tone(3 * 44100 + 16, 1));
  EXPECT_EQ(l[67], 0.0f);
  EXPECT_EQ(r[99], 0.0f);
}

TEST(WavPagesTest, OnlyWavFilesArePaged) {
  testing::Scratch dir;
  const auto st = fs_storage();
  ASSERT_TRUE(write_audio(dir / "a.aiff", kAiff16, 48000, 1, 100));
  write_bytes(dir / "t.wav", "text");
  EXPECT_FALSE(open_wav_pages(st, dir / "a.aiff", 48000));
  EXPECT_FALSE(open_wav_pages(st, dir / "t.wav", 48000));
  EXPECT_FALSE(open_wav_pages(st, dir / "none.wav", 48000));
}

TEST(OpenIfLong, PagesAroundWhereAPlayerReportsItPlays) {
  testing::Scratch dir;
  const auto st = fs_storage();
  const size_t frames = 8000 * 601;
  ASSERT_TRUE(write_audio(dir / "long.wav", kWav16, 8000, 2, frames));
  auto opened = open_if_long(st, dir / "long.wav", 8000, 10);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->channels, 2);
  const sample::Streamed& s = opened->stream;
  const size_t at = 8000 * 300;  // five minutes in
  // Keep reporting until the reader has paged the spot in (it runs on its own thread).
  std::optional<sample::StereoFrame> got;
  for (int tries = 0; tries < 20000 && !got; ++tries) {
    s.report_cursor(static_cast<double>(at), 1);
    got = s.frame(at);
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(got);
  EXPECT_NEAR(got->left, test_tone(at, 0), 1.0 / 32768);
  EXPECT_NEAR(got->right, test_tone(at, 1), 1.0 / 32768);
  const auto misses = s.misses();
  for (size_t i = at; i < at + 4000; ++i) ASSERT_TRUE(s.frame(i)) << i;
  EXPECT_EQ(s.misses(), misses);
  EXPECT_EQ(s.frame(frames + 5), (sample::StereoFrame{0, 0}));
}

}  // namespace
}  // namespace vesk::samples
