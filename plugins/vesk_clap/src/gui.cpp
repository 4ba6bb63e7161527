// The plug-in's window state: create, parent, show, hide and destroy one view, and the host timer
// that ticks it.

#include "vesk_clap/gui.hpp"

#include <cmath>
#include <cstring>
#include <mutex>

#include "vesk_clap/gui_app.hpp"
#include "vesk_clap/main_thread.hpp"
#include "vesk_clap/x11_view.hpp"

namespace vesk::clap::gui {

namespace {

// Gives the timer extension only when both of its functions are present, so callers need a single
// null test.
const abi::HostTimerSupport* host_timers(const abi::Host* host) {
  if (!host || !host->get_extension) return nullptr;
  const auto* timers = static_cast<const abi::HostTimerSupport*>(host->get_extension(host, abi::kExtTimerSupport));
  return timers && timers->register_timer && timers->unregister_timer ? timers : nullptr;
}

}  // namespace

std::string creating_failed(std::string_view reason) {
  return "creating the editor window failed: " + std::string(reason);
}

// Only an embedded X11 window is offered; a null api name is refused before strcmp could read it.
bool is_api_supported(const char* api, bool floating) {
  return api && !floating && std::strcmp(api, abi::kWindowApiX11) == 0;
}

PluginGui::PluginGui(VeskMainThread& main, ViewMaker maker)
    : main_(main), maker_(maker ? std::move(maker) : x11_view_maker()) {}

PluginGui::~PluginGui() { destroy(); }

// Returns none on success, otherwise the reason. The members are set only after the view and the
// timer both exist, so a failed call leaves the object as if create had not run and it can be
// tried again.
std::optional<std::string> PluginGui::create(const char* api, bool floating) {
  if (!is_api_supported(api, floating)) return std::string(kUnsupported);
  if (view_) return std::string(kAlreadyCreated);
  const abi::HostTimerSupport* timers = host_timers(main_.host.host);
  if (!timers) return creating_failed(kNoHostTimers);

  // The window's notifier: the editor's own notifier wakes it from now on.
  auto notifier = editor::shell::RepaintNotifier::create();
  auto wakes = std::make_shared<WakeCount>();
  notifier->set_context(wakes);
  {
    // Held just for the swap, and released before the view is made: a frame in VeskGuiApp::ui
    // takes this same lock.
    std::lock_guard lock(main_.core_lock);
    main_.core->set_repaint_notifier(notifier);
  }
  const auto undo = [this] {
    std::lock_guard lock(main_.core_lock);
    main_.core->set_repaint_notifier(nullptr);
  };

  ViewSettings settings;
  settings.notifier = notifier;
  settings.app = std::make_unique<VeskGuiApp>(main_);
  auto made = maker_(std::move(settings));
  if (!made) {
    undo();
    return creating_failed(made.error());
  }
  abi::Id timer = abi::kInvalidId;
  if (!timers->register_timer(main_.host.host, kTimerPeriodMs, &timer)) {
    // The view goes before its notifier is taken from the core, the same order as in destroy.
    made->reset();
    undo();
    return creating_failed("the host refused a timer of " + std::to_string(kTimerPeriodMs) + " ms");
  }
  view_ = std::move(*made);
  timer_ = timer;
  wakes_ = std::move(wakes);
  return std::nullopt;
}

// Stops the timer, then drops the view, then detaches the notifier. Each part is tested first, so
// a second call, or the destructor after an explicit destroy, does nothing more.
void PluginGui::destroy() {
  if (timer_) {
    if (const abi::HostTimerSupport* timers = host_timers(main_.host.host))
      (void)timers->unregister_timer(main_.host.host, *timer_);
    timer_.reset();
  }
  if (!view_) return;
  // Destroyed before the core lock is taken, so closing the window doesn't happen under it.
  view_.reset();
  std::lock_guard lock(main_.core_lock);
  main_.core->set_repaint_notifier(nullptr);
}

std::optional<std::string> PluginGui::set_parent(const abi::Window* window) {
  // An X11 handle of 0 names no window, so it counts as a missing parent.
  if (!window || !window->api || std::strcmp(window->api, abi::kWindowApiX11) != 0 || window->x11 == 0)
    return std::string(kNoParentHandle);
  if (!view_) return std::string(kParentBeforeCreate);
  if (!view_->reparent(window->x11)) return std::string(kReparentFailed);
  return std::nullopt;
}

bool PluginGui::set_scale(double scale) {
  // Written as a negation so that NaN, which fails every comparison, is refused along with zero
  // and negative scales.
  if (!(scale > 0.0) || !std::isfinite(scale)) return false;
  scale_ = scale;
  return true;
}

bool PluginGui::show() { return view_ && view_->show(); }
bool PluginGui::hide() { return view_ && view_->hide(); }

void PluginGui::on_timer(abi::Id timer) {
  // A tick with an id other than the one registered in create is ignored, as is one that arrives
  // with no view.
  if (view_ && timer_ && *timer_ == timer) view_->tick();
}

}  // namespace vesk::clap::gui
