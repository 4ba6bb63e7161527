#pragma once
// The envelope body: an envelope's shape from its attack, decay, sustain and release knobs.
//
// Stateless body kinds (body/body.hpp): one shared object each, everything shown read from the
// drawing context. They answer their probes and height, keep every other operation's default and
// draw nothing.
//
// GUI thread, inside one editor frame.

#include "vesk_editor/body/body.hpp"

namespace vesk::editor::body::envelope {

class EnvelopeBody final : public Body {
 public:
  std::span<const std::string_view> probes() const override;  // "out", "gate"
  // 34 points.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const EnvelopeBody envelope_body;

}  // namespace vesk::editor::body::envelope
