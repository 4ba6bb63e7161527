#pragma once
// An editor drawn with no window and no display into a PNG: the agent's screenshot. Each call
// builds its own offscreen OpenGL context and frame buffer (offscreen.hpp: EGL surfaceless on
// llvmpipe), its own Dear ImGui context with the theme and its own canvas, steps four frames of
// 1/60 s and reads the last one back as RGBA8, then drops all of it, also on a failure. The
// first step only installs the theme's fonts and draws nothing (`paint::ready_to_draw`), so the
// image shows the program's fonts. Every step is `offscreen_frame`: one panel over the whole
// screen running the editor frame (frame.hpp) with the block canvas, the editor's outbox emptied
// after it: the editor drawn here never talks to a shell.
//
// Failures are texts, never aborts: "GPU render failed: {reason}" (no offscreen context, or the
// GPU step failed), "png encoding failed: {reason}".
//
// The environment is left as it is (EGL picks its driver), so a program's later windows keep
// theirs and its other threads may read the environment meanwhile.
//
// Threads: any thread but one holding the editor's mutex of a window's editor; each call holds
// `gui_mutex` for its whole length and puts the previous current Dear ImGui context back. The
// offscreen context is made current on the calling thread, so a window's thread (whose own GL
// context is current) is not the place to call it from.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_editor/editor/keys.hpp"

namespace vesk::agent {
class ViewRenderer;
}
namespace vesk::editor {
class Editor;
}
namespace vesk::ui::canvas {
class Canvas;
}

namespace vesk::ui {

// The frames a render steps, the first installing the fonts.
inline constexpr int kRenderSteps = 4;
inline constexpr float kRenderStepSeconds = 1.0f / 60.0f;

// An encoded image and its size in pixels.
struct EditorPng {
  std::vector<uint8_t> bytes;
  uint32_t width = 0;
  uint32_t height = 0;
};

// How a render runs, and test seams: a failure injected into the GPU step or the PNG encoder,
// and a look at the editor after each step that drew.
struct RenderHooks {
  // Whether the render pins Mesa's software rasteriser through the environment, as pixel tests
  // do; the program's hosts leave the environment alone (offscreen.hpp).
  bool software = false;
  std::optional<std::string> gpu_failure;
  std::optional<std::string> encode_failure;
  std::function<void(editor::Editor&)> after_frame;
};

// One frame of the offscreen renderer inside the current Dear ImGui frame: a borderless panel
// over the `width` × `height` points of the display, the editor frame in it with `canvas`, then
// the editor's outbox emptied.
void offscreen_frame(editor::Editor& editor, canvas::Canvas& canvas, editor::KeyHooks& hooks, float width,
                     float height);

// The editor drawn at `width` × `height` points and `pixels_per_point` as a PNG of
// round(width × pixels_per_point) × round(height × pixels_per_point) pixels.
dorvek::Result<EditorPng, std::string> render_editor_png(editor::Editor& editor, float width, float height,
                                                         float pixels_per_point, const RenderHooks& hooks = {});

// Whether this machine's EGL offers the surfaceless platform an offscreen context is made on;
// asked once, of the EGL library alone (no driver loaded, no context made). A machine that offers
// it but cannot make the context gets "GPU render failed: …" from each render.
bool offscreen_available();

// The agent's screenshot renderer over `render_editor_png`; none where `offscreen_available` says
// no (the screenshot tool then says the server has no GPU renderer).
std::shared_ptr<agent::ViewRenderer> offscreen_view_renderer(RenderHooks hooks = {});

}  // namespace vesk::ui
