#pragma once
// The schematic body: a Math or Logic kind's operator, or the glyph of an input, utility or
// routing kind, drawn large inside the block. Gates draw their outline and pins, a pin lit while
// its port reads high; the clock and gate processors draw an input and an output pulse train that
// follow the kind's knobs (steps, pulses, rotation, division, multiplier, count and spread, gate
// length, hysteresis, limits); the maths operators draw their sign. The selector glyph throws its
// arm by the live selector value.
//
// The symbol sits in a box of the picture's aspect centred in the body, at most 26 points high,
// drawn in the block's ink 1.3 points wide with faint guides. A knob the kind lacks, or whose value
// is not a finite number, draws with the picture's default (a knob read as a whole number follows
// `ink::knob_int`: NaN reads 0, infinities saturate), and every count is clamped before drawing, so
// no coordinate that is not a number reaches the painter. Point lists are built per call (49
// points at the most) and dropped.
//
// Stateless (body/body.hpp): one shared object, everything shown read from the drawing context.
//
// GUI thread, inside one editor frame.

#include "vesk_view/body/body.hpp"
#include "vesk_view/paint/ink.hpp"
#include "vesk_editor/body/lookups.hpp"

namespace vesk::editor::body::schematic {

class SchematicBody final : public Body {
 public:
  BodyKind kind() const override { return BodyKind::Schematic; }
  // The kind's symbol (`symbol`): its operator, else its glyph; nothing without one.
  void draw(const Cx& cx) const override;
};
extern const SchematicBody schematic_body;

inline constexpr size_t kOpCount = 29;

// The operator's name as written in code ("ClockDivide").
std::string_view name(Op op);
// The width : height of a symbol's box: the operator's own, or the glyph's.
float aspect(Op op);
float aspect(const Symbol& symbol);

// The symbol's box in a body rectangle: h0 = min(height, 26); width min(W, aspect × h0) (W when
// that is not a number); height min(width / aspect, h0); centred.
paint::Rect box(paint::Rect body, float aspect);

// The inks over a box: the main ink 1.3 points in the block's colour, the ghost ink 1 point in
// the text colour at 20 %.
ink::Ink inks(paint::Painter& painter, paint::Rect box, paint::Color32 colour);

// The operator's picture in the ink's box, from the block's knobs; the gates (And, Or, Xor, Not)
// then their pins: a pin whose port reads above 0.5 on any voice draws its stub 1.3 points wide
// in #f4f6f8 and a 2.6-point dot, any other its stub in the main ink and a small dot.
void draw(Op op, const ink::Ink& ink, const Cx& cx);

}  // namespace vesk::editor::body::schematic
