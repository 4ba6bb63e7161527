#pragma once
// A cable's geometry and the frame's cable pass. A cable runs from its output socket to its input
// socket along one of four shapes: a plain S-curve, a straight segment between sockets close
// together, a climb from below a block into one of its knob sockets (climb.hpp), or a detour that
// steers a backward cable around the blocks. This header owns
//
// - the shapes and how each becomes a polyline (`sample`, through cubic knots: `bent` rounds the
//   corners of a polyline, `climb_knots` makes a climb, `sample_knots` samples the cubics);
// - the shape rule every caller shares (`shape_for`: the cable pass, the landing, the insertion
//   search) and the distance from a point to a drawn cable (`distance_to`), with the canvas's
//   `place::CableMeasure` over them;
// - route planning (`detour`, `plan_routes`), the climb rule that leads a group of modulation
//   cables up into one knob socket with their trims in a row under the block (`knob_climbs`),
//   and `stub`, the part of a climb above a line;
// - the cable pass: every cable of the document drawn once a frame with its colour, level, path
//   highlight, halo and arrowhead (polyphonic outputs as three strands), the socket that a dragged
//   block would land on ringed; and the preview of a cable being drawn from a socket.
//
// Positions are the canvas layer's screen points (camera applied) except in `knob_climbs`, which
// works in block units; `zoom` is the camera's. Socket positions that are not finite draw nothing
// and measure +∞. Nothing here is kept between frames but what the painter keeps of the
// cables' drawings (`cable_key`).
//
// GUI thread, inside the canvas frame; the geometry is pure and may run anywhere.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_editor/cables/signal.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/place/insert.hpp"
#include "vesk_editor/shell/live.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_view/cables/climb.hpp"
#include "vesk_view/cables/stroke.hpp"

namespace vesk::editor {
class Editor;
}
namespace vesk::editor::canvas {
struct FrameView;
}

namespace vesk::editor::cables {

// One point of a piecewise cubic path: the cubic from k0 to k1 has the control points k0.pos,
// k0.pos + k0.dir · k0.out_len, k1.pos − k1.dir · k1.in_len, k1.pos.
struct Knot {
  Pt pos;
  Pt dir;  // the unit tangent; the raw difference where that has no length
  float in_len = 0;
  float out_len = 0;
  bool operator==(const Knot&) const = default;
};

// A backward cable steered around blocks: right of the output to `exit_x`, along `lane_y`, down
// or up at `entry_x` left of the input, corners rounded with `radius`.
struct Detour {
  float exit_x = 0;
  float lane_y = 0;
  float entry_x = 0;
  float radius = 0;
  bool operator==(const Detour&) const = default;
};

// A cable's route for one frame; a cable without one has none.
using Route = std::variant<Climb, Detour>;
using RouteMap = std::unordered_map<Edge, Route>;

// The drawn form of one cable.
struct Curve {
  bool operator==(const Curve&) const = default;
};
struct Straight {
  bool operator==(const Straight&) const = default;
};
using CableShape = std::variant<Curve, Straight, Climb, Detour>;

// Sockets at most this far apart with no route are joined by a straight segment (screen points,
// not scaled by the zoom).
inline constexpr float kStraightSpan = place::kStraightSpan;
// The theme's text colour: halos, rings and the drag preview.
inline constexpr paint::Color32 kCableLight = paint::Color32::rgb(0xe8ecef);

// ---- Shapes to polylines -----------------------------------------------------------------------

// The polyline through the corners with each corner rounded by a circular arc of `radius` (less
// where a leg is shorter than twice it; a radius that is not a number sets no limit); two points
// make one straight cubic.
std::vector<Knot> bent(std::span<const Pt> points, float radius);
// A climb's own knots, foot to tip: the knee rounded by half its height above the tip when bent,
// else one straight cubic.
std::vector<Knot> climb_knots(const Climb& climb);
// The cubics sampled: the first knot, then each cubic's points at t = i / n, i = 1 … n, n one
// point per 12 of length on a straight cubic, else one per 5 within 4 … 96.
std::vector<Pt> sample_knots(std::span<const Knot> knots);
// The cable's polyline from `from` (its output socket) to `to` (its input socket); empty when
// either is not finite.
std::vector<Pt> sample(const CableShape& shape, Pt from, Pt to);

// The shortest distance from `point` to the polyline; +∞ under two points. A segment shorter than
// float's epsilon measures to its start.
float polyline_distance(std::span<const Pt> points, Pt point);
// The shortest distance from `point` to the cable as `sample` draws it.
float distance_to(const CableShape& shape, Pt from, Pt to, Pt point);
// The same where only a distance under `limit` matters (a hit radius, the nearest cable so far):
// that distance exactly when it is under `limit`; otherwise a number at least `limit` and at most
// the distance. A cable whose control points' box lies that far away is not sampled.
float distance_to(const CableShape& shape, Pt from, Pt to, Pt point, float limit);

// The part of the climb's polyline at or above `cut_y` (y grows downward), beginning where the
// climb crosses that line; the first sampled point is never taken by itself.
std::vector<Pt> stub(const Climb& climb, float cut_y);

// ---- Routes ------------------------------------------------------------------------------------

// The cable's shape: its route's when it has one, else straight within `kStraightSpan`, else the
// curve.
CableShape shape_for(const Edge& cable, Pt from, Pt to, const RouteMap& routes);

// A detour for a cable whose input does not lie at least 12 × zoom right of its output and that is
// longer than `kStraightSpan`: out 36 × zoom right of the output, along a lane between the two
// blocks when there is room for two corners, else below both, each obstacle the lane crosses
// pushing it 14 × zoom below that obstacle, inset toward the input's edge; none otherwise. `src`
// and `dst` are the rectangles of the blocks that own the output and the input.
std::optional<Detour> detour(Pt from, Pt to, const Rect& src, const Rect& dst, std::span<const Rect> obstacles,
                             float zoom);

// The frame's routes, over every cable of the document: a climb the blocks force wins, whether or
// not its sockets were drawn; else a detour when both sockets were drawn and both owners have
// rectangles (every block rectangle an obstacle); else none.
RouteMap plan_routes(const Document& document, const std::map<Edge, Climb>& overrides,
                     const place::SocketTable& sockets, const std::unordered_map<NodeId, Rect>& block_rects,
                     float zoom);

// The routed cables as the insertion search takes them: each one's drawn polyline, socket ends
// included (cables whose sockets were not both drawn are left out).
place::CableRoutes laid_out(const Document& document, const RouteMap& routes, const place::SocketTable& sockets);

// The canvas's measure for the insertion search: along a route's drawn polyline, and along the
// plain curve (`distance_to` of `Curve`).
class CanvasMeasure final : public place::CableMeasure {
 public:
  float distance_to(Pos point, const place::Route& route, Pos from, Pos to) const override;
  float plain_curve_distance(Pos point, Pos from, Pos to) const override;
};

// ---- The climb rule (block units) -------------------------------------------------------------

// A knob socket as the climb rule sees it: where the cable ends, the seat's width and its left x.
struct KnobSeat {
  Pt attach;
  float width = 0;
  float left = 0;
};

// What the climb rule gives a group of cables into one knob socket, cable i at index i.
struct KnobClimbs {
  std::vector<Climb> climbs;
  std::vector<std::vector<Pt>> wires;  // each climb's `stub` at the block's bottom edge
  std::vector<Pt> trims;               // where each cable's trim sits, in one row under the block
};

// The ends of n cables into one socket fan out over at most 3 units: cable i's offset.
float fan_offset(size_t i, size_t n);
// The climbs, wires and trims of `n` cables into the knob socket `seat` of the block `block`
// (canvas units): the climbs start 14 below the block, a grouped knob's (left at the attach x)
// straight up, a row knob's up at the seat's left and bent 6 below the attach point; the trims sit
// on the climbs' line in a row at most 40 wide that begins no further left than 9 inside the
// block while the room right of the seat allows.
KnobClimbs knob_climbs(const Rect& block, const KnobSeat& seat, size_t n);
// The two halves of `knob_climbs`: cable i of n's climb alone, and the row of the n trims alone.
Climb knob_climb(const Rect& block, const KnobSeat& seat, size_t i, size_t n);
std::vector<Pt> knob_trim_row(const Rect& block, const KnobSeat& seat, size_t n);

// ---- Drawing -----------------------------------------------------------------------------------

// A polyphonic cable: the sampled shape at full style, then twice more moved ±2 × zoom along the
// miters at 0.6 of the width, each strand with its arrowhead.
void draw_poly(paint::Painter& painter, const CableStyle& style, const CableShape& shape, Pt from, Pt to, float zoom,
               float pixels_per_point);

// What the cable pass reads besides the document.
struct CablePassInput {
  const Document& document;
  const Registry& registry;
  const place::SocketTable& sockets;
  const std::set<PortId>& mod_sockets;  // the inputs that are knob modulation sockets
  const RouteMap& routes;
  const std::map<PortId, shell::PortLive>& live;
  const NodeSet& active;
  const std::optional<Path>& traced;
  std::optional<Edge> selected;      // the selected cable
  place::DropTarget insert_target;   // where the dragged block would land
  std::optional<Edge> lifted;        // the cable a cable drag picked up; drawn as the preview
  bool show_wires = true;            // off: cables into knob modulation sockets are not drawn
  float zoom = 1.0f;
  float pixels_per_point = 1.0f;
};

// How the pass draws one cable: its colour, width and intensity from the output's block, level
// and signal kind, the path and the mute.
CableStyle style_of(const CablePassInput& in, const Edge& cable);

// One cable's drawing as `cable_pass` draws it: its sampled shape, the halo when asked (the text
// colour, 6 × zoom wide, at least 0.75), the stroke (three strands with `poly`) and its arrowhead.
void draw_cable(paint::Painter& painter, const CableShape& shape, Pt from, Pt to, const CableStyle& style, bool halo,
                bool poly, float zoom, float pixels_per_point);
// Everything `draw_cable` reads, as the key the painter keeps the drawing under
// (`paint::Painter::kept`): the shape and its route, both ends, the style, halo and strands, the
// zoom and the pixel density.
inline constexpr uint32_t kCableKeyTag = 0x43424c45;  // "CBLE"
paint::KeepKey cable_key(const CableShape& shape, Pt from, Pt to, const CableStyle& style, bool halo, bool poly,
                         float zoom, float pixels_per_point);

// Every cable of the document in document order: skipped without both sockets (or with one not
// finite), while lifted, and into a knob modulation socket with wires hidden; the insert target's
// or the selected cable's halo first; then the stroke, three strands for a polyphonic output.
// Last the socket the dragged block would land on, ringed. A cable drawn as the frame before drew it
// is replayed from the painter's kept drawings where the painter keeps them.
void cable_pass(paint::Painter& painter, const CablePassInput& in);

// The preview of a cable drawn from a socket: the curve from the fixed output to the pointer, or
// from the pointer to the fixed input, 2 × zoom wide (at least 0.75) in the text colour.
void draw_drag_preview(paint::Painter& painter, Pt fixed, bool fixed_is_output, Pt pointer, float zoom);

// The frame's seams: the routes planned into `Gathered::routes`, and the cable pass on the
// canvas's own layer with the editor's selection, live readings, active set, path and wires flag.
void frame_routes(Editor& editor, canvas::FrameView& view);
void frame_cables(Editor& editor, canvas::FrameView& view, float pixels_per_point);

}  // namespace vesk::editor::cables
