// The frame loop at rest: a window where nothing moves draws nothing and builds a frame only now and
// then; a change draws at once; a hidden window draws nothing.

#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/window.hpp"

namespace vesk::gui::rest_tests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(FramePace, TheRedrawTimeHoldsWhileSomethingMovesAndTheLoopRestsAfterQuietFrames) {
  FramePace pace;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(pace.next(33ms, true), 33ms);
  for (int i = 1; i < FramePace::kQuietFrames; ++i) EXPECT_EQ(pace.next(33ms, false), 33ms) << i;
  EXPECT_EQ(pace.next(33ms, false), FramePace::kRest);
  EXPECT_EQ(pace.next(50ms, false), FramePace::kRest);
  EXPECT_TRUE(pace.resting());
  EXPECT_EQ(pace.next(1000ms, false), 1000ms) << "a longer wait asked for is kept";
  EXPECT_EQ(pace.next(50ms, true), 50ms) << "one frame that moved ends the rest";
  EXPECT_FALSE(pace.resting());
}

// Counts of the running loop, read by the script thread.
struct Counts {
  std::atomic<uint64_t> frames{0}, shown{0};
  std::atomic<int> ask{0};  // 1: change the status line; 2: hide the window and change it again
  std::atomic<int> done_ask{0};
  std::atomic<bool> finished{false};
};

TEST(RestingWindow, AStillWindowDrawsNothingAChangeDrawsAtOnceAndAHiddenWindowDrawsNothing) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0')
    GTEST_SKIP() << "no display: these tests run under xvfb-run (scripts/setup.sh installs xvfb)";
  testing::ScratchHome home;
  Counts counts;
  std::thread script;
  uint64_t quiet_frames = 0, quiet_shown = 0, changed_shown = 0, hidden_frames = 0, hidden_shown = 0;
  RunnerHooks hooks;
  hooks.after_show = [&](uint64_t shown) { counts.shown = shown; };
  hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
    counts.frames = n;
    if (n == 1) {
      app.transport()->set_playing(false);
      script = std::thread([&, wake = platform.repaint_context()] {
        const auto settle = [&](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
        // 30 quiet frames at the 50 ms redraw time, then rest: wait for a second without a frame
        // shown (slow builds take longer to get there).
        const auto give_up = Clock::now() + 20s;
        for (uint64_t before = counts.shown; Clock::now() < give_up; before = counts.shown) {
          settle(1000ms);
          if (counts.shown == before) break;
        }
        const uint64_t f0 = counts.frames, s0 = counts.shown;
        settle(1500ms);
        quiet_frames = counts.frames - f0;
        quiet_shown = counts.shown - s0;
        const auto ask = [&](int what) {
          counts.ask = what;
          wake->request_repaint();
          const auto end = Clock::now() + 5s;
          while (counts.done_ask != what && Clock::now() < end) settle(5ms);
        };
        const uint64_t s1 = counts.shown;
        ask(1);
        settle(300ms);
        changed_shown = counts.shown - s1;
        ask(2);
        const uint64_t f2 = counts.frames, s2 = counts.shown;
        settle(600ms);
        hidden_frames = counts.frames - f2;
        hidden_shown = counts.shown - s2;
        counts.finished = true;
        wake->request_repaint();
      });
    }
    if (const int what = counts.ask.exchange(0); what != 0) {
      if (what == 2) glfwHideWindow(platform.window());
      app.set_status(what == 1 ? "a change to draw" : "a change nobody sees");
      counts.done_ask = what;
    }
    if (counts.finished) platform.close();
  };
  const std::vector<std::string> args{"--port", "0", "--no-link", "--no-osc"};
  const int status = run(args, glfw_runner(std::move(hooks)));
  if (script.joinable()) script.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(quiet_shown, 0u) << "a still window drew " << quiet_shown << " frames in 1.5 s";
  EXPECT_LE(quiet_frames, 10u) << "a resting loop builds a frame every 250 ms, not every 50 ms";
  EXPECT_GE(quiet_frames, 2u) << "a resting loop still builds a frame now and then";
  EXPECT_GE(changed_shown, 1u) << "the changed status line was never drawn";
  EXPECT_GE(hidden_frames, 1u) << "a hidden window still runs its frames";
  EXPECT_EQ(hidden_shown, 0u) << "a hidden window drew";
}

}  // namespace
}  // namespace vesk::gui::rest_tests
