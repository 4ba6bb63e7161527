#pragma once
// The theme's side in a Dear ImGui context: the editor's fonts and palette installed into it, and
// the baked font a text is set in.
//
// Fonts. Dear ImGui 1.86 rasterises fonts ahead of time at fixed sizes, so each family is baked at
// every size of `kBakedSizes` times the context's pixel scale, one ImFont each, family by family
// in the order of `Family` (the atlas's font k × 10 + i is family k at size i). A family is its own
// face, then Inter, then DejaVu Sans standing in for the toolkit's faces, merged into one ImFont:
// a character a face lacks comes from the next (JetBrains Mono has no ↵, Inter no ♯). The glyphs
// are Basic Latin, Latin-1 and the symbols the editor's texts use (`glyph_ranges`); any other
// character draws the fallback glyph, and so does one above U+FFFF (ImWchar is 16 bits wide in
// Debian's build). The default font, for text that names none, is Inter at 13 points.
//
// Palette. `apply` starts from Dear ImGui's dark colours and sets the editor's roles
// (`palette`). Linux has no system appearance to follow, so the preference for dark visuals is
// fixed and nothing else needs setting.
//
// Threads: the GUI thread, with the context not inside a frame (between frames or before the
// first), under `gui_mutex`; building the atlas borrows worker threads for the glyphs and joins
// them before it returns.

#include <span>

#include "vesk_editor/paint/font.hpp"

struct ImFont;
struct ImFontAtlas;
struct ImGuiContext;
struct ImGuiStyle;
typedef unsigned short ImWchar16;

namespace vesk::ui::paint {

using editor::paint::FontChoice;

// Installs the fonts (the atlas cleared and rebuilt, baked at `pixel_scale` pixels a point) and
// the palette into the context. Calling it again installs the same: the atlas comes out byte for
// byte the same. A renderer that uploaded the old atlas must upload it again.
void apply(ImGuiContext* context, float pixel_scale = 1.0f);
// True when the context's atlas holds the theme's families ("Inter Medium" among them) built.
bool fonts_installed(ImGuiContext* context);
// A host frame's first question: when the fonts are not installed yet, installs them (and the
// palette) and answers false, and the host draws nothing this frame; afterwards true.
bool ready_to_draw(ImGuiContext* context, float pixel_scale = 1.0f);

// The baked fonts into an atlas, as `apply` builds them (the atlas cleared first, not built). The
// atlas is given the theme's builder: Dear ImGui's, with the glyphs measured and rasterised on
// worker threads during the build; the atlas comes out as Dear ImGui's own builder makes it. The
// builder remembers the bake for the process: a later atlas of the same fonts at the same scale
// (every context after the first) is handed the same texture and glyphs without rasterising.
void add_fonts(ImFontAtlas& atlas, float pixel_scale);
// The palette over Dear ImGui's dark colours.
void palette(ImGuiStyle& style);
// The glyph ranges every family is baked with, in Dear ImGui's form (pairs, zero-terminated).
std::span<const ImWchar16> glyph_ranges();

// The baked font for a text in `font.size` points (on the screen, after any zoom): the family's
// nearest baked size. The atlas's first font where the theme's fonts are not installed.
ImFont* font(const ImFontAtlas& atlas, FontChoice font);
// The pixel scale the atlas's fonts were baked at (1 where they are not the theme's).
float pixel_scale(const ImFontAtlas& atlas);

}  // namespace vesk::ui::paint
