#pragma once
// The window of vesk-gui: GLFW 3.3 with an OpenGL 3.3 core context, Dear ImGui 1.86 drawn into it
// through its GLFW and OpenGL 3 backends.
//
// `Platform` is the window as a frame sees it: its events, clipboard, clock, title and repaint
// wake. GLFW's callbacks put every key, text, pointer and focus event on one queue in arrival
// order; each frame takes from it what Dear ImGui can see in one frame and no more. Dear ImGui
// 1.86 samples its input once per frame, so a key pressed and released within one frame would
// never reach it: the queue stops at the second change of any key or button in a frame and leaves
// the rest for the next frame, which therefore holds each state for at least one frame. The
// editor's `FrameInput` is filled from the same events as they are taken (never from Dear ImGui's
// sampled key state), so the editor sees each press and release once, in order. `inject` puts
// made-up events on the same queue, for tests. Files dropped on the window come with the pointer
// where they were dropped; GLFW 3.3 reports no files hovering over it.
//
// `Renderer` draws a frame's draw data into the window (the draw-data part is vesk_ui's, the
// presenting the window's). `glfw_runner` is the `WindowRunner` of the
// program: it opens the window (the options' size, shrunk to the largest monitor's work area when
// it does not fit; no minimum or maximum; the embedded icon), makes the Dear ImGui context with the
// editor's theme (fonts and palette), calls the creation step, runs `App::ui` once per frame and waits for the next frame
// (the frame's wait, cut short by any event or a repaint request), and returns when the window is
// closed, Quit is picked, or SIGINT or SIGTERM arrives. The application object is dropped before
// the window and the GUI context go.
//
// A frame is shown only when it differs from the one on screen (its draw data, the window's size)
// or the desktop asks for the window again; a hidden or minimised window shows none. The gauges'
// readings (output level, audio load, memory) change block by block while audio runs: a frame
// whose only change is there is shown at most every `FramePace::kGaugesShow`. While nothing moves
// (no new frame but for the ground's drift and the gauges, no input, the transport stopped or no
// audio) the loop rests: after `FramePace::kQuietFrames` such frames it builds one every
// `FramePace::kRest` only, to notice a live view that starts moving (the gauges it shows once a
// second), and any event or repaint request still wakes it at once.
//
// Threads: the GUI thread only, except the repaint context (`repaint_context`), which any thread
// may use, also after the window has closed. Every Dear ImGui context of the process is used under
// the one lock `ui::gui_mutex` (vesk_ui/lock.hpp): a frame holds it from its new frame to its draw
// data.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_gui/start.hpp"
#include "vesk_ui/cursor.hpp"
#include "vesk_ui/draw.hpp"
#include "vesk_ui/lock.hpp"

struct GLFWwindow;
struct GLFWcursor;
struct ImDrawData;
struct ImGuiContext;

namespace vesk::gui {

namespace fs = std::filesystem;

// One event of the window, in GLFW's terms.
struct WindowEvent {
  enum class Kind : uint8_t { Key, Text, Button, Pointer, Scroll, Focus };
  Kind kind = Kind::Key;
  int code = 0;    // Key: the GLFW key; Button: the mouse button
  int action = 0;  // Key and Button: GLFW_PRESS, GLFW_RELEASE or GLFW_REPEAT; Focus: 1 gained, 0 lost
  int mods = 0;    // Key and Button: GLFW's modifier bits
  uint32_t codepoint = 0;  // Text
  float x = 0;     // Pointer: the position in points; Scroll: the offsets
  float y = 0;

  static WindowEvent key(int key, int action, int mods = 0) { return {Kind::Key, key, action, mods, 0, 0, 0}; }
  static WindowEvent text(uint32_t codepoint) { return {Kind::Text, 0, 0, 0, codepoint, 0, 0}; }
  static WindowEvent button(int button, int action, int mods = 0) {
    return {Kind::Button, button, action, mods, 0, 0, 0};
  }
  static WindowEvent pointer(float x, float y) { return {Kind::Pointer, 0, 0, 0, 0, x, y}; }
  static WindowEvent scroll(float dx, float dy) { return {Kind::Scroll, 0, 0, 0, 0, dx, dy}; }
};

// Files dropped on the window in one frame, with the pointer where they landed.
struct Dropped {
  std::vector<fs::path> paths;
  std::pair<float, float> pointer{0.0f, 0.0f};
};

// The editor's key for a GLFW key, when it has one.
std::optional<editor::Key> editor_key(int glfw_key);
// GLFW's modifier bits as the editor's flags: Ctrl is ⌘ (ctrl and command), never mac_cmd.
editor::Mods editor_mods(int glfw_mods);

// The window's first inner size: the options' size, shrunk to the largest monitor work area (by
// area) where it does not fit there; as given when there is no monitor.
std::pair<int, int> initial_size(float width, float height, std::span<const std::pair<int, int>> work_areas);

// The characters beyond ASCII the shell's texts use: — → · … ⇧ ⌘ ▸ ✕ and the rest of Latin-1 (the
// theme's fonts hold them all).
std::span<const uint32_t> shell_glyphs();

class Platform {
 public:
  // Opens the window over an initialised GLFW: the OpenGL 3.3 core context made current, the icon
  // set. Error: the window could not be made ("no OpenGL 3.3 context: {GLFW's reason}").
  static dorvek::Result<std::unique_ptr<Platform>, std::string> open(const WindowOptions& options);
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  GLFWwindow* window() const { return window_; }

  // Starts a frame of the current Dear ImGui context: the backend's new frame (size, clock,
  // pointer), then this frame's share of the queue into Dear ImGui and into `input()`, then
  // ImGui::NewFrame.
  void new_frame();
  // This frame's input in the editor's terms. Consuming a chord there also makes Dear ImGui forget
  // the key for the rest of the frame.
  editor::FrameInput& input() { return input_; }
  // The files dropped since the last call; none when nothing was dropped.
  std::optional<Dropped> take_dropped();

  // Sends the title to the window; `title_commands` counts the calls.
  void set_title(const std::string& title);
  uint64_t title_commands() const { return title_commands_; }
  std::string clipboard() const;
  void set_clipboard(const std::string& text);
  // Seconds since GLFW started.
  double time() const;

  // Ends the frame loop at its next turn.
  void close();
  bool closing() const;
  // Whether the desktop asked the window to close (its close button) since the last call; the
  // window stays open until `close`.
  bool take_close_request();

  // Waits for events, at most `timeout`; a repaint request or any event ends the wait early.
  void wait(std::chrono::milliseconds timeout);
  // Whether the last `new_frame` took any event (or dropped files) from the queue.
  bool took_input() const { return took_input_; }
  // Whether the window is on screen: visible and not minimised.
  bool shown() const;
  // Whether the desktop asked for the window's contents again since the last call (uncovered,
  // resized).
  bool take_exposed() { return std::exchange(exposed_, false); }
  // The context the repaint notifier keeps: wakes the waiting loop from any thread; does nothing
  // once the window is gone.
  std::shared_ptr<editor::shell::RepaintContext> repaint_context() const { return repaint_; }

  // The pointer shape the frame asked for beyond Dear ImGui's (vesk_ui/cursor.hpp), taken after the
  // frame: the crosshair is GLFW's standard one, set over the backend's choice until the next
  // frame; the toolkit's shape leaves the backend's. `pointer_shape` is the last one set.
  void apply_pointer_shape(ui::PointerShape shape);
  ui::PointerShape pointer_shape() const { return shape_; }

  // Puts made-up events on the queue, after what is waiting (tests).
  void inject(std::span<const WindowEvent> events);
  void inject_drop(Dropped dropped);
  // Files hovering over the window from now on, until an empty list is set (GLFW 3.3 reports no
  // drag hover, so only tests set it); `hovering` is the list and the pointer last set.
  void inject_hover(Dropped hovering);
  const Dropped& hovering() const { return hovering_; }

 private:
  explicit Platform(GLFWwindow* window);
  static void on_key(GLFWwindow* w, int key, int scancode, int action, int mods);
  static void on_char(GLFWwindow* w, unsigned int codepoint);
  static void on_button(GLFWwindow* w, int button, int action, int mods);
  static void on_pointer(GLFWwindow* w, double x, double y);
  static void on_scroll(GLFWwindow* w, double dx, double dy);
  static void on_focus(GLFWwindow* w, int focused);
  static void on_enter(GLFWwindow* w, int entered);
  static void on_drop(GLFWwindow* w, int count, const char** paths);
  static void on_close(GLFWwindow* w);
  static void on_refresh(GLFWwindow* w);
  void push(const WindowEvent& event);
  void feed_frame();

  GLFWwindow* window_;
  std::vector<WindowEvent> queue_;
  editor::FrameInput input_;
  std::optional<Dropped> dropped_;
  Dropped hovering_;
  std::optional<std::pair<float, float>> pointer_;
  std::array<bool, 5> mouse_down_{};
  std::shared_ptr<editor::shell::RepaintContext> repaint_;
  uint64_t title_commands_ = 0;
  bool close_asked_ = false;
  GLFWcursor* crosshair_ = nullptr;
  ui::PointerShape shape_ = ui::PointerShape::Toolkit;
  bool took_input_ = false;
  bool exposed_ = true;
};

// Draws Dear ImGui's draw data into the window (OpenGL 3.3, "#version 330 core").
class Renderer {
 public:
  explicit Renderer(Platform& platform);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  // Clears the window, draws the data and shows the frame.
  void draw(ImDrawData* data);

 private:
  Platform& platform_;
  std::optional<ui::DrawDataRenderer> draw_data_;
};

// An open window with its Dear ImGui context and renderer, over an initialised GLFW: what the
// runner drives and the frame benchmark measures.
class WindowSession {
 public:
  // Starts GLFW, opens the window and makes the GUI context with the editor's theme. Errors as
  // `glfw_runner`'s.
  static dorvek::Result<std::unique_ptr<WindowSession>, std::string> open(const WindowOptions& options);
  // The GUI context and the window go, then GLFW.
  ~WindowSession();
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  Platform& platform() { return *platform_; }
  // One frame of the application up to its draw data, under the GUI lock.
  FrameOut build(App& app);
  // Draws the last frame built into the window and shows it.
  void present();
  // Whether the last frame built differs from the last one shown (its draw data or the window's
  // framebuffer size); `fresh_apart_from_gauges`, leaving the gauges out.
  bool fresh();
  bool fresh_apart_from_gauges();
  // Whether the last frame built moved anything but the ground's drift and the load gauges since the
  // frame before it.
  bool moved();

 private:
  WindowSession() = default;
  std::unique_ptr<Platform> platform_;
  ImGuiContext* context_ = nullptr;
  std::unique_ptr<Renderer> renderer_;
  uint64_t built_print_ = 0;   // the last frame built's
  uint64_t shown_print_ = 0;   // the last frame shown's
  uint64_t built_apart_ = 0;   // the last frame built's, the gauges left out
  uint64_t shown_apart_ = 0;   // the last frame shown's, the gauges left out
  uint64_t built_still_ = 0;   // the last frame built's, the ground's drift left out
  uint64_t last_still_ = 0;    // the frame's before it
  bool shown_any_ = false;
};

// The frame loop's pace: which frames it shows, and its wait before the next frame (the frame's own
// redraw time while something moves, `kRest` once `kQuietFrames` frames in a row moved nothing).
class FramePace {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kQuietFrames = 30;
  static constexpr std::chrono::milliseconds kRest{250};
  // How often a frame whose only change is the gauges is shown: while awake, and at rest (where
  // it is also how often a frame whose change moves nothing is shown).
  static constexpr std::chrono::milliseconds kGaugesShow{250};
  static constexpr std::chrono::milliseconds kRestShow{1000};

  // A frame built, against the one on screen and the one built before it.
  struct Built {
    bool exposed = false;      // the desktop asked for the window's contents again
    bool fresh = false;        // it differs from the frame on screen
    bool fresh_apart = false;  // it differs from it outside the gauges
    bool moved = false;        // it moved anything but the ground's drift and the gauges
  };
  // Whether to show it at `now`: an exposed window always; a frame that changed outside the gauges
  // when it moved or the loop is awake; any other change once `kGaugesShow` (at rest `kRestShow`)
  // has passed since the last frame shown (`shown`).
  bool show(const Built& built, Clock::time_point now) const noexcept {
    if (built.exposed) return true;
    if (!built.fresh) return false;
    if (built.fresh_apart && (built.moved || !resting())) return true;
    return now - shown_at_ >= (resting() ? kRestShow : kGaugesShow);
  }
  void shown(Clock::time_point now) noexcept { shown_at_ = now; }

  // `moved`: the frame showed something new, input came, or the transport plays with audio running.
  std::chrono::milliseconds next(std::chrono::milliseconds redraw_after, bool moved) noexcept {
    quiet_ = moved ? 0 : std::min(quiet_ + 1, kQuietFrames);
    return resting() ? std::max(redraw_after, kRest) : redraw_after;
  }
  bool resting() const noexcept { return quiet_ >= kQuietFrames; }

 private:
  int quiet_ = 0;
  Clock::time_point shown_at_{};
};

// What the tests reach of a running window.
struct RunnerHooks {
  // After each frame, shown or not: the window, the application and the frames so far.
  std::function<void(Platform&, App&, uint64_t frames)> after_frame;
  // After each frame that was shown (drawn into the window): the frames shown so far.
  std::function<void(uint64_t shown)> after_show;
  // After each frame's wait is chosen: whether the loop now rests.
  std::function<void(bool resting)> after_pace;
  // In place of the frame's own wait, when set; every frame is then shown.
  std::optional<std::chrono::milliseconds> wait;
};

// The program's window runner. Errors: "can't open the window: no display — set DISPLAY, or run
// under xvfb-run" (no display named), "can't open the window: {GLFW's reason}" (GLFW did not start)
// and "can't open the window: no OpenGL 3.3 context: {GLFW's reason}".
WindowRunner glfw_runner(RunnerHooks hooks = {});

// The embedded icon, decoded: 512 × 512 RGBA pixels. A failure to decode is a fatal error ("the
// embedded icon is a valid PNG").
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};
const Icon& embedded_icon();

}  // namespace vesk::gui
