// The media replies: their records, summaries and content blocks.

#include <fmt/format.h>

#include "reply_schema.hpp"
#include "vesk_api/replies/media.hpp"

namespace vesk::api {
namespace {

using dorvek::serial::defaulted;
using dorvek::serial::field;
using dorvek::serial::record;

// Declares the reply tables for audio renders, screenshots and signal measurements, and turns the
// first two into content blocks for a client. A capture goes out as a text block built by
// summary(), followed by the media payload, which is moved out of the view. Because of that move,
// into_content_blocks() can be called only on an rvalue and should be the last use of the view.
// Peaks are shared by the whole mix and the per-port readings, and the same warnings convention
// serves both `listen` and `analyze`.
constexpr auto kSpectralPeak = record<SpectralPeak>(
    "SpectralPeak",
    "One spectral peak of a `listen` render, found by parabolic interpolation and calibrated like "
    "the single-bin readings of `analyze`.",
    field("freq_hz", &SpectralPeak::freq_hz, "Peak frequency in hertz, with sub-bin accuracy."),
    field("amplitude", &SpectralPeak::amplitude,
          "Peak amplitude: about A for a pure sine of amplitude A."));

// The voice count has three states that must stay distinct: absent for a port that runs once, 0
// for a per-voice port that stayed quiet, and a positive count for a summed reading. Turning an
// absent count into 0 would make a plain port look polyphonic.
constexpr auto kPortReduction = record<PortReduction>(
    "PortReduction", "A summary measurement of a named port over a render take.",
    field("rms", &PortReduction::rms), field("peak_amplitude", &PortReduction::peak_amplitude),
    field("spectral_centroid_hz", &PortReduction::spectral_centroid_hz,
          "Amplitude-weighted spectral centroid of the mono signal, in hertz."),
    field("peaks", &PortReduction::peaks, "Top spectral peaks, at most 5, loudest first."),
    field("voices", &PortReduction::voices,
          "For a port that runs per voice: how many voices the reading is the sum of, the voices "
          "sounding at the busiest block of the take. A per-voice port has one buffer per voice "
          "and its reading adds them all, exactly as the mix bus does, so the level answers how "
          "loud the part is and compares with the mix's own. Absent on a port that runs once for "
          "the whole patch, so a reading that names a count is polyphonic and one that does not "
          "is not. `0` is a per-voice port whose voices never sounded: a measurement, not a "
          "failure to measure."));

// The payload and the statistics are separate members, so the text summary can be built without
// touching the audio. Base64 turns 3 bytes into 4 characters, so `wav_base64` is about a third
// longer than the WAV file it carries.
constexpr auto kListenView = record<ListenView>(
    "ListenView",
    "A `listen` capture: the rendered audio plus its companion statistics. On the MCP surface it "
    "renders as audio content (the base64 WAV) plus the statistics as text; the typed response "
    "carries the same fields as a value.",
    field("duration_seconds", &ListenView::duration_seconds),
    field("sample_rate", &ListenView::sample_rate), field("rms", &ListenView::rms),
    field("peak_amplitude", &ListenView::peak_amplitude),
    field("spectral_centroid_hz", &ListenView::spectral_centroid_hz,
          "Amplitude-weighted spectral centroid of the mono mix, in hertz."),
    field("peaks", &ListenView::peaks, "Top spectral peaks, at most 5, loudest first."),
    defaulted("ports", &ListenView::ports,
              "Per-port companion readings requested through the `ports` argument of `listen`, "
              "keyed by port name."),
    field("wav_base64", &ListenView::wav_base64,
          "The rendered audio: a 16-bit PCM stereo WAV file, base64-encoded (standard alphabet "
          "with padding); the payload of the audio content block."),
    defaulted("warnings", &ListenView::warnings,
              "Anything the render decided on the caller's behalf (a gesture curve coerced on a "
              "stepped selector, a knob left out of step by `release: \"hold\"`); empty, and so "
              "absent, in the normal case, and never silent when it is not."));

// The image exists twice, as a file at `png_path` and encoded in `png_base64`. The path is of use
// only to a client on the same machine; others need the encoded copy.
constexpr auto kScreenshotView = record<ScreenshotView>(
    "ScreenshotView",
    "A captured editor screenshot, the payload of `screenshot`. On the MCP surface it renders as "
    "image content (the base64 PNG) plus a text summary; the typed response carries the same "
    "fields as a value.",
    field("png_path", &ScreenshotView::png_path,
          "Absolute path of the PNG file also written under the system's temporary folder."),
    field("width", &ScreenshotView::width, "Image width in pixels."),
    field("height", &ScreenshotView::height, "Image height in pixels."),
    field("scope", &ScreenshotView::scope, "The scope rendered: `\"root\"` or the subgrid's name."),
    field("camera", &ScreenshotView::camera, "The agent's camera the render used."),
    field("png_base64", &ScreenshotView::png_base64,
          "The PNG image, base64-encoded (standard alphabet with padding); the payload of the "
          "image content block."));

// A single-bin reading answers only for the frequency asked about, so a tone lying elsewhere can
// be loud and still read near zero here.
constexpr auto kToneReading = record<ToneReading>(
    "ToneReading", "", field("frequency", &ToneReading::frequency),
    field("amplitude", &ToneReading::amplitude,
          "Goertzel single-bin amplitude: about A for a pure sine of amplitude A."));

// The overall levels cover the whole signal, while `tones` covers just the frequencies measured,
// so the tones need not add up to the peak.
constexpr auto kAnalyzeResult = record<AnalyzeResult>(
    "AnalyzeResult", "", field("rms", &AnalyzeResult::rms),
    field("peak_amplitude", &AnalyzeResult::peak_amplitude),
    field("sample_rate", &AnalyzeResult::sample_rate), field("tones", &AnalyzeResult::tones),
    defaulted("warnings", &AnalyzeResult::warnings, "As the warnings of `ListenView`."));

// Appends a voice note to a port's line in the summary and adds nothing when the port has no
// count. The existing text is kept, so the call has to come after the readings it qualifies.
void append_voices(std::string& out, const std::optional<Uint>& voices) {
  if (!voices) return;
  const uint64_t n = voices->value;
  // Zero and one have wordings of their own: 0 is a valid measurement and must not be dropped, and
  // 1 involves no sum. A count of 3 gives " — 3 voices summed".
  if (n == 0) out += " — per voice, no voice sounding";
  else if (n == 1) out += " — 1 voice sounding";
  else out += fmt::format(" — {} voices summed", n);
}

}  // namespace

// Builds the text in a fixed order: overall levels, peaks, one line per port, then warnings. It
// reads only the statistics and never wav_base64, so the encoded audio stays out of the text.
std::string ListenView::summary() const {
  // Rounding is for reading only: a duration of 2 s at 48000 Hz with rms 0.1 starts "listened 2.00
  // s @ 48000 Hz — rms 0.100". Exact values are in the record's own fields.
  std::string out = fmt::format(
      "listened {:.2f} s @ {:.0f} Hz — rms {:.3f}, peak {:.3f}, spectral centroid {:.1f} Hz; top "
      "peaks: ",
      duration_seconds, sample_rate, rms, peak_amplitude, spectral_centroid_hz);
  // The heading before this ends in a colon, so an empty list needs words after it. The loop below
  // then runs zero times and adds nothing.
  if (peaks.empty()) out += "none above the prominence floor";
  // The separator goes before every item but the first, which avoids a trailing comma. Peaks at
  // 440 and 880 Hz print as "440.0 Hz @ 0.500, 880.0 Hz @ 0.250". The order is that of the vector;
  // nothing is sorted here.
  for (size_t i = 0; i < peaks.size(); ++i)
    out += fmt::format("{}{:.1f} Hz @ {:.3f}", i ? ", " : "", peaks[i].freq_hz, peaks[i].amplitude);
  if (!ports.empty()) {
    out += "\nports:";
    for (const auto& [name, p] : ports) {  // the map keeps names in byte order
      out += fmt::format("\n  {}: rms {:.3f}, peak {:.3f}, centroid {:.1f} Hz, peaks: ", name, p.rms,
                         p.peak_amplitude, p.spectral_centroid_hz);
      if (p.peaks.empty()) out += "none";
      // Port peaks list the frequency without the amplitude, unlike the mix peaks above.
      for (size_t i = 0; i < p.peaks.size(); ++i)
        out += fmt::format("{}{:.1f} Hz", i ? ", " : "", p.peaks[i].freq_hz);
      // This follows the peaks so that the note closes the port's line, as in "peaks: 220.0 Hz — 3
      // voices summed".
      append_voices(out, p.voices);
    }
  }
  for (size_t i = 0; i < warnings.size(); ++i) {
    // The heading takes the place of the first separator, so it appears once, and only when there
    // is a warning. Two warnings a and b give "warnings: a; b" on a line of their own.
    out += i ? "; " : "\nwarnings: ";
    out += warnings[i];
  }
  return out;
}

// Consumes the view: the && qualifier makes a caller write std::move on a named view, which marks
// that the audio may be gone afterwards.
std::vector<dorvek::api::ContentBlock> ListenView::into_content_blocks() && {
  std::vector<dorvek::api::ContentBlock> blocks;
  blocks.reserve(2);
  // The text is built while the view is still whole. summary() does not read the audio now, but
  // this order keeps it correct if it ever reads more members.
  blocks.push_back(dorvek::api::ContentBlock::of_text(summary()));
  // The move avoids copying the encoded audio, which is by far the largest member.
  blocks.push_back(dorvek::api::ContentBlock::audio(std::move(wav_base64), "audio/wav"));
  return blocks;
}

// A camera at x 10, y -4.5 and zoom 1 prints as "x=10.00 y=-4.50 zoom=1.00". The saved path comes
// last, so a long path does not push the other facts away.
std::string ScreenshotView::summary() const {
  return fmt::format("screenshot: {}x{} px of {} (camera x={:.2f} y={:.2f} zoom={:.2f}); also saved to {}",
                     width, height, scope, camera.x, camera.y, camera.zoom, png_path);
}

// Follows the same pattern as the audio version: text first, then the payload moved into its
// block, leaving the view fit only for destruction or reassignment.
std::vector<dorvek::api::ContentBlock> ScreenshotView::into_content_blocks() && {
  std::vector<dorvek::api::ContentBlock> blocks;
  blocks.reserve(2);
  blocks.push_back(dorvek::api::ContentBlock::of_text(summary()));
  blocks.push_back(dorvek::api::ContentBlock::image(std::move(png_base64), "image/png"));
  return blocks;
}

}  // namespace vesk::api

// Binds each struct to its table. SpectralPeak and PortReduction stand before ListenView, which
// holds both, and ToneReading before AnalyzeResult.
VESK_API_REPLY_RECORD(SpectralPeak, vesk::api::kSpectralPeak)
VESK_API_REPLY_RECORD(PortReduction, vesk::api::kPortReduction)
VESK_API_REPLY_RECORD(ListenView, vesk::api::kListenView)
VESK_API_REPLY_RECORD(ScreenshotView, vesk::api::kScreenshotView)
VESK_API_REPLY_RECORD(ToneReading, vesk::api::kToneReading)
VESK_API_REPLY_RECORD(AnalyzeResult, vesk::api::kAnalyzeResult)
