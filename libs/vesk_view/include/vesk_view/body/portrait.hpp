#pragma once
// The portrait body: a small picture of what a module family does (level, panning, mixing,
// dynamics, time and motion), drawn from the block's knob values.
//
// Stateless body kinds (body/body.hpp): one shared object each, everything shown read from the
// drawing context. They answer their probes and height, keep every other operation's default and
// draw nothing.
//
// GUI thread, inside one editor frame.

#include "vesk_view/body/body.hpp"
#include "vesk_view/paint/ink.hpp"
#include "vesk_editor/body/lookups.hpp"

namespace vesk::editor::paint::portrait {

using body::BlockContent;
using body::Body;
using body::Cx;

class PortraitBody final : public Body {
 public:
  body::BodyKind kind() const override { return body::BodyKind::Portrait; }
  void draw(const Cx& cx) const override;
};
extern const PortraitBody portrait_body;

// The width : height of a family's drawing box.
float aspect(Portrait family);

// The drawing box in a body rectangle: h0 = min(height, 30); width min(W, aspect × h0) (W when
// that is not a number); height min(width / aspect, h0); centred.
paint::Rect box(paint::Rect body, float aspect);

// The family's picture in the ink's box, from the block's knobs (and, for the panner and the
// crossfader, the live value of their port). A knob or live value that is not a finite number
// draws as the family's default; every count, amplitude and position is clamped first.
void draw(Portrait family, const body::ink::Ink& ink, const Cx& cx);

// A pitch interval of `octaves`: a ghost midline, three ghost cycles for unison and the main wave
// at 2^octaves times as many cycles (octaves clamped to ±4, the ratio to 0.2 … 5).
void interval(const body::ink::Ink& ink, float octaves);

}  // namespace vesk::editor::paint::portrait
