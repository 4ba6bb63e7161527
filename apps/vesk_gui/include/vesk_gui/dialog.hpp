#pragma once
// The settings window's small drawing functions: the window's style, framed sections with a title
// and a rule, indented hint lines, inline labels and a click-to-copy field. Immediate mode: each
// call draws into the current Dear ImGui window for this frame and keeps nothing; the only state
// is a copy field's time stamp, which its caller keeps from frame to frame.
//
// Sizes are in points (one point is one pixel of the window's frame buffer at scale 1). Fonts are
// the four faces of `Fonts`, taken by `theme_fonts` from the editor's theme installed in the
// window's context: Inter (body 11 pt), Inter Medium (the section titles, 11 pt) and the
// monospaced family (10 pt, hints 9 pt).
//
// GUI thread, inside a frame of the window's Dear ImGui context.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

struct ImFont;
struct ImFontAtlas;
struct ImGuiStyle;

namespace vesk::gui::dialog {

using Clock = std::chrono::steady_clock;

// Opaque colours as 0xRRGGBB.
inline constexpr uint32_t kSectionFill = 0x24272C;
inline constexpr uint32_t kRule = 0x2D3238;
inline constexpr uint32_t kTitle = 0xE8ECEF;
inline constexpr uint32_t kIdle = 0x1C1F23;
inline constexpr uint32_t kHover = 0x353B42;
inline constexpr uint32_t kCopied = 0x3FCBB4;
// The settings window's label, value and error colours.
inline constexpr uint32_t kLabel = 0x9AA2AB;
inline constexpr uint32_t kValue = 0xE8ECEF;
inline constexpr uint32_t kError = 0xD06050;

// The width of a row's label cell, which hints are indented by and copy fields are at least.
inline constexpr float kLabelWidth = 104.0f;
inline constexpr float kRowHeight = 20.0f;
// How long "copied" stays after the last click on a copy field.
inline constexpr std::chrono::milliseconds kCopiedFor{1600};

struct Fonts {
  ImFont* body = nullptr;    // proportional, 11 pt: body text, buttons, labels, values
  ImFont* medium = nullptr;  // the section titles' face, 11 pt
  ImFont* mono = nullptr;    // monospace, 10 pt: the copy field's text
  ImFont* hint = nullptr;    // the hint face: monospace, 9 pt
};

// The four faces in an atlas the theme's fonts are installed in (`ui::paint::apply`).
Fonts theme_fonts(const ImFontAtlas& atlas);

// The window's style: 6 × 3 between items, 7 × 3.5 inside frames (widgets 18 high at 11 pt),
// square corners everywhere, idle fill #1C1F23, hovered and open fill #353B42, the text selection
// #3FCBB4 at alpha 89, text fields on #1C1F23.
void style(ImGuiStyle& style);
// Before a combo box: its drop-down list is at most 320 tall.
void limit_next_list();

// A framed section: 8 inside on every side, fill #24272C, no border, square corners; the title in
// the medium face, #E8ECEF, in a 20-high row, then a 1-px rule #2D3238 across a 5-high row, then
// the content at the width left; 8 of space after the frame. `content` runs once.
template <class Content>
void section(const Fonts& fonts, std::string_view title, Content&& content);
void begin_section(const Fonts& fonts, std::string_view title);
void end_section();

// A wrapped line indented by the label cell, in the hint face; nothing at all for a text that is
// blank once trimmed.
void hint(const Fonts& fonts, std::string_view text, uint32_t colour);
// A plain label in the flow, in the font and colour given.
void inline_text(std::string_view text, ImFont* font, uint32_t colour);

// A click-to-copy field: at least 104 wide (the width available otherwise), the text in the
// monospace face wrapped at the width less 56 (at least 40), 4 below and 6 right of the corner;
// as tall as the text plus 8, at least 20. Hovered: a pointing hand, fill #353B42 and the tooltip
// "click to copy — {what}". A primary click puts the text on the clipboard and sets `copied_at`
// to `now`; "copied" then shows at the top right for 1.6 s after the last click. Whether it was
// clicked this frame.
bool copyable(const Fonts& fonts, std::string_view text, std::string_view what,
              std::optional<Clock::time_point>& copied_at, Clock::time_point now);

template <class Content>
void section(const Fonts& fonts, std::string_view title, Content&& content) {
  begin_section(fonts, title);
  content();
  end_section();
}

}  // namespace vesk::gui::dialog
