#pragma once
// The plug-in window as the host sees it: CLAP's GUI extension over one embedded view. The plug-in
// speaks one window API, "x11", embedded only, at a fixed 760 × 420: the view is an Xlib child of
// the host's window with a GLX context of its own (x11_view.hpp). Frames run on the host's main
// thread from a host timer ("clap.timer-support", every 16 ms, registered by `create` and removed
// by `destroy`); a host without timers is refused at `create`.
//
// `PluginGui` is an instance's window state: at most one view ("created" means one is held), the
// scale the host set (1 until it sets one), the timer, and the window's repaint notifier, which
// the editor core wakes from any thread (`EditorCore::set_repaint_notifier`). Its operations answer
// the failure text, which the extension writes into the host's log:
//   create: "unsupported GUI configuration" (another API, or floating), "GUI already created",
//           "creating the editor window failed: {reason}" (no display, no GLX 3.3, no host timers);
//   set_parent: "host parent has no usable window handle" (another API, or window 0),
//           "set_parent before create", "reparenting the editor window failed";
//   set_size: "the editor window is fixed-size" (answered true: nothing changes).
// `destroy` drops the view, then takes the notifier out of the core; a new `create` may follow.
//
// Threads: the host's main thread. The core's mutex is taken for the notifier's hand-over and by
// the view's frames, never across a host call.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dorvek_serial/result.hpp"
#include "vesk_clap/clap_abi.hpp"
#include "vesk_editor/shell/shared.hpp"

namespace vesk::clap {

class VeskMainThread;

namespace gui {

class VeskGuiApp;

inline constexpr uint32_t kWidth = 760;
inline constexpr uint32_t kHeight = 420;
inline constexpr uint32_t kTimerPeriodMs = 16;
inline constexpr const char* kTitle = "Dorvek Vesk";

inline constexpr const char* kUnsupported = "unsupported GUI configuration";
inline constexpr const char* kAlreadyCreated = "GUI already created";
inline constexpr const char* kParentBeforeCreate = "set_parent before create";
inline constexpr const char* kNoParentHandle = "host parent has no usable window handle";
inline constexpr const char* kReparentFailed = "reparenting the editor window failed";
inline constexpr const char* kFixedSize = "the editor window is fixed-size";
inline constexpr const char* kNoHostTimers = "the host offers no timers (clap.timer-support)";

// "creating the editor window failed: {reason}".
std::string creating_failed(std::string_view reason);

// Only "x11", embedded.
bool is_api_supported(const char* api, bool floating);

// A view the window state holds: the X11 view, or a test's.
class View {
 public:
  virtual ~View() = default;
  // Becomes a child of the host's window `parent` (an X11 window id); false when that failed.
  virtual bool reparent(unsigned long parent) = 0;
  virtual bool show() = 0;
  virtual bool hide() = 0;
  // One host timer tick: the window's events read, a frame drawn when one is due.
  virtual void tick() = 0;
};

// What a view is made with.
struct ViewSettings {
  const char* title = kTitle;
  uint32_t width = kWidth;
  uint32_t height = kHeight;
  std::shared_ptr<editor::shell::RepaintNotifier> notifier;
  std::unique_ptr<VeskGuiApp> app;
};

using ViewMaker = std::function<dorvek::Result<std::unique_ptr<View>, std::string>(ViewSettings settings)>;

// The window's side of a repaint request: counts the wakes (any thread).
class WakeCount final : public editor::shell::RepaintContext {
 public:
  void request_repaint() override { wakes_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t wakes() const { return wakes_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> wakes_{0};
};

class PluginGui {
 public:
  // `maker` none: the X11 view (x11_view.hpp).
  explicit PluginGui(VeskMainThread& main, ViewMaker maker = nullptr);
  ~PluginGui();
  PluginGui(const PluginGui&) = delete;
  PluginGui& operator=(const PluginGui&) = delete;

  std::optional<std::string> create(const char* api, bool floating);
  void destroy();
  std::optional<std::string> set_parent(const abi::Window* window);
  // A positive finite scale is kept; anything else refused.
  bool set_scale(double scale);
  bool show();
  bool hide();
  // The host's timer: a tick of the view when the timer is the window's.
  void on_timer(abi::Id timer);

  bool created() const { return view_ != nullptr; }
  double scale() const { return scale_; }
  View* view() const { return view_.get(); }
  std::optional<abi::Id> timer() const { return timer_; }
  // The wakes of the current window's notifier (none before the first window): they stop when the
  // window goes.
  uint64_t wakes() const { return wakes_ ? wakes_->wakes() : 0; }

 private:
  VeskMainThread& main_;
  ViewMaker maker_;
  std::unique_ptr<View> view_;
  std::optional<abi::Id> timer_;
  double scale_ = 1.0;
  std::shared_ptr<WakeCount> wakes_;
};

}  // namespace gui
}  // namespace vesk::clap
