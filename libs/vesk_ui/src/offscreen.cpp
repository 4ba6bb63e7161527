/*
 * Renders ImGui draw data without a window and returns it as RGBA bytes, top row first. make()
 * opens a surfaceless EGL display and leaves a core context current, which the constructor relies
 * on for its GL calls. The constructor attaches a texture to a framebuffer, draw() renders into it
 * and reads it back, and the destructor deletes both before the context that owns them.
 */
#include "vesk_ui/offscreen.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <cstdlib>

#include "gl_core.h"

namespace vesk::ui {

// On failure returns null with the reason in `why`; on success `why` is left as it was. The
// environment variables are set ahead of the first EGL call because Mesa reads them while loading
// its driver, and they stay set for the whole process.
std::unique_ptr<Offscreen> Offscreen::make(int width, int height, std::string& why, bool software) {
  // The software rasteriser, so that every machine draws the same pixels.
  if (software) {
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  }
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
    why = "no EGL surfaceless display (scripts/setup.sh installs libegl-dev and libgl1-mesa-dri)";
    return nullptr;
  }
  eglBindAPI(EGL_OPENGL_API);
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT || eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
    why = "no OpenGL 3.3 core context on EGL";
    eglTerminate(display);
    return nullptr;
  }
  return std::unique_ptr<Offscreen>(new Offscreen(display, context, width, height));
}

Offscreen::Offscreen(void* display, void* context, int width, int height)
    : display_(display), context_(context), width_(width), height_(height) {
  glGenTextures(1, &colour_);
  glBindTexture(GL_TEXTURE_2D, colour_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
}

Offscreen::~Offscreen() {
  glDeleteFramebuffers(1, &fbo_);
  glDeleteTextures(1, &colour_);
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
}

std::vector<uint8_t> Offscreen::draw(DrawDataRenderer& renderer, ImDrawData* data, const Rgba& clear) {
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  renderer.draw(data, width_, height_, clear);
  std::vector<uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
  // Bound again in case the renderer left another framebuffer bound, since glReadPixels reads from
  // the bound one.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // GL reads the bottom row first: the rows swapped in place, top first.
  const size_t stride = static_cast<size_t>(width_) * 4;
  // At height 5, rows 0 and 4 then 1 and 3 change places, and the middle row 2 stays.
  for (int y = 0; y < height_ / 2; ++y) {
    uint8_t* top = pixels.data() + static_cast<size_t>(y) * stride;
    std::swap_ranges(top, top + stride, pixels.data() + static_cast<size_t>(height_ - 1 - y) * stride);
  }
  return pixels;
}

}  // namespace vesk::ui
