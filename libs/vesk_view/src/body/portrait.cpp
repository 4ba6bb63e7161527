// Portraits: each family's picture built from a few short point lists in unit-box coordinates,
// drawn through the ink and dropped.

#include "vesk_view/body/portrait.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "vesk_nodes/lfo.hpp"

namespace vesk::editor::paint::portrait {

namespace {

using body::ink::Ink;
using body::ink::Pulse;

constexpr float kTau = 2.0f * std::numbers::pi_v<float>;
constexpr float kPi = std::numbers::pi_v<float>;

// Width over height, indexed by the numeric value of `Portrait`. The order must follow the enum,
// and a new family needs its own entry here.
constexpr std::array<float, 27> kAspects{
    2.1f, 2.1f, 1.8f, 1.8f, 1.35f, 1.15f, 2.1f, 2.1f, 1.15f, 1.15f, 1.15f, 1.15f, 2.1f, 2.1f,
    2.1f, 2.1f, 2.1f, 2.1f, 2.1f, 2.1f, 2.1f, 2.1f, 2.1f, 1.45f, 1.45f, 2.1f, 1.55f,
};

const Color32 kGhostColour = Color32::stored(0x4f, 0x50, 0x51, 0x57);

// Turns NaN and infinity into "no value", so the fallbacks apply. `std::clamp` would pass a NaN
// straight through to the points.
std::optional<float> finite(std::optional<float> v) {
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// The knob's value, or `fallback` without such a knob or for a value that is not a finite number.
float knob(const Cx& cx, std::string_view name, float fallback) { return finite(cx.knob(name)).value_or(fallback); }

// The knob's value when the kind has it and it is a finite number.
std::optional<float> knob_maybe(const Cx& cx, std::string_view name) { return finite(cx.knob(name)); }

// The part after the point, with the sign of its argument.
float fract(float x) { return x - std::trunc(x); }

// The fixed noise of the pseudo-random pictures.
float noise(float x) { return std::fabs(fract(std::sin(x * 12.9898f) * 43758.547f)); }

// A position on a logarithmic scale: 0 at `low`, 1 at `low` × e^`span`.
float log_position(float v, float low, float span) { return std::log(std::max(v, low) / low) / span; }

// The live value of a port: a plain reading's last value, a per-voice reading's first voice;
// else the knob of the same name; else `fallback`.
float live_or_knob(const Cx& cx, std::string_view name, float fallback) {
  if (const std::optional<float> v = cx.live_value(name)) return *v;
  return knob(cx, name, fallback);
}

// Coordinates are fractions of the picture's box with y growing downwards, so a smaller y is
// higher up. `main_line` takes the same arguments and differs only in the stroke.
void ghost_line(const Ink& ink, float x0, float y0, float x1, float y1) {
  const std::array<Pt, 2> pts{{{x0, y0}, {x1, y1}}};
  ink.ghost(pts);
}

void main_line(const Ink& ink, float x0, float y0, float x1, float y1) {
  const std::array<Pt, 2> pts{{{x0, y0}, {x1, y1}}};
  ink.path(pts);
}

// W(c, k, φ, a): 65 points, rising first for a positive amplitude.
std::vector<Pt> wave(float c, float k, float phase, float a) {
  std::vector<Pt> pts(65);
  for (int i = 0; i <= 64; ++i) {
    const float f = static_cast<float>(i) / 64.0f;
    // `k` counts cycles across the width and `phase` is in turns: a phase of 0.25 starts the wave
    // on its crest, at c - a.
    pts[i] = {0.03f + 0.94f * f, c + a * std::sin(-kTau * (k * f + phase))};
  }
  return pts;
}

// Ten ghost dashes along y, dash i from `start` + 0.1 i to min(`start` + `len` + 0.1 i, `end`).
void dashes(const Ink& ink, float y, float start, float len, float end) {
  for (int i = 0; i < 10; ++i) {
    const float x0 = start + 0.1f * static_cast<float>(i);
    // The cap shortens the last dash: from 0.03 with length 0.055, dash 9 would run from 0.93 to
    // 0.985 but stops at an `end` of 0.97.
    ghost_line(ink, x0, y, std::min(x0 + len, end), y);
  }
}

void gain(const Ink& ink, const Cx& cx) {
  const float level = std::clamp(knob(cx, "level", 1), 0.0f, 2.0f);
  ghost_line(ink, 0.02f, 0.24f, 0.98f, 0.24f);
  ghost_line(ink, 0.02f, 0.74f, 0.98f, 0.74f);
  ink.ghost(wave(0.24f, 2, 0, 0.17f));
  // The dashes sit at 0.74 ∓ 0.17, the height the output wave reaches at level 1, so gain above or
  // below unity shows against them.
  for (float y : {0.57f, 0.91f}) dashes(ink, y, 0.02f, 0.055f, 1.0f);
  // Capped at 1.35 because 0.74 + 0.17 × 1.35 is about 0.97, just inside the box. Levels from 1.35
  // to 2 therefore look the same.
  ink.path(wave(0.74f, 2, 0, 0.17f * std::min(level, 1.35f)));
}

// The exponent of the VCA's curve, from the label its knob names.
int vca_exponent(const Cx& cx) {
  const PortSpec* curve = nullptr;
  for (const PortSpec& p : cx.spec.ports)
    if (p.knob && p.name == "curve") {
      curve = &p;
      break;
    }
  // The empty check also protects the `size() - 1` below from wrapping round.
  if (curve == nullptr || curve->knob->labels.empty()) return 3;
  const std::optional<float> v = knob_maybe(cx, "curve");
  if (!v) return 3;
  const float last = static_cast<float>(curve->knob->labels.size() - 1);
  // The knob value is a position in the label list: 1.6 rounds to entry 2, and values outside the
  // list take its first or last entry. The exponent then follows from the label's text, so the
  // labels may come in any order. An unknown label counts as cubic.
  const size_t index = static_cast<size_t>(std::clamp(std::round(*v), 0.0f, last));
  const std::string_view label = curve->knob->labels[index];
  if (label == "linear") return 1;
  if (label == "square") return 2;
  if (label == "quartic") return 4;
  return 3;
}

void vca(const Ink& ink, const Cx& cx) {
  const float level = std::clamp(knob(cx, "level", 1), 0.0f, 1.0f);
  const int e = vca_exponent(cx);
  ghost_line(ink, 0.02f, 0.24f, 0.98f, 0.24f);
  ghost_line(ink, 0.02f, 0.74f, 0.98f, 0.74f);
  ink.ghost(wave(0.24f, 4, 0, 0.17f));
  // At t = 1 rounding can leave the sine a hair below zero, and an odd exponent would keep that
  // sign, hence the `max`.
  const auto envelope = [&](float t) { return level * std::pow(std::max(std::sin(kPi * t), 0.0f), static_cast<float>(e)); };
  std::vector<Pt> pts(49);
  for (float side : {-1.0f, 1.0f}) {
    for (int i = 0; i <= 48; ++i) {
      const float t = static_cast<float>(i) / 48.0f;
      pts[i] = {0.03f + 0.94f * t, 0.74f + side * 0.17f * envelope(t)};
    }
    ink.ghost(pts);
  }
  // The carrier runs 4 cycles, so it gets twice as many steps as the envelope outlines, and its
  // point count must match the loop below.
  pts.resize(97);
  for (int i = 0; i <= 96; ++i) {
    const float t = static_cast<float>(i) / 96.0f;
    pts[i] = {0.03f + 0.94f * t, 0.74f - 0.17f * envelope(t) * std::sin(kTau * 4 * t)};
  }
  ink.path(pts);
}

void pan(const Ink& ink, const Cx& cx) {
  const float v = live_or_knob(cx, "pan", 0.5f);
  const float p = std::clamp((v + 1) / 2, 0.0f, 1.0f) * 2 - 1;
  const float s = std::clamp(p, -1.0f, 1.0f) + 1;
  // Equal-power law: `s` runs from 0 (left) to 2 (right), and theta from 0 to a quarter turn. At
  // pan 0 both bars are 0.74 × 0.707, about 0.52, tall; at -1 the left is full height and the
  // right has none.
  const float theta = s * kPi / 4;
  ghost_line(ink, 0.06f, 0.88f, 0.94f, 0.88f);
  const float left = 0.88f - 0.74f * std::cos(theta);
  main_line(ink, 0.1f, 0.88f, 0.1f, left);
  ink.dot(0.1f, left, 0.075f);
  const float right = 0.88f - 0.74f * std::sin(theta);
  main_line(ink, 0.9f, 0.88f, 0.9f, right);
  ink.dot(0.9f, right, 0.075f);
  // Maps `s` from 0 to 2 onto 0.1 to 0.9, so at either extreme the handle stands exactly under
  // that side's bar.
  const float x = 0.1f + 0.4f * s;
  main_line(ink, x, 0.88f, x, 0.99f);
  ink.dot(x, 0.88f, 0.1f);
}

void mix(const Ink& ink, const Cx& cx) {
  const float m = std::clamp(live_or_knob(cx, "mix", 0.5f), 0.0f, 1.0f);
  ghost_line(ink, 0.06f, 0.9f, 0.94f, 0.9f);
  main_line(ink, 0.06f, 0.14f, 0.94f, 0.9f);
  main_line(ink, 0.06f, 0.9f, 0.94f, 0.14f);
  const float x = 0.06f + 0.88f * m;
  ghost_line(ink, x, 0.06f, x, 0.9f);
  // The dots use the same end points as the two crossing lines (0.14 to 0.9 over the same x
  // range), so they stay on them. Change those numbers together.
  ink.dot(x, 0.14f + 0.76f * m, 0.075f);
  ink.dot(x, 0.9f - 0.76f * m, 0.075f);
}

void width(const Ink& ink, const Cx& cx) {
  const float w = std::clamp(knob(cx, "width", 1), 0.0f, 2.0f);
  // Height over width. Scaling x by it gives the rays the same length on screen at any angle,
  // whatever the box's proportions.
  const float q = ink.rect.height() / std::max(ink.rect.width(), 0.001f);
  const auto end = [&](float degrees) {
    const float phi = degrees * kPi / 180.0f;
    return Pt{0.5f + 0.8f * q * std::sin(phi), 0.94f - 0.8f * std::cos(phi)};
  };
  for (float side : {-38.0f, 38.0f}) {
    const Pt g = end(side);
    ghost_line(ink, 0.5f, 0.94f, g.x, g.y);
    // Width scales the 38 degree ghost angle: 0 folds both rays upright, 1 covers the ghosts and 2
    // opens them to 76 degrees.
    const Pt m = end(side * w);
    main_line(ink, 0.5f, 0.94f, m.x, m.y);
    ink.dot(m.x, m.y, 0.07f);
  }
  ink.dot(0.5f, 0.94f, 0.06f);
}

void attenuvert(const Ink& ink, const Cx& cx) {
  const float a = std::clamp(knob(cx, "gain", 1), -1.0f, 1.0f);
  ghost_line(ink, 0.5f, 0.06f, 0.5f, 0.94f);
  ghost_line(ink, 0.06f, 0.5f, 0.94f, 0.5f);
  ghost_line(ink, 0.1f, 0.9f, 0.9f, 0.1f);
  // The slope is the gain: 1 lies on the ghost diagonal, 0 is flat and -1 is its mirror image.
  main_line(ink, 0.1f, 0.5f + 0.4f * a, 0.9f, 0.5f - 0.4f * a);
}

void average(const Ink& ink, const Cx& cx) {
  std::optional<float> window = knob_maybe(cx, "window");
  if (!window) window = knob_maybe(cx, "time");
  // Logarithmic from 0.001 to 2, as 7.6009 is ln 2000. Without either knob the constant stands
  // where 0.05 would fall.
  const float t = window ? std::log(std::max(*window, 0.001f) / 0.001f) / 7.6009026f : 0.5146788f;
  const float s = std::clamp(t, 0.0f, 1.0f) * 0.55f + 0.02f;
  const auto input = [](float u) {
    return (1 - 0.5f * std::fabs(u - 0.55f)) * (0.18f + 0.82f * std::fabs(std::sin(1.4f * kPi * u))) *
           std::fabs(std::sin(kTau * 13 * u));
  };
  std::vector<Pt> pts(121);
  for (int i = 0; i <= 120; ++i) {
    const float u = static_cast<float>(i) / 120.0f;
    pts[i] = {0.03f + 0.94f * u, 0.94f - 0.78f * input(u)};
  }
  ink.ghost(pts);
  float v = 0;
  // A longer window makes a smaller smoothing factor: `s` runs from 0.02 to 0.57, so `k` falls
  // from 0.98 to 0.43.
  const float k = std::max(1 - s, 0.04f);
  for (int i = 0; i <= 120; ++i) {
    const float u = static_cast<float>(i) / 120.0f;
    // A one-pole follower, each point moving `k` of the way to the scaled input. It carries `v`
    // from point to point, so the loop must run left to right. The x values are still those of the
    // ghost curve.
    v = v + k * (0.64f * input(u) - v);
    pts[i].y = 0.94f - 0.78f * v;
  }
  ink.path(pts);
}

void bias(const Ink& ink, const Cx& cx) {
  const float o = std::clamp(knob(cx, "offset", 0), -1.0f, 1.0f);
  // A positive offset lifts the wave, as y grows downwards. The bar at the left measures the same
  // shift from the dashed zero line.
  const float y0 = 0.5f - 0.36f * o;
  dashes(ink, 0.5f, 0.03f, 0.055f, 0.97f);
  std::vector<Pt> pts(49);
  for (int i = 0; i <= 48; ++i) {
    const float f = static_cast<float>(i) / 48.0f;
    pts[i] = {0.18f + 0.79f * f, y0 + 0.15f * std::sin(-kTau * 1.6f * f)};
  }
  ink.path(pts);
  main_line(ink, 0.09f, 0.5f, 0.09f, y0);
  ink.dot(0.09f, y0, 0.075f);
}

// The dB transfer graphs: -60 dB at the lower left, 0 dB at the upper right.
float level_u(float db) { return std::clamp((db + 60) / 60, 0.0f, 1.0f); }
// For example, -30 dB is halfway and lands at x = 0.54, y = 0.49. Levels outside -60 to 0 dB stick
// to the graph's edges.
float level_x(float db) { return 0.12f + 0.84f * level_u(db); }
float level_y(float db) { return 0.92f - 0.86f * level_u(db); }

void dynamics(Portrait family, const Ink& ink, const Cx& cx) {
  const std::array<Pt, 3> axes{{{0.12f, 0.04f}, {0.12f, 0.92f}, {0.98f, 0.92f}}};
  ink.ghost(axes);
  ghost_line(ink, 0.12f, 0.92f, 0.96f, 0.06f);
  std::optional<float> threshold = knob_maybe(cx, "threshold");
  if (!threshold) threshold = knob_maybe(cx, "ceiling");
  // The limits keep the threshold marker clear of both ends of the graph, so the curve has a
  // visible part on each side.
  const float t = std::clamp(threshold.value_or(-24.0f), -58.0f, -1.0f);
  // A ratio below 1 counts as 1, which also keeps the divisions below away from zero.
  const float r = std::max(knob(cx, "ratio", 4), 1.0f);
  ghost_line(ink, level_x(t), 0.04f, level_x(t), 0.92f);
  if (family == Portrait::Compressor) {
    // Above the threshold the output rises 1/r dB per input dB, so a 0 dB input comes out at t -
    // t/r. With t = -24 and r = 4 that is -18 dB.
    const std::array<Pt, 3> curve{{{0.12f, 0.92f}, {level_x(t), level_y(t)}, {0.96f, level_y(t - t / r)}}};
    ink.path(curve);
  } else if (family == Portrait::Expander) {
    // Below the threshold the output falls `r` dB per input dB, and `b` is the input at which it
    // reaches the -60 dB floor. With t = -24 and r = 4 it is -24 - 36/4 = -33 dB.
    const float b = std::max(t - (t + 60) / r, -60.0f);
    const std::array<Pt, 3> curve{{{level_x(b), 0.92f}, {level_x(t), level_y(t)}, {0.96f, 0.06f}}};
    ink.path(curve);
  } else {
    const float h = std::clamp(knob(cx, "hysteresis", 3), 0.0f, 24.0f);
    // The gate's closing level lies `h` below its threshold: -24 with a hysteresis of 3 gives -27.
    // The curve jumps from the floor to the diagonal there.
    const float c = t - h;
    // At half a dB or less the second marker would all but cover the first, so it is left out.
    if (h > 0.5f) ghost_line(ink, level_x(c), 0.04f, level_x(c), 0.92f);
    const std::array<Pt, 5> curve{{{0.12f, 0.92f},
                                   {level_x(c), 0.92f},
                                   {level_x(c), level_y(c)},
                                   {level_x(t), level_y(t)},
                                   {0.96f, 0.06f}}};
    ink.path(curve);
  }
}

void limiter(const Ink& ink, const Cx& cx) {
  const float c = std::clamp(knob(cx, "ceiling", -0.3f), -40.0f, 0.0f);
  // Decibels to linear amplitude: -6 dB gives about 0.5. The dashes and the clipping limit share
  // this value, so the flattened peaks touch the dashes.
  const float g = std::pow(10.0f, c / 20);
  for (float y : {0.5f - 0.4f * g, 0.5f + 0.4f * g}) dashes(ink, y, 0.03f, 0.055f, 0.97f);
  std::vector<Pt> pts(121);
  for (int i = 0; i <= 120; ++i) {
    const float u = static_cast<float>(i) / 120.0f;
    // The envelope rises to 1.17, so some peaks are cut even with the ceiling at 0 dB.
    const float s = (0.55f + 0.62f * std::fabs(std::sin(1.15f * kPi * u))) * std::sin(kTau * 3.2f * u);
    pts[i] = {0.03f + 0.94f * u, 0.5f - 0.4f * std::clamp(s, -g, g)};
  }
  ink.path(pts);
}

// A vertical tap from `base` to `top` with a dot on its end.
void tap(const Ink& ink, float x, float base, float top) {
  main_line(ink, x, base, x, top);
  ink.dot(x, top, 0.055f);
}

void delay(const Ink& ink, const Cx& cx) {
  const float f = knob(cx, "feedback", 0.3f);
  const float m = knob(cx, "mix", 0.5f);
  const std::optional<float> time = knob_maybe(cx, "time");
  // Logarithmic from 1 to 2000; without a time knob the constant stands where 250 would fall. It
  // sets only the spacing of the taps, 0.11 to 0.28.
  const float t = time ? std::log(std::max(*time, 1.0f)) / 7.6009026f : 0.7264218f;
  const float d = std::clamp(t, 0.0f, 1.0f) * 0.17f + 0.11f;
  ghost_line(ink, 0, 0.94f, 1, 0.94f);
  tap(ink, 0.06f, 0.94f, 0.1f);
  float a = std::clamp(m, 0.05f, 1.0f);
  for (int k = 1; k <= 5; ++k) {
    const float x = 0.06f + static_cast<float>(k) * d;
    // The first echo is drawn however low the mix, later ones only while they keep 0.05 of full
    // height. Mix 0.5 with feedback 0.3 gives 0.5, 0.15 and 0.045, so two echoes appear.
    if (x > 0.97f || (k > 1 && a < 0.05f)) break;
    // Weak echoes are drawn at least 0.14 of full height to stay visible; the decay itself uses
    // the true `a`.
    tap(ink, x, 0.94f, 0.94f - 0.84f * std::max(a, 0.14f));
    a *= std::clamp(f, 0.0f, 0.99f);
  }
}

void comb(const Ink& ink, const Cx& cx) {
  // The sign of the feedback is dropped, so positive and negative settings give the same picture.
  const float f = std::fabs(knob(cx, "feedback", 0.5f));
  const float dm = std::clamp(knob(cx, "damp", 0), 0.0f, 0.99f);
  const std::optional<float> time = knob_maybe(cx, "time");
  const float t = time ? log_position(*time, 0.05f, 10.596635f) : 0.5f;
  // A longer time gives more teeth, 3 to 12 of them. Without a time knob, 0.5 × 9 + 3 = 7.5 rounds
  // to 8.
  const int n = static_cast<int>(std::round(std::clamp(t, 0.0f, 1.0f) * 9 + 3));
  ghost_line(ink, 0.03f, 0.94f, 0.97f, 0.94f);
  std::vector<Pt> tops(n);
  for (int j = 0; j < n; ++j) {
    const float u = (static_cast<float>(j) + 0.5f) / static_cast<float>(n);
    // Feedback sets the height of all teeth, and damping takes more off the further right a tooth
    // stands.
    const float height = (1 - u * dm) * (std::min(f, 0.99f) * 0.7f + 0.16f);
    tops[j] = {0.03f + 0.94f * u, 0.94f - 0.98f * height};
    main_line(ink, tops[j].x, 0.94f, tops[j].x, tops[j].y);
  }
  ink.ghost(tops);
}

void allpass(const Ink& ink, const Cx& cx) {
  // An allpass's coefficient: "gain", else the shipped kind's "feedback".
  std::optional<float> gain = knob_maybe(cx, "gain");
  if (!gain) gain = knob_maybe(cx, "feedback");
  const float g = std::clamp(gain.value_or(0.5f), 0.0f, 0.95f);
  const std::optional<float> time = knob_maybe(cx, "time");
  const float t = time ? log_position(*time, 0.05f, 9.2103405f) : 0.5f;
  const float d = std::clamp(t, 0.0f, 1.0f) * 0.16f + 0.1f;
  ghost_line(ink, 0, 0.5f, 1, 0.5f);
  // The direct tap points down and the echoes point up, as an allpass answers an impulse with -g
  // first and then positive echoes.
  tap(ink, 0.06f, 0.5f, 0.5f + 0.4f * std::max(g, 0.12f));
  // The echoes start at 1 - g² and shrink by `g` each time: for g = 0.5 they are 0.75, 0.375,
  // 0.1875 and 0.094, and the fifth, 0.047, falls under the cutoff.
  float a = 1 - g * g;
  for (int k = 1; k <= 5; ++k) {
    const float x = 0.06f + static_cast<float>(k) * d;
    if (x > 0.97f || a < 0.05f) break;
    tap(ink, x, 0.5f, 0.5f - 0.4f * std::max(a, 0.14f));
    a *= g;
  }
}

void chorus(const Ink& ink, const Cx& cx) {
  const std::optional<float> rate = knob_maybe(cx, "rate");
  // Logarithmic from 0.01 to 10, as 6.9078 is ln 1000. Without a rate knob the constant stands
  // where 0.8 would fall.
  const float r = std::clamp(rate ? log_position(*rate, 0.01f, 6.9077554f) : 0.63436335f, 0.0f, 1.0f);
  const float dp = std::clamp(knob(cx, "depth", 3), 0.0f, 10.0f) / 10;
  const float k = 0.9f + 2.2f * r;
  const float a = 0.08f + 0.22f * dp;
  ghost_line(ink, 0.03f, 0.14f, 0.97f, 0.14f);
  ink.path(wave(0.62f, k, 0, a));
  // The second voice runs a quarter turn ahead of the first, so the two lines cross instead of
  // covering each other.
  ink.path(wave(0.62f, k, 0.25f, a));
}

void flanger(const Ink& ink, const Cx& cx) {
  const float f = std::min(std::fabs(knob(cx, "feedback", 0.5f)), 0.95f);
  const float dp = std::clamp(knob(cx, "depth", 2), 0.0f, 10.0f) / 10;
  const float q = 0.22f + 0.52f * f;
  ghost_line(ink, 0.03f, 0.18f, 0.97f, 0.18f);
  const auto curve = [&](float o) {
    std::vector<Pt> pts(73);
    for (int i = 0; i <= 72; ++i) {
      const float b = static_cast<float>(i) / 72.0f;
      // Six dips per width hang from the ghost line, and feedback deepens them through `q`. The
      // power of 2.5 narrows each dip. `o` shifts the row by a fraction of one period.
      pts[i] = {0.03f + 0.94f * b, 0.18f + q * std::pow(0.5f - 0.5f * std::cos(kTau * (6 * b + o)), 2.5f)};
    }
    return pts;
  };
  // The shift stays between 0.12 and 0.42 of a period, so the ghost never coincides with the main
  // curve, even at depth 0.
  ink.ghost(curve(0.12f + 0.3f * dp));
  ink.path(curve(0));
}

void phaser(const Ink& ink, const Cx& cx) {
  size_t count = 2;
  if (const std::optional<float> stages = knob_maybe(cx, "stages")) {
    const float s = std::round(*stages);
    // One notch for each pair of stages, 1 to 4: five stages give 2. The range tests come before
    // the cast, so negative or huge values never reach it.
    count = s < 3 ? 1 : s > 8 ? 4 : static_cast<size_t>(s) / 2;
  }
  const float f = std::max(knob(cx, "feedback", 0), 0.0f);
  const float dp = std::clamp(knob(cx, "depth", 0.5f), 0.0f, 1.0f);
  const float amp = 0.26f + 0.46f * std::min(f, 0.9f);
  static constexpr std::array<std::array<float, 4>, 4> kCentres{{
      {0.34f}, {0.26f, 0.62f}, {0.19f, 0.46f, 0.78f}, {0.15f, 0.37f, 0.61f, 0.87f}}};
  // The shorter rows are padded with zeros, so the span takes just the first `count` entries. A
  // padded zero would draw a false notch at the left edge.
  const std::span<const float> centres(kCentres[count - 1].data(), count);
  ghost_line(ink, 0.03f, 0.18f, 0.97f, 0.18f);
  const auto curve = [&](float o) {
    std::vector<Pt> pts(73);
    for (int i = 0; i <= 72; ++i) {
      const float m = static_cast<float>(i) / 72.0f;
      float peak = 0;
      for (float c : centres) {
        const float z = (m - (c + o)) / 0.075f;
        // Taking the largest notch instead of the sum keeps overlapping ones from going deeper
        // than `amp`.
        peak = std::max(peak, std::exp(-z * z));
      }
      pts[i] = {0.03f + 0.94f * m, 0.18f + amp * peak};
    }
    return pts;
  };
  ink.ghost(curve(0.11f * dp));
  ink.path(curve(0));
}

void mod_delay(const Ink& ink, const Cx& cx) {
  const float dp = std::clamp(knob(cx, "depth", 2), 0.0f, 100.0f) / 100;
  const float f = knob(cx, "feedback", 0);
  const std::optional<float> time = knob_maybe(cx, "time");
  // Logarithmic from 0.05 to 2000; without a time knob the constant stands where 5 would fall.
  const float t = time ? log_position(*time, 0.05f, 10.596635f) : 0.434588f;
  const float step = 0.13f + 0.13f * std::clamp(t, 0.0f, 1.0f);
  // The floor of 0.34 keeps a short tail of echoes in the picture even with no feedback.
  const float decay = std::max(std::clamp(f, 0.0f, 0.99f), 0.34f);
  ghost_line(ink, 0.03f, 0.22f, 0.97f, 0.22f);
  ink.path(wave(0.22f, 1.5f, 0, 0.06f + 0.13f * dp));
  ghost_line(ink, 0, 0.94f, 1, 0.94f);
  float x = 0.06f;
  float a = 1;
  for (int j = 0; j <= 5; ++j) {
    if (x > 0.97f || a < 0.05f) break;
    float at = std::clamp(x, 0.02f, 0.98f);
    if (j > 0) {
      ghost_line(ink, x, 0.94f, x, 0.88f);
      // Each echo is displaced by the same 1.5-cycle wave drawn above it, scaled by depth, while
      // the short ghost tick marks its undisturbed place. The first tap is the dry signal and
      // stays put.
      at = std::clamp(x + 0.075f * dp * std::sin(kTau * 1.5f * x), 0.02f, 0.98f);
    }
    tap(ink, at, 0.94f, 0.94f - 0.46f * std::max(a, 0.14f));
    x += step;
    // The dry tap does not decay, so the first echo is also full height. With the 0.34 floor the
    // heights run 1, 1, 0.34, 0.116 and then stop.
    if (j > 0) a *= decay;
  }
}

void lag_delay(const Ink& ink, const Cx& cx) {
  const float lag = knob(cx, "lag", 0.25f);
  const float h = std::clamp(knob(cx, "history", 1), 0.0f, 2.0f);
  // Left end of the recorded stretch, which grows with the history: 0.7 for 0, 0.37 for 1 and 0.04
  // for 2. The right end is fixed at 0.94.
  const float r = 0.94f - (0.24f + 0.33f * h);
  std::vector<Pt> pts(91);
  for (int i = 0; i <= 90; ++i) {
    const float a = static_cast<float>(i) / 90.0f;
    pts[i] = {r + (0.94f - r) * a, 0.56f + 0.34f * noise(31 * a) * std::sin(-kTau * 9 * a)};
  }
  ink.ghost(pts);
  ghost_line(ink, 0.94f, 0.06f, 0.94f, 0.96f);
  const float t = std::clamp(log_position(std::clamp(lag, 0.0f, 30.0f), 0.01f, 8.006368f), 0.0f, 1.0f);
  // The read position moves left from the 0.94 line as the lag grows, on a logarithmic scale from
  // 0.01 to 30. With history 1, a lag of 0.25 lands at about 0.71, and a lag of 30 reaches the
  // left end.
  const float x = std::max(r, 0.94f - t * (0.94f - r));
  main_line(ink, x, 0.1f, x, 0.96f);
  const std::array<Pt, 3> arrow{{{x + 0.1f, 0.16f}, {x, 0.06f}, {x - 0.1f, 0.16f}}};
  ink.path(arrow);
}

void clock(const Ink& ink, const Cx& cx) {
  const float dv = knob(cx, "div", 7);
  const float ml = knob(cx, "mult", 1);
  const float raw = std::round(ml * nodes::lfo::clock::ppb(dv) * 4);
  // Converting a non-finite or oversized float to `int` is undefined, so the check and the clamp
  // come before the cast. The picture then shows 1 to 12 pulses.
  const int n = std::isfinite(raw) ? static_cast<int>(std::clamp(raw, 1.0f, 12.0f)) : 1;
  ghost_line(ink, 0, 0.4f, 1, 0.4f);
  std::vector<Pt> ramp(25);
  for (int i = 0; i <= 24; ++i) {
    const float t = static_cast<float>(i) / 24.0f;
    ramp[i] = {0.03f + 0.94f * t, 0.4f - 0.36f * t};
  }
  ink.path(ramp);
  std::vector<Pulse> pulses(n);
  const float nf = static_cast<float>(n);
  // Each pulse fills the first half of its slot: with 4 pulses they span 0 to 0.125, 0.25 to
  // 0.375, and so on.
  for (int j = 0; j < n; ++j) pulses[j] = {static_cast<float>(j) / nf, static_cast<float>(j) / nf + 0.5f / nf};
  ink.train(pulses, 0.96f, 0.62f);
}

void walk(const Ink& ink, const Cx& cx) {
  const float st = std::clamp(knob(cx, "step", 0.1f), 0.001f, 1.0f);
  const std::optional<float> rate = knob_maybe(cx, "rate");
  const float r = rate ? log_position(*rate, 0.1f, 9.2103405f) : 0.5f;
  // A faster rate packs more steps into the same width, 6 to 36; without a rate knob there are 21.
  const int n = static_cast<int>(std::floor(std::clamp(r, 0.0f, 1.0f) * 30 + 6));
  ghost_line(ink, 0.03f, 0.08f, 0.97f, 0.08f);
  ghost_line(ink, 0.03f, 0.92f, 0.97f, 0.92f);
  ghost_line(ink, 0.03f, 0.5f, 0.97f, 0.5f);
  std::vector<Pt> pts(n + 1);
  float v = 0;
  for (int i = 0; i <= n; ++i) {
    // The noise depends on the index alone, so the walk takes the same turns at each draw and does
    // not flicker. Its range of 0 to 1 is stretched to -1 to 1.
    const float e = 2 * noise(1.7f * static_cast<float>(i)) - 1;
    // The clamp holds the walk between the outer ghost lines. Each value builds on the previous
    // one, so the points must be computed in order.
    v = std::clamp(v + e * st, -1.0f, 1.0f);
    pts[i] = {0.03f + 0.94f * std::min(static_cast<float>(i) / static_cast<float>(n), 1.0f), 0.5f - 0.42f * v};
  }
  ink.path(pts);
}

void chance(const Ink& ink, const Cx& cx) {
  const float p = std::clamp(knob(cx, "probability", 0.5f), 0.0f, 1.0f);
  std::vector<Pulse> input, output;
  for (int k = 0; k < 8; ++k) {
    const float start = 0.125f * static_cast<float>(k);
    input.push_back({start, start + 0.05f});
    // Each slot has a fixed threshold, so raising the probability adds pulses and never removes
    // one. At 0 none pass, and at 1 all eight do, as the noise stays below 1.
    if (p > noise(3.3f * static_cast<float>(k) + 0.5f)) output.push_back(input.back());
  }
  ink.train(input, 0.4f, 0.04f);
  ink.train(output, 0.96f, 0.6f);
}

void lag(const Ink& ink, const Cx& cx) {
  const auto rate = [&](std::string_view name) {
    const std::optional<float> v = knob_maybe(cx, name);
    const float t = v ? std::clamp(log_position(*v, 0.0001f, 11.512925f), 0.0f, 1.0f) : 0.4f;
    // A longer time gives a smaller step per point: 0.352 at 0.0001 or less, 0.012 at 10 or more.
    // A missing knob sits at 0.4 and gives about 0.134.
    return 0.012f + 0.34f * (1 - t) * (1 - t);
  };
  const float rise = rate("rise");
  const float fall = rate("fall");
  const std::array<Pt, 6> step{
      {{0.03f, 0.88f}, {0.26f, 0.88f}, {0.26f, 0.14f}, {0.64f, 0.14f}, {0.64f, 0.88f}, {0.97f, 0.88f}}};
  ink.ghost(step);
  std::vector<Pt> pts(101);
  float v = 0;
  for (int i = 0; i <= 100; ++i) {
    const float x = 0.03f + 0.94f * static_cast<float>(i) / 100.0f;
    // The target repeats the ghost step's edges at 0.26 and 0.64; move them together or the
    // smoothed curve will no longer start at the step.
    const float target = x >= 0.26f && x < 0.64f ? 1.0f : 0.0f;
    // Each point covers a fixed share of the remaining distance, with `rise` below the target and
    // `fall` otherwise, so the curve bends exponentially and never overshoots.
    v = v + (target - v) * (v < target ? rise : fall);
    pts[i] = {x, 0.88f - 0.74f * v};
  }
  ink.path(pts);
}

void macro_in(const Ink& ink, const Cx& cx) {
  float y = 0.08f;
  if (const std::optional<float> index = knob_maybe(cx, "index")) {
    const float k = std::clamp(std::round(*index), 0.0f, 7.0f);
    // Row 0 sits at 0.08 and rows are 0.12 apart, as in the tick loop below: index 3 gives 0.44.
    // Without the knob the first row is used.
    y = 0.08f + 0.12f * (k < 1 ? 0.0f : k);
  }
  ghost_line(ink, 0.08f, 0.04f, 0.08f, 0.96f);
  for (int i = 0; i < 8; ++i) {
    const float t = 0.08f + 0.12f * static_cast<float>(i);
    ghost_line(ink, 0.08f, t, 0.22f, t);
  }
  main_line(ink, 0.08f, y, 0.68f, 0.5f);
  ink.dot(0.08f, y, 0.07f);
  ink.ring(0.68f, 0.5f, 0.08f);
  main_line(ink, 0.76f, 0.5f, 0.96f, 0.5f);
  ink.dot(0.96f, 0.5f, 0.07f);
}

}  // namespace

const PortraitBody portrait_body{};

void PortraitBody::draw(const Cx& cx) const {
  const std::optional<Portrait> family = named(cx.spec.id);
  // A spec whose id names no family gets no picture.
  if (!family) return;
  const Ink ink{cx.painter, box(cx.rect, aspect(*family)), {1.5f, cx.ink}, {1.0f, kGhostColour}};
  // The picture reads the knobs and the live values of its probes, nothing else: kept while those
  // stay the same.
  paint::KeepKey key = cx.knob_key("portrait");
  for (std::string_view probe : body::probes(body::BodyKind::Portrait)) {
    const std::optional<float> live = cx.live_value(probe);
    // Presence is added as well as the value, so a live 0 and no reading at all give different
    // keys. A portrait that starts to read another live port needs that name among the probes, or
    // its kept picture would go stale.
    key.add(live.has_value()).add(live.value_or(0.0f));
  }
  // The qualifier is needed: inside this member, a plain `draw` would find `PortraitBody::draw`
  // and not the free function.
  cx.painter.kept(key, [&] { portrait::draw(*family, ink, cx); });
}

float aspect(Portrait family) { return kAspects[static_cast<size_t>(family)]; }

// Fits the largest centred box of the given aspect into the body, at most 30 high. With aspect
// 2.1, a 100 by 40 body gives 63 by 30, and a 42 by 40 body is limited by its width and gives 42
// by 20.
Rect box(Rect body, float aspect) {
  const float h0 = std::min(body.height(), 30.0f);
  const float wide = aspect * h0;
  const float w = std::isnan(wide) ? body.width() : std::min(body.width(), wide);
  const float h = std::min(w / aspect, h0);
  const Pt c = body.centre();
  return {c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2};
}

void interval(const Ink& ink, float octaves) {
  const float x = std::isfinite(octaves) ? octaves : 0.0f;
  // Frequency ratio for the interval: 1 octave gives 2 and so 6 cycles against the ghost's 3, and
  // -1 gives 1.5 cycles. The inner clamp bounds the exponent, the outer one keeps the wave
  // readable with 65 points.
  const float r = std::clamp(std::exp2(std::clamp(x, -4.0f, 4.0f)), 0.2f, 5.0f);
  ghost_line(ink, 0.03f, 0.5f, 0.97f, 0.5f);
  ink.ghost(wave(0.5f, 3, 0, 0.36f));
  ink.path(wave(0.5f, 3 * r, 0, 0.36f));
}

void draw(Portrait family, const Ink& ink, const Cx& cx) {
  // There is no default case, so a compiler with switch warnings on can point out a family that
  // has no picture yet.
  switch (family) {
    case Portrait::Gain: return gain(ink, cx);
    case Portrait::Vca: return vca(ink, cx);
    case Portrait::Pan: return pan(ink, cx);
    case Portrait::Mix: return mix(ink, cx);
    case Portrait::Width: return width(ink, cx);
    case Portrait::Attenuvert: return attenuvert(ink, cx);
    case Portrait::Average: return average(ink, cx);
    case Portrait::Bias: return bias(ink, cx);
    case Portrait::Compressor:
    case Portrait::Expander:
    case Portrait::NoiseGate: return dynamics(family, ink, cx);
    case Portrait::Limiter: return limiter(ink, cx);
    case Portrait::Delay: return delay(ink, cx);
    case Portrait::Comb: return comb(ink, cx);
    case Portrait::Allpass: return allpass(ink, cx);
    case Portrait::Chorus: return chorus(ink, cx);
    case Portrait::Flanger: return flanger(ink, cx);
    case Portrait::Phaser: return phaser(ink, cx);
    case Portrait::ModDelay: return mod_delay(ink, cx);
    case Portrait::LagDelay: return lag_delay(ink, cx);
    case Portrait::Clock: return clock(ink, cx);
    case Portrait::Walk: return walk(ink, cx);
    case Portrait::Chance: return chance(ink, cx);
    case Portrait::Transpose: return interval(ink, knob(cx, "semitones", 0) / 12);
    // Rounded to whole octaves, unlike the semitones above, which may be fractional. Without the
    // knob it shows one octave down.
    case Portrait::Octaver: return interval(ink, std::round(knob(cx, "octaves", -1)));
    case Portrait::Lag: return lag(ink, cx);
    case Portrait::MacroIn: return macro_in(ink, cx);
  }
}

}  // namespace vesk::editor::paint::portrait
