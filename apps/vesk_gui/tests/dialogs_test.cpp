/*
 * Checks the file dialogs at three depths: the zenity argument vector and answer parsing as plain
 * function calls, the app's reply when no dialog can be shown, and a real zenity closed by
 * SIGTERM. The last test starts a private Xvfb, points DISPLAY at it and calls run() with its own
 * window runner. Inside that runner the calling thread waits in ask() while a second thread finds
 * the window and signals the process. The environment overrides and the signal act on the whole
 * process, so these tests cannot share it with others running at the same time.
 */
#include "vesk_gui/dialogs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "dorvek_testkit/env_var.hpp"
#include "gui_fixture.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/start.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"

extern char** environ;

namespace vesk::gui {
namespace {

using Kind = DialogRequest::Kind;

TEST(Dialogs, ZenityIsStartedWithItsArgumentsAlone) {
  const FileFilter patches{"Dorvek Vesk patch", {"veskpatch"}};
  struct Case {
    DialogRequest request;
    std::vector<std::string> argv;
  };
  // The rows also pin what is left out: an empty title or a missing filter adds no argument. A
  // start folder ends in a slash, so /srv/lib becomes /srv/lib/, while a save joins folder and
  // suggested name into one --filename.
  const Case cases[] = {
      {{Kind::OpenFile, "Open", fs::path("/home/u/my patches"), "", patches},
       {"zenity", "--file-selection", "--title=Open", "--filename=/home/u/my patches/",
        "--file-filter=Dorvek Vesk patch | *.veskpatch"}},
      {{Kind::OpenFiles, "", std::nullopt, "", std::nullopt},
       {"zenity", "--file-selection", "--multiple", "--separator=\n"}},
      {{Kind::PickFolder, "Library", fs::path("/srv/lib"), "", std::nullopt},
       {"zenity", "--file-selection", "--title=Library", "--directory", "--filename=/srv/lib/"}},
      // A name with quotes and a semicolon is one argument, never shell text.
      {{Kind::SaveFile, "Save", fs::path("/tmp"), "a\"b; rm -rf ~.veskpatch", patches},
       {"zenity", "--file-selection", "--title=Save", "--save", "--confirm-overwrite",
        "--filename=/tmp/a\"b; rm -rf ~.veskpatch", "--file-filter=Dorvek Vesk patch | *.veskpatch"}},
  };
  for (const Case& c : cases) EXPECT_EQ(zenity_argv(c.request), c.argv);
}

TEST(Dialogs, TheAnswerIsReadAsBytesUpToTheLineBreak) {
  const std::string latin1 = "/home/u/caf\xe9.veskpatch";  // not UTF-8: the path keeps its bytes
  EXPECT_EQ(read_zenity_answer(latin1 + "\n", false), std::vector<fs::path>{fs::path(latin1)});
  // With one answer wanted, reading stops at the first line break and "/d" is dropped. With
  // several, each line is a path, which matches the line break passed as --separator above.
  EXPECT_EQ(read_zenity_answer("/a b/c\n/d\n", false), std::vector<fs::path>{fs::path("/a b/c")});
  EXPECT_EQ(read_zenity_answer("/a b/c\n/d\n", true), (std::vector<fs::path>{"/a b/c", "/d"}));
  EXPECT_TRUE(read_zenity_answer("", false).empty());
  EXPECT_TRUE(read_zenity_answer("\n", false).empty());
}

TEST(Dialogs, WithoutZenityOrADisplayTheDialogIsCancelledAndTheStatusSaysWhy) {
  testing::ScratchHome home;
  auto app = App::on_shared(
      editor::shell::SharedEditor(std::make_unique<editor::Editor>(
          default_patch::empty_grid(nodes::shared_registry()), nodes::shared_registry(), home.storage)),
      std::make_shared<GestureDeck>(), std::make_shared<Transport>(), nodes::shared_registry(), OpenPatch{});
  const DialogRequest open{Kind::OpenFile, "Open", std::nullopt, "", std::nullopt};
  {
    dorvek::testkit::EnvVar path("PATH", "/nonexistent");
    EXPECT_TRUE(app->ask(open).empty());
    EXPECT_EQ(app->status().text, "no file dialog here \u2014 install zenity");
  }
  // Cleared so that the next check cannot pass on the text left by the first case, since both
  // expect the same message.
  app->set_status("");
  {
    dorvek::testkit::EnvVar x11("DISPLAY", std::nullopt);
    dorvek::testkit::EnvVar wayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_TRUE(app->ask(open).empty());
    EXPECT_EQ(app->status().text, "no file dialog here \u2014 install zenity");
  }
}

bool on_path(const std::string& program) { return std::system(("command -v " + program + " >/dev/null").c_str()) == 0; }

// An Xvfb of the test's own, on the display number it picked.
struct OwnDisplay {
  pid_t pid = 0;
  std::string name;

  // Xvfb chooses a free display and writes its number to the pipe, so reading the number also
  // waits for the server. On failure the name stays empty, which the test takes as a reason to
  // skip.
  OwnDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // The write end stays inheritable and the child learns its number from the arguments:
    // descriptor 5 gives "-displayfd 5". The read end is close-on-exec, so it does not leak into
    // the child.
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> argv = {"Xvfb", "-displayfd", fd, "-screen", "0", "800x600x24", "-nolisten", "tcp"};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      pid = 0;
      ::close(fds[0]);
      return;
    }
    // The parent has closed its write end by now, so if Xvfb exits without writing, read returns 0
    // and the loop ends instead of blocking. An answer of "99" and a line break becomes ":99".
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) name = ":" + number;
  }
  // The pid check matters beyond saving a call: kill with pid 0 would signal the test's whole
  // process group. waitpid then reaps the child so no zombie remains.
  ~OwnDisplay() {
    if (pid == 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

// SIGTERM while a file dialog is open: the dialog closes as a cancel, and the frame loop ends, the
// program with status 0.
TEST(Dialogs, AStopSignalClosesAnOpenDialogAndTheProgramEnds) {
  for (const char* program : {"zenity", "Xvfb", "xdotool"})
    if (!on_path(program)) GTEST_SKIP() << program << " is not installed (scripts/setup.sh installs it)";
  OwnDisplay display;
  if (display.name.empty()) GTEST_SKIP() << "Xvfb did not start";
  dorvek::testkit::EnvVar x11("DISPLAY", display.name);
  dorvek::testkit::EnvVar wayland("WAYLAND_DISPLAY", std::nullopt);
  testing::ScratchHome home;

  // The process id keeps the title apart from dialogs of other test runs, because xdotool finds
  // the window by this exact title.
  const std::string title = "Open a patch " + std::to_string(::getpid());
  bool shown = false;
  bool answered_empty = false;
  bool stopped = false;
  using Clock = std::chrono::steady_clock;
  Clock::time_point signalled{}, answered{};
  // Atomic because the signaller polls it while the main thread sets it. The plain variables the
  // signaller writes are read after join(), which orders those accesses.
  std::atomic<bool> closed{false};
  const WindowRunner runner = [&](const WindowOptions&, const CreateStep& create) -> dorvek::Result<dorvek::Ok, std::string> {
    auto app = create(nullptr);
    std::thread signaller([&] {
      const std::string window = "xdotool search --name '^" + title + "$'";
      const std::string sync = "timeout 20 xdotool search --sync --name '^" + title + "$' >/dev/null";
      shown = std::system(sync.c_str()) == 0;
      signalled = Clock::now();
      ::kill(::getpid(), SIGTERM);
      // Should the dialog stay open, close it after ten seconds, so that the test fails rather than hangs.
      for (int i = 0; i < 100 && !closed.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!closed.load()) (void)std::system((window + " windowclose >/dev/null 2>&1").c_str());
    });
    // Blocks until the dialog has closed, which is why the signal has to come from another thread.
    answered_empty = app->ask(DialogRequest{Kind::OpenFile, title, home.path, "", std::nullopt}).empty();
    answered = Clock::now();
    closed.store(true);
    signaller.join();
    // The signal has already arrived, so the loop should end at once; the limit of 100 frames
    // turns a lost stop request into a failed check instead of a hang.
    for (int frames = 0; !stop_requested() && frames < 100; ++frames) app->frame();
    stopped = stop_requested();
    return dorvek::ok;
  };
  const std::vector<std::string> none = {"--no-mcp", "--no-link"};
  EXPECT_EQ(run(none, runner), 0);
  EXPECT_TRUE(shown) << "the dialog never showed";
  EXPECT_TRUE(answered_empty);
  EXPECT_TRUE(stopped);
  // Five seconds lies below the signaller's ten-second fallback (100 sleeps of 100 ms), so a
  // dialog that had to be closed by windowclose fails here.
  EXPECT_LT(answered - signalled, std::chrono::seconds(5)) << "the dialog waited for the user";
  EXPECT_NE(std::system(("xdotool search --name '^" + title + "$' >/dev/null").c_str()), 0) << "the dialog is still open";
}

}  // namespace
}  // namespace vesk::gui
