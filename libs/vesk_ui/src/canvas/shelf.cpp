// The knob shelf's toolkit side on Dear ImGui.

#include "vesk_ui/canvas/shelf.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "vesk_editor/editor.hpp"
#include "vesk_ui/controls/field.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/tooltip.hpp"
#include "vesk_view/canvas/block/shell_face.hpp"

namespace vesk::ui::canvas {

namespace ecs = editor::canvas::block::shelf;
namespace ep = editor::paint;

namespace {

// The shelf's knobs, value fields and knob menus are laid out in the painter's coordinates, while
// Dear ImGui works in screen points, so rectangles pass through the painter's transform before
// they are hit-tested or handed to a field. The corners are sorted afterwards, so a flipping
// transform still gives a proper rectangle. `knob_menu_wanted` tells whether a menu needs its
// items this frame, and `knob_menu` then opens and draws it. `add_shelf` ties this together with
// text sizes shared by all blocks of a frame.
ep::Rect screen_of(const ep::Painter& painter, const ep::Rect& r) {
  const ep::Transform& t = painter.transform();
  const ep::Pt a = t.apply({r.x0, r.y0}), b = t.apply({r.x1, r.y1});
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

ShelfItems::ShelfItems(ep::Painter& painter, const editor::FrameInput& input)
    : painter_(painter), input_(input), area_(painter, input, "vesk-shelf") {}

float ShelfItems::pointer_dy() {
  const float dy = ImGui::GetIO().MouseDelta.y;
  return dy > -1e6f && dy < 1e6f ? dy : 0.0f;  // no pointer: Dear ImGui's −FLT_MAX
}

editor::controls::field::FieldOutcome ShelfItems::field(const ep::Rect& rect, uint8_t mode,
                                                        editor::controls::field::OpenEntry& entry) {
  // Mode 1 centres the text and every other value aligns it right.
  const auto align = mode == 1 ? controls::field::FieldAlign::Centre : controls::field::FieldAlign::Right;
  return controls::field::draw_at(screen_of(painter_, rect), align, entry, input_);
}

namespace {

// The secondary click on the knob that opens its menu.
bool opens_menu(const ep::Rect& s) {
  // The window test keeps a click from reaching a knob through another window that lies over it.
  return ImGui::IsMouseClicked(ImGuiMouseButton_Right) && ImGui::IsWindowHovered() &&
         ImGui::IsMouseHoveringRect(ImVec2(s.x0, s.y0), ImVec2(s.x1, s.y1));
}

}  // namespace

// Answers before any menu items are made. It is already true on the frame of the click, since
// `knob_menu` opens the popup in that same frame.
bool ShelfItems::knob_menu_wanted(const editor::controls::knob::Response& knob) {
  if (opens_menu(screen_of(painter_, knob.rect))) return true;
  // With no popup open anywhere, this one is not open either: its id need not be made.
  if (GImGui->OpenPopupStack.Size == 0) return false;
  // Folds the 64-bit id into 32 bits so both halves count: 0x0000000100000002 becomes 2 xor 1,
  // which is 3. `knob_menu` must fold it the same way under the same id stack, or this would ask
  // about a different popup.
  ImGui::PushID(static_cast<int>(knob.id ^ (knob.id >> 32)));
  const bool open = ImGui::IsPopupOpen("knob-menu");
  ImGui::PopID();
  return open;
}

// Returns the index of the button clicked in this frame, or nothing. Separators and texts are
// counted too: with a text, a separator and a button, a click on the button gives 2.
std::optional<size_t> ShelfItems::knob_menu(const editor::controls::knob::Response& knob,
                                            std::span<const ecs::MenuItem> items) {
  ImGui::PushID(static_cast<int>(knob.id ^ (knob.id >> 32)));
  const ep::Rect s = screen_of(painter_, knob.rect);
  // Opening comes before `BeginPopup`, so the menu is submitted in the frame of the click.
  if (opens_menu(s)) ImGui::OpenPopup("knob-menu");
  std::optional<size_t> chosen;
  if (ImGui::BeginPopup("knob-menu")) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
      const ecs::MenuItem& item = items[i];
      text.assign(item.text);
      // The index as id keeps buttons with equal texts apart.
      ImGui::PushID(static_cast<int>(i));
      switch (item.kind) {
        case ecs::MenuItem::Kind::Separator: ImGui::Separator(); break;
        case ecs::MenuItem::Kind::Text:
          // Scales from the current font size to the wanted one, with a floor of 1 to avoid
          // dividing by zero. The scale belongs to the whole window, so it is reset before the
          // next item.
          ImGui::SetWindowFontScale(ecs::kMenuTextSize / std::max(ImGui::GetFontSize(), 1.0f));
          ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(ecs::kDim));
          ImGui::TextUnformatted(text.c_str());
          ImGui::PopStyleColor();
          ImGui::SetWindowFontScale(1.0f);
          break;
        case ecs::MenuItem::Kind::Button:
          if (ImGui::Selectable(text.c_str(), false)) chosen = i;
          if (!item.tip.empty() && ImGui::IsItemHovered())
            ui::tooltip(item.tip);
          break;
      }
      ImGui::PopID();
    }
    if (chosen) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopID();
  return chosen;
}

void add_shelf(editor::canvas::block::BlockSeams& seams) {
  // The text sizes of the frame the canvas numbers, emptied when the next one begins.
  struct Sizes {
    editor::controls::knob::TextSizes sizes;
    // Empty until the first block is drawn, so the first comparison always differs and sets the
    // frame.
    std::optional<uint64_t> frame;
  };
  // Owned by the closure through a shared pointer, so copies of the seam use one store and the
  // sizes outlast each `ShelfItems`.
  auto shared = std::make_shared<Sizes>();
  seams.shelf = [shared](editor::canvas::block::BlockCx& cx) {
    // Only the first shelf of a new frame clears the sizes; later blocks in the same frame reuse
    // what earlier ones measured.
    if (shared->frame != cx.editor.responses.frame) {
      shared->sizes.clear();
      shared->frame = cx.editor.responses.frame;
    }
    ShelfItems items(cx.painter, cx.view.input);
    // Lent before `shelf_ui` runs, so the knobs it draws can use the shared sizes.
    items.knobs().lend_text_sizes(&shared->sizes);
    ecs::ShelfSeams faces;
    faces.shell_face = [](editor::canvas::block::BlockCx& block) {
      return editor::canvas::block::shell_face::shell_face(block);
    };
    return ecs::shelf_ui(cx, items, faces);
  };
}

}  // namespace vesk::ui::canvas
