// The Bindings panel's add form, drawn with Dear ImGui.

#include "vesk_ui/overlays/bindings_add.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "paint/sized.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_ui/controls/osc_pick.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "vesk_view/overlays/bindings_add.hpp"

namespace vesk::ui::overlays {

namespace {
namespace add_draw {

namespace bp = editor::overlays::bindings_panel;
namespace ep = editor::paint;
using Mode = bp::BindingAdd::Mode;
using Focus = bp::BindingAdd::Focus;
using paint::Sized;

constexpr float kMargin = 6.0f;
constexpr float kRounding = 6.0f;

// The wrap position 0 stands for the right edge of the window's content. The line is passed as a
// pointer range, so it needs no terminating zero and a percent sign in it is plain text.
void text(ep::FontChoice font, std::string_view line, ep::Color32 colour, bool wrap = true) {
  Sized sized(font);
  ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(colour));
  if (wrap) ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(line.data(), line.data() + line.size());
  if (wrap) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void faint(float points, std::string_view line) { text(ep::proportional(points), line, ep::theme::kSecondary); }

bool button(const char* label, float points) {
  Sized sized(ep::proportional(points));
  return ImGui::Button(label);
}

// A mode button: its hue as the text, a tint of it behind while it is the mode in force.
bool mode_button(const char* label, ep::Color32 hue, bool selected) {
  Sized sized(ep::proportional(10.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(hue));
  if (selected) ImGui::PushStyleColor(ImGuiCol_Button, paint::im_colour(hue.times(0.24f)));
  const bool clicked = ImGui::Button(label);
  // The pops must match the pushes: two colours while selected, otherwise one.
  ImGui::PopStyleColor(selected ? 2 : 1);
  return clicked;
}

// The id of a field drawn under `scope` in the current window.
ImGuiID field_id(std::string_view scope, const char* name) {
  ImGui::PushID(scope.data(), scope.data() + scope.size());
  const ImGuiID id = ImGui::GetID(name);
  ImGui::PopID();
  return id;
}

// Scrolls the list so that row `i` of `pitch` points shows whole.
void keep_row_visible(size_t i, float pitch) {
  const float top = static_cast<float>(i) * pitch;
  const float bottom = top + bp::kTargetRowHeight;
  const float view = ImGui::GetWindowHeight();
  const float scroll = ImGui::GetScrollY();
  if (top < scroll) ImGui::SetScrollY(top);
  else if (bottom > scroll + view) ImGui::SetScrollY(bottom - view);
}

// The form's frame: a child window as tall as its content was last frame.
struct FormFrame {
  ImGuiID height_key = 0;
  bool began = false;

  FormFrame() {
    // The key and the stored height belong to the parent window, so both are reached outside the
    // child: here before BeginChild, and in the destructor after EndChild. The 220 serves the
    // first frame, when nothing has been measured.
    height_key = ImGui::GetID("binding-add-height");
    const float height = ImGui::GetStateStorage()->GetFloat(height_key, 220.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, paint::im_colour(ep::theme::panel_fill));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, kRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kMargin, kMargin));
    began = ImGui::BeginChild("binding-add", ImVec2(0.0f, height), false,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                  ImGuiWindowFlags_AlwaysUseWindowPadding);
  }
  ~FormFrame() {
    // The cursor stands one item spacing below the last item, so that gap is taken off and the
    // bottom margin added. With a spacing of 4 and a last item ending at 200, this gives 204 - 4 +
    // 6 = 206.
    const float used = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + kMargin;
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    // Kept at 12 or more, because BeginChild takes a height of zero or less as a share of the
    // remaining space instead of a fixed size.
    ImGui::GetStateStorage()->SetFloat(height_key, std::max(used, 2.0f * kMargin));
  }
  FormFrame(const FormFrame&) = delete;
  FormFrame& operator=(const FormFrame&) = delete;
};

// Only records a change of mode in the outcome; the form itself is untouched. A click on the mode
// already in force sets nothing.
void header(const bp::BindingAdd& form, bp::AddOutcome& outcome) {
  {
    Sized sized(ep::proportional(10.0f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(bp::kTitle.data(), bp::kTitle.data() + bp::kTitle.size());
  }
  ImGui::SameLine();
  if (mode_button("OSC##binding-add-osc", ep::Color32::rgb(0x3fcbb4), form.mode == Mode::Osc) &&
      form.mode != Mode::Osc)
    outcome.mode = Mode::Osc;
  ImGui::SameLine();
  if (mode_button("MIDI##binding-add-midi", ep::Color32::rgb(0xe0a43c), form.mode == Mode::Midi) &&
      form.mode != Mode::Midi)
    outcome.mode = Mode::Midi;
}

// Draws one of two source fields. Focus::Source is a request that stays up until the field is seen
// to hold the keyboard and then turns to Done, so that later frames don't pull the keyboard back.
void source(editor::Editor& e, bp::BindingAdd& form, const bp::AddKeys& keys, bp::AddOutcome& outcome) {
  const bool take_focus = form.focus == Focus::Source;
  if (form.mode == Mode::Osc) {
    editor::controls::osc_pick::AddressPick pick{form.pick, true};
    const controls::osc_pick::ShowResult shown = controls::osc_pick::show(
        pick, bp::kSourceId, e.osc_seen, bp::kOscListHeight, keys.up || keys.down, take_focus);
    if (shown.picked) outcome.picked = shown.picked;
    // Only a pending source request is marked done; a request for the target field passes through
    // unchanged.
    if (shown.field.focused) form.focus = form.focus == Focus::Source ? Focus::Done : form.focus;
  } else {
    ImGui::PushID(bp::kSourceId.data(), bp::kSourceId.data() + bp::kSourceId.size());
    // The focus request is repeated each frame until the field is active, and held back while a
    // mouse button is down so that it doesn't take over from a press in progress.
    if (take_focus && ImGui::GetActiveID() != ImGui::GetID("##address") && !ImGui::IsAnyMouseDown())
      ImGui::SetKeyboardFocusHere();
    {
      Sized sized(ep::proportional(11.0f));
      ImGui::SetNextItemWidth(-FLT_MIN);
      const std::string hint(bp::kControllerHint);
      ImGui::InputTextWithHint("##address", hint.c_str(), &form.controller);
    }
    if (take_focus && ImGui::IsItemActive()) form.focus = Focus::Done;
    ImGui::PopID();
    // Worked out after the field is drawn, so the note matches the text typed this frame.
    const bp::SourceNote note = bp::controller_note(form.controller);
    if (note.error) text(ep::proportional(9.5f), note.text, bp::kErrorText);
    else faint(9.0f, note.text);
  }
}

// Uses the same focus handshake as source(), for Focus::Target. The edit is reported through
// query_edited, while the text goes straight into the form.
void search(bp::BindingAdd& form, bp::AddOutcome& outcome) {
  ImGui::PushID(bp::kTargetId.data(), bp::kTargetId.data() + bp::kTargetId.size());
  const bool take_focus = form.focus == Focus::Target;
  if (take_focus && ImGui::GetActiveID() != ImGui::GetID("##search") && !ImGui::IsAnyMouseDown())
    ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(-FLT_MIN);
  const std::string hint(form.mode == Mode::Osc ? bp::kSearchHintOsc : bp::kSearchHintMidi);
  outcome.query_edited = ImGui::InputTextWithHint("##search", hint.c_str(), &form.query);
  if (take_focus && ImGui::IsItemActive()) form.focus = Focus::Done;
  ImGui::PopID();
}

// `chosen` is an index into `visible`, and `bound` must be sorted because it is looked up by
// binary search.
void target_list(const bp::BindingAdd& form, const std::vector<midi::Bindable>& visible,
                 std::optional<size_t> chosen, const std::vector<ParamRef>& bound, bool scroll,
                 bp::AddOutcome& outcome) {
  if (visible.empty()) {
    faint(9.5f, bp::kNothingMatches);
    return;
  }
  const float pitch = bp::kTargetRowHeight + ImGui::GetStyle().ItemSpacing.y;
  // The last row has no gap after it: three 20-point rows spaced by 4 want 3 * 24 - 4 = 68. Longer
  // lists stop at kTargetListHeight and scroll.
  const float wanted = pitch * static_cast<float>(visible.size()) - ImGui::GetStyle().ItemSpacing.y;
  if (ImGui::BeginChild("list", ImVec2(0.0f, std::min(wanted, bp::kTargetListHeight)), false)) {
    if (scroll && chosen) keep_row_visible(*chosen, pitch);
    ImGuiListClipper clipper;
    // The clipper counts in whole pitches, row plus gap, so that skipped rows take up the same
    // room as drawn ones. Only the rows it hands out are submitted.
    clipper.Begin(static_cast<int>(visible.size()), pitch);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const midi::Bindable& target = visible[static_cast<size_t>(i)];
        const bool is_bound = target.target.kind == midi::Bindable::Target::Kind::Knob &&
                              std::binary_search(bound.begin(), bound.end(), target.target.knob);
        ImGui::PushID(i);
        // The row is marked only when the form itself holds a choice, even if chosen_index() gave
        // an index. An empty `chosen` equals no index.
        const add::TargetRowResponse row =
            add::target_row(target, form.chosen.has_value() && chosen == static_cast<size_t>(i), is_bound);
        if (row.clicked) outcome.clicked = target.target;
        ImGui::PopID();
      }
    }
  }
  // ImGui wants EndChild whatever BeginChild answered, hence its place outside the if. The
  // empty-list return above comes before the child is begun.
  ImGui::EndChild();
}

void footer(bp::AddOutcome& outcome) {
  if (button("add##binding-add-confirm", 10.0f)) outcome.add = true;
  ImGui::SameLine();
  if (button("cancel##binding-add-cancel", 10.0f)) outcome.cancel = true;
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  faint(9.0f, bp::kFooterHint);
}

}  // namespace add_draw
}  // namespace

// The button comes first so that its hover state is known when the row is painted over the same
// rectangle. Its id is the same for each row, so the caller must push an id of its own, as
// target_list() does with the index.
add::TargetRowResponse add::target_row(const midi::Bindable& target, bool chosen, bool bound) {
  namespace bp = editor::overlays::bindings_panel;
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  // InvisibleButton doesn't accept a zero width, so a squeezed window still gets one point.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  TargetRowResponse r;
  r.clicked = ImGui::InvisibleButton("##target-row", ImVec2(width, bp::kTargetRowHeight));
  r.hovered = ImGui::IsItemHovered();
  r.rect = editor::Rect{corner.x, corner.y, corner.x + width, corner.y + bp::kTargetRowHeight};
  if (r.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const std::string named = editor::keys_named(target.name);
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(named.data(), named.data() + named.size());
    ImGui::EndTooltip();
  }
  paint::DrawListPainter painter(*ImGui::GetWindowDrawList(), *ImGui::GetIO().Fonts);
  bp::paint_target_row(painter, editor::paint::Rect{r.rect.x0, r.rect.y0, r.rect.x1, r.rect.y1}, target, chosen,
                       bound, r.hovered);
  return r;
}

void binding_add_ui(editor::Editor& e, editor::FrameInput& input, const std::vector<midi::BindingRow>& rows) {
  using namespace add_draw;
  if (bp::binding_add_form(e) == nullptr) return;
  FormFrame frame;
  if (!frame.began) return;

  // Which field held the keyboard as the frame began, then the keys.
  const ImGuiID active = ImGui::GetActiveID();
  bp::AddField focused = bp::AddField::None;
  if (active != 0 && active == field_id(bp::kSourceId, "##address")) focused = bp::AddField::Source;
  else if (active != 0 && active == field_id(bp::kTargetId, "##search")) focused = bp::AddField::Target;
  const bp::AddKeys keys = bp::binding_add_keys(e, input, focused);
  // Fetched again because handling the keys may have closed the form, which would leave an earlier
  // pointer stale.
  bp::BindingAdd* form = bp::binding_add_form(e);
  if (keys.closed || form == nullptr) return;

  // The targets, once this frame.
  const std::vector<midi::Bindable> all = midi::bindable_targets(e.builder.doc(), *e.registry);
  // The list is settled before the search field is drawn, so text typed this frame filters it from
  // the next frame on.
  const std::vector<midi::Bindable> visible = bp::visible_targets(all, *form);
  const std::optional<size_t> chosen = bp::chosen_index(visible, *form);
  const std::vector<ParamRef> bound = bp::bound_knobs(rows, form->mode);

  bp::AddOutcome outcome;
  header(*form, outcome);
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
  source(e, *form, keys, outcome);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  text(ep::proportional(9.5f), bp::kDrives, bp::kDrivesText);
  search(*form, outcome);
  // The list follows the choice only on an arrow key in the search field; scrolling on other
  // frames would fight the mouse wheel.
  target_list(*form, visible, chosen, bound, focused == bp::AddField::Target && (keys.up || keys.down), outcome);
  if (form->mode == Mode::Midi) faint(9.0f, bp::kMacrosOverOsc);
  footer(outcome);
  // The outcome is applied once everything is drawn, so the form and the lists computed above stay
  // in step during the layout.
  bp::after_binding_add(e, focused, keys, outcome);
}

}  // namespace vesk::ui::overlays
