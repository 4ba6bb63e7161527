// The transfer body.

#include "vesk_view/body/transfer.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "vesk_view/paint/theme.hpp"
#include "vesk_engine/analysis/response.hpp"

namespace vesk::editor::body::transfer {

using paint::Color32;
using paint::Stroke;

namespace {

// Sets both how many inputs `draw` sweeps and the room in its `curve` array, so counts taken from
// the sweep are cut to it before use.
constexpr size_t kSweepPoints = 96;

// Matches direction as well as name, so an input and an output that share a name are told apart.
// False when no port matches.
bool port_is_phase(const ModuleSpec& spec, std::string_view name, PortDir dir) {
  for (const PortSpec& port : spec.ports)
    if (port.name == name && port.dir == dir) return port.signal == Signal::Phase;
  return false;
}

// The plot's mapping from (input, output) to the square.
struct TransferPlot {
  Rect square;
  float in_low, in_span, out_low, out_span;

  // Screen y grows downward, so outputs are measured up from `y1`. With a low of -1.15 and a span
  // of 2.3, an input of 0 lands at 1.15 / 2.3, halfway across. Values off the scale stick to the
  // edge, and an output that is not finite is drawn as 0.
  Pt at(float a, float b) const {
    if (!std::isfinite(b)) b = 0.0f;
    const float s = square.width();
    return {square.x0 + s * std::clamp((a - in_low) / std::max(in_span, 0.000001f), 0.0f, 1.0f),
            square.y1 - s * std::clamp((b - out_low) / std::max(out_span, 0.000001f), 0.0f, 1.0f)};
  }
};

}  // namespace

const TransferBody transfer_body{};

// The largest centred square: a 200 by 120 body gives a side of 120 that starts 40 in from the
// left. A negative size gives a side of 0.
Rect plot_square(const Rect& body) {
  const float s = std::max(std::min(body.width(), body.height()), 0.0f);
  const float x0 = body.x0 + (body.width() - s) * 0.5f;
  const float y0 = body.y0 + (body.height() - s) * 0.5f;
  return {x0, y0, x0 + s, y0 + s};
}

void TransferBody::draw(const Cx& cx) const {
  const ModuleSpec& spec = cx.spec;
  if (!spec.primary_in || !spec.primary_out) return;
  paint::Painter& p = cx.painter;
  const bool phase_in = port_is_phase(spec, *spec.primary_in, PortDir::Input);
  const bool phase_out = port_is_phase(spec, *spec.primary_out, PortDir::Output);
  // A phase axis covers exactly 0 to 1; other signals get 0.15 of margin beyond -1 and 1.
  const TransferPlot plot{plot_square(cx.rect), phase_in ? 0.0f : -1.15f, phase_in ? 1.0f : 2.3f,
                          phase_out ? 0.0f : -1.15f, phase_out ? 1.0f : 2.3f};
  const Rect& q = plot.square;
  const Stroke axis{1.0f, paint::theme::kText.times(0.13f)};
  const float y0 = plot.at(plot.in_low, 0.0f).y;
  p.line({q.x0, y0}, {q.x1, y0}, axis);
  const float x0 = plot.at(0.0f, plot.out_low).x;
  p.line({x0, q.y0}, {x0, q.y1}, axis);
  p.line(plot.at(-1.0f, -1.0f), plot.at(1.0f, 1.0f), {1.0f, paint::theme::kText.times(0.18f)});

  const float r0 = phase_in ? 0.0f : -1.0f;
  const std::vector<float> inputs = analysis::ramp(kSweepPoints, r0, 1.0f);
  // A knob's current value wins over its default; a control the spec has no knob for yields
  // nothing.
  const analysis::KnobValues knobs = [&](uint16_t control) -> std::optional<float> {
    if (std::optional<float> v = cx.param(ControlId{control})) return v;
    if (const KnobSpec* knob = spec.knob(control)) return knob->default_value;
    return std::nullopt;
  };
  const std::optional<std::vector<float>> outputs = analysis::sweep(spec, knobs, inputs, cx.sample_rate);
  if (!outputs) return;
  // The sweep may return fewer outputs than inputs; `n` bounds both the curve and the dots.
  const size_t n = std::min(kSweepPoints, outputs->size());
  std::array<Pt, kSweepPoints> curve;
  for (size_t i = 0; i < n; ++i) curve[i] = plot.at(inputs[i], (*outputs)[i]);
  p.polyline(std::span<const Pt>(curve.data(), n), false, {cx.ink.transparent() ? 0.0f : 1.6f, cx.ink});

  const shell::PortLive* live = cx.live_at(*spec.primary_in);
  if (live == nullptr) return;
  const Color32 halo = paint::theme::kLit.times(0.22f);
  const auto dot = [&](float value) {
    if (std::isnan(value)) return;
    const float a = std::clamp(value, r0, 1.0f);
    // The height comes from the nearest swept sample while x stays exact: for a range of -1 to 1,
    // a value of 0 gives 0.5 * 95 = 47.5, which rounds to sample 48. NaN has to be gone by here,
    // as the clamp would let it through to the rounding.
    const size_t i = std::min<size_t>(
        static_cast<size_t>(std::lround((a - r0) / std::max(1.0f - r0, 0.000001f) * float(kSweepPoints - 1))),
        kSweepPoints - 1);
    if (i >= n) return;
    const Pt at = plot.at(a, (*outputs)[i]);
    p.circle_filled(at, 4.1f, halo);
    p.circle_filled(at, 2.6f, paint::theme::kLit);
  };
  if (live->per_voice)
    for (const shell::VoiceReading& v : live->voices) dot(v.last);
  else
    dot(live->last);
}

}  // namespace vesk::editor::body::transfer
