#pragma once
// `X11View`: the plug-in window on Linux. Its own Xlib connection (never the host's) and a child
// window of the host's window with a GLX 3.3 core context (4 samples a pixel when the server
// offers them, else none), fixed at 760 × 420; its own Dear ImGui context with the editor's theme,
// drawn through vesk_ui's OpenGL 3 renderer.
//
// The connection, its visual and the GLX context (`Link`) outlive a window: the view maker keeps
// them from an instance's first window to the instance's end, so opening the editor again makes
// only the window, its Dear ImGui context and the renderer's objects (shaders, font texture),
// and the driver's set-up of a context (tens of milliseconds on a software rasteriser, more with
// four samples a pixel) happens once. Each instance has its own link: no window reads another
// window's events. A window's textures and buffers are deleted with it.
//
// A tick reads the window's X events into the frame's `FrameInput` (Ctrl is ⌘, Alt ⌥; a click
// takes the keyboard focus) and draws when there was input, a repaint request (the notifier's
// flag, which any thread may raise) or 33 ms have passed since the last frame. Each frame makes
// its GL and Dear ImGui contexts current and gives the previous ones back afterwards (the host
// may draw with GL on the same thread), under `ui::gui_mutex`.
//
// X errors: our handler is installed only around our own calls on our own connection and the
// previous handler put back; an error of another connection meanwhile goes to that handler. A
// window the X server destroyed with its parent (the host closed it before `destroy`) is dropped:
// nothing more is drawn and nothing asked of it.
//
// Threads: the host's main thread; no other thread touches X.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_clap/gui.hpp"

namespace vesk::clap::gui {

inline constexpr uint32_t kIdleRedrawMs = 33;

class X11View final : public View {
 public:
  // The connection (DISPLAY), the GLX context, the window (not yet parented or shown) and the
  // Dear ImGui context. Failure: "no display — DISPLAY is unset or unreachable", "no GLX 3.3 core
  // context — {why}", "the X server refused the window".
  static dorvek::Result<std::unique_ptr<X11View>, std::string> make(ViewSettings settings);
  // The same over `link`: opened into it when empty (and left there for the next view), else
  // used as it is.
  struct Link;
  static dorvek::Result<std::unique_ptr<X11View>, std::string> make(ViewSettings settings, std::shared_ptr<Link>& link);
  ~X11View() override;

  bool reparent(unsigned long parent) override;
  bool show() override;
  bool hide() override;
  void tick() override;

  // Tests and benchmarks.
  unsigned long window() const;
  bool window_gone() const;
  uint64_t frames() const;
  int samples() const;  // the GLX samples a pixel the context draws with
  // Keeps a copy of each frame's pixels (RGBA, top row first) from the next frame on.
  void keep_pixels(bool keep);
  const std::vector<uint8_t>& pixels() const;
  // Draws one frame now, whatever is due.
  void draw_now();
  VeskGuiApp& app();
  // The Dear ImGui context (tests read its draw lists after a frame).
  void* imgui_context() const;

  struct State;

 private:
  explicit X11View(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// Makes X11 views, all over one link, opened with the first.
ViewMaker x11_view_maker();

}  // namespace vesk::clap::gui
