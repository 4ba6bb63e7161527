// Block drawing on Dear ImGui: socket and chip items, tooltips, the block seam.

#include "vesk_ui/canvas/block.hpp"
#include "vesk_ui/canvas/menu.hpp"
#include "vesk_ui/canvas/shelf.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_ui/controls/field.hpp"
#include "vesk_view/canvas/block/trim.hpp"
#include "vesk_view/canvas/body_edits.hpp"
#include "vesk_view/canvas/rest.hpp"
#include "vesk_view/canvas/typed.hpp"

namespace vesk::ui::canvas {

namespace ecb = editor::canvas::block;

namespace {

// Whether an item of the current window can answer the pointer this frame: the pointer is over
// the window, or an item of it is held. Dear ImGui hovers, presses and activates nothing in
// another window, so an item there is left out and answers nothing, as it would have.
bool answers() {
  const ImGuiContext& g = *GImGui;
  const ImGuiWindow* root = g.CurrentWindow->RootWindow;
  // The second test keeps a held item laid out after the pointer leaves the window; Dear ImGui
  // drops an active item that is not submitted, which would end a drag early.
  return (g.HoveredWindow && g.HoveredWindow->RootWindow == root) ||
         (g.ActiveIdWindow && g.ActiveIdWindow->RootWindow == root);
}

}  // namespace

// Answers a socket or chip by laying an invisible button over its layer rectangle, mapped to
// screen points. `salt` and `id` together must be unique within the window, as they identify the
// press from frame to frame.
ecb::Item BlockItems::item(std::string_view salt, uint64_t id, const editor::paint::Rect& rect) {
  if (!answers()) return {};
  const editor::paint::Pt a = layer_.apply({rect.x0, rect.y0}), b = layer_.apply({rect.x1, rect.y1});
  // Zoomed far out an item may shrink below a point: 20 units at scale 0.04 are 0.8 points, raised
  // to 1, so the size never reaches the zero Dear ImGui asserts on.
  const ImVec2 size(std::max(b.x - a.x, 1.0f), std::max(b.y - a.y, 1.0f));
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(a.x, a.y));
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  // `PushID` takes an int, so the id goes in as two halves: 0x100000001 pushes 1 and 1, while 1
  // pushes 0 and 1.
  ImGui::PushID(static_cast<int>(id >> 32));
  ImGui::PushID(static_cast<int>(id & 0xffffffffu));
  ecb::Item out;
  out.clicked = ImGui::InvisibleButton("item", size, ImGuiButtonFlags_MouseButtonLeft);
  out.hovered = ImGui::IsItemHovered();
  // True on the frame of the press, before the pointer has moved.
  out.drag_started = ImGui::IsItemActivated();
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
  // Puts the cursor back, so the item takes no room in the window's layout.
  ImGui::SetCursorScreenPos(cursor);
  return out;
}

void BlockItems::tooltip(std::string_view shown) {
  const std::string text = editor::keys_named(shown);
  // The text goes in as an argument, never as the format, so a percent sign in it is shown as
  // written.
  ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

// Works as `item` does, but also answers the pointer and modifiers, even when no button is laid.
// With `clicks_only` the drag fields stay at their defaults.
ecb::HandleItem BlockItems::body_handle(std::string_view id, const editor::paint::Rect& rect, bool clicks_only) {
  if (!answers()) return at_rest();
  const editor::paint::Pt a = layer_.apply({rect.x0, rect.y0}), b = layer_.apply({rect.x1, rect.y1});
  const ImVec2 size(std::max(b.x - a.x, 1.0f), std::max(b.y - a.y, 1.0f));
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(a.x, a.y));
  ImGui::PushID("body-handle");
  ImGui::PushID(id.data(), id.data() + id.size());
  ecb::HandleItem out;
  out.clicked = ImGui::InvisibleButton("handle", size, ImGuiButtonFlags_MouseButtonLeft);
  out.hovered = ImGui::IsItemHovered();
  if (!clicks_only) {
    out.drag_started = ImGui::IsItemActivated();
    // Held counts as dragged from the press on, with no distance threshold, unlike `trim`.
    out.dragged = ImGui::IsItemActive();
    out.drag_stopped = ImGui::IsItemDeactivated();
    // A button reports its click on release, when it is no longer active, so a plain click passes
    // here; only one reported while still held is dropped.
    if (out.dragged) out.clicked = false;
  }
  out.double_clicked = out.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  ImGui::PopID();
  ImGui::PopID();
  ImGui::SetCursorScreenPos(cursor);
  with_pointer(out);
  return out;
}

editor::controls::field::FieldOutcome BlockItems::field(const editor::paint::Rect& rect,
                                                        editor::controls::field::OpenEntry& entry) {
  // Without a frame input no field is drawn, and the entry is answered as still being edited.
  if (!input_) return editor::controls::field::FieldOutcome::Editing;
  const editor::paint::Pt a = layer_.apply({rect.x0, rect.y0}), b = layer_.apply({rect.x1, rect.y1});
  return controls::field::draw_at({a.x, a.y, b.x, b.y}, controls::field::FieldAlign::Centre, entry, *input_);
}

ecb::HandleItem BlockItems::trim(const Edge& cable, const editor::paint::Rect& rect) {
  if (!answers()) return at_rest();
  const editor::paint::Pt a = layer_.apply({rect.x0, rect.y0}), b = layer_.apply({rect.x1, rect.y1});
  const ImVec2 size(std::max(b.x - a.x, 1.0f), std::max(b.y - a.y, 1.0f));
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(a.x, a.y));
  ImGui::PushID("trim");
  // Mixing in the generation separates a reused index from its predecessor: index 5 of generation
  // 2 gives 2097157, of generation 0 just 5.
  ImGui::PushID(static_cast<int>(cable.from.index ^ (cable.from.generation << 20)));
  ImGui::PushID(static_cast<int>(cable.to.index ^ (cable.to.generation << 20)));
  ecb::HandleItem out;
  out.clicked = ImGui::InvisibleButton("trim", size, ImGuiButtonFlags_MouseButtonLeft);
  out.hovered = ImGui::IsItemHovered();
  out.drag_started = ImGui::IsItemActivated();
  // Past the drag threshold only, so a slight tremble during a click does not count as dragging.
  out.dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  // True on each release of the handle, also after a press that never became a drag.
  out.drag_stopped = ImGui::IsItemDeactivated();
  out.double_clicked = out.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
  ImGui::SetCursorScreenPos(cursor);
  with_pointer(out);
  return out;
}

ecb::HandleItem BlockItems::at_rest() const {
  ecb::HandleItem out;
  with_pointer(out);
  return out;
}

// The pointer in layer units and the modifiers, as every item answers them.
void BlockItems::with_pointer(ecb::HandleItem& out) const {
  const ImGuiIO& io = ImGui::GetIO();
  // Inverts the layer's transform: a pointer at x 250 with offset 50 and scale 2 is at 100. With
  // no valid pointer, or a scale of zero that cannot be divided by, `pointer` is left unset.
  if (ImGui::IsMousePosValid(&io.MousePos) && layer_.scale != 0.0f)
    out.pointer = editor::paint::Pt{(io.MousePos.x - layer_.offset.x) / layer_.scale,
                                    (io.MousePos.y - layer_.offset.y) / layer_.scale};
  out.shift = io.KeyShift;
  out.alt = io.KeyAlt;
}

// In screen points, positive downward; unlike `pointer` it is not divided by the layer's scale.
float BlockItems::pointer_dy() {
  const float dy = ImGui::GetIO().MouseDelta.y;
  return dy > -1e6f && dy < 1e6f ? dy : 0.0f;  // no pointer: Dear ImGui's −FLT_MAX
}

float BlockItems::frame_seconds() { return ImGui::GetIO().DeltaTime; }

void BlockItems::repaint() {}

void add_blocks(CanvasParts& parts, ecb::BlockSeams seams) {
  struct Kept {
    ecb::BlockSeams seams;
    ecb::BlockTables tables;
  };
  // Shared by the callback and its copies, so the tables last from frame to frame and copied parts
  // use the same ones.
  auto kept = std::make_shared<Kept>(Kept{std::move(seams), {}});
  parts.seams.block_ui = [kept](editor::Editor& editor, editor::canvas::FrameView& view, editor::paint::Painter& painter,
                                const editor::canvas::Facts& facts, const editor::canvas::Response& response) {
    // Made anew for each block from the painter's own transform, so items lie where the block is
    // painted; it borrows the view's input and must not outlive the call.
    BlockItems items(painter.transform(), &view.input);
    return ecb::block_ui(editor, view, painter, facts, response, items, kept->tables, kept->seams);
  };
}

CanvasParts block_parts(const Registry& registry) {
  CanvasParts parts = plain_parts(registry);
  ecb::BlockSeams seams = editor::canvas::typed::with_body();
  add_shelf(seams);
  ecb::trim::add_trims(seams);
  add_menus(seams);
  // Replaces the plain block drawing from `plain_parts`. The seams are moved away here, so the
  // shelf, trims and menus have to be added before.
  add_blocks(parts, std::move(seams));
  // Blocks at rest are drawn again from what they drew (vesk_view/canvas/rest.hpp).
  parts.seams.rest_reads = editor::canvas::rest_reads();
  // The body steps join the plain parts' application (which keeps its block save prompt).
  editor::canvas::ApplySeams apply;
  // `add_apply` replaces the whole seam set by `plain_parts`, so the prompt is given again;
  // otherwise it would be lost.
  apply.open_block_save_prompt = [](editor::Editor& editor, NodeId block) { editor.open_block_save_prompt(block); };
  add_apply(parts, editor::canvas::with_body_steps(std::move(apply)));
  return parts;
}

}  // namespace vesk::ui::canvas
