// The Bindings panel's add form in the program's window on a real display (the test's own Xvfb),
// with the OSC input listening on a port the system picks: an address sent by liblo's `oscsend`
// reaches the form's heard list, Enter in the address field and Enter in the search bind it to the
// first target listed, the panel highlights the new row and the mapping file holds it.

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/osc.hpp"
#include "vesk_gui/window.hpp"
#include "vesk_view/overlays/bindings_add.hpp"

namespace vesk::gui {
namespace {

namespace fs = std::filesystem;
namespace bp = editor::overlays::bindings_panel;

const fs::path kAddDemo = VESK_GUI_DEMO_PATCH;

bool have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(BindingsAddWindow, AnAddressSentOverOscIsListedAndEnterEnterBindsIt) {
  const char* x11 = std::getenv("DISPLAY");
  if (x11 == nullptr || *x11 == '\0') GTEST_SKIP() << "no display: these tests run under xvfb-run";
  if (!have("oscsend")) GTEST_SKIP() << "liblo-tools' oscsend is missing; the OSC add form is not driven end to end";
  testing::ScratchHome home;
  dorvek::testkit::EnvVar mapping{"VESK_MIDI_CONFIG", (home.path / "midi.toml").string()};

  enum class Phase { Open, Send, Heard, ToSearch, Add, Done } phase = Phase::Open;
  std::optional<midi::Bindable> first;
  std::optional<std::string> reveal;
  std::vector<midi::BindingRow> rows;
  uint64_t since = 0;
  const auto enter = [](Platform& platform) {
    const WindowEvent keys[] = {WindowEvent::key(GLFW_KEY_ENTER, GLFW_PRESS), WindowEvent::key(GLFW_KEY_ENTER, GLFW_RELEASE)};
    platform.inject(keys);
  };
  RunnerHooks hooks;
  hooks.wait = std::chrono::milliseconds(5);
  hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
    if (n > 600) {  // three seconds of frames at most
      platform.close();
      return;
    }
    auto editor = app.shared().lock();
    switch (phase) {
      case Phase::Open:
        if (n < 3) return;
        editor->bindings_panel.open = true;
        bp::open_binding_add(*editor);
        phase = Phase::Send;
        return;
      case Phase::Send: {
        const osc::OscStatus status = app.osc_host()->status();
        if (status.state != "listening" || status.port == 0) return;
        const std::string send = "oscsend localhost " + std::to_string(status.port) + " /x f 0.5";
        if (std::system(send.c_str()) != 0) return;
        phase = Phase::Heard;
        return;
      }
      case Phase::Heard: {
        const bool heard = std::any_of(editor->osc_seen.begin(), editor->osc_seen.end(),
                                       [](const midi::OscSeen& s) { return s.address == "/x"; });
        // The address field holds the keyboard once the form has had its frames.
        if (!heard || !ImGui::GetIO().WantTextInput) return;
        enter(platform);
        phase = Phase::ToSearch;
        since = n;
        return;
      }
      case Phase::ToSearch: {
        const bp::BindingAdd* form = bp::binding_add_form(*editor);
        if (form == nullptr || form->focus != bp::BindingAdd::Focus::Done || n < since + 3) return;
        first = bp::binding_add_chosen(*editor);
        enter(platform);
        phase = Phase::Add;
        return;
      }
      case Phase::Add:
        if (bp::binding_add_form(*editor) != nullptr) return;
        rows = midi::rows(editor->bindings.cut(), editor->builder.doc(), *editor->registry);
        reveal = editor->bindings_panel.reveal;
        phase = Phase::Done;
        platform.close();
        return;
      case Phase::Done: return;
    }
  };
  const std::vector<std::string> args{"--port", "0", "--no-mcp", "--osc", "--osc-port", "0", kAddDemo.string()};
  ASSERT_EQ(run(args, glfw_runner(std::move(hooks))), 0);
  ASSERT_EQ(phase, Phase::Done) << "stopped at phase " << static_cast<int>(phase);
  ASSERT_TRUE(first);
  const auto row = std::find_if(rows.begin(), rows.end(), [](const midi::BindingRow& r) { return r.source == "/x"; });
  ASSERT_NE(row, rows.end());
  EXPECT_EQ(row->target, first->name);
  EXPECT_EQ(reveal, row->key);
  std::ifstream file(home.path / "midi.toml");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("\"/x\""), std::string::npos) << text.str();
}

}  // namespace
}  // namespace vesk::gui
