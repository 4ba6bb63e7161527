#pragma once
// The draw-data part of a renderer: Dear ImGui's OpenGL 3 backend ("#version 330 core") over the
// OpenGL 3.3 core context current on the calling thread, whatever holds that context (a window, an
// offscreen frame buffer). The window system's part (presenting, its own backend) stays with the
// window.
//
// Threads: the GUI thread, with the Dear ImGui context the renderer was made in current, under
// `gui_mutex`.

#include <array>

struct ImDrawData;

namespace vesk::ui {

// A clear colour, RGBA from 0 to 1.
using Rgba = std::array<float, 4>;

class DrawDataRenderer {
 public:
  // Starts the OpenGL 3 backend on the current Dear ImGui context.
  DrawDataRenderer();
  // Shuts the backend down; the same context must be current.
  ~DrawDataRenderer();
  DrawDataRenderer(const DrawDataRenderer&) = delete;
  DrawDataRenderer& operator=(const DrawDataRenderer&) = delete;

  // The backend's part of a new frame (its device objects, made on first use).
  void new_frame();
  // Clears the bound frame buffer's `width` × `height` pixels to `clear` and draws the data.
  void draw(ImDrawData* data, int width, int height, const Rgba& clear);
};

}  // namespace vesk::ui
