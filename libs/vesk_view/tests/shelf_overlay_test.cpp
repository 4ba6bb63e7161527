// The shelf browser overlay's frame in the editor core: its keys, choosing a row by mode, drags
// onto folder headers, the modes' texts, the tree's prompts, the dispatch of every action and
// prompt commit, the menus' entries, and the look of a section header on the recording painter.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "editor_fixture.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_editor/shelf/browser.hpp"
#include "vesk_editor/shelf/tree.hpp"
#include "vesk_view/paint/recording.hpp"
#include "vesk_view/shelf/overlay.hpp"

namespace vesk::editor::test {
namespace {

using shelf::DocRow;
using shelf::ShelfPrompt;
using shelf::TreeAction;

constexpr LibraryKind P = LibraryKind::patches;
constexpr LibraryKind Pr = LibraryKind::presets;

struct Overlay : ::testing::Test {
  QuietEnv env;
  Scratch t;
  EnvVar library{"VESK_LIBRARY", (t / "lib").string()};
  EnvVar prefs_file{"VESK_PREFS", (t / "prefs.toml").string()};
  EnvVar midi_file{"VESK_MIDI_CONFIG", (t / "midi.toml").string()};
  // Declared last because the editor looks up its library and settings while it is made, so the
  // scratch folder and the variables above must already be in place.
  std::unique_ptr<Editor> e = editor_on(home_at(t.path));

  // The patch is written to disk behind the editor's back; the browser lists it once it is opened
  // or refreshed.
  void shelved(LibraryKind shelf, const std::string& name) {
    GraphBuilder builder(nodes::shared_registry());
    (void)builder.add("sine_osc");
    const fs::path path = e->user_library->document_path(shelf, name);
    fs::create_directories(path.parent_path());
    std::ofstream(path) << encode_patch_file(builder.doc(), builder.history(), PatchMeta{});
  }
  // Three patches (lead, bass/Sub, bass/Pluck's row order as listed) and one preset, open.
  void three_and_one() {
    // All four files must be there before the browser opens, since opening is what reads the
    // shelves into rows.
    shelved(P, "lead");
    shelved(P, "bass/Sub");
    shelved(P, "bass/Pluck");
    shelved(Pr, "keys/EP");
    shelf::open_library_browser(*e);
  }
  // All the given keys go into a single frame, as presses without modifiers. Keys that should act
  // one after the other need a frame each.
  static FrameInput keys(std::initializer_list<Key> pressed) {
    FrameInput in;
    for (const Key k : pressed) in.keys.push_back(KeyEvent{k, true, false, mods::kNone, false});
    return in;
  }
  // Rows are found by name because moves and refreshes change their indexes. A name that is
  // missing is reported as a failure, and 0 is returned only so that the test can go on.
  size_t row_of(const std::string& name) const {
    const auto& rows = e->shelf_browser.rows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].name == name) return i;
    ADD_FAILURE() << name;
    return 0;
  }
  // One list frame with the panel reporting `report` (its chip the browser's own unless `chip`).
  void frame(FrameInput in, shelf::PanelReport report = {}, std::optional<std::pair<float, float>> pointer = {},
             bool released = false, bool pressed = false, std::optional<std::optional<LibraryKind>> chip = {}) {
    // browser_step takes the keys first and decides what the frame is. When it does not answer
    // List, for instance because a prompt is up or the browser has just closed, there is no list
    // to build and the panel's report is ignored.
    if (shelf::browser_step(*e, in) != shelf::BrowserStep::List) return;
    const shelf::BrowserFrame f = shelf::build_browser_frame(*e, in);
    // The filter in the report is compared with the browser's own, so it has to repeat the current
    // one or the frame would count as a press on a chip. The outer optional of chip says whether a
    // chip was pressed, the inner one which shelf, with nothing meaning every shelf.
    report.filter = chip ? *chip : e->shelf_browser.shelf_filter;
    shelf::finish_browser_frame(*e, f, std::move(report), pointer, released, pressed);
  }
};

TEST_F(Overlay, KeysInOneTableOfFrames) {
  three_and_one();
  shelf::ShelfBrowser& b = e->shelf_browser;
  // Each step starts from the state the one before left behind, so their order matters and none
  // can be run alone.
  struct Step {
    std::string what;
    std::function<void()> run;
    bool open;
    size_t selected;
    bool prompt;
  };
  // Four rows give indexes 0 to 3. With 1 selected, Up and Down together lead to 2; if both were
  // applied the selection would be back at 1, so Down wins outright. Two more presses of Down go
  // to 3 and stay there.
  const Step steps[] = {
      {"ArrowUp on the first row stays", [&] { frame(keys({Key::ArrowUp})); }, true, 0, false},
      {"ArrowDown moves", [&] { frame(keys({Key::ArrowDown})); }, true, 1, false},
      {"both at once move down", [&] { frame(keys({Key::ArrowUp, Key::ArrowDown})); }, true, 2, false},
      {"ArrowDown on the last stays", [&] { frame(keys({Key::ArrowDown})), frame(keys({Key::ArrowDown})); }, true, 3,
       false},
      {"typing resets the selection", [&] { frame({}, shelf::PanelReport{.query_changed = true}); }, true, 0, false},
      {"a chip resets it too",
       [&] {
         // The selection is moved to 1 first; it stood at 0 already, and the chip's reset could
         // not be seen otherwise.
         frame(keys({Key::ArrowDown}));
         frame({}, {}, {}, false, false, std::optional<LibraryKind>(Pr));
       },
       true, 0, false},
      {"a prompt opens", [&] { shelf::open_folder_prompt(*e, P); }, true, 0, true},
      {"Escape closes only the prompt", [&] { frame(keys({Key::Escape})); }, true, 0, false},
      {"a second closes the browser", [&] { frame(keys({Key::Escape})); }, false, 0, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.run();
    EXPECT_EQ(b.open, s.open);
    EXPECT_EQ(b.selected, s.selected);
    // The prompt is checked at every step, which shows that the first Escape is used up by the
    // prompt and never reaches the browser.
    EXPECT_EQ(e->shelf_prompt.has_value(), s.prompt);
  }
  EXPECT_EQ(b.shelf_filter, Pr) << "the chip stays after closing";

  // Enter with no visible rows does nothing and the browser stays open.
  shelf::open_library_browser(*e);
  // The query is set after opening, because opening clears it. With no visible rows Enter has
  // nothing to choose, so no swap is left pending either.
  e->shelf_browser.query = "nothing matches this";
  frame(keys({Key::Enter}));
  EXPECT_TRUE(b.open);
  EXPECT_FALSE(e->pending_swap);
}

TEST_F(Overlay, ChoosingARowByMode) {
  three_and_one();
  shelf::ShelfBrowser& b = e->shelf_browser;
  // A click opens even with Enter in the same frame; it opens the clicked row, not the selected one.
  b.selected = 0;
  // Index 0 is what Enter would take, so the document's name afterwards tells which of the two was
  // followed.
  frame(keys({Key::Enter}), shelf::PanelReport{.clicked = row_of("lead")});
  EXPECT_FALSE(b.open);
  EXPECT_EQ(e->document_ident, (shelf::DocIdent{"lead", P}));

  // A drag that starts on a row never opens it.
  shelf::open_library_browser(*e);
  // Both are reported for the same row in one frame. The drag wins: the row is held in b.drag, the
  // browser stays open and the document is still the earlier one.
  frame({}, shelf::PanelReport{.drag_start = row_of("bass/Sub"), .clicked = row_of("bass/Sub")});
  EXPECT_TRUE(b.open);
  EXPECT_EQ(b.drag, row_of("bass/Sub"));
  EXPECT_EQ(e->document_ident, (shelf::DocIdent{"lead", P}));

  // A File row opens by path (the shell loads it).
  const fs::path loose = t / "loose.veskpatch";
  // The file has to exist before the browser is opened, since a refresh drops recents whose file
  // is missing.
  std::ofstream(loose) << encode_patch_file(GraphBuilder(nodes::shared_registry()).doc(), History(), PatchMeta{});
  e->recents.remember(recents::RecentDoc::path(loose));
  shelf::open_library_browser(*e);
  (void)e->take_outbox();
  frame({}, shelf::PanelReport{.clicked = row_of("loose")});
  bool asked = false;
  // The editor does not read an outside file itself here. It puts an OpenPatch event with the path
  // into the outbox, which was emptied before the click so that no older event can pass for this
  // one.
  for (const EditorEvent& ev : e->take_outbox())
    if (const auto* open = std::get_if<EditorEvent::OpenPatch>(&ev.value)) asked = open->path == loose;
  EXPECT_TRUE(asked);

  // Samples mode: the target cleared and the sample loaded into the block.
  const NodeId sampler = *e->builder.add("sampler");
  ASSERT_TRUE(shelf::open_sample_browser_on(*e, sampler));
  // The row is put in by hand, as no sample lies on the shelf. Opening has set the selection back
  // to 0, so Enter takes this row.
  b.rows = {DocRow{shelf::DocSource::library(t / "kick.wav"), "kick", "kick", "", "", {}, LibraryKind::samples}};
  frame(keys({Key::Enter}));
  EXPECT_FALSE(b.open);
  // The target is cleared on choosing; left set, it would keep the browser in samples mode.
  EXPECT_FALSE(b.sample_target);

  // Gestures mode: the mode left, the gesture asked for (none is saved, so the line says so).
  shelf::open_gesture_browser(*e);
  b.rows = {DocRow{shelf::DocSource::library(t / "wob.veskgesture"), "wob", "wob", "", "", {}, LibraryKind::gestures}};
  (void)e->take_outbox();
  frame(keys({Key::Enter}));
  EXPECT_FALSE(b.open);
  EXPECT_FALSE(b.gestures);
  // Only the presence of a status line is checked, not its words. The mode is left even though
  // there is no such gesture to play.
  EXPECT_FALSE(take_statuses(*e).empty());
}

TEST_F(Overlay, DragsLandOnlyOnAHeaderOfTheirShelf) {
  three_and_one();
  shelf::ShelfBrowser& b = e->shelf_browser;
  // The two headers cover y 0 to 20 and y 40 to 60, with a gap between them that belongs to
  // neither.
  const std::vector<shelf::DropTarget> drops = {{Rect{0, 0, 100, 20}, Pr, "keys"}, {Rect{0, 40, 100, 60}, P, "bass"}};
  // Each release ends the drag, whether or not it landed, so every case has to start a new one.
  const auto drag_lead = [&] { b.drag = row_of("lead"); };

  drag_lead();
  // The pointer is well inside a header, but that header is on the presets shelf and lead is a
  // patch. The drag ends and the file stays where it was.
  frame({}, shelf::PanelReport{.drops = drops}, std::pair{50.0f, 10.0f}, true);
  EXPECT_FALSE(b.drag);
  EXPECT_TRUE(fs::exists(e->user_library->document_path(P, "lead"))) << "a presets header takes no patch";

  drag_lead();
  frame({}, shelf::PanelReport{.drops = drops}, std::pair{50.0f, 30.0f}, true);
  EXPECT_FALSE(b.drag);
  EXPECT_TRUE(fs::exists(e->user_library->document_path(P, "lead"))) << "released outside every header";

  drag_lead();
  // The point (100, 60) is the far corner of the bass header and still counts as inside, so lead
  // becomes bass/lead. The browser stays open for the next move.
  frame({}, shelf::PanelReport{.drops = drops}, std::pair{100.0f, 60.0f}, true);  // on the edge
  EXPECT_TRUE(fs::exists(e->user_library->document_path(P, "bass/lead")));
  EXPECT_TRUE(b.open);

  // A drag index past the rows after a refresh counts as none.
  b.drag = 999;
  // The pointer is over a patches header that would take a patch, so it is the index alone that
  // prevents a move.
  frame({}, shelf::PanelReport{.drops = drops}, std::pair{50.0f, 50.0f}, true);
  EXPECT_FALSE(b.drag);

  // A press outside the panel closes it, except while a menu is open.
  frame({}, shelf::PanelReport{.panel = Rect{0, 0, 10, 10}, .menu_open = true}, std::pair{50.0f, 50.0f}, false, true);
  EXPECT_TRUE(b.open);
  // The same press as before at (50, 50), outside the panel of 10 by 10. Only menu_open differs,
  // and now the browser closes.
  frame({}, shelf::PanelReport{.panel = Rect{0, 0, 10, 10}}, std::pair{50.0f, 50.0f}, false, true);
  EXPECT_FALSE(b.open);
}

TEST_F(Overlay, ModesTextsAndCounts) {
  three_and_one();
  shelf::ShelfBrowser& b = e->shelf_browser;
  FrameInput in;
  shelf::BrowserFrame f = shelf::build_browser_frame(*e, in);
  // The first number counts the rows that match and the second all rows; without a query or a
  // filter they are equal.
  EXPECT_EQ(f.footer, "4 of 4 \u2014 opening replaces the patch; drag a row onto a folder, right-click for more");
  EXPECT_EQ(f.chips, (std::vector<std::pair<LibraryKind, size_t>>{{P, 3}, {Pr, 1}}));
  b.drag = row_of("lead");
  // While a row is dragged the footer gives way to a hint naming that row, so the drag must be
  // reset before the other footers are checked.
  EXPECT_EQ(shelf::build_browser_frame(*e, in).footer, "drop lead on a folder");
  b.drag.reset();

  // Every section folded: the headers alone, no visible rows, the mode's empty text.
  b.collapsed = {"patches", "presets"};
  f = shelf::build_browser_frame(*e, in);
  // visible lists only the rows that the keys can reach, so folding empties it. shown is counted
  // before folding and therefore stays at 4.
  EXPECT_TRUE(f.visible.empty());
  EXPECT_EQ(f.empty_text, "nothing on any shelf matches");
  EXPECT_EQ(f.shown, 4u) << "folded sections still count";

  shelf::open_gesture_browser(*e);
  f = shelf::build_browser_frame(*e, in);
  // Gestures and samples are not library mode. Each has its own empty text and its own footer,
  // which says what choosing a row will do.
  EXPECT_FALSE(f.library_mode);
  EXPECT_EQ(f.empty_text, "no gestures saved yet \u2014 \u2318R records one");
  EXPECT_EQ(f.footer, "0 of 0 \u2014 Enter plays it on the live patch; knobs are restored when it ends");

  const NodeId sampler = *e->builder.add("sampler");
  ASSERT_TRUE(shelf::open_sample_browser_on(*e, sampler));
  f = shelf::build_browser_frame(*e, in);
  // The text names the actual folder, so it is built here from the library's own path and not
  // written out.
  EXPECT_EQ(f.empty_text,
            "no audio on your shelf yet \u2014 put files in " + e->user_library->dir(LibraryKind::samples).string());
  EXPECT_EQ(f.footer, "0 of 0 \u2014 loading replaces this block's audio");

  QuietEnv quiet;
  // An editor without folders has no library at all. The list is just as empty as above, but the
  // text must ask for a library root and not name a folder.
  auto bare = editor_on(no_folders());
  const NodeId other = *bare->builder.add("sampler");
  ASSERT_TRUE(shelf::open_sample_browser_on(*bare, other));
  EXPECT_EQ(shelf::build_browser_frame(*bare, in).empty_text,
            "no library is configured \u2014 set a library root in Settings");
}

TEST_F(Overlay, PromptsHeadingsValidityAndButtons) {
  // One name for each rule: an empty part, a step to the parent, a leading slash, a trailing slash
  // and a backslash.
  for (const char* bad : {"bass//warm", "../x", "/bass", "bass/", "bass\\warm"}) {
    SCOPED_TRACE(bad);
    // The fields are the row to move, the text typed, the folder being renamed and the shelf. With
    // no folder to rename, the prompt makes a new one and its button reads "Make".
    const ShelfPrompt p{ShelfPrompt::Folder{std::nullopt, bad, std::nullopt, P}};
    EXPECT_TRUE(shelf::prompt_warns(p));
    EXPECT_FALSE(shelf::prompt_valid(p));
    EXPECT_EQ(shelf::prompt_button(p), "Make");
  }
  const ShelfPrompt blank{ShelfPrompt::Folder{std::nullopt, "  ", std::nullopt, P}};
  // Blank text cannot be committed, but nothing wrong has been typed yet, so it gives no warning.
  // The two checks are therefore not opposites of each other.
  EXPECT_FALSE(shelf::prompt_warns(blank));
  EXPECT_FALSE(shelf::prompt_valid(blank));
  EXPECT_EQ(shelf::prompt_heading(blank), "New folder on patches");
  // Blanks around the name are ignored when it is judged.
  EXPECT_TRUE(shelf::prompt_valid(ShelfPrompt{ShelfPrompt::Folder{std::nullopt, " bass/warm ", std::nullopt, P}}));

  // Given a folder, the same prompt becomes a rename: the text starts as the current name, and the
  // heading and button change with it.
  shelf::open_folder_prompt(*e, P, "bass");
  ASSERT_TRUE(e->shelf_prompt);
  EXPECT_EQ(shelf::prompt_heading(*e->shelf_prompt), "Rename bass");
  EXPECT_EQ(std::get<ShelfPrompt::Folder>(e->shelf_prompt->value).text, "bass");
  EXPECT_EQ(shelf::prompt_button(*e->shelf_prompt), "Rename");

  EXPECT_EQ(shelf::prompt_heading(ShelfPrompt{ShelfPrompt::Import{"", P, ""}}), "Import onto patches");
  EXPECT_EQ(shelf::prompt_heading(ShelfPrompt{ShelfPrompt::Import{"keys", Pr, ""}}), "Import into presets \u00b7 keys");
  // An import needs a path, and blanks alone do not count as one.
  EXPECT_FALSE(shelf::prompt_valid(ShelfPrompt{ShelfPrompt::Import{"", P, "   "}}));
  EXPECT_EQ(shelf::prompt_button(ShelfPrompt{ShelfPrompt::InstallPack{"/x"}}), "Install");

  // A document known only as an outside recent file has no tags prompt.
  e->shelf_prompt.reset();
  // The name and the shelf match the request, so it is the row's source, a loose file and not a
  // library document, that makes open_tags_prompt return false and leave the prompt unset.
  e->shelf_browser.rows = {DocRow{shelf::DocSource::file(t / "loose.veskpatch"), "loose", "loose", "", "", {}, P}};
  EXPECT_FALSE(shelf::open_tags_prompt(*e, P, "loose"));
  EXPECT_FALSE(e->shelf_prompt);
}

TEST_F(Overlay, EveryActionAndPromptCommitDispatches) {
  three_and_one();
  // This returns a copy of the row, looked up at the moment a case runs. The copy matters because
  // an action may rebuild the rows it came from, and the late lookup because earlier cases have
  // changed the names.
  const auto row = [&](const std::string& name) { return e->shelf_browser.rows[row_of(name)]; };
  struct Case {
    std::string what;
    std::function<void()> run;
    std::function<void()> check;
  };
  // The cases form one sequence on the same files. Move turns lead into bass/lead; DeleteFolder
  // removes bass but puts its documents back on the shelf's root, so Sub and Pluck can be named
  // without a folder from there on; Sub then goes to low/Sub and, with the rename, to deep/Sub. A
  // case put in between must leave these names as the later ones expect them.
  const Case cases[] = {
      {"ToggleSection", [&] { shelf::dispatch_tree_action(*e, TreeAction{TreeAction::ToggleSection{"patches/bass", true}}); },
       [&] { EXPECT_TRUE(shelf::folder_collapsed(*e, P, "bass")); }},
      {"Move", [&] { shelf::dispatch_tree_action(*e, TreeAction{TreeAction::Move{row("lead"), "bass"}}); },
       [&] { EXPECT_TRUE(fs::exists(e->user_library->document_path(P, "bass/lead"))); }},
      {"NewFolder", [&] { shelf::dispatch_tree_action(*e, TreeAction{TreeAction::NewFolder{std::nullopt, Pr}}); },
       [&] { EXPECT_EQ(e->shelf_prompt, (ShelfPrompt{ShelfPrompt::Folder{std::nullopt, "", std::nullopt, Pr}})); }},
      {"Tags", [&] { shelf::dispatch_tree_action(*e, TreeAction{TreeAction::Tags{row("bass/Sub")}}); },
       [&] { EXPECT_EQ(shelf::prompt_heading(*e->shelf_prompt), "Tags for Sub"); }},
      {"RenameFolder", [&] { shelf::dispatch_tree_action(*e, TreeAction{TreeAction::RenameFolder{P, "bass"}}); },
       [&] { EXPECT_EQ(shelf::prompt_heading(*e->shelf_prompt), "Rename bass"); }},
      {"InstallPack", [&] { shelf::dispatch_tree_action(*e, TreeAction{TreeAction::InstallPack{}}); },
       [&] { EXPECT_EQ(e->shelf_prompt, (ShelfPrompt{ShelfPrompt::InstallPack{}})); }},
      {"Import without the shell's dialog", [&] { shelf::dispatch_tree_action(*e, TreeAction{TreeAction::Import{"", Pr}}); },
       [&] { EXPECT_EQ(e->shelf_prompt, (ShelfPrompt{ShelfPrompt::Import{"", Pr, ""}})); }},
      {"Import with it",
       [&] {
         // The flag is on for this one dispatch only, so that the cases after it run without the
         // shell's dialog again.
         e->shelf_browser.host_imports = true;
         shelf::dispatch_tree_action(*e, TreeAction{TreeAction::Import{"keys", Pr}});
         e->shelf_browser.host_imports = false;
       },
       [&] {
         // With the shell's dialog no prompt may open. The request leaves as an event instead,
         // carrying the shelf, the folder and the folder's full path on disk.
         EXPECT_FALSE(e->shelf_prompt);
         bool queued = false;
         for (const EditorEvent& ev : e->take_outbox())
           if (const auto* i = std::get_if<EditorEvent::ImportPatches>(&ev.value))
             queued = i->shelf == Pr && i->folder == "keys" &&
                      i->folder_path == (e->user_library->dir(Pr) / "keys").string();
         EXPECT_TRUE(queued);
       }},
      {"ResetLayout", [&] { shelf::dispatch_tree_action(*e, TreeAction{TreeAction::ResetLayout{}}); },
       [&] { EXPECT_EQ(take_statuses(*e), std::vector<std::string>{"reset: 0 document(s) back in place"}); }},
      {"DeleteFolder", [&] { shelf::dispatch_tree_action(*e, TreeAction{TreeAction::DeleteFolder{P, "bass"}}); },
       [&] { EXPECT_TRUE(fs::exists(e->user_library->document_path(P, "Sub"))); }},
      // Commits.
      {"New folder… from a row's Move to makes it and moves the row",
       [&] { shelf::commit_prompt(*e, ShelfPrompt{ShelfPrompt::Folder{row("Sub"), " low ", std::nullopt, P}}); },
       [&] { EXPECT_TRUE(fs::exists(e->user_library->document_path(P, "low/Sub"))); }},
      {"a refused name leaves the row",
       [&] { shelf::commit_prompt(*e, ShelfPrompt{ShelfPrompt::Folder{row("Pluck"), "../up", std::nullopt, P}}); },
       [&] { EXPECT_TRUE(fs::exists(e->user_library->document_path(P, "Pluck"))); }},
      {"a rename", [&] { shelf::commit_prompt(*e, ShelfPrompt{ShelfPrompt::Folder{std::nullopt, "deep", "low", P}}); },
       [&] { EXPECT_TRUE(fs::exists(e->user_library->document_path(P, "deep/Sub"))); }},
      {"tags typed \"a, b\" reach the operation as one entry",
       [&] { shelf::commit_prompt(*e, ShelfPrompt{ShelfPrompt::Tags{row("Pluck"), {"old"}, "a, b"}}); },
       [&] { EXPECT_EQ(row("Pluck").tags, (std::vector<std::string>{"old", "a", "b"})); }},
      {"an install refused with the library's text",
       [&] { shelf::commit_prompt(*e, ShelfPrompt{ShelfPrompt::InstallPack{"  /no/pack  "}}); },
       [&] {
         // The path was typed with blanks around it, and the line begins with "/no/pack", so the
         // commit trims it before use.
         const auto lines = take_statuses(*e);
         // The count is asserted and not just expected, because the next line reads the first
         // entry.
         ASSERT_EQ(lines.size(), 1u);
         EXPECT_TRUE(lines[0].starts_with("/no/pack is not a pack")) << lines[0];
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A prompt or an event left by the case before could satisfy this case's check, or break one
    // that expects no prompt or one exact status, so both are cleared first.
    e->shelf_prompt.reset();
    (void)e->take_outbox();
    // Running and checking are kept apart so that the check looks at the disk, the prompt and the
    // outbox once the whole action is over.
    c.run();
    c.check();
  }
}

TEST_F(Overlay, MenusEntries) {
  three_and_one();
  const auto& b = e->shelf_browser;
  // Reduces the entries to label and enabled, so that whole menus can be compared in order; the
  // actions are checked one by one below.
  const auto labels = [](const std::vector<shelf::TreeMenuEntry>& entries) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& entry : entries) out.emplace_back(entry.label, entry.enabled);
    return out;
  };
  const DocRow lead = b.rows[row_of("lead")];
  // The place where the document already lies is listed but disabled: the root for lead, and bass
  // for bass/Sub in the next menu. "New folder…" comes last and is enabled in both.
  EXPECT_EQ(labels(shelf::move_to_entries(lead, b.folders)),
            (std::vector<std::pair<std::string, bool>>{{"(shelf root)", false}, {"bass", true}, {"New folder\u2026", true}}));
  const DocRow sub = b.rows[row_of("bass/Sub")];
  const auto in_bass = shelf::move_to_entries(sub, b.folders);
  EXPECT_EQ(labels(in_bass),
            (std::vector<std::pair<std::string, bool>>{{"(shelf root)", true}, {"bass", false}, {"New folder\u2026", true}}));
  // The shelf's root is written as an empty folder name.
  EXPECT_EQ(in_bass[0].action, (TreeAction{TreeAction::Move{sub, ""}}));
  // The new folder action carries the row along, so that committing the prompt makes the folder
  // and moves the row into it.
  EXPECT_EQ(in_bass[2].action, (TreeAction{TreeAction::NewFolder{sub, P}}));

  EXPECT_EQ(shelf::chip_target(Pr), Pr);
  // With no chip chosen, new folders and imports go to the patches shelf.
  EXPECT_EQ(shelf::chip_target(std::nullopt), P);
  EXPECT_TRUE(shelf::import_button_hover(Pr).starts_with("Import patch files from anywhere on disk onto the presets shelf"));
  EXPECT_EQ(shelf::new_folder_hover(P), "New folder \u2014 on the patches shelf");
  const auto folder = shelf::folder_menu_entries(P, "bass");
  // Entries are picked by position, so adding one or changing their order in the folder menu
  // breaks these checks.
  EXPECT_EQ(folder[0].action, (TreeAction{TreeAction::Import{"bass", P}}));
  EXPECT_EQ(folder[2].action, (TreeAction{TreeAction::DeleteFolder{P, "bass"}}));
}

TEST(SectionHeader, IndentedPerSlashWithTheDropFill) {
  paint::RecordingPainter painter;
  shelf::Section folder;
  folder.title = "patches \u00b7 bass/warm";
  // The single slash gives one step of indent, 12 points; a folder directly on the shelf has no
  // slash and would get none.
  folder.folder = "bass/warm";
  folder.shelf = P;
  folder.rows = {1, 2};
  const paint::Rect rect{100, 50, 500, 70};
  const shelf::HeaderPainted p = shelf::paint_section_header(painter, rect, folder, true, true);
  // The fill starts at 100 + 12 = 112 and runs to the right edge. The label follows 16 further in,
  // and the count ends 6 short of the edge, at 494.
  EXPECT_EQ(p.fill, (paint::Rect{112, 50, 500, 70}));
  EXPECT_FLOAT_EQ(p.label.x0, 112 + 16);
  EXPECT_FLOAT_EQ(p.count.x1, 494);
  // Only the last part of the folder's path is shown, not the title, since the indent already
  // tells the depth.
  EXPECT_EQ(shelf::section_label(folder), "warm");
  const auto fills = painter.of(paint::Shape::Kind::RectFilled);
  // Both flags were passed as true, yet there is a single fill and it has the drop colour.
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].fill, shelf::kSectionDrop);
  EXPECT_FLOAT_EQ(fills[0].radius, 4.0f);
  const auto texts = painter.of(paint::Shape::Kind::Text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "warm");
  EXPECT_FLOAT_EQ(texts[0].font.size, 10.5f);
  EXPECT_EQ(texts[0].fill, paint::Color32::rgb(0xE8ECEF));
  // The second text is the number of rows in the section, here the two put in above.
  EXPECT_EQ(texts[1].text, "2");
  EXPECT_FLOAT_EQ(texts[1].font.size, 9.0f);
  EXPECT_EQ(texts[1].fill, paint::Color32::rgb(0x707882));

  // A shelf's top level: no indent, its title, no fill unless hovered.
  shelf::Section top;
  top.title = "patches";
  top.shelf = P;
  paint::RecordingPainter plain;
  const shelf::HeaderPainted q = shelf::paint_section_header(plain, rect, top, false, false);
  // With nothing filled the returned rectangle is empty. The label starts 13 in from the edge,
  // where a folder's starts 16 in from its indent.
  EXPECT_EQ(q.fill, paint::Rect{});
  EXPECT_FLOAT_EQ(q.label.x0, 113);
}

}  // namespace
}  // namespace vesk::editor::test
