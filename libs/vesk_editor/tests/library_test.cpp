// The editor and the user library: attaching it (factory content, preferences, parts, shelves),
// recents, patterns saved from and loaded into blocks, subgrids saved as parts.

#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "vesk_editor/editor/library.hpp"
#include "vesk_library/pack.hpp"
#include "vesk_library/prefs.hpp"

namespace vesk::editor::test {
namespace {

// What furnishing a new library with the small pack reports.
const std::vector<std::string> kFurnished = {"installed starter : 0 added, 0 replaced"};

// The pack holds a name and no items, which is why furnishing from it reports 0 added and 0
// replaced. Both the parse result and the finished pack are used without a check on the parse, so
// the manifest text here has to stay valid.
pack::Pack small_pack() { return pack::Pack::make(*pack::PackManifest::parse("name = \"starter\"\n"), {}); }

// Member order matters here. The two environment variables need the scratch folder's path, and the
// editor is built last, when both are already set. Members are destroyed in reverse, so the editor
// goes first, while its folder and variables still stand.
struct Library : ::testing::Test {
  QuietEnv env;
  Scratch t;
  EnvVar library{"VESK_LIBRARY", (t / "lib").string()};
  EnvVar prefs_file{"VESK_PREFS", (t / "prefs.toml").string()};
  std::unique_ptr<Editor> e = editor_on(home_at(t.path));

  // Goes through the builder rather than the document, so adding and renaming both count in the
  // history. Tests that compare history positions therefore take their starting point after the
  // last call of this.
  NodeId add(std::string_view kind, std::string_view name) {
    const NodeId id = *e->builder.add_node_at(e->current_scope(), kind, {});
    EXPECT_TRUE(e->builder.apply(cmd::Rename{id, std::string(name)}).has_value());
    return id;
  }
  // Empties the outbox as it reads. Events of other kinds are dropped, and a second call with
  // nothing done in between gives an empty list.
  std::vector<std::string> statuses() {
    std::vector<std::string> lines;
    for (const EditorEvent& event : e->take_outbox())
      if (const auto* s = std::get_if<EditorEvent::Status>(&event.value)) lines.push_back(s->text);
    return lines;
  }
  // Changes the stored preferences, not the editor's own fields. A test sees the change in the
  // editor after the next attach_user_library.
  void store_prefs(const std::function<void(prefs::Prefs&)>& change) {
    ASSERT_TRUE(prefs::Prefs::update(e->storage, change).has_value());
  }
};

// Uses no fixture, because the fixture would point the library variable at a scratch folder.
// Without folders the attach gives no library, raises no event and leaves the editor as it was.
TEST(LibraryAbsent, NothingChanges) {
  QuietEnv env;
  auto bare = editor_on(no_folders());
  EXPECT_FALSE(attach_user_library(*bare, small_pack()).has_value());
  EXPECT_FALSE(bare->prefs_attached);
  EXPECT_TRUE(bare->outbox().empty());
  EXPECT_FALSE(bare->parts_library);
}

TEST_F(Library, AttachingFurnishesAndTakesOverThePreferences) {
  store_prefs([](prefs::Prefs& p) {
    p.bindings_panel = true;
    p.bindings_panel_width = 100;
    p.collapsed = {"basses", "drums"};
    p.recent.remember(recents::RecentDoc::shelf(LibraryKind::patches, "lead"));
  });
  // A value already in the editor shows that attaching replaces the set: "old" must be gone
  // afterwards, not merged with the two stored names.
  e->shelf_browser.collapsed = {"old"};
  int renewed = 0;
  LibraryHooks hooks;
  // Both hooks raise the same counter, so the 2 expected below is the sum of their calls.
  hooks.renew_samples = [&] { ++renewed; };
  hooks.refresh_sample_views = [&] { ++renewed; };
  const std::optional<userlib::UserLibrary> opened = attach_user_library(*e, small_pack(), hooks);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->root, t / "lib");

  // Each line the furnishing reports is one status line.
  EXPECT_EQ(statuses(), kFurnished);
  EXPECT_TRUE(e->prefs_attached);
  EXPECT_TRUE(e->bindings_panel.open);
  // The stored width is brought into the range 220 to 640: 100 becomes 220 here, and 900 becomes
  // 640 further down.
  EXPECT_FLOAT_EQ(e->bindings_panel.width, 220.0f);
  EXPECT_EQ(e->shelf_browser.collapsed, (std::set<std::string>{"basses", "drums"}));
  EXPECT_EQ(e->recents.entries, std::vector{recents::RecentDoc::shelf(LibraryKind::patches, "lead")});
  EXPECT_TRUE(e->parts_library);
  EXPECT_EQ(e->renders_dir, t / "lib" / "renders");
  EXPECT_EQ(renewed, 2);

  store_prefs([](prefs::Prefs& p) { p.bindings_panel_width = 900; });
  attach_user_library(*e, small_pack());
  EXPECT_FLOAT_EQ(e->bindings_panel.width, 640.0f);
  // With no width stored, attaching must leave the editor's own width alone, so 333 survives.
  store_prefs([](prefs::Prefs& p) { p.bindings_panel_width.reset(); });
  e->bindings_panel.width = 333.0f;
  attach_user_library(*e, small_pack());
  EXPECT_FLOAT_EQ(e->bindings_panel.width, 333.0f);
}

TEST_F(Library, RememberingARecentAlwaysTellsTheShell) {
  // The second round remembers the same document again. The list stays at one entry, yet the shell
  // still gets its event. Taking the outbox in each round keeps the two counts apart.
  for (int i = 0; i < 2; ++i) {
    remember_recent(*e, recents::RecentDoc::shelf(LibraryKind::patches, "lead"));
    const std::vector<EditorEvent> events = e->take_outbox();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<EditorEvent::RecentsChanged>(events[0].value));
  }
  EXPECT_EQ(e->recents.entries.size(), 1u);
}

TEST_F(Library, PatternsGoToTheLibraryAndComeBackIntoABlock) {
  const NodeId from = add("sequencer", "Lead");
  const NodeId into = add("sequencer", "Seq");
  ASSERT_TRUE(e->builder.apply(cmd::SetArray{from, ControlId{e->registry->arrays("sequencer").front().control},
                                             std::vector<float>(16, 0.5f)})
                  .has_value());
  // No library has been attached in this test, and saving a pattern works all the same. Saving
  // also updates saved_sequences, so the name is there without a reload.
  save_pattern_to_library(*e, from, "riff");
  EXPECT_EQ(statuses(), std::vector<std::string>{"saved \"riff\" to the library"});
  EXPECT_EQ(e->saved_sequences, std::vector<std::string>{"riff"});

  // Wrapping the block in a shell puts it one grid deeper. The history entry must then carry the
  // shell as its scope, the grid the block lives in.
  e->selection.set_nodes(std::vector{into});
  const NodeId shell = *e->containerize_selection();
  e->take_outbox();
  // Taken after the wrapping, so the difference of one below is the load alone: however much a
  // pattern sets, it is undone in one step.
  const size_t before = e->builder.history_position();
  EXPECT_TRUE(load_pattern_into(*e, into, "riff"));
  EXPECT_EQ(statuses().front(), "riff → Seq");
  EXPECT_EQ(e->builder.history_position(), before + 1);
  const TransactionRecord* entry = e->builder.history().entry(e->builder.history_position());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->label, "load riff into Seq");
  EXPECT_EQ(entry->scope, shell);

  EXPECT_FALSE(load_pattern_into(*e, into, "nothing here"));
  EXPECT_EQ(statuses().size(), 1u);
  // The pattern is handed over directly, so the refusal comes from the absent block and not from a
  // name lookup.
  EXPECT_FALSE(fill_pattern(*e, NodeId{7, 0}, "x", SequenceDoc{}));
  EXPECT_EQ(statuses(), std::vector<std::string>{"no block NodeId { index: 7, generation: 0 } to load into"});
}

TEST_F(Library, APatternThatFitsNothingLeavesNoUndoEntry) {
  const NodeId from = add("sequencer", "Lead");
  const NodeId gain = add("gain", "Level");
  save_pattern_to_library(*e, from, "x");
  // Drops the "saved" line, so that the single line expected below belongs to the load.
  e->take_outbox();
  const size_t before = e->builder.history_position();
  EXPECT_FALSE(load_pattern_into(*e, gain, "x"));
  const std::vector<std::string> lines = statuses();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("nothing in \"x\" lands in a Level")) << lines[0];
  EXPECT_EQ(e->builder.history_position(), before);
}

TEST_F(Library, SubgridsNeedALibraryAndAShell) {
  const NodeId gain = add("gain", "Level");
  save_subgrid_to_library(*e, gain, "bass", "", std::nullopt);
  EXPECT_EQ(statuses(), std::vector<std::string>{"no library to save the subgrid into"});
  ASSERT_TRUE(attach_user_library(*e, small_pack()));
  e->take_outbox();
  // A library is now attached, so the refusal has another cause: a plain gain block is not a
  // shell.
  save_subgrid_to_library(*e, gain, "bass", "", std::nullopt);
  const std::vector<std::string> refused = statuses();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].starts_with("library save failed: ")) << refused[0];

  e->selection.set_nodes(std::vector{gain});
  const NodeId shell = *e->containerize_selection();
  e->take_outbox();
  // The hook must run once for a successful save, so that the shelf can show the new part.
  int refreshed = 0;
  LibraryHooks hooks;
  hooks.refresh_shelf_cache = [&] { ++refreshed; };
  save_subgrid_to_library(*e, shell, "bass", "a bass", std::nullopt, hooks);
  EXPECT_EQ(statuses(), std::vector<std::string>{"saved \"bass\" to the library"});
  EXPECT_EQ(refreshed, 1);
}

}  // namespace
}  // namespace vesk::editor::test
