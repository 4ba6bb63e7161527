#pragma once
// Real pixels of the painter, for tests: a Dear ImGui context of its own with the theme applied,
// no window, one draw list per frame painted through `DrawListPainter` and drawn by the OpenGL 3
// backend on the offscreen context (EGL surfaceless, Mesa's llvmpipe) into RGBA8 pixels. Golden
// images are compared in memory; a PNG is written only when the pixels differ (or the golden image
// is missing), into the temporary folder, and the failure names it.
//
// Sizes are in points; the pixels are `pixel_scale` times as many each way (the fonts baked to
// match). Threads: one thread; each call takes `gui_mutex` while it uses the context.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vesk_view/paint/painter.hpp"

struct ImGuiContext;

namespace vesk::ui {
class DrawDataRenderer;
class Offscreen;
}  // namespace vesk::ui

namespace vesk::ui::paint {

class PixelHarness {
 public:
  // None, with the reason in `why`, where no offscreen OpenGL 3.3 context can be had.
  static std::unique_ptr<PixelHarness> make(float width, float height, float pixel_scale, std::string& why);
  ~PixelHarness();
  PixelHarness(const PixelHarness&) = delete;
  PixelHarness& operator=(const PixelHarness&) = delete;

  // One frame: the frame buffer cleared to `clear` (opaque), then what `draw` paints; the pixels,
  // RGBA, top row first.
  const std::vector<uint8_t>& frame(const std::function<void(editor::paint::Painter&)>& draw,
                                    editor::paint::Color32 clear = editor::paint::Color32::rgb(0x15171a));
  // One frame of whatever `ui` does in the context (windows, items, draw lists), drawn the same way.
  const std::vector<uint8_t>& frame_ui(const std::function<void()>& ui,
                                       editor::paint::Color32 clear = editor::paint::Color32::rgb(0x15171a));

  int width() const { return width_; }    // pixels
  int height() const { return height_; }  // pixels
  // The last frame's pixel at (x, y), in pixels: 0xRRGGBB.
  uint32_t pixel(int x, int y) const;
  ImGuiContext* context() const { return context_; }

  // Nothing when the last frame matches the PNG within `tolerance` in every channel; else what
  // differs, and where the frame drawn was written.
  std::string differs_from(const std::filesystem::path& golden, int tolerance = 2) const;
  // Writes the last frame as a PNG.
  bool write_png(const std::filesystem::path& path) const;

 private:
  PixelHarness() = default;
  ImGuiContext* context_ = nullptr;
  std::unique_ptr<Offscreen> offscreen_;
  std::unique_ptr<DrawDataRenderer> renderer_;
  float points_w_ = 0, points_h_ = 0, scale_ = 1;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
};

}  // namespace vesk::ui::paint
