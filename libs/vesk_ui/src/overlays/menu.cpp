// The command menu's layers: the button, the search field, the groups or the matches, the flyout.

#include "vesk_ui/overlays/menu.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_ui/overlays/shortcuts.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "vesk_ui/tooltip.hpp"

namespace vesk::ui::overlays {

namespace {

namespace ep = editor::paint;
using editor::MenuGroup;
using editor::MenuItem;
namespace core = editor::overlays;

// Draws the command menu as a button layer that widens into a search field with either the groups
// or the search matches, plus a second window for the open group's items. Open flag, query,
// cursor, group and item live in the editor, so keys and mouse steer the same state. A frame
// handles the keys first, then draws the menu, then the flyout, and only then applies a toggle or
// runs the chosen command. menu_row draws the commands in both the matches and the flyout.
constexpr ImGuiWindowFlags kLayerFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing;
constexpr float kInner = 6.0f;  // the layers' inner margin

ImFont* font_at(float points) { return paint::font(*ImGui::GetIO().Fonts, ep::proportional(points)); }

// A layer's frame: the theme's window look with the inner margin outside the border.
float begin_layer(const char* id, ImGuiWindowFlags extra = 0) {
  // ImGui draws the border inside the window's edge, so its thickness is added to the padding: a
  // border of 1 gives 7, leaving the 6 clear.
  const float stroke = ImGui::GetStyle().WindowBorderSize;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kInner + stroke, kInner + stroke));
  ImGui::Begin(id, nullptr, kLayerFlags | extra);
  // Popped straight after Begin, which has stored the value, so windows opened inside the layer
  // keep the theme's padding. The caller owes an End.
  ImGui::PopStyleVar();
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  return stroke;
}

// The row's height: 11-point text with the frame's padding.
float row_height() { return 11.0f + 2.0f * ImGui::GetStyle().FramePadding.y; }

ImU32 text_colour(bool enabled) { return ImGui::GetColorU32(enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled); }

}  // namespace

// Draws one command and reports click and hover; running the command is left to the caller. The
// selectable has no visible text and supplies the highlight and the hit area, and the texts are
// then drawn over it by hand so they can differ in font, colour and alignment.
RowResponse menu_row(editor::Editor& editor, const editor::KeyHooks& hooks, MenuItem item, bool with_group,
                     bool highlighted, editor::Os os) {
  const core::MenuCommand& command = core::command_of(item);
  const bool enabled = core::enabled(item, editor, hooks);
  ImFont* f11 = font_at(11);
  ImFont* f10 = font_at(10);
  // The matches mix commands from different groups, so there the group's name goes in front; the
  // flyout leaves it out.
  const std::string group = with_group ? std::string(core::group_name(command.group)) + " · " : std::string();
  const std::string label(command.label);
  const std::string shortcut = command.shortcut.empty() ? std::string() : editor::spell(command.shortcut, os);
  const float w_group = group.empty() ? 0.0f : f11->CalcTextSizeA(11.0f, FLT_MAX, 0, group.c_str()).x;
  const float w_label = f11->CalcTextSizeA(11.0f, FLT_MAX, 0, label.c_str()).x;
  const float w_short = shortcut.empty() ? 0.0f : f10->CalcTextSizeA(10.0f, FLT_MAX, 0, shortcut.c_str()).x;
  const float pad = ImGui::GetStyle().FramePadding.x;
  // At least the menu's width, more if the texts need it. With a padding of 4, a label of 100 and
  // a shortcut of 30 they need 4 + 100 + 12 + 30 + 4 = 150.
  const float width = std::max(core::kMenuWidth, pad + w_group + w_label + (shortcut.empty() ? 0 : 12 + w_short) + pad);

  // The rows share the label "##row"; the item's value makes their ids distinct.
  ImGui::PushID(static_cast<int>(item));
  const bool clicked = ImGui::Selectable("##row", highlighted, enabled ? 0 : ImGuiSelectableFlags_Disabled,
                                         ImVec2(width, row_height()));
  ImGui::PopID();
  // Hover is asked for disabled rows too, so their hover text can still be shown.
  RowResponse response{clicked && enabled, ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)};
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Centres the 11-point text: in a row 17 high it starts (17 - 11) / 2 = 3 below the top.
  const float top = min.y + (max.y - min.y - 11.0f) * 0.5f;
  float x = min.x + pad;
  if (!group.empty()) {
    list->AddText(f11, 11.0f, ImVec2(x, top), paint::im_colour(ep::theme::kSecondary), group.c_str());
    x += w_group;
  }
  list->AddText(f11, 11.0f, ImVec2(x, top), text_colour(enabled), label.c_str());
  // Right-aligned by its measured width, and one unit lower because it is a 10-point text beside
  // an 11-point one.
  if (!shortcut.empty())
    list->AddText(f10, 10.0f, ImVec2(max.x - pad - w_short, top + 1.0f),
                  text_colour(enabled), shortcut.c_str());
  if (response.hovered)
    if (const std::optional<std::string> hover = core::menu_hover(item, editor, hooks))
      ui::tooltip(*hover);
  return response;
}

void menu_button(editor::Editor& e, editor::FrameInput& input, editor::KeyHooks& hooks, const editor::Rect& canvas,
                 editor::Os os) {
  // 1. The keys, when the menu was open at the frame's start.
  std::optional<MenuItem> chosen;
  // Keys go first so that the drawing below shows the state they leave. A command chosen here also
  // skips the menu's contents and the flyout this frame.
  if (e.menu_open) chosen = core::menu_keys(e, input, hooks);

  // 2. The layer.
  const float stroke = ImGui::GetStyle().WindowBorderSize;
  // Held for the whole frame, because window size, contents and flyout must agree; a click on the
  // button takes effect at the end.
  const bool open = e.menu_open;
  if (open) {
    // The width wraps the rows exactly: the menu's width plus margin and border on both sides.
    // Subtracting it keeps the right edge 8 inside the canvas, where the pivot puts the closed
    // layer's edge too.
    const float width = core::kMenuWidth + 2.0f * (kInner + stroke);
    ImGui::SetNextWindowPos(ImVec2(canvas.x1 - 8.0f - width, canvas.y0 + 8.0f));
    ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
  } else {
    ImGui::SetNextWindowPos(ImVec2(canvas.x1 - 8.0f, canvas.y0 + 8.0f), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  }
  begin_layer("editor-menu", open ? 0 : ImGuiWindowFlags_AlwaysAutoResize);
  // Kept for the flyout, which is placed after this window has ended.
  const float menu_left = ImGui::GetWindowPos().x;

  ImGui::PushFont(font_at(11));
  bool toggled = ImGui::Button(std::string(core::kMenuButton).c_str());
  if (ImGui::IsItemHovered()) ui::tooltip(core::kMenuButtonHover);
  ImGui::PopFont();

  // Filled only for groups drawn this frame. While searching it stays empty, and that is what
  // keeps the flyout away.
  std::array<std::optional<float>, editor::kMenuGroups> group_tops{};
  if (open && !toggled && !chosen) {
    // a. The search field, holding the keyboard unless a popup is open.
    ImGui::PushFont(font_at(11));
    ImGui::SetNextItemWidth(core::kMenuWidth);
    // A query changed elsewhere (Esc, a reset) lets go of the field, which would otherwise put
    // back the text it holds; it takes the keyboard again from the query as it now is.
    const ImGuiID field = ImGui::GetID("##menu-query");
    if (const ImGuiInputTextState* state = ImGui::GetInputTextState(field);
        state && ImGui::GetActiveID() == field && e.menu_query != std::string_view(state->TextA.Data ? state->TextA.Data : ""))
      ImGui::ClearActiveID();
    // Waits while another item is active, so pressing a row or dragging a scrollbar is not cut
    // short by the field taking the keyboard.
    if (!ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
      ImGui::SetKeyboardFocusHere();
    if (ImGui::InputTextWithHint("##menu-query", std::string(core::kSearchHint).c_str(), &e.menu_query)) {
      // The query is made valid UTF-8 before the change is announced, so the matching works on the
      // cleaned text.
      e.menu_query = core::valid_utf8(e.menu_query);
      core::menu_query_changed(e, hooks);
    }
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    // Reads the request and clears it in one step, so the highlighted row is brought into view
    // once and the user can then scroll away from it.
    const bool scroll = std::exchange(e.menu_scroll, false);

    if (core::searching(e)) {
      // b. The matches, or the line that says there are none.
      const std::vector<MenuItem> matches = core::menu_matches(e);
      if (matches.empty()) {
        ImGui::PushFont(font_at(10));
        ImGui::TextUnformatted(std::string(core::kNothingMatches).c_str());
        ImGui::PopFont();
      } else {
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        // Spacing falls between rows, not after the last: three rows of 17 with a spacing of 4
        // give 3 * 21 - 4 = 59.
        const float rows = static_cast<float>(matches.size()) * (row_height() + spacing) - spacing;
        // What is left of the canvas below the field less 16, but at least 60 so that a low canvas
        // still shows some matches.
        const float room = std::max(60.0f, canvas.y1 - ImGui::GetCursorScreenPos().y - 16.0f);
        ImGui::BeginChild("##menu-results", ImVec2(core::kMenuWidth, std::min(rows, room)));
        for (size_t i = 0; i < matches.size(); ++i) {
          const bool highlighted = i == e.menu_cursor;
          if (menu_row(e, hooks, matches[i], true, highlighted, os).clicked) chosen = matches[i];
          // Acts on the row just submitted and centres it, so it has to come right after menu_row.
          if (highlighted && scroll) ImGui::SetScrollHereY(0.5f);
        }
        ImGui::EndChild();
      }
    } else {
      // c. The groups.
      const std::vector<MenuGroup> groups = core::visible_groups(e);
      ImGui::PushFont(font_at(11));
      for (size_t i = 0; i < groups.size(); ++i) {
        const MenuGroup g = groups[i];
        const bool is_open = e.menu_group == g;
        // The open group stays lit. The cursor lights a group only while no item in the flyout is
        // selected, so the highlight follows the keys from one window to the other.
        const bool selected = is_open || (!e.menu_item && i == e.menu_cursor);
        ImGui::PushID(static_cast<int>(g));
        const bool clicked = ImGui::Selectable(std::string(core::group_name(g)).c_str(), selected, 0,
                                               ImVec2(core::kMenuWidth, 0.0f));
        ImGui::PopID();
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        const float r = max.x - 7.0f;
        const float m = (min.y + max.y) * 0.5f;
        ImGui::GetWindowDrawList()->AddTriangleFilled(ImVec2(r - 4.0f, m - 3.5f), ImVec2(r, m), ImVec2(r - 4.0f, m + 3.5f),
                                                      ImGui::GetColorU32(ImGuiCol_Text));
        // Pointing at a closed group opens it without a click. Hover on the open group is left
        // out, as it would clear the selected item each frame; a click there does clear it.
        if (clicked || (ImGui::IsItemHovered() && !is_open)) {
          e.menu_cursor = i;
          e.menu_group = g;
          e.menu_item.reset();
        }
        // Indexed by the group's value rather than by its place in the list, since the flyout
        // looks it up by group.
        group_tops[static_cast<size_t>(g)] = min.y;
      }
      ImGui::PopFont();
    }
  }
  // Unconditional, because begin_layer called Begin whatever it returned.
  ImGui::End();

  // 3. The open group's flyout.
  if (open && e.menu_group && !chosen && !toggled) {
    if (const std::optional<float> top = group_tops[static_cast<size_t>(*e.menu_group)]) {
      const std::vector<MenuItem> items = core::group_items(*e.menu_group, e);
      // Its top-right corner beside the group's button, moved back inside the canvas.
      ImGui::SetNextWindowPos(ImVec2(menu_left - 2.0f, *top - 6.0f), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
      begin_layer("editor-menu-flyout", ImGuiWindowFlags_AlwaysAutoResize);
      const ImVec2 at = ImGui::GetWindowPos();
      const ImVec2 size = ImGui::GetWindowSize();
      // On a canvas from 0 to 800, a flyout 300 high at 600 moves up to 500. The outer max wins if
      // it is larger than the canvas, so its top-left corner stays visible.
      const ImVec2 inside(std::max(canvas.x0, std::min(at.x, canvas.x1 - size.x)),
                          std::max(canvas.y0, std::min(at.y, canvas.y1 - size.y)));
      if (inside.x != at.x || inside.y != at.y) ImGui::SetWindowPos(inside);
      // The selected index is held to the last item in case the group has become shorter; SIZE_MAX
      // matches no row when nothing is selected.
      const size_t row = e.menu_item ? std::min(*e.menu_item, items.empty() ? 0 : items.size() - 1) : SIZE_MAX;
      for (size_t i = 0; i < items.size(); ++i)
        if (menu_row(e, hooks, items[i], false, i == row, os).clicked) chosen = items[i];
      ImGui::End();
    }
  }

  // 4 to 6. A click on the button opens or closes the menu; a chosen command closes it and runs.
  if (toggled) {
    // Reset on opening as well as on closing, so the menu does not come up with an old query or
    // cursor.
    core::reset_menu(e);
    e.menu_open = !e.menu_open;
  }
  // Last, with both windows ended, because a command may change the editor state that the drawing
  // above reads.
  if (chosen) (void)core::choose_menu_item(e, hooks, *chosen);
}

// The shortcuts overlay comes second, so it already sees what a command chosen in the menu changed
// this frame.
void command_overlays(editor::Editor& editor, editor::FrameInput& input, editor::KeyHooks& hooks,
                      const editor::Rect& canvas, editor::Os os) {
  menu_button(editor, input, hooks, canvas, os);
  shortcuts_overlay(editor, canvas, os);
}

}  // namespace vesk::ui::overlays
