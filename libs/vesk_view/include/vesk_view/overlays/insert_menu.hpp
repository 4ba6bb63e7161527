#pragma once
// The insert menu: the content of the canvas's context menu on an empty spot of the grid. A title,
// one nested menu per section of the module browser's listing (the same sections the browser
// shows with an empty search, in its order), whose rows put a module, a patch, a saved pattern or
// a binding set at the cell where the menu opened; then "Search modules…", which opens the module
// browser there, and the two switches "Modulation wires" and "Default companions", written
// straight to their flags with no status line. Here also the texts of one row (`row_label`,
// `row_hint`) and the casing of a section's title (`title_case`).
//
// The menu keeps no state between frames; it draws through the canvas's `MenuUi`
// (canvas/menu.hpp) and acts on the row picked after it has drawn, through `Editor::add_item`.
//
// GUI thread, inside the canvas frame, with the editor locked by the caller.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vesk_editor/browser/listing.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_view/canvas/menu.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::overlays {

inline constexpr std::string_view kInsertTitle = "INSERT";
inline constexpr float kInsertTitleSize = 8.5f;
inline constexpr paint::Color32 kInsertTitleColour = paint::Color32::rgb(0x707882);
inline constexpr std::string_view kSearchModules = "Search modules\u2026        Tab";
inline constexpr std::string_view kModulationWires = "Modulation wires        \u2318M";
inline constexpr std::string_view kDefaultCompanions = "Default companions";
inline constexpr std::string_view kPatchHint = "Patch \u2014 inserts a copy as a subgrid wearing its name.";
inline constexpr std::string_view kPatternHint = "Saved pattern \u2014 adds a sequencer holding it.";
inline constexpr std::string_view kBindingsHint = "MIDI bindings \u2014 loads this set; the patch remembers it by name.";

// A category title in any ASCII case becomes the category's own ("lfo" → "LFO", "i/o" → "I/O");
// any other title gets its first character in full Unicode upper case ("recent" → "Recent").
std::string title_case(std::string_view title);

// The entry text of a row: the kind id ("{}  ·  boundary" for a terminal, "subgrid  ·  empty
// shell"), "{title}  ·  patch", "{}  ·  pattern", "{}  ·  bindings", a swap row's kind id.
std::string row_label(const browser::listing::RowItem& row);

// The hover text of a row: a kind's description (none for a kind the registry lacks, as the
// subgrid row), or the sentence of a patch, a pattern or a binding set.
std::optional<std::string_view> row_hint(const Registry& registry, const browser::listing::RowItem& row);

// One section's rows as menu buttons; a click puts a copy of the row into `picked`.
void section_rows(canvas::menu::MenuUi& ui, const Registry& registry, std::span<const browser::listing::RowItem> rows,
                  std::optional<browser::listing::RowItem>& picked);

// One frame of the insert menu opened at grid cell `at`: true when a row was picked and
// `add_item` placed it there.
bool insert_menu(Editor& editor, canvas::menu::MenuUi& ui, Pos at);

}  // namespace vesk::editor::overlays
