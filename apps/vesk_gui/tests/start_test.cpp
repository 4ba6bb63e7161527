/*
 * Drives the program's start-up from a list of arguments to an exit status, either through
 * run_entry, which hands back what one launch did, or through run with a window runner passed in.
 * Each test first makes a ScratchHome, and that folder's config file and patches are the state the
 * launches share, so launches in one test build on what earlier ones left there. Patch files
 * differ in node count, which is how a test tells the opened patch from the default one. Several
 * tests compare the config text before and after to show that a launch left it alone.
 */
#include "vesk_gui/start.hpp"

#include <signal.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "vesk_gui/args.hpp"
#include "vesk_gui/config.hpp"
#include "vesk_gui/patch_file.hpp"
#include "vesk_gui/window.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"

namespace vesk::gui {
namespace {

using testing::put;
using testing::run_entry;
using testing::ScratchHome;
using testing::slurp;

// Counts newlines, not text: a message without a final newline counts as 0, so a result of 1 means
// one finished line.
size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// A patch file with `extra` more blocks than the default patch, so the tests can tell which opened.
fs::path write_patch(storage::Storage& storage, const fs::path& path, std::string name, size_t extra = 0) {
  GraphBuilder b = default_patch::empty_grid(nodes::shared_registry());
  // The extra nodes all share one position, as only their number matters. EXPECT is used because
  // ASSERT macros can't return from a function that gives back a value.
  for (size_t i = 0; i < extra; ++i) EXPECT_TRUE(b.add_node_at(kRootId, "lfo", Pos{}).has_value());
  PatchMeta meta;
  meta.name = std::move(name);
  fs::create_directories(path.parent_path());
  EXPECT_TRUE(patch_file::save(storage, path, b.doc(), b.history(), meta));
  return path;
}

// Counted from the same grid that write_patch starts from, so a file with 2 extra nodes has
// default_nodes() + 2, even if the default patch changes.
size_t default_nodes() { return default_patch::empty_grid(nodes::shared_registry()).doc().nodes.size(); }

TEST(Start, HelpAndBadLinesEndBeforeAnythingStarts) {
  ScratchHome home;
  struct Case {
    std::vector<std::string> line;
    std::string err;
  };
  // A bad argument wins over a later --help, but the usage text still follows its message. 65536
  // is one above the largest port number, 65535.
  const Case cases[] = {
      {{"-h"}, std::string(kUsage) + "\n"},
      {{"--help"}, std::string(kUsage) + "\n"},
      {{"--x", "--help"}, "unknown argument \"--x\"\n" + std::string(kUsage) + "\n"},
      {{"--port"}, "--port needs a value\n"},
      {{"a.veskpatch", "-p", "65536"}, "invalid port \"65536\"\n"},
  };
  for (const Case& c : cases) {
    const auto ran = run_entry(c.line);
    // Asking for help also ends with status 1, like the bad lines.
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, c.err);
    EXPECT_FALSE(ran.created);
    EXPECT_TRUE(home.empty()) << "no file read or folder created";
  }
}

TEST(Start, WithoutADisplayTheWindowRunnerSaysWhy) {
  ScratchHome home;
  // Cleared so that a Wayland session on the machine running the tests can't provide a display.
  dorvek::testkit::EnvVar wayland("WAYLAND_DISPLAY", std::nullopt);
  struct Case {
    std::optional<std::string> display;
    std::string err;
  };
  const Case cases[] = {
      {std::nullopt, "vesk-gui: can't open the window: no display \u2014 set DISPLAY, or run under xvfb-run\n"},
      {":4093", "vesk-gui: can't open the window: X11: Failed to open display :4093\n"},
  };
  for (const Case& c : cases) {
    dorvek::testkit::EnvVar x11("DISPLAY", c.display);
    ::testing::internal::CaptureStderr();
    const std::vector<std::string> none;
    const int status = run(none, glfw_runner());
    EXPECT_EQ(status, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_FALSE(fs::exists(home.config()));
  }
}

TEST(Start, TheDefaultPatchOpensAndNothingIsWritten) {
  ScratchHome home;
  // The MCP server is on by default: on a port of its own here, never the one a running program has.
  const auto ran = run_entry({"--port", "0"}, 3);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.nodes, default_nodes());
  EXPECT_EQ(ran.open.path, std::nullopt);
  EXPECT_EQ(ran.first_title, "Dorvek Vesk");
  // Only the port differs from the defaults, so the comparison also covers the settings this
  // launch didn't name.
  LaunchSettings defaults;
  defaults.mcp.port = 0;
  EXPECT_EQ(ran.launch, defaults);
  EXPECT_FALSE(fs::exists(home.config()));
}

TEST(Start, CommandLineValuesWinForOneLaunchAndAreNeverWritten) {
  ScratchHome home;
  // The OSC input listens here, on a port the system picks.
  const std::string mine = "# mine\n[mcp]\nenabled = false\nport = 5000\n[link]\nenabled = true\n[osc]\nport = 0\n";
  put(home.config(), mine);
  const auto ran = run_entry({"--port", "4000", "--tools", "all", "--osc", "--no-link"}, 2);
  ASSERT_EQ(ran.status, 0) << ran.err;
  // The port and tools come from the command line, with "all" giving four names. No option here
  // turns the server on, so the file's enabled = false stands.
  EXPECT_EQ(ran.launch.mcp, (McpConfig{false, 4000, {"edit", "organise", "perform", "session"}}));
  EXPECT_FALSE(ran.launch.link);
  EXPECT_TRUE(ran.launch.osc);
  EXPECT_EQ(ran.launch.osc_port, 0);
  EXPECT_EQ(slurp(home.config()), mine);
  // Without the options the file decides (tempo sync stays off here: it would join the network).
  const auto plain = run_entry({"--osc-port", "7001", "--no-link"});
  // Port 5000 shows that the 4000 of the launch before didn't stick.
  EXPECT_EQ(plain.launch.mcp, (McpConfig{false, 5000, {"edit"}}));
  // Giving an OSC port doesn't turn the input on; the file sets only a port too.
  EXPECT_FALSE(plain.launch.osc);
  EXPECT_EQ(plain.launch.osc_port, 7001);
  EXPECT_EQ(slurp(home.config()), mine);
}

TEST(Start, TheLastPatchReopensOrTheDefaultStandsIn) {
  ScratchHome home;
  const fs::path saved = write_patch(home.storage, home.path / "songs" / "tune.veskpatch", "tune", 2);
  ASSERT_TRUE(update_config(home.storage, change::PatchPath{saved}));
  // Taken after update_config, so later comparisons show only what the launches change.
  const std::string config = slurp(home.config());
  const auto ran = run_entry({"--port", "0"}, 2);
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.nodes, default_nodes() + 2);
  EXPECT_EQ(ran.open.path, saved);
  EXPECT_EQ(ran.open.meta.name, "tune");
  EXPECT_EQ(ran.first_title, "Dorvek Vesk \u2014 tune.veskpatch");
  EXPECT_EQ(slurp(home.config()), config);

  // Deleted: one line, the default patch, the key kept for the next launch.
  fs::remove(saved);
  const auto gone = run_entry({"--port", "0"}, 2);
  EXPECT_EQ(gone.status, 0);
  EXPECT_TRUE(gone.err.starts_with("not reopening last patch: can't read " + saved.string() + ": ")) << gone.err;
  EXPECT_EQ(lines(gone.err), 1u) << gone.err;
  EXPECT_EQ(gone.nodes, default_nodes());
  EXPECT_EQ(gone.open.path, std::nullopt);
  EXPECT_EQ(gone.first_title, "Dorvek Vesk");
  EXPECT_EQ(slurp(home.config()), config);
  EXPECT_EQ(Config::load(home.storage).last_patch, saved);
}

TEST(Start, AFileHandedOverAtLaunchOpensInPlaceOfTheLastPatch) {
  ScratchHome home;
  const fs::path last = write_patch(home.storage, home.path / "last.veskpatch", "last", 1);
  ASSERT_TRUE(update_config(home.storage, change::PatchPath{last}));
  const fs::path older = write_patch(home.storage, home.path / "older.veskpatch", "older", 2);
  const fs::path newest = write_patch(home.storage, home.path / "Newest.VESKPATCH", "newest", 3);
  put(home.path / "notes.txt", "not a patch");
  // The text file is passed over without a message, the upper-case extension is accepted, and of
  // the two patches the later one on the line opens: 3 extra nodes, not 2.
  const auto ran = run_entry({older.string(), newest.string(), (home.path / "notes.txt").string(), "--port", "0"}, 2);
  ASSERT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.nodes, default_nodes() + 3);
  EXPECT_EQ(ran.open.path, newest);
  EXPECT_EQ(ran.first_title, "Dorvek Vesk \u2014 Newest.VESKPATCH");
  // The first frame recorded it as the opened file.
  const Config after = Config::load(home.storage);
  EXPECT_EQ(after.last_patch, newest);
  EXPECT_EQ(after.last_patch_dir, home.path);

  // One that fails to load is reported, and the last patch opens as usual.
  put(home.path / "broken.veskpatch", "{");
  // The fallback is now the newest patch, as the launch above replaced the "last" entry in the
  // config.
  const auto broken = run_entry({(home.path / "broken.veskpatch").string(), "--no-mcp"}, 1);
  EXPECT_EQ(broken.status, 0);
  const std::string shown = (home.path / "broken.veskpatch").string();
  EXPECT_TRUE(broken.err.starts_with("not opening " + shown + ": " + shown + " is not a valid patch: "))
      << broken.err;
  EXPECT_EQ(lines(broken.err), 1u) << broken.err;
  EXPECT_EQ(broken.open.path, newest);
  EXPECT_EQ(broken.nodes, default_nodes() + 3);
  // The status line says why too, whichever patch opened instead.
  EXPECT_EQ(broken.status_line.text + "\n", broken.err);
  EXPECT_TRUE(broken.status_line.warning);
  // With this file gone both choices fail, so the default patch opens. The status line must still
  // begin with the failure of the file handed over.
  fs::remove(newest);
  const auto neither = run_entry({(home.path / "broken.veskpatch").string(), "--no-mcp"}, 1);
  EXPECT_EQ(neither.nodes, default_nodes());
  EXPECT_TRUE(neither.status_line.text.starts_with("not opening " + shown + ": ")) << neither.status_line.text;
}

TEST(Start, SigintAndSigtermEndTheFrameLoopAsClosingTheWindowDoes) {
  for (int signal : {SIGINT, SIGTERM}) {
    ScratchHome home;
    int frames = 0;
    // Stands in for the real window: it creates the app once, then runs frames until a stop is
    // requested.
    const WindowRunner runner = [&](const WindowOptions& options, const CreateStep& create)
        -> dorvek::Result<dorvek::Ok, std::string> {
      EXPECT_EQ(options.app_name, "Dorvek Vesk");
      EXPECT_EQ(options.width, 760);
      EXPECT_EQ(options.height, 420);
      auto app = create(nullptr);
      // The limit of 100 ends the loop if the signal is missed, and the frame count then fails the
      // test.
      while (!stop_requested() && frames < 100) {
        app->frame();
        // raise returns only after the handler has run, so the next loop check sees the request
        // and the count stays at 3. The handler must be in place by now, or the signal would end
        // the test process.
        if (++frames == 3) ::raise(signal);
      }
      return dorvek::ok;
    };
    const std::vector<std::string> args{"--port", "0"};
    EXPECT_EQ(run(args, runner), 0);
    // This also shows that a stop request doesn't carry over: if SIGINT's were still set, the
    // SIGTERM pass would end with 0 frames.
    EXPECT_EQ(frames, 3);
    EXPECT_FALSE(fs::exists(home.config())) << "nothing is saved at exit";
  }
}

TEST(Start, ARunnerThatFailsEndsTheProgramWithItsError) {
  ScratchHome home;
  const WindowRunner runner = [](const WindowOptions&, const CreateStep&) -> dorvek::Result<dorvek::Ok, std::string> {
    // Fails without calling the create step, so no app exists when run reports the error. The
    // program name and the newline in the expected text are added by run.
    return dorvek::unexpected(std::string("no GL context"));
  };
  ::testing::internal::CaptureStderr();
  const std::vector<std::string> none;
  EXPECT_EQ(run(none, runner), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "vesk-gui: no GL context\n");
}

}  // namespace
}  // namespace vesk::gui
