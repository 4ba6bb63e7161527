// The settings window's drawing functions.

#include "vesk_gui/dialog.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "dorvek_serial/fatal.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_gui/window.hpp"
#include "vesk_ui/paint/theme.hpp"

namespace vesk::gui::dialog {

namespace {

// Draws the parts of a settings page with Dear ImGui: framed sections, hint lines, inline text and
// click-to-copy fields, plus the style and fonts they share. begin_section saves the cursor and
// the window's right-hand extents in g_section, narrows those extents and sends what follows to
// the front of two draw channels. end_section, which by then knows the content's height, paints
// the frame's fill in the back channel, merges the two and puts the extents back. So each begin
// needs its end, in the same window, before another section starts. Colours are given as 0xRRGGBB
// and converted by col.
ImU32 col(uint32_t rgb, uint8_t alpha = 255) {
  return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
}

ImVec4 col4(uint32_t rgb, uint8_t alpha = 255) { return ImGui::ColorConvertU32ToFloat4(col(rgb, alpha)); }

// The result is a view into the caller's text, so it lives no longer than that text. All-blank
// input gives an empty view; for "  ab " the first and last kept positions are 2 and 3, giving a
// length of 2.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The open section: where its frame starts and the window's extents it narrowed.
struct Open {
  ImVec2 start;
  float width = 0;
  float work_max = 0;
  float content_max = 0;
  bool open = false;
};
Open g_section;  // GUI thread only; sections do not nest

}  // namespace

// The functions below accept a null medium, mono or hint font and draw with ImGui's current font
// instead.
Fonts theme_fonts(const ImFontAtlas& atlas) {
  namespace ep = editor::paint;
  Fonts fonts;
  fonts.body = ui::paint::font(atlas, ep::proportional(11.0f));
  fonts.medium = ui::paint::font(atlas, ep::medium(11.0f));
  fonts.mono = ui::paint::font(atlas, ep::mono(10.0f));
  fonts.hint = ui::paint::font(atlas, ep::font::hint);
  return fonts;
}

// Replaces the whole style, so anything set on it earlier is lost; colours not assigned here keep
// ImGui's dark values.
void style(ImGuiStyle& s) {
  s = ImGuiStyle();
  ImGui::StyleColorsDark(&s);
  s.ItemSpacing = ImVec2(6.0f, 3.0f);
  s.ItemInnerSpacing = ImVec2(6.0f, 3.0f);
  s.FramePadding = ImVec2(7.0f, 3.5f);
  s.WindowRounding = s.ChildRounding = s.FrameRounding = s.PopupRounding = s.ScrollbarRounding = s.GrabRounding =
      s.TabRounding = 0.0f;
  s.WindowBorderSize = 0.0f;
  s.FrameBorderSize = 0.0f;
  s.PopupBorderSize = 1.0f;
  ImVec4* c = s.Colors;
  c[ImGuiCol_Text] = col4(kValue);
  c[ImGuiCol_WindowBg] = col4(0x17191C);
  c[ImGuiCol_PopupBg] = col4(0x1C1F23);
  c[ImGuiCol_Border] = col4(kRule);
  c[ImGuiCol_FrameBg] = col4(kIdle);
  c[ImGuiCol_FrameBgHovered] = col4(kHover);
  c[ImGuiCol_FrameBgActive] = col4(kHover);
  c[ImGuiCol_Button] = col4(kIdle);
  c[ImGuiCol_ButtonHovered] = col4(kHover);
  c[ImGuiCol_ButtonActive] = col4(kHover);
  c[ImGuiCol_Header] = col4(kHover);
  c[ImGuiCol_HeaderHovered] = col4(kHover);
  c[ImGuiCol_HeaderActive] = col4(kHover);
  c[ImGuiCol_CheckMark] = col4(kCopied);
  // Alpha 89 of 255, about 35%, lets the field show through the selection.
  c[ImGuiCol_TextSelectedBg] = col4(kCopied, 89);
  c[ImGuiCol_ScrollbarBg] = col4(0x17191C);
}

// ImGui uses up the constraint at the next window begun, so call this right before opening the
// list. Only the height is capped.
void limit_next_list() { ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, 320.0f)); }

void begin_section(const Fonts& fonts, std::string_view title) {
  DORVEK_ASSERT(!g_section.open, "settings sections do not nest");
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  Open& s = g_section;
  s.open = true;
  s.start = ImGui::GetCursorScreenPos();
  // The floor of 16 keeps the inner width, 16 less than this, from going negative in a very narrow
  // window.
  s.width = std::max(ImGui::GetContentRegionAvail().x, 16.0f);
  s.work_max = window->WorkRect.Max.x;
  s.content_max = window->ContentRegionRect.Max.x;
  // The content runs 8 inside the frame on every side.
  const float inner_right = s.start.x + s.width - 8.0f;
  // Both extents move because ImGui takes available width and text wrapping from them. With a
  // start at 100 and a width of 300, content runs from 108 to 392.
  window->WorkRect.Max.x = inner_right;
  window->ContentRegionRect.Max.x = inner_right;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  ImGui::Indent(8.0f);
  ImGui::SetCursorScreenPos(ImVec2(s.start.x + 8.0f, s.start.y + 8.0f));
  // The group gathers all the section's content into one item, whose bottom edge end_section
  // reads.
  ImGui::BeginGroup();
  const float inner = s.width - 16.0f;
  // The title row.
  const ImVec2 row = ImGui::GetCursorScreenPos();
  // Reserves the row in the layout; the title is then painted over it with RenderText, which does
  // not move the cursor.
  ImGui::Dummy(ImVec2(inner, kRowHeight));
  ImFont* medium = fonts.medium != nullptr ? fonts.medium : ImGui::GetFont();
  const ImVec2 size = medium->CalcTextSizeA(medium->FontSize, FLT_MAX, 0.0f, title.data(), title.data() + title.size());
  ImGui::PushFont(medium);
  ImGui::PushStyleColor(ImGuiCol_Text, col(kTitle));
  // Rounding down keeps the text on a whole pixel: a 20-high row with 11-high text would otherwise
  // start at 4.5. The final false shows any "##" in the title literally.
  ImGui::RenderText(ImVec2(row.x, std::floor(row.y + (kRowHeight - size.y) * 0.5f)), title.data(),
                    title.data() + title.size(), false);
  ImGui::PopStyleColor();
  ImGui::PopFont();
  // The rule, across the middle of its 5-high row.
  const ImVec2 rule = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(inner, 5.0f));
  draw->AddRectFilled(ImVec2(rule.x, rule.y + 2.0f), ImVec2(rule.x + inner, rule.y + 3.0f), col(kRule));
}

void end_section() {
  DORVEK_ASSERT(g_section.open, "a section is open");
  Open& s = g_section;
  ImGui::EndGroup();
  // Must directly follow EndGroup, while the group is still ImGui's last item.
  const float bottom = ImGui::GetItemRectMax().y + 8.0f;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->ChannelsSetCurrent(0);
  draw->AddRectFilled(s.start, ImVec2(s.start.x + s.width, bottom), col(kSectionFill));
  draw->ChannelsMerge();
  ImGui::Unindent(8.0f);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->WorkRect.Max.x = s.work_max;
  window->ContentRegionRect.Max.x = s.content_max;
  // The frame's extent, then 8 of space below it.
  ImGui::SetCursorScreenPos(ImVec2(s.start.x, bottom));
  // ImGui adds its item spacing after this item, so that is taken off: with a spacing of 3, a
  // height of 5 makes the gap 8.
  ImGui::Dummy(ImVec2(s.width, std::max(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y)));
  s.open = false;
}

// Blank text draws nothing and takes no row.
void hint(const Fonts& fonts, std::string_view text, uint32_t colour) {
  text = trimmed(text);
  if (text.empty()) return;
  ImGui::Indent(kLabelWidth);
  if (fonts.hint != nullptr) ImGui::PushFont(fonts.hint);
  ImGui::PushStyleColor(ImGuiCol_Text, col(colour));
  // Zero wraps at the window's right work edge, which inside a section is the narrowed one.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  if (fonts.hint != nullptr) ImGui::PopFont();
  ImGui::Unindent(kLabelWidth);
}

void inline_text(std::string_view text, ImFont* font, uint32_t colour) {
  if (font != nullptr) ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, col(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  if (font != nullptr) ImGui::PopFont();
}

// Returns true only in the frame of the click. The caller keeps copied_at between frames, one per
// field, and `what` serves as both tooltip text and ImGui ID, so it must differ between fields in
// the same ID scope.
bool copyable(const Fonts& fonts, std::string_view text, std::string_view what,
              std::optional<Clock::time_point>& copied_at, Clock::time_point now) {
  ImFont* mono = fonts.mono != nullptr ? fonts.mono : ImGui::GetFont();
  ImFont* small = fonts.hint != nullptr ? fonts.hint : ImGui::GetFont();
  const float width = std::max(ImGui::GetContentRegionAvail().x, kLabelWidth);
  // Leaves room on the right for the "copied" word: a width of 300 wraps text at 244.
  const float wrap = std::max(width - 56.0f, 40.0f);
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // Uses the same font and wrap width as the drawing below, so the height fits the wrapped lines.
  const ImVec2 measured = mono->CalcTextSizeA(mono->FontSize, FLT_MAX, wrap, begin, end);
  const float height = std::max(measured.y + 8.0f, kRowHeight);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::PushID(what.data(), what.data() + what.size());
  // Comes before the painting because its hover state picks the background colour; `at` is read
  // earlier since the button moves the cursor.
  const bool clicked = ImGui::InvisibleButton("copy", ImVec2(width, height));
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(at, ImVec2(at.x + width, at.y + height), col(hovered ? kHover : kIdle));
  ImGui::PushFont(mono);
  ImGui::PushStyleColor(ImGuiCol_Text, col(kTitle));
  ImGui::RenderTextWrapped(ImVec2(at.x + 6.0f, at.y + 4.0f), begin, end, wrap);
  ImGui::PopStyleColor();
  ImGui::PopFont();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::BeginTooltip();
    const std::string tip = editor::keys_named("click to copy \u2014 " + std::string(what));
    ImGui::TextUnformatted(tip.c_str(), tip.c_str() + tip.size());
    ImGui::EndTooltip();
  }
  if (clicked) {
    // The copy supplies the terminating zero that ImGui expects and a string_view need not have.
    ImGui::SetClipboardText(std::string(text).c_str());
    copied_at = now;
  }
  // A click shows the word in the same frame, and another click restarts its time.
  if (copied_at && now - *copied_at < kCopiedFor) {
    constexpr std::string_view kWord = "copied";
    const ImVec2 size = small->CalcTextSizeA(small->FontSize, FLT_MAX, 0.0f, kWord.data(), kWord.data() + kWord.size());
    ImGui::PushFont(small);
    ImGui::PushStyleColor(ImGuiCol_Text, col(kCopied));
    ImGui::RenderText(ImVec2(at.x + width - 6.0f - size.x, at.y + 5.0f), kWord.data(), kWord.data() + kWord.size(),
                      false);
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  return clicked;
}

}  // namespace vesk::gui::dialog
