// The wave body.

#include "vesk_view/body/wave.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "vesk_view/body/choice.hpp"
#include "vesk_view/paint/theme.hpp"

namespace vesk::editor::body::wave {

using paint::Color32;

namespace {

// The knob role of ratios (duty, ratio, mult, divisor).
constexpr uint8_t kRatioRole = 26;

// The label a value of a labelled knob selects: the value rounded half away from zero, within the
// labels (0 for a value that is not a number).
std::string_view label_at(const KnobSpec& knob, float value) {
  // Needs at least one label, or `last` would be -1 and the clamp's range reversed;
  // `labelled_knob` hands out only knobs that have labels.
  const long last = static_cast<long>(knob.labels.size()) - 1;
  // The inner clamp keeps infinite and huge values within what `lround` can return. With three
  // labels, 1.5 rounds to 2, and 7 is held at 2.
  const long i = std::isnan(value) ? 0 : std::clamp(std::lround(std::clamp(value, -1e6f, 1e6f)), 0L, last);
  return knob.labels[static_cast<size_t>(i)];
}

// The first port of that name with a knob decides, even when its knob has no labels and the answer
// is null. The pointer leads into `spec` and lives no longer than it does.
const KnobSpec* labelled_knob(const ModuleSpec& spec, std::string_view name) {
  for (const PortSpec& port : spec.ports)
    if (port.name == name && port.knob) return port.knob->labels.empty() ? nullptr : &*port.knob;
  return nullptr;
}

// The part after the point, with the sign of its argument.
float wave_fract(float x) { return x - std::trunc(x); }

// A fixed function of `t`, so the same noise is drawn every time, in steps 1/977 wide. The result
// keeps the sine's sign and can be negative; `wave_line` and `level_at` both clamp that to the
// bottom, which keeps dots and line on one scale.
float noise_at(float t) { return wave_fract(std::sin(std::floor(977.0f * t) * 12.9898f) * 43758.5453f); }

bool primary_out_is_phase(const ModuleSpec& spec) {
  if (!spec.primary_out) return false;
  for (const PortSpec& port : spec.ports)
    if (port.name == *spec.primary_out && port.dir == PortDir::Output) return port.signal == Signal::Phase;
  return false;
}

// The wave line of `c` cycles across `r`, the first point of a cycle left out where it repeats
// the last one's level.
size_t wave_line(Wave w, int c, float pw, const Rect& r, std::array<Pt, 160>& out) {
  // Noise fills all 49 places. With the at most 3 cycles that `cycles` allows, no shape exceeds 3
  // * 49 = 147 points, within the 160 of `out`, which is written without a check.
  std::array<Pt, 49> one;  // (t, v)
  size_t n = 0;
  switch (w) {
    case Wave::Sine:
      for (int i = 0; i <= 24; ++i) {
        const float t = float(i) / 24.0f;
        one[n++] = {t, std::sin(2.0f * std::numbers::pi_v<float> * t)};
      }
      break;
    case Wave::Noise:
      for (int i = 0; i <= 48; ++i) {
        const float t = float(i) / 48.0f;
        one[n++] = {t, 2.0f * noise_at(t) - 1.0f};
      }
      break;
    case Wave::Triangle:
      one[n++] = {0, -1};
      one[n++] = {0.5f, 1};
      one[n++] = {1, -1};
      break;
    case Wave::Saw:
    case Wave::Ramp:
      one[n++] = {0, -1};
      one[n++] = {1, 1};
      break;
    case Wave::Square:
    case Wave::Pulse:
      one[n++] = {0, 1};
      // Two points at the same `t` make the vertical edge of the pulse.
      one[n++] = {pw, 1};
      one[n++] = {pw, -1};
      one[n++] = {1, -1};
      break;
  }
  size_t m = 0;
  float last_v = 0;
  for (int k = 0; k < c; ++k)
    for (size_t i = 0; i < n; ++i) {
      const float v = one[i].y;
      // A sine or triangle ends where it starts, so the repeated point is dropped. A saw ends at 1
      // and restarts at -1, so its point stays and draws the vertical drop.
      if (i == 0 && m > 0 && std::fabs(v - last_v) <= 0.001f) continue;
      // Squeezes cycle `k` into its share of the width: with two cycles, t = 0.5 in the second
      // gives (0.5 + 1) / 2 = 0.75.
      const float u = (one[i].x + float(k)) / float(c);
      out[m++] = {r.x0 + u * r.width(), r.y1 - std::clamp((v + 1.0f) * 0.5f, 0.0f, 1.0f) * r.height()};
      last_v = v;
    }
  return m;
}

}  // namespace

const WaveBody wave_body{};

// Empty only when the spec has no wave source. A source driven by a knob falls back to a sine when
// the knob has no labels, no value, or a label that names no wave.
std::optional<Wave> wave_of(const Cx& cx) {
  const std::optional<WaveSource> source = wave_source(cx.spec);
  if (!source) return std::nullopt;
  if (const auto* fixed = std::get_if<WaveSource::Fixed>(&source->source)) return fixed->wave;
  const std::string_view port = std::get<WaveSource::Knob>(source->source).port;
  const KnobSpec* knob = labelled_knob(cx.spec, port);
  const std::optional<float> value = cx.knob(port);
  if (knob == nullptr || !value) return Wave::Sine;
  return named(label_at(*knob, *value)).value_or(Wave::Sine);
}

float pulse_width(const Cx& cx, Wave w) {
  float pw = w == Wave::Square ? 0.5f : 0.25f;
  for (const PortSpec& port : cx.spec.ports) {
    // Only the first knob with the ratio role counts; if its value is NaN the default width
    // stands, and later knobs are not tried.
    if (!port.knob || port.knob->role != kRatioRole) continue;
    const float v = cx.param(ControlId{port.knob->control}).value_or(port.knob->default_value);
    if (!std::isnan(v)) pw = v;
    break;
  }
  return std::clamp(pw, 0.05f, 0.95f);
}

// A labelled "bipolar" knob overrides the signal kind of the primary output. The answer moves only
// the axis line in `draw`, not the wave.
bool unipolar(const Cx& cx) {
  if (const KnobSpec* knob = labelled_knob(cx.spec, "bipolar")) {
    const float v = cx.param(ControlId{knob->control}).value_or(knob->default_value);
    return label_at(*knob, v) == "uni";
  }
  return primary_out_is_phase(cx.spec);
}

int cycles(Wave w, float width) {
  // The negated test also catches a NaN width.
  if (w == Wave::Noise || !(width > 0.0f)) return 1;
  // One cycle per 30 of width: 75 gives 2, and 200 is held at 3. Taking the minimum before the
  // cast keeps a huge width within an int.
  return std::clamp(static_cast<int>(std::min(std::floor(width / 30.0f), 3.0f)), 1, 3);
}

// The height from 0 to 1 of the shapes `wave_line` draws, so the two must change together or the
// dots leave the line. Expects `p` from 0 up to 1: a triangle at 0.25 gives 1 - 2 * 0.25 = 0.5.
float level_at(Wave w, float p, float pw) {
  float level = 0;
  switch (w) {
    case Wave::Sine: level = (std::sin(2.0f * std::numbers::pi_v<float> * p) + 1.0f) * 0.5f; break;
    case Wave::Triangle: level = 1.0f - 2.0f * std::fabs(p - 0.5f); break;
    case Wave::Saw:
    case Wave::Ramp: level = p; break;
    case Wave::Square:
    case Wave::Pulse: level = p < pw ? 1.0f : 0.0f; break;
    case Wave::Noise: level = noise_at(p); break;
  }
  return std::clamp(level, 0.0f, 1.0f);
}

void WaveBody::draw(const Cx& cx) const {
  const std::optional<Wave> w = wave_of(cx);
  if (!w) return;
  const Rect& r = cx.rect;
  paint::Painter& p = cx.painter;
  const float pw = pulse_width(cx, *w);
  const int c = cycles(*w, r.width());
  const float base = unipolar(cx) ? r.y1 : r.y1 - 0.5f * r.height();
  // The axis and the wave follow the kind and the knobs alone: kept while they stay the same.
  p.kept(cx.knob_key("wave"), [&] {
    p.line({r.x0, base}, {r.x1, base}, {1.0f, paint::theme::kText.times(0.15f)});
    std::array<Pt, 160> line;
    const size_t n = wave_line(*w, c, pw, r, line);
    p.polyline(std::span<const Pt>(line.data(), n), false, {cx.ink.transparent() ? 0.0f : 1.6f, cx.ink});
  });
  // The dots follow live readings, so they are painted outside the kept picture. A reading for
  // "phase" comes first, then the primary output if it carries phase.
  const shell::PortLive* phase = cx.live_at("phase");
  if (phase == nullptr && primary_out_is_phase(cx.spec)) phase = cx.live_at(*cx.spec.primary_out);
  if (phase == nullptr) return;
  const Color32 halo = paint::theme::kLit.times(0.22f);
  const auto dot = [&](float value) {
    if (!std::isfinite(value)) return;
    // `fmod` keeps the sign, so -0.25 stays -0.25 and the next line wraps it to 0.75.
    float ph = std::fmod(value, 1.0f);
    if (ph < 0.0f) ph += 1.0f;
    if (ph >= 1.0f) ph = 0.0f;  // a negative sliver rounds up to 1
    const float y = r.y1 - level_at(*w, ph, pw) * r.height();
    // One phase is marked in every drawn cycle: with two cycles, 0.5 puts dots at 0.25 and 0.75 of
    // the width.
    for (int k = 0; k < c; ++k) {
      const Pt at{r.x0 + (float(k) + ph) / float(c) * r.width(), y};
      p.circle_filled(at, 4.1f, halo);
      p.circle_filled(at, 2.6f, paint::theme::kLit);
    }
  };
  if (phase->per_voice)
    for (const shell::VoiceReading& v : phase->voices) dot(v.last);
  else
    dot(phase->last);
}

}  // namespace vesk::editor::body::wave
