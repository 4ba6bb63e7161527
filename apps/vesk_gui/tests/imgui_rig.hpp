#pragma once
// A Dear ImGui context of the settings window's kind with no window around it: the theme's fonts
// and the dialog style, frames at a clock and pointer the test sets, the text each frame drew (Dear ImGui's
// log), and clicks on what a frame drew. With `offscreen` the frames are also drawn into pixels
// (vesk_ui's `Offscreen`, a frame buffer of the rig's size, and its draw-data renderer), and
// golden images compared in memory.

#include <imgui.h>
#include <imgui_internal.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <array>
#include <map>
#include <string_view>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vesk_gui/dialog.hpp"
#include "vesk_ui/draw.hpp"
#include "vesk_ui/offscreen.hpp"
#include "vesk_ui/paint/theme.hpp"

namespace vesk::gui::testing {

namespace fs = std::filesystem;

class ImguiRig {
 public:
  ImguiRig(float width, float height) : size_(width, height) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ui::paint::apply(context_);
    fonts = dialog::theme_fonts(*io.Fonts);
    io.FontDefault = fonts.body;
    dialog::style(ImGui::GetStyle());
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;  // the key indexes are Dear ImGui's own
  }
  ~ImguiRig() {
    ImGui::SetCurrentContext(context_);
    renderer_.reset();
    gl_.reset();
    ImGui::DestroyContext(context_);
  }
  ImguiRig(const ImguiRig&) = delete;
  ImguiRig& operator=(const ImguiRig&) = delete;

  // Draws into pixels from now on; false, with the reason, where no offscreen context can be had.
  bool offscreen(std::string& why) {
    gl_ = ui::Offscreen::make(static_cast<int>(size_.x), static_cast<int>(size_.y), why);
    if (!gl_) return false;
    ImGui::SetCurrentContext(context_);
    renderer_ = std::make_unique<ui::DrawDataRenderer>();
    return true;
  }

  // One frame: `draw` inside a window filling the rig, at the rig's pointer. The text the frame
  // drew (`drawn_text`).
  template <class Draw>
  std::string frame(Draw&& draw) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = size_;
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = pointer;
    io.MouseDown[0] = down;
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeysDown[k] = false;
    for (ImGuiKey k : pressed) io.KeysDown[k] = true;
    pressed.clear();
    for (char32_t c : typed) io.AddInputCharacter(static_cast<unsigned int>(c));
    typed.clear();
    if (renderer_) renderer_->new_frame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(size_);
    ImGui::Begin("rig", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    draw();
    ImGui::End();
    ImGui::Render();
    if (gl_) pixels = gl_->draw(*renderer_, ImGui::GetDrawData());
    return drawn_text(ImGui::GetDrawData());
  }

  // A primary click at a point: the pointer moves there, then a frame pressed and a frame released.
  template <class Draw>
  std::string click(ImVec2 at, Draw&& draw) {
    pointer = at;
    frame(draw);
    down = true;
    frame(draw);
    down = false;
    return frame(draw);
  }

  // The pixel at (x, y) as 0xRRGGBB.
  uint32_t pixel(int x, int y) const {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(size_.x) + static_cast<size_t>(x)) * 4;
    return (uint32_t(pixels[at]) << 16) | (uint32_t(pixels[at + 1]) << 8) | pixels[at + 2];
  }

  // Compares the last frame's pixels with the golden image `name`.png; a difference (or a missing
  // golden image) writes the frame drawn to the temporary folder and says where.
  void expect_golden(const std::string& name) const {
    const int w = static_cast<int>(size_.x), h = static_cast<int>(size_.y);
    const fs::path golden = fs::path(VESK_GUI_GOLDEN) / (name + ".png");
    int gw = 0, gh = 0, channels = 0;
    unsigned char* want = stbi_load(golden.c_str(), &gw, &gh, &channels, 4);
    size_t differing = 0;
    if (want != nullptr && gw == w && gh == h) {
      for (size_t i = 0; i < pixels.size(); ++i)
        if (std::abs(int(pixels[i]) - int(want[i])) > 2) ++differing;
    }
    const bool same = want != nullptr && gw == w && gh == h && differing == 0;
    if (want != nullptr) stbi_image_free(want);
    if (same) return;
    const fs::path dir = fs::temp_directory_path() / "vesk_gui_golden";
    fs::create_directories(dir);
    const fs::path drawn = dir / (name + ".png");
    stbi_write_png(drawn.c_str(), w, h, 4, pixels.data(), w * 4);
    ADD_FAILURE() << (want == nullptr ? "no golden image " + golden.string()
                                      : golden.string() + " differs in " + std::to_string(differing) + " values")
                  << "; the frame drawn is " << drawn.string();
  }

  // The characters of every glyph the draw data holds, in drawing order, spaces left out (a space
  // draws nothing): read back from each quad whose texture corners are a glyph's in the atlas.
  // Kept with each glyph's centre for `find`.
  std::string drawn_text(const ImDrawData* data) {
    std::map<std::array<float, 4>, ImWchar> glyphs;
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts)
      for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible) glyphs.emplace(std::array<float, 4>{g.U0, g.V0, g.U1, g.V1}, static_cast<ImWchar>(g.Codepoint));
    std::string out;
    centres_.clear();
    colours_.clear();
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
      for (int i = 0; i + 3 < v.Size; ++i) {
        auto found = glyphs.find({v[i].uv.x, v[i].uv.y, v[i + 2].uv.x, v[i + 2].uv.y});
        if (found == glyphs.end() || v[i + 1].uv.x != v[i + 2].uv.x || v[i + 3].uv.y != v[i + 2].uv.y) continue;
        char utf8[5] = {};
        ImTextCharToUtf8(utf8, found->second);
        const ImVec2 centre((v[i].pos.x + v[i + 2].pos.x) * 0.5f, (v[i].pos.y + v[i + 2].pos.y) * 0.5f);
        for (size_t b = 0; utf8[b] != 0; ++b) {
          centres_.push_back(centre);
          colours_.push_back(v[i].col);
        }
        out += utf8;
        i += 3;
      }
    }
    text_ = out;
    return out;
  }
  static std::string packed(std::string_view words) {
    std::string out;
    for (char c : words)
      if (c != ' ') out += c;
    return out;
  }
  // Whether the text holds the words (spaces left out of both).
  static bool shows(const std::string& text, std::string_view words) {
    return text.find(packed(words)) != std::string::npos;
  }
  // Where the last frame drew the first glyph of the words' first (or `nth`) occurrence.
  std::optional<ImVec2> find(std::string_view words, size_t nth = 0) const {
    const std::string p = packed(words);
    size_t at = text_.find(p);
    for (size_t k = 0; k < nth && at != std::string::npos; ++k) at = text_.find(p, at + 1);
    if (at == std::string::npos) return std::nullopt;
    return centres_[at];
  }
  // The colour (0xRRGGBB) the last frame drew the words' first glyph in.
  std::optional<uint32_t> colour_of(std::string_view words, size_t nth = 0) const {
    const std::string p = packed(words);
    size_t at = text_.find(p);
    for (size_t k = 0; k < nth && at != std::string::npos; ++k) at = text_.find(p, at + 1);
    if (at == std::string::npos) return std::nullopt;
    const ImU32 c = colours_[at];
    return ((c >> IM_COL32_R_SHIFT) & 0xFF) << 16 | ((c >> IM_COL32_G_SHIFT) & 0xFF) << 8 | ((c >> IM_COL32_B_SHIFT) & 0xFF);
  }
  // A frame, then a click on the words it drew (the frame after the click's release returned).
  template <class Draw>
  std::string click_on(std::string_view words, Draw&& draw, size_t nth = 0) {
    frame(draw);
    const std::optional<ImVec2> at = find(words, nth);
    EXPECT_TRUE(at.has_value()) << "nothing drawn reads " << words << " in " << text_;
    if (!at) return text_;
    return click(*at, draw);
  }
  // Characters typed and keys pressed (Dear ImGui key indexes) in the next frame, released in the
  // one after.
  std::u32string typed;
  std::vector<ImGuiKey> pressed;
  template <class Draw>
  void type(std::u32string chars, Draw&& draw) {
    typed = std::move(chars);
    frame(draw);
    frame(draw);
  }
  template <class Draw>
  void press(ImGuiKey key, int times, Draw&& draw) {
    for (int i = 0; i < times; ++i) {
      pressed = {key};
      frame(draw);
      frame(draw);
    }
  }

  // The rectangle of a window's item drawn last inside `draw` is read with this after a frame.
  static ImRect last_item() { return GImGui->LastItemData.Rect; }

  dialog::Fonts fonts;
  ImVec2 pointer{-FLT_MAX, -FLT_MAX};
  bool down = false;
  std::vector<uint8_t> pixels;

 private:
  ImVec2 size_;
  std::string text_;
  std::vector<ImVec2> centres_;
  std::vector<ImU32> colours_;
  ImGuiContext* context_ = nullptr;
  std::unique_ptr<ui::Offscreen> gl_;
  std::unique_ptr<ui::DrawDataRenderer> renderer_;
};

}  // namespace vesk::gui::testing
