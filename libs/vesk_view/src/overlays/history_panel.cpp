// The history panel's rows, jump, placement and row face.

#include "vesk_view/overlays/history_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "vesk_editor/editor.hpp"
#include "vesk_view/overlays/bindings_panel.hpp"

namespace vesk::editor::overlays::history_panel {

// Flattens the undo tree into rows, moves the editor to a chosen entry, and places and paints the
// list. tree_rows keeps slot order and indents by fork rather than by generation, so a straight
// run of edits stays at one depth. paint_history_row turns that depth into an offset and takes its
// colours and tag from author_dot and block_tag. goto_history changes the document, while
// position_changed compares the builder's change count with e.history_seen to tell whether the
// history moved.
std::vector<TreeRow> tree_rows(const History::Tree& history) {
  const auto& slots = history.nodes();
  // The first surviving child of each parent: the earliest live slot naming it.
  std::vector<std::optional<size_t>> first_child(slots.size());
  // The first child continues its parent's line and later ones count as branches. If slot 1 has
  // children 2 and 3, and 3 has child 4, then slots 0 to 4 get depths 0, 0, 0, 1, 1, and 3 alone
  // is a branch.
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i] && slots[i]->parent && *slots[i]->parent < slots.size() && !first_child[*slots[i]->parent])
      first_child[*slots[i]->parent] = i;
  // Indexed by slot and filled in slot order, so a parent must sit in an earlier slot than its
  // children; otherwise its depth would still read 0.
  std::vector<uint32_t> depth(slots.size(), 0);
  std::vector<TreeRow> rows;
  rows.reserve(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) continue;
    const auto& node = *slots[i];
    TreeRow row;
    // The slot index, which differs from the row's place in the list once an empty slot has been
    // skipped.
    row.node = i;
    row.current = i == history.current();
    if (node.parent) {
      const size_t parent = *node.parent;
      row.branch = parent < slots.size() && first_child[parent] != i;
      // A parent that is gone (never, for a checked history) counts as depth 0.
      row.depth = (parent < slots.size() ? depth[parent] : 0) + (row.branch ? 1 : 0);
    }
    depth[i] = row.depth;
    if (node.tx) {
      row.label = node.tx->label;
      row.author = node.tx->author;
      row.scope = node.tx->scope;
    } else {
      row.label = "initial";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string author_name(const Author& author) {
  switch (author.kind) {
    case Author::Kind::Human: return "human";
    case Author::Kind::Preset: return "preset";
    case Author::Kind::Agent: return "agent \u00b7 " + author.agent;
  }
  return "human";
}

// Returns true just when the position changed. Being there already is silent, while an entry that
// no longer exists is reported as a status.
bool goto_history(Editor& e, uint64_t position) {
  if (position == e.builder.history_position()) return false;
  if (!e.builder.goto_history(static_cast<size_t>(position))) {
    e.emit(EditorEvent::Status{"that history entry is gone"});
    return false;
  }
  // A position without a record is the initial state, so it gets that label and the root scope.
  const TransactionRecord* entry = e.builder.history().entry(static_cast<size_t>(position));
  const std::string label = entry ? entry->label : std::string("initial");
  const NodeId scope = entry ? entry->scope : kRootId;
  // Selection and running gestures may refer to nodes the restored state doesn't have, so they are
  // dropped before the scope changes.
  e.selection.clear();
  e.cancel_gestures();
  e.focus_scope(scope);
  e.ask_recompile();
  e.emit(EditorEvent::Status{fmt::format("jumped to {}", label)});
  return true;
}

// Asking also marks the change as seen, so a second call returns false until the count moves
// again.
bool position_changed(Editor& e) {
  const uint64_t now = e.builder.changes();
  const bool changed = now != e.history_seen;
  e.history_seen = now;
  return changed;
}

// Gives the panel's place at the canvas's right edge. An open bindings panel pushes it left by
// that panel's padded width plus a gap; a closed one leaves its pill, so the list moves below that
// instead.
paint::Pt anchor(paint::Rect canvas, bool bindings_open, float bindings_width, float pill_height) {
  namespace bp = bindings_panel;
  const float x = -kInset - (bindings_open ? bindings_width + 2.0f * bp::kPad + kInset : 0.0f);
  const float below_pill = !bindings_open && pill_height > 0.0f ? pill_height + kInset : 0.0f;
  return {canvas.x1 + x, canvas.y0 + bp::kInsetTop + below_pill};
}

// Canvas bottom 800 and top 100 give 618; bottom 250 would leave 68, so the minimum of 120
// applies.
float list_height(paint::Rect canvas, float top) { return std::max(120.0f, canvas.y1 - top - 82.0f); }

paint::Color32 author_dot(const Author& author) {
  switch (author.kind) {
    case Author::Kind::Human: return kHuman;
    case Author::Kind::Agent: return kAgent;
    case Author::Kind::Preset: return kPreset;
  }
  return kHuman;
}

// Edits at the root get no tag. A scope whose node is not in the document shows "?" for its name.
std::optional<std::string> block_tag(const Document& doc, const TreeRow& row) {
  if (row.scope == kRootId) return std::nullopt;
  const NodeRecord* rec = doc.node(row.scope);
  return "\u25a3 " + (rec ? rec->name : std::string("?"));
}

std::string row_hover(const TreeRow& row) { return row.author ? author_name(*row.author) : "the initial state"; }

void paint_history_row(paint::Painter& painter, paint::Rect rect, const TreeRow& row, const Document& doc,
                       bool hovered) {
  painter.push_clip(rect);
  if (row.current) painter.rect_filled(rect, 4.0f, kCurrent);
  else if (hovered) painter.rect_filled(rect, 4.0f, kHovered);
  const float cy = (rect.y0 + rect.y1) * 0.5f;
  // Markers advance x just when painted. At depth 2 a branch mark starts at 30, the author dot is
  // centred at 45 and the label starts at 54.
  float x = rect.x0 + 6.0f + 12.0f * static_cast<float>(row.depth);
  if (row.branch) {
    (void)painter.text({x, cy}, paint::kLeftCentre, paint::proportional(10.0f), "\u203a", kFork);
    x += 12.0f;
  }
  if (row.author) {
    painter.circle_filled({x + 3.0f, cy}, 3.0f, author_dot(*row.author));
    x += 12.0f;
  }
  const paint::Rect label = painter.text({x, cy}, paint::kLeftCentre, paint::proportional(10.0f), row.label,
                                         row.current ? kLabel : kLabelDim);
  if (const std::optional<std::string> tag = block_tag(doc, row))
    (void)painter.text({label.x1 + 6.0f, cy}, paint::kLeftCentre, paint::proportional(8.0f), *tag, kBlockTag);
  painter.pop_clip();
}

}  // namespace vesk::editor::overlays::history_panel
