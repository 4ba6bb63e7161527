#pragma once
// The portrait body: a small picture of what a module family does (level, panning, mixing,
// dynamics, time and motion), drawn from the block's knob values.
//
// Stateless body kinds (body/body.hpp): one shared object each, everything shown read from the
// drawing context. They answer their probes and height, keep every other operation's default and
// draw nothing.
//
// GUI thread, inside one editor frame.

#include "vesk_editor/body/body.hpp"

namespace vesk::editor::paint::portrait {

using body::BlockContent;
using body::Body;
using body::Cx;

class PortraitBody final : public Body {
 public:
  std::span<const std::string_view> probes() const override;  // "pan", "mix"
  // 34 points.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const PortraitBody portrait_body;

}  // namespace vesk::editor::paint::portrait
