#pragma once
// The curve body: one row per lane of a kind's growable lane tail, each lane's drawn sequence over
// one cycle.
//
// Stateless body kinds (body/body.hpp): one shared object each, everything shown read from the
// drawing context. They answer their probes and height, keep every other operation's default and
// draw nothing.
//
// GUI thread, inside one editor frame.

#include "vesk_editor/body/body.hpp"

namespace vesk::editor::body::curve {

class CurveBody final : public Body {
 public:
  std::span<const std::string_view> probes() const override;  // "phase", "clock"
  // 36 per lane (at least one) when the content's tail declares a control base and no lane knob;
  // else 36.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const CurveBody curve_body;

}  // namespace vesk::editor::body::curve
