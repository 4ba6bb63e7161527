/*
 * Clears the bound framebuffer and draws Dear ImGui's output through its OpenGL 3 backend, which
 * lives as long as the renderer, so the GL context must be current from construction to
 * destruction.
 */
#include "vesk_ui/draw.hpp"

#include <imgui.h>

#include "backends/imgui_impl_opengl3.h"
#include "gl_core.h"

namespace vesk::ui {

DrawDataRenderer::DrawDataRenderer() { ImGui_ImplOpenGL3_Init("#version 330 core"); }

DrawDataRenderer::~DrawDataRenderer() { ImGui_ImplOpenGL3_Shutdown(); }

void DrawDataRenderer::new_frame() { ImGui_ImplOpenGL3_NewFrame(); }

void DrawDataRenderer::draw(ImDrawData* data, int width, int height, const Rgba& clear) {
  glViewport(0, 0, width, height);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(data);
}

}  // namespace vesk::ui
