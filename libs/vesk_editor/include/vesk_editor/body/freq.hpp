#pragma once
// The frequency-response body: a filter's magnitude response over 20 Hz to 20 kHz.
//
// Stateless body kinds (body/body.hpp): one shared object each, everything shown read from the
// drawing context. They answer their probes and height, keep every other operation's default and
// draw nothing.
//
// GUI thread, inside one editor frame.

#include "vesk_editor/body/body.hpp"

namespace vesk::editor::body::freq {

class FreqBody final : public Body {
 public:
  // A Filter kind with a primary input and output that both exist and carry audio, and at least
  // one param.
  static bool selects(const ModuleSpec& spec);
  std::span<const std::string_view> probes() const override;  // none
  // 34 points.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const FreqBody freq_body;

}  // namespace vesk::editor::body::freq
