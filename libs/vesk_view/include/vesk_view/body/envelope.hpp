#pragma once
// The envelope body: an envelope's shape from its attack, decay, sustain and release knobs as a
// filled curve over a faint grid, a grab point on each stage (dragging sets that knob: the sustain
// from the pointer's height, the times from its horizontal position through the knob's taper), and
// where every sounding voice is on the curve.
//
// Stateless body kind (body/body.hpp): one shared object; the curve is rebuilt from the knob values
// on every call.
//
// GUI thread, inside one editor frame.

#include <cstdint>
#include <vector>

#include "vesk_view/body/body.hpp"

namespace vesk::editor::body::envelope {

// One point of the drawn curve, with the stage it belongs to.
struct CurvePoint {
  enum Stage : uint8_t { Attack = 0, Decay = 1, Release = 2, Tail = 3 };
  float x = 0, y = 0;
  uint8_t stage = Attack;
  bool operator==(const CurvePoint&) const = default;
};

// The most points a curve has: 15 attack, 14 decay, 1 plateau, 14 release, 1 tail.
inline constexpr size_t kMostCurvePoints = 45;

struct EnvCurve {
  // Each the knob's stored value, else its declared default; without the knob: attack 0.01,
  // decay 0.2, release 0.2, sustain 0.
  float attack = 0.01f, decay = 0.2f, sustain = 0.0f, release = 0.2f;
  bool has_sustain = false;  // the kind has a `sustain` knob with a value
  bool has_release = false;  // the kind has a `release` knob

  static EnvCurve of(const ModuleSpec& spec, const NodeRecord& node);
  // The curve across `r`: attack, decay (tagged release when the curve has no release stage), the
  // sustain plateau, release, and a tail to the right edge.
  std::vector<CurvePoint> polyline(Rect r) const;
};

// The shape's fall from 1 at t = 0 to 0 at t = 1: (e^(−3.2 t) − 0.0407622) / 0.9592378.
float fall(float t);

// Which curve point each voice of the "out" reading sits at, by its level and its stage (from the
// "gate" reading of the same voice, else its rising mark); quiet voices left out.
std::vector<size_t> voice_points(const Cx& cx, const std::vector<CurvePoint>& curve);

class EnvelopeBody final : public Body {
 public:
  BodyKind kind() const override { return BodyKind::Envelope; }
  void draw(const Cx& cx) const override;
  // `attack`, `decay`, `sustain` (beside the decay's) and `release`, for the knobs the kind has.
  std::vector<BodyHandle> handles(const Cx& cx) const override;
  BodyEdit drag(const Cx& cx, HandleId id, Pt pointer) const override;
};
extern const EnvelopeBody envelope_body;

}  // namespace vesk::editor::body::envelope
