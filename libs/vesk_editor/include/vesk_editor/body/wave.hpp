#pragma once
// The wave body: one to three cycles of the wave an oscillator, LFO or phase shaper plays.
//
// Stateless body kinds (body/body.hpp): one shared object each, everything shown read from the
// drawing context. They answer their probes and height, keep every other operation's default and
// draw nothing.
//
// GUI thread, inside one editor frame.

#include "vesk_editor/body/body.hpp"

namespace vesk::editor::body::wave {

class WaveBody final : public Body {
 public:
  std::span<const std::string_view> probes() const override;  // "phase", "out"
  // 34 points.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const WaveBody wave_body;

}  // namespace vesk::editor::body::wave
