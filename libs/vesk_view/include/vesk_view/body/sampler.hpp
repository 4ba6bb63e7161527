#pragma once
// The sampler body: a sampler block's sample as a waveform of min/max columns over the visible
// part of the file, with the authored slice, the live window inside it (knobs `begin` and
// `length`), slice edges or warp markers, a time ruler and the file name under the waveform, and
// one playhead per sounding voice. Its grab points are the window's two ends (`Knob` handles) and
// the slice edges or warp markers (`Step` handles on the `slices` array).
//
// The canvas owns the visible part of the file (`Cx::window`: start and span, fractions of the
// file); this body only reads it. The waveform asks the block's reduced view one `SampleView::span`
// per column, never the samples.
//
// Stateless body kind (body/body.hpp): one shared object, everything recomputed from the drawing
// context on every call.
//
// GUI thread, inside one editor frame.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_view/body/body.hpp"

namespace vesk::editor::body::sampler {

// The spans of the file a sampler plays, as file fractions.
struct Spans {
  std::optional<std::pair<float, float>> window;  // the live window; none at length 0
  std::pair<float, float> slice{0.0f, 1.0f};      // the authored span
  bool warp = false;                              // the `mode` knob reads "warp"

  static Spans of(const Cx& cx);
  bool operator==(const Spans&) const = default;
};

// One warp marker: the slice whose start it is (0 when none starts exactly there), its file
// position and its beat.
struct MarkerEntry {
  size_t slice = 0;
  float position = 0;
  float beat = 0;
  bool operator==(const MarkerEntry&) const = default;
};

// The warp markers the arrays `slices` and `beats` make; empty when either array is missing.
std::vector<MarkerEntry> markers_of(const Cx& cx);

// A beat number's text: "3", "2.5", "2.25" (two decimals at most, trailing zeros dropped; a value
// that is not a number reads "0").
std::string beat_label(float beat);
// The end of `text` that fits `n` characters: "…" and its last n − 1 characters when it has more
// than n (counted in Unicode scalar values), else the text.
std::string tail_of(std::string_view text, size_t n);

// The ruler's step in seconds for `per_46` seconds every 46 points.
double ruler_step(double per_46);
// The label of the ruler tick at `t` seconds for the step: in seconds from a step of 0.01 up,
// else in milliseconds, with as many decimals as the step needs; the first tick's carries its unit
// ("0 s", "0 ms").
std::string ruler_label(double t, double step, bool first);

class SamplerBody final : public Body {
 public:
  BodyKind kind() const override { return BodyKind::Sampler; }
  void draw(const Cx& cx) const override;
  std::vector<BodyHandle> handles(const Cx& cx) const override;
  BodyEdit drag(const Cx& cx, HandleId id, Pt pointer) const override;
  // The wave area: the body less the 12 points of ruler under it.
  std::optional<Rect> axis_band(Rect& body) const override;
  bool opaque_band() const override { return true; }
  std::optional<Rect> hit(const Cx& cx, HandleId id) const override;
  std::optional<std::string> hint(const Cx& cx, HandleId id) const override;
};
extern const SamplerBody sampler_body;

}  // namespace vesk::editor::body::sampler
