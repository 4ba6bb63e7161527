#pragma once
// The modulation readers of a block: what a cable arriving at a knob shows (`mod_in`), how an end
// of a cable is named in texts (`endpoint_name`), and how a modulation handle's drag turns into a
// cable depth frame by frame (`depth_drag_frame`); the output a block offers to the assign gesture
// (`assign_source`), the assign button's look (`assign_chip`) and the places trims hang from
// (`TrimAnchor`).
//
// GUI thread, inside a canvas frame, with the editor locked by the caller.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "vesk_contract/id.hpp"
#include "vesk_view/controls/knob/face.hpp"
#include "vesk_editor/editor/value.hpp"
#include "vesk_editor/shell/live.hpp"
#include "vesk_view/canvas/block/sockets.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::canvas::modulation {

using controls::knob::ModIn;

// The colour of a cable whose source port no block owns.
inline constexpr paint::Color32 kOwnerless = paint::Color32::rgb(0xe8ecef);  // (232, 236, 239)
// Points of vertical travel that dial a depth through 1.0.
inline constexpr float kDepthTravel = 150.0f;
// Depths nearer 0 than this snap to exactly 0.
inline constexpr float kDepthSnap = 0.02f;

// "{node}.{port}" of the block that owns the port and the port's name in its table: "Osc.cutoff";
// "Osc.?" when the owner's table lacks the port; "?" when no block owns it.
std::string endpoint_name(const Editor& editor, PortId port);

// The cable as a knob shows it: the colour of its source block (its own colour, else its kind's
// category, 17's for a kind the registry lacks; `kOwnerless` without an owner), its amount, and
// the source's live level: the recent peak when the reading keeps one, else its last value; 0
// without a reading.
ModIn mod_in(const Editor& editor, const Edge& cable, const std::map<PortId, shell::PortLive>& live);

// What a handle's response did this frame, as the depth drag reads it.
struct HandleDrag {
  bool dragged = false;  // held and moving (or held after moving)
  bool started = false;  // this is the drag's first frame
  float dy = 0;          // the pointer's vertical move this frame, screen points (down positive)
  float scale = 1;       // the block layer's inverse scale: canvas units per screen point
};

// The cable's new depth while its handle is dragged; none when it is not. The drag goes on from
// the editor's cable-depth drag when that is this cable's and began in an earlier frame, else from
// `depth`; moving up 150 units raises the depth by 1; the result is kept within −1 … 1 and a depth
// nearer 0 than 0.02 becomes 0.
std::optional<std::pair<Edge, float>> depth_drag_frame(const EdgeDrag& current, const HandleDrag& drag,
                                                       const Edge& cable, float depth);

// A depth as a whole percentage: "50%", "100%", "-25%".
std::string percent(float depth);

// The output a block offers as a modulation source: the first control output of a kind in the
// phase, LFO, envelope, maths, logic or random categories; none for any other block, a kind the
// registry lacks, or a node without that port.
std::optional<PortId> assign_source(const Editor& editor, NodeId node);

// The assign button in `rect`: lit (the colour as it is, else × 0.28) when armed here or hovered;
// armed, the square grown by 1 tinted with the colour × 0.22 (radius 2); then a dot, a line and an
// arrowhead pointing right across its middle.
void assign_chip(paint::Painter& painter, const paint::Rect& rect, paint::Color32 colour, bool lit, bool armed);

// A place where trims hang: an input socket on the block's edge (kind 0, at the socket's centre) or
// a knob socket of the shelf (kind 1, at the knob's `left` 14 units below the block).
struct TrimAnchor {
  std::string_view port_name;
  uint8_t kind = 0;
  block::KnobSocket knob;  // kind 1 only
  PortId port;
  paint::Pt at;            // block-layer units
};

}  // namespace vesk::editor::canvas::modulation
