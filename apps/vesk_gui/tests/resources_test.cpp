// What the window is built with: the embedded icon and the UI font.

#include <imgui.h>
#include <imgui_internal.h>

#include <mutex>

#include <gtest/gtest.h>

#include "vesk_gui/window.hpp"

namespace vesk::gui {
namespace {

TEST(Resources, TheEmbeddedIconDecodesTo512By512Rgba) {
  const Icon& icon = embedded_icon();
  EXPECT_EQ(icon.width, 512);
  EXPECT_EQ(icon.height, 512);
  EXPECT_EQ(icon.rgba.size(), 512u * 512u * 4u);
}

TEST(Resources, TheUiFontHasEveryGlyphTheShellsTextsUse) {
  std::lock_guard lock(gui_mutex());
  ImFontAtlas atlas;
  if (!add_ui_font(atlas)) GTEST_SKIP() << "DejaVu Sans is missing (fonts-dejavu-core; scripts/setup.sh installs it)";
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
  const ImFont* font = atlas.Fonts[0];
  std::vector<uint32_t> glyphs(shell_glyphs().begin(), shell_glyphs().end());
  for (const char* text : {"Hé \u2192 ok", "Dorvek Vesk \u2014 song.veskpatch"}) {
    const char* p = text;
    while (*p != 0) {
      unsigned int c = 0;
      p += ImTextCharFromUtf8(&c, p, nullptr);
      glyphs.push_back(c);
    }
  }
  for (const uint32_t c : glyphs)
    EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << "U+" << std::hex << c;
}

}  // namespace
}  // namespace vesk::gui
