// What the window is built with: the embedded icon and the UI font (the theme's default).

#include <imgui.h>
#include <imgui_internal.h>

#include <mutex>

#include <gtest/gtest.h>

#include "vesk_gui/window.hpp"
#include "vesk_ui/paint/theme.hpp"

namespace vesk::gui {
namespace {

TEST(Resources, TheEmbeddedIconDecodesTo512By512Rgba) {
  const Icon& icon = embedded_icon();
  EXPECT_EQ(icon.width, 512);
  EXPECT_EQ(icon.height, 512);
  // One byte per channel and no padding between rows, 1,048,576 bytes in all.
  EXPECT_EQ(icon.rgba.size(), 512u * 512u * 4u);
}

TEST(Resources, TheUiFontHasEveryGlyphTheShellsTextsUse) {
  std::lock_guard lock(ui::gui_mutex());
  // The current context is global to ImGui, and destroying the current one leaves none, so the
  // earlier pointer is put back at the end.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* context = ImGui::CreateContext();
  ui::paint::apply(context);
  const ImFont* font = context->IO.FontDefault;
  std::vector<uint32_t> glyphs(shell_glyphs().begin(), shell_glyphs().end());
  for (const char* text : {"Hé \u2192 ok", "Dorvek Vesk \u2014 song.veskpatch"}) {
    const char* p = text;
    while (*p != 0) {
      unsigned int c = 0;
      // The call returns how many bytes it consumed, so the pointer moves by whole characters: "é"
      // advances it by two bytes and yields U+00E9.
      p += ImTextCharFromUtf8(&c, p, nullptr);
      glyphs.push_back(c);
    }
  }
  // The lookup without fallback returns null for a missing glyph, where the ordinary one would
  // hand back a substitute and hide the gap.
  for (const uint32_t c : glyphs)
    EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << "U+" << std::hex << c;
  ImGui::DestroyContext(context);
  ImGui::SetCurrentContext(previous);
}

TEST(Resources, TheFirstSizeShrinksToTheLargestMonitorOnlyWhereItDoesNotFit) {
  using Areas = std::vector<std::pair<int, int>>;
  struct Case {
    Areas areas;
    std::pair<int, int> size;
  };
  // Areas are compared by product: 1000 × 380 beats 600 × 500, so the height drops to 380 while
  // the width stays 760. An empty area or an empty list leaves the requested size alone.
  const Case cases[] = {
      {{{1600, 1000}}, {760, 420}},
      {{{640, 400}}, {640, 400}},
      {{{1024, 300}, {800, 600}}, {760, 420}},  // the larger work area decides
      {{{1000, 380}, {600, 500}}, {760, 380}},
      {{{0, 0}}, {760, 420}},
      {{}, {760, 420}},
  };
  for (const Case& c : cases) EXPECT_EQ(initial_size(760, 420, c.areas), c.size);
}

}  // namespace
}  // namespace vesk::gui
