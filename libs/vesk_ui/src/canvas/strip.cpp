// The breadcrumbs, the scene strip and the cable probe's window, drawn with Dear ImGui.

#include "vesk_ui/canvas/strip.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "paint/sized.hpp"
#include "vesk_view/canvas/strip.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_editor/paint/font.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "vesk_view/cables/readout.hpp"

namespace vesk::ui::canvas {

namespace {

namespace ec = editor::canvas;
namespace ep = editor::paint;
namespace theme = editor::paint::theme;

// AlwaysAutoResize fits a window to its contents each frame, so neither the crumbs nor the strip
// computes its own size. NoFocusOnAppearing keeps a layer from taking the focus from another
// window when it first shows. `probe_window` takes the resize bit out again, because it sets a
// size of its own.
constexpr ImGuiWindowFlags kLayer = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                    ImGuiWindowFlags_NoFocusOnAppearing;

using paint::Sized;

// Tests the item submitted last, so call it straight after that item and before any other. Empty
// text shows no tooltip at all.
void hover_text(std::string_view shown) {
  if (shown.empty() || !ImGui::IsItemHovered()) return;
  const std::string text = editor::keys_named(shown);
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::EndTooltip();
}

// Text drawn as it is: no format string, so "%" and quotes stay text.
void label(std::string_view text, ep::FontChoice font, ep::Color32 colour) {
  Sized sized(font);
  ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// A button showing `text` as it is: Dear ImGui would hide whatever follows a "##" in a label.
bool text_button(std::string_view text) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The `false` measures the whole text, including anything after a "##", so the button's width
  // matches what is drawn below.
  const ImVec2 t = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false);
  // The label is the same for each button, so two in one ID scope would share an identity. Callers
  // that draw several push an ID first: `link` its `id`, `scene_strip` the chip's index.
  const bool clicked = ImGui::Button("##text", ImVec2(t.x + style.FramePadding.x * 2.0f, t.y + style.FramePadding.y * 2.0f));
  const ImVec2 at = ImGui::GetItemRectMin();
  // Draw-list text is not an item. The button therefore stays the last item, and callers can still
  // ask for its hover, clicks and rectangle.
  ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + style.FramePadding.x, at.y + style.FramePadding.y),
                                      ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
  return clicked;
}

// A link-style button: the accent text on no frame, the hand on hover.
bool link(std::string_view text, std::string_view hover, int id) {
  Sized sized(ep::proportional(11.0f));
  ImGui::PushID(id);
  ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(theme::kAccent));
  // A colour of 0 has no alpha, so the button's frame is invisible at rest, hovered and held.
  ImGui::PushStyleColor(ImGuiCol_Button, 0);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, 0);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, 0);
  // Without horizontal padding the link is exactly as wide as its text, which is also the
  // underline's length. The vertical padding stays, so that the crumbs' plain text can be lined up
  // with it.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, ImGui::GetStyle().FramePadding.y));
  const bool clicked = text_button(text);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  ImGui::PopID();
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 lo = ImGui::GetItemRectMin();
    const ImVec2 hi = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(lo.x, hi.y - 2.0f), ImVec2(hi.x, hi.y - 2.0f),
                                        paint::im_colour(theme::kAccent));
  }
  hover_text(hover);
  return clicked;
}

// True only for a fresh press: key repeats, releases and events already consumed do not count.
bool pressed(const editor::FrameInput& input, editor::Key key) {
  return std::any_of(input.keys.begin(), input.keys.end(), [key](const editor::KeyEvent& e) {
    return e.key == key && e.pressed && !e.repeat && !e.consumed;
  });
}

// Dear ImGui calls this when the edited text changes length or needs more room. Resizing may move
// the string's storage, so `Buf` must be pointed at the new data or the edit would go on writing
// to the old block.
int grow(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(static_cast<size_t>(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}

// One name field on `text`: it takes the keyboard when asked, and reports its keys.
ec::NameKeys name_field(const char* id, std::string_view hint, std::string& text, bool focus,
                        const editor::FrameInput& input) {
  Sized sized(ep::proportional(ec::kChipPoints));
  // The request applies to the next widget submitted, so it has to come before the input.
  if (focus) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(ec::kNameFieldWidth);
  const std::string hint_text(hint);
  // The size passed includes the terminator: with a capacity of 15 the edit gets 16 bytes, for 15
  // characters and the closing zero. Longer text goes through `grow`, which is given the string as
  // its user data.
  ImGui::InputTextWithHint(id, hint_text.c_str(), text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                           &grow, &text);
  ec::NameKeys keys;
  keys.escape = pressed(input, editor::Key::Escape);
  // Enter ends a single-line edit within the same frame, so the field may no longer be active
  // here; the deactivated test catches that case. Escape, by contrast, is reported whether or not
  // this field has the keyboard.
  keys.left_with_enter = pressed(input, editor::Key::Enter) && (ImGui::IsItemActive() || ImGui::IsItemDeactivated());
  return keys;
}

// Must run in the ID scope where the popup was opened, since the popup's identity is hashed from
// the ID stack. That scope also gives each chip a menu of its own under the one name.
void chip_menu(editor::Editor& editor, ec::ScenePicks& picks, const ec::SceneChip& chip, size_t index, size_t count) {
  if (!ImGui::BeginPopup("chip-menu")) return;
  for (const ec::ChipMenuEntry& entry : ec::chip_menu(index, count)) {
    if (entry.separator_before) ImGui::Separator();
    const std::string text(entry.label);
    if (ImGui::MenuItem(text.c_str(), nullptr, false, entry.enabled)) {
      ec::chip_menu_pick(editor, picks, entry.item, chip.name, index);
      ImGui::CloseCurrentPopup();
    }
    if (!entry.hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) hover_text(entry.hover);
  }
  ImGui::EndPopup();
}

}  // namespace

// The result counts from the root: 0 is the root and i is `names[i - 1]`. With names A and B,
// clicking the root gives 0 and clicking A gives 1, while B, the last, is plain text and gives
// nothing. No click gives an empty result.
std::optional<size_t> breadcrumbs(editor::Editor& editor, ep::Pt top_left) {
  const std::vector<std::string> names = ec::crumb_names(editor);
  std::optional<size_t> target;
  ImGui::SetNextWindowPos(ImVec2(top_left.x, top_left.y), ImGuiCond_Always);
  // Begin reads the padding, so it is pushed before and popped straight after; tooltips opened
  // from inside then keep the normal padding.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  const bool shown = ImGui::Begin("breadcrumbs", nullptr, kLayer | ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar();
  if (shown) {
    if (link(ec::kRootCrumb, ec::kRootCrumbHover, 0)) target = 0;
    for (size_t i = 1; i <= names.size(); ++i) {
      ImGui::SameLine();
      // Moves the text down by the frame padding, onto the baseline of the links beside it.
      ImGui::AlignTextToFramePadding();
      label(ec::kCrumbSeparator, ep::proportional(11.0f), theme::kSecondary);
      ImGui::SameLine();
      const std::string& name = names[i - 1];
      if (i == names.size()) {
        ImGui::AlignTextToFramePadding();
        label(name, ep::medium(ec::kLastCrumbPoints), theme::kLit);
      } else if (link(name, ec::crumb_hover(name), static_cast<int>(i))) {
        target = i;
      }
    }
  }
  // End is due even when Begin returned false, so it stands outside the `shown` test.
  ImGui::End();
  return target;
}

// Draws one chip or rename field per scene, then the capture button or its field, and gathers what
// the user did in `picks`. The chips are listed once before the loop, so the index and count
// handed to the menu hold for the whole pass.
ec::ScenePicks scene_strip(editor::Editor& editor, const editor::FrameInput& input, ep::Pt bottom_centre) {
  ec::ScenePicks picks;
  ec::SceneFields& fields = editor.scene_fields;
  const std::vector<ec::SceneChip> chips = ec::scene_chips(editor);
  // The pivot puts the middle of the window's bottom edge on the point: at (400, 300), a strip 200
  // by 40 has its top left corner at (300, 260).
  ImGui::SetNextWindowPos(ImVec2(bottom_centre.x, bottom_centre.y), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  const bool shown = ImGui::Begin("scene-strip", nullptr, kLayer);
  if (shown) {
    const bool alt = input.held.alt || ImGui::GetIO().KeyAlt;
    for (size_t k = 0; k < chips.size(); ++k) {
      const ec::SceneChip& chip = chips[k];
      ImGui::PushID(static_cast<int>(k));
      // While a scene is being renamed its field stands in for the chip, so that chip has no
      // click, tooltip or menu.
      if (fields.rename && fields.rename->first == chip.name) {
        const ec::NameKeys keys = name_field("##rename", ec::kRenameHint, fields.rename->second,
                                             ec::take_focus(fields, ec::StripFocus::Rename), input);
        ec::rename_field_frame(fields, picks, keys);
      } else {
        const std::string text = ec::chip_label(k, chip.name);
        bool clicked = false;
        {
          Sized sized(chip.active ? ep::medium(ec::kChipPoints) : ep::proportional(ec::kChipPoints));
          if (chip.active) ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(ec::kActiveChipText));
          clicked = text_button(text);
          if (chip.active) ImGui::PopStyleColor();
        }
        // The frame is only drawn, not submitted as an item, so the hover and right-click tests
        // below still refer to the chip's button.
        if (chip.pending)
          ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                              paint::im_colour(ec::kPendingChipFrame), ImGui::GetStyle().FrameRounding,
                                              0, 1.0f);
        hover_text(ec::chip_hover(chip));
        if (clicked) ec::chip_clicked(picks, chip, alt);
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("chip-menu");
        chip_menu(editor, picks, chip, k, chips.size());
      }
      ImGui::PopID();
      ImGui::SameLine();
    }
    if (!fields.capture) {
      bool clicked = false;
      {
        Sized sized(ep::proportional(ec::kChipPoints));
        clicked = text_button(ec::kCapturePlus);
      }
      hover_text(ec::kCapturePlusHover);
      // The branch is already chosen, so the capture field can appear at the next call at the
      // earliest.
      if (clicked) ec::capture_opened(fields);
    } else {
      const ec::NameKeys keys = name_field("##capture", ec::kCaptureHint, *fields.capture,
                                           ec::take_focus(fields, ec::StripFocus::Capture), input);
      ec::capture_field_frame(fields, picks, keys);
    }
  }
  ImGui::End();
  return picks;
}

// Shows the readout for `cable` near `anchor`. NoInputs lets the mouse through to whatever lies
// beneath the window.
void probe_window(const editor::Editor& editor, const editor::Rect& canvas, const Edge& cable, ep::Pt anchor) {
  const editor::cables::Readout readout = editor::cables::probe_readout(editor, cable, editor.active);
  constexpr ImGuiWindowFlags kOver = kLayer | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoInputs |
                                     ImGuiWindowFlags_NoNav;
  const ep::Rect clip{canvas.x0, canvas.y0, canvas.x1, canvas.y1};
  const ep::Rect window = editor::cables::window_rect(clip, anchor);
  ImGui::SetNextWindowPos(ImVec2(window.x0, window.y0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(window.width(), window.height()), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // The auto-resize bit is removed because it would replace the size set above with one fitted to
  // the window's items.
  const bool shown = ImGui::Begin("vesk-cable-probe", nullptr, kOver & ~ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::PopStyleVar(2);
  if (shown) {
    // Repeated each frame, since another window brought forward would otherwise cover the readout.
    // It changes the display order only, not the focus.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    paint::DrawListPainter painter(*ImGui::GetWindowDrawList(), *ImGui::GetIO().Fonts);
    // The `false` replaces the window's own clip instead of intersecting with it, so drawing may
    // reach past the window but not past the canvas.
    ImGui::PushClipRect(ImVec2(clip.x0, clip.y0), ImVec2(clip.x1, clip.y1), false);
    editor::cables::draw(painter, clip, readout, anchor);
    ImGui::PopClipRect();
  }
  ImGui::End();
}

// Installs the crumbs and the strip as the canvas's callbacks. The lambdas capture nothing, so
// they place no lifetime demands on the caller.
void add_strip(CanvasParts& parts) {
  parts.seams.breadcrumbs = [](editor::Editor& editor, ec::FrameView&, ep::Pt top_left) {
    return breadcrumbs(editor, top_left);
  };
  parts.seams.scene_strip = [](editor::Editor& editor, ec::FrameView& view, ep::Pt bottom_centre) {
    return scene_strip(editor, view.input, bottom_centre);
  };
}

}  // namespace vesk::ui::canvas
