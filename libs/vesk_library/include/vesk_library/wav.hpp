#pragma once
// Rendered audio as WAV: stereo 32-bit float files written block by block while a render runs, and
// short renders encoded in memory as 16-bit integer or 32-bit float stereo. Not for the audio
// thread; a RenderFile is owned by one thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_library/files.hpp"

namespace vesk::wav {

// Bytes before the samples of a float file (extensible format) and of a 16-bit encoding.
inline constexpr size_t kFloatHeaderBytes = 68;
inline constexpr size_t kPcm16HeaderBytes = 44;
// The most sample bytes a file holds: its RIFF length (the file minus 8 bytes) must fit 32 bits.
inline constexpr uint64_t kMaxDataBytes = (uint64_t{0xFFFFFFFF} - (kFloatHeaderBytes - 8)) / 8 * 8;
// The most stereo frames a float file holds.
inline constexpr uint64_t kMaxFrames = kMaxDataBytes / 8;

using Status = dorvek::Result<dorvek::Ok, std::string>;

// Where the frames of a WAV go: bytes, buffered. Implemented over a file and over memory.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual IoResult put(std::span<const uint8_t> bytes) = 0;
};

// Writes min(left, right) frames, left then right: unchanged 32-bit floats with `float_samples`,
// else 16-bit integers (clamped to −1..1, times 32767, truncated; not-a-number is 0). The first
// error ends the loop.
IoResult write_frames(Sink& sink, bool float_samples, std::span<const float> left, std::span<const float> right);

// A stereo float WAV file being written. The frames go to a new file beside the path, created
// exclusively (never through a link, never over anything already there), which `finish` renames
// over the path in one step: two renders of one path never interleave, a reader never sees half a
// file, and a render that fails leaves whatever was at the path as it was. Errors name the path:
// "can't create {folder}: {error}", "failed to write {path}: {error}".
class RenderFile {
 public:
  static dorvek::Result<RenderFile, std::string> begin(Files& files, std::filesystem::path path, uint32_t sample_rate);

  RenderFile(RenderFile&&) noexcept;
  RenderFile& operator=(RenderFile&&) noexcept;
  ~RenderFile();  // a file neither finished nor discarded is discarded

  // Appends frames. A block that would take the file past the 4 GiB the header can describe is
  // refused whole: "failed to write {path}: render exceeds the 4 GiB WAV limit".
  Status write(std::span<const float> left, std::span<const float> right);
  // Fills in the header's lengths, flushes and puts the file at its path; after a failure the
  // path keeps what it held before.
  Status finish() &&;
  // Abandons the file (a failure to delete the frames written so far is ignored).
  void discard() &&;

  const std::filesystem::path& path() const { return path_; }
  uint64_t frames() const { return data_bytes_ / 8; }

 private:
  struct Writer;
  RenderFile(Files& files, std::filesystem::path path, std::filesystem::path partial, std::unique_ptr<Writer> writer);
  friend struct RenderFileProbe;  // tests: the size limit without writing 4 GiB

  Files* files_;
  std::filesystem::path path_;
  std::filesystem::path partial_;  // where the frames go until `finish`
  std::unique_ptr<Writer> writer_;  // present from begin until finish or discard
  uint64_t data_bytes_ = 0;
  uint64_t max_data_bytes_ = kMaxDataBytes;
};

// A whole render in one call: begin, one write, finish; the first error is returned (and the path
// keeps what it held).
Status write_render(Files& files, const std::filesystem::path& path, std::span<const float> left,
                    std::span<const float> right, uint32_t sample_rate);

// In-memory encodings: 16-bit integer PCM and 32-bit float (the file layout).
std::vector<uint8_t> stereo_bytes(std::span<const float> left, std::span<const float> right, uint32_t sample_rate);
std::vector<uint8_t> stereo_bytes_f32(std::span<const float> left, std::span<const float> right, uint32_t sample_rate);
std::vector<uint8_t> stereo_bytes_as(bool float_samples, std::span<const float> left, std::span<const float> right,
                                     uint32_t sample_rate);

}  // namespace vesk::wav
