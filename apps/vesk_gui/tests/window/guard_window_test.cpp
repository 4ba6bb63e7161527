// The unsaved-work guard's Save in the program's window on a real display (the test's own Xvfb),
// driven by real key presses and pointer clicks (xdotool): a patch opened from a file, edited,
// then closed or swapped for another file, goes back into its own file when the user answers
// Save, and the close or the swap goes on.

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands.hpp"
#include "gui_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/shelf/open.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/patch_file.hpp"
#include "vesk_gui/window.hpp"
#include "vesk_nodes/table.hpp"
#include "wm_close.hpp"

// A namespace of the file's own: the window tests compile as one unit.
namespace vesk::gui::guard_window_tests {
namespace {

namespace fs = std::filesystem;
namespace sh = editor::shelf;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using window_tests::have;

void xdo(const std::string& args) { (void)window_tests::sh("xdotool " + args); }

// Waits for the condition the window reports, however long a loaded machine takes to get there
// (a limit only so that a broken program ends the test).
template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = 60s) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

// Answers the open dialogs with the given files in turn (none left: cancelled); no other dialog
// is expected.
class OpenDialogs final : public Dialogs {
 public:
  explicit OpenDialogs(std::vector<fs::path> files) : files_(files.begin(), files.end()) {}
  DialogAnswer show(const DialogRequest& request) override {
    std::lock_guard lock(mutex_);
    asked.push_back(request.kind);
    if (request.kind != DialogRequest::Kind::OpenFile || files_.empty()) return {};
    DialogAnswer answer{{files_.front()}, std::nullopt};
    files_.pop_front();
    return answer;
  }
  std::vector<DialogRequest::Kind> kinds() {
    std::lock_guard lock(mutex_);
    return asked;
  }

 private:
  std::mutex mutex_;
  std::deque<fs::path> files_;
  std::vector<DialogRequest::Kind> asked;
};

// What the GUI thread sees after each frame, for the script thread.
struct Seen {
  std::mutex mutex;
  std::optional<fs::path> path;          // the program's open patch file
  size_t blocks = 0;                     // blocks in the editor's document
  size_t selected = 0;
  bool dirty = false;
  std::optional<sh::Swap> guarding;      // the swap the guard asks about
  std::optional<ImVec2> save_button;     // a point inside the guard's Save button
  bool save_hovered = false;             // the pointer rests on it
  bool closing = false;
};

// A point inside the guard's Save button, the first of the row at the foot of the guard, and
// whether the pointer is on that button this frame. None while the guard is not drawn.
std::optional<std::pair<ImVec2, bool>> guard_save_button() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return std::nullopt;
  ImGuiWindow* guard = ImGui::FindWindowByName(sh::kGuardId);
  if (guard == nullptr || !guard->WasActive) return std::nullopt;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImRect r = guard->Rect();
  const float row = sh::kGuardButtonSize + 2 * style.FramePadding.y;
  const ImVec2 at(r.Min.x + style.WindowPadding.x + style.FramePadding.x + 4, r.Max.y - style.WindowPadding.y - row / 2);
  return std::pair{at, g->HoveredId != 0 && g->HoveredId == guard->GetIDNoKeepAlive("Save")};
}

class GuardWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* x11 = std::getenv("DISPLAY");
    if (x11 == nullptr || *x11 == '\0') GTEST_SKIP() << "no display: these tests run under their own Xvfb (scripts/setup.sh installs xvfb)";
    if (!have("xdotool")) GTEST_SKIP() << "xdotool not found (scripts/setup.sh installs it)";
  }

  // Runs the program's window with `dialogs`; `script` drives it from its own thread from the
  // first frame on, and the window closes when the script ends (unless it closed already).
  int run_window(std::shared_ptr<Dialogs> dialogs, const std::function<void()>& script) {
    std::thread thread;
    std::atomic<bool> finished{false};
    RunnerHooks hooks;
    hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
      if (n == 1) app.dialogs = dialogs;
      {
        const std::optional<std::pair<ImVec2, bool>> button = guard_save_button();
        auto editor = app.shared().lock();
        std::lock_guard lock(seen.mutex);
        seen.path = app.open_patch().path;
        seen.blocks = editor->builder.doc().nodes.size();
        seen.selected = editor->selection.nodes().size();
        seen.dirty = editor->has_unsaved_work();
        seen.guarding = editor->pending_swap;
        seen.save_button = button ? std::optional<ImVec2>(button->first) : std::nullopt;
        seen.save_hovered = button && button->second;
        seen.closing = platform.closing();
      }
      if (n == 1) {
        thread = std::thread([&, wake = platform.repaint_context()] {
          script();
          finished = true;
          wake->request_repaint();
        });
      }
      if (finished) platform.close();
    };
    const std::vector<std::string> args{"--port", "0", "--no-mcp"};
    const int status = run(args, glfw_runner(std::move(hooks)));
    if (thread.joinable()) thread.join();
    return status;
  }

  template <class Pred>
  bool until(Pred pred) {
    return eventually([&] {
      std::lock_guard lock(seen.mutex);
      return pred(seen);
    });
  }

  static std::string window_id() { return window_tests::sh("timeout 10 xdotool search --sync --name '^Dorvek Vesk'"); }

  // The user's steps: Ctrl+Shift+O opens `file` (the dialog answers with it), Ctrl+A and → move
  // every block one cell right, an unsaved edit.
  void open_and_edit(const std::string& id, const fs::path& file) {
    xdo("windowfocus --sync " + id);
    xdo("key ctrl+shift+o");
    ASSERT_TRUE(until([&](const Seen& s) { return s.path == file && !s.dirty; })) << "Ctrl+Shift+O opened the file";
    xdo("key ctrl+a");
    ASSERT_TRUE(until([](const Seen& s) { return s.selected > 0; })) << "Ctrl+A selected the blocks";
    xdo("key Right");
    ASSERT_TRUE(until([](const Seen& s) { return s.dirty; })) << "→ moved them";
  }

  // The user answers Save in the guard asking about `swap`: the pointer onto the button, a click.
  void answer_save(const std::string& id, const sh::Swap& swap) {
    ImVec2 at;
    ASSERT_TRUE(until([&](const Seen& s) {
      if (s.guarding != swap || !s.save_button) return false;
      at = *s.save_button;
      return true;
    })) << "the guard asks about " << swap.what();
    xdo("mousemove --window " + id + " " + std::to_string(static_cast<int>(at.x)) + " " +
        std::to_string(static_cast<int>(at.y)));
    ASSERT_TRUE(until([](const Seen& s) { return s.save_hovered; })) << "the pointer rests on Save";
    xdo("click 1");
  }

  // A patch file holding one block of `kind` at (3, 3).
  void write_patch(const fs::path& path, const char* kind) {
    GraphBuilder b(nodes::shared_registry());
    ASSERT_TRUE(b.add_node_at(kRootId, kind, Pos{3, 3}));
    ASSERT_TRUE(patch_file::save(home.storage, path, b.doc(), b.history(), PatchMeta{}));
  }
  // Where the first block of `kind` in a patch file stands.
  std::optional<Pos> position_in(const fs::path& file, const char* kind) {
    auto loaded = patch_file::load(home.storage, nodes::shared_registry(), file);
    if (!loaded) return std::nullopt;
    for (const auto& [id, node] : loaded->builder.doc().nodes)
      if (node.kind == kind) return node.pos;
    return std::nullopt;
  }

  testing::ScratchHome home;
  Seen seen;
};

TEST_F(GuardWindow, SavingAnOpenedFileAtTheCloseWritesThatFileAndCloses) {
  const fs::path mine = home.path / "mine.veskpatch";
  write_patch(mine, "saw_osc");
  auto dialogs = std::make_shared<OpenDialogs>(std::vector<fs::path>{mine});
  const int status = run_window(dialogs, [&] {
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());
    open_and_edit(id, mine);
    ASSERT_TRUE(window_tests::send_close_request(id));  // the window's close button
    answer_save(id, sh::Swap{sh::Swap::Close{}});
    EXPECT_TRUE(until([](const Seen& s) { return s.closing; })) << "Save closed the window";
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(seen.closing);
  EXPECT_EQ(position_in(mine, "saw_osc"), (Pos{4, 3})) << "the file holds the move";
  EXPECT_EQ(dialogs->kinds(), std::vector<DialogRequest::Kind>{DialogRequest::Kind::OpenFile})
      << "the save asked nothing";
}

TEST_F(GuardWindow, SavingAnOpenedFileBeforeOpeningAnotherWritesThatFileThenOpensTheOther) {
  const fs::path mine = home.path / "mine.veskpatch", other = home.path / "other.veskpatch";
  write_patch(mine, "saw_osc");
  write_patch(other, "sine_osc");
  auto dialogs = std::make_shared<OpenDialogs>(std::vector<fs::path>{mine, other});
  std::string title;
  const int status = run_window(dialogs, [&] {
    const std::string id = window_id();
    ASSERT_FALSE(id.empty());
    open_and_edit(id, mine);
    xdo("key ctrl+shift+o");  // another patch, over the unsaved move
    answer_save(id, sh::Swap{sh::Swap::Path{other}});
    EXPECT_TRUE(until([&](const Seen& s) { return s.path == other && !s.dirty && !s.guarding; }))
        << "Save opened the other file";
    EXPECT_TRUE(eventually([&] {
      title = window_tests::sh("xdotool getwindowname " + id);
      return title == "Dorvek Vesk \u2014 other.veskpatch";
    }));
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(title, "Dorvek Vesk \u2014 other.veskpatch");
  EXPECT_EQ(position_in(mine, "saw_osc"), (Pos{4, 3})) << "the file holds the move";
  EXPECT_EQ(position_in(other, "sine_osc"), (Pos{3, 3})) << "the other file as it was";
}

}  // namespace
}  // namespace vesk::gui::guard_window_tests
