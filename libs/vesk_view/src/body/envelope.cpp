/*
 * Draws a node's envelope as a curve built from its attack, decay, sustain and release knobs, and
 * turns drags on the curve's handles into knob edits. EnvCurve::of gathers the values and polyline
 * turns them into points tagged by stage; the fill, the handles and the voice dots are all placed
 * by those points. Drawing and handle lookup each rebuild the curve from the same context, which
 * keeps the handles on the drawn line. A drag does not consult the curve: it reads the pointer as
 * a fraction of the body's width or height.
 */
#include "vesk_view/body/envelope.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "vesk_view/paint/theme.hpp"
#include "vesk_node/vocab.hpp"

namespace vesk::editor::body::envelope {

namespace {

using paint::Color32;
using paint::theme::kLit;

constexpr Color32 kGridLine = Color32::rgb(0x2d3238);
// Segments per stage that has a width. A full curve then has 15 attack points, 14 decay, 1 plateau
// and 14 release, 44 in all; kMostCurvePoints has to cover that, since draw fills fixed arrays
// sized by it.
constexpr int kStageSteps = 14;
constexpr size_t kMostVoiceDots = 6;

const PortSpec* knob_port(const ModuleSpec& spec, std::string_view name) {
  for (const PortSpec& port : spec.ports)
    if (port.name == name && port.knob) return &port;
  return nullptr;
}

// The way back from a handle's control to its port, whose name tells drag which axis to read.
const PortSpec* knob_port_of(const ModuleSpec& spec, ControlId control) {
  for (const PortSpec& port : spec.ports)
    if (port.knob && ControlId{port.knob->control} == control) return &port;
  return nullptr;
}

// As `Cx::knob` reads it: the node's stored value, else the kind's declared default.
std::optional<float> knob_value(const ModuleSpec& spec, const NodeRecord& node, std::string_view name) {
  const PortSpec* port = knob_port(spec, name);
  if (!port) return std::nullopt;
  const ControlId control{port->knob->control};
  if (std::optional<float> stored = node.param(control)) return stored;
  if (const ParamSpec* declared = spec.param(control.value)) return declared->default_value;
  return std::nullopt;
}

float weight_of(float time) { return time > 0.0f && std::isfinite(time) ? std::pow(time, 0.35f) : 0.0f; }

// The anchors of the handles on a curve: the attack's end, the decay's (and the sustain's) and
// the release's; none where the curve has no such point.
struct Anchors {
  std::optional<size_t> attack, decay, release;
};

Anchors anchors_of(const std::vector<CurvePoint>& curve) {
  Anchors a;
  // Takes the first point past the attack stage, which is one step into the stage that follows the
  // peak.
  for (size_t i = 0; i < curve.size(); ++i)
    if (curve[i].stage != CurvePoint::Attack) {
      a.attack = i;
      break;
    }
  std::optional<size_t> last_decay, last_drawn;
  for (size_t i = 0; i < curve.size(); ++i) {
    if (curve[i].stage == CurvePoint::Decay) last_decay = i;
    if (curve[i].stage != CurvePoint::Tail) last_drawn = i;
  }
  // With a plateau the last Decay point is the plateau's end. A curve with neither release nor
  // sustain has no Decay points at all, so its last drawn point serves for decay and release
  // alike.
  a.decay = last_decay ? last_decay : last_drawn;
  a.release = last_drawn;
  return a;
}

}  // namespace

const EnvelopeBody envelope_body{};

// An exponential decay shifted and scaled to run from exactly 1 at t = 0 to 0 at t = 1, since
// exp(−3.2) is 0.0407622. Halfway it is already down to about 0.168.
float fall(float t) { return (std::exp(-3.2f * t) - 0.0407622f) / 0.9592378f; }

EnvCurve EnvCurve::of(const ModuleSpec& spec, const NodeRecord& node) {
  EnvCurve c;
  c.attack = knob_value(spec, node, "attack").value_or(0.01f);
  c.decay = knob_value(spec, node, "decay").value_or(0.2f);
  c.release = knob_value(spec, node, "release").value_or(0.2f);
  const std::optional<float> sustain = knob_value(spec, node, "sustain");
  c.sustain = sustain.value_or(0.0f);
  // A sustain counts only when a value was found for it, whereas a release counts as soon as its
  // port has a knob.
  c.has_sustain = sustain.has_value();
  c.has_release = knob_port(spec, "release") != nullptr;
  return c;
}

std::vector<CurvePoint> EnvCurve::polyline(Rect r) const {
  const float w = r.width(), h = r.height();
  const float wa = weight_of(attack), wd = weight_of(decay), wr = has_release ? weight_of(release) : 0.0f;
  const float plateau = has_sustain ? 0.16f * w : 0.0f;
  const float total = wa + wd + wr;
  float attack_w = 0, decay_w = 0, release_w = 0;
  if (total > 0.0f) {
    const float room = std::max(w - plateau, 0.0f);
    // Each stage with a time gets at least 0.08 before the shares are scaled to fill the room
    // again. At w = 100 with a sustain the room is 84; times 0.001, 1 and 1 give shares 0.08,
    // 0.479 and 0.479, so the attack is about 6.5 wide. A stage without a time stays at 0.
    const auto share = [&](float weight) { return weight > 0.0f ? std::max(weight / total, 0.08f) : 0.0f; };
    const float sa = share(wa), sd = share(wd), sr = share(wr);
    const float sum = sa + sd + sr;
    attack_w = room * sa / sum;
    decay_w = room * sd / sum;
    release_w = room * sr / sum;
  }
  const float s = has_sustain ? std::clamp(sustain, 0.0f, 1.0f) : 0.0f;
  const auto y_of = [&](float level) { return r.y1 - std::clamp(level, 0.0f, 1.0f) * h; };
  // A stage of no width still takes one step, which draws it as a vertical jump and avoids
  // dividing by 0.
  const auto steps_of = [](float width) { return width > 0.0f ? kStageSteps : 1; };

  std::vector<CurvePoint> out;
  out.reserve(kMostCurvePoints);
  const int na = steps_of(attack_w);
  for (int i = 0; i <= na; ++i) {
    const float t = float(i) / float(na);
    out.push_back({r.x0 + t * attack_w, y_of(1.0f - fall(t)), CurvePoint::Attack});
  }
  const float attack_end = r.x0 + attack_w;
  const int nd = steps_of(decay_w);
  // Without a release the fall is tagged Release, so voice_points has somewhere to place a voice
  // whose gate is low.
  const uint8_t decay_tag = has_release ? CurvePoint::Decay : CurvePoint::Release;
  for (int i = 1; i <= nd; ++i) {
    const float t = float(i) / float(nd);
    out.push_back({attack_end + t * decay_w, y_of(fall(t) * (1.0f - s) + s), decay_tag});
  }
  const float decay_end = attack_end + decay_w;
  if (plateau > 0.0f) out.push_back({decay_end + plateau, y_of(s), CurvePoint::Decay});
  const float plateau_end = decay_end + plateau;
  if (has_release) {
    const int nr = steps_of(release_w);
    for (int i = 1; i <= nr; ++i) {
      const float t = float(i) / float(nr);
      out.push_back({plateau_end + t * release_w, y_of(fall(t) * s), CurvePoint::Release});
    }
  }
  // The stages and plateau fill the width whenever any time is positive, so this point is needed
  // when all of them weigh nothing.
  if (out.back().x < r.x1 - 0.5f) out.push_back({r.x1, y_of(0.0f), CurvePoint::Tail});
  return out;
}

// Picks one curve point for each voice worth showing: the one whose height is closest to the
// voice's level, within the stage its gate suggests.
std::vector<size_t> voice_points(const Cx& cx, const std::vector<CurvePoint>& curve) {
  std::vector<size_t> out;
  const shell::PortLive* live = cx.live_at("out");
  if (!live || curve.empty()) return out;
  const shell::PortLive* gate = cx.live_at("gate");
  float ymin = curve.front().y, ymax = curve.front().y;
  for (const CurvePoint& p : curve) {
    ymin = std::min(ymin, p.y);
    ymax = std::max(ymax, p.y);
  }
  // A port without per-voice readings is treated as one voice with key 0. The span below points at
  // this local, so it has to outlive the loop.
  const shell::VoiceReading single{0, live->last, live->peak, live->single.peak_rose};
  const std::span<const shell::VoiceReading> voices =
      live->per_voice ? std::span<const shell::VoiceReading>(live->voices) : std::span(&single, 1);
  out.reserve(voices.size());
  for (const shell::VoiceReading& voice : voices) {
    const float v = std::isnan(voice.peak) ? 0.0f : std::clamp(voice.peak, 0.0f, 1.0f);
    // A silent voice is left out unless its peak has just risen, which marks the start of an
    // attack.
    if (v < 0.0001f && !voice.peak_rose) continue;
    std::optional<bool> gate_high;
    if (gate) {
      if (gate->per_voice) {
        for (const shell::VoiceReading& g : gate->voices)
          if (g.key == voice.key) {
            gate_high = g.last > 0.5f;
            break;
          }
      } else if (voice.key == 0) {
        gate_high = gate->last > 0.5f;
      }
    }
    // Without a matching gate the rise stands in for it: a rising voice goes to the attack, any
    // other to the release.
    const bool high = gate_high.value_or(voice.peak_rose);
    const uint8_t stage = !high ? CurvePoint::Release : voice.peak_rose ? CurvePoint::Attack : CurvePoint::Decay;
    const float ty = ymax - v * std::max(ymax - ymin, 1.0f);
    std::optional<size_t> best, nearest;
    for (size_t i = 0; i < curve.size(); ++i) {
      const float d = std::fabs(curve[i].y - ty);
      if (!nearest || d < std::fabs(curve[*nearest].y - ty)) nearest = i;
      if (curve[i].stage == stage && (!best || d < std::fabs(curve[*best].y - ty))) best = i;
    }
    // The curve is not empty here, so nearest is set; it serves when no point carries the wanted
    // stage.
    out.push_back(best ? *best : *nearest);
  }
  return out;
}

void EnvelopeBody::draw(const Cx& cx) const {
  const Rect& r = cx.rect;
  const float h = r.height();
  for (const float q : {0.25f, 0.5f, 0.75f})
    cx.painter.line({r.x0, r.y1 - q * h}, {r.x1, r.y1 - q * h}, {1.0f, kGridLine});

  const std::vector<CurvePoint> curve = EnvCurve::of(cx.spec, cx.node).polyline(r);

  // The area under the curve, closed along the bottom edge: x never runs back, so it is one strip
  // of quads down to the bottom.
  std::array<paint::MeshVertex, 2 * (kMostCurvePoints + 1)> vertices{};
  std::array<uint32_t, 6 * kMostCurvePoints> indices{};
  const Color32 fill = cx.ink.times(0.14f);
  size_t nv = 0, ni = 0;
  const auto column = [&](Pt top) {
    vertices[nv++] = {top, {}, fill};
    vertices[nv++] = {{top.x, r.y1}, {}, fill};
    if (nv < 4) return;
    const auto k = static_cast<uint32_t>(nv - 2);
    // Two triangles join this column to the one before: at the second column k is 2, giving 0, 1,
    // 2 and 1, 3, 2.
    for (const uint32_t i : {k - 2, k - 1, k, k - 1, k + 1, k}) indices[ni++] = i;
  };
  for (const CurvePoint& p : curve) column({p.x, p.y});
  if (curve.back().x < r.x1) column({r.x1, r.y1});
  cx.painter.mesh(std::span(vertices.data(), nv), std::span(indices.data(), ni));

  std::array<Pt, kMostCurvePoints> line{};
  for (size_t i = 0; i < curve.size(); ++i) line[i] = {curve[i].x, curve[i].y};
  cx.painter.polyline(std::span(line.data(), curve.size()), false, {cx.ink.transparent() ? 0.0f : 1.5f, cx.ink});

  for (const BodyHandle& handle : handles(cx)) cx.painter.circle_filled(handle.anchor, 3.4f, cx.ink);

  if (!cx.live_at("out")) return;
  std::vector<size_t> voices = voice_points(cx, curve);
  const Color32 halo = kLit.times(0.22f);
  const auto dot = [&](size_t i) {
    const Pt at{curve[i].x, curve[i].y};
    cx.painter.circle_filled(at, 4.1f, halo);
    cx.painter.circle_filled(at, 2.6f, kLit);
  };
  if (voices.size() <= kMostVoiceDots) {
    for (const size_t i : voices) dot(i);
    return;
  }
  // Past six voices the dots give way to a band from the lowest to the highest curve index with
  // three dots on it: the ends and the lower median, which is the fourth of eight. The sort is
  // what makes front, back and middle mean this.
  std::sort(voices.begin(), voices.end());
  const size_t first = voices.front(), last = voices.back();
  if (last - first + 1 >= 2)
    cx.painter.polyline(std::span(line.data() + first, last - first + 1), false, {5.2f, kLit.times(0.16f)});
  dot(first);
  dot(voices[(voices.size() - 1) / 2]);
  dot(last);
}

std::vector<BodyHandle> EnvelopeBody::handles(const Cx& cx) const {
  std::vector<BodyHandle> out;
  const std::vector<CurvePoint> curve = EnvCurve::of(cx.spec, cx.node).polyline(cx.rect);
  const Anchors a = anchors_of(curve);
  const auto add = [&](std::string_view name, std::optional<size_t> at) {
    const PortSpec* port = knob_port(cx.spec, name);
    if (!port || !at) return;
    out.push_back({HandleId::knob(ControlId{port->knob->control}), {curve[*at].x, curve[*at].y}});
  };
  add("attack", a.attack);
  add("decay", a.decay);
  // Sustain shares the decay's anchor, as both meet at the end of the plateau.
  add("sustain", a.decay);
  add("release", a.release);
  return out;
}

BodyEdit EnvelopeBody::drag(const Cx& cx, HandleId id, Pt pointer) const {
  if (id.kind != HandleId::Kind::Knob) return {};
  const PortSpec* port = knob_port_of(cx.spec, id.control);
  if (!port) return {};
  const KnobSpec& knob = *port->knob;
  const Rect& r = cx.rect;
  if (port->name == "sustain") {
    const float t = std::clamp((r.y1 - pointer.y) / std::max(r.height(), 1.0f), 0.0f, 1.0f);
    return {BodyEdit::SetKnob{id.control, knob.min + (knob.max - knob.min) * t}};
  }
  // The x position over the whole body is the knob's travel, passed through its taper; only
  // sustain reads height, and linearly. The floor of 1 on the size prevents a division by 0.
  const float t = std::clamp((pointer.x - r.x0) / std::max(r.width(), 1.0f), 0.0f, 1.0f);
  return {BodyEdit::SetKnob{id.control, taper_value(knob.taper, knob.taper_param, t, knob.min, knob.max)}};
}

}  // namespace vesk::editor::body::envelope
