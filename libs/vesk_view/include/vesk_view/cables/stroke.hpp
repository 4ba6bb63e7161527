#pragma once
// A cable's stroke: a polyline turned into one untextured triangle mesh, a band of the cable's
// colour brighter at its two ends than in its middle, with a one-pixel transparent feather on both
// sides so that a cable of any width looks the same at any zoom and screen density; then a filled
// arrowhead at the input end.
//
// The mesh's colours are premultiplied like every colour of the painter: the feather vertices are
// transparent black (0, 0, 0, 0). A straight-alpha backend must not blend toward black across the
// feather; the Dear ImGui painter gives a transparent vertex its neighbour's colour at alpha 0.
//
// GUI thread, inside the canvas frame; pure functions of their arguments.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "vesk_view/paint/painter.hpp"

namespace vesk::editor::cables {

using paint::Pt;

// How one cable is drawn.
struct CableStyle {
  paint::Color32 colour;   // premultiplied
  float width = 1.0f;      // the full stroke width, points
  float intensity = 1.0f;  // a factor on every channel, alpha included
  bool operator==(const CableStyle&) const = default;
};

// One offset direction across the stroke per point: the left normal of the segment at the two
// ends (length 1), the bisector of the two segments' normals at an interior point, lengthened so
// that the band keeps its width around a bend but never beyond 2. A lone point takes (0, 0); a
// segment of length 0 leaves its normal unnormalised.
std::vector<Pt> miters(std::span<const Pt> points);
// The same into `out`, whose room is kept from call to call.
void miters_into(std::span<const Pt> points, std::vector<Pt>& out);

// The shading along the cable at arc length `s` of `length`: 1 at both ends, 0.42 in the middle;
// 0.42 everywhere on a cable of length 0.
float sag(float s, float length);

// The arrowhead's length at a zoom: 4.5 × zoom within 2.5 … 9.
float arrow_length(float zoom);

// The arrowhead at the polyline's last point: the tip there, the base `arrow_length` back along
// the last segment, 0.55 of that length to either side. None under two points, and when the last
// segment has no finite direction.
std::optional<std::array<Pt, 3>> arrowhead(std::span<const Pt> points, float zoom);

// Strokes the polyline (screen points) with its arrowhead at the last point. The feather is one
// physical pixel, 1 / `pixels_per_point`. A band no wider than 0.9 of the feather is thin: each
// point gives three vertices (feather, coloured centre at width / feather of its colour, feather);
// else four (feather, the core's two edges, feather). Fewer than two points draw nothing; the
// arrowhead, filled with colour × intensity, is left out when the last segment has no finite
// direction. The band is written straight into the painter's room (`Painter::mesh_room`) on its
// kept band indices; it vouches for its vertices when its points and widths are small enough to
// make every one finite, and leaves them to the painter's check otherwise.
void draw_points(paint::Painter& painter, std::span<const Pt> points, const CableStyle& style, float zoom,
                 float pixels_per_point);

}  // namespace vesk::editor::cables
