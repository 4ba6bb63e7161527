#pragma once
// The face of a subgrid's block, drawn by the knob shelf in place of knobs: a miniature of the grid
// inside (its sketch, canvas/sketch.hpp) when it has blocks and the zoom allows it, the shell's name
// or the field it is renamed in, the number of nodes inside and the hint that a double-click opens
// it. A committed rename and the name's rectangle go back in the `ShelfFrame`. Rectangles are
// block-layer units.
//
// GUI thread, inside block drawing, with the editor locked by the caller.

#include <optional>
#include <string>
#include <string_view>

#include "vesk_view/canvas/block/block.hpp"

namespace vesk::editor::canvas::block::shell_face {

inline constexpr paint::Color32 kLabel = paint::Color32::stored(104, 106, 108, 115);
inline constexpr paint::Color32 kName = paint::Color32::rgb(0xe8ecef);
inline constexpr float kLabelSize = 8.0f;
inline constexpr float kNameSize = 13.0f;
inline constexpr std::string_view kOpens = "2\u00d7click opens";

// "▣ 1 node", "▣ 5 nodes".
std::string count_line(size_t nodes);

// The rename a committed text makes: trimmed of surrounding white space, or the shell's default
// name ("subgrid 7") when nothing is left.
std::string committed_name(std::string_view text, NodeId shell);

// Where the miniature goes in the preview rectangle: the sketch's bounds grown by a cell, scaled
// to fit with its aspect kept (at least 1.1920929e-7) and centred. None for an empty preview
// rectangle.
struct Miniature {
  Rect world;         // sketch units
  paint::Rect screen;  // block-layer units
  float scale = 1.0f;
};
std::optional<Miniature> fit(const Rect& bounds, const paint::Rect& preview);

// Draws the face (the `shell_face` seam of the knob shelf).
ShelfFrame shell_face(BlockCx& cx);

}  // namespace vesk::editor::canvas::block::shell_face
