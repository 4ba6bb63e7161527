// The program's window on a real display (the test's own Xvfb), driven by xdotool and by events
// put on the window's queue.

#include "vesk_gui/window.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb/stb_image.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "dorvek_testkit/env_var.hpp"
#include "commands.hpp"
#include "gui_fixture.hpp"
#include "imgui_rig.hpp"
#include "spare_keys.hpp"
#include "wm_close.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/audio.hpp"
#include "vesk_gui/open_with.hpp"
#include "vesk_gui/patch_file.hpp"
#include "vesk_gui/settings.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/canvas/block.hpp"
#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_ui/draw.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "vesk_ui/view.hpp"

// A namespace of the file's own: the window tests compile as one unit, beside files with helpers of
// these names.
namespace vesk::gui::window_tests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// An empty DISPLAY counts as no display, the same as one that is not set.
bool have_display() {
  const char* x11 = std::getenv("DISPLAY");
  return x11 != nullptr && *x11 != '\0';
}

// One xdotool step, then 50 ms for the frame loop to take it.
void xdo(const std::string& args) {
  // The command's output is dropped here, so a step that did nothing shows up later, when the
  // script's next eventually runs out of time.
  sh("xdotool " + args);
  std::this_thread::sleep_for(50ms);
}

// Whether `pred` came true within `limit`: a bound for a stuck window, far above what a busy
// machine takes, never a time a step is expected to need.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 20000ms) {
  // The deadline is taken from the steady clock, so a change of the system time during the wait
  // neither cuts it short nor stretches it.
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look after the deadline: a predicate that came true during the final 5 ms sleep still
  // counts, and with a limit of zero it is still called once. The predicate is called many times,
  // so it has to bear repetition.
  return pred();
}

// What the GUI thread records for the script thread.
struct Shared {
  // Guards the log, the rectangles and the typed text; the two atomics below are read without it.
  // It is not recursive and note and lines take it themselves, so neither may be called while it
  // is held.
  std::mutex mutex;
  std::vector<std::string> log;
  std::optional<std::array<float, 4>> file_rect, save_rect, app_rect, quit_rect;
  std::string typed;
  std::atomic<uint64_t> frames{0};
  std::atomic<uint64_t> title_commands{0};

  void note(std::string line) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(line));
  }
  // Hands out a copy, so the caller can compare or count lines with the lock already released
  // while the GUI thread goes on adding to the log.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex);
    return log;
  }
};

// Fixture for tests that run the real program entry. GoogleTest builds a new object for each test,
// so the log, the rectangles and the counters start empty; a test that calls run_window twice
// keeps them, and its home, across both runs.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display()) GTEST_SKIP() << "no display: these tests run under xvfb-run (scripts/setup.sh installs xvfb)";
  }

  // Runs the program's entry with the window runner. `on_frame` runs on the GUI thread after each
  // frame; `script` runs on its own thread from the first frame on. The window closes when the
  // script ends (unless it closed already). The entry's exit status.
  int run_window(const std::function<void(Platform&, App&, uint64_t)>& on_frame, const std::function<void()>& script,
                 std::optional<std::chrono::milliseconds> wait = std::nullopt) {
    // Declared out here and not in the hook because the thread is started inside the first frame
    // but joined after run has returned. The hook and the script capture this function's locals by
    // reference, which holds because both have ended by then.
    std::thread thread;
    std::atomic<bool> finished{false};
    RunnerHooks hooks;
    hooks.wait = wait;
    hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
      // The frame number is stored before on_frame runs. A script that sees frames greater than k
      // therefore knows that on_frame has already returned for frame k, though perhaps not yet for
      // the newest one.
      shared.frames = n;
      shared.title_commands = platform.title_commands();
      if (on_frame) on_frame(platform, app, n);
      // The script starts after on_frame has run for frame 1. Plain variables set there, such as a
      // notifier or a block count, are visible to the script without a lock, because starting a
      // thread orders those writes before it.
      if (n == 1) {
        thread = std::thread([&, wake = platform.repaint_context()] {
          // A failed ASSERT inside a script returns from that lambda alone, so the lines below
          // still run and the window still closes. Inside a helper lambda such as click it leaves
          // just the helper, and the script goes on.
          if (script) script();
          finished = true;
          // The flag is set first and the loop woken second, so the frame this request brings sees
          // finished and closes. Without the request, a test with a 10 s wait could sit that long
          // before it noticed the end of its script.
          wake->request_repaint();
        });
      }
      if (finished) platform.close();
    };
    const std::vector<std::string> args{"--port", "0"};  // never the port a running program serves on
    const int status = run(args, glfw_runner(std::move(hooks)));
    // The thread is not joinable when the window failed before its first frame. When the window
    // closed first, as after Quit, this waits for the script to end; destroying a thread that is
    // still joinable would terminate the process.
    if (thread.joinable()) thread.join();
    return status;
  }

  // The search waits until a matching window exists, and the timeout bounds that wait at 10 s,
  // after which the id is empty. The pattern is anchored at the front alone and would match the
  // settings window's title too, so scripts take the id before they open that window.
  static std::string window_id() { return sh("timeout 10 xdotool search --sync --name '^Dorvek Vesk'"); }

  testing::ScratchHome home;
  Shared shared;
};

TEST_F(Window, TheTitleFollowsThePatchAndIsSentOnlyWhenItChanges) {
  std::atomic<bool> save{false};
  std::atomic<uint64_t> saved_at{0};
  std::weak_ptr<link::LinkTiming> app_part;
  std::string first, second;
  const int status = run_window(
      [&](Platform&, App& app, uint64_t n) {
        // A weak pointer held over the whole run: it does not keep the object alive, so it has
        // expired at the end exactly when nothing else holds the object any more.
        if (n == 1) app_part = app.link_timing();
        // The script just raises a flag and the path is changed here, on the GUI thread. Frame
        // numbers start at 1, so storing n makes saved_at non-zero and the branch runs once.
        if (save && saved_at == 0) {
          app.set_patch_path(home.path / "song.veskpatch");
          saved_at = n;
        }
      },
      [&] {
        const std::string id = window_id();
        ASSERT_FALSE(id.empty());
        first = sh("xdotool getwindowname " + id);
        save = true;
        // Lets more than 100 further frames pass after the change, so a title sent on each frame
        // would push the command count far above 2. The 1 ms wait given to the runner makes these
        // frames come without any input.
        ASSERT_TRUE(eventually([&] { return saved_at != 0 && shared.frames > saved_at + 101; }));
        second = sh("xdotool getwindowname " + id);
      },
      1ms);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(first, "Dorvek Vesk");
  EXPECT_EQ(second, "Dorvek Vesk \u2014 song.veskpatch");
  EXPECT_GT(shared.frames.load(), 101u);
  EXPECT_EQ(shared.title_commands.load(), 2u) << "the first title and the changed one, nothing over 100 frames";
  EXPECT_TRUE(app_part.expired()) << "the application is dropped when the window closes";
}

TEST_F(Window, ARepaintRequestFromAnotherThreadWakesTheWaitingLoop) {
  std::shared_ptr<editor::shell::RepaintNotifier> notifier;
  std::chrono::milliseconds woke{-1};
  // The loop waits 10 s between frames here, so a frame that comes at once came from the request.
  const int status = run_window(
      [&](Platform&, App& app, uint64_t n) {
        if (n == 1) notifier = app.shared().repaint();
      },
      [&] {
        // Gives the loop time to finish its first frames and settle into its 10 s wait, so that
        // the count read next stands still until the request arrives.
        std::this_thread::sleep_for(300ms);
        const uint64_t before = shared.frames;
        const auto t0 = Clock::now();
        notifier->notify();
        // The 5 s limit lies well below the loop's own 10 s wait, so a frame within it is not the
        // loop's regular one. If none comes, woke keeps its -1 and the first check below reports
        // it.
        if (eventually([&] { return shared.frames > before; }, 5000ms))
          woke = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
      },
      10000ms);
  EXPECT_EQ(status, 0);
  EXPECT_GE(woke.count(), 0) << "the frame counter never moved";
  EXPECT_LT(woke.count(), 5000);
}

TEST_F(Window, MenuChordsAndPointerPicksGiveTheirCodesAndQuitClosesTheWindow) {
  if (!have("xdotool")) GTEST_SKIP() << "xdotool not found (scripts/setup.sh installs it)";
  const int status = run_window(
      [&](Platform& platform, App& app, uint64_t n) {
        // Replacing this part means the codes are written down and the commands themselves are not
        // carried out, so Ctrl+S here neither saves nor opens a dialog.
        if (n == 1) app.parts.shell_command = [&](App&, uint8_t code) { shared.note(std::to_string(code)); };
        // Noted before the lock on the next line is taken, since note locks the same mutex and
        // would block on it.
        if (platform.closing()) shared.note("closing");
        std::lock_guard lock(shared.mutex);
        shared.file_rect = app.menu()->last_rect("File");
        shared.save_rect = app.menu()->last_rect("Save");
        shared.app_rect = app.menu()->last_rect("Dorvek Vesk");
        shared.quit_rect = app.menu()->last_rect("Quit");
      },
      [&] {
        const std::string id = window_id();
        xdo("windowfocus --sync " + id);
        xdo("key ctrl+s");
        ASSERT_TRUE(eventually([&] { return shared.lines().size() == 1; }));
        xdo("key ctrl+r");
        ASSERT_TRUE(eventually([&] { return shared.lines().size() == 2; }));
        // Takes a pointer to a member of Shared, so one helper serves the four rectangles. It
        // waits until the GUI thread has published the wanted one, and reads it again under the
        // lock before using it.
        const auto click = [&](std::optional<std::array<float, 4>> Shared::*rect) {
          ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(shared.mutex);
            return (shared.*rect).has_value();
          }));
          std::array<float, 4> r;
          {
            std::lock_guard lock(shared.mutex);
            r = *(shared.*rect);
          }
          // The rectangle is left, top, right, bottom in window coordinates, and the click goes to
          // its centre: {10, 0, 50, 20} gives 30, 10.
          xdo("mousemove --window " + id + " " + std::to_string(static_cast<int>((r[0] + r[2]) / 2)) + " " +
              std::to_string(static_cast<int>((r[1] + r[3]) / 2)));
          xdo("click 1");
          std::this_thread::sleep_for(100ms);
        };
        // The order matters: the File menu has to be open before its Save entry can be clicked,
        // and likewise the application menu before Quit.
        click(&Shared::file_rect);
        click(&Shared::save_rect);
        ASSERT_TRUE(eventually([&] { return shared.lines().size() == 3; }));
        click(&Shared::app_rect);
        click(&Shared::quit_rect);
        EXPECT_TRUE(eventually([&] { return shared.lines().size() == 4; }));
      });
  EXPECT_EQ(status, 0);
  // Code 2 comes from Ctrl+S, 8 from Ctrl+R and the second 2 from picking Save with the pointer,
  // which shows that the chord and the menu entry give the same code. Quit leaves no code of its
  // own here, just the closing window.
  EXPECT_EQ(shared.lines(), (std::vector<std::string>{"2", "8", "2", "closing"})) << "Quit closed the window";
}

// Answers the first save dialog with a path, every later one as cancelled, and counts them.
class CountingDialogs final : public Dialogs {
 public:
  explicit CountingDialogs(fs::path first) : first_(std::move(first)) {}
  DialogAnswer show(const DialogRequest&) override {
    // The old value is tested, so the first call sees 0 and gets the path, and asked is 1 by the
    // time it returns.
    if (asked++ == 0) return DialogAnswer{{first_}, std::nullopt};
    return {};
  }
  // Atomic because the script thread polls it while the dialogs are shown from the application's
  // side.
  std::atomic<size_t> asked{0};

 private:
  fs::path first_;
};

TEST_F(Window, CtrlNThenCtrlSAsksWhereInsteadOfWritingOverTheOpenedFile) {
  if (!have("xdotool")) GTEST_SKIP() << "xdotool not found (scripts/setup.sh installs it)";
  const fs::path song = home.path / "song.veskpatch";
  auto dialogs = std::make_shared<CountingDialogs>(song);
  std::string written;
  std::atomic<bool> saved{false};
  std::string named_saved, named_new;
  const int status = run_window(
      [&](Platform&, App& app, uint64_t n) {
        if (n != 1) return;
        // A patch of the user's, saved to a file: the path the title names and Ctrl+S writes.
        app.dialogs = dialogs;
        ASSERT_TRUE(app.shared().lock()->builder.add_node_at(kRootId, "saw_osc", Pos{3, 3}));
        // Runs the save directly and not through a key, so the file is complete when the next line
        // reads it. This takes the one dialog answer that carries a path and leaves the count at
        // 1.
        app.run_shell_command(static_cast<uint8_t>(editor::ShellCommand::SaveAsFile));
        written = testing::slurp(song);
        // Raised last, after the bytes have been read, so the script sends no key before the saved
        // state is on record.
        saved = true;
      },
      [&] {
        const std::string id = window_id();
        ASSERT_TRUE(eventually([&] { return saved.load(); }));
        xdo("windowfocus --sync " + id);
        const auto title_is = [&](const std::string& want) {
          // The title is polled because it changes some frames after the key. An exact comparison
          // is needed: the title without a file name is the beginning of the one with it.
          return eventually([&] { return sh("xdotool getwindowname " + id) == want; });
        };
        EXPECT_TRUE(title_is("Dorvek Vesk \u2014 song.veskpatch"));
        named_saved = sh("xdotool getwindowname " + id);
        xdo("key ctrl+n");
        EXPECT_TRUE(title_is("Dorvek Vesk"));
        named_new = sh("xdotool getwindowname " + id);
        xdo("key ctrl+s");
        // The first dialog was the save in frame 1, so a count of 2 means that this Ctrl+S asked
        // again. That answer is a cancel, so nothing is written to either a new file or the old
        // one.
        EXPECT_TRUE(eventually([&] { return dialogs->asked.load() == 2; })) << "Ctrl+S asked where";
        std::this_thread::sleep_for(100ms);
      });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(named_saved, "Dorvek Vesk \u2014 song.veskpatch");
  EXPECT_EQ(named_new, "Dorvek Vesk");
  // Without this check, a save that wrote nothing would leave two empty strings, and the
  // comparison below would pass without having compared a patch.
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(testing::slurp(song), written) << "the opened file keeps the user's patch";
}

TEST_F(Window, ClosingWithUnsavedEditsAsksFirstAndWithoutClosesAtOnce) {
  if (!have("xdotool")) GTEST_SKIP() << "xdotool not found (scripts/setup.sh installs it)";
  std::atomic<bool> guarded{false}, closing{false}, discard{false};
  const int status = run_window(
      [&](Platform& platform, App& app, uint64_t n) {
        {
          // The editor lock is confined to this block, so it is released before the menu is read
          // and before the shared mutex is taken.
          auto editor = app.shared().lock();
          if (n == 1) ASSERT_TRUE(editor->builder.add_node_at(kRootId, "saw_osc", Pos{3, 3}));  // unsaved
          // Mirrors for the script whether the editor is holding back a close. Another kind of
          // pending swap does not count, so the waits below can't be satisfied by a different
          // question.
          guarded = editor->pending_swap && std::holds_alternative<editor::shelf::Swap::Close>(editor->pending_swap->value);
          // The exchange takes the request and clears it in one step, so a single answer is given
          // for each time the script asks for one.
          if (discard.exchange(false)) editor->answer_guard(editor::shelf::GuardAnswer::Discard);
        }
        closing = platform.closing();
        std::lock_guard lock(shared.mutex);
        shared.app_rect = app.menu()->last_rect("Dorvek Vesk");
        shared.quit_rect = app.menu()->last_rect("Quit");
      },
      [&] {
        const std::string id = window_id();
        xdo("windowfocus --sync " + id);
        const auto click = [&](std::optional<std::array<float, 4>> Shared::*rect) {
          std::array<float, 4> r{};
          ASSERT_TRUE(eventually([&] {
            std::lock_guard lock(shared.mutex);
            // The rectangle is copied under the same lock that saw it present, so the click uses
            // exactly the value the predicate accepted.
            if (shared.*rect) r = *(shared.*rect);
            return (shared.*rect).has_value();
          }));
          xdo("mousemove --window " + id + " " + std::to_string(static_cast<int>((r[0] + r[2]) / 2)) + " " +
              std::to_string(static_cast<int>((r[1] + r[3]) / 2)));
          xdo("click 1");
          std::this_thread::sleep_for(100ms);
        };
        // Quit from the menu: the guard asks, the window stays; Escape keeps the work and the window.
        click(&Shared::app_rect);
        click(&Shared::quit_rect);
        ASSERT_TRUE(eventually([&] { return guarded.load(); })) << "Quit asked about the unsaved edit";
        // That something does not happen can't be waited for, so a fixed pause gives a wrong close
        // time to show before the flag is checked. The same pause stands before the other checks
        // that the window stayed.
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(closing.load());
        xdo("key Escape");
        // Waiting for the guard to go away matters for the next step too: otherwise the wait after
        // the close button could be satisfied by the question that Quit raised.
        ASSERT_TRUE(eventually([&] { return !guarded.load(); }));
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(closing.load());
        // The close button (the window manager's message): asked again; Discard closes.
        ASSERT_TRUE(send_close_request(id));
        ASSERT_TRUE(eventually([&] { return guarded.load(); })) << "the close button asked too";
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(closing.load());
        discard = true;
        EXPECT_TRUE(eventually([&] { return closing.load(); })) << "Discard closed the window";
      });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(closing.load());

  // Nothing unsaved: the close button closes at once.
  closing = false;
  // A second run with a new application and no added block, so the close button meets no unsaved
  // edit and no guard has to be answered.
  const int clean = run_window([&](Platform& platform, App&, uint64_t) { closing = platform.closing(); },
                               [&] {
                                 ASSERT_TRUE(send_close_request(window_id()));
                                 EXPECT_TRUE(eventually([&] { return closing.load(); }));
                               });
  EXPECT_EQ(clean, 0);
  EXPECT_TRUE(closing.load());
}

TEST_F(Window, APatchThatFailedToOpenAtLaunchStaysOnTheStatusLineUntilTheUserActs) {
  const fs::path broken = home.path / "broken.veskpatch";
  testing::put(broken, "{");
  Status framed_line, after_key;
  bool framed = false;
  // The test builds its own hooks because run_window has fixed arguments, and this launch needs
  // the broken file on the command line. The key press also has to start later, after the launch
  // message has been recorded at frame 8.
  std::thread presser;
  std::atomic<bool> pressed{false};
  RunnerHooks hooks;
  hooks.wait = 5ms;
  hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
    // The first frames are left to pass, so the check at frame 8 is that the message outlived the
    // canvas getting its size and framing the patch, not merely that it was set at launch.
    if (n < 8) return;
    if (n == 8) {
      {
        auto editor = app.shared().lock();
        framed = !editor->frame_pending && editor->view_rect.width() > 0.0f;
      }
      framed_line = app.status();
      // The launch half can be checked without xdotool, so the window closes here with those
      // results in hand; the test is marked as skipped only after they have been checked below.
      if (!have("xdotool")) {
        platform.close();
        return;
      }
      // The user's first key: Space, which starts or stops the transport and says so.
      presser = std::thread([&] {
        const std::string id = window_id();
        xdo("windowfocus --sync " + id);
        xdo("key space");
        pressed = true;
      });
      return;
    }
    // Any change of the text after the key ends the run. Which text took over is checked at the
    // end, so a wrong message fails there and not by running out of frames.
    if (pressed && app.status().text != framed_line.text) {
      after_key = app.status();
      platform.close();
    }
    // A bound for a key that never arrives: at 5 ms a frame, about 20 s. after_key then stays
    // empty and the last check fails in place of a hang.
    if (n > 4000) platform.close();
  };
  ::testing::internal::CaptureStderr();
  const std::vector<std::string> args{broken.string(), "--no-mcp"};
  const int status = run(args, glfw_runner(std::move(hooks)));
  (void)::testing::internal::GetCapturedStderr();
  // No thread was started when xdotool is absent or when the window ended before frame 8.
  if (presser.joinable()) presser.join();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(framed) << "the canvas had its viewport and framed the patch";
  EXPECT_TRUE(framed_line.text.starts_with("not opening " + broken.string() + ": ")) << framed_line.text;
  EXPECT_TRUE(framed_line.warning) << framed_line.text;
  if (!have("xdotool")) GTEST_SKIP() << "xdotool not found (scripts/setup.sh installs it): the key press is not tried";
  EXPECT_TRUE(after_key.text.starts_with("transport: ")) << "the user's key takes the line: " << after_key.text;
}

TEST_F(Window, TypedTextReachesATextFieldAndMenuChordsStillWinOverIt) {
  if (!have("xdotool")) GTEST_SKIP() << "xdotool not found (scripts/setup.sh installs it)";
  std::array<char, 128> field{};
  std::atomic<bool> field_active{false};
  const int status = run_window(
      [&](Platform&, App& app, uint64_t n) {
        if (n == 1) {
          app.parts.transport_strip = [&](App&, const editor::Rect&) {
            // This call focuses the item that comes next, so it has to stand before the field. It
            // is made just while nothing is active, since asking for the focus on each frame would
            // disturb the typing.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##field", field.data(), field.size());
            // Refers to the item submitted last, so it must follow the field directly. The script
            // waits for it, because keys sent earlier would go to the canvas.
            field_active = ImGui::IsItemActive();
          };
          app.parts.shell_command = [&](App&, uint8_t code) { shared.note("code " + std::to_string(code)); };
        }
        std::lock_guard lock(shared.mutex);
        // The field's buffer belongs to the GUI thread, which writes it while drawing. The script
        // compares this copy, taken under the lock.
        shared.typed = field.data();
      },
      [&] {
        // The display's keyboard has keys for "é" and "→", as the user's layout would.
        const SpareKeys keys(U"\u00e9\u2192");
        ASSERT_TRUE(keys.ready()) << "no spare keys on the test's display";
        const std::string id = window_id();
        xdo("windowfocus --sync " + id);
        ASSERT_TRUE(eventually([&] { return field_active.load(); })) << "the field never took the keyboard";
        xdo("type --delay 50 'H\u00e9 \u2192 ok'");
        EXPECT_TRUE(eventually([&] {
          std::lock_guard lock(shared.mutex);
          return shared.typed == "H\u00e9 \u2192 ok";
        })) << shared.typed;
        xdo("key ctrl+s");
        EXPECT_TRUE(eventually([&] { return !shared.lines().empty(); }));
        std::this_thread::sleep_for(100ms);
      });
  EXPECT_EQ(status, 0);
  // One line in the log means that the letters typed before gave no commands, and that the chord
  // gave its command although the field had the keyboard.
  EXPECT_EQ(shared.lines(), std::vector<std::string>{"code 2"}) << "the editor never saw the chord";
  EXPECT_EQ(std::string(field.data()), "H\u00e9 \u2192 ok");
}

TEST_F(Window, TheCommandMenusButtonATypedQueryAndEnterRunOneUndo) {
  if (!have("xdotool")) GTEST_SKIP() << "xdotool not found (scripts/setup.sh installs it)";
  std::optional<std::array<float, 4>> button;
  std::atomic<size_t> blocks{0};
  std::atomic<bool> open{false}, typing{false};
  std::string query;
  size_t before = 0;
  const int status = run_window(
      [&](Platform&, App& app, uint64_t n) {
        // Held for the whole callback, with the shared mutex taken inside it. The script takes
        // just the shared mutex, so the two locks are never wanted in opposite orders here.
        auto editor = app.shared().lock();
        if (n == 1) {
          ASSERT_TRUE(editor->builder.add_node_at(kRootId, "gain", Pos{0, 0}));
          // Counted after the block has been added, so one undo brings the count to before - 1:
          // with 3 nodes here, the script waits for 2.
          before = editor->builder.doc().nodes.size();
        }
        blocks = editor->builder.doc().nodes.size();
        open = editor->menu_open;
        // An open menu is not enough for the script to type; it also has to wait until Dear ImGui
        // reports that a text field wants the keyboard.
        typing = editor->menu_open && ImGui::GetIO().WantTextInput;
        {
          std::lock_guard lock(shared.mutex);
          query = editor->menu_query;
        }
        // The lookup gives null until a window of this name has been submitted once. The rectangle
        // is taken only while the menu is closed, because the same window serves as the button
        // then and its centre is the place to click.
        if (const ImGuiWindow* menu = ImGui::FindWindowByName("editor-menu"); menu && !editor->menu_open) {
          std::lock_guard lock(shared.mutex);
          button = std::array<float, 4>{menu->Pos.x, menu->Pos.y, menu->Pos.x + menu->Size.x, menu->Pos.y + menu->Size.y};
        }
      },
      [&] {
        const std::string id = window_id();
        xdo("windowfocus --sync " + id);
        std::array<float, 4> r{};
        ASSERT_TRUE(eventually([&] {
          std::lock_guard lock(shared.mutex);
          if (button) r = *button;
          return button.has_value();
        }));
        xdo("mousemove --window " + id + " " + std::to_string(static_cast<int>((r[0] + r[2]) / 2)) + " " +
            std::to_string(static_cast<int>((r[1] + r[3]) / 2)));
        xdo("click 1");
        ASSERT_TRUE(eventually([&] { return typing.load(); })) << "the search field never took the keyboard";
        xdo("type --delay 50 undo");
        ASSERT_TRUE(eventually([&] {
          std::lock_guard lock(shared.mutex);
          return query == "undo";
        })) << query;
        xdo("key Return");
        // Both conditions are needed: the menu has closed, and exactly one block is gone. A second
        // undo, or none, would not give this count.
        EXPECT_TRUE(eventually([&] { return !open.load() && blocks.load() + 1 == before; }));
        std::this_thread::sleep_for(100ms);
      });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(open.load());
  EXPECT_EQ(blocks.load() + 1, before) << "one undo";
}

// A dialog that checks, while it shows, that another thread can take the editor.
class LockProbeDialogs final : public Dialogs {
 public:
  explicit LockProbeDialogs(editor::shell::SharedEditor shared, Shared& out) : shared_(std::move(shared)), out_(out) {}
  DialogAnswer show(const DialogRequest&) override {
    // The lock has to be tried from another thread to tell whether the thread showing the dialog
    // still holds it. The guard is a temporary, so the editor is released again at once.
    auto took = std::async(std::launch::async, [this] { (void)shared_.lock(); });
    out_.note(took.wait_for(2s) == std::future_status::ready ? "dialog: editor free" : "dialog: editor held");
    took.wait();
    return {};
  }

 private:
  editor::shell::SharedEditor shared_;
  Shared& out_;
};

TEST_F(Window, OneFrameRunsPicksThenSettingsThenDropsThenTheHandedPatch) {
  std::vector<std::string> third;
  std::vector<editor::KeyEvent> keys_seen;
  bool imgui_saw_q = false;
  const int status = run_window(
      [&](Platform& platform, App& app, uint64_t n) {
        // Gathers the Q events of the frame just finished, across all frames, so that an event
        // delivered twice would show up as a third entry.
        for (const editor::KeyEvent& k : platform.input().keys)
          if (k.key == editor::Key::Q) keys_seen.push_back(k);
        if (n == 1) {
          app.settings_open = true;
          app.dialogs = std::make_shared<LockProbeDialogs>(app.shared(), shared);
          app.parts.shell_command = [&](App& a, uint8_t code) {
            shared.note("code " + std::to_string(code));
            // Code 1 opens a dialog from inside the command, which places the probe's line between
            // this command's and the settings line.
            if (code == 1) (void)a.ask(DialogRequest{});
          };
          app.parts.settings = [&](App&) { shared.note("settings"); };
          app.parts.drop_files = [&](editor::Editor&, const Dropped& d) {
            shared.note("drop " + d.paths.at(0).string() + " " + std::to_string(static_cast<int>(d.pointer.first)) +
                        "," + std::to_string(static_cast<int>(d.pointer.second)));
          };
          app.parts.open_path = [&](editor::Editor&, const fs::path& p) { shared.note("open " + p.string()); };
          app.parts.transport_strip = [&](App&, const editor::Rect&) {
            if (ImGui::IsKeyDown(GLFW_KEY_Q)) imgui_saw_q = true;
          };
        }
        // Everything is queued from one frame's hook, so frame 3 finds it all waiting. It is
        // queued as patch, drop, keys, the reverse of the order expected in the log, so that order
        // can only come from how a frame works and not from the order of arrival.
        if (n == 2) {
          {
            std::lock_guard lock(shared.mutex);
            // The settings part has already run in frame 2, as settings_open was set after frame
            // 1. Clearing the log leaves just the lines of frame 3.
            shared.log.clear();
          }
          const std::vector<std::string> handed = {"/x/b.veskpatch"};
          open_with::deliver(handed);
          platform.inject_drop(Dropped{{"/x/a.wav"}, {10.0f, 20.0f}});
          const WindowEvent chords[] = {
              WindowEvent::key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS),
              WindowEvent::key(GLFW_KEY_S, GLFW_PRESS, GLFW_MOD_CONTROL),
              WindowEvent::key(GLFW_KEY_LEFT_SHIFT, GLFW_PRESS, GLFW_MOD_CONTROL),
              WindowEvent::key(GLFW_KEY_O, GLFW_PRESS, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT),
              // Pressed and released within one frame: both reach the editor, in order, and Dear
              // ImGui sees the key down in a frame of its own.
              WindowEvent::key(GLFW_KEY_Q, GLFW_PRESS),
              WindowEvent::key(GLFW_KEY_Q, GLFW_RELEASE),
              WindowEvent::key(GLFW_KEY_O, GLFW_RELEASE, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT),
              WindowEvent::key(GLFW_KEY_LEFT_SHIFT, GLFW_RELEASE, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT),
              WindowEvent::key(GLFW_KEY_S, GLFW_RELEASE, GLFW_MOD_CONTROL),
              WindowEvent::key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE, GLFW_MOD_CONTROL),
          };
          platform.inject(chords);
        }
        // Read at once, because the settings part adds a line in later frames as well.
        if (n == 3) third = shared.lines();
      },
      [&] { EXPECT_TRUE(eventually([&] { return shared.frames > 8; })); });
  EXPECT_EQ(status, 0);
  // Ctrl+S gives code 2 and Ctrl+Shift+O code 1. The dialog asked for by code 1 finds the editor
  // free, and the settings, the dropped file and the handed patch follow.
  EXPECT_EQ(third, (std::vector<std::string>{"code 2", "code 1", "dialog: editor free", "settings",
                                             "drop /x/a.wav 10,20", "open /x/b.veskpatch"}));
  ASSERT_EQ(keys_seen.size(), 2u);
  EXPECT_TRUE(keys_seen[0].pressed);
  EXPECT_FALSE(keys_seen[1].pressed);
  EXPECT_TRUE(imgui_saw_q);
}

TEST_F(Window, AFileHandedToASecondProgramOpensInTheFirst) {
  // Two patch files; the second program is handed both and the newer one opens.
  const fs::path a = home.path / "a.veskpatch", b = home.path / "b.veskpatch";
  // The order of this list matters: b is saved after a, which makes b the newer file and the one
  // expected to open.
  for (const fs::path& path : {a, b}) {
    GraphBuilder builder(nodes::shared_registry());
    ASSERT_TRUE(builder.add("saw_osc").has_value());
    ASSERT_TRUE(patch_file::save(home.storage, path, builder.doc(), builder.history(), PatchMeta{}));
  }
  std::mutex mutex;
  std::optional<fs::path> opened;
  int second = -1;
  std::chrono::milliseconds took{0};
  const int status = run_window(
      [&](Platform&, App& app, uint64_t) {
        std::lock_guard lock(mutex);
        opened = app.open_patch().path;
      },
      [&] {
        // The same VESK_HOME: the second program finds the first one's socket.
        const auto start = Clock::now();
        // Blocks the script thread until the second program ends, while the first one goes on
        // drawing frames on its own thread and can take the files. The value is a wait status, so
        // a timeout's 124 would read 31744 here and not 124.
        second = std::system(("timeout 20 " + std::string(VESK_GUI_BIN) + " " + a.string() + " " + b.string() +
                              " >/dev/null 2>&1")
                                 .c_str());
        took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        // The second program may end before the first has opened the file, so the path is waited
        // for and not read once.
        EXPECT_TRUE(eventually([&] {
          std::lock_guard lock(mutex);
          return opened == b;
        }));
      });
  EXPECT_EQ(status, 0);
  // No window of its own: it ended by itself (a program with a window runs until it is closed, and
  // `timeout` would have ended it with 124). How long it took is the machine's, and reported.
  EXPECT_EQ(second, 0);
  RecordProperty("second_program_ms", static_cast<int>(took.count()));
  std::lock_guard lock(mutex);
  EXPECT_EQ(opened, b);
}

// Mesa reads the version override once in a process, at its first context, and the driver may stay
// loaded from the tests before (gl_driver_kept.cpp): the runner runs in a process of its own, this
// test's body started afresh (the threadsafe death-test style). A first frame exits with 2.
TEST_F(Window, WithoutAnOpenGl33ContextTheRunnerFailsAfterTheDisplayOpened) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Set ahead of the statement below, because the child process runs this body again from the top
  // and needs the override in place before it makes its first context.
  dorvek::testkit::EnvVar version("MESA_GL_VERSION_OVERRIDE", "3.2");
  const std::vector<std::string> none;
  // Exit code 1 has to come from run itself: if a window opened after all, the hook would end the
  // child with 2 at its first frame. The pattern is anchored, so the error has to be the first
  // thing on the standard error stream.
  EXPECT_EXIT(std::exit(run(none, glfw_runner({.after_frame = [](Platform&, App&, uint64_t) { std::_Exit(2); }}))),
              ::testing::ExitedWithCode(1), "^vesk-gui: can't open the window: no OpenGL 3\\.3 context: ");
}

TEST_F(Window, TheClipboardIsTheSystemsAndCtrlVPastesItOntoTheCanvas) {
  std::string read_back;
  std::string status_line;
  const int status = run_window(
      [&](Platform& platform, App& app, uint64_t n) {
        if (n == 1) {
          // Set and read back in the same frame, before the paste is queued, so the paste finds
          // this text on the clipboard. The accented letter checks that more than ASCII survives
          // the trip.
          platform.set_clipboard("H\u00e9, not a patch");
          read_back = platform.clipboard();
          const WindowEvent paste[] = {
              WindowEvent::key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS),
              WindowEvent::key(GLFW_KEY_V, GLFW_PRESS, GLFW_MOD_CONTROL),
              WindowEvent::key(GLFW_KEY_V, GLFW_RELEASE, GLFW_MOD_CONTROL),
              WindowEvent::key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE, GLFW_MOD_CONTROL),
          };
          platform.inject(paste);
        }
        // The chord was queued after frame 1; by frame 4 it has been taken and the status line
        // shows what came of it.
        if (n == 4) status_line = app.status().text;
      },
      [&] { EXPECT_TRUE(eventually([&] { return shared.frames > 5; })); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_back, "H\u00e9, not a patch");
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // line begins with these words, whatever reason follows.
  EXPECT_EQ(status_line.rfind("can't paste: ", 0), 0u) << status_line;
}

TEST_F(Window, ThePanelsSitOnTheEdgesAroundTheEditorFrame) {
  std::map<std::string, std::pair<float, float>> spans;  // top and bottom edge of each panel
  float height = 0.0f;
  float width = 0.0f;
  const int status = run_window(
      [&](Platform&, App&, uint64_t n) {
        if (n != 3) return;
        // Held while the context's window list and sizes are read, as drawing elsewhere in the
        // process takes the same mutex.
        std::lock_guard gui(ui::gui_mutex());
        height = ImGui::GetIO().DisplaySize.y;
        width = ImGui::GetIO().DisplaySize.x;
        for (const char* name : {"transport", "editor", "status"}) {
          // A panel that is not found is left out of the map, which the count of 3 below then
          // reports.
          if (const ImGuiWindow* w = ImGui::FindWindowByName(name)) {
            spans[name] = {w->Pos.y, w->Pos.y + w->Size.y};
            EXPECT_EQ(w->Pos.x, 0.0f) << name;
            EXPECT_EQ(w->Size.x, width) << name;
          }
        }
      },
      [&] { EXPECT_TRUE(eventually([&] { return shared.frames > 4; })); });
  EXPECT_EQ(status, 0);
  // Has to stop the test here: the lookups below would add a missing name with zeros and compare
  // those.
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(width, 760.0f);
  EXPECT_EQ(height, 420.0f);
  EXPECT_GT(spans["transport"].first, 0.0f) << "below the menu bar";
  // The comparisons are exact: one panel's bottom edge is the next one's top edge, with no gap and
  // no overlap, down to the bottom of the window at 420.
  EXPECT_EQ(spans["transport"].second, spans["editor"].first);
  EXPECT_EQ(spans["editor"].second, spans["status"].first);
  EXPECT_EQ(spans["status"].second, height);
}

// ---- Settings window ----

// Where the settings window draws the words: the same panel laid out in a context of the window's
// size over a copy of the state (the layout is the same; nothing is drawn on a GPU).
std::optional<ImVec2> settings_spot(App& app, std::string_view words) {
  // The rig works in a Dear ImGui context of its own. The program's context is remembered here and
  // made current again after the block has ended and the rig is gone, so the running frame loop
  // carries on with its own.
  ImGuiContext* before = ImGui::GetCurrentContext();
  std::optional<ImVec2> at;
  {
    testing::ImguiRig rig(460, 760);
    // The panel changes the state it is drawn from, so it gets a copy and the program's settings
    // stay as they are.
    Settings copy = *app.settings;
    std::optional<AudioSnapshot> audio;
    // With no audio running the snapshot stays empty and the panel is laid out without it, just as
    // it is handed on.
    if (audio::Audio* running = app.audio()) audio = AudioSnapshot::of(*running);
    const auto draw = [&] {
      PanelInput in;
      in.fonts = &rig.fonts;
      in.audio = audio;
      (void)copy.panel(in);
    };
    rig.frame(draw);
    // Empty when the words were not drawn in that frame; the caller then tries again on its next
    // one.
    at = rig.find(words);
  }
  ImGui::SetCurrentContext(before);
  return at;
}

TEST_F(Window, CtrlCommaOpensTheSettingsWindowAndATickThereIsApplied) {
  if (!have("xdotool")) GTEST_SKIP() << "xdotool not found (scripts/setup.sh installs it)";
  testing::put(home.config(), "[mcp]\nenabled = false\n");
  std::atomic<bool> open{false};
  std::atomic<int> frames_open{0};
  std::atomic<int> settings_frames{0};
  std::atomic<int> closed_frames{0};
  std::mutex spot_mutex;
  std::optional<ImVec2> spot;
  const int status = run_window(
      [&](Platform&, App& app, uint64_t n) {
        if (n == 1) {
          // The original part is kept and called from the wrapper, so the window still works as
          // usual while its frames are counted.
          auto inner = app.parts.settings;
          app.parts.settings = [inner, &settings_frames](App& a) {
            ++settings_frames;
            inner(a);
          };
        }
        open = app.settings->open;
        if (app.settings->open) {
          ++frames_open;
          std::lock_guard lock(spot_mutex);
          // Computed once and kept, since laying out the panel a second time on each frame would
          // be wasted work. The mutex is for the script, which reads the spot while frames go on.
          if (!spot) spot = settings_spot(app, "join the session");
        } else {
          ++closed_frames;
        }
      },
      [&] {
        const std::string id = window_id();
        // While the window is closed its frame part never runs.
        ASSERT_TRUE(eventually([&] { return closed_frames > 3; }));
        EXPECT_EQ(settings_frames, 0);
        xdo("windowfocus --sync " + id);
        xdo("key ctrl+comma");
        ASSERT_TRUE(eventually([&] { return open.load() && frames_open > 2; }));
        // Anchored at the end, so it can't match the main window, whose title here has no such
        // ending.
        const std::string settings = sh("timeout 10 xdotool search --sync --name 'Settings$'");
        ASSERT_FALSE(settings.empty());
        EXPECT_NE(settings, id);
        EXPECT_EQ(sh("xdotool getwindowname " + settings), "Dorvek Vesk \u2014 Settings");
        EXPECT_EQ(sh("xdotool getwindowgeometry " + settings + " | sed -n 's/.*Geometry: //p'"), "460x760");
        // Ticking "join the session" switches tempo sync on and writes it.
        std::optional<ImVec2> at;
        ASSERT_TRUE(eventually([&] {
          std::lock_guard lock(spot_mutex);
          at = spot;
          return at.has_value();
        }));
        // The spot needs no conversion: the rig was 460 by 760, the size just checked for this
        // window, and the pointer is moved relative to the window's own corner.
        xdo("mousemove --window " + settings + " " + std::to_string(int(at->x)) + " " + std::to_string(int(at->y)));
        xdo("click 1");
        // The tick is judged by the file: the script polls the configuration until the section
        // appears with its new value.
        EXPECT_TRUE(eventually([&] {
          return testing::slurp(home.config()).find("[link]\nenabled = true") != std::string::npos;
        })) << testing::slurp(home.config());
      });
  EXPECT_EQ(status, 0);
}

TEST_F(Window, CopyAndPasteThroughTheSystemClipboardAndTheSheetToggles) {
  if (!have("xdotool")) GTEST_SKIP() << "xdotool not found (scripts/setup.sh installs it)";
  std::atomic<size_t> blocks{0}, entries{0};
  std::atomic<bool> sheet{false};
  size_t before_blocks = 0, before_entries = 0;
  std::string status;
  const int run_status = run_window(
      [&](Platform&, App& app, uint64_t n) {
        auto editor = app.shared().lock();
        if (n == 1) {
          ASSERT_TRUE(editor->builder.add_node_at(kRootId, "gain", Pos{0, 0}));
          // The count includes the root, which is neither copied nor pasted. With a root and 3
          // blocks it is 4, the paste adds 3, and 7 is 2 * 4 - 1.
          before_blocks = editor->builder.doc().nodes.size();
          before_entries = editor->builder.history_position();
        }
        blocks = editor->builder.doc().nodes.size();
        entries = editor->builder.history_position();
        sheet = editor->sheet_open;
        std::lock_guard lock(shared.mutex);
        // Taken on the first frame that shows the full count and then kept, because later actions
        // may put something else on the line.
        if (status.empty() && blocks.load() == 2 * before_blocks - 1) status = app.status().text;  // the paste's line
      },
      [&] {
        const std::string id = window_id();
        xdo("windowfocus --sync " + id);
        std::this_thread::sleep_for(100ms);
        // The three chords go in this order on purpose: the copy takes what Ctrl+A selected, and
        // the paste reads what the copy left on the clipboard.
        xdo("key ctrl+a");
        xdo("key ctrl+c");
        xdo("key ctrl+v");
        EXPECT_TRUE(eventually([&] { return blocks.load() == 2 * before_blocks - 1; }));
        xdo("key question");
        EXPECT_TRUE(eventually([&] { return sheet.load(); }));
        // The same key is sent again only after the sheet was seen open, so the second press
        // closes it and can't be mistaken for the first.
        xdo("key question");
        EXPECT_TRUE(eventually([&] { return !sheet.load(); }));
      });
  EXPECT_EQ(run_status, 0);
  // Every block of the root (the node count less the root itself) copied and pasted once.
  EXPECT_EQ(blocks.load(), 2 * before_blocks - 1);
  // The blocks arrive together as one step, so the history moves by 1 however many there are.
  EXPECT_EQ(entries.load(), before_entries + 1) << "one undo entry";
  std::lock_guard lock(shared.mutex);
  EXPECT_EQ(status, "pasted " + std::to_string(before_blocks - 1) + " blocks");
}

// ---- Last: what draws offscreen in this process ----
// An EGL context made in this process settles Mesa's per-process choices (its GL version override
// among them), so these tests come after every window test that steers Mesa through the
// environment.

constexpr int kShotWidth = 640, kShotHeight = 400;

// Storage that knows no platform folder: each request is answered with nothing, so these editors
// are given no place of the user's to read from.
struct ShotFolders : storage::Fs {
  std::optional<std::filesystem::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

// Called once for the screenshot and once for the window. Both pictures can be compared because
// the blocks, the positions and the viewport are built the same way each time.
std::unique_ptr<editor::Editor> shot_patch() {
  const Registry& registry = nodes::shared_registry();
  GraphBuilder builder(registry);
  (void)builder.add_node_at(kRootId, "sine_osc", Pos{2, 2});
  (void)builder.add_node_at(kRootId, "gain", Pos{8, 3});
  auto e = std::make_unique<editor::Editor>(std::move(builder), registry,
                                            storage::Storage(std::make_shared<ShotFolders>()));
  e->set_viewport(editor::Rect{0, 0, float(kShotWidth), float(kShotHeight)});
  // With no framing pending, the view is not moved to fit the blocks, and both pictures show the
  // same part of the canvas.
  e->frame_pending = false;
  return e;
}

TEST(OffscreenWindow, AGlfwWindowDrawsWhatTheScreenshotDraws) {
  const char* x11 = std::getenv("DISPLAY");
  if (x11 == nullptr || *x11 == '\0') GTEST_SKIP() << "no display: these tests run under xvfb-run";
  if (!ui::offscreen_available()) GTEST_SKIP() << "no EGL surfaceless context here";
  testing::ScratchHome home;
  auto shot_editor = shot_patch();
  auto png = ui::render_editor_png(*shot_editor, kShotWidth, kShotHeight, 1.0f);
  ASSERT_TRUE(png.has_value()) << png.error();
  int sw = 0, sh = 0, channels = 0;
  // Asks for 4 channels whatever the image holds, so the bytes line up one to one with the RGBA
  // values read from the window.
  unsigned char* shot = stbi_load_from_memory(png->bytes.data(), int(png->bytes.size()), &sw, &sh, &channels, 4);
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(sw, kShotWidth);

  ASSERT_EQ(glfwInit(), GLFW_TRUE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(kShotWidth, kShotHeight, "offscreen frame", nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  glfwMakeContextCurrent(window);
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(window, &fw, &fh);
  // 640 * 400 * 4 is 1,024,000 bytes, with the top row first, as in the decoded image.
  std::vector<uint8_t> drawn(size_t(kShotWidth) * kShotHeight * 4);
  {
    std::lock_guard gui(ui::gui_mutex());
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name Dear ImGui neither loads nor writes window positions, so an earlier run
    // can't change the picture.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(float(kShotWidth), float(kShotHeight));
    {
      // Lives in this inner block so that it is destroyed while its Dear ImGui context and the
      // window's OpenGL context still exist.
      ui::DrawDataRenderer renderer;
      auto e = shot_patch();
      ui::canvas::Canvas canvas(ui::canvas::block_parts(*e->registry));
      editor::KeyHooks hooks;
      for (int step = 0; step < ui::kRenderSteps; ++step) {
        io.DeltaTime = ui::kRenderStepSeconds;
        // A step that is not ready is left out before the frame is begun, so NewFrame and Render
        // stay paired.
        if (!ui::paint::ready_to_draw(context, 1.0f)) continue;
        renderer.new_frame();
        ImGui::NewFrame();
        ui::offscreen_frame(*e, canvas, hooks, float(kShotWidth), float(kShotHeight));
        ImGui::Render();
      }
      // The steps above just build draw lists; this draws the last one. The frame buffer's size is
      // passed and not the window's, as the two can differ.
      renderer.draw(ImGui::GetDrawData(), fw, fh, {0.0f, 0.0f, 0.0f, 1.0f});
      // The buffers are never swapped, so the picture is still in the back buffer and has to be
      // read from there.
      glReadBuffer(GL_BACK);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      std::vector<uint8_t> rows(drawn.size());
      glReadPixels(0, 0, kShotWidth, kShotHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
      // OpenGL hands over the bottom row first and the image begins with the top one, so the rows
      // are turned over: row 0 is copied from row 399, and row 399 from row 0.
      for (int y = 0; y < kShotHeight; ++y)
        std::copy_n(rows.data() + size_t(kShotHeight - 1 - y) * kShotWidth * 4, size_t(kShotWidth) * 4, drawn.data() + size_t(y) * kShotWidth * 4);
    }
    ImGui::DestroyContext(context);
  }
  glfwDestroyWindow(window);
  glfwTerminate();
  ASSERT_EQ(fw, kShotWidth) << "the window's frame buffer is not its size";

  // Counts colour values and not pixels, leaving out alpha. A difference of up to 2 is taken as
  // rounding, and with 1,024,000 bytes fewer than 1024 values may be further apart.
  size_t off = 0;
  int worst = 0;
  for (size_t i = 0; i < drawn.size(); ++i) {
    if (i % 4 == 3) continue;
    const int d = std::abs(int(drawn[i]) - int(shot[i]));
    worst = std::max(worst, d);
    off += d > 2;
  }
  stbi_image_free(shot);
  // Both are Mesa's rasteriser through Dear ImGui's backend: at most a few edge pixels apart.
  EXPECT_LT(off, drawn.size() / 1000) << "worst channel difference " << worst;
}


TEST(WindowScreenshot, TheScreenshotToolOverHttpAnswersARealImage) {
  if (!have_display()) GTEST_SKIP() << "no display: these tests run under xvfb-run (scripts/setup.sh installs xvfb)";
  if (!have("node")) GTEST_SKIP() << "node is not installed";
  const fs::path sdk = VESK_GUI_SDK_DIR;
  if (!fs::exists(sdk / "node_modules/@modelcontextprotocol/sdk/package.json"))
    GTEST_SKIP() << "@modelcontextprotocol/sdk is not installed in " << sdk.string() << " (run scripts/setup.sh)";
  if (!ui::offscreen_available()) GTEST_SKIP() << "no EGL surfaceless platform here";
  testing::ScratchHome home;
  std::thread script;
  std::atomic<bool> done{false};
  std::string output;
  RunnerHooks hooks;
  hooks.wait = 5ms;
  hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
    if (n == 1) {
      // Read on the GUI thread and copied into the script's closure, because this local is gone
      // when the hook returns. It is empty when no host is running, and the script's output then
      // tells why the checks failed.
      const std::string endpoint = app.mcp_host() ? app.mcp_host()->status().endpoint : "";
      script = std::thread([&, endpoint] {
        // Runs beside the frame loop, which has to keep going while the client asks for its image.
        // Errors go into the same output, so a failed check below prints them.
        output = sh("timeout 60 node '" VESK_GUI_MCP_SCREENSHOT "' '" + sdk.string() + "' '" + endpoint + "' 2>&1");
        done = true;
      });
    }
    // Nothing wakes the loop for this flag; the 5 ms wait between frames is what makes it notice
    // soon.
    if (done) platform.close();
  };
  const std::vector<std::string> args{"--mcp", "--port", "0", "--no-link", "--no-osc"};
  ::testing::internal::CaptureStderr();
  const int exit = run(args, glfw_runner(std::move(hooks)));
  (void)::testing::internal::GetCapturedStderr();
  // The output is read after this join, so the script thread can no longer be writing it.
  if (script.joinable()) script.join();
  EXPECT_EQ(exit, 0);
  EXPECT_NE(output.find("ok screenshot 1600 x 1000"), std::string::npos) << output;
  EXPECT_NE(output.find("all checks passed"), std::string::npos) << output;
}

}  // namespace
}  // namespace vesk::gui::window_tests
