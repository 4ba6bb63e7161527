#pragma once
// The schematic body: a Math or Logic kind's operator, or the glyph of an input, utility or
// routing kind, drawn large inside the block.
//
// Stateless body kinds (body/body.hpp): one shared object each, everything shown read from the
// drawing context. They answer their probes and height, keep every other operation's default and
// draw nothing.
//
// GUI thread, inside one editor frame.

#include "vesk_editor/body/body.hpp"

namespace vesk::editor::body::schematic {

class SchematicBody final : public Body {
 public:
  std::span<const std::string_view> probes() const override;  // "a", "b", "in", "out", "sel"
  // 22 points.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const SchematicBody schematic_body;

}  // namespace vesk::editor::body::schematic
