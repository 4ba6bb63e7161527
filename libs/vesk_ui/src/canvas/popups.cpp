// The module search popup and the OSC learn popup as Dear ImGui windows.

#include "vesk_ui/canvas/popups.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <string>

#include "vesk_editor/browser/browser.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_node/vocab.hpp"
#include "vesk_ui/browser/row.hpp"
#include "vesk_ui/controls/osc_pick.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "vesk_ui/tooltip.hpp"
#include "vesk_view/browser/row.hpp"
#include "vesk_view/canvas/popups.hpp"
#include "vesk_view/controls/osc_pick.hpp"

namespace vesk::ui::canvas {

namespace {

namespace ep = editor::canvas::popups;
namespace listing = editor::browser::listing;

// Two popups over the canvas share one pattern: read the keys first, draw an auto-sized window
// that only collects an outcome, then apply that outcome after `End`. The module search gathers
// query, filter, picked row and dragged row for `apply_search`; the OSC popup gathers a clicked
// address for `apply_osc`. Applying late keeps the lists steady while they are being drawn. The
// query text and the companions switch are the exceptions, as they change the editor during
// drawing.
constexpr ImGuiWindowFlags kPopupFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;

// Pushes a font for the length of a C++ scope, so the pop cannot be missed. The object must be
// destroyed inside the same window it was made in.
struct FontScope {
  explicit FontScope(editor::paint::FontChoice f) { ImGui::PushFont(paint::font(*ImGui::GetIO().Fonts, f)); }
  ~FontScope() { ImGui::PopFont(); }
};

void weak_text(float size, std::string_view text) {
  FontScope font(editor::paint::proportional(size));
  ImGui::TextDisabled("%.*s", int(text.size()), text.data());
}

// The popup window is brought to the front: it floats over the canvas's block windows.
void to_front() {
  if (ImGuiWindow* w = ImGui::GetCurrentWindow()) ImGui::BringWindowToDisplayFront(w);
}

// The low edges count as inside and the high edges as outside, so a window from 0 to 100 holds x =
// 0 but not x = 100.
bool outside(const ImVec2& p, const ImVec2& lo, const ImVec2& hi) {
  return p.x < lo.x || p.y < lo.y || p.x >= hi.x || p.y >= hi.y;
}

}  // namespace

bool module_search(editor::Editor& editor, editor::FrameInput& input, const std::vector<uint8_t>& categories) {
  if (!editor.browser_open) return false;
  // Taken before the field is drawn, so the keys work on the rows as they stood before this
  // frame's typing.
  const std::vector<listing::Section> before = editor.listing();
  const ep::SearchKeys keys = ep::search_keys(editor, input, listing::row_count(before));
  if (keys.closed) return false;
  const bool swap = editor.swap_target.has_value();

  ep::SearchOutcome outcome;
  // Starts as the present filter, so a frame without a chip click leaves it as it is.
  outcome.filter = editor.browser.filter;
  const ImGuiIO& io = ImGui::GetIO();
  // The pivot of 0.5 puts the window's middle on the screen's middle, however wide the window
  // turns out.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, ep::kTopGap), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  const std::string id(ep::kSearchId);
  ImVec2 lo, hi;
  if (ImGui::Begin(id.c_str(), nullptr, kPopupFlags)) {
    to_front();
    // The search field, holding the keyboard.
    const ImGuiID field_id = ImGui::GetID("##query");
    // Focus is taken back whenever another item holds it, but not while a mouse button is down, as
    // that would break a press on a chip or a row. The id must be made from the same label and id
    // stack as the field.
    if (editor.browser.focus_request || (ImGui::GetActiveID() != field_id && !ImGui::IsAnyMouseDown()))
      ImGui::SetKeyboardFocusHere();
    editor.browser.focus_request = false;
    ImGui::SetNextItemWidth(ep::kSearchWidth);
    const std::string hint(swap ? ep::kSwapHint : ep::kAddHint);
    // The field writes straight into the browser's query, so a later `listing` call in this frame
    // already sees the new text.
    outcome.query_changed = ImGui::InputTextWithHint("##query", hint.c_str(), &editor.browser.query);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));

    // The category chips.
    {
      FontScope font(editor::paint::proportional(ep::kChipSize));
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
      const std::string all(ep::kAllChip);
      const float right = ImGui::GetCursorScreenPos().x + ep::kSearchWidth;
      const auto chip = [&](const char* label, bool on, bool first) {
        const ImVec2 size = ImGui::CalcTextSize(label);
        if (!first) {
          ImGui::SameLine();
          // The chip moves to a new line when it would pass the right edge: with the edge at 400
          // and the cursor at 380, a label 30 wide would end at 410 and wraps.
          if (ImGui::GetCursorScreenPos().x + size.x > right) ImGui::NewLine();
        }
        return ImGui::Selectable(label, on, 0, size);
      };
      if (chip(all.c_str(), editor.browser.filter == listing::kAllCategories, true))
        outcome.filter = listing::kAllCategories;
      for (uint8_t c : categories) {
        const std::string name(category_name(static_cast<Category>(c)));
        ImGui::PushID(c);
        // The filter itself is not changed here, so all chips in this frame are drawn against the
        // same one.
        if (chip(name.c_str(), editor.browser.filter == c, false)) outcome.filter = ep::chip_click(editor.browser.filter, c);
        ImGui::PopID();
      }
      ImGui::PopStyleVar();
    }

    // The companions switch, when adding.
    if (!swap) {
      {
        FontScope font(editor::paint::proportional(ep::kChipSize));
        const std::string label(ep::kCompanions);
        // Sized to its label, since a selectable would otherwise fill the row and leave no room
        // for the note beside it.
        if (ImGui::Selectable(label.c_str(), editor.companions, 0, ImGui::CalcTextSize(label.c_str())))
          editor.companions = !editor.companions;
        if (ImGui::IsItemHovered()) {
          ui::tooltip(editor::browser::companion_hint(*editor.registry));
        }
      }
      ImGui::SameLine();
      weak_text(ep::kCompanionsNoteSize, editor.companions ? ep::kCompanionsOn : ep::kCompanionsOff);
    }
    ImGui::Separator();

    // The listing, drawn as it stands after this frame's typing.
    const std::vector<listing::Section> sections = outcome.query_changed ? editor.listing() : before;
    const size_t rows = listing::row_count(sections);
    // An estimate of the full height, with 20 points for each section's title. If a row and its
    // spacing took 26 points, 10 rows in 2 sections would want 300. The list is then capped and
    // scrolls.
    const float wanted = sections.empty() ? ImGui::GetTextLineHeightWithSpacing()
                                          : float(rows) * (editor::browser::kRowHeight + ImGui::GetStyle().ItemSpacing.y) +
                                                float(sections.size()) * 20.0f;
    ImGui::BeginChild("##module-list", ImVec2(ep::kSearchWidth, std::min(wanted, ep::kSearchListHeight)), false);
    if (sections.empty()) weak_text(ep::kSectionTitleSize, ep::kNoMatch);
    // Counts on across sections, as `browser.selected` does: after a section of 3 rows, the next
    // one starts at 3.
    size_t index = 0;
    for (const listing::Section& section : sections) {
      if (!section.title.empty()) {
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        weak_text(ep::kSectionTitleSize, section.title);
      }
      for (const listing::RowItem& row : section.rows) {
        ImGui::PushID(int(index));
        const bool selected = index == editor.browser.selected;
        const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), editor::browser::kRowHeight);
        if (ImGui::IsRectVisible(size)) {
          const ui::browser::RowResponse r = ui::browser::browser_row(*editor.registry, row, selected);
          if (r.clicked) outcome.picked = row;
          // A row can be dragged out only when adding, not when swapping a module.
          if (r.drag_started && !swap) outcome.dragged = row;
        } else {
          ImGui::Dummy(size);  // scrolled out of view: only its room, nothing to point at
        }
        // Stands after both branches, so a selected row that is out of view can still be scrolled
        // to through its placeholder.
        if (selected && keys.scroll) ImGui::ScrollToItem(ImGuiScrollFlags_KeepVisibleEdgeY);
        ImGui::PopID();
        ++index;
      }
    }
    ImGui::EndChild();
    // Read after `EndChild`, so these are the bounds of the whole popup and not of the list. The
    // outside press below is tested against them.
    lo = ImGui::GetWindowPos();
    hi = ImVec2(lo.x + ImGui::GetWindowSize().x, lo.y + ImGui::GetWindowSize().y);
  }
  ImGui::End();

  // Runs once the window is finished, since it may change the listing or close the browser;
  // `browser_open` is therefore tested again below.
  const bool added = ep::apply_search(editor, outcome, keys.enter);
  // A press outside closes, unless a row is being carried out.
  if (editor.browser_open && !editor.browser.carried && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
      outside(io.MousePos, lo, hi))
    editor.close_browser();
  return added;
}

void osc_popup(editor::Editor& editor, editor::FrameInput& input, const PopupSeams& seams) {
  if (!editor.osc_learn) return;
  // The hook is optional; when set, it is asked for a repaint after the given delay on every frame
  // the popup is open.
  if (seams.repaint_after) seams.repaint_after(ep::kOscRepaintSeconds);
  const ep::OscKeys keys = ep::osc_keys(editor, input);
  const ImGuiIO& io = ImGui::GetIO();
  const ep::OscPlace place = ep::osc_place(editor, io.DisplaySize.x);
  // A top-centre place is the middle of the window's top edge, any other its top left corner.
  ImGui::SetNextWindowPos(ImVec2(place.at.x, place.at.y), ImGuiCond_Always,
                          place.top_centre ? ImVec2(0.5f, 0.0f) : ImVec2(0.0f, 0.0f));
  const std::string id(ep::kOscId);
  // Declared outside the window block so that it survives until `End`; it stays empty if no
  // address was clicked.
  std::optional<std::string> clicked;
  if (ImGui::Begin(id.c_str(), nullptr, kPopupFlags)) {
    to_front();
    ImGui::PushItemWidth(ep::kOscWidth);
    {
      FontScope font(editor::paint::proportional(ep::kOscTitleSize));
      const std::string title = ep::osc_title(editor);
      ImGui::TextUnformatted(title.c_str());
    }
    // Besides the gap, this full-width spacer keeps the auto-sized window from shrinking below the
    // popup's width.
    ImGui::Dummy(ImVec2(ep::kOscWidth, 4.0f));
    editor::controls::osc_pick::AddressPick pick{editor.osc_picker, false};
    const ui::controls::osc_pick::ShowResult shown =
        ui::controls::osc_pick::show(pick, "address", editor.osc_seen, ep::kOscListHeight, keys.scroll, true);
    clicked = shown.picked;
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    weak_text(ep::kOscHintSize, ep::kOscKeysHint);
    ImGui::PopItemWidth();
  }
  ImGui::End();
  (void)ep::apply_osc(editor, clicked, keys.enter, seams.confirm_osc_pick);
}

void add_popups(CanvasParts& parts, PopupSeams seams) {
  parts.seams.module_search = [](editor::Editor& editor, editor::canvas::FrameView& view,
                                 const std::vector<uint8_t>& categories) {
    return module_search(editor, view.input, categories);
  };
  // The hooks are moved into the closure, which keeps them for as long as the seam exists.
  parts.seams.osc_popup = [seams = std::move(seams)](editor::Editor& editor, editor::canvas::FrameView& view) {
    osc_popup(editor, view.input, seams);
  };
}

}  // namespace vesk::ui::canvas
