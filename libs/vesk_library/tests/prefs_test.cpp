// Preferences and recents: defaults, the file's exact form, the ring, the panel width, and the
// missing configuration folder.

#include <gtest/gtest.h>

#include "scratch.hpp"
#include "vesk_library/prefs.hpp"

using namespace vesk;
using namespace vesk::prefs;
using vesk::recents::RecentDoc;
using vesk::recents::Recents;
using vesk::storage::Fs;
using vesk::storage::PlatformDir;
using vesk::storage::Storage;
namespace fs = std::filesystem;
namespace vt = vesk::testing;
using vt::read_file;
using vt::Scratch;

namespace {

// Gives each test its own scratch folder and storage. Members are built in this order, and `s` is
// made from `t`, so `t` has to come first. `VESK_PREFS` is held without a value because a path in
// it would take the place of the one `file()` expects.
class PrefsTest : public ::testing::Test {
 protected:
  Scratch t;
  vt::EnvVar prefs{"VESK_PREFS", std::nullopt};
  Storage s = vt::scratch_storage(t);
  fs::path file() const { return t / "config/dorvek-vesk/prefs.toml"; }
};

// A machine that knows no folders at all.
using vesk::testing::NoFolders;

}  // namespace

TEST_F(PrefsTest, DefaultsWithoutAFile) {
  EXPECT_EQ(prefs_path(s), file());
  const Prefs p = Prefs::load(s);
  EXPECT_EQ(p, Prefs{});
  EXPECT_FALSE(p.library_root);
  EXPECT_EQ(p.creator_or_blank(), "");
  EXPECT_TRUE(p.recent.entries.empty());
  EXPECT_FALSE(p.bindings_panel);
  EXPECT_EQ(p.panel_width(), 300.0f);
  // An update that changes nothing succeeds without creating the file.
  ASSERT_TRUE(Prefs::update(s, [](Prefs&) {}));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(PrefsTest, OnlyTheCreatorIsWritten) {
  auto p = Prefs::update(s, [](Prefs& p) { p.creator = "Ann"; });
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->creator_or_blank(), "Ann");
  // Values still at their defaults are left out, so one set creator gives the header and a single
  // line.
  EXPECT_EQ(read_file(file()), std::string(kPrefsHeader) + "creator = \"Ann\"\n");
  EXPECT_EQ(kPrefsHeader.substr(kPrefsHeader.size() - 2), "\n\n");
  ASSERT_TRUE(Prefs::update(s, [](Prefs& p) { p.creator.reset(); }));
  // Clearing the last value keeps the file, with just its header, rather than deleting it.
  EXPECT_EQ(read_file(file()), std::string(kPrefsHeader));
}

TEST_F(PrefsTest, EveryKeyRoundTripsInOrder) {
  // The fields are set in another order than the file lists them, so the text below shows that the
  // writer fixes the order. Recents are written newest first: the preset, remembered last, comes
  // before the path.
  ASSERT_TRUE(Prefs::update(s, [](Prefs& p) {
    p.bindings_panel = true;
    p.bindings_panel_width = 410;
    p.collapsed = {"patches", "patches/demos", "recent"};
    p.recent.remember(RecentDoc::path("/somewhere/take.veskpatch"));
    p.recent.remember(RecentDoc::shelf(LibraryKind::presets, "pads/glass-pad"));
    p.creator = "Ann";
    p.library_root = "/music/Vesk Library";
  }));
  EXPECT_EQ(read_file(file()), std::string(kPrefsHeader) +
                                   "library_root = \"/music/Vesk Library\"\n"
                                   "creator = \"Ann\"\n"
                                   "collapsed = [\"patches\", \"patches/demos\", \"recent\"]\n"
                                   "bindings_panel = true\n"
                                   "bindings_panel_width = 410\n"
                                   "\n[[recent]]\nkind = \"presets\"\nname = \"pads/glass-pad\"\n"
                                   "\n[[recent]]\npath = \"/somewhere/take.veskpatch\"\n");
  const Prefs p = Prefs::load(s);
  EXPECT_EQ(p.library_root, fs::path("/music/Vesk Library"));
  ASSERT_EQ(p.recent.entries.size(), 2u);
  EXPECT_EQ(p.recent.entries[0], RecentDoc::shelf(LibraryKind::presets, "pads/glass-pad"));
  EXPECT_EQ(p.panel_width(), 410.0f);
}

TEST_F(PrefsTest, BrokenFilesReadAsDefaults) {
  // 70000 is past the 65535 a `uint16_t` holds. The capital in "Presets" matches no kind, and that
  // entry has no path to fall back on; the last entry has neither kind nor path.
  const std::string cases[] = {
      "creator = 5\n",
      "bindings_panel_width = 70000\n",
      "[[recent]]\nkind = \"Presets\"\nname = \"x\"\n",
      "[[recent]]\nname = \"x\"\n",
  };
  for (const auto& text : cases) {
    vt::put_file(file(), "creator = \"Ann\"\n" + text);
    // One bad value discards the whole file: the creator "Ann" on the first line isn't kept
    // either.
    EXPECT_EQ(Prefs::load(s), Prefs{}) << text;
  }
  // A kind that names no shelf falls back to the file form when a path is there; unknown keys pass.
  vt::put_file(file(), "future = 1\n[[recent]]\nkind = \"bogus\"\npath = \"/x.veskpatch\"\n");
  const Prefs p = Prefs::load(s);
  ASSERT_EQ(p.recent.entries.size(), 1u);
  EXPECT_EQ(p.recent.entries[0], RecentDoc::path("/x.veskpatch"));
}

TEST_F(PrefsTest, PanelWidth) {
  struct Case {
    float width;
    std::optional<uint16_t> stored;
    float read_back;
  };
  // Storing rounds to a whole number and keeps it within `uint16_t`: 301.5 gives 302, -5 gives 0
  // and 1e6 gives 65535. Widths less than 1 from the default 300, such as 300.9 and 299.2, store
  // nothing. The limits of 220 and 640 apply only on reading, so 120 is stored as 120 and read
  // back as 220.
  const Case cases[] = {
      {300.0f, std::nullopt, 300.0f}, {300.9f, std::nullopt, 300.0f}, {299.2f, std::nullopt, 300.0f},
      {301.5f, 302, 302.0f},          {120.0f, 120, 220.0f},          {900.4f, 900, 640.0f},
      {-5.0f, 0, 220.0f},             {1e6f, 65535, 640.0f},
  };
  for (const auto& c : cases) {
    Prefs p;
    p.set_bindings_panel(true, c.width);
    EXPECT_EQ(p.bindings_panel_width, c.stored) << c.width;
    EXPECT_EQ(p.panel_width(), c.read_back) << c.width;
  }
}

TEST(Recents, RingOfEightWithoutDuplicates) {
  Recents r;
  // Nine entries go into a ring of eight. The newest is at the front, so p8 leads and p0, the
  // oldest, falls off the end.
  for (int i = 0; i < 9; ++i) r.remember(RecentDoc::shelf(LibraryKind::patches, "p" + std::to_string(i)));
  ASSERT_EQ(r.entries.size(), 8u);
  EXPECT_EQ(r.entries.front(), RecentDoc::shelf(LibraryKind::patches, "p8"));
  EXPECT_EQ(r.entries.back(), RecentDoc::shelf(LibraryKind::patches, "p1"));  // p0 dropped

  // p4 is already in the list, so it moves to the front and pushes nothing out.
  r.remember(RecentDoc::shelf(LibraryKind::patches, "p4"));
  EXPECT_EQ(r.entries.size(), 8u);
  EXPECT_EQ(r.entries.front(), RecentDoc::shelf(LibraryKind::patches, "p4"));

  Recents files;
  // `fs::path` compares element by element, so the doubled slash makes no difference: the third
  // call finds the first entry again and moves it to the front, leaving two entries.
  files.remember(RecentDoc::path("/a//b/x.veskpatch"));
  files.remember(RecentDoc::shelf(LibraryKind::patches, "x"));
  files.remember(RecentDoc::path("/a/b/x.veskpatch"));
  ASSERT_EQ(files.entries.size(), 2u);
  EXPECT_EQ(std::get<RecentDoc::Path>(files.entries[0].entry).path, fs::path("/a/b/x.veskpatch"));
  EXPECT_NE(RecentDoc::shelf(LibraryKind::patches, "x"), RecentDoc::shelf(LibraryKind::presets, "x"));
  // The same text as a shelf name and as a file path makes two different documents.
  EXPECT_NE(RecentDoc::shelf(LibraryKind::patches, "/x"), RecentDoc::path("/x"));
}

TEST(Prefs, NoConfigDirectory) {
  vt::EnvVar prefs("VESK_PREFS", std::nullopt);
  // With neither the variable nor a config folder there is no path at all. Loading still gives the
  // defaults, while an update has nowhere to write and returns an error.
  const Storage s(std::make_shared<NoFolders>());
  EXPECT_EQ(prefs_path(s), std::nullopt);
  EXPECT_EQ(Prefs::load(s), Prefs{});
  auto r = Prefs::update(s, [](Prefs& p) { p.creator = "x"; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "this system has no config directory");
}

TEST(Prefs, PrefsVariableNamesTheWholeFile) {
  Scratch t;
  // The storage knows no folders, so the path can come only from the variable. The test doesn't
  // create `elsewhere/deep` itself; the update has to.
  vt::EnvVar prefs("VESK_PREFS", (t / "elsewhere/deep/my.toml").string());
  const Storage s(std::make_shared<NoFolders>());
  ASSERT_TRUE(Prefs::update(s, [](Prefs& p) { p.collapsed = {"recent"}; }));
  EXPECT_TRUE(fs::exists(t / "elsewhere/deep/my.toml"));
  // The lock file's name is the whole preferences file name with ".lock" added, and it stays after
  // the update.
  EXPECT_TRUE(fs::exists(t / "elsewhere/deep/my.toml.lock"));
  EXPECT_EQ(Prefs::load(s).collapsed, std::vector<std::string>{"recent"});
}
