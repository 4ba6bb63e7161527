/*
 * Draws a sample's waveform with its live window, slices or warp markers and a time ruler, and
 * turns drags on its handles into edits. The methods derive everything from the Cx they are given,
 * so no state is kept between calls. Spans::of works out the window and slice as file fractions,
 * and Frame converts between those fractions and x. The handle list feeds both the drawn triangles
 * and the hit areas, so what is shown is what can be grabbed. A drag only returns the edit; it
 * does not apply it.
 */
#include "vesk_view/body/sampler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dorvek_signal/warp.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_editor/samples/sample.hpp"

namespace vesk::editor::body::sampler {

namespace {

using dorvek::warp::WarpMap;
using paint::Color32;
using paint::theme::kLit;
using paint::theme::kSecondary;
using paint::theme::kText;

// Both Frame::yb and axis_band take this off the bottom of the body, so the wave area agrees
// between them.
constexpr float kRulerStrip = 12.0f;
// Lower bound for divisors, so that a zero-width view does not divide by zero.
constexpr float kTinySpan = 1.1920929e-7f;
constexpr Color32 kNameInk = Color32::rgb(0x9aa2ab);
constexpr Color32 kPlate = Color32::rgb(0x1c1f23);
// The sign sets the direction: y grows downwards, so a positive size points down from the top edge
// and a negative one points up from the ruler.
constexpr float kKnobTriangle = 4.8f;
constexpr float kStepTriangle = -4.8f;

// NaN counts as 0.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Round half away from zero, at least 0; NaN counts as 0.
size_t index_of(float v) {
  const float r = std::round(v);
  // Written as a negated test so that NaN lands here along with zero and negatives.
  if (!(r > 0.0f)) return 0;
  // The cap comes before the cast because converting a float too large for the integer type is
  // undefined. It also keeps later sums such as 2 * i + 1 from wrapping.
  return r >= 1e9f ? size_t{1000000000} : static_cast<size_t>(r);
}

// The knob on the kind's port `name`, with its control.
struct KnobAt {
  // Points into the ModuleSpec and owns nothing, so a KnobAt must not outlive the spec it came
  // from.
  const KnobSpec* knob = nullptr;
  ControlId control;
};

// A port that matches by name but has no knob is passed over and the search goes on.
std::optional<KnobAt> knob_named(const ModuleSpec& spec, std::string_view name) {
  for (const PortSpec& port : spec.ports)
    if (port.name == name && port.knob) return KnobAt{&*port.knob, ControlId{port.knob->control}};
  return std::nullopt;
}

std::optional<ControlId> array_control(const Cx& cx, std::string_view name) {
  for (const ArraySpec& a : cx.content.arrays)
    if (a.name == name) return ControlId{a.control};
  return std::nullopt;
}

// Decides by the label the knob's value selects, not by a fixed number, so reordering the labels
// is harmless but renaming "warp" is not. With two labels, 1.4 rounds to index 1, and 7 is held to
// index 1 as well. The empty check must come first, or size() - 1 would wrap.
bool warp_mode(const Cx& cx) {
  const std::optional<KnobAt> mode = knob_named(cx.spec, "mode");
  if (!mode || mode->knob->labels.empty()) return false;
  const std::optional<float> value = cx.knob("mode");
  if (!value) return false;
  const size_t i = std::min(index_of(*value), mode->knob->labels.size() - 1);
  return mode->knob->labels[i] == "warp";
}

// A missing array is passed as an empty table. Callers check that the map has at least two markers
// before they rely on its loop.
WarpMap warp_map_of(const Cx& cx) {
  const std::optional<ArrayValues> slices = cx.array("slices");
  const std::optional<ArrayValues> beats = cx.array("beats");
  return WarpMap::from_tables(slices ? slices->values() : std::span<const float>{},
                              beats ? beats->values() : std::span<const float>{}, 0.0);
}

// Where things sit: the body, the wave area above the ruler, and the part of the file in view.
struct Frame {
  // yb is the bottom of the wave area, where the ruler strip begins.
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0, yb = 0;
  // Start and width of the view as fractions of the file; 0 and 1 show all of it.
  float vs = 0, vw = 1;

  explicit Frame(const Cx& cx)
      : x0(cx.rect.x0), y0(cx.rect.y0), x1(cx.rect.x1), y1(cx.rect.y1), yb(cx.rect.y1 - kRulerStrip),
        vs(cx.window.first), vw(cx.window.second) {}
  float width() const { return x1 - x0; }
  // Positions outside the view are pinned to the nearer edge. The window fill relies on that,
  // while single marks must test in_view first or they would pile up at the edge. With x0 100,
  // width 200 and a view of 0.25 to 0.75, 0.5 gives 200 and 0.1 gives 100.
  float x_of(float p) const { return x0 + std::clamp((p - vs) / std::max(vw, kTinySpan), 0.0f, 1.0f) * width(); }
  bool in_view(float p) const { return vs <= p && p <= vs + vw; }
  // The inverse of x_of for points inside the body. A pointer beyond either side counts as the
  // edge, so a drag that leaves the body still yields a position in view.
  float file_at(float x) const {
    return std::clamp(std::clamp((x - x0) / std::max(width(), 1.0f), 0.0f, 1.0f) * vw + vs, 0.0f, 1.0f);
  }
};

// Drawing code past this check dereferences cx.sample without testing it again.
bool has_frames(const Cx& cx) { return cx.sample && !cx.sample->peaks.empty(); }

const std::optional<std::string>& name_of(const Cx& cx) {
  // Static because the function returns a reference, which must stay valid when there is no
  // sample.
  static const std::optional<std::string> none;
  return cx.sample ? cx.sample->name : none;
}

// The slices of the `slices` array with a length above 0, as (start, end).
std::vector<std::pair<float, float>> positive_slices(std::span<const float> slices) {
  std::vector<std::pair<float, float>> out;
  out.reserve(slices.size() / 2);
  // Values come in pairs of start and length, and an odd last value is ignored. For example {0,
  // 0.25, 0.5, 0, 0.75, 0.5} gives (0, 0.25) and (0.75, 1). Dropped pairs shift the rest, so
  // positions in the result are not slice numbers.
  for (size_t i = 0; i + 1 < slices.size(); i += 2)
    if (slices[i + 1] > 0.0f) out.emplace_back(slices[i], std::min(slices[i] + slices[i + 1], 1.0f));
  return out;
}

// The tip lies `size` beyond the anchor and the base 0.35 of it behind, so a negative size flips
// the whole shape.
void triangle(const Cx& cx, Pt anchor, float size) {
  const std::array<Pt, 3> points{Pt{anchor.x - 3.0f, anchor.y - 0.35f * size},
                                 Pt{anchor.x + 3.0f, anchor.y - 0.35f * size}, Pt{anchor.x, anchor.y + size}};
  cx.painter.convex_fill(points, cx.ink);
}

// Also reached by a sample that has a name but no peaks yet; its name then replaces "no sample".
void draw_empty(const Cx& cx, const Frame& f) {
  const float ym = (f.y0 + f.yb) * 0.5f;
  cx.painter.line({f.x0, ym}, {f.x1, ym}, {1.0f, kText.times(0.14f)});
  cx.painter.line({f.x0, f.yb}, {f.x1, f.yb}, {1.0f, kText.times(0.16f)});
  const std::optional<std::string>& name = name_of(cx);
  // Estimates the characters that fit at 4.6 points each, never fewer than 6; a width of 92 allows
  // 20.
  const auto fit = static_cast<size_t>(std::max(6.0f, std::floor(f.width() / 4.6f)));
  const std::string label = name ? tail_of(*name, fit) : std::string("no sample");
  const paint::FontChoice font = paint::proportional(9.0f);
  const Pt size = cx.painter.measure(font, label);
  const Pt centre{(f.x0 + f.x1) * 0.5f, ym};
  // The plate goes down before the text so that the centre line does not run through the letters.
  cx.painter.rect_filled({centre.x - size.x * 0.5f - 4.0f, centre.y - size.y * 0.5f - 1.0f,
                          centre.x + size.x * 0.5f + 4.0f, centre.y + size.y * 0.5f + 1.0f},
                         2.0f, kPlate);
  cx.painter.text(centre, paint::kCentre, font, label, kNameInk);
}

void draw_ruler(const Cx& cx, const Frame& f, float right_limit) {
  const double length = cx.sample->seconds;
  // A zero, negative, NaN or infinite duration gets no ticks at all.
  if (!(length > 0.0) || !std::isfinite(length)) return;
  const double width = f.width();
  const double d = double(f.vw) * length;
  const double s0 = double(f.vs) * length;
  const double s1 = s0 + d;
  // The time that 46 points cover, which sets the closest spacing for labelled ticks. Two seconds
  // over 400 points give 0.23, so ruler_step picks 0.25 and the ticks stand 50 points apart.
  const double s46 = d / std::max(width, 1.0) * 46.0;
  if (!std::isfinite(s0) || !std::isfinite(s1) || !std::isfinite(s46)) return;
  const double step = ruler_step(s46);
  const double per_second = width / std::max(d, double(kTinySpan));
  const double pitch = step * per_second;
  const Color32 major = kText.times(0.3f), minor = kText.times(0.16f);
  const paint::FontChoice font = paint::proportional(8.5f);
  // Number of the first step at or after the left edge: a view from 0.3 s with step 0.25 starts at
  // 2, which is 0.5 s. Ticks therefore stay on round times while the view scrolls.
  const double k0 = std::ceil(s0 / step);
  // At most one tick a point: the ticks of a window too long for its step stay bounded.
  const auto most = static_cast<int64_t>(std::max(width, 1.0)) + 2;
  float next_free = f.x0;
  for (int64_t k = 0; k < most; ++k) {
    // Multiplied afresh for each tick instead of summed, so rounding errors do not build up along
    // the ruler.
    const double t = (k0 + double(k)) * step;
    if (!(t <= s1)) break;
    const auto x = static_cast<float>(f.x0 + (t - s0) * width / std::max(d, double(kTinySpan)));
    cx.painter.line({x, f.yb}, {x, f.yb + 4.0f}, {1.0f, major});
    for (const double q : {0.25, 0.5, 0.75}) {
      const auto xm = static_cast<float>(x + q * pitch);
      if (xm < f.x1) cx.painter.line({xm, f.yb}, {xm, f.yb + 2.0f}, {1.0f, minor});
    }
    const std::string label = ruler_label(t, step, k == 0);
    const float label_width = cx.painter.measure(font, label).x;
    // A label is left out, though its tick stays, when it would touch the previous label or run
    // into the sample name.
    if (x >= next_free && x + label_width + 2.0f <= right_limit) {
      cx.painter.text({x + 2.0f, f.y1}, {paint::Align::Start, paint::Align::End}, font, label, kSecondary);
      next_free = x + label_width + 8.0f;
    }
  }
}

// The values of the playhead reading: one per sounding voice, else the single value.
void draw_playheads(const Cx& cx, const Frame& f, const Spans& spans) {
  // "pos" takes precedence; "scan" is read only when there is no live "pos".
  const shell::PortLive* head = cx.live_at("pos");
  if (!head) head = cx.live_at("scan");
  if (!head) return;
  const auto one = [&](float value) {
    if (!std::isfinite(value)) return;
    // Wraps the reading into one pass of the window: 1.25 becomes 0.25 and -0.25 becomes 0.75.
    float phase = value - std::trunc(value);
    if (phase < 0.0f) phase += 1.0f;
    const auto [a, b] = spans.window.value_or(std::pair{0.0f, 0.0f});
    const float p = a + phase * (b - a);
    if (!f.in_view(p)) return;
    const float x = f.x_of(p);
    cx.painter.line({x, f.y0}, {x, f.yb}, {1.0f, kLit});
  };
  if (head->per_voice) {
    for (const shell::VoiceReading& v : head->voices) one(v.last);
  } else {
    one(head->last);
  }
}

}  // namespace

const SamplerBody sampler_body{};

// ---- Spans and markers ----

Spans Spans::of(const Cx& cx) {
  // Missing knobs count as begin 0 and length 1, which selects the whole slice or loop. A length
  // of 0 leaves the window unset.
  Spans out;
  out.warp = warp_mode(cx);
  const float begin = knob_named(cx.spec, "begin") ? clamp01(cx.knob("begin").value_or(0.0f)) : 0.0f;
  const float len = knob_named(cx.spec, "length") ? clamp01(cx.knob("length").value_or(1.0f)) : 1.0f;
  const float end = std::min(begin + len, 1.0f);
  if (out.warp) {
    const WarpMap map = warp_map_of(cx);
    // In warp mode begin and end are fractions of the loop's beats, not of the file. For a loop of
    // 8 beats, 0.25 and 0.75 mean beats 2 and 6, which the map then turns into file positions.
    // Without two markers there is no window.
    if (len > 0.0f && map.markers().size() > 1) {
      const double beats = map.loop_beats();
      out.window = std::pair{static_cast<float>(map.file_pos(std::min(double(begin) * beats, beats))),
                             static_cast<float>(map.file_pos(std::min(double(end) * beats, beats)))};
    }
    // Returns before the slice lookup, so out.slice keeps its default in warp mode.
    return out;
  }
  if (knob_named(cx.spec, "slice")) {
    const size_t i = index_of(cx.knob("slice").value_or(0.0f));
    if (const std::optional<ArrayValues> slices = cx.array("slices")) {
      const std::span<const float> v = slices->values();
      // The test against half the size guarantees that both values of the pair exist. A slice that
      // is out of range or has no length leaves the default in place.
      if (i < v.size() / 2 && v[2 * i + 1] > 0.0f)
        out.slice = {v[2 * i], std::min(v[2 * i] + v[2 * i + 1], 1.0f)};
    }
  }
  if (len > 0.0f) {
    const auto [lo, hi] = out.slice;
    // The window is nested in the slice: a slice of 0.2 to 0.6 with begin 0.25 and length 0.5
    // gives 0.3 to 0.5. The knob branch of drag inverts this, so the two must change together.
    out.window = std::pair{lo + begin * (hi - lo), lo + end * (hi - lo)};
  }
  return out;
}

std::vector<MarkerEntry> markers_of(const Cx& cx) {
  const std::optional<ArrayValues> slices = cx.array("slices");
  const std::optional<ArrayValues> beats = cx.array("beats");
  if (!slices || !beats) return {};
  const std::span<const float> starts = slices->values();
  const WarpMap map = WarpMap::from_tables(starts, beats->values(), 0.0);
  std::vector<MarkerEntry> out;
  out.reserve(map.markers().size());
  for (const dorvek::warp::Marker& m : map.markers()) {
    // Finds the slice a marker came from by exact equality between its start and the marker's file
    // position, because edits need the slice number. When starts are equal the lowest number wins;
    // without a match it stays 0.
    size_t slice = 0;
    for (size_t k = 0; 2 * k < starts.size(); ++k)
      if (double(starts[2 * k]) == m.file) {
        slice = k;
        break;
      }
    out.push_back({slice, static_cast<float>(m.file), static_cast<float>(m.beat)});
  }
  return out;
}

// ---- Texts ----

std::string beat_label(float beat) {
  if (std::isnan(beat)) return "0";
  if (std::isinf(beat) || beat == std::trunc(beat)) {
    // As a float the largest int64_t rounds up to 2^63, one past the range, so the comparison has
    // to be >= to keep the cast below defined. Infinities end up at the integer limits.
    constexpr auto kMax = static_cast<float>(std::numeric_limits<int64_t>::max());
    const int64_t whole = beat >= kMax ? std::numeric_limits<int64_t>::max()
                          : beat <= -kMax ? std::numeric_limits<int64_t>::min()
                                          : static_cast<int64_t>(beat);
    return std::to_string(whole);
  }
  // Two decimals, then trailing zeros go: 2.5 is formatted as "2.50" and reads "2.5".
  std::string text = fmt::format("{:.2f}", beat);
  while (!text.empty() && text.back() == '0') text.pop_back();
  // A beat just short of a whole one rounds to it: "3.00" reads "3", not "3.".
  if (!text.empty() && text.back() == '.') text.pop_back();
  // Tiny negatives such as -0.004 format as "-0.00" and would otherwise read "-0".
  if (text.empty() || text == "-0") return "0";
  return text;
}

// Returns at most n characters, counting the ellipsis, and never cuts inside a UTF-8 sequence.
// "kick_drum.wav" with n = 6 becomes "…m.wav". The end is kept rather than the beginning.
std::string tail_of(std::string_view text, size_t n) {
  // The starts of the text's characters: bytes that are not UTF-8 continuation bytes.
  std::vector<size_t> starts;
  starts.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() <= n) return std::string(text);
  // One place is given to the ellipsis, so n of 0 or 1 leaves the ellipsis alone.
  const size_t keep = n > 0 ? n - 1 : 0;
  std::string out = "…";
  if (keep > 0) out.append(text.substr(starts[starts.size() - keep]));
  return out;
}

// Picks the smallest listed step that is at least per_46, which keeps labelled ticks 46 points or
// more apart. Above 5 the step is fixed at 10 and ticks may crowd closer.
double ruler_step(double per_46) {
  constexpr std::array<double, 15> kSteps{0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                          0.05,   0.1,     0.25,   0.5,   1.0,    2.0,   5.0};
  for (const double s : kSteps)
    if (!(s < per_46)) return s;
  return 10.0;
}

std::string ruler_label(double t, double step, bool first) {
  const bool seconds = step >= 0.01;
  const double value = seconds ? t : t * 1000.0;
  const double unit_step = seconds ? step : step * 1000.0;
  // The tolerance absorbs binary rounding, since steps such as 0.1 are not exact in a double.
  const auto whole = [](double v) { return std::fabs(v - std::round(v)) <= 0.001; };
  int decimals = 4;
  if (whole(unit_step))
    decimals = 0;
  else if (whole(unit_step * 10.0))
    decimals = 1;
  else if (whole(unit_step * 100.0))
    decimals = 2;
  else if (whole(unit_step * 1000.0))
    decimals = 3;
  std::string text = fmt::format("{:.{}f}", value, decimals);
  // Only text with a decimal point may lose zeros; otherwise "10" would turn into "1".
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    while (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (text.empty() || text == "-0") text = "0";
  if (first) return fmt::format("{} {}", text, seconds ? "s" : "ms");
  return text;
}

// ---- The body ----

std::optional<Rect> SamplerBody::axis_band(Rect& body) const {
  // The rect is taken by reference, so the caller's body shrinks too, and the returned rect is
  // that same reduced area.
  body.y1 -= kRulerStrip;
  return body;
}

void SamplerBody::draw(const Cx& cx) const {
  const Frame f(cx);
  if (!has_frames(cx)) {
    draw_empty(cx, f);
    return;
  }
  const Spans spans = Spans::of(cx);
  const SampleView& view = *cx.sample;

  // Relies on x_of pinning: a window partly in view is cut at the body's edge, and one wholly
  // outside shrinks to zero width.
  if (spans.window)
    cx.painter.rect_filled({f.x_of(spans.window->first), f.y0, f.x_of(spans.window->second), f.yb}, 0.0f,
                           cx.ink.times(0.15f));

  // The waveform: one column a point, each the peak range of its part of the file.
  const float den = std::max(f.width(), 1.0f);
  const auto columns = static_cast<size_t>(std::floor(den));
  const float yc = (f.y0 + f.yb) * 0.5f;
  const float half = (f.yb - f.y0) * 0.5f - 1.0f;
  const Color32 in_window = cx.ink, in_slice = cx.ink.times(0.5f), outside = kText.times(0.22f);
  for (size_t i = 0; i < columns; ++i) {
    // Column i covers the file from i / den to (i + 1) / den of the view. At width 200 with the
    // whole file shown, column 50 covers 0.25 to 0.255.
    const float f0 = static_cast<float>(i) / den * f.vw + f.vs;
    const float f1 = static_cast<float>(i + 1) / den * f.vw + f.vs;
    const Peak peak = view.span(f0, f1).value_or(Peak{0.0f, 0.0f});
    const float lo = std::isnan(peak.first) ? 0.0f : std::clamp(peak.first, -1.0f, 1.0f);
    const float hi = std::isnan(peak.second) ? 0.0f : std::clamp(peak.second, -1.0f, 1.0f);
    const float top = yc - hi * half;
    // At least 0.8 points tall, so that silence still shows as a thin line.
    const float bottom = std::max(yc - lo * half, top + 0.8f);
    const float m = (f0 + f1) * 0.5f;
    // The column's midpoint decides its colour. The window is tested before the slice because
    // outside warp mode it lies inside the slice and would otherwise never show.
    const Color32 colour = spans.window && spans.window->first <= m && m <= spans.window->second ? in_window
                           : spans.slice.first <= m && m <= spans.slice.second                 ? in_slice
                                                                                                : outside;
    const float x = f.x0 + static_cast<float>(i) + 0.5f;
    cx.painter.line({x, top}, {x, bottom}, {1.0f, colour});
  }

  const Color32 slice_edge = cx.ink.times(0.8f);
  for (const float p : {spans.slice.first, spans.slice.second}) {
    if (!f.in_view(p)) continue;
    const float x = f.x_of(p);
    cx.painter.line({x, f.y0}, {x, f.y0 + 5.0f}, {1.0f, slice_edge});
    cx.painter.line({x, f.yb - 5.0f}, {x, f.yb}, {1.0f, slice_edge});
  }
  if (spans.window)
    for (const float p : {spans.window->first, spans.window->second}) {
      if (!f.in_view(p)) continue;
      const float x = f.x_of(p);
      cx.painter.line({x, f.y0}, {x, f.y0 + 9.0f}, {1.0f, cx.ink});
    }

  if (!spans.warp) {
    const std::optional<ArrayValues> slices = cx.array("slices");
    const std::vector<std::pair<float, float>> list =
        slices ? positive_slices(slices->values()) : std::vector<std::pair<float, float>>{};
    // Ticks for the slice list appear only when there are at least two slices.
    if (list.size() >= 2) {
      const Color32 current = cx.ink.times(0.9f), other = kText.times(0.3f);
      for (const auto& s : list) {
        // Exact float equality holds because Spans::of and positive_slices compute a slice's end
        // with the same expression. Change one without the other and the current slice may lose
        // its highlight.
        const Color32 colour = s == spans.slice ? current : other;
        for (const float p : {s.first, s.second}) {
          if (!f.in_view(p)) continue;
          const float x = f.x_of(p);
          cx.painter.line({x, f.y0}, {x, f.y0 + 3.0f}, {1.0f, colour});
        }
      }
    }
  } else {
    const Color32 marker = cx.ink.times(0.7f);
    const paint::FontChoice font = paint::proportional(8.5f);
    // Marker lines take the lower 34 percent of the wave area, with the beat label at their upper
    // end.
    const float top = f.yb - 0.34f * (f.yb - f.y0);
    for (const MarkerEntry& m : markers_of(cx)) {
      if (!f.in_view(m.position)) continue;
      const float x = f.x_of(m.position);
      cx.painter.line({x, top}, {x, f.yb}, {1.0f, marker});
      cx.painter.text({x + 2.0f, top}, paint::kLeftCentre, font, beat_label(m.beat), kSecondary);
    }
  }

  cx.painter.line({f.x0, f.yb}, {f.x1, f.yb}, {1.0f, kText.times(0.16f)});

  float right_limit = f.x1;
  if (view.name) {
    const auto fit = static_cast<size_t>(std::max(6.0f, std::floor(f.width() / 11.2f)));
    const Rect drawn = cx.painter.text({f.x1, f.y1}, {paint::Align::End, paint::Align::End}, paint::proportional(8.5f),
                                       tail_of(*view.name, fit), kNameInk);
    // The name has to be drawn before the ruler, since its measured left edge limits how far the
    // ruler's labels may reach.
    right_limit = drawn.x0 - 6.0f;
  }
  draw_ruler(cx, f, right_limit);
  draw_playheads(cx, f, spans);

  for (const BodyHandle& h : handles(cx))
    triangle(cx, h.anchor, h.id.kind == HandleId::Kind::Knob ? kKnobTriangle : kStepTriangle);
}

std::vector<BodyHandle> SamplerBody::handles(const Cx& cx) const {
  std::vector<BodyHandle> out;
  if (!has_frames(cx)) return out;
  const Frame f(cx);
  const Spans spans = Spans::of(cx);
  // Knob handles sit on the window's ends, so with no window there are none. An end that is
  // scrolled out of view loses its handle.
  if (spans.window) {
    const auto [a, b] = *spans.window;
    if (const std::optional<KnobAt> begin = knob_named(cx.spec, "begin"); begin && f.in_view(a))
      out.push_back({HandleId::knob(begin->control), {f.x_of(a), f.y0 + 6.0f}});
    if (const std::optional<KnobAt> length = knob_named(cx.spec, "length"); length && f.in_view(b))
      out.push_back({HandleId::knob(length->control), {f.x_of(b), f.y0 + 6.0f}});
  }
  const std::optional<ControlId> slices = array_control(cx, "slices");
  if (!slices) return out;
  if (spans.warp) {
    for (const MarkerEntry& m : markers_of(cx))
      if (f.in_view(m.position))
        out.push_back({HandleId::step(*slices, 2 * m.slice), {f.x_of(m.position), f.yb - 3.0f}});
    return out;
  }
  if (!knob_named(cx.spec, "slice")) return out;
  const size_t i = index_of(cx.knob("slice").value_or(0.0f));
  const std::optional<ArrayValues> values = cx.array("slices");
  if (!values || values->values().size() / 2 <= i) return out;
  // Each slice owns two steps, start and then length: slice 3 has steps 6 and 7. The second handle
  // stands at the slice's end, although the step it edits holds a length.
  if (f.in_view(spans.slice.first))
    out.push_back({HandleId::step(*slices, 2 * i), {f.x_of(spans.slice.first), f.yb - 3.0f}});
  if (f.in_view(spans.slice.second))
    out.push_back({HandleId::step(*slices, 2 * i + 1), {f.x_of(spans.slice.second), f.yb - 3.0f}});
  return out;
}

// Areas are 10 points wide and 60 percent of the wave height, from the top for knobs and from the
// bottom for steps. At a height of 100 they cover 0 to 60 and 40 to 100, so they overlap in the
// middle where two handles share an x. A handle out of view gives no area.
std::optional<Rect> SamplerBody::hit(const Cx& cx, HandleId id) const {
  for (const BodyHandle& h : handles(cx)) {
    if (h.id != id) continue;
    const Frame f(cx);
    const float t = 0.6f * (f.yb - f.y0);
    if (id.kind == HandleId::Kind::Knob) return Rect{h.anchor.x - 5.0f, f.y0, h.anchor.x + 5.0f, f.y0 + t};
    return Rect{h.anchor.x - 5.0f, f.yb - t, h.anchor.x + 5.0f, f.yb};
  }
  return std::nullopt;
}

BodyEdit SamplerBody::drag(const Cx& cx, HandleId id, Pt pointer) const {
  const Frame f(cx);
  const float p = f.file_at(pointer.x);
  const Spans spans = Spans::of(cx);
  if (id.kind == HandleId::Kind::Knob) {
    const std::optional<KnobAt> length = knob_named(cx.spec, "length");
    // A knob whose control is not that of "length" is handled as the window's start.
    const bool is_length = length && length->control == id.control;
    const float begin = knob_named(cx.spec, "begin") ? cx.knob("begin").value_or(0.0f) : 0.0f;
    float f_of = 0;
    if (spans.warp) {
      // The window's ends are file positions at fractions of the loop's beats: the beat at the
      // pointer's file position, as a fraction of the loop.
      const WarpMap map = warp_map_of(cx);
      // With fewer than two markers there is no loop to take a fraction of, so the edit comes back
      // empty.
      if (map.markers().size() < 2) return {};
      f_of = clamp01(static_cast<float>(map.beat_of(p) / map.loop_beats()));
    } else {
      const auto [lo, hi] = spans.slice;
      // The inverse of the window mapping: in a slice of 0.2 to 0.6 a pointer at 0.5 gives 0.75.
      // The floor on the divisor covers an empty slice.
      f_of = std::clamp((p - lo) / std::max(hi - lo, 0.000001f), 0.0f, 1.0f);
    }
    // The length handle marks the window's end, so begin is subtracted: a pointer at 0.75 with
    // begin 0.25 sets 0.5. Dragging it left of begin gives 0.
    const float value = is_length ? clamp01(f_of - begin) : f_of;
    return {BodyEdit::SetKnob{id.control, value}};
  }
  if (id.kind == HandleId::Kind::Step) {
    if (spans.warp) return {BodyEdit::MoveMarker{id.control, p, id.index / 2}};
    float value = p;
    // Odd steps store a length, so the start one step earlier is subtracted from the pointer's
    // position. With a start of 0.2, a pointer at 0.5 stores 0.3, and a pointer left of the start
    // stores 0.
    if (id.index % 2 == 1) {
      const std::optional<ArrayValues> slices = cx.array("slices");
      const float start = slices && id.index - 1 < slices->values().size() ? slices->values()[id.index - 1] : 0.0f;
      value = std::max(p - start, 0.0f);
    }
    return {BodyEdit::SetStep{id.control, value, id.index}};
  }
  return {};
}

std::optional<std::string> SamplerBody::hint(const Cx& cx, HandleId id) const {
  if (id.kind == HandleId::Kind::Knob) {
    // The handle carries only a control id, so the port is searched for by it. The knob's own name
    // is preferred and the port's name fills in when that is empty.
    for (const PortSpec& port : cx.spec.ports) {
      if (!port.knob || ControlId{port.knob->control} != id.control) continue;
      const std::string_view name = port.knob->name.empty() ? port.name : port.knob->name;
      return fmt::format("{} — the live window, inside the slice · {}", name,
                         cx.window.second >= 1.0f ? "scroll the waveform to zoom in on it"
                                                  : "scroll to zoom, drag past the edge to follow it");
    }
    return std::nullopt;
  }
  if (id.kind == HandleId::Kind::Step) {
    if (Spans::of(cx).warp) {
      // Stays "?" when no marker belongs to the slice in the id.
      std::string beat = "?";
      for (const MarkerEntry& m : markers_of(cx))
        if (m.slice == id.index / 2) {
          beat = beat_label(m.beat);
          break;
        }
      return fmt::format("warp marker on beat {} — drag to move it; ⌥ snaps to a zero crossing", beat);
    }
    return fmt::format("slice {} — the authored span, in the file", id.index % 2 == 1 ? "length" : "start");
  }
  return std::nullopt;
}

}  // namespace vesk::editor::body::sampler
