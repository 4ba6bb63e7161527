// The Bindings panel's pill, window, grip, lists, rows and unscoped section, drawn with Dear ImGui.

#include "vesk_ui/overlays/bindings_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <string_view>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/binding_edits.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_editor/paint/font.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_midi/active.hpp"
#include "vesk_midi/pulse.hpp"
#include "vesk_ui/controls/field.hpp"
#include "vesk_ui/focus.hpp"
#include "vesk_ui/overlays/bindings_add.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "paint/sized.hpp"

namespace vesk::ui::overlays {

namespace {
namespace panel_draw {

namespace bp = editor::overlays::bindings_panel;
namespace ep = editor::paint;
namespace theme = editor::paint::theme;
using bp::Act;
using editor::controls::field::Target;

constexpr ep::Color32 kUnscopedHeader = ep::Color32::rgb(0xd97a5b);
constexpr ep::Color32 kUnscopedLabel = ep::Color32::rgb(0x9aa2ab);

// Bare layers with no frame of their own: the code places them each frame, and nothing about them
// is written to ImGui's settings file.
constexpr ImGuiWindowFlags kLayer = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                    ImGuiWindowFlags_NoScrollWithMouse;

constexpr std::string_view kPillHover =
    "every OSC address and MIDI controller bound in this patch \u2014 click a row to go to its knob (\u2318J)";
constexpr std::string_view kAddHover =
    "bind an OSC address or a MIDI controller to any knob or macro, picked from a list";
constexpr std::string_view kHeaderHint = "click goes there \u00b7 \u2318J";
constexpr std::string_view kUnscopedHover = "bindings that play nowhere until you keep one for this patch";
constexpr std::string_view kUnscopedExplained =
    "Made before bindings were kept per patch, so they play nowhere: keep one for this patch, or clear them.";

using paint::Sized;

void text(ep::FontChoice font, std::string_view line, ep::Color32 colour, bool wrap = false) {
  Sized sized(font);
  ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(colour));
  if (wrap) ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(line.data(), line.data() + line.size());
  if (wrap) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// The hover text of the last item, drawn as data.
void tooltip(std::string_view shown) {
  if (!ImGui::IsItemHovered()) return;
  const std::string hover = editor::keys_named(shown);
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(360.0f);
  ImGui::TextUnformatted(hover.data(), hover.data() + hover.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Copied into a string because ImGui::Button needs a terminating zero, which a string_view doesn't
// promise.
bool button(std::string_view label, float points) {
  Sized sized(ep::proportional(points));
  return ImGui::Button(std::string(label).c_str());
}

ImVec2 im(ep::Pt p) { return {p.x, p.y}; }

// An invisible item over `r` (screen points), answering whether it was clicked.
bool area(const char* id, const ep::Rect& r) {
  ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
  return ImGui::InvisibleButton(id, ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
}

// A row's field keeps its Tab and Enter: nothing later in the frame sees them.
void keep_field_keys(editor::FrameInput& input) {
  for (size_t i = 0; i < input.keys.size(); ++i) {
    const editor::KeyEvent k = input.keys[i];
    if (k.pressed && !k.consumed && (k.key == editor::Key::Tab || k.key == editor::Key::Enter))
      (void)input.consume(k.key, k.mods, true);
  }
}

// Both halves are needed: the panel must name this row, and an entry must exist to be drawn.
bool row_typed(const editor::Editor& e, const midi::BindingRow& row) {
  return e.bindings_panel.typing == row.key && e.entry.has_value();
}

// The header: the title at the left, "×", "+ add" and the hint from the right edge leftwards.
void header(bp::BodyResults& results) {
  const float left = ImGui::GetCursorPosX();
  const float right = left + ImGui::GetContentRegionAvail().x;
  text(ep::medium(11.0f), "bindings", theme::kText);
  const ImGuiStyle& style = ImGui::GetStyle();
  // `x` walks leftwards in window coordinates, the ones SameLine takes. With a right edge at 300,
  // a 15-point close button, a 38-point add button and a spacing of 8, the buttons start at 285
  // and 239.
  float x = right;
  {
    // The widths are measured while this font is in force, since the buttons are drawn with it.
    Sized sized(ep::proportional(11.0f));
    const float close_w = ImGui::CalcTextSize("\u00d7").x + 2 * style.FramePadding.x;
    const float add_w = ImGui::CalcTextSize("+ add").x + 2 * style.FramePadding.x;
    x -= close_w;
    ImGui::SameLine(x);
    if (ImGui::Button("\u00d7##bindings-close")) results.close = true;
    x -= add_w + style.ItemSpacing.x;
    ImGui::SameLine(x);
    if (ImGui::Button("+ add##bindings-add")) results.add = true;
    tooltip(kAddHover);
  }
  Sized sized(ep::proportional(9.0f));
  const std::string hint = editor::keys_named(kHeaderHint);
  x -= ImGui::CalcTextSize(hint.data(), hint.data() + hint.size()).x + style.ItemSpacing.x;
  // In a narrow panel the hint stops 60 points from the left edge instead of sliding over the
  // title.
  ImGui::SameLine(std::max(x, left + 60.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(theme::kSecondary));
  ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
  ImGui::PopStyleColor();
}

}  // namespace panel_draw
}  // namespace

// Lays invisible items over the row's rectangles, gathers their state, then paints the row in one
// go. At most one act comes back: a committed source entry replaces a committed span, which
// replaces a removal, and going to the block counts only when none of these happened.
std::optional<editor::overlays::bindings_panel::Act> binding_row(editor::Editor& e, editor::FrameInput& input,
                                                                 const midi::BindingRow& row, float strength) {
  using namespace panel_draw;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float x0 = at.x, y0 = at.y;
  const float x1 = x0 + std::max(ImGui::GetContentRegionAvail().x, 60.0f);
  const ImVec2 size(x1 - x0, bp::kRowHeight);
  const bool typed = row_typed(e, row);
  // A row scrolled out of view takes its place and nothing else, unless one of its fields is open.
  if (!typed && !ImGui::IsRectVisible(size)) {
    ImGui::Dummy(size);
    return std::nullopt;
  }

  paint::DrawListPainter painter(*ImGui::GetWindowDrawList(), *ImGui::GetIO().Fonts);
  const float dash = painter.measure(ep::proportional(9.0f), "\u2013").x;
  // The layout needs the width of the en dash, so it is measured here with the font size the row
  // uses for it.
  const bp::RowRects rects = bp::row_rects(row, x0, y0, x1, dash);
  const bool midi = bp::is_midi(row);
  // Items such as "goto" have the same name in each row; the row's key keeps their ids apart, and
  // steady when the list is filtered or reordered.
  ImGui::PushID(row.key.data(), row.key.data() + row.key.size());

  std::optional<Act> act;
  bp::RowState state;
  state.strength = strength;
  // The flag keeps the row hovered while one of its own items is held down. Without it, pressing
  // the "×" would end the hover, the button would not be submitted on the next frame, and its
  // click would never complete.
  state.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                  ImGui::IsMouseHoveringRect(ImVec2(rects.row.x0, rects.row.y0), ImVec2(rects.row.x1, rects.row.y1));

  // The lower line goes to the row's block.
  const bool goto_clicked = area("goto", rects.lower);
  if (ImGui::IsItemHovered()) {
    if (row.node) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    tooltip(bp::goto_tooltip(row));
  }

  // The "×", only while the pointer is over the row.
  if (state.hovered) {
    if (area("unbind", rects.unbind)) act = Act{Act::Remove{row.key}};
    state.unbind_hovered = ImGui::IsItemHovered();
    tooltip(bp::unbind_tooltip(row));
  }

  // The span fields: the open entry where it is this row's, else a box a double-click opens.
  for (size_t i = 0; i < rects.spans; ++i) {
    // With two spans, index 0 is the low end and index 1 the high end; a lone span counts as not
    // high.
    const bool high = rects.spans == 2 && i == 1;
    const Target target{Target::BindingSpan{high}};
    if (bp::typing_binding(e, row.key, target)) {
      state.span_typed[i] = true;
      hold_focus_against_tab(ImGui::GetCurrentContext());
      const controls::field::FieldOutcome outcome =
          controls::field::draw_at(rects.span[i], controls::field::FieldAlign::Centre, *e.entry, input);
      keep_field_keys(input);
      if (std::optional<Act> asked = bp::commit_span(e, row, high, outcome)) act = std::move(asked);
      continue;
    }
    // Both boxes are called "range", so the index tells them apart.
    ImGui::PushID(static_cast<int>(i));
    (void)area("range", rects.span[i]);
    if (ImGui::IsItemHovered()) {
      state.span_hovered = static_cast<int>(i);
      ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
      tooltip(bp::span_tooltip(row));
      // The check for an open entry has already run for this span, so the field replaces the box
      // on the next frame at the earliest.
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) (void)editor::begin_binding_range_edit(e, row.key, high);
    }
    ImGui::PopID();
  }

  // The source label: the open entry, else a box a double-click opens.
  const Target source{Target::BindingSource{}};
  // The same pattern as the spans: draw the entry, claim its keys, then let commit_source() decide
  // whether the outcome asks for an act.
  if (bp::typing_binding(e, row.key, source)) {
    state.source_typed = true;
    hold_focus_against_tab(ImGui::GetCurrentContext());
    const controls::field::FieldOutcome outcome =
        controls::field::draw_at(rects.source, controls::field::FieldAlign::Left, *e.entry, input);
    keep_field_keys(input);
    if (std::optional<Act> asked = bp::commit_source(e, row, outcome)) act = std::move(asked);
  } else {
    (void)area(midi ? "controller" : "address", rects.source);
    if (ImGui::IsItemHovered()) {
      tooltip(bp::source_tooltip(row));
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) (void)editor::begin_binding_source_edit(e, row.key, midi);
    }
  }

  // A row without a node has no block to go to, so its click does nothing.
  if (goto_clicked && row.node && !act) act = Act{Act::Reveal{row.key}};

  // Painted after the items, because the hover and typing flags in `state` are filled in as they
  // are submitted.
  bp::paint_row(painter, row, rects, state);
  // The items above left the cursor inside the row. Going back to its corner and claiming its
  // whole size puts the next row directly below.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(size);
  ImGui::PopID();
  return act;
}

// Draws the header and, when open, one line per row with its buttons. `open` belongs to the caller
// and is flipped here, so it must outlive the frame.
std::optional<editor::overlays::bindings_panel::Act> unscoped_section(const std::vector<midi::BindingRow>& rows,
                                                                      bool& open) {
  using namespace panel_draw;
  std::optional<Act> act;
  const std::string head = bp::unscoped_header(rows.size(), open);
  text(ep::proportional(10.0f), head, kUnscopedHeader);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    tooltip(kUnscopedHover);
  }
  // Toggled before the test below, so the rows appear or vanish in the frame of the click, while
  // the header, composed earlier, follows on the next.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) open = !open;
  if (!open) return act;
  text(ep::proportional(9.0f), kUnscopedExplained, theme::kSecondary, true);
  if (button("Clear all##unscoped", 10.0f)) act = Act{Act::ClearUnscoped{}};
  for (const midi::BindingRow& row : rows) {
    // The "×" and keep buttons share their names across rows, so the row's key makes their ids
    // unique.
    ImGui::PushID(row.key.data(), row.key.data() + row.key.size());
    if (button("\u00d7##remove", 10.0f)) act = Act{Act::Remove{row.key}};
    tooltip("remove this binding");
    ImGui::SameLine();
    if (button("keep##keep", 10.0f)) act = Act{Act::Keep{row.key}};
    tooltip("keep it for this patch \u2014 it plays here from now on");
    ImGui::SameLine();
    // A source "CC 7" on device "Pad" aimed at "gain" reads "CC 7 · Pad → gain"; without a device
    // the middle part drops out.
    std::string label = row.source;
    if (row.device) label += " \u00b7 " + *row.device;
    label += " \u2192 " + row.target;
    ImGui::AlignTextToFramePadding();
    text(ep::proportional(9.0f), label, kUnscopedLabel);
    ImGui::PopID();
  }
  return act;
}

namespace {
namespace panel_draw {

// The pill while the panel is closed; whether it was clicked.
bool pill(const std::vector<midi::BindingRow>& rows, ImVec2 anchor) {
  // The pivot (1, 0) makes the anchor the top right corner, so a longer text grows to the left.
  ImGui::SetNextWindowPos(anchor, ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  bool clicked = false;
  if (ImGui::Begin("bindings-pill", nullptr, kLayer | ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    clicked = button(bp::pill_text(rows), 11.0f);
    tooltip(kPillHover);
  }
  // ImGui wants End whatever Begin answered, so it stands outside the if; body() and grip() do the
  // same.
  ImGui::End();
  return clicked;
}

// The OSC list above the MIDI list, then the rows from other patches.
void lists(editor::Editor& e, editor::FrameInput& input, const std::vector<midi::BindingRow>& rows,
           const std::vector<midi::BindingRow>& unscoped, const midi::PulseFrame& pulse, const std::string& filter,
           bp::BodyResults& results) {
  editor::BindingsPanel& panel = e.bindings_panel;
  // The filter picks indices and doesn't copy rows: `kept` points into the full `rows`, which must
  // therefore be the vector that sections() was given.
  for (const bp::Section& section : bp::sections(rows, filter)) {
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    text(ep::proportional(10.0f), section.header, bp::kind_hue(section.midi));
    if (section.empty) text(ep::proportional(9.0f), *section.empty, theme::kSecondary, true);
    for (const size_t i : section.kept) {
      const midi::BindingRow& row = rows[i];
      // The fill goes into the draw list ahead of binding_row(), so it lies beneath the row's own
      // painting.
      if (panel.reveal == row.key) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float w = std::max(ImGui::GetContentRegionAvail().x, 60.0f);
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + w, at.y + bp::kRowHeight),
                                                  paint::im_colour(bp::reveal_fill(section.midi)), 4.0f);
        if (panel.scroll_once) {
          // Cleared on first use, or the list would be pulled back each frame and could not be
          // scrolled away. While the filter hides the row, this loop leaves the request standing.
          panel.scroll_once = false;
          // The cursor position counts from the top of the content, but this call wants it from
          // the top of the window, so the scroll is taken off. With the cursor at 500, a scroll of
          // 300 and a 40-point row, the row's middle is at 220, which ratio 0.5 brings to the
          // centre of the view.
          ImGui::SetScrollFromPosY(ImGui::GetCursorPosY() - ImGui::GetScrollY() + bp::kRowHeight * 0.5f, 0.5f);
        }
      }
      const float strength = pulse.strength(row.input, row.action, row.cc, row.source);
      // One lit row is enough to set the flag, which travels to after_body() in the results.
      if (strength > 0.0f) results.lit = true;
      bp::ask(results, binding_row(e, input, row, strength));
    }
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
  }
  if (!unscoped.empty()) bp::ask(results, unscoped_section(unscoped, panel.unscoped_open));
}

// The panel's window: header, label, filter, separator, the scrolling lists.
void body(editor::Editor& e, editor::FrameInput& input, const std::vector<midi::BindingRow>& rows,
          const std::vector<midi::BindingRow>& unscoped, ImVec2 anchor, float height, bp::BodyResults& results) {
  editor::BindingsPanel& panel = e.bindings_panel;
  constexpr float kPad = 8.0f;
  ImGui::SetNextWindowPos(anchor, ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  // panel.width is the content width, so the padding on both sides is added. bindings_panel() adds
  // the same total as 16 when it places the grip, and the two must change together.
  ImGui::SetNextWindowSize(ImVec2(panel.width + 2 * kPad, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPad, kPad));
  const bool shown = ImGui::Begin("bindings-panel", nullptr, kLayer);
  // Begin has read the padding by now; popping it at once keeps it from windows opened inside this
  // one.
  ImGui::PopStyleVar();
  if (shown) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    header(results);
    text(ep::proportional(9.0f), e.bindings.label(), theme::kSecondary);
    {
      Sized sized(ep::proportional(10.0f));
      ImGui::SetNextItemWidth(-FLT_MIN);
      ImGui::InputTextWithHint("##bindings-filter", "filter", &panel.filter);
    }
    // The add form sits above the scrolling child, so it stays put while the lists move.
    binding_add_ui(e, input, rows);
    ImGui::Separator();
    const std::string filter = panel.filter;
    // Read once per frame, so that all rows are lit from the same reading.
    const midi::PulseFrame pulse = e.pulse->read();
    // A size of zero takes all the room that is left below the separator.
    if (ImGui::BeginChild("bindings-lists", ImVec2(0.0f, 0.0f), false))
      lists(e, input, rows, unscoped, pulse, filter, results);
    ImGui::EndChild();
  }
  ImGui::End();
}

// The grip over the panel's left edge: dragging sets the width, letting go remembers it.
void grip(editor::Editor& e, float left, float top, float height) {
  editor::BindingsPanel& panel = e.bindings_panel;
  // Shifted by half its width, so the grip straddles the panel's edge and can be caught from
  // either side.
  ImGui::SetNextWindowPos(ImVec2(left - bp::kGripWidth * 0.5f, top), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(bp::kGripWidth, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  // ImGui's default minimum window size is larger than a thin grip and would widen it, so the
  // minimum is lowered to one point.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  const bool shown = ImGui::Begin("bindings-panel-grip", nullptr, kLayer | ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar(2);
  if (shown) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::InvisibleButton("grip", ImVec2(bp::kGripWidth, height));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // Each frame adds only that frame's mouse movement. The body is already drawn by now, so the
    // new width shows on the next frame.
    if (ImGui::IsItemActive()) panel.width = bp::dragged_width(panel.width, ImGui::GetIO().MouseDelta.x);
    // True only on the frame the item is let go, so a drag is saved once and not at each step.
    if (ImGui::IsItemDeactivated()) bp::persist_bindings_panel(e, e.prefs_attached);
  }
  ImGui::End();
}

}  // namespace panel_draw
}  // namespace

// Computes the rows once, then draws either the pill or the whole panel. Acts are collected while
// drawing and handed to after_body() at the end, so the bindings don't change under the rows being
// laid out.
void bindings_panel(editor::Editor& e, editor::FrameInput& input, const editor::Rect& canvas) {
  using namespace panel_draw;
  editor::BindingsPanel& panel = e.bindings_panel;
  const std::vector<midi::BindingRow> rows = midi::rows(e.bindings.cut(), e.builder.doc(), *e.registry);
  const std::vector<midi::BindingRow> unscoped = e.bindings.unscoped_rows(*e.registry);
  // Cleared ahead of both branches, so a request left by an earlier frame doesn't outlive a closed
  // panel.
  panel.repaint_ms.reset();
  const bp::Rect area{canvas.x0, canvas.y0, canvas.x1, canvas.y1};
  const auto [ax, ay] = bp::anchor(area);
  if (!panel.open) {
    // With nothing bound here and nothing unscoped, there is no pill at all. Unscoped rows alone
    // are enough to show it, so they can still be reached.
    if (rows.empty() && unscoped.empty()) return;
    if (pill(rows, ImVec2(ax, ay))) bp::set_bindings_panel_open(e, true, e.prefs_attached);
    return;
  }
  const float height = bp::largest_height(area);
  bp::BodyResults results;
  body(e, input, rows, unscoped, ImVec2(ax, ay), height, results);
  // Comes after body() so that it is brought to the front last and lies over the panel's edge. The
  // 16 is twice the padding in body(): with an anchor at 1000 and a width of 300, the left edge is
  // at 684.
  grip(e, ax - (panel.width + 16.0f), ay, height);
  bp::after_body(e, rows, results, e.prefs_attached);
}

}  // namespace vesk::ui::overlays
