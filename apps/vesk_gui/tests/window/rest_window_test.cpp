// The frame loop at rest: a window where nothing moves draws nothing and builds a frame only now and
// then; a change draws at once; a hidden window draws nothing. With audio running (a JACK server of
// the test's own) and the transport stopped, a sounding oscillator's window rests too: its picture
// holds but for the gauges, which it shows about once a second; playing wakes it.

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "jack_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/window.hpp"
#include "vesk_nodes/table.hpp"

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

TEST(FramePace, AFrameIsShownWhenItChangedOutsideTheGaugesAndTheGaugesAloneOnlyEveryFewHundredMilliseconds) {
  using Built = FramePace::Built;
  const FramePace::Clock::time_point t0 = FramePace::Clock::now();
  struct Row {
    const char* what;
    Built built;
    std::chrono::milliseconds since_shown;
    bool resting;
    bool shown;
  };
  const Built same{}, gauges{.fresh = true}, drift{.fresh = true, .fresh_apart = true},
      moving{.fresh = true, .fresh_apart = true, .moved = true}, exposed{.exposed = true};
  const std::vector<Row> rows = {
      {"the frame on screen again", same, 5000ms, false, false},
      {"the frame on screen again, at rest", same, 5000ms, true, false},
      {"an exposed window", exposed, 0ms, true, true},
      {"a change that moves", moving, 0ms, false, true},
      {"a change that moves, at rest", moving, 0ms, true, true},
      {"the ground's drift, awake", drift, 0ms, false, true},
      {"the ground's drift, at rest", drift, 999ms, true, false},
      {"the ground's drift, at rest, a second on", drift, 1000ms, true, true},
      {"the gauges alone, awake", gauges, 249ms, false, false},
      {"the gauges alone, awake, a quarter second on", gauges, 250ms, false, true},
      {"the gauges alone, at rest", gauges, 999ms, true, false},
      {"the gauges alone, at rest, a second on", gauges, 1000ms, true, true},
  };
  for (const Row& row : rows) {
    FramePace pace;
    for (int i = 0; row.resting && i < FramePace::kQuietFrames; ++i) (void)pace.next(33ms, false);
    ASSERT_EQ(pace.resting(), row.resting) << row.what;
    pace.shown(t0);
    EXPECT_EQ(pace.show(row.built, t0 + row.since_shown), row.shown) << row.what;
  }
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
        // Waits until `done` holds, or a long while has passed on a slow machine.
        const auto until = [&](auto done) {
          for (const auto end = Clock::now() + 30s; !done() && Clock::now() < end;) settle(5ms);
        };
        const uint64_t s1 = counts.shown;
        ask(1);
        until([&] { return counts.shown != s1; });
        changed_shown = counts.shown - s1;
        ask(2);
        const uint64_t f2 = counts.frames, s2 = counts.shown;
        until([&] { return counts.frames - f2 >= 2; });  // frames run on, hidden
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

// The window's pixels, top row first, RGB, as the frame just shown left them.
std::vector<unsigned char> window_pixels(Platform& platform, int& width, int& height) {
  glfwGetFramebufferSize(platform.window(), &width, &height);
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return rgb;
}

// The gauges' area this frame, in window pixels (the strip's child area "transport/gauges_…").
std::optional<ImRect> gauges_area() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return std::nullopt;
  for (ImGuiWindow* w : g->Windows)
    if (w->Active && std::string_view(w->Name).find("/gauges_") != std::string_view::npos) return w->Rect();
  return std::nullopt;
}

// The pixels that differ between two pictures of one size, outside `skip` (GL rows, bottom first).
size_t pixels_apart(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int width, int height,
                    const ImRect& skip) {
  size_t apart = 0;
  for (int row = 0; row < height; ++row) {
    const float y = static_cast<float>(height - 1 - row);
    for (int x = 0; x < width; ++x) {
      if (skip.Contains(ImVec2(static_cast<float>(x), y))) continue;
      const size_t i = (static_cast<size_t>(row) * width + x) * 3;
      if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++apart;
    }
  }
  return apart;
}

// A saw at 55 Hz into the output: a probe reads one audio block's peak, and a 256-frame block holds
// under a third of the saw's cycle, so the reading wanders from a third of the peak to all of it
// from frame to frame while the sound holds still.
std::string saw_patch() {
  GraphBuilder builder(nodes::shared_registry());
  const NodeId saw = *builder.add("saw_osc");
  const NodeId out = *builder.add("audio_out");
  EXPECT_TRUE(builder.connect_in(kRootId, {saw, "out"}, {out, "in"}).has_value());
  EXPECT_TRUE(builder.set_param(ParamRef{saw, ControlId{0}}, 55.0f).has_value());
  return encode_patch_file(builder.doc(), builder.history(), PatchMeta{});
}

// What the frame loop's hooks saw, on the GUI thread.
struct Watch {
  enum class Phase { Settling, Counting, Playing, Done } phase = Phase::Settling;
  Clock::time_point started = Clock::now(), phase_from{};
  uint64_t shown = 0;         // frames shown so far
  uint64_t shown_looked = 0;  // of them, those looked at
  bool resting = false, audio = false, sounding = false;
  std::string failure;
  // Counting: the frames shown and built over the interval counted, the picture the window
  // settled on, and how far the frames shown later strayed from it.
  uint64_t shown_from = 0, frames_from = 0, shown_counted = 0, frames_counted = 0;
  double seconds = 0;
  std::vector<unsigned char> settled;
  int width = 0, height = 0;
  size_t most_apart = 0;
  uint64_t compared = 0;
};

TEST(RestingWindow, WithAudioRunningAndTheTransportStoppedASoundingOscillatorsWindowRests) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0')
    GTEST_SKIP() << "no display: these tests run under xvfb-run (scripts/setup.sh installs xvfb)";
  testing::JackServer jack;
  if (const std::string why = jack.start(); !why.empty()) GTEST_SKIP() << why;
  jack.take([&] {
    testing::ScratchHome home;
    const fs::path patch = home.path / "saw.veskpatch";
    testing::put(patch, saw_patch());

    constexpr auto kSettleWithin = 60s;   // to come to rest, on a loaded machine
    constexpr auto kCountFor = 4s;        // the interval counted, measured
    constexpr auto kWakeWithin = 30s;     // for playing to show frames again
    Watch watch;
    RunnerHooks hooks;
    hooks.after_show = [&](uint64_t shown) { watch.shown = shown; };
    hooks.after_pace = [&](bool resting) { watch.resting = resting; };
    hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
      const auto now = Clock::now();
      if (n == 1) {
        app.transport()->set_playing(false);
        // A client of a JACK server that other servers on the machine keep busy is now and then
        // refused: the start is tried again, three times at most.
        for (int attempt = 0; attempt < 3 && app.audio() == nullptr; ++attempt) app.restart_audio();
      }
      watch.audio = app.audio() != nullptr;
      {
        // The saw heard: its cable's level, as the editor holds it for the cable's meter.
        auto editor = app.shared().lock();
        watch.sounding = false;
        for (const auto& [id, record] : editor->builder.doc().nodes) {
          const std::optional<PortId> out = record.ports.port_by_name_and_dir("out", PortDir::Output);
          if (record.kind != "saw_osc" || !out) continue;
          const auto reading = editor->live.find(*out);
          watch.sounding = reading != editor->live.end() && reading->second.shown_burst() > 0.5f;
        }
      }
      const bool just_shown = watch.shown != watch.shown_looked;
      watch.shown_looked = watch.shown;
      switch (watch.phase) {
        case Watch::Phase::Settling:
          if (now - watch.started > kSettleWithin) {
            watch.failure = !watch.audio     ? "no audio stream on the test's JACK server: " + app.status().text
                            : !watch.sounding ? "the saw was never heard"
                                              : "the window never came to rest";
            watch.phase = Watch::Phase::Done;
            break;
          }
          if (!(watch.audio && watch.sounding && watch.resting)) break;
          // Settled by its own state: the picture last shown is the one it rests on.
          watch.phase = Watch::Phase::Counting;
          watch.phase_from = now;
          watch.shown_from = watch.shown;
          watch.frames_from = n;
          watch.settled = window_pixels(platform, watch.width, watch.height);
          break;
        case Watch::Phase::Counting:
          if (just_shown) {
            // A frame shown at rest holds the settled picture but for the gauges.
            int width = 0, height = 0;
            const std::vector<unsigned char> now_shown = window_pixels(platform, width, height);
            const std::optional<ImRect> gauges = gauges_area();
            if (width == watch.width && height == watch.height && gauges) {
              watch.most_apart = std::max(watch.most_apart, pixels_apart(watch.settled, now_shown, width, height, *gauges));
              ++watch.compared;
            }
          }
          if (now - watch.phase_from < kCountFor) break;
          watch.seconds = std::chrono::duration<double>(now - watch.phase_from).count();
          watch.shown_counted = watch.shown - watch.shown_from;
          watch.frames_counted = n - watch.frames_from;
          if (!watch.audio) watch.failure = "the audio stream stopped while the window rested";
          // Playing moves the position: the window wakes.
          app.transport()->set_playing(true);
          watch.shown_from = watch.shown;
          watch.phase_from = now;
          watch.phase = Watch::Phase::Playing;
          break;
        case Watch::Phase::Playing:
          if (watch.shown >= watch.shown_from + 5) {
            watch.phase = Watch::Phase::Done;
          } else if (now - watch.phase_from > kWakeWithin) {
            watch.failure = "playing showed no frames";
            watch.phase = Watch::Phase::Done;
          }
          break;
        case Watch::Phase::Done:
          break;
      }
      if (watch.phase == Watch::Phase::Done) platform.close();
    };
    const std::vector<std::string> args{"--port", "0", "--no-mcp", "--no-link", "--no-osc", patch.string()};
    const int status = run(args, glfw_runner(std::move(hooks)));
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(watch.failure.empty()) << watch.failure;
    // At rest the gauges are shown once a second; a window that redraws its unchanged picture shows
    // a frame every 33 ms.
    const double per_second = static_cast<double>(watch.shown_counted) / watch.seconds;
    EXPECT_LE(per_second, 3.0) << watch.shown_counted << " frames shown in " << watch.seconds << " s at rest";
    EXPECT_GE(watch.frames_counted, 2u) << "a resting loop still builds a frame now and then";
    EXPECT_EQ(watch.most_apart, 0u) << "a frame shown at rest changed the picture outside the gauges (of "
                                    << watch.compared << " compared)";
  });
}

}  // namespace
}  // namespace vesk::gui::rest_tests
