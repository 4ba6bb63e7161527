#pragma once
// The transfer body: the transfer curve of a shaper or phase kind, input level to output level.
//
// Stateless body kinds (body/body.hpp): one shared object each, everything shown read from the
// drawing context. They answer their probes and height, keep every other operation's default and
// draw nothing.
//
// GUI thread, inside one editor frame.

#include "vesk_editor/body/body.hpp"

namespace vesk::editor::body::transfer {

class TransferBody final : public Body {
 public:
  std::span<const std::string_view> probes() const override;  // "in", "phase"
  // 34 points.
  float height(const BlockContent& content) const override;
  void draw(const Cx& cx) const override;
};
extern const TransferBody transfer_body;

}  // namespace vesk::editor::body::transfer
