// Files dropped on the program's window (the test's own Xvfb; GLFW's drop callback is stood in for
// by the platform's injection hook): the editor frame carries them out after the canvas.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dorvek_testkit/wav_file.hpp"
#include "gui_fixture.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/window.hpp"

namespace vesk::gui {
namespace {

namespace fs = std::filesystem;

// The frame number drives the test. run() holds the thread until close() ends the window, so
// after_frame does each step in its numbered frame and leaves results in the locals above it,
// which are checked once run() has returned.
TEST(DropWindow, ThreeAudioFilesOnEmptyGridLandAsThreeSamplersInOneEntry) {
  const char* x11 = std::getenv("DISPLAY");
  if (x11 == nullptr || *x11 == '\0') GTEST_SKIP() << "no display: these tests run under xvfb-run";
  testing::ScratchHome home;
  std::vector<fs::path> files;
  for (const char* name : {"kick", "snare", "hat"}) {
    files.push_back(home.path / "in" / (std::string(name) + ".wav"));
    fs::create_directories(files.back().parent_path());
    // 4800 samples at 48000 per second make a tenth of a second of mono sound.
    dorvek::testkit::write_pcm16_wav(files.back(), 48000, 1, std::vector<float>(4800, 0.25f));
  }
  size_t samplers = 0, entries_before = 0, entries_after = 0, after_empty = 0;
  std::string status;
  RunnerHooks hooks;
  hooks.wait = std::chrono::milliseconds(5);
  hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
    auto count = [&] {
      size_t found = 0;
      for (const auto& [id, node] : app.shared().lock()->builder.doc().nodes) found += node.kind == "sampler";
      return found;
    };
    if (n == 2) {
      // An empty list from the shell does nothing.
      platform.inject_drop(Dropped{});
    }
    // The count comes before the real drop, so after_empty shows only what the empty drop of frame
    // 2 did.
    if (n == 3) {
      after_empty = count();
      auto editor = app.shared().lock();
      entries_before = editor->builder.history_position();
      const editor::Rect view = editor->view_rect;
      // The drop point is measured back from the view's far corner: a view ending at (1280, 720)
      // gives (860, 600).
      platform.inject_drop(Dropped{files, {view.x1 - 420.0f, view.y1 - 120.0f}});
    }
    // A drop injected after frame 3 can be taken up in frame 4 at the earliest, so the results are
    // read one frame later still.
    if (n == 5) {
      samplers = count();
      entries_after = app.shared().lock()->builder.history_position();
      status = app.status().text;
      platform.close();
    }
  };
  const std::vector<std::string> args{"--port", "0", "--no-mcp"};
  ASSERT_EQ(run(args, glfw_runner(std::move(hooks))), 0);
  EXPECT_EQ(after_empty, 0u);
  EXPECT_EQ(samplers, 3u);
  // The history moves by one position for all three files, so a single undo step covers the whole
  // drop.
  EXPECT_EQ(entries_after, entries_before + 1);
  EXPECT_EQ(status, "3 files \u2192 3 new samplers");
}

// GLFW 3.3 reports no drag hover: the hover is set through the platform's hook.
TEST(DropWindow, HoveringSaysThePlanOnceAndAPatchWithUnsavedWorkMeetsTheGuard) {
  const char* x11 = std::getenv("DISPLAY");
  if (x11 == nullptr || *x11 == '\0') GTEST_SKIP() << "no display: these tests run under xvfb-run";
  testing::ScratchHome home;
  std::vector<std::string> seen;
  bool pending = false;
  std::pair<float, float> over{0, 0};
  RunnerHooks hooks;
  hooks.wait = std::chrono::milliseconds(5);
  hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
    if (n == 2) {
      auto editor = app.shared().lock();
      // This block is both the hover's target and the unsaved work that the guard must notice in
      // frame 7.
      const NodeId sampler = *editor->builder.add_node_at(kRootId, "sampler", Pos{2, 2});
      const editor::Rect r = editor::canvas::to_screen(
          editor::canvas::camera_of(*editor),
          editor::BlockGeometry(*editor->registry, *editor->seats)
              .block_rect_as(*editor->builder.doc().node(sampler), 0, Pos{editor->view_rect.x0, editor->view_rect.y0}));
      // The block's centre on screen: edges at x 100 and 180 give 140. Frame 7 drops at the same
      // point.
      over = {0.5f * (r.x0 + r.x1), 0.5f * (r.y0 + r.y1)};
      platform.inject_hover(Dropped{{"/x/kick.wav"}, over});
    }
    // Frame 4 records the hover's plan and overwrites it; frames 5 and 6 read "probe" back only if
    // the steady hover did not set its text again.
    if (n >= 4 && n <= 6) {
      seen.push_back(app.status().text);
      app.set_status("probe");  // a wording queued again would replace it
    }
    if (n == 7) {
      // The hover ends before the drop, as the pointer no longer carries files.
      platform.inject_hover(Dropped{});
      platform.inject_drop(Dropped{{home.path / "song.veskpatch"}, over});
    }
    if (n == 9) {
      pending = app.shared().lock()->pending_swap.has_value();
      seen.push_back(app.status().text);
      platform.close();
    }
  };
  const std::vector<std::string> args{"--port", "0", "--no-mcp"};
  ASSERT_EQ(run(args, glfw_runner(std::move(hooks))), 0);
  // Three readings from frames 4 to 6, then the one from frame 9.
  EXPECT_EQ(seen, (std::vector<std::string>{"load kick.wav into this sampler", "probe", "probe", "open song.veskpatch"}));
  EXPECT_TRUE(pending) << "the guard asks before the unsaved sampler goes";
}

}  // namespace
}  // namespace vesk::gui
