#pragma once
// The editor's look, the part that needs no GUI toolkit: the palette every painter takes its
// colours from, and three small icons other painters share: the fold caret of a section header,
// the "new folder" icon of the library shelf and the port socket on a block's edge. Installing the
// fonts and the palette into a GUI context is the GUI library's side of the theme.
//
// GUI thread, through a painter.

#include <array>
#include <cstdint>

#include "vesk_view/paint/painter.hpp"

namespace vesk::editor::paint::theme {

// The palette's roles.
inline constexpr Color32 kText = Color32::rgb(0xe8ecef);          // every text naming no colour
inline constexpr Color32 panel_fill = Color32::rgb(0x15171a);     // the application's fixed panels
inline constexpr Color32 kWindow = Color32::rgb(0x24272c);        // windows, popups, non-interactive widgets
inline constexpr Color32 kBorder = Color32::rgb(0x353b42);        // window borders, 1 point
inline constexpr Color32 kWidget = Color32::rgb(0x2e3339);        // interactive widgets at rest
inline constexpr Color32 kHovered = Color32::rgb(0x3a4047);
inline constexpr Color32 kPressed = Color32::rgb(0x454c55);
inline constexpr Color32 kSelection = Color32::stored(0x19, 0x51, 0x48, 0x66);  // text selection fill
inline constexpr Color32 kAccent = Color32::rgb(0x3fcbb4);        // selection stroke, checks, grabs
inline constexpr Color32 kLit = Color32::rgb(0xf4f6f8);           // lit elements
inline constexpr Color32 kSecondary = Color32::rgb(0x707882);     // secondary text
inline constexpr Color32 kWarning = Color32::rgb(0xe8be4a);       // warnings and pending states

// The fold caret's three points relative to its centre (x right, y down), by direction: 0 up,
// 1 down, 2 left, 3 right.
inline constexpr std::array<std::array<Pt, 3>, 4> kCaretPoints = {{
    {{{3.0f, 1.75f}, {-3.0f, 1.75f}, {0.0f, -1.75f}}},
    {{{3.0f, -1.75f}, {-3.0f, -1.75f}, {0.0f, 1.75f}}},
    {{{1.75f, 3.0f}, {1.75f, -3.0f}, {-1.75f, 0.0f}}},
    {{{-1.75f, 3.0f}, {-1.75f, -3.0f}, {1.75f, 0.0f}}},
}};

// A filled triangle without outline pointing the direction (0 up, 1 down, 2 left, 3 right); a
// direction past 3 draws nothing.
void caret(Painter& painter, uint8_t direction, Color32 colour, Pt centre);

// The "new folder" icon, strokes of 1 point: the body (a 10 × 7 rectangle, corner radius 1, its
// top 2.5 above the centre), the tab (an open line over the body's left half; not drawn at all in
// a fully transparent colour) and a plus sign inside the body.
void folder_plus(Painter& painter, Color32 colour, Pt centre);

// The socket shapes a port can have.
enum class SocketKind : uint8_t { Circle = 0, Square = 1, Diamond = 2 };

// The port socket at `centre` for radius r: a circle of radius r; a square of half side 0.88 r,
// corner radius 1; or a diamond through the points 1.2 r from the centre on each axis. Circle and
// square are filled and outlined with the stroke; the diamond is filled, and outlined only when
// the stroke is wider than 0 and not fully transparent.
void paint_socket(Painter& painter, SocketKind shape, Color32 fill, Stroke stroke, Pt centre, float radius);

}  // namespace vesk::editor::paint::theme
