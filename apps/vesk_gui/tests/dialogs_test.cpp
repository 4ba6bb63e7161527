#include "vesk_gui/dialogs.hpp"

#include <gtest/gtest.h>

#include "dorvek_testkit/env_var.hpp"
#include "gui_fixture.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"

namespace vesk::gui {
namespace {

using Kind = DialogRequest::Kind;

TEST(Dialogs, ZenityIsStartedWithItsArgumentsAlone) {
  const FileFilter patches{"Dorvek Vesk patch", {"veskpatch"}};
  struct Case {
    DialogRequest request;
    std::vector<std::string> argv;
  };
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
  app->set_status("");
  {
    dorvek::testkit::EnvVar x11("DISPLAY", std::nullopt);
    dorvek::testkit::EnvVar wayland("WAYLAND_DISPLAY", std::nullopt);
    EXPECT_TRUE(app->ask(open).empty());
    EXPECT_EQ(app->status().text, "no file dialog here \u2014 install zenity");
  }
}

}  // namespace
}  // namespace vesk::gui
