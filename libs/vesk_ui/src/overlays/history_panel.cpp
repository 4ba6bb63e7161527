// The history panel's window, list and rows, drawn with Dear ImGui.

#include "vesk_ui/overlays/history_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>

#include "vesk_editor/editor.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_midi/overview.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "paint/sized.hpp"

namespace vesk::ui::overlays {

namespace {
namespace history_draw {

namespace hp = editor::overlays::history_panel;
namespace ep = editor::paint;

// Shows the history tree as a scrolling list in a window pinned by its top-right corner, and jumps
// to the row that is clicked. The rows are taken from the builder once per frame; history_row lays
// out, paints and hit-tests one of them and reports a click. Closing and jumping are only noted
// while drawing and carried out after the window has ended, so the list being walked and the
// history it came from stay in step.
constexpr ImGuiWindowFlags kLayer = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
constexpr std::string_view kHint = "click jumps \u00b7 \u2318Y";

}  // namespace history_draw
}  // namespace

// Returns whether the row was clicked this frame and leaves the jump to the caller. An invisible
// button takes the mouse and the layout space, and the painter then draws over the same rectangle.
bool history_row(const editor::Editor& e, const editor::overlays::history_panel::TreeRow& row) {
  namespace hp = editor::overlays::history_panel;
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  // ImGui does not accept an invisible button of zero width, so a squeezed window still gives 1.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 size(width, hp::kRowHeight);
  // A row scrolled out of view skips its painting and tooltip but still takes its full height;
  // without the dummy the scroll range and the positions of later rows would be wrong.
  if (!ImGui::IsRectVisible(size)) {
    ImGui::Dummy(size);
    return false;
  }
  // The button's label is the same in every row, so the node is what keeps their ids apart.
  ImGui::PushID(static_cast<int>(row.node));
  const bool clicked = ImGui::InvisibleButton("##history-row", size);
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const std::string hover = editor::keys_named(hp::row_hover(row));
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(hover.data(), hover.data() + hover.size());
    ImGui::EndTooltip();
  }
  paint::DrawListPainter painter(*ImGui::GetWindowDrawList(), *ImGui::GetIO().Fonts);
  // The rectangle uses the corner read before the button, because the button has moved the cursor
  // to the next row.
  hp::paint_history_row(painter, editor::paint::Rect{corner.x, corner.y, corner.x + width, corner.y + hp::kRowHeight},
                        row, e.builder.doc(), hovered);
  ImGui::PopID();
  return clicked;
}

namespace {

// The height of the Bindings pill where it stands this frame (the panel closed, something bound):
// an 11-point button in a layer of the style's margins. 0 where there is no pill.
float bindings_pill_height(const editor::Editor& e) {
  if (e.bindings_panel.open) return 0.0f;
  // The pill counts as absent only when both lists are empty; scoped or unscoped rows alone are
  // enough to give it a height.
  if (midi::rows(e.bindings.cut(), e.builder.doc(), *e.registry).empty() &&
      e.bindings.unscoped_rows(*e.registry).empty())
    return 0.0f;
  const ImGuiStyle& style = ImGui::GetStyle();
  // With a frame padding of 3 and a window padding of 8 this gives 11 + 2 * (3 + 8) = 33.
  return 11.0f + 2.0f * (style.FramePadding.y + style.WindowPadding.y);
}

}  // namespace

void history_panel(editor::Editor& e, const editor::Rect& canvas) {
  using namespace history_draw;
  if (!e.history_open) return;
  const ep::Rect area{canvas.x0, canvas.y0, canvas.x1, canvas.y1};
  const std::vector<hp::TreeRow> rows = hp::tree_rows(e.builder.history().tree());
  // Read once before the loop, so the whole frame works with one answer on whether to scroll.
  const bool moved = hp::position_changed(e);
  // The position depends on the bindings panel when that is open and on its pill's height when it
  // is closed, so the history panel has to be placed anew each frame.
  const ep::Pt at = hp::anchor(area, e.bindings_panel.open, e.bindings_panel.width, bindings_pill_height(e));
  const float list = hp::list_height(area, at.y);

  bool close = false;
  std::optional<uint64_t> jump;
  ImGui::SetNextWindowPos(ImVec2(at.x, at.y), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  if (ImGui::Begin("history-panel", nullptr, kLayer)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // An empty item of full width keeps the auto-resized window from shrinking to its header.
    ImGui::Dummy(ImVec2(hp::kWidth, 0.0f));
    {
      paint::Sized sized(ep::medium(11.0f));
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted("history");
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const float right = ImGui::GetWindowContentRegionMax().x;
    float close_w = 0.0f;
    {
      paint::Sized sized(ep::proportional(11.0f));
      // The button's width is worked out in the font it is drawn with, since it has to be placed
      // before it exists.
      close_w = ImGui::CalcTextSize("\u00d7").x + 2 * style.FramePadding.x;
      ImGui::SameLine(right - close_w);
      if (ImGui::Button("\u00d7##history-close")) close = true;
    }
    {
      paint::Sized sized(ep::proportional(9.0f));
      const std::string hint = editor::keys_named(kHint);
      const float hint_w = ImGui::CalcTextSize(hint.data(), hint.data() + hint.size()).x;
      // Placed from the right edge leftwards: with the edge at 300, a 14-wide button, a spacing of
      // 8 and an 80-wide hint, the hint starts at 198. It is measured after keys_named, because
      // that is the text drawn.
      ImGui::SameLine(right - close_w - style.ItemSpacing.x - hint_w);
      ImGui::AlignTextToFramePadding();
      ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(ep::theme::kSecondary));
      ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
      ImGui::PopStyleColor();
    }
    ImGui::Separator();
    const float pitch = hp::kRowHeight + style.ItemSpacing.y;
    // A short history gets a child just tall enough; a long one is cut to the room below the
    // anchor and scrolls. At a pitch of 20, five rows want 100.
    const float wanted = pitch * static_cast<float>(rows.size());
    if (ImGui::BeginChild("history-list", ImVec2(hp::kWidth, std::min(wanted, list)), false)) {
      for (const hp::TreeRow& row : rows) {
        // Scrolls only on a frame where the position changed; doing it each frame would undo the
        // user's own scrolling.
        if (row.current && moved) {
          // Into view without forcing an alignment.
          const float top = ImGui::GetCursorPosY();
          const float scroll = ImGui::GetScrollY(), view = ImGui::GetWindowHeight();
          // Cursor and scroll are both in content coordinates. In a view of 100 at scroll 0, a
          // 20-high row at 110 ends at 130, so the scroll becomes 30; a row above the view goes to
          // its top, and one already inside moves nothing.
          if (top < scroll) ImGui::SetScrollY(top);
          else if (top + hp::kRowHeight > scroll + view) ImGui::SetScrollY(top + hp::kRowHeight - view);
        }
        if (history_row(e, row)) jump = row.node;
      }
    }
    ImGui::EndChild();
  }
  ImGui::End();
  if (close) e.history_open = false;
  // Runs after the rows have been drawn, since a jump changes the state they were painted from.
  if (jump) (void)hp::goto_history(e, *jump);
}

}  // namespace vesk::ui::overlays
