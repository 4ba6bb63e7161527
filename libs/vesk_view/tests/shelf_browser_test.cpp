// The shelf browser's cache and openers, the library button's rule, the sample rows and their
// sizes, and the look of one row on the recording painter.

#include <gtest/gtest.h>

#include <fstream>

#include "editor_fixture.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_editor/samples/sample.hpp"
#include "vesk_editor/samples/sampling.hpp"
#include "vesk_editor/shelf/browser.hpp"
#include "vesk_view/paint/recording.hpp"
#include "vesk_view/shelf/row.hpp"

namespace vesk::editor::test {
namespace {

using shelf::DocRow;
using shelf::DocSource;

// Members are built in the order declared, and that order is needed: the scratch folder gives the
// paths, the variables point the library, preferences and MIDI settings into it, and only then is
// the editor made. Destruction runs backwards, so the editor goes while its folder and variables
// still stand.
struct Browser : ::testing::Test {
  QuietEnv env;
  Scratch t;
  EnvVar library{"VESK_LIBRARY", (t / "lib").string()};
  EnvVar prefs_file{"VESK_PREFS", (t / "prefs.toml").string()};
  EnvVar midi_file{"VESK_MIDI_CONFIG", (t / "midi.toml").string()};
  std::unique_ptr<Editor> e = editor_on(home_at(t.path));
  const Registry& registry = nodes::shared_registry();

  // A patch file on a shelf, named by its metadata when given.
  fs::path shelved(LibraryKind shelf, const std::string& name, const std::string& title = "") {
    // The smallest useful patch, one oscillator, is encoded and written straight to the shelf's
    // folder. The editor is not told, so the file shows up in the rows only after the next
    // refresh.
    GraphBuilder builder(registry);
    (void)builder.add("sine_osc");
    PatchMeta meta;
    meta.name = title;
    const fs::path path = e->user_library->document_path(shelf, name);
    // A name such as "bass/warm/pluck" lies two folders deep, and an output stream does not create
    // folders, so they are made first.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << encode_patch_file(builder.doc(), builder.history(), meta);
    return path;
  }
  // Names are read in row order, so comparing this list checks the sorting as well as the
  // contents.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const DocRow& row : e->shelf_browser.rows) out.push_back(row.name);
    return out;
  }
  // The bytes are no real audio; these tests only look at the file's name and length.
  static void write_bytes(const fs::path& path, size_t count) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(count, 'x');
  }
};

TEST_F(Browser, TheCacheListsPatchesThenPresetsWithTheRecentsAndFolders) {
  // shelved goes through user_library without checking it, so the test must stop here if no
  // library was found.
  ASSERT_TRUE(e->user_library);
  // The preset is written before the patches, so patches coming first in the rows is the cache's
  // doing and not the order of creation.
  shelved(LibraryKind::presets, "pads/glass", "Glass Pad");
  shelved(LibraryKind::patches, "lead");
  shelved(LibraryKind::patches, "bass/warm/pluck");
  // This folder lies beside the library root, not under it, so the file can reach the rows only
  // through the recents.
  const fs::path outside = t / "elsewhere" / "loose.veskpatch";
  {
    GraphBuilder builder(registry);
    fs::create_directories(outside.parent_path());
    std::ofstream(outside) << encode_patch_file(builder.doc(), builder.history(), PatchMeta{});
  }
  const fs::path gone = t / "elsewhere" / "gone.veskpatch";
  // The last one remembered is the newest. Two of the four name nothing on disk, and the refresh
  // has to drop exactly those two.
  e->recents.remember(recents::RecentDoc::path(gone));
  e->recents.remember(recents::RecentDoc::shelf(LibraryKind::patches, "deleted"));
  e->recents.remember(recents::RecentDoc::shelf(LibraryKind::presets, "pads/glass"));
  e->recents.remember(recents::RecentDoc::path(outside));

  shelf::refresh_shelf_cache(*e);
  // A reference into the editor, so the checks after the second refresh see the new contents
  // through it.
  const shelf::ShelfBrowser& b = e->shelf_browser;
  // Library rows first (patches, then presets), then the outside file's own row.
  EXPECT_EQ(names(), (std::vector<std::string>{"bass/warm/pluck", "lead", "pads/glass", "loose"}));
  // The title comes from the metadata inside the file, while the row's name stays the shelf path
  // "pads/glass".
  EXPECT_EQ(b.rows[2].title, "Glass Pad");
  EXPECT_EQ(b.rows[3].source, DocSource::file(outside));
  // Newest first: the outside file, then the preset; the missing file and document are gone from
  // the editor's recents too.
  EXPECT_EQ(b.recent, (std::vector<size_t>{3, 2}));
  // The recents hold documents, whereas b.recent holds indexes into rows: 3 is the outside file
  // and 2 the preset. Indexes are good only until the rows are built again.
  EXPECT_EQ(e->recents.entries, (std::vector{recents::RecentDoc::path(outside),
                                             recents::RecentDoc::shelf(LibraryKind::presets, "pads/glass")}));
  // Each level of a path is a folder of its own: "bass/warm/pluck" gives both "bass" and
  // "bass/warm", and "lead" gives none.
  EXPECT_EQ(b.folders, (std::vector<shelf::ShelfFolder>{{LibraryKind::patches, "bass"},
                                                        {LibraryKind::patches, "bass/warm"},
                                                        {LibraryKind::presets, "pads"}}));

  // A recent file deleted on disk leaves at the next refresh.
  fs::remove(outside);
  shelf::refresh_shelf_cache(*e);
  // The outside row was the last one, so removing it leaves the preset at index 2.
  EXPECT_EQ(b.recent, (std::vector<size_t>{2}));
  EXPECT_EQ(b.rows.size(), 3u);
  EXPECT_EQ(e->recents.entries.size(), 1u);
}

TEST(BrowserNoLibrary, TheCacheIsEmptyAndTheSamplesShelfListsNothing) {
  QuietEnv env;
  auto bare = editor_on(no_folders());
  // A stale row and folder are planted so that the refresh has to clear them; on an empty browser
  // the checks would pass even if it did nothing.
  bare->shelf_browser.rows.push_back(DocRow{});
  bare->shelf_browser.folders.emplace_back(LibraryKind::patches, "old");
  shelf::refresh_shelf_cache(*bare);
  EXPECT_TRUE(bare->shelf_browser.rows.empty());
  EXPECT_TRUE(bare->shelf_browser.folders.empty());
  const NodeId sampler = *bare->builder.add("sampler");
  // Opening succeeds without a library: the target is set and the list is simply empty.
  ASSERT_TRUE(shelf::open_sample_browser_on(*bare, sampler));
  EXPECT_TRUE(bare->shelf_browser.rows.empty());
  EXPECT_EQ(bare->shelf_browser.sample_target, sampler);
}

TEST_F(Browser, OpeningInEachModeResetsTheBrowser) {
  shelved(LibraryKind::patches, "lead");
  shelved(LibraryKind::presets, "keys");
  // Sizes count in thousands, so 1,500,000 bytes read "1.5 MB" below.
  write_bytes(e->user_library->dir(LibraryKind::samples) / "drums" / "kick.wav", 1'500'000);
  const NodeId sampler = *e->builder.add("sampler");
  shelf::ShelfBrowser& b = e->shelf_browser;

  // Samples mode: the shelf's files titled by their leaf, described by their size.
  ASSERT_TRUE(shelf::open_sample_browser_on(*e, sampler));
  ASSERT_EQ(b.rows.size(), 1u);
  EXPECT_EQ(b.rows[0].name, "drums/kick");
  EXPECT_EQ(b.rows[0].title, "kick");
  EXPECT_EQ(b.rows[0].description, "1.5 MB");
  EXPECT_EQ(b.rows[0].shelf, LibraryKind::samples);
  EXPECT_TRUE(b.recent.empty());
  // In this mode the samples shelf is the only one offered, so the patch and the preset on disk
  // stay out of the rows.
  EXPECT_EQ(b.shelves(), std::vector{LibraryKind::samples});

  // Gestures mode: the gesture rows, no recents, no folders.
  b.query = "kick";
  // The query, the selected row and the sample target are left over from the previous mode, and
  // opening the gestures must clear all three. A kept index of 3 would point past the new, empty
  // rows.
  b.selected = 3;
  shelf::open_gesture_browser(*e);
  EXPECT_TRUE(b.gestures);
  EXPECT_FALSE(b.sample_target);
  EXPECT_TRUE(b.rows.empty());
  EXPECT_TRUE(b.recent.empty());
  EXPECT_TRUE(b.folders.empty());
  EXPECT_TRUE(b.query.empty());
  EXPECT_EQ(b.selected, 0u);

  // ⌘P through the key hooks: library mode on the presets chip, patch and preset rows again.
  b.query = "x";
  b.drag = 1;
  // The hooks start empty and shelf_key_hooks fills them in, so the one used here is checked
  // before it is called.
  KeyHooks hooks;
  shelf::shelf_key_hooks(*e, hooks);
  ASSERT_TRUE(hooks.open_shelf_browser);
  hooks.open_shelf_browser(true);
  EXPECT_TRUE(b.open);
  EXPECT_TRUE(b.focus_search);
  EXPECT_FALSE(b.gestures);
  EXPECT_FALSE(b.drag);
  EXPECT_TRUE(b.query.empty());
  EXPECT_EQ(b.shelf_filter, LibraryKind::presets);
  // The presets filter is on, yet the patch is still in the rows: the filter does not decide what
  // the cache holds.
  EXPECT_EQ(names(), (std::vector<std::string>{"lead", "keys"}));
  // ⌘O: every shelf.
  hooks.open_shelf_browser(false);
  EXPECT_FALSE(b.shelf_filter);
}

TEST_F(Browser, TheSampleBrowserRefusesABlockThatPlaysNoFile) {
  const NodeId osc = *e->builder.add("sine_osc");
  // Two ways to be wrong: a real block of another kind, and a default id. Both must give the same
  // single status line and leave the browser closed, with no target.
  for (const NodeId block : {osc, NodeId{}}) {
    EXPECT_FALSE(shelf::open_sample_browser_on(*e, block));
    EXPECT_EQ(take_statuses(*e), std::vector<std::string>{"that block does not play a file"});
    EXPECT_FALSE(e->shelf_browser.open);
    EXPECT_FALSE(e->shelf_browser.sample_target);
  }
}

TEST_F(Browser, AShelfFileShowsItsSize) {
  const fs::path shelf = t / "sizes";
  // From 1,000,000 bytes on the size is in MB with one decimal. Below that, KB keep up to three
  // decimals without trailing zeros, so 1234 gives "1.234 KB" and 1000 gives "1 KB". 999,999 stays
  // in KB and is not rounded up.
  const std::vector<std::pair<size_t, std::string>> cases = {
      {1'500'000, "1.5 MB"}, {1'000'000, "1.0 MB"}, {999'999, "999.999 KB"}, {1234, "1.234 KB"},
      {1000, "1 KB"},        {999, "999 B"},        {0, "0 B"}};
  for (const auto& [bytes, text] : cases) {
    // Files are named by their size, which lets the listing below use 1234.wav again.
    const fs::path file = shelf / (std::to_string(bytes) + ".wav");
    write_bytes(file, bytes);
    EXPECT_EQ(shelf_size(e->storage, file), text) << bytes;
  }
  EXPECT_EQ(shelf_size(e->storage, shelf / "missing.wav"), "");
  EXPECT_EQ(shelf_size(e->storage, shelf), "");  // a folder has no size

  // The listed name and the file's name differ on purpose: the title "loop" must come from the
  // last part of the listed name, not from 1234.wav.
  const std::vector<userlib::ListedDoc> listing = {{"a/b/loop", shelf / "1234.wav"}, {"gone", shelf / "gone.wav"}};
  const std::vector<DocRow> rows = sample_shelf_rows(e->storage, listing);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "loop");
  EXPECT_EQ(rows[0].description, "1.234 KB");
  EXPECT_EQ(rows[0].source, DocSource::library(shelf / "1234.wav"));
  EXPECT_TRUE(rows[0].creator.empty() && rows[0].tags.empty());
  // A listed file that is gone keeps its row and only lacks a size.
  EXPECT_EQ(rows[1].description, "");
}

TEST_F(Browser, TheLibraryButtonStaysOffSubgridsAndTheClipEditor) {
  EXPECT_TRUE(shelf::library_button_shown(*e));
  e->selection.set_nodes(std::vector{*e->builder.add("sine_osc")});
  // Wrapping the selected block gives a shell whose inside can be entered; the button must go
  // while that subgrid is shown.
  const NodeId shell = *e->containerize_selection();
  e->enter_subgrid(shell);
  EXPECT_FALSE(shelf::library_button_shown(*e));
  e->ascend_to(0);
  EXPECT_TRUE(shelf::library_button_shown(*e));
  // Any id will do here, as the rule asks whether a clip is open and not which one. It is reset
  // before the button is pressed.
  e->open_clip = shell;
  EXPECT_FALSE(shelf::library_button_shown(*e));
  e->open_clip.reset();

  shelved(LibraryKind::patches, "lead");
  // A filter left over from earlier must be cleared by the button. The row for "lead" shows that
  // the press also refreshes the cache, since the file was only just written.
  e->shelf_browser.shelf_filter = LibraryKind::presets;
  shelf::press_library_button(*e);
  EXPECT_TRUE(e->shelf_browser.open);
  EXPECT_FALSE(e->shelf_browser.shelf_filter);
  EXPECT_EQ(names(), std::vector<std::string>{"lead"});
}

TEST(ShelfRow, TheSubtitleFollowsTheDescriptionNameAndTags) {
  DocRow row;
  row.name = "bass/Pluck";
  EXPECT_EQ(shelf::row_subtitle(row), "bass/Pluck");
  row.tags = {"dark", "warm"};
  EXPECT_EQ(shelf::row_subtitle(row), "bass/Pluck  \u00b7  dark warm");
  // The description takes the name's place and is not added to it; the tags follow either one,
  // joined by blanks.
  row.description = "round";
  EXPECT_EQ(shelf::row_subtitle(row), "round  \u00b7  dark warm");
}

TEST(ShelfRow, PaintsItsTextsWhereTheyGoAndCutsALongSubtitle) {
  DocRow row;
  row.title = "Pluck";
  row.name = "bass/Pluck";
  row.creator = "ana";
  // The recording painter makes each character half its size wide, so 200 of them at 9 points need
  // 900 points where only 264 are free.
  row.description = std::string(200, 'w');
  paint::RecordingPainter painter;
  const paint::Rect rect{10, 20, 310, 50};
  // Depth 2 indents by 24: the fill starts at 10 + 24 = 34 and the title 6 further in, at 40. On
  // the right the creator ends 6 short of the edge, 310 - 6 = 304.
  const shelf::ShelfRowPainted drawn = shelf::paint_shelf_row(painter, rect, row, true, true, 2);
  const auto fills = painter.of(paint::Shape::Kind::RectFilled);
  ASSERT_EQ(fills.size(), 1u);  // selected wins over hovered
  EXPECT_EQ(fills[0].fill, shelf::kShelfRowSelected);
  EXPECT_FLOAT_EQ(fills[0].points[0].x, 34);  // 12 points in per depth
  EXPECT_FLOAT_EQ(drawn.title.x0, 40);
  EXPECT_FLOAT_EQ(drawn.title.y0, 23);
  EXPECT_FLOAT_EQ(drawn.subtitle.y1, 47);
  EXPECT_FLOAT_EQ(drawn.creator.x1, 304);
  EXPECT_FLOAT_EQ(drawn.creator.y0, 24);
  EXPECT_TRUE(drawn.subtitle_text.ends_with("\u2026"));
  EXPECT_LE(drawn.subtitle.x1 - drawn.subtitle.x0, 300 - 24 - 12);  // the width less the indent less 12
  EXPECT_LE(drawn.subtitle.x1, 310 - 6);                             // short of the right edge
  const auto texts = painter.of(paint::Shape::Kind::Text);
  // The texts are recorded in the order drawn: title, subtitle, creator. The indexes below rely on
  // it.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_FLOAT_EQ(texts[0].font.size, 11.5f);
  EXPECT_EQ(texts[0].fill, shelf::kShelfRowTitle);
  EXPECT_FLOAT_EQ(texts[1].font.size, 9.0f);
  EXPECT_EQ(texts[1].fill, shelf::kShelfRowSubtitle);
  EXPECT_FLOAT_EQ(texts[2].font.size, 8.0f);
  EXPECT_EQ(texts[2].fill, shelf::kShelfRowCreator);

  // Unselected and not hovered: no fill; an empty subtitle draws nothing.
  paint::RecordingPainter plain;
  // The name has to be cleared along with the description, because the subtitle falls back on it.
  // Only the title is then left to draw.
  row.description.clear();
  row.name.clear();
  row.creator.clear();
  (void)shelf::paint_shelf_row(plain, rect, row, false, false, 0);
  EXPECT_TRUE(plain.of(paint::Shape::Kind::RectFilled).empty());
  EXPECT_EQ(plain.of(paint::Shape::Kind::Text).size(), 1u);
}

}  // namespace
}  // namespace vesk::editor::test
