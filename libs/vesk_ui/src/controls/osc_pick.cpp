// The OSC address picker's field, heading, list and rows as Dear ImGui items.

#include "vesk_ui/controls/osc_pick.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/theme.hpp"

namespace vesk::ui::controls::osc_pick {

namespace {

namespace eo = editor::controls::osc_pick;

// Text in the theme's family and size, for one call.
void text_in(editor::paint::FontChoice font, std::optional<editor::paint::Color32> colour, std::string_view text,
             bool weak) {
  ImGui::PushFont(paint::font(*ImGui::GetIO().Fonts, font));
  // An explicit colour wins over `weak`. Either way one colour at most is pushed, which the single
  // pop below relies on.
  if (colour)
    ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(*colour));
  else if (weak)
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  // Zero wraps at the right edge of the content region, so long messages run on to further lines.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  if (colour || weak) ImGui::PopStyleColor();
  ImGui::PopFont();
}

}  // namespace

// The item label is fixed, so the caller must push an ID for each row, as `show` does. The
// rectangle is filled in even for a row that is out of view.
RowResponse pick_row(std::string_view address, const midi::OscSeen* entry, bool selected) {
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  // At least one point wide, because Dear ImGui asserts that an invisible button's size is not
  // zero.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  RowResponse r;
  r.rect = editor::Rect{corner.x, corner.y, corner.x + width, corner.y + eo::kRowHeight};
  // A row scrolled out of the list takes its place and nothing else.
  if (!ImGui::IsRectVisible(ImVec2(width, eo::kRowHeight))) {
    // Keeps the scroll height and the rows below unchanged, and leaves a last item that `show` can
    // still scroll to.
    ImGui::Dummy(ImVec2(width, eo::kRowHeight));
    return r;
  }
  r.clicked = ImGui::InvisibleButton("##osc-pick-row", ImVec2(width, eo::kRowHeight));
  r.hovered = ImGui::IsItemHovered();
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  paint::DrawListPainter painter(*ImGui::GetWindowDrawList(), *ImGui::GetIO().Fonts);
  eo::paint_pick_row(painter, editor::paint::Rect{r.rect.x0, r.rect.y0, r.rect.x1, r.rect.y1}, address, entry,
                     selected, r.hovered);
  return r;
}

ShowResult show(eo::AddressPick& pick, std::string_view id, std::span<const midi::OscSeen> heard,
                float max_list_height, bool scroll_to_chosen, bool take_focus) {
  ShowResult result;
  ImGui::PushID(id.data(), id.data() + id.size());

  // 1. The field.
  const ImGuiID field_id = ImGui::GetID("##address");
  // Asks for the keyboard only if the field lacks it and no mouse button is down. Taking the focus
  // in the middle of a press could cost a row its click.
  if (take_focus && ImGui::GetActiveID() != field_id && !ImGui::IsAnyMouseDown()) ImGui::SetKeyboardFocusHere();
  ImGui::PushFont(paint::font(*ImGui::GetIO().Fonts, editor::paint::mono(eo::kFieldSize)));
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  const std::string hint(eo::kHint);
  result.field.edited = ImGui::InputTextWithHint("##address", hint.c_str(), &pick.state.typed);
  ImGui::PopFont();
  // These queries read the last item, so nothing may be submitted between the input and them.
  result.field.focused = ImGui::IsItemActive();
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  result.field.rect = editor::Rect{lo.x, lo.y, hi.x, hi.y};
  // Comes before the trimmed text, choice and rows are read, so that all three reflect what was
  // typed this frame.
  if (result.field.edited) pick.edited();

  // 2., 3. The error, the choice and the rows, after the edit.
  const std::string_view t = pick.trimmed();
  // An empty field counts as no error, so a picker nobody has typed in shows no complaint.
  const std::optional<std::string> error = t.empty() ? std::nullopt : midi::osc_address_error(t);
  const std::optional<eo::Choice> choice = pick.chosen(heard);
  const std::vector<eo::PickRow> rows = pick.rows(heard);

  // The heading and list are left out only when typing is preferred and there are no rows.
  if (!pick.prefer_typed || !rows.empty()) {
    // 4. Heading, list, messages.
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    text_in(editor::paint::proportional(eo::kNoteSize), std::nullopt, eo::heading(heard.size()), true);
    const std::string list_id = "list" + std::string(id);
    const float row_pitch = eo::kRowHeight + ImGui::GetStyle().ItemSpacing.y;
    // The list is as tall as its rows up to the limit, then scrolls: three rows at a pitch of 24
    // want 72, and a limit of 60 leaves 12 to scroll. With no rows it keeps one line for the
    // message.
    const float wanted = rows.empty() ? ImGui::GetTextLineHeightWithSpacing() : row_pitch * float(rows.size());
    ImGui::BeginChild(list_id.c_str(), ImVec2(0.0f, std::min(wanted, max_list_height)), false);
    for (size_t i = 0; i < rows.size(); ++i) {
      ImGui::PushID(int(i));
      const bool selected = choice && choice->address == rows[i].address;
      const RowResponse row = pick_row(rows[i].address, rows[i].entry, selected);
      // Acts on the row just submitted and scrolls only as far as needed to show it.
      if (selected && scroll_to_chosen) ImGui::ScrollToItem(ImGuiScrollFlags_KeepVisibleEdgeY);
      // Copied into a string of its own, so the result does not depend on `rows`, which ends with
      // this call.
      if (row.clicked) result.picked = std::string(rows[i].address);
      ImGui::PopID();
    }
    if (rows.empty() && !heard.empty() && !pick.prefer_typed)
      text_in(editor::paint::proportional(eo::kNoteSize), std::nullopt, eo::kNoMatch, true);
    ImGui::EndChild();
    // Drawn after the child ends, so the error does not scroll away with the list. Matching rows
    // suppress it unless typing is preferred.
    if (error && (rows.empty() || pick.prefer_typed))
      text_in(editor::paint::proportional(eo::kNoteSize), eo::kError, *error, false);
  } else if (error) {
    // 5. prefer_typed and no rows: only the error.
    text_in(editor::paint::proportional(eo::kNoteSize), eo::kError, *error, false);
  }
  ImGui::PopID();
  return result;
}

}  // namespace vesk::ui::controls::osc_pick
