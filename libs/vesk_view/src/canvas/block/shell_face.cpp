// A subgrid block's face: miniature, name or its field, node count, hint.

#include "vesk_view/canvas/block/shell_face.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "vesk_editor/canvas/sketch.hpp"
#include "vesk_view/canvas/minimap.hpp"
#include "vesk_view/controls/knob/row.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/apply.hpp"

namespace vesk::editor::canvas::block::shell_face {

namespace {

namespace field = controls::field;

// Draws the face of a block that contains other nodes: a miniature of its inside, or a node count
// when that cannot be drawn, along with the name and a hint. shell_face tries preview first,
// because the answer decides where the name goes, and preview gets its scale and placement from
// fit. An open name field takes the place of the name text, and a committed name leaves in the
// frame's rename without being applied here. name_rect is set on every path.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Counts direct children only: a node inside a nested shell has that shell as its owner and is
// left out.
size_t inside(const Document& doc, NodeId shell) {
  size_t n = 0;
  for (const auto& [id, node] : doc.nodes)
    if (node.owner == shell) ++n;
  return n;
}

// Draws the miniature of the shell's inside; false when there is none to draw.
bool preview(BlockCx& cx, const paint::Rect& face) {
  // Nothing is painted until the last check has passed, so after a false the caller can draw the
  // count on an untouched face.
  if (!cx.view.detail.full) return false;
  // The 31 units kept at the bottom hold the name and the hint: the name field reaches up to 21 +
  // 8 = 29 above the edge.
  const paint::Rect room{face.x0 + 3.0f, cx.plate.r.y0 + 9.0f, face.x1 - 3.0f, face.y1 - 31.0f};
  if (!(room.width() > 0.0f) || !(room.height() > 0.0f)) return false;
  Editor& editor = cx.editor;
  // The reference is used before anything else can build a sketch.
  const Sketch& sketch =
      editor.sketches.of(editor.builder.doc(), *editor.registry, editor.builder.history_position(), cx.facts.node);
  const std::optional<Rect> bounds = sketch.extent();
  if (!bounds) return false;
  const std::optional<Miniature> m = fit(*bounds, room);
  if (!m) return false;
  cx.painter.rect_filled(m->screen, 0.0f, kSketchGround);
  const MinimapGeometry g{m->world, Rect{m->screen.x0, m->screen.y0, m->screen.x1, m->screen.y1}, m->scale};
  paint_sketch(cx.painter, sketch, g, {});
  return true;
}

}  // namespace

std::string count_line(size_t nodes) { return fmt::format("\u25a3 {} {}", nodes, nodes == 1 ? "node" : "nodes"); }

// Blank text falls back to the shell's standard name, so clearing the field restores that name.
std::string committed_name(std::string_view text, NodeId shell) {
  const std::string_view kept = trimmed(text);
  return kept.empty() ? shell_name(shell) : std::string(kept);
}

// Pads the bounds by one kCell a side, then uses one scale for both axes so nothing is stretched.
// A padded world of 400 by 100 in a preview of 100 by 50 gives min(0.25, 0.5) = 0.25, so 100 by
// 25, centred.
std::optional<Miniature> fit(const Rect& bounds, const paint::Rect& preview) {
  const float pw = preview.width(), ph = preview.height();
  if (!(pw > 0.0f) || !(ph > 0.0f)) return std::nullopt;
  Miniature m;
  m.world = Rect{bounds.x0 - kCell, bounds.y0 - kCell, bounds.x1 + kCell, bounds.y1 + kCell};
  const float sw = m.world.width(), sh = m.world.height();
  const float across = pw / std::max(sw, 1.0f), down = ph / std::max(sh, 1.0f);
  // std::min would hand back a NaN in its first argument, so across is tested; a NaN in down
  // already loses to across.
  m.scale = std::isnan(across) ? down : std::min(across, down);
  // Keeps the scale above zero however large the bounds are.
  m.scale = std::max(m.scale, 1.1920929e-7f);
  const float w = sw * m.scale, h = sh * m.scale;
  const paint::Pt c = preview.centre();
  m.screen = paint::Rect{c.x - w * 0.5f, c.y - h * 0.5f, c.x + w * 0.5f, c.y + h * 0.5f};
  return m;
}

ShelfFrame shell_face(BlockCx& cx) {
  ShelfFrame frame;
  const paint::Rect& face = cx.plate.face;
  const float mid_x = (face.x0 + face.x1) * 0.5f, mid_y = (face.y0 + face.y1) * 0.5f;
  const paint::FontChoice label = paint::proportional(kLabelSize);
  float line = 0.0f;
  if (preview(cx, face)) {
    line = face.y1 - 21.0f;
    cx.painter.text({mid_x, face.y1 - 8.0f}, paint::kCentre, label, kOpens, kLabel);
  } else {
    line = mid_y - 8.0f;
    cx.painter.text({mid_x, mid_y + 6.0f}, paint::kCentre, label, count_line(inside(cx.editor.builder.doc(), cx.facts.node)),
                    kLabel);
    cx.painter.text({mid_x, mid_y + 15.0f}, paint::kCentre, label, kOpens, kLabel);
  }
  const float width = face.x1 - face.x0 - 6.0f;
  const field::Target name_target{field::Target::NodeName{}};
  // The NodeName target holds no node, so without the node check every shell's face would claim
  // the field.
  if (cx.field && cx.field->target == name_target && cx.field->node == cx.facts.node) {
    const float w = width * 0.5f;
    const paint::Rect rect{mid_x - w, line - 8.0f, mid_x + w, line + 8.0f};
    frame.name_rect = rect;
    switch (cx.widgets.field(rect, *cx.field)) {
      case field::FieldOutcome::Editing: break;
      case field::FieldOutcome::Cancel: cx.field.reset(); break;
      case field::FieldOutcome::Commit:
      case field::FieldOutcome::CommitTab:
        // Reads the text before the reset destroys it. Tab commits just like a plain commit, as
        // there is no next field here.
        frame.rename = committed_name(cx.field->text, cx.facts.node);
        cx.field.reset();
        break;
    }
    return frame;
  }
  const std::string_view name = cx.facts.record ? std::string_view(cx.facts.record->name) : std::string_view();
  if (name.empty()) {
    // An unnamed block still reports where its name would be, as a rectangle of no size.
    frame.name_rect = paint::Rect{mid_x, line, mid_x, line};
    return frame;
  }
  const paint::FontChoice font = paint::proportional(kNameSize);
  const std::string shown = controls::knob::elided(cx.painter, name, font, width);
  frame.name_rect = cx.painter.text({mid_x, line}, paint::kCentre, font, shown, kName);
  return frame;
}

}  // namespace vesk::editor::canvas::block::shell_face
