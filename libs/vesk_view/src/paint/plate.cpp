// Plate effects: strips, halo, take ring and label, tide lines.

#include "vesk_view/paint/plate.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "vesk_editor/editor/lines.hpp"

namespace vesk::editor::paint::plate {

namespace {

// Paints effects over a plate's rectangle with plain fills and text from the painter. The halo and
// the take outline are both built from `ring`, and a take's label and pulse are worked out from
// its kind before it is painted. The tide is found in two steps: `tide_phase` reads a phase from
// live port values, and `paint_tide` turns it into moving lines. Time and progress come in as
// arguments, so nothing here advances by itself.
constexpr Color32 kAmber = Color32::rgb(0xe8be4a);
constexpr Color32 kBacking = Color32::rgb(0x24272c);

// NaN is caught first because std::clamp would hand it straight through.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// erf by Abramowitz and Stegun 7.1.26.
double erf_as(double x) {
  const double z = std::fabs(x);
  const double t = 1.0 / (1.0 + 0.327591 * z);
  const double poly = t * (0.25483 + t * (-0.284497 + t * (1.421414 + t * (-1.453152 + t * 1.061405))));
  const double e = 1.0 - poly * std::exp(-z * z);
  return x < 0 ? -e : e;
}

}  // namespace

std::string TakePlate::label() const {
  switch (kind) {
    case Kind::TakeRunning:
    case Kind::TakeRunningAgain: return fmt::format("● bar {} · {}", count, "⌥R again");
    case Kind::TakeBars: return fmt::format("● bar {} of {}", count, total);
    case Kind::TakeQuiet: return {};
    case Kind::TakeCountIn: return fmt::format("take in {}", count);
    case Kind::TakeLanded: return "landed";
  }
  return {};
}

// Four strips that never overlap: the side strips stop short of the top and bottom ones, so a
// translucent colour is not doubled at the corners. Nothing is drawn unless some inside is left:
// width 2 needs more than 4 points each way. The negated tests also refuse NaN sizes.
void ring(Painter& painter, Rect r, Color32 colour, float inset, float width) {
  const Rect in{r.x0 + inset, r.y0 + inset, r.x1 - inset, r.y1 - inset};
  if (!(2.0f * width < in.width()) || !(2.0f * width < in.height())) return;
  painter.rect_filled({in.x0, in.y0, in.x1, in.y0 + width}, 0, colour);
  painter.rect_filled({in.x0, in.y1 - width, in.x1, in.y1}, 0, colour);
  painter.rect_filled({in.x0, in.y0 + width, in.x0 + width, in.y1 - width}, 0, colour);
  painter.rect_filled({in.x1 - width, in.y0 + width, in.x1, in.y1 - width}, 0, colour);
}

// A bell curve's running total with a spread of 7, centred at inset 2 and scaled to 0.34. Inset 2
// gives erf(0) = 0 and so 0.17; deeper rings fade towards 0.
double halo_strength(uint32_t inset) {
  const double x = (2.0 - static_cast<double>(inset)) / 7.0;
  return 0.34 * (1.0 + erf_as(x / std::sqrt(2.0))) / 2.0;
}

void paint_halo(Painter& painter, Rect r, Color32 colour) {
  // The strengths do not change: worked out once, up to the first that would not show.
  static const std::vector<float> strengths = [] {
    std::vector<float> out;
    for (uint32_t c = 0;; ++c) {
      const double k = halo_strength(c);
      // Below half a step of an 8-bit channel. Inset 19 gives about 0.66 of a step and inset 20
      // about 0.44, so 20 rings are kept.
      if (k * 255.0 < 0.5) break;
      out.push_back(static_cast<float>(k));
    }
    return out;
  }();
  for (size_t c = 0; c < strengths.size(); ++c) {
    ring(painter, r, colour.strength(strengths[c]), static_cast<float>(c), 1.0f);
  }
  ring(painter, r, colour.strength(0.7f), 0.0f, 1.0f);
}

float take_pulse(const TakePlate& take, double seconds) {
  switch (take.kind) {
    case TakePlate::Kind::TakeCountIn:
      // Swings between 0.55 and 1, about once a second.
      return static_cast<float>(0.55 + 0.45 * (0.5 + 0.5 * std::sin(6.0 * seconds)));
    case TakePlate::Kind::TakeLanded: return 1.0f - clamp01(take.progress);
    default: return 1.0f;
  }
}

void paint_take(Painter& painter, Rect r, const TakePlate& take, double seconds) {
  ring(painter, r, kAmber.strength(0.9f * clamp01(take_pulse(take, seconds))), 0.0f, 2.0f);
  // Named before measuring, so that the backing fits the text actually drawn. An empty label
  // leaves just the ring.
  const std::string text = keys_named(take.label());
  if (text.empty()) return;
  const float b = take.kind == TakePlate::Kind::TakeLanded ? 1.0f - clamp01(take.progress) : 1.0f;
  const FontChoice font = proportional(9.0f);
  const Pt size = painter.measure(font, text);
  // Three points of padding left and right and one above and below: a 40 by 9 label gets a 46 by
  // 11 backing.
  const Rect backing{r.x0 + 3, r.y0 + 3, r.x0 + 3 + size.x + 6, r.y0 + 3 + size.y + 2};
  painter.rect_filled(backing, 2.0f, kBacking.strength(0.8f * b));
  painter.text(backing.centre(), kCentre, font, text, kAmber.strength(b));
}

// The fraction of the last value on the node's first phase output. That port alone decides: if it
// has no live value or a non-finite one, later ports are not tried.
std::optional<float> tide_phase(const ModuleSpec& spec, const NodeRecord& node,
                                const std::map<PortId, shell::PortLive>& live, const VariadicSpec* tail) {
  if (spec.category != Category::Lfo) return std::nullopt;
  for (const PortEntry& port : node.ports.entries) {
    if (port.dir != PortDir::Output || spec.port_signal(tail, port.name, PortDir::Output) != Signal::Phase) continue;
    const auto it = live.find(port.id);
    if (it == live.end()) return std::nullopt;
    const double v = it->second.last;
    if (!std::isfinite(v)) return std::nullopt;
    // Taking the floor keeps negative values rising too: −0.25 gives 0.75.
    const float phase = static_cast<float>(v - std::floor(v));
    return phase < 1.0f ? phase : 0.0f;  // a value just below a whole number rounds up to 1
  }
  return std::nullopt;
}

void paint_tide(Painter& painter, Rect r, Color32 colour, float phase) {
  if (!(r.height() >= 4.0f) || !std::isfinite(phase) || !std::isfinite(r.y0) || !std::isfinite(r.y1)) return;
  const Color32 line = colour.strength(0.14f);
  for (float y = r.y1 - 4.0f * phase; y > r.y0;) {
    const float row = std::floor(y) - 1.0f;
    if (row >= r.y0) painter.rect_filled({r.x0, row, r.x1, row + 1.0f}, 0, line);
    const float next = y - 4.0f;
    if (!(next < y)) break;  // so far out that 4 points no longer move it
    y = next;
  }
}

}  // namespace vesk::editor::paint::plate
