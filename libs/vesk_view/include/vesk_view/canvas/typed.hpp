#pragma once
// The block body region and its typed values: how a block lends its body a drawing context for
// the frame, routes the pointer to the body's handles, scrolls a zoomed view while a handle is
// dragged past its band, and turns double-clicks into edits (a note, an expression point or a
// breakpoint added) or into the typed value field of a step, an expression point or a breakpoint.
// While a drag of the block is in flight the body draws the drag's working note lane or sequence. Everything the pointer did goes into the block's `Collected` (applied by the block frame
// application right after the block); the body's axis band and pitch window go into `Gathered`
// for the next frame. The document is only read here.
//
// `body_region` and `body_fields` are block drawing's `body` and `fields` seams.
//
// GUI thread, inside the canvas frame, with the editor locked by the caller.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "vesk_view/body/steps.hpp"
#include "vesk_editor/controls/field.hpp"
#include "vesk_view/canvas/block/block.hpp"

namespace vesk::editor::canvas::typed {

using paint::Pt;

// The backdrop of a body that asks for an opaque band: (28, 31, 35, 255).
inline constexpr paint::Color32 kOpaqueBand = paint::Color32::stored(28, 31, 35, 255);
// The ring around a hovered or dragged handle.
inline constexpr paint::Color32 kHandleRing = paint::Color32::rgb(0xe8ecef);

// A handle's reacting rectangle: `hit` when the body gives one, else the anchor ± 5.5; a
// rectangle starting less than 9 below the block's top has its top moved there unless that would
// leave it under 9 tall.
paint::Rect handle_rect(std::optional<paint::Rect> hit, Pt anchor, float block_top);

// The view start after a frame of edge scrolling: the pointer's overshoot past the band's right
// edge less its overshoot past the left decides the direction; the start moves by span × 0.9 ×
// min(max(dt, 0), 0.1) and stays within 0 … 1 − span (span taken within 0.0001 … 1). None when
// nothing scrolls (no overshoot, or the whole sample in view).
std::optional<float> edge_scroll(float start, float span, const paint::Rect& band, float pointer_x, float dt_seconds);

// Whether the array holds pitches: its name's role is pitch, or it has no role and the kind an
// output of the pitch signal.
bool pitch_array(const ModuleSpec& spec, const ArraySpec& array);

// A step's field text: the note name for a pitch lane whose value lies on a semitone, else the
// number's seed text.
std::string step_text(bool pitch, float value);

// The typed field opened on step `index` of the array: its cell (0 when missing) as text, a note
// name on a pitch lane (`lane` 0) when 12 × value is within 0.001 of a whole number.
controls::field::OpenEntry step_edit_at(const NodeRecord& node, body::steps::Lane lane, NodeId id, ControlId array,
                                        size_t index);

// The body frame: the body's context, backdrop, drawing, bands and handles (block drawing's
// `body` seam).
void body_region(block::BlockCx& cx);
// The typed field open on one of the body's steps, expression points or breakpoints (block
// drawing's `fields` seam). A point removed meanwhile closes its field without an edit.
void body_fields(block::BlockCx& cx);

// `seams` with the body region and its fields filled in.
block::BlockSeams with_body(block::BlockSeams seams = {});

}  // namespace vesk::editor::canvas::typed
