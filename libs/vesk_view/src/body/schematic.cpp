// The operator pictures, built from a few short point lists in unit-box coordinates and dropped.

#include "vesk_view/body/schematic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "vesk_view/body/glyph.hpp"

namespace vesk::editor::body::schematic {

namespace {

using glyph::Glyph;
using ink::Ink;
using ink::Pulse;
using paint::Color32;
using paint::Stroke;

// Indexed by the numeric value of Op through name(), so the order here has to follow the enum. An
// entry too many fails to compile, but one too few compiles and leaves an empty name at the end.
constexpr std::array<std::string_view, kOpCount> kNames{
    "And",    "Or",       "Xor",      "Not",  "ClockDivide", "ClockMult",  "Toggle",     "GateLength",
    "Latch",  "Ratchet",  "Comparator", "SampleHold", "Euclid", "Add",   "Subtract",   "Multiply",
    "Divide", "Modulo",   "Abs",      "Sqrt", "Square",      "Reciprocal", "Floor",      "Round",
    "Integrator", "Clamp", "Lerp",    "Max",  "Min",
};
// Width over height of the picture's box, indexed by Op like kNames. An entry of 1.7 in a box of
// the full 26 height gives a width of 44.2.
constexpr std::array<float, kOpCount> kAspects{
    1.7f, 1.7f, 1.7f, 1.5f, 2.2f, 2.2f, 2.2f, 2.2f, 2.2f, 2.2f, 2.2f, 1.9f, 2.4f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.25f, 1.25f, 1.0f, 1.25f, 1.25f, 1.0f, 1.45f, 1.45f, 1.45f, 1.45f,
};

constexpr float kBoxCap = 26.0f;
constexpr float kMainWidth = 1.3f;
const Color32 kGhostColour = Color32::stored(0x2e, 0x2f, 0x30, 0x33);
const Color32 kLit = Color32::rgb(0xf4f6f8);
constexpr float kLitDot = 2.6f;  // points
constexpr float kTau = 2.0f * std::numbers::pi_v<float>;

// ---- Reading the block ----

// The knob's value when the kind has it and it is a finite number.
std::optional<float> finite_knob(const Cx& cx, std::string_view name) {
  // A missing knob and a NaN or infinite one both come back empty, so the callers' value_or covers
  // the two cases at once. A NaN let through would survive std::clamp, whose comparisons are false
  // for it, and end up in the drawn points.
  const std::optional<float> v = cx.knob(name);
  if (v && std::isfinite(*v)) return v;
  return std::nullopt;
}

// The first of the names the kind has a knob for (the last when it has none of them).
std::string_view knob_named(const Cx& cx, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (cx.knob(n)) return n;
  // The list must not be empty, since this reads its last element. The returned view stays valid
  // after the list is gone because the callers pass string literals.
  return *(names.end() - 1);
}

// A port without a reading counts as low, and so does a per-voice reading with no voices. With
// several voices one above 0.5 is enough, and exactly 0.5 is still low.
bool high(const shell::PortLive* reading) {
  if (reading == nullptr) return false;
  if (!reading->per_voice) return reading->last > 0.5f;
  return std::any_of(reading->voices.begin(), reading->voices.end(),
                     [](const shell::VoiceReading& v) { return v.last > 0.5f; });
}

// ---- Drawing helpers ----

void path(const Ink& ink, std::initializer_list<Pt> pts) { ink.path(std::span<const Pt>(pts.begin(), pts.size())); }

void ghost_line(const Ink& ink, float x0, float y0, float x1, float y1) {
  const std::array<Pt, 2> pts{{{x0, y0}, {x1, y1}}};
  ink.ghost(pts);
}

struct Pin {
  std::string_view name;
  float x, y;
};
// The names are looked up among the live ports, so they must match port names. Positions are in
// the unit box, where y grows downwards: "a" is the upper input and "b" the lower one.
constexpr std::array<Pin, 3> kGatePins{{{"a", 0.03f, 0.28f}, {"b", 0.03f, 0.72f}, {"out", 0.97f, 0.5f}}};
constexpr std::array<Pin, 2> kNotPins{{{"in", 0.03f, 0.5f}, {"out", 0.97f, 0.5f}}};

// Each pin's stub to its edge (the left one for a pin left of the middle) and its dot, lit while
// its port reads high.
void pins(const Ink& ink, const Cx& cx, std::span<const Pin> list, float left, float right) {
  // Shares the painter, box and ghost stroke with the ink passed in and differs just in the main
  // stroke, so lit and unlit stubs land on the same coordinates.
  const Ink lit{ink.painter, ink.rect, Stroke{kMainWidth, kLit}, ink.ghost_stroke};
  for (const Pin& pin : list) {
    const float edge = pin.x < 0.5f ? left : right;
    if (high(cx.live_at(pin.name))) {
      lit.line(pin.x, pin.y, edge, pin.y);
      // The lit dot is sized in points rather than box units, so it goes straight to the painter
      // with the pin's position mapped by ink.at.
      ink.painter.circle_filled(ink.at({pin.x, pin.y}), kLitDot, kLit);
    } else {
      ink.line(pin.x, pin.y, edge, pin.y);
      ink.dot(pin.x, pin.y, 0.07f);
    }
  }
}

// ---- The gates ----

// A D: from the top-left corner along the top into the half ellipse (whose first point is the top
// edge's end), back along the bottom and up. A point repeated on a thick polyline turns its join
// into a spike, so the top edge's end is the arc's own first point.
void and_gate(const Ink& ink) {
  std::vector<Pt> d{{0.3f, 0.1f}};
  const std::vector<Pt> round = ink::arc(12, 0.56f, 0.5f, 0.26f, 0.4f, -90.0f, 90.0f);
  d.insert(d.end(), round.begin(), round.end());
  d.push_back({0.3f, 0.9f});
  d.push_back({0.3f, 0.1f});
  ink.path(d);
}

// The back curve, the top and the bottom, the back at x = k.
void or_gate(const Ink& ink, float k) {
  // Three separate open paths that share their ends: top and bottom start at the back's corners
  // and meet at the tip (0.88, 0.5), the x that draw() gives the output stub. The control point
  // 0.15 to the right bends the back inwards by half that, to k + 0.075 at mid height.
  ink.path(ink::quad(10, k, 0.1f, k + 0.15f, 0.5f, k, 0.9f));
  ink.path(ink::quad(12, k, 0.1f, k + 0.34f, 0.14f, 0.88f, 0.5f));
  ink.path(ink::quad(12, k, 0.9f, k + 0.34f, 0.86f, 0.88f, 0.5f));
}

void xor_gate(const Ink& ink) {
  // The body moves right to 0.3 to make room for the second back curve, which has the same bend as
  // the first and starts at 0.18.
  or_gate(ink, 0.3f);
  ink.path(ink::quad(10, 0.18f, 0.1f, 0.33f, 0.5f, 0.18f, 0.9f));
}

void not_gate(const Ink& ink) {
  // The triangle repeats its first corner to close the outline. The ring reaches from about the
  // tip at 0.7 to 0.845, where the output stub begins.
  path(ink, {{0.26f, 0.1f}, {0.26f, 0.9f}, {0.7f, 0.5f}, {0.26f, 0.1f}});
  ink.ring(0.77f, 0.5f, 0.075f);
}

// ---- The pulse pictures ----

// At most this many pulses in one train (the comparator's walk over 41 samples can alternate at
// most this often).
constexpr size_t kMaxPulses = 21;

// A fixed list of pulses, start and end given as fractions of the picture's width. Adding beyond
// the capacity is silently ignored. The span it converts to points into the object, so the Train
// must outlive the use of the span.
class Train {
 public:
  void add(float start, float end) {
    if (n_ < pulses_.size()) pulses_[n_++] = {start, end};
  }
  operator std::span<const Pulse>() const { return {pulses_.data(), n_}; }

 private:
  std::array<Pulse, kMaxPulses> pulses_{};
  size_t n_ = 0;
};

void clock_divide(const Ink& ink, const Cx& cx) {
  // The lower limit also keeps the modulo below away from zero. With a divisor of 3 the output
  // repeats input pulses 0, 3 and 6 of the eight; at 8 just the first one is left.
  const int32_t d = std::clamp(ink::knob_int(cx, knob_named(cx, {"div", "divisor"}), 2), 2, 8);
  Train in, out;
  for (int i = 0; i < 8; ++i) {
    const float s = 0.125f * static_cast<float>(i);
    in.add(s, s + 0.055f);
    if (i % d == 0) out.add(s, s + 0.055f);
  }
  ink.trains(in, out);
}

void clock_mult(const Ink& ink, const Cx& cx) {
  const int32_t m = std::clamp(ink::knob_int(cx, "mult", 2), 2, 4);
  Train in, out;
  in.add(0.0f, 0.055f);
  in.add(0.5f, 0.555f);
  // The two inputs are half the width apart, so m output pulses share each half and every m-th one
  // starts together with an input. With m = 4 the spacing is 0.125 and a pulse is 0.05 wide.
  const float p = 0.5f / static_cast<float>(m);
  for (int i = 0; i < 2 * m; ++i) out.add(static_cast<float>(i) * p, static_cast<float>(i) * p + 0.4f * p);
  ink.trains(in, out);
}

void toggle(const Ink& ink) {
  Train in, out;
  for (int i = 0; i < 4; ++i) in.add(0.25f * static_cast<float>(i), 0.25f * static_cast<float>(i) + 0.05f);
  // Inputs start at 0, 0.25, 0.5 and 0.75, and the output flips at each: up at the first, down at
  // the second, and so on.
  out.add(0.0f, 0.25f);
  out.add(0.5f, 0.75f);
  ink.trains(in, out);
}

void gate_length(const Ink& ink, const Cx& cx) {
  // 0 at 1 ms, 1 at 10 s, on a logarithmic scale; the middle without a length.
  float t = 0.5f;
  if (const std::optional<float> seconds = finite_knob(cx, knob_named(cx, {"length", "time"})))
    t = std::log(std::max(*seconds, 0.001f) / 0.001f) / 9.2103405f;
  // Runs from 0.05 to 0.27, which stays below the 0.33 between pulse starts, so even the longest
  // gate leaves a gap before the next one.
  const float width = 0.05f + 0.22f * std::clamp(t, 0.0f, 1.0f);
  Train in, out;
  for (int i = 0; i < 3; ++i) {
    const float s = 0.33f * static_cast<float>(i);
    in.add(s, s + 0.045f);
    out.add(s, s + width);
  }
  ink.trains(in, out);
}

void latch(const Ink& ink) {
  Train in, out;
  in.add(0.04f, 0.11f);
  in.add(0.6f, 0.67f);
  // Rises with the start of the first input pulse and falls with the start of the second, so these
  // two numbers must follow the input starts above.
  out.add(0.04f, 0.6f);
  ink.trains(in, out);
}

void ratchet(const Ink& ink, const Cx& cx) {
  const int32_t c = std::clamp(ink::knob_int(cx, "count", 3), 2, 5);
  const float spread = finite_knob(cx, "spread").value_or(0.5f);
  // A burst covers at most 0.46 of the width, so the one from 0 ends before the one at 0.5 begins.
  // Count 3 and spread 0.5 give a step of about 0.077, hence pulses at 0, 0.077 and 0.153. The
  // lower limit on spread keeps the step above zero.
  const float step = std::clamp(spread, 0.05f, 1.0f) * 0.46f / static_cast<float>(c);
  Train in, out;
  for (const float start : {0.0f, 0.5f}) {
    in.add(start, start + 0.045f);
    for (int j = 0; j < c; ++j) {
      const float s = start + static_cast<float>(j) * step;
      out.add(s, s + 0.45f * step);
    }
  }
  ink.trains(in, out);
}

void comparator(const Ink& ink, const Cx& cx) {
  // Half the distance between the two thresholds, in units of the sine's amplitude; full
  // hysteresis gives 0.1. Near zero the two ghost lines would coincide, so the second is left out.
  const float y = std::clamp(finite_knob(cx, "hysteresis").value_or(0.0f), 0.0f, 1.0f) * 0.1f;
  ghost_line(ink, 0.0f, 0.23f - 0.9f * y, 1.0f, 0.23f - 0.9f * y);
  if (y > 0.001f) ghost_line(ink, 0.0f, 0.23f + 0.9f * y, 1.0f, 0.23f + 0.9f * y);
  std::array<Pt, 41> wave;
  for (size_t i = 0; i < wave.size(); ++i) {
    const float x = static_cast<float>(i) / 40.0f;
    // The sine is negated because box y grows downwards. The walk below uses the plain sine, where
    // larger means higher.
    wave[i] = {x, 0.23f + 0.19f * std::sin(-kTau * 1.25f * x)};
  }
  ink.path(wave);
  // The output: high from where the input rises past the upper threshold until it falls past the
  // lower one.
  Train out;
  // Traced with hysteresis 1, so y = 0.1: the sample at 0.025 is the first above 0.1, the one at
  // 0.425 the first below -0.1, and the one at 0.825 rises again. The pulses are 0.025 to 0.425
  // and 0.825 to 1.
  bool up = false;
  float rose = 0.0f;
  for (int i = 0; i <= 40; ++i) {
    const float x = static_cast<float>(i) / 40.0f;
    const float s = std::sin(kTau * 1.25f * x);
    if (!up && s > y) {
      up = true;
      rose = x;
    } else if (up && s < -y) {
      out.add(rose, x);
      up = false;
    }
  }
  // A pulse still high at the right edge has met no falling sample, so it is closed here;
  // otherwise it would be missing from the train.
  if (up) out.add(rose, 1.0f);
  ink.train(out, 0.96f, 0.6f);
}

// ---- Sampling, rhythm ----

float held_wave(float x) { return 0.46f + 0.34f * std::sin(-kTau * 1.15f * x); }

// The ghost curve and the stairs both come from held_wave, so each tread starts exactly on the
// curve.
void sample_hold(const Ink& ink) {
  std::array<Pt, 49> wave;
  for (size_t i = 0; i < wave.size(); ++i) {
    const float x = static_cast<float>(i) / 48.0f;
    wave[i] = {x, held_wave(x)};
  }
  ink.ghost(wave);
  constexpr std::array<float, 5> kAt{0.04f, 0.26f, 0.48f, 0.7f, 0.92f};
  std::array<Pt, 10> stairs;
  for (size_t k = 0; k < kAt.size(); ++k) {
    const float v = held_wave(kAt[k]);
    // Two points per sample make the tread. The next sample begins at the same x with a new
    // height, which draws the vertical riser; the last tread runs on to the right edge.
    stairs[2 * k] = {kAt[k], v};
    stairs[2 * k + 1] = {k + 1 < kAt.size() ? kAt[k + 1] : 1.0f, v};
  }
  ink.path(stairs);
  for (const float x : kAt) ghost_line(ink, x, 0.86f, x, 0.99f);
}

void euclid(const Ink& ink, const Cx& cx) {
  const int32_t n = std::clamp(ink::knob_int(cx, "steps", 16), 1, 16);
  const int32_t p = ink::knob_int(cx, "pulses", 5);
  // Held in 64 bits, as is k, so that adding the step index to a large rotation and multiplying by
  // k cannot overflow. A negative rotation becomes 0, which keeps the remainder below from going
  // negative.
  const int64_t r = std::max(ink::knob_int(cx, "rotate", 0), 0);
  const int64_t k = std::min(std::max(p, 0), n);
  for (int32_t i = 0; i < n; ++i) {
    bool hit = false;
    // Compares the unclamped pulse count: at or above the step count fills every step, at or below
    // zero leaves all of them empty. In between, 3 pulses over 8 steps give the remainders 0, 3,
    // 6, 1, 4, 7, 2, 5, and those below 3 are hits: steps 0, 3 and 6. A rotation of 1 moves them
    // one step earlier, to 2, 5 and 7.
    if (p >= n)
      hit = true;
    else if (p > 0)
      hit = (r + i) % n * k % n < k;
    const float x = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
    if (hit)
      ink.line(x, 0.14f, x, 0.86f);
    else
      ghost_line(ink, x, 0.6f, x, 0.86f);
  }
  ghost_line(ink, 0.0f, 0.92f, 1.0f, 0.92f);
}

// ---- The maths signs ----

void integrator(const Ink& ink) {
  struct Piece {
    float x0, y0, x1, y1, x2, y2;
  };
  constexpr std::array<Piece, 4> kPieces{{
      {0.2f, 0.84f, 0.24f, 1.0f, 0.4f, 0.88f},
      {0.4f, 0.88f, 0.45f, 0.64f, 0.5f, 0.5f},
      {0.5f, 0.5f, 0.55f, 0.36f, 0.6f, 0.12f},
      {0.6f, 0.12f, 0.76f, 0.0f, 0.8f, 0.16f},
  }};
  // One path: each piece after the first starts where the one before ended, and that point is
  // kept once (a repeated point would spike the join).
  std::vector<Pt> curve;
  // Four pieces of 8 segments plus the starting point.
  curve.reserve(33);
  for (const Piece& q : kPieces) {
    const std::vector<Pt> part = ink::quad(8, q.x0, q.y0, q.x1, q.y1, q.x2, q.y2);
    curve.insert(curve.end(), part.begin() + (curve.empty() ? 0 : 1), part.end());
  }
  ink.path(curve);
}

void clamp_sign(const Ink& ink, const Cx& cx) {
  const float lo = finite_knob(cx, "lo").value_or(-1.0f);
  const float hi = finite_knob(cx, "hi").value_or(1.0f);
  // The limit with the larger magnitude sets the scale, and the floor avoids dividing by zero when
  // both are 0. Limits -1 and 1 land at 0.86 and 0.14; 0 and 5 land at 0.5 and 0.14. Ordering the
  // two below means swapped knobs give the same picture.
  const float scale = std::max({std::fabs(lo), std::fabs(hi), 0.001f});
  const auto y = [scale](float level) { return 0.5f - 0.36f * std::clamp(level / scale, -1.0f, 1.0f); };
  const float low = y(std::min(lo, hi)), top = y(std::max(lo, hi));
  ghost_line(ink, 0.06f, 0.94f, 0.94f, 0.06f);
  path(ink, {{0.06f, low}, {0.3f, low}, {0.7f, top}, {0.94f, top}});
}

void lerp_sign(const Ink& ink) {
  ghost_line(ink, 0.06f, 0.82f, 0.94f, 0.82f);
  ghost_line(ink, 0.06f, 0.22f, 0.94f, 0.22f);
  ink.line(0.14f, 0.82f, 0.86f, 0.22f);
  ink.dot(0.14f, 0.82f, 0.075f);
  ink.dot(0.86f, 0.22f, 0.075f);
  // The ring sits on the midpoint of the line between the two dots, so it has to move with them.
  ink.ring(0.5f, 0.52f, 0.1f);
}

// Two lines crossing at (0.5, 0.52): the halves that reach `other` in the ghost ink, the envelope
// through `edge` (0.14 the upper one, 0.9 the lower one) in the main ink.
void extreme(const Ink& ink, float edge, float other) {
  ghost_line(ink, 0.06f, other, 0.5f, 0.52f);
  ghost_line(ink, 0.5f, 0.52f, 0.94f, other);
  path(ink, {{0.06f, edge}, {0.5f, 0.52f}, {0.94f, edge}});
}

}  // namespace

const SchematicBody schematic_body{};

// The symbol decides the aspect, the aspect the box, and the box the coordinates of the ink, so
// the order is fixed. A kind without a symbol draws nothing.
void SchematicBody::draw(const Cx& cx) const {
  const std::optional<Symbol> shown = symbol(cx.spec);
  if (!shown) return;
  const Ink ink = inks(cx.painter, box(cx.rect, aspect(*shown)), cx.ink);
  if (const Op* op = std::get_if<Op>(&*shown)) {
    // Qualified because inside this member the plain name finds SchematicBody::draw and not the
    // free function.
    schematic::draw(*op, ink, cx);
  } else if (const Glyph g = std::get<Glyph>(*shown); g == Glyph::Selector) {
    glyph::select_arm(ink, high(cx.live_at("sel")));
  } else {
    glyph::draw_symbol(g, ink);
  }
}

std::string_view name(Op op) { return kNames[static_cast<size_t>(op)]; }

float aspect(Op op) { return kAspects[static_cast<size_t>(op)]; }

float aspect(const Symbol& symbol) {
  if (const Op* op = std::get_if<Op>(&symbol)) return aspect(*op);
  return glyph::aspect(std::get<Glyph>(symbol));
}

// Fits the largest centred box of the given aspect into the body, at most kBoxCap high. With
// aspect 2.2 a body of 100 by 60 gives 57.2 by 26; one 33 wide limits the width first and gives 33
// by 15.
Rect box(Rect body, float aspect) {
  const float h0 = std::min(body.height(), kBoxCap);
  const float wide = aspect * h0;
  const float w = std::isnan(wide) ? body.width() : std::min(body.width(), wide);
  const float h = std::min(w / aspect, h0);
  const Pt c = body.centre();
  return {c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2};
}

Ink inks(paint::Painter& painter, Rect box, Color32 colour) {
  return Ink{painter, box, Stroke{kMainWidth, colour}, Stroke{1.0f, kGhostColour}};
}

// Draws into the unit box of the ink and reads live ports or knobs just where the picture depends
// on them. There is no default case, so a compiler that checks enum switches can point out an Op
// added without a picture.
void draw(Op op, const Ink& ink, const Cx& cx) {
  switch (op) {
    case Op::And:
      and_gate(ink);
      return pins(ink, cx, kGatePins, 0.3f, 0.82f);
    case Op::Or:
      or_gate(ink, 0.26f);
      // The stubs end a little inside the back curve: at the pins' heights it lies at about 0.26 +
      // 0.052 = 0.312. For Xor they stop at the outer curve, about 0.18 + 0.052 = 0.232, which is
      // why its left edge is 0.24.
      return pins(ink, cx, kGatePins, 0.32f, 0.88f);
    case Op::Xor:
      xor_gate(ink);
      return pins(ink, cx, kGatePins, 0.24f, 0.88f);
    case Op::Not:
      not_gate(ink);
      return pins(ink, cx, kNotPins, 0.26f, 0.845f);
    case Op::ClockDivide: return clock_divide(ink, cx);
    case Op::ClockMult: return clock_mult(ink, cx);
    case Op::Toggle: return toggle(ink);
    case Op::GateLength: return gate_length(ink, cx);
    case Op::Latch: return latch(ink);
    case Op::Ratchet: return ratchet(ink, cx);
    case Op::Comparator: return comparator(ink, cx);
    case Op::SampleHold: return sample_hold(ink);
    case Op::Euclid: return euclid(ink, cx);
    case Op::Add:
      ink.line(0.5f, 0.14f, 0.5f, 0.86f);
      ink.line(0.14f, 0.5f, 0.86f, 0.5f);
      return;
    case Op::Subtract: ink.line(0.12f, 0.5f, 0.88f, 0.5f); return;
    case Op::Multiply:
      ink.line(0.18f, 0.18f, 0.82f, 0.82f);
      ink.line(0.82f, 0.18f, 0.18f, 0.82f);
      return;
    case Op::Divide:
      ink.line(0.12f, 0.5f, 0.88f, 0.5f);
      ink.dot(0.5f, 0.21f, 0.085f);
      ink.dot(0.5f, 0.79f, 0.085f);
      return;
    case Op::Modulo:
      ink.line(0.8f, 0.12f, 0.2f, 0.88f);
      ink.ring(0.27f, 0.27f, 0.13f);
      ink.ring(0.73f, 0.73f, 0.13f);
      return;
    case Op::Abs:
      ink.line(0.12f, 0.13f, 0.12f, 0.87f);
      ink.line(0.88f, 0.13f, 0.88f, 0.87f);
      ink.ex(0.36f, 0.34f, 0.64f, 0.66f);
      return;
    case Op::Sqrt: path(ink, {{0.04f, 0.55f}, {0.17f, 0.55f}, {0.31f, 0.9f}, {0.51f, 0.12f}, {0.96f, 0.12f}}); return;
    case Op::Square:
      ink.ex(0.08f, 0.36f, 0.5f, 0.8f);
      path(ink, {{0.6f, 0.24f}, {0.64f, 0.13f}, {0.77f, 0.11f}, {0.84f, 0.18f}, {0.8f, 0.29f}, {0.6f, 0.44f},
                 {0.86f, 0.44f}});
      return;
    case Op::Reciprocal:
      ink.line(0.22f, 0.5f, 0.78f, 0.5f);
      path(ink, {{0.42f, 0.2f}, {0.5f, 0.13f}, {0.5f, 0.4f}});
      ink.line(0.4f, 0.4f, 0.6f, 0.4f);
      ink.ex(0.38f, 0.6f, 0.62f, 0.87f);
      return;
    case Op::Floor:
      path(ink, {{0.1f, 0.12f}, {0.1f, 0.88f}, {0.25f, 0.88f}});
      path(ink, {{0.9f, 0.12f}, {0.9f, 0.88f}, {0.75f, 0.88f}});
      ink.ex(0.37f, 0.34f, 0.63f, 0.66f);
      return;
    // The left bracket has its foot at the bottom as in Floor, the right one has it at the top as
    // in a ceiling sign; the mix is the usual nearest-integer notation.
    case Op::Round:
      path(ink, {{0.1f, 0.12f}, {0.1f, 0.88f}, {0.25f, 0.88f}});
      path(ink, {{0.9f, 0.88f}, {0.9f, 0.12f}, {0.75f, 0.12f}});
      ink.ex(0.37f, 0.34f, 0.63f, 0.66f);
      return;
    case Op::Integrator: return integrator(ink);
    case Op::Clamp: return clamp_sign(ink, cx);
    case Op::Lerp: return lerp_sign(ink);
    case Op::Max: return extreme(ink, 0.14f, 0.9f);
    case Op::Min: return extreme(ink, 0.9f, 0.14f);
  }
}

}  // namespace vesk::editor::body::schematic
