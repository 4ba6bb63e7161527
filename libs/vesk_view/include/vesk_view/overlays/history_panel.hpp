#pragma once
// The history panel, the part that needs no GUI toolkit: the branching undo history flattened into
// indented rows (`tree_rows`), who made each edit (`author_name`), the jump to a row
// (`goto_history`), where the panel hangs beside the Bindings panel, the once-per-change scroll to
// the current row, and one row's face (`paint_history_row`). The window and its list are
// vesk_ui/overlays/history_panel.hpp.
//
// Rows are rebuilt from the history every frame the panel is open: a slot that was evicted or
// replaced since the last frame is simply not there, and a jump to it is refused, never followed.
// Labels and block names are data, never format strings.
//
// GUI thread, inside the editor frame.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_contract/command.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_view/paint/painter.hpp"
#include "vesk_format/history.hpp"

namespace vesk {
class Document;
}

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::overlays::history_panel {

// One row: one live history entry.
struct TreeRow {
  std::string label;             // the entry's label; "initial" for the root
  std::optional<Author> author;  // none for the root
  uint64_t node = 0;             // the entry's slot, the jump's target
  uint32_t depth = 0;            // side branches between the entry and the root
  NodeId scope = kRootId;        // the grid the edit was made in
  bool branch = false;           // the entry is not its parent's first surviving child
  bool current = false;          // the history's current position
  bool operator==(const TreeRow&) const = default;
};

// The live entries in slot order (the order they were made in), evicted slots skipped.
std::vector<TreeRow> tree_rows(const History::Tree& history);
// "human", "preset", "agent · {name}".
std::string author_name(const Author& author);

// Makes the history position current: nothing when it is current already; "that history entry is
// gone" and nothing else when the builder has no such entry; otherwise the selection cleared, drags
// ended, the entry's grid shown, a recompile queued and "jumped to {label}" ("jumped to initial"
// for the root). Whether it moved.
bool goto_history(Editor& e, uint64_t position);

// Whether the current position moved since the panel last looked (a new history counts as a
// move); the position seen is stored.
bool position_changed(Editor& e);

// ---- Placement ----

inline constexpr float kWidth = 240.0f;
inline constexpr float kInset = 8.0f;
inline constexpr float kRowHeight = 24.0f;
// The panel's top-right corner over the canvas rectangle. It hangs below the command menu's button
// (whose corner is 8 in and 8 down), level with the Bindings panel, so that the button, the panel's
// "×" and its hint can all be reached: 8 in from the right edge; while the Bindings panel is open,
// 8 clear of that panel's left edge (its width and its 8-point margins); while the Bindings pill
// stands in that place (`pill_height` above 0), 8 below the pill.
paint::Pt anchor(paint::Rect canvas, bool bindings_open, float bindings_width, float pill_height = 0.0f);
// The list's largest height for a panel whose top is at `top`: down to 82 above the canvas bottom,
// never under 120.
float list_height(paint::Rect canvas, float top);

// ---- One row ----

inline constexpr paint::Color32 kCurrent = paint::Color32::stored(0x0b, 0x25, 0x20, 0x2e);
inline constexpr paint::Color32 kHovered = paint::Color32::stored(8, 8, 8, 8);
inline constexpr paint::Color32 kFork = paint::Color32::stored(0x74, 0x76, 0x78, 0x80);
inline constexpr paint::Color32 kLabel = paint::Color32::rgb(0xe8ecef);
inline constexpr paint::Color32 kLabelDim = paint::Color32::stored(0xba, 0xbd, 0xbf, 0xcc);
inline constexpr paint::Color32 kBlockTag = paint::Color32::stored(0x5d, 0x5e, 0x60, 0x66);
inline constexpr paint::Color32 kHuman = paint::Color32::rgb(0x3fcbb4);
inline constexpr paint::Color32 kAgent = paint::Color32::rgb(0x9b6ad1);
inline constexpr paint::Color32 kPreset = paint::Color32::rgb(0x8b939c);

paint::Color32 author_dot(const Author& author);
// "▣ {name}", "▣ ?" for a block the document no longer holds; none for the top grid.
std::optional<std::string> block_tag(const Document& doc, const TreeRow& row);
// "the initial state" for the root, else the author's name.
std::string row_hover(const TreeRow& row);
// The row's face in `rect` (24 points tall), clipped to it: the current or hovered fill (radius
// 4), then from 6 + 12 × depth in: "›" on a fork, the author's dot, the label, the block tag.
void paint_history_row(paint::Painter& painter, paint::Rect rect, const TreeRow& row, const Document& doc,
                       bool hovered);

}  // namespace vesk::editor::overlays::history_panel
