#pragma once
// One audio file turned into a `SampleBuffer` at the engine's rate, with its identity (the SHA-256
// of its bytes). Short files and every compressed format are decoded whole (through libsndfile,
// FLAC through libFLAC so that damaged packets are passed over in place) and converted to the
// engine rate as they are decoded, so that a decode holds its buffer and not the file at its own
// rate; a WAV file longer than ten minutes at the engine rate is opened as a disk source that the
// sample reader thread pages in while it plays (it gets no identity); a compressed file longer than
// ten minutes (of its own frames at its own rate) is refused.
//
// Threads: `file_sha256`, `decode` and `open_if_long` run on the caller's (loading) thread. Once a
// long file is open its `WavPages` belongs to the stream's reader thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_node/sample/buffer.hpp"
#include "vesk_node/sample/resample.hpp"
#include "vesk_node/sample/stream.hpp"

namespace vesk::samples {

namespace fs = std::filesystem;

// Longest audio, in seconds, decoded whole into memory.
inline constexpr double kMaxDecodedSeconds = 600.0;
// A file decoded whole.
struct Decoded {
  std::string sha256;         // 64 lowercase hex digits
  SampleBufferRef buffer;     // at the engine rate
  uint32_t frames = 0;        // in the file, at its own rate
  uint32_t sample_rate = 0;   // the file's own rate
  uint8_t channels = 0;       // 1 when the file gave one channel, else 2
  // Damage, in frames at the file's rate: packets that could not be decoded, kept as silence so
  // that the audio after them stays in its place, and the end of a file that no decoder could
  // read to. Both 0 for a sound file.
  uint64_t silenced = 0;
  uint64_t lost = 0;
};

// A long WAV file opened for paging from disk. No identity: it is never hashed.
struct OpenedLong {
  sample::Streamed stream;
  uint32_t frames = 0;       // in the file, at its own rate
  uint32_t sample_rate = 0;  // the file's own rate
  uint8_t channels = 0;      // 1 when the file has exactly one channel, else 2
};

// The SHA-256 of the file's bytes as 64 lowercase hex digits, or the error of opening or reading.
dorvek::Result<std::string, IoError> file_sha256(const storage::Storage& storage, const fs::path& path);

// The whole file at `sample_rate` (the engine's): a missing file is `NotOnShelf`, one that cannot be
// opened or read `Unreadable`, one that is not audio (or is cut short before any audio)
// `Undecodable`, more than ten minutes `TooLongCompressed`, one that claims a rate outside
// `kMinFileRate` to `kMaxFileRate` `RateOutOfRange` (a WAV, AIFF or FLAC file's claim is read from
// its header before anything else, so that such a file is refused at once at any size). Of more
// than two channels the first two play. Damaged packets do not end the decode: it goes on past
// them (`Decoded::silenced`, `lost`).
dorvek::Result<Decoded, SampleFailure> decode(const storage::Storage& storage, const fs::path& path,
                                              float sample_rate);

// The file as a paging disk source when it is a WAV file longer than ten minutes at `sample_rate`;
// nothing otherwise (including any failure to open it: `decode` then reports it). The first second
// is read before this returns.
std::optional<OpenedLong> open_if_long(const storage::Storage& storage, const fs::path& path,
                                       float sample_rate, double cache_seconds);

// The pages of a long WAV file at the engine rate: the file read through an 8 KiB buffer and,
// when the rates differ, converted.
class WavPages final : public sample::PageSource {
 public:
  struct File;  // the open file (internal)
  WavPages(std::unique_ptr<File> file, uint32_t frames, uint32_t channels, uint32_t file_rate,
           std::optional<sample::Converter> converter);
  ~WavPages() override;

  // Reads the file's frames [start, end) (its own rate, clamped to the file) into the two lists
  // (right stays empty for a mono file). Returns the first frame read, or nothing when the seek
  // failed. A read error ends the lists early.
  std::optional<uint64_t> read_source(int64_t start, int64_t end, std::vector<float>& left,
                                      std::vector<float>& right);

  void read_engine(uint64_t first_frame, std::span<float> left, std::span<float> right,
                   std::vector<float>& scratch_a, std::vector<float>& scratch_b) override;

  uint32_t frames() const { return frames_; }      // at the file's rate
  uint32_t channels() const { return channels_; }  // as the file has them
  uint32_t file_rate() const { return file_rate_; }
  // The length at the engine rate: frames over the converter's step, halves away from zero.
  uint64_t engine_frames() const;

 private:
  std::unique_ptr<File> file_;
  uint32_t frames_;
  uint32_t channels_;
  uint32_t file_rate_;
  std::optional<sample::Converter> converter_;
  std::vector<float> interleaved_;  // reused between reads
};

// Opens a WAV file for paging at `sample_rate`: nothing when it cannot be opened, is no WAV file or
// claims a rate outside the playable ones.
std::unique_ptr<WavPages> open_wav_pages(const storage::Storage& storage, const fs::path& path, float sample_rate);

}  // namespace vesk::samples
