// One frame of vesk-gui's window without the canvas, at 1600 × 1000 on the display it finds (Xvfb
// with llvmpipe under xvfb-run): the CPU side (new frame, the application's frame, the draw data;
// aim under 1 ms) and the whole frame (also drawn and shown, the GPU waited for; aim under 10 ms).
// Skips without a display.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <GL/gl.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/window.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"

#include "scratch_home.hpp"

namespace {
// Its own names, apart from those of the files compiled with it (bench/CMakeLists.txt).
namespace bench_window_frame {

using namespace vesk;

using bench::ScratchHome;

struct Rig {
  ScratchHome scratch;
  std::unique_ptr<gui::WindowSession> session;
  std::unique_ptr<gui::App> app;
  std::string error;

  Rig() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      error = "no display: run under xvfb-run -a -s \"-screen 0 1600x1000x24\"";
      return;
    }
    gui::WindowOptions options;
    options.width = 1600;
    options.height = 1000;
    auto opened = gui::WindowSession::open(options);
    if (!opened) {
      error = opened.error();
      return;
    }
    session = std::move(*opened);
    const Registry& registry = nodes::shared_registry();
    const storage::Storage storage = storage::Storage::machine();
    editor::shell::SharedEditor shared(
        std::make_unique<editor::Editor>(default_patch::empty_grid(registry), registry, storage));
    app = gui::App::on_shared(shared, std::make_shared<GestureDeck>(), std::make_shared<Transport>(), registry,
                              gui::OpenPatch{});
    for (int i = 0; i < 3; ++i) {
      session->build(*app);
      session->present();
    }
  }
  ~Rig() {
    app.reset();
    session.reset();
  }
};

void BM_FrameCpuSide(benchmark::State& state) {
  Rig rig;
  if (!rig.session) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(rig.session->build(*rig.app));
}
BENCHMARK(BM_FrameCpuSide)->Unit(benchmark::kMicrosecond);

void BM_WholeFrame(benchmark::State& state) {
  Rig rig;
  if (!rig.session) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.session->build(*rig.app));
    rig.session->present();
    glFinish();
  }
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMillisecond);

}  // namespace bench_window_frame
}  // namespace
