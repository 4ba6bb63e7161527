#pragma once
// The pitch keyboard body: one octave of keys for a kind that lets a set of pitch classes through.
//
// Stateless body kinds (body/body.hpp): one shared object each, everything shown read from the
// drawing context. They answer their probes and height, keep every other operation's default and
// draw nothing.
//
// GUI thread, inside one editor frame.

#include "vesk_editor/body/body.hpp"

namespace vesk::editor::controls::pitchkeys {

using body::BlockContent;
using body::Body;
using body::Cx;

class KeyboardBody final : public Body {
 public:
  std::span<const std::string_view> probes() const override;  // "in"
  // 36 points.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const KeyboardBody keyboard_body;

}  // namespace vesk::editor::controls::pitchkeys
