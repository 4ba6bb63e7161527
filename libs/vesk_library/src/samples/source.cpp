/*
 * Turns the outcome of a sample lookup into sentences for the user: why a load failed, what to do
 * about it, and whether a file differs from the one a patch recorded. reason_text and remedy_text
 * switch on the same failure kind, so a new kind needs a case in both. change_reports wraps
 * changed_report in a callback that asks a SampleSource for the outcome at each call. The code
 * works on outcomes already resolved and opens no file.
 */
#include "vesk_library/samples/source.hpp"

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"

namespace vesk::samples {

namespace {

// The last component of a path, or nothing when it has none ("/", "a/..", "").
std::optional<std::string_view> file_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // For "a/b/" the loop leaves "a/b" and the result is "b". A lone "/" is kept, so the part after
  // the slash is empty and nothing is returned.
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return last;
}

// A rate of zero gives 0 seconds instead of infinity or NaN; 96000 frames at 48000 give 2.0.
double seconds(uint32_t frames, uint32_t rate) { return rate == 0 ? 0.0 : double(frames) / double(rate); }

}  // namespace

std::string reason_text(SampleFailure failure) {
  switch (failure.kind) {
    case SampleFailure::NotOnShelf: return "it is not on the shelf";
    case SampleFailure::Unreadable: return "the file cannot be read";
    case SampleFailure::Undecodable: return "the file is not audio this build can decode";
    case SampleFailure::TooLongCompressed:
      return "the file is longer than ten minutes and is compressed, so it cannot be played from disk "
             "\u2014 uncompressed audio has no length limit";
    case SampleFailure::RateOutOfRange:
      return fmt::format("the file claims a sample rate of {} Hz, outside the {} to {} Hz a file may have",
                         failure.claimed_hz, kMinFileRate, kMaxFileRate);
  }
  return "";
}

std::optional<std::string_view> remedy_text(SampleFailure failure) {
  switch (failure.kind) {
    case SampleFailure::NotOnShelf: return "drop it onto that shelf, or pick another file on the block";
    case SampleFailure::Unreadable: return "check you can open it, or pick another on the block";
    case SampleFailure::Undecodable: return "save it as WAV, AIFF, FLAC or MP3 first";
    // There is no separate remedy here because the reason text already mentions uncompressed
    // audio.
    case SampleFailure::TooLongCompressed: return std::nullopt;
    case SampleFailure::RateOutOfRange: return "save it again at a common rate, such as 48000 Hz";
  }
  return std::nullopt;
}

std::optional<SampleFailure> Resolved::failure() const {
  if (const SampleFailure* f = std::get_if<SampleFailure>(&outcome)) return *f;
  return std::nullopt;
}

std::optional<std::string> changed_report(const Resolved& resolved, const SampleRef& reference) {
  const FoundFile* found = resolved.found();
  // Both sides need a hash to be compared. A streamed file is resolved without one, so it gives no
  // report.
  if (!found || !found->sha256 || !reference.sha256 || *found->sha256 == *reference.sha256) return std::nullopt;
  std::string_view name = reference.name;
  if (const auto last = file_name(found->path); last && dorvek::serial::valid_utf8(*last)) name = *last;
  return fmt::format("{} changed since this patch was saved ({:.2f} s \u2192 {:.2f} s)", name,
                     seconds(reference.frames, reference.sample_rate), seconds(found->frames, found->sample_rate));
}

std::function<std::optional<std::string>(const SampleRef&)> change_reports(const SampleSource& source) {
  // The callback keeps a reference to source, so source must outlive it.
  return [&source](const SampleRef& reference) -> std::optional<std::string> {
    const Resolved* resolved = source.resolved(reference);
    if (!resolved) return std::nullopt;
    return changed_report(*resolved, reference);
  };
}

}  // namespace vesk::samples
