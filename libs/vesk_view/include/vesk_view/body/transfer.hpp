#pragma once
// The transfer body: the transfer curve of a shaper or phase kind, input level to output level,
// in a square plot centred in the body, with the axes at 0, the identity diagonal and a dot for
// every sounding voice at its current input. A phase input or output spans 0 … 1, any other
// −1.15 … 1.15. The curve is the analysis's sweep of 96 input levels through one instance of the
// kind at the block's settings.
//
// Stateless body kind (body/body.hpp): one shared object, no grab points, no edits.
//
// GUI thread, inside one editor frame.

#include "vesk_view/body/body.hpp"

namespace vesk::editor::body::transfer {

// The plot: a square of side min(W, H) centred in `body`.
Rect plot_square(const Rect& body);

class TransferBody final : public Body {
 public:
  BodyKind kind() const override { return BodyKind::Transfer; }
  void draw(const Cx& cx) const override;
};
extern const TransferBody transfer_body;

}  // namespace vesk::editor::body::transfer
