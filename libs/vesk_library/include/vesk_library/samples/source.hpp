#pragma once
// How the compiler, validation and everything else that wants a sample reference's audio reach
// it: through `SampleSource` alone, so that compiling needs no sample files. `NoSamples` answers
// every reference with the empty buffer and no resolution; the sample store finds, decodes and
// caches files and answers from what it holds. No implementation touches the disk when asked.
//
// Also here: the outcome of looking a reference up (`Resolved`), the five reasons a reference
// gives no audio (`SampleFailure`, whose texts the store, validation, the editor and the agent
// compose into their messages), the sample rates a file may claim, and the line reporting a file
// that changed since the patch was saved.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vesk_contract/sample.hpp"
#include "vesk_node/sample/buffer.hpp"

namespace vesk::samples {

// The sample rates a file may claim, in Hz. No audio is recorded below the lowest (telephone
// speech is at 8000 Hz) or above the highest (768 kHz, four times 192 kHz, is the fastest rate in
// use): a file that claims a rate outside them is damaged or no audio. Converting it to the
// engine's rate would cost without bound: a few hundred frames at 2.7 Hz are minutes at 48 kHz,
// each frame a windowed sinc over the input, and the kernel for 2^31 Hz spans millions of input
// frames for each output frame, so that 8 MB of such a file would take seconds to give no audio.
inline constexpr uint32_t kMinFileRate = 1000;
inline constexpr uint32_t kMaxFileRate = 768000;

// Whether a file may claim `hz` (false for a rate that is not a number).
constexpr bool playable_rate(double hz) { return hz >= kMinFileRate && hz <= kMaxFileRate; }

// Why a sample reference gives no audio: one of five reasons, in this order. A file whose rate is
// outside the playable ones carries the rate its header claims.
struct SampleFailure {
  enum Kind : uint8_t {
    NotOnShelf,
    Unreadable,
    Undecodable,
    TooLongCompressed,
    RateOutOfRange,
  };
  Kind kind;
  double claimed_hz = 0;  // `RateOutOfRange` only: what the file claims

  // A reason that carries nothing else: `SampleFailure::NotOnShelf` and the rest are failures (the
  // first when none is given, as an enumeration's zero).
  constexpr SampleFailure(Kind k = NotOnShelf) : kind(k) {}  // NOLINT(google-explicit-constructor)
  static constexpr SampleFailure rate_out_of_range(double hz) {
    SampleFailure out(RateOutOfRange);
    out.claimed_hz = hz;
    return out;
  }
  bool operator==(const SampleFailure&) const = default;
};

// "it is not on the shelf", "the file cannot be read", …; a rate out of range names the rate.
std::string reason_text(SampleFailure failure);
// What the user can do about it; nothing for `TooLongCompressed`.
std::optional<std::string_view> remedy_text(SampleFailure failure);

// The file a lookup found.
struct FoundFile {
  std::string path;                   // the file used
  std::optional<std::string> sha256;  // lowercase hex of its bytes; absent for a file streamed from disk
  uint32_t frames = 0;                // in the file, at its own rate
  uint32_t sample_rate = 0;           // the file's own rate
  uint8_t channels = 0;               // 1 mono, 2 stereo
  bool operator==(const FoundFile&) const = default;
};

// The outcome of looking one reference up: a failure reason or the file found.
struct Resolved {
  std::variant<SampleFailure, FoundFile> outcome;

  const FoundFile* found() const { return std::get_if<FoundFile>(&outcome); }
  std::optional<SampleFailure> failure() const;
  bool operator==(const Resolved&) const = default;
};

// "kick.wav changed since this patch was saved (2.00 s → 1.00 s)": only for a found file with a
// SHA-256 whose digest differs from the reference's; nothing otherwise (no digest on either side,
// equal digests, a failed lookup). The file's last path component names it (the reference's name
// when that is missing or not UTF-8); lengths are frames over rate, 0 when the rate is 0.
std::optional<std::string> changed_report(const Resolved& resolved, const SampleRef& reference);

// The audio of sample references. Neither operation touches the disk in any implementation.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // The buffer to play for the reference (`SampleBuffer::empty()` for no sample).
  virtual SampleBufferRef buffer(const SampleRef& reference) const = 0;
  // What looking the reference up gave, or nothing when it was never looked up. The view lives as
  // long as the source and its entry.
  virtual const Resolved* resolved(const SampleRef& reference) const = 0;
};

// Silence for every reference and no resolution: compiling without sample files.
class NoSamples final : public SampleSource {
 public:
  SampleBufferRef buffer(const SampleRef&) const override { return SampleBuffer::empty(); }
  const Resolved* resolved(const SampleRef&) const override { return nullptr; }
};

// The change report of each reference as the source resolved it, in the form the sampler's block
// line asks for (`warp::ChangeReportOf`, `vesk_node/sample/warp.hpp`). Borrows the source.
std::function<std::optional<std::string>(const SampleRef&)> change_reports(const SampleSource& source);

}  // namespace vesk::samples
