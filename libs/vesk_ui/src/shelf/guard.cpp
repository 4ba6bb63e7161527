// The unsaved-work guard drawn with Dear ImGui.

#include "vesk_ui/shelf/guard.hpp"

#include <imgui.h>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/paint/font.hpp"
#include "vesk_ui/paint/theme.hpp"

namespace vesk::ui {

namespace {

namespace sh = editor::shelf;

// The following items set in `points`, while it lives: the nearest baked font, scaled to the size.
struct TextSize {
  // A null font is allowed for: the current one stays in use and is scaled instead. With a font of
  // 20 points and 15 asked for, the scale is 15 / 20 = 0.75.
  explicit TextSize(float points) {
    ImFont* baked = paint::font(*ImGui::GetIO().Fonts, editor::paint::proportional(points));
    pushed = baked != nullptr;
    if (pushed) ImGui::PushFont(baked);
    ImGui::SetWindowFontScale(points / ImGui::GetFont()->FontSize);
    // Read after the scale is set, so it is the size ImGui really uses; the overlay reports it
    // back to its caller.
    size = ImGui::GetFontSize();
  }
  ~TextSize() {
    // Goes back to 1, not to an earlier scale, so these are used one after another in a window and
    // never nested.
    ImGui::SetWindowFontScale(1.0f);
    if (pushed) ImGui::PopFont();
  }
  TextSize(const TextSize&) = delete;
  TextSize& operator=(const TextSize&) = delete;
  // Whether a font was pushed, so that the destructor pops only what the constructor added.
  bool pushed = false;
  float size = 0;  // the size the items have, in points
};

}  // namespace

std::optional<GuardDrawn> guard_overlay(editor::Editor& editor, editor::FrameInput& input) {
  if (!editor.pending_swap) return std::nullopt;
  // Handled before any drawing, so Escape without modifiers dismisses the guard with nothing drawn
  // on that frame.
  if (input.consume(editor::Key::Escape, editor::mods::kNone)) {
    editor.dismiss_guard();
    return std::nullopt;
  }
  const std::optional<sh::GuardPrompt> prompt = editor.guard_prompt();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // Width fixed, height fitted to the content (a 0 axis is fitted).
  ImGui::SetNextWindowSize(ImVec2(sh::kGuardWidth, 0.0f), ImGuiCond_Always);
  // Asked for on every frame, so the guard keeps the focus for as long as it is up.
  ImGui::SetNextWindowFocus();
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar;
  GuardDrawn drawn;
  std::optional<sh::GuardAnswer> answer;
  ImGui::Begin(sh::kGuardId, nullptr, kFlags);
  ImGui::PushTextWrapPos(0.0f);
  {
    const TextSize title(sh::kGuardTitleSize);
    drawn.title_size = title.size;
    ImGui::TextUnformatted(prompt->title.c_str(), prompt->title.c_str() + prompt->title.size());
  }
  ImGui::Dummy(ImVec2(0.0f, sh::kGuardTitleGap));
  {
    const TextSize body(sh::kGuardBodySize);
    drawn.body_size = body.size;
    ImGui::TextUnformatted(prompt->body.c_str(), prompt->body.c_str() + prompt->body.size());
  }
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0.0f, sh::kGuardBodyGap));
  {
    const TextSize buttons(sh::kGuardButtonSize);
    drawn.button_size = buttons.size;
    const auto button = [&](const char* text, sh::GuardAnswer meaning) {
      // The list of drawn buttons doubles as the first-button test: when saving isn't possible,
      // Discard comes first and starts the line itself, with no SameLine joining it to the gap
      // above.
      if (!drawn.buttons.empty()) ImGui::SameLine();
      if (ImGui::Button(text)) answer = meaning;
      const ImVec2 min = ImGui::GetItemRectMin();
      const ImVec2 max = ImGui::GetItemRectMax();
      // Stored with its answer, because a button's place in the list shifts when Save is left out.
      drawn.buttons.emplace_back(meaning, editor::Rect{min.x, min.y, max.x, max.y});
    };
    if (prompt->can_save) button("Save", sh::GuardAnswer::Save);
    button("Discard", sh::GuardAnswer::Discard);
    button("Cancel", sh::GuardAnswer::Cancel);
  }
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  drawn.area = editor::Rect{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
  ImGui::End();
  // The answer is applied only after End, since it may change the editor state behind the prompt.
  // The returned rectangles still describe the guard as it was drawn on this frame.
  if (answer) editor.answer_guard(*answer);
  return drawn;
}

}  // namespace vesk::ui
