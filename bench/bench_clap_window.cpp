// The plug-in window. The frame's CPU side at 760 × 420 on a 100-block patch, drawn offscreen with
// only the frame itself timed, not the rasterising (aim: under 2 ms); on an X display (the
// benchmarks skip, saying so, without one): `create` to the first frame shown, parent and show
// included (aim: under 150 ms), and an idle tick, nothing to read and nothing due (aim: under 50 µs).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "compile_patch.hpp"
#include "scratch_home.hpp"
#include "vesk_clap/gui.hpp"
#include "vesk_clap/gui_app.hpp"
#include "vesk_clap/plugin.hpp"
#include "vesk_clap/x11_view.hpp"
#include "vesk_ui/paint/pixels.hpp"
#include "minihost.hpp"

#include <X11/Xlib.h>

using namespace vesk;

namespace {

using Clock = std::chrono::steady_clock;

struct Instance {
  Instance() {
    clap::describe(clap::PluginVariant::Instrument, descriptor);
    plugin = clap::create_instance(host.record(), &descriptor.record, clap::PluginVariant::Instrument);
    if (!plugin->init(plugin)) throw std::runtime_error("init failed");
  }
  ~Instance() { plugin->destroy(plugin); }
  bench::ScratchHome home;
  clap::minihost::Host host;
  clap::Descriptor descriptor;
  const clap::abi::Plugin* plugin = nullptr;
};

// Times the plug-in window's frame (`app.ui` alone) on a generated patch of state.range(0) blocks.
// `before` runs ahead of each timed frame, outside the timer; it answers an error to stop on, or
// nothing. `prepare` finds what `before` needs once the patch is in, likewise.
template <class Prepare>
void time_plugin_frames(benchmark::State& state, Prepare prepare) {
  std::string why;
  auto harness = ui::paint::PixelHarness::make(760, 420, 1.0f, why);
  if (!harness) {
    state.SkipWithError(("no offscreen OpenGL 3.3 context: " + why).c_str());
    return;
  }
  Instance i;
  clap::VeskMainThread& main = *clap::main_thread_of(i.plugin);
  if (auto refused = main.install_document(bench::generate(static_cast<size_t>(state.range(0))))) {
    state.SkipWithError(refused->c_str());
    return;
  }
  clap::gui::VeskGuiApp app(main);
  editor::FrameInput input;
  for (int warm = 0; warm < 3; ++warm) (void)harness->frame_ui([&] { app.ui(input, 760, 420); });
  std::string refusal;
  auto before = prepare(main, refusal);
  if (!refusal.empty()) {
    state.SkipWithError(refusal.c_str());
    return;
  }
  for (auto _ : state) {
    if (auto stop = before()) {
      state.SkipWithError(stop);
      return;
    }
    Clock::duration spent{};
    (void)harness->frame_ui([&] {
      const Clock::time_point start = Clock::now();
      app.ui(input, 760, 420);
      spent = Clock::now() - start;
    });
    state.SetIterationTime(std::chrono::duration<double>(spent).count());
  }
  state.counters["blocks"] = static_cast<double>(state.range(0));
}

void BM_PluginFrameCpu(benchmark::State& state) {
  time_plugin_frames(state, [](clap::VeskMainThread&, std::string&) { return []() -> const char* { return nullptr; }; });
}
BENCHMARK(BM_PluginFrameCpu)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same frame when one thing changed since the last: before each frame a knob of a filter in the
// middle of the patch turns (the patch above is otherwise still from frame to frame, so the first
// benchmark times frames that draw much of what they drew before again from what was kept).
void BM_PluginFrameCpuKnobTurned(benchmark::State& state) {
  const size_t blocks = static_cast<size_t>(state.range(0));
  time_plugin_frames(state, [blocks](clap::VeskMainThread& main, std::string& refusal) {
    GraphBuilder& builder = main.core->editor.builder;
    std::optional<ParamRef> knob;
    size_t seen = 0;
    for (const auto& [id, record] : builder.doc().nodes)
      if (record.kind == "svf" && ++seen == blocks / 4 && !record.params.empty())
        knob = ParamRef{id, record.params.back().control};
    if (!knob) refusal = "no filter to turn";
    return [&builder, knob, up = false]() mutable -> const char* {
      up = !up;
      return builder.apply(cmd::SetParam{*knob, up ? 0.75f : 0.25f}) ? nullptr : "the knob did not turn";
    };
  });
}
BENCHMARK(BM_PluginFrameCpuKnobTurned)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

// One connection held for the whole program: an X server resets when its last client leaves, and a
// connection asked for during the reset would be refused.
Display* held_connection() {
  static Display* held = XOpenDisplay(nullptr);
  return held;
}

// A host's parent window on the display, or none.
struct Parent {
  Parent() {
    const char* named = std::getenv("DISPLAY");
    if (!named || !*named || !held_connection()) return;
    display = XOpenDisplay(nullptr);
    if (!display) return;
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 480, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, 0);
  }
  ~Parent() {
    if (!display) return;
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
  Display* display = nullptr;
  ::Window window = 0;
};

void BM_PluginCreateToFirstFrame(benchmark::State& state) {
  Parent parent;
  if (!parent.display) {
    state.SkipWithError("no X display: run under xvfb-run");
    return;
  }
  Instance i;
  const auto* g = clap::minihost::extension<clap::abi::PluginGui>(i.plugin, clap::abi::kExtGui);
  clap::abi::Window w{};
  w.api = clap::abi::kWindowApiX11;
  w.x11 = parent.window;
  for (auto _ : state) {
    if (!g->create(i.plugin, "x11", false) || !g->set_parent(i.plugin, &w) || !g->show(i.plugin)) {
      state.SkipWithError("the window could not be made");
      return;
    }
    static_cast<clap::gui::X11View*>(clap::gui_of(i.plugin)->view())->draw_now();
    state.PauseTiming();
    g->destroy(i.plugin);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PluginCreateToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PluginIdleTick(benchmark::State& state) {
  Parent parent;
  if (!parent.display) {
    state.SkipWithError("no X display: run under xvfb-run");
    return;
  }
  Instance i;
  const auto* g = clap::minihost::extension<clap::abi::PluginGui>(i.plugin, clap::abi::kExtGui);
  clap::abi::Window w{};
  w.api = clap::abi::kWindowApiX11;
  w.x11 = parent.window;
  if (!g->create(i.plugin, "x11", false) || !g->set_parent(i.plugin, &w) || !g->show(i.plugin)) {
    state.SkipWithError("the window could not be made");
    return;
  }
  auto& view = *static_cast<clap::gui::X11View*>(clap::gui_of(i.plugin)->view());
  view.draw_now();
  Clock::time_point drawn = Clock::now();
  for (auto _ : state) {
    // A fresh frame now and then keeps every timed tick inside the idle wait.
    if (Clock::now() - drawn > std::chrono::milliseconds(20)) {
      state.PauseTiming();
      view.draw_now();
      drawn = Clock::now();
      state.ResumeTiming();
    }
    view.tick();
  }
  g->destroy(i.plugin);
}
BENCHMARK(BM_PluginIdleTick)->Unit(benchmark::kMicrosecond);

}  // namespace
