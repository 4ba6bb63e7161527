// The probe window: the readout of a cable and its painting; the live seam into the cable probe.

#include "vesk_view/cables/readout.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "dorvek_serial/text.hpp"
#include "vesk_editor/canvas/colors.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_node/units.hpp"

namespace vesk::editor::cables {

namespace {

using paint::Pt;
using paint::Rect;

// Color32::stored takes channels already multiplied by alpha, so a new colour must be scaled
// first: 35 * 247 / 255 gives the 34 here.
constexpr Color32 kBackground = Color32::stored(34, 37, 42, 247);  // rgba(35, 38, 43, 247) premultiplied
constexpr Color32 kPlot = Color32::rgb(0x1c1f23);
constexpr Color32 kGuide = Color32::rgb(0x2d3238);
constexpr Color32 kCornerFill = Color32::stored(20, 22, 26, 217);  // rgba(24, 26, 30, 217) premultiplied

// An untyped signal counts as audio, so both share the decibel scale and the waveform painting.
// number() groups the same two kinds in its own switch.
bool audio_like(Signal s) { return s == Signal::Any || s == Signal::Audio; }

// 20 log10 with one decimal; a value that is not positive is "−∞".
std::string db(float x) {
  // The negated test also sends NaN here, which x <= 0 would let through to the logarithm.
  if (!(x > 0)) return "\u2212\u221e";
  // The floor of 1e-6 stops the reading at -120.0; 0.5 reads "-6.0".
  return fmt::format("{:.1f}", 20.0 * std::log10(std::max(static_cast<double>(x), 1e-6)));
}

// Takes the largest magnitude over both ends of each pair, so a deep negative swing counts as much
// as a positive one. An empty history gives 0.
float history_peak(const std::vector<TracePair>& history) {
  float m = 0;
  for (const TracePair& p : history) m = std::max({m, std::fabs(p.lo), std::fabs(p.hi)});
  return m;
}

}  // namespace

std::string_view status_words(ProbeStatus status) {
  switch (status) {
    case ProbeStatus::NoPath: return kNoPath;
    case ProbeStatus::NotRunning: return kNotRunning;
    case ProbeStatus::Listening: return kListening;
    case ProbeStatus::Silent: return kSilent;
    // Live has no words: it leaves the switch and returns an empty view, and callers show the
    // number or the trace instead.
    case ProbeStatus::Live: break;
  }
  return {};
}

std::string Readout::tag() const {
  // Indexed by the numeric value of Signal, so the order must follow that enum, as must kSeconds
  // in time_label().
  static constexpr std::array<std::string_view, 6> kLabels = {"SIGNAL", "AUDIO", "CONTROL", "PHASE", "PITCH", "GATE"};
  // A value past the end of the table is clamped to the last label instead of reading out of
  // bounds.
  const std::string_view label = kLabels[std::min<size_t>(static_cast<size_t>(kind), kLabels.size() - 1)];
  // "1 of" matches probe_readout, which takes the value of the first voice; four audio voices give
  // "AUDIO · 1 of 4".
  if (voices > 1) return fmt::format("{} \u00b7 1 of {}", label, voices);
  return std::string(label);
}

std::string Readout::number() const {
  // Only these two states blank the number. Listening and Silent still yield one, so draw can show
  // it in the header above the status words.
  if (status == ProbeStatus::NoPath || status == ProbeStatus::NotRunning) return {};
  switch (kind) {
    case Signal::Any:
    case Signal::Audio:
      // Both the held peak and the level must be non-positive or absent for the bare infinity.
      // With level 0 and held 0.5 the next line gives "−∞ dB rms · -6.0 pk".
      if (!(held > 0) && !(has_level && level > 0)) return "\u2212\u221e dB";
      if (has_level) return fmt::format("{} dB rms \u00b7 {} pk", db(level), db(held));
      return fmt::format("{} dB pk", db(held));
    case Signal::Control:
    case Signal::Phase:
      // Values that would round to zero are printed without a sign, since the signed format would
      // give "+0.000" or "-0.000" and flicker between them.
      if (std::fabs(last) < 0.0005f) return fmt::format("0.000 \u00b7 {:.2f} pk", held);
      return fmt::format("{:+.3f} \u00b7 {:.2f} pk", last, held);
    case Signal::Pitch: {
      const std::string reading = units::pitch_reading(last);
      // With no voice sounding, the pitch is one left over from earlier, and the suffix says so.
      if (per_voice && !sounding) return fmt::format("{} \u00b7 held", reading);
      return reading;
    }
    // Testing peak as well lets a short pulse show as HIGH even when last has already dropped.
    case Signal::Gate: return last > 0.5f || peak > 0.5f ? "HIGH" : "LOW";
  }
  return {};
}

std::string Readout::reading() const {
  if (status != ProbeStatus::Live) return std::string(status_words(status));
  return number();
}

// Gives the value that lies at the edge of the plot. Peaks above 1 are used as they are; quieter
// audio is magnified in 6 dB steps, so the scale does not follow each small change. The result is
// always positive, so draw can divide by it.
float Readout::scale() const {
  const float m = std::max(held, history_peak(history));
  if (m > 1.0f) return m;
  if (audio_like(kind) && m > 0.0f) {
    // Rounding down keeps the scale at or above the peak: 0.2 is about -14 dB, giving 2 steps, a
    // scale of -12 dB or 0.251, and a trace filling about 80% of the half height.
    const double steps = std::floor(-20.0 * std::log10(static_cast<double>(m)) / 6.0);
    // Ten steps limit the magnification to -60 dB, a scale of 0.001.
    const double j = std::clamp(steps, 0.0, 10.0);
    return static_cast<float>(std::pow(10.0, -6.0 * j / 20.0));
  }
  return 1.0f;
}

std::optional<std::string> Readout::scale_label() const {
  const float s = scale();
  // Full scale needs no label. The tolerance absorbs rounding from the power computed in scale().
  if (std::fabs(s - 1.0f) < 1e-6f) return std::nullopt;
  if (s < 1.0f && audio_like(kind)) return fmt::format("{:.0f} dB", 20.0 * std::log10(static_cast<double>(s)));
  return fmt::format("\u00b1{:.0f}", s);
}

std::string Readout::time_label() const {
  // A periodic view carries its own span, shown in milliseconds with a decimal below 10: 0.005 s
  // gives "5.0 ms", 0.02 s gives "20 ms". Otherwise the span depends on the kind alone.
  if (view) {
    const float ms = view_span * 1000.0f;
    return ms < 10.0f ? fmt::format("{:.1f} ms", ms) : fmt::format("{:.0f} ms", ms);
  }
  static constexpr std::array<float, 6> kSeconds = {0.5f, 0.5f, 3.0f, 3.0f, 3.0f, 2.0f};
  const float seconds = kSeconds[std::min<size_t>(static_cast<size_t>(kind), kSeconds.size() - 1)];
  return dorvek::serial::display_f32(seconds) + " s";
}

// Merges two sources keyed by the cable's source port: the live table for current values, and the
// shared probe for history, level and held peak. The status is derived last because it depends on
// the copied history.
Readout probe_readout(const Editor& editor, const Edge& cable, const NodeSet& active) {
  const Document& doc = editor.builder.doc();
  Readout out;
  out.kind = editor.signal_of(cable.from);
  if (const std::optional<NodeId> owner = doc.port_owner(cable.from))
    if (const NodeRecord* record = doc.node(*owner)) out.colour = canvas::block_colour(*editor.registry, *record);

  const auto reading = editor.live.find(cable.from);
  if (reading != editor.live.end()) {
    const shell::PortLive& live = reading->second;
    out.per_voice = live.per_voice;
    if (live.per_voice) {
      out.voices = live.voices.size();
      out.sounding = live.sounding();
      // An empty voice list falls back to the port's own last value, which also avoids calling
      // front() on nothing.
      out.last = live.voices.empty() ? live.last : live.voices.front().last;
      out.peak = live.burst();
    } else {
      out.last = live.last;
      out.peak = live.peak;
    }
  }

  const Probe& probe = editor.probe.trace.cable;
  // The probe follows one port at a time. If it is bound elsewhere, nothing is copied, the history
  // stays empty and the status can become Listening.
  if (probe.bound == cable.from) {
    out.history.reserve(probe.history.size());
    for (size_t i = 0; i < probe.history.size(); ++i) out.history.push_back(probe.history[i]);
    // Without a view, draw falls back to the history bars and time_label() to its fixed spans.
    if (probe.periodic && probe.has_view) out.view = probe.view;
    out.view_span = probe.view_span;
    out.period = probe.period;
    out.view_offset = probe.view_offset;
    out.has_level = probe.has_level;
    out.level = probe.level;
    out.held = probe.held;
  }

  // The tests run from the broadest cause to the narrowest, and the first match wins: a cable into
  // an inactive block reads NoPath even when nothing is running.
  const std::optional<NodeId> input_block = doc.port_owner(cable.to);
  if (!input_block || !active.contains(*input_block)) {
    out.status = ProbeStatus::NoPath;
  } else if (editor.live.empty()) {
    out.status = ProbeStatus::NotRunning;
  } else if (out.history.empty()) {
    // This must precede the all_of test, which is true for an empty range and would report Silent
    // before any point arrived.
    out.status = ProbeStatus::Listening;
  } else if (std::all_of(out.history.begin(), out.history.end(),
                         [](const TracePair& p) { return p.lo == 0.0f && p.hi == 0.0f; })) {
    out.status = ProbeStatus::Silent;
  } else {
    out.status = ProbeStatus::Live;
  }
  return out;
}

// Offsets the window from the anchor, then shifts it whole to stay inside the clip margins; its
// size never changes. A window 30 past the right limit gets dx = -30. If the clip is too small for
// it, the outer max lets the left and top edges win.
Rect window_rect(const Rect& clip, Pt anchor) {
  Rect w{anchor.x + kWindowOffset.x, anchor.y + kWindowOffset.y, 0, 0};
  w.x1 = w.x0 + kWindowWidth;
  w.y1 = w.y0 + kWindowHeight;
  const float dx = std::max(clip.x0 + kWindowMargin - w.x0, std::min(0.0f, clip.x1 - kWindowMargin - w.x1));
  const float dy = std::max(clip.y0 + kWindowMargin - w.y0, std::min(0.0f, clip.y1 - kWindowMargin - w.y1));
  return Rect{w.x0 + dx, w.y0 + dy, w.x1 + dx, w.y1 + dy};
}

void corner(paint::Painter& painter, paint::Anchor align, std::string_view text, Pt at) {
  const paint::FontChoice font = paint::proportional(9.0f);
  const Pt size = painter.measure(font, text);
  // Resolves the alignment to a left-top position by hand, because the backing box needs the
  // text's actual rectangle.
  Pt corner_at = at;
  if (align.x == paint::Align::End) corner_at.x -= size.x;
  if (align.x == paint::Align::Centre) corner_at.x -= size.x * 0.5f;
  if (align.y == paint::Align::End) corner_at.y -= size.y;
  if (align.y == paint::Align::Centre) corner_at.y -= size.y * 0.5f;
  painter.rect_filled(Rect{corner_at.x - 1.5f, corner_at.y, corner_at.x + size.x + 1.5f, corner_at.y + size.y}, 2.0f,
                      kCornerFill);
  (void)painter.text(corner_at, paint::kLeftTop, font, text, paint::theme::kSecondary);
}

void draw(paint::Painter& painter, const Rect& clip, const Readout& r, Pt anchor) {
  const Rect w = window_rect(clip, anchor);
  painter.rect_filled(w, 4.0f, kBackground);
  painter.rect_stroked(w, 4.0f, paint::Stroke{1.0f, r.colour.times(0.75f)});

  (void)painter.text(Pt{w.x0 + 6.0f, w.y0 + 9.5f}, paint::kLeftCentre, paint::proportional(9.0f), r.tag(),
                     r.colour.times(0.85f));
  const std::string number = r.number();
  if (!number.empty())
    (void)painter.text(Pt{w.x1 - 6.0f, w.y0 + 9.5f}, paint::kRightCentre, paint::medium(10.0f), number,
                       paint::theme::kText);

  const Rect plot{w.x0 + 5.0f, w.y0 + 18.0f, w.x1 - 5.0f, w.y1 - 4.0f};
  painter.rect_filled(plot, 2.0f, kPlot);
  // Any other status ends here, so the scale and time labels appear only beside a trace.
  if (r.status != ProbeStatus::Live) {
    (void)painter.text(plot.centre(), paint::kCentre, paint::proportional(9.0f), status_words(r.status),
                       paint::theme::kSecondary);
    return;
  }

  const float cy = (plot.y0 + plot.y1) * 0.5f;
  const float half = plot.height() * 0.5f - 1.0f;
  const float width = plot.width();
  // Spacing comes from the full capacity, not the current count, so a short history fills in from
  // the right without being stretched.
  const float step = width / static_cast<float>(kHistoryPoints);
  const float s = r.scale();
  // Screen y grows downward, hence the subtraction. Clamping keeps view points louder than the
  // scale inside the plot.
  const auto y = [&](float v) { return cy - std::clamp(v / s, -1.0f, 1.0f) * half; };
  const size_t n = std::max<size_t>(r.history.size(), 1);
  // The last entry sits on the right edge: with three points, index 2 is at plot.x1 and index 0
  // two steps to its left.
  const auto x = [&](size_t i) { return plot.x1 - static_cast<float>(n - 1 - i) * step; };
  const float bar = std::max(step, 1.0f);
  const paint::Stroke guide{0.6f, kGuide};

  if (audio_like(r.kind)) {
    painter.line(Pt{plot.x0, cy}, Pt{plot.x1, cy}, guide);
    if (r.view && !r.view->empty()) {
      // The band between the highs and the lows is not convex: a strip of triangles.
      std::vector<paint::MeshVertex> vertices;
      std::vector<uint32_t> indices;
      std::vector<Pt> upper, lower;
      vertices.reserve(r.view->size() * 2);
      for (const ViewPoint& p : *r.view) {
        const float px = plot.x0 + p.u * width;
        vertices.push_back({Pt{px, y(p.hi)}, {}, r.colour});
        vertices.push_back({Pt{px, y(p.lo)}, {}, r.colour});
        upper.push_back(Pt{px, y(p.hi)});
        lower.push_back(Pt{px, y(p.lo)});
      }
      for (uint32_t i = 0; i + 1 < r.view->size(); ++i) {
        // Vertices alternate high and low, so point i owns 2i and 2i + 1. Points 0 and 1 form the
        // triangles 0-1-2 and 1-3-2.
        const uint32_t a = 2 * i;
        indices.insert(indices.end(), {a, a + 1, a + 2, a + 1, a + 3, a + 2});
      }
      if (!indices.empty()) painter.mesh(vertices, indices);
      painter.polyline(upper, false, paint::Stroke{1.0f, r.colour});
      painter.polyline(lower, false, paint::Stroke{1.0f, r.colour});
    } else {
      for (size_t i = 0; i < r.history.size(); ++i) {
        const TracePair& p = r.history[i];
        // Each bar also covers the previous point's range, so jumps leave no gap: 0.1 to 0.2 after
        // 0.5 to 0.6 is drawn from 0.1 to 0.6.
        const TracePair& before = i == 0 ? p : r.history[i - 1];
        float top = y(std::max(p.hi, before.hi));
        float bottom = y(std::min(p.lo, before.lo));
        // A flat signal would give a bar of no height, so it is widened to 0.8 around its middle.
        if (bottom - top < 0.8f) {
          const float mid = (top + bottom) * 0.5f;
          top = mid - 0.4f;
          bottom = mid + 0.4f;
        }
        const float px = x(i);
        painter.rect_filled(Rect{px - bar, top, px, bottom}, 0.0f, r.colour);
      }
    }
    // The held peak is a magnitude, so it is mirrored below the centre. scale() includes it, which
    // keeps both lines within the plot.
    if (r.held > 0) {
      const paint::Stroke hold{0.7f, r.colour.times(0.5f)};
      painter.line(Pt{plot.x0, y(r.held)}, Pt{plot.x1, y(r.held)}, hold);
      painter.line(Pt{plot.x0, y(-r.held)}, Pt{plot.x1, y(-r.held)}, hold);
    }
  } else if (r.kind == Signal::Gate) {
    const float top = cy - 0.55f * half;
    const float base = cy + 0.55f * half;
    // Gates are drawn as on or off at a fixed height, independent of the scale.
    for (size_t i = 0; i < r.history.size(); ++i)
      if (r.history[i].hi > 0.5f) {
        const float px = x(i);
        painter.rect_filled(Rect{px - bar, top, px, base}, 0.0f, r.colour);
      }
    painter.line(Pt{plot.x0, base}, Pt{plot.x1, base}, guide);
  } else {
    painter.line(Pt{plot.x0, cy}, Pt{plot.x1, cy}, guide);
    // A line needs two points; each is the middle of its low and high.
    if (r.history.size() >= 2) {
      std::vector<Pt> points;
      points.reserve(r.history.size());
      for (size_t i = 0; i < r.history.size(); ++i)
        points.push_back(Pt{x(i), y((r.history[i].lo + r.history[i].hi) * 0.5f)});
      painter.polyline(points, false, paint::Stroke{1.2f, r.colour});
    }
  }

  // Labels are painted last so that their backing covers the trace beneath the text.
  if (const std::optional<std::string> label = r.scale_label())
    corner(painter, paint::kLeftTop, *label, Pt{plot.x0 + 2.0f, plot.y0 + 1.0f});
  corner(painter, paint::Anchor{paint::Align::Start, paint::Align::End}, r.time_label(),
         Pt{plot.x0 + 2.0f, plot.y1 - 1.0f});
}

// Defers to the inner object when there is one. The qualified base call bypasses virtual dispatch,
// so it cannot re-enter this override.
std::vector<std::string> ProbeLive::probes(const ModuleSpec& spec, const NodeRecord& node) const {
  return inner_ ? inner_->probes(spec, node) : LiveBodies::probes(spec, node);
}

void ProbeLive::push(Trace& trace, PortId port, Signal signal, std::span<const float> samples, float seconds_per_point,
                     std::optional<float> level) const {
  trace.port = port;
  trace.signal = signal;
  trace.seconds_per_point = seconds_per_point;
  trace.level = level;
  // Feeds the cable probe that probe_readout later reads as editor.probe.trace.cable; the
  // assignments above keep the trace's own fields in step with it. Unlike probes and absorb, this
  // does not forward to inner_.
  trace.cable.push_flat(port, signal, samples, seconds_per_point, level);
}

void ProbeLive::absorb(DisplayState& state, const telemetry::DisplayFrame& frame) const {
  if (inner_) inner_->absorb(state, frame);
  else LiveBodies::absorb(state, frame);
}

}  // namespace vesk::editor::cables
