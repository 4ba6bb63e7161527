#pragma once
// The sampler body: a sampler block's sample as a waveform with its slice, live window and playheads.
//
// Stateless body kinds (body/body.hpp): one shared object each, everything shown read from the
// drawing context. They answer their probes and height, keep every other operation's default and
// draw nothing.
//
// GUI thread, inside one editor frame.

#include "vesk_editor/body/body.hpp"

namespace vesk::editor::body::sampler {

class SamplerBody final : public Body {
 public:
  // A knob port `begin` and a knob port `length` both carrying phase, and an input `scan` without
  // a knob carrying phase.
  static bool selects(const ModuleSpec& spec);
  std::span<const std::string_view> probes() const override;  // "pos", "scan"
  // 112 points.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
  bool opaque_band() const override { return true; }
};
extern const SamplerBody sampler_body;

}  // namespace vesk::editor::body::sampler
