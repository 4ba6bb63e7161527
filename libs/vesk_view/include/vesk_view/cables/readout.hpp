#pragma once
// The probe window: what the cable probe (probe.hpp) and the live reading of a cable's output say,
// as a `Readout` (kind, status, number, scale and time labels), and the small floating window
// painted beside the pointer from it: a header with the kind and the number over a plot of the
// cable's recent signal (an envelope, a line, gate columns or a period-locked waveform) with its
// scale and time in the corners, or the one-line reason nothing is plotted. The same status words
// and number serve the cable's hover text.
//
// Also here: the live seam the canvas installs so that the editor's traces feed the cable probe.
//
// GUI thread, inside a canvas frame (the painter is the foreground layer "vesk-cable-probe").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_editor/cables/probe.hpp"
#include "vesk_editor/cables/signal.hpp"
#include "vesk_editor/editor/live.hpp"
#include "vesk_view/paint/painter.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::cables {

using paint::Color32;

// Why nothing is plotted, or that something is.
enum class ProbeStatus : uint8_t { NoPath = 0, NotRunning = 1, Listening = 2, Silent = 3, Live = 4 };

inline constexpr std::string_view kNoPath = "no path to the output";
inline constexpr std::string_view kNotRunning = "not running";
inline constexpr std::string_view kListening = "listening\u2026";
inline constexpr std::string_view kSilent = "silent";

// The status's words ("no path to the output", "not running", "listening…", "silent"); empty
// for a live one.
std::string_view status_words(ProbeStatus status);

struct Readout {
  std::vector<TracePair> history;            // oldest first
  std::optional<std::vector<ViewPoint>> view;  // while the probe is periodic and has a view
  float view_span = 0;
  float period = 0;
  float view_offset = 0;
  bool has_level = false;
  float level = 0;
  uint64_t voices = 0;  // per-voice readings of the output, 0 for a single one
  Color32 colour = Color32::rgb(0xe8ecef);  // the output block's colour
  float last = 0;
  float peak = 0;
  float held = 0;
  bool per_voice = false;
  bool sounding = false;  // per voice: some voice sounds
  ProbeStatus status = ProbeStatus::NoPath;
  Signal kind = Signal::Any;

  // "AUDIO", "GATE", …; "AUDIO · 1 of 4" with four voices.
  std::string tag() const;
  // The live number: dB for audio, a signed value for control and phase, the pitch, or
  // "HIGH"/"LOW"; empty while nothing runs on a path.
  std::string number() const;
  // The vertical scale the plot uses: the peak when above 1, audio snapped to 6 dB steps down to
  // −60 dB, else 1.
  float scale() const;
  // The probe's part of the cable's hover text: the status's words, or the number while live.
  std::string reading() const;
  // "-6 dB", "±3"; none at a scale of 1.
  std::optional<std::string> scale_label() const;
  // "9.1 ms", "14 ms" across a view; else the history's span, "0.5 s", "3 s", "2 s".
  std::string time_label() const;
};

// The readout of `cable` under the active set: the probe's data only while it is bound to the
// cable's output (another cable's history is not this one's).
Readout probe_readout(const Editor& editor, const Edge& cable, const NodeSet& active);

// Window size and its offset from the anchor, points.
inline constexpr float kWindowWidth = 212.0f;
inline constexpr float kWindowHeight = 58.0f;
inline constexpr paint::Pt kWindowOffset{14.0f, -70.0f};
inline constexpr float kWindowMargin = 4.0f;

// Where the window sits for the anchor (the pointer), kept 4 points inside `clip`; the left and
// top margins win when `clip` is too small for both.
paint::Rect window_rect(const paint::Rect& clip, paint::Pt anchor);

// The probe window for the readout beside `anchor`.
void draw(paint::Painter& painter, const paint::Rect& clip, const Readout& readout, paint::Pt anchor);

// A small boxed label at size 9 against `at`: moved left by all or half its width for `End` or
// `Centre` alignment, and up likewise.
void corner(paint::Painter& painter, paint::Anchor align, std::string_view text, paint::Pt at);

// The live seam with the traces going to the cable probe (`Trace::cable`); the port names and
// display frames are the inner seam's.
class ProbeLive final : public LiveBodies {
 public:
  explicit ProbeLive(std::shared_ptr<const LiveBodies> inner) : inner_(std::move(inner)) {}
  std::vector<std::string> probes(const ModuleSpec& spec, const NodeRecord& node) const override;
  void push(Trace& trace, PortId port, Signal signal, std::span<const float> samples, float seconds_per_point,
            std::optional<float> level) const override;
  void absorb(DisplayState& state, const telemetry::DisplayFrame& frame) const override;

 private:
  std::shared_ptr<const LiveBodies> inner_;
};

}  // namespace vesk::editor::cables
