// The canvas's menus on Dear ImGui: the menu seam, the block context menu and the canvas
// background menu.

#include "vesk_ui/canvas/menu.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_view/canvas/block/context.hpp"
#include "vesk_view/overlays/insert_menu.hpp"

namespace vesk::ui::canvas {

namespace {

namespace ecm = editor::canvas::menu;

// Every text of these menus is read by a person: its keys named for this keyboard.
void tip(std::string_view hover) {
  // The hover test looks at the last item submitted, so this must run straight after the widget it
  // describes.
  if (hover.empty() || !ImGui::IsItemHovered()) return;
  const std::string named = editor::keys_named(hover);
  // The text goes in as an argument, so a percent sign in it is not read as a format.
  ImGui::SetTooltip("%.*s", static_cast<int>(named.size()), named.data());
}

}  // namespace

// One menu's widgets, drawn into whatever Dear ImGui window is current. The seams below make a
// fresh object each frame, so the id counter repeats the same sequence while the menu's calls keep
// their order.
ImGuiMenu::ImGuiMenu() = default;

// The pointer leads into `text_` and holds only until the next call, so two labels cannot be
// prepared at once.
const char* ImGuiMenu::c_str(std::string_view text) {
  text_ = editor::keys_named(text);
  return text_.c_str();
}

void ImGuiMenu::limit_width(float points) { width_ = points; }

void ImGuiMenu::separator() { ImGui::Separator(); }

void ImGuiMenu::text(std::string_view text) {
  // The wrap position is measured from the window's left edge, so the cursor's x is added. A width
  // of zero or less means no limit.
  if (width_ > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width_);
  const std::string named = editor::keys_named(text);
  ImGui::TextUnformatted(named.data(), named.data() + named.size());
  if (width_ > 0) ImGui::PopTextWrapPos();
}

void ImGuiMenu::small_text(std::string_view text, float size, editor::paint::Color32 colour) {
  // The scale is relative to the current font size: 12 points wanted at a font of 16 gives 0.75.
  // The window's scale is put back to 1 at the end, whatever it was before.
  ImGui::SetWindowFontScale(size / std::max(ImGui::GetFontSize(), 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(colour));
  this->text(text);
  ImGui::PopStyleColor();
  ImGui::SetWindowFontScale(1.0f);
}

bool ImGuiMenu::button(std::string_view label, std::string_view hover) {
  // A new number for each widget keeps equal labels from sharing an id.
  ImGui::PushID(++id_);
  const bool clicked = ImGui::Selectable(c_str(label), false);
  tip(hover);
  ImGui::PopID();
  return clicked;
}

bool ImGuiMenu::selectable(std::string_view label, bool selected, bool enabled) {
  ImGui::PushID(++id_);
  const bool clicked =
      ImGui::Selectable(c_str(label), selected, enabled ? ImGuiSelectableFlags_None : ImGuiSelectableFlags_Disabled);
  ImGui::PopID();
  return clicked && enabled;
}

bool ImGuiMenu::checkbox(std::string_view label, bool& value, std::string_view hover) {
  ImGui::PushID(++id_);
  const bool changed = ImGui::Checkbox(c_str(label), &value);
  tip(hover);
  ImGui::PopID();
  return changed;
}

// No counter id is pushed here, so two submenus with the same label in one window would share an
// id. `end_menu` belongs only to a call that returned true.
bool ImGuiMenu::begin_menu(std::string_view label) {
  // The nested menu's window keeps its own painter.
  const bool open = ImGui::BeginMenu(c_str(label));
  if (open) list_ = nullptr;
  return open;
}

void ImGuiMenu::end_menu() {
  ImGui::EndMenu();
  // Drawing returns to the parent window, so the next `painter` call must build a painter for its
  // draw list.
  list_ = nullptr;
}

// Lays squares out in a row that wraps at the width limit. Index 0 must come first, as it records
// the row's left edge.
ecm::MenuUi::Swatch ImGuiMenu::swatch(size_t index, float size) {
  const ImGuiStyle& style = ImGui::GetStyle();
  if (index == 0) {
    row_left_ = ImGui::GetCursorScreenPos().x;
  } else {
    // Where this square would end if it stayed on the row, measured from the last item. With the
    // row starting at 100, a limit of 200, spacing 8 and size 16, a last edge of 260 gives 284 and
    // stays; a last edge of 284 gives 308 and wraps.
    const float right = ImGui::GetItemRectMax().x + style.ItemSpacing.x + size;
    if (width_ <= 0 || right - row_left_ <= width_) ImGui::SameLine();
  }
  ImGui::PushID(static_cast<int>(index));
  ImGui::PushID("swatch");
  Swatch s;
  s.clicked = ImGui::InvisibleButton("square", ImVec2(size, size));
  s.hovered = ImGui::IsItemHovered();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  s.rect = editor::paint::Rect{a.x, a.y, b.x, b.y};
  ImGui::PopID();
  ImGui::PopID();
  return s;
}

editor::paint::Painter& ImGuiMenu::painter() {
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The painter is kept while the window's draw list is the same, and rebuilt when it changes or a
  // submenu has cleared `list_`.
  if (list != list_ || !painter_) {
    list_ = list;
    painter_.emplace(*list, *ImGui::GetIO().Fonts);
  }
  return *painter_;
}

void ImGuiMenu::close() { ImGui::CloseCurrentPopup(); }

void add_menus(editor::canvas::block::BlockSeams& seams) {
  seams.menus = [](editor::canvas::block::BlockCx& cx) {
    if (cx.response.secondary_clicked) ImGui::OpenPopup("block-menu");
    // This runs every frame, since a popup stays open only while it is submitted. `EndPopup` may
    // follow only a true result.
    if (!ImGui::BeginPopup("block-menu")) return;
    ImGuiMenu ui;
    editor::canvas::block::block_menu(cx, ui);
    ImGui::EndPopup();
  };
}

std::function<bool(editor::Editor&, editor::canvas::FrameView&, Pos, bool)> insert_menu_seam() {
  return [](editor::Editor& editor, editor::canvas::FrameView&, Pos cell, bool open) {
    if (open) ImGui::OpenPopup("canvas-menu");
    if (!ImGui::BeginPopup("canvas-menu")) return false;
    ImGuiMenu ui;
    const bool edited = editor::overlays::insert_menu(editor, ui, cell);
    ImGui::EndPopup();
    // True only when the menu changed something this frame; a closed popup reports false.
    return edited;
  };
}

}  // namespace vesk::ui::canvas
