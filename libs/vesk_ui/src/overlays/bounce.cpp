// The bounce prompt's window and the bounce chip, drawn with Dear ImGui.

#include "vesk_ui/overlays/bounce.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/overlays/bounce_worker.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_editor/paint/font.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "paint/sized.hpp"

namespace vesk::ui::overlays {

namespace {

namespace ep = editor::paint;
namespace theme = editor::paint::theme;
using editor::overlays::PromptLine;
using editor::overlays::PromptView;

// Runs two layers that share one set of window flags: a centred prompt that edits a name and a
// length in beats, and a small ring with a label in the canvas corner while a bounce runs. Neither
// keeps state here; the prompt's texts, open flag and focus request live in the editor. Each frame
// the prompt derives its notes and the button's state from the stored texts, edits copies of them,
// writes the copies back and then acts on the buttons.
constexpr ep::Color32 kWeak = theme::kSecondary;
constexpr ep::Color32 kAmber = theme::kWarning;
constexpr float kFieldPoints = 11.0f;  // the fields and buttons

using paint::Sized;

// One line of text, wrapped at the window's edge.
void text(ep::FontChoice font, std::string_view line, ep::Color32 colour) {
  Sized sized(font);
  ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(colour));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(line.data(), line.data() + line.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void line(const PromptLine& l) { text(ep::proportional(9.0f), l.text, l.amber ? kAmber : kWeak); }

// Speaks for the item submitted just before the call, so it has to follow its field directly. The
// explicit wrap position is needed because a tooltip sizes itself to its text and has no edge to
// wrap at.
void tooltip(std::string_view shown) {
  if (!ImGui::IsItemHovered()) return;
  const std::string hover = editor::keys_named(shown);
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(kPromptWidth);
  ImGui::TextUnformatted(hover.data(), hover.data() + hover.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// InputText calls this when edited text is written back. The string takes the new length, and Buf
// is pointed at it again because resize may have moved its storage.
int grow(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(static_cast<size_t>(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}

// A single-line field on `value`, as wide as the prompt.
void field(const char* id, std::string& value) {
  Sized sized(ep::proportional(kFieldPoints));
  // A negative width reaches to the right edge less that amount; FLT_MIN is used because 0 would
  // mean the default width.
  ImGui::SetNextItemWidth(-FLT_MIN);
  // The buffer is the string's own storage: capacity() characters plus the terminator. Longer text
  // goes through grow, which needs the string itself as user data.
  ImGui::InputText(id, value.data(), value.capacity() + 1, ImGuiInputTextFlags_CallbackResize, &grow, &value);
}

bool button(std::string_view label, bool enabled) {
  Sized sized(ep::proportional(kFieldPoints));
  ImGui::BeginDisabled(!enabled);
  // A string_view need not end in a zero, so the label is copied for ImGui; the temporary lives
  // until the call returns.
  const bool clicked = ImGui::Button(std::string(label).c_str());
  ImGui::EndDisabled();
  return clicked && enabled;
}

constexpr ImGuiWindowFlags kBounceLayer = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

}  // namespace

// Expects to be called once a frame, open or not. Escape is tested before anything is drawn, so
// the frame that closes the prompt draws no window.
void bounce_prompt(editor::Editor& editor, editor::FrameInput& input) {
  editor::overlays::BouncePrompt& prompt = editor.bounce_prompt;
  if (!prompt.open) return;
  if (input.consume(editor::Key::Escape, editor::mods::kNone)) {
    prompt.open = false;
    return;
  }
  // One existence check of the target a frame, for the texts as they stand.
  const PromptView view =
      editor::overlays::prompt_view(prompt, editor.tempo, editor.beats_per_bar, editor.renders_dir, editor.storage);

  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // Equal minimum and maximum widths fix the width, while the height is left free for auto-resize
  // to follow the optional note lines.
  ImGui::SetNextWindowSizeConstraints(ImVec2(kPromptWidth, 0.0f), ImVec2(kPromptWidth, FLT_MAX));
  const bool shown = ImGui::Begin("bounce-prompt", nullptr, kBounceLayer);
  if (shown) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // The fields edit copies, so the view computed above and the prompt agree while the window is
    // drawn. An edit shows in the notes and in the button's state on the next frame.
    std::string name = prompt.name;
    std::string beats = prompt.beats;

    text(ep::proportional(12.0f), editor::overlays::kBounceTitle, theme::kText);
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    text(ep::proportional(9.5f), view.destination, kWeak);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));

    text(ep::proportional(10.0f), editor::overlays::kNameLabel, kWeak);
    // Aims at the next widget, so it must stand directly before the name field. The request is
    // cleared after drawing; left set, it would pull the keyboard back out of the beats field each
    // frame.
    if (prompt.focus) ImGui::SetKeyboardFocusHere();
    field("##bounce-name", name);
    tooltip(editor::overlays::kNameHover);
    if (view.name_line) line(*view.name_line);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));

    text(ep::proportional(10.0f), editor::overlays::kBeatsLabel, kWeak);
    field("##bounce-beats", beats);
    tooltip(view.beats_hover);
    if (view.length_line) line(*view.length_line);
    if (view.replaces_line) line(*view.replaces_line);

    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    const bool confirm = button(editor::overlays::kBounceButton, view.can_bounce);
    ImGui::SameLine();
    const bool cancel = button(editor::overlays::kCancelButton, true);

    // The texts go back before the buttons are handled, so confirming works on what was typed this
    // frame.
    prompt.name = std::move(name);
    prompt.beats = std::move(beats);
    prompt.focus = false;
    if (confirm) {
      (void)editor.confirm_bounce_prompt();
    } else if (cancel) {
      prompt.open = false;
    }
  }
  // End pairs with Begin even when Begin returned false, so it stays outside the condition.
  ImGui::End();
}

void bounce_chip(const editor::Editor& editor, const editor::Rect& canvas) {
  if (!editor.running_bounce) return;
  constexpr float kSpinner = 9.0f;
  // With no inputs, clicks on the chip pass through to what lies beneath, and its appearance does
  // not take focus from the prompt or a field.
  constexpr ImGuiWindowFlags kChip = kBounceLayer | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoInputs |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  // The pivot (1, 0) pins the top-right corner, so a longer name grows the chip leftwards.
  ImGui::SetNextWindowPos(ImVec2(canvas.x1 - kChipRight, canvas.y0 + kChipTop), ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const bool shown = ImGui::Begin("bounce-chip", nullptr, kChip);
  // Begin has already picked up the padding and border, and the pop must happen whether or not the
  // window is shown.
  ImGui::PopStyleVar(2);
  if (shown) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const std::string label = "bouncing " + editor.running_bounce->name;
    const ep::FontChoice font = ep::proportional(10.0f);
    Sized sized(font);
    const float row = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // A three-quarter ring turning once a second.
    const ImVec2 centre(at.x + kSpinner * 0.5f, at.y + row * 0.5f);
    // The fraction of the current second becomes an angle: at 12.25 s fmod gives 0.25, so the ring
    // starts a quarter turn round.
    const float start = static_cast<float>(std::fmod(ImGui::GetTime(), 1.0)) * 2.0f * std::numbers::pi_v<float>;
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The radius is 9 * 0.5 - 1 = 3.5; with half of the 1.5 stroke it reaches 4.25, inside the 4.5
    // that half the reserved square allows.
    list->PathArcTo(centre, kSpinner * 0.5f - 1.0f, start, start + 1.5f * std::numbers::pi_v<float>, 16);
    list->PathStroke(paint::im_colour(kAmber), 0, 1.5f);
    // Draw list calls do not move the layout cursor, so the ring's space is reserved here for the
    // label to follow it.
    ImGui::Dummy(ImVec2(kSpinner, row));
    ImGui::SameLine(0.0f, 5.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(kAmber));
    ImGui::TextUnformatted(label.c_str(), label.c_str() + label.size());
    ImGui::PopStyleColor();
  }
  ImGui::End();
}

// Each layer brings its window to the front as it is drawn, so with both showing the chip ends up
// above the prompt.
void bounce_layers(editor::Editor& editor, editor::FrameInput& input, const editor::Rect& canvas) {
  bounce_prompt(editor, input);
  bounce_chip(editor, canvas);
}

}  // namespace vesk::ui::overlays
