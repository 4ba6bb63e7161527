#pragma once
// The clip body: the face of a free-timed note lane (the clip), its phrase over its length.
//
// Stateless body kinds (body/body.hpp): one shared object each, everything shown read from the
// drawing context. They answer their probes and height, keep every other operation's default and
// draw nothing.
//
// GUI thread, inside one editor frame.

#include "vesk_editor/body/body.hpp"

namespace vesk::editor::body::clip {

class ClipBody final : public Body {
 public:
  std::span<const std::string_view> probes() const override;  // "phase"
  // 55 points.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const ClipBody clip_body;

}  // namespace vesk::editor::body::clip
