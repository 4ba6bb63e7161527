// The typed value field's text edit.

#include "vesk_ui/controls/field.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "vesk_ui/paint/theme.hpp"

namespace vesk::ui::controls::field {

namespace {

constexpr const char* kFieldSeed = "vesk-editor::field";
constexpr const char* kEditLabel = "##edit";
constexpr float kFontPoints = 10.0f;

// The identity every one of the target's widgets is made under.
ImGuiID target_seed(const Target& target) {
  const std::string text = target.debug();
  return ImHashStr(text.c_str(), text.size(), ImHashStr(kFieldSeed));
}

// A press of the key this frame that nothing before the field consumed.
bool pressed(const editor::FrameInput& input, editor::Key key) {
  return std::any_of(input.keys.begin(), input.keys.end(), [key](const editor::KeyEvent& e) {
    return e.key == key && e.pressed && !e.repeat && !e.consumed;
  });
}

// The edit's font, scaled so that it sets text at `kFontPoints` whatever pixel scale it was baked at;
// the font's own scale is put back when the scope ends.
class FieldFont {
 public:
  FieldFont() : font_(paint::font(*ImGui::GetIO().Fonts, editor::paint::medium(kFontPoints))) {
    if (font_ == nullptr) return;
    scale_ = font_->Scale;
    if (font_->FontSize > 0.0f) font_->Scale = kFontPoints / font_->FontSize;
    ImGui::PushFont(font_);
  }
  ~FieldFont() {
    if (font_ == nullptr) return;
    ImGui::PopFont();
    font_->Scale = scale_;
  }
  FieldFont(const FieldFont&) = delete;
  FieldFont& operator=(const FieldFont&) = delete;

 private:
  ImFont* font_ = nullptr;
  float scale_ = 1.0f;
};

// The whole text selected, the cursor at its end, in the edit's kept state.
void select_all(ImGuiInputTextState& state) {
  state.Stb.select_start = 0;
  state.Stb.select_end = state.CurLenW;
  state.Stb.cursor = state.CurLenW;
  state.CursorFollow = true;
}

}  // namespace

ImGuiID edit_id(const Target& target) { return ImHashStr(kEditLabel, 0, target_seed(target)); }

FieldOutcome draw(FieldAlign align, OpenEntry& entry, float width, const editor::FrameInput& input) {
  const bool escape = pressed(input, editor::Key::Escape);
  const bool enter = pressed(input, editor::Key::Enter);
  const bool tab = pressed(input, editor::Key::Tab);

  const FieldFont font;
  ImGui::PushOverrideID(target_seed(entry.target));
  const ImGuiID id = ImGui::GetID(kEditLabel);

  // Where the edit sits: the whole width for left-aligned text; otherwise as wide as the text with
  // its frame padding and a point for the cursor after it, and placed by the alignment (the edit
  // cannot align its text itself). Centred, the text with its padding is centred and the cursor's
  // point lies to its right.
  float edit_width = width;
  if (align != FieldAlign::Left) {
    const float boxed = ImGui::CalcTextSize(entry.text.c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    edit_width = std::min(width, std::max(boxed + 1.0f, kMinAlignedWidth));
    const float shift = align == FieldAlign::Centre ? (width - std::max(boxed, edit_width - 1.0f)) * 0.5f : width - edit_width;
    if (shift > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
  }

  const bool pending = entry.focus_request;
  if (pending) {
    ImGui::SetKeyboardFocusHere();
    // An edit already holding the keyboard keeps its state: select its whole text now. A fresh
    // one selects it as it takes the focus (AutoSelectAll).
    if (ImGuiInputTextState* state = ImGui::GetInputTextState(id)) select_all(*state);
    entry.focus_request = false;
  }
  ImGui::SetNextItemWidth(edit_width);
  ImGui::InputText(kEditLabel, &entry.text, ImGuiInputTextFlags_AutoSelectAll);
  const bool holds_keyboard = ImGui::GetActiveID() == id;
  ImGui::PopID();

  if (escape) return FieldOutcome::Cancel;
  if (pending) return FieldOutcome::Editing;
  if (enter || tab) return tab ? FieldOutcome::CommitTab : FieldOutcome::Commit;
  if (holds_keyboard) return FieldOutcome::Editing;
  return FieldOutcome::Commit;
}

FieldOutcome draw_at(const editor::paint::Rect& rect, FieldAlign align, OpenEntry& entry,
                     const editor::FrameInput& input) {
  ImGui::SetCursorScreenPos(ImVec2(rect.x0, rect.y0));
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground;
  ImGui::BeginChild(ImHashStr("area", 0, target_seed(entry.target)), ImVec2(rect.width(), rect.height()), false,
                    flags);
  const FieldOutcome outcome = draw(align, entry, rect.width(), input);
  ImGui::EndChild();
  return outcome;
}

}  // namespace vesk::ui::controls::field
