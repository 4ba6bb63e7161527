// The editor drawn offscreen into a PNG, and the agent's screenshot renderer over it.

#include "vesk_ui/view.hpp"

#include <EGL/egl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "vesk_agent/view.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/frame.hpp"
#include "vesk_ui/canvas/block.hpp"
#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_ui/draw.hpp"
#include "vesk_ui/frame.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_ui/offscreen.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "png.hpp"

namespace vesk::ui {

namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

// A Dear ImGui context of the call's own, made current and put back with the previous one.
class OwnContext {
 public:
  // The previous context is read first, while it is still current. CreateContext leaves an
  // existing current context in place, hence the explicit switch in the body.
  OwnContext() : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Without file names Dear ImGui neither loads nor saves window settings, so a render does not
    // depend on an ini file in the working directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
  }
  ~OwnContext() {
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous_ == context_ ? nullptr : previous_);
  }
  OwnContext(const OwnContext&) = delete;
  OwnContext& operator=(const OwnContext&) = delete;
  ImGuiContext* get() const { return context_; }

 private:
  ImGuiContext* previous_;
  ImGuiContext* context_;
};

class OffscreenRenderer final : public agent::ViewRenderer {
 public:
  explicit OffscreenRenderer(RenderHooks hooks) : hooks_(std::move(hooks)) {}
  dorvek::Result<agent::RenderedPng, std::string> render_png(editor::Editor& editor, float width, float height,
                                                             float pixels_per_point) override {
    // The stored hooks serve every call, and an error's text is passed on unchanged.
    auto png = render_editor_png(editor, width, height, pixels_per_point, hooks_);
    if (!png) return dorvek::unexpected(std::move(png.error()));
    return agent::RenderedPng{std::move(png->bytes), png->width, png->height};
  }

 private:
  RenderHooks hooks_;
};

}  // namespace

// Lays out one frame and draws no pixels. The caller must have called ImGui::NewFrame and must
// call ImGui::Render afterwards.
void offscreen_frame(editor::Editor& editor, canvas::Canvas& canvas, editor::KeyHooks& hooks, float width,
                     float height) {
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(width, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("editor", nullptr, kPanelFlags);
  // Begin has already taken both values for this window, so they are popped here, before the
  // contents could pass them on to windows of their own.
  ImGui::PopStyleVar(2);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // With no padding, border or title bar this is the whole window: at 800 by 600 the rectangle is
  // {0, 0, 800, 600}.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const editor::Rect rect{min.x, min.y, min.x + avail.x, min.y + avail.y};
  // Blocks are placed from the canvas rectangle's top-left corner, as in the program's window.
  const editor::CanvasArea area{rect, Pos{rect.x0, rect.y0}};
  WindowSeams window;
  window.canvas = [&canvas](editor::Editor& e, editor::FrameInput& input, const editor::CanvasArea& at) {
    canvas.frame(e, input, at);
  };
  // A fresh input for each frame, so no key press carries over from one step to the next.
  editor::FrameInput input;
  editor_frame(editor, input, hooks, area, window);
  ImGui::End();
  (void)editor.take_outbox();
}

// Sizes come in points and the image in pixels: 800 by 600 at 1.5 pixels per point gives 1200 by
// 900.
dorvek::Result<EditorPng, std::string> render_editor_png(editor::Editor& editor, float width, float height,
                                                         float pixels_per_point, const RenderHooks& hooks) {
  const float w = std::round(width * pixels_per_point), h = std::round(height * pixels_per_point);
  // Written as a negated range so that NaN, which fails every comparison, is refused too, before
  // the conversion to int.
  if (!(w >= 1.0f && h >= 1.0f && w <= 16384.0f && h <= 16384.0f))
    return dorvek::unexpected(std::string("GPU render failed: an image of that size cannot be drawn"));
  const int pw = static_cast<int>(w), ph = static_cast<int>(h);
  // Declared outside the block so that the pixels outlive the GUI lock; encoding then runs without
  // holding it.
  std::vector<uint8_t> rgba;
  {
    std::lock_guard gui(gui_mutex());
    std::string why;
    const std::unique_ptr<Offscreen> target = Offscreen::make(pw, ph, why, hooks.software);
    if (!target) return dorvek::unexpected("GPU render failed: " + why);
    // Locals are destroyed in reverse order: the canvas and renderer go first, then this context,
    // then the target, and the lock last. Moving a declaration changes that.
    OwnContext context;
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    // Layout stays in points and only the framebuffer is scaled, so a higher density gives a
    // sharper image of the same layout.
    io.DisplayFramebufferScale = ImVec2(pixels_per_point, pixels_per_point);
    DrawDataRenderer renderer;
    canvas::Canvas view(canvas::block_parts(*editor.registry));
    editor::KeyHooks keys;
    bool drawn = false;
    for (int step = 0; step < kRenderSteps; ++step) {
      // A fixed step instead of the clock, so the time Dear ImGui sees does not vary with the
      // speed of the machine.
      io.DeltaTime = kRenderStepSeconds;
      // The first step installs the theme; its fonts serve from the next.
      if (!paint::ready_to_draw(context.get(), pixels_per_point)) continue;
      renderer.new_frame();
      ImGui::NewFrame();
      offscreen_frame(editor, view, keys, width, height);
      ImGui::Render();
      drawn = true;
      // Runs after each drawn step, so a change it makes to the editor shows in the image only if
      // another step follows.
      if (hooks.after_frame) hooks.after_frame(editor);
    }
    if (hooks.gpu_failure) return dorvek::unexpected("GPU render failed: " + *hooks.gpu_failure);
    // Guards the draw below: if every step was skipped, no ImGui::Render has run and there is no
    // draw data.
    if (!drawn) return dorvek::unexpected(std::string("GPU render failed: no frame was drawn"));
    // Only the last step's draw data becomes pixels; the earlier steps let the layout settle.
    rgba = target->draw(renderer, ImGui::GetDrawData());
    (void)editor.take_outbox();
  }
  if (hooks.encode_failure) return dorvek::unexpected("png encoding failed: " + *hooks.encode_failure);
  auto png = encode_png(rgba, pw, ph);
  if (!png) return dorvek::unexpected(std::move(png.error()));
  return EditorPng{std::move(*png), static_cast<uint32_t>(pw), static_cast<uint32_t>(ph)};
}

bool offscreen_available() {
  // Only EGL's client extensions are read: loading a driver or making a context here would settle
  // Mesa's per-process choices (its version override among them) before the program's windows.
  static const bool available = [] {
    // Without a display this asks for client extensions; null means EGL cannot list them and
    // counts as unavailable. The answer is computed once and kept for the process.
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    return extensions != nullptr && std::strstr(extensions, "EGL_MESA_platform_surfaceless") != nullptr;
  }();
  return available;
}

std::shared_ptr<agent::ViewRenderer> offscreen_view_renderer(RenderHooks hooks) {
  // Callers must expect null where surfaceless rendering is not offered. A non-null renderer can
  // still fail in render_png, when the target is made.
  if (!offscreen_available()) return nullptr;
  return std::make_shared<OffscreenRenderer>(std::move(hooks));
}

}  // namespace vesk::ui
