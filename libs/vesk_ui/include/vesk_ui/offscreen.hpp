#pragma once
// An OpenGL 3.3 core context with nothing to draw on but its own frame buffer: EGL's surfaceless
// platform on Mesa's software rasteriser (llvmpipe), so that every machine draws the same pixels.
// What draws a frame with no window uses it: tests that check pixels, screenshots of a view.
//
// `make` sets LIBGL_ALWAYS_SOFTWARE and GALLIUM_DRIVER for the process before EGL loads its driver:
// call it before other threads read the environment. Threads: one thread at a time; `draw` makes
// the context current on the calling thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vesk_ui/draw.hpp"

struct ImDrawData;

namespace vesk::ui {

class Offscreen {
 public:
  // A context made current on this thread with a `width` × `height` RGBA frame buffer. None, with
  // the reason in `why`, where EGL's surfaceless platform or a 3.3 core context is missing. With
  // `software` false the environment is left alone and EGL picks its driver (a program with
  // windows whose later contexts must not turn to the software rasteriser, and whose other threads
  // read the environment, passes false).
  static std::unique_ptr<Offscreen> make(int width, int height, std::string& why, bool software = true);
  ~Offscreen();
  Offscreen(const Offscreen&) = delete;
  Offscreen& operator=(const Offscreen&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }

  // The draw data drawn by `renderer` on the frame buffer cleared to `clear` (opaque black
  // unless given); the pixels, RGBA, top row first.
  std::vector<uint8_t> draw(DrawDataRenderer& renderer, ImDrawData* data, const Rgba& clear = {0.0f, 0.0f, 0.0f, 1.0f});

 private:
  Offscreen(void* display, void* context, int width, int height);
  void* display_;  // EGLDisplay
  void* context_;  // EGLContext
  int width_, height_;
  unsigned fbo_ = 0, colour_ = 0;
};

}  // namespace vesk::ui
