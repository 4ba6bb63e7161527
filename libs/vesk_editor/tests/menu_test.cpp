// The command menu's core: the command table against its checked-in copy, ranking and the result
// order, the enabling rules, every command's action, and the keys the open menu takes.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "editor_fixture.hpp"
#include "vesk_editor/overlays/menu.hpp"

namespace vesk::editor::test {
namespace {

using namespace overlays;
using I = MenuItem;

// ---- The table ---------------------------------------------------------------------------------

struct Row {
  // Text fields hold UTF-8 bytes, so ⌘, ⇧, ⌥, … and the minus sign are compared byte by byte with
  // what the menu's table holds.
  const char* label;
  const char* shortcut;
  const char* group;
  std::vector<std::string> keywords;
  // -1 marks a command the menu lists with no flag set. Zero or more marks one that is listed and
  // enabled only while the editor's shell_commands is on. The number belongs to the command and
  // not to its position: Settings carries 0 but sits near the end of Edit.
  int shell;
};

// The order of rows is part of the test, because row i is compared with kCommands[i] and the same
// index cast to MenuItem names the command. Some shortcuts are split into two literals, as in
// "\x98" "B": a hex escape takes every hex digit that follows it, so an unsplit B, E, F or 0 would
// become part of the escape. Letters such as N or L need no split.
const std::vector<Row> kTable = {
    {"New", "\xE2\x8C\x98N", "File", {"blank", "init"}, -1},
    {"Open\xE2\x80\xA6", "\xE2\x8C\x98O", "File", {"load", "browse", "preset"}, -1},
    {"Open File\xE2\x80\xA6", "\xE2\x87\xA7\xE2\x8C\x98O", "File", {"load", "browse", "preset"}, 1},
    {"Save", "\xE2\x8C\x98S", "File", {"write", "store"}, -1},
    {"Save to\xE2\x80\xA6", "\xE2\x8C\xA5\xE2\x8C\x98S", "File", {"write", "store"}, -1},
    {"Save As File\xE2\x80\xA6", "\xE2\x87\xA7\xE2\x8C\x98S", "File", {"write", "store"}, 3},
    {"Export a Copy\xE2\x80\xA6", "", "File", {"copy", "share"}, 4},
    {"Import to Library\xE2\x80\xA6", "", "File", {"add", "copy in"}, 7},
    {"Bounce\xE2\x80\xA6", "\xE2\x8C\x98" "B", "Samples", {"render", "wav", "export audio"}, -1},
    {"Load Sample\xE2\x80\xA6", "\xE2\x8C\x98L", "Samples", {"sampler", "audio file", "wav"}, -1},
    {"Collect Samples\xE2\x80\xA6", "", "Samples", {"audio", "wav"}, 5},
    {"Install Samples\xE2\x80\xA6", "", "Samples", {"audio", "wav"}, 6},
    {"Capture Gesture", "\xE2\x8C\x98R", "Gestures", {"record"}, 8},
    {"Play Gesture\xE2\x80\xA6", "\xE2\x87\xA7\xE2\x8C\x98R", "Gestures", {"replay"}, -1},
    {"Stop Gestures", "\xE2\x8C\x98.", "Gestures", {"halt"}, -1},
    {"Undo", "\xE2\x8C\x98Z", "Edit", {"revert"}, -1},
    {"Redo", "\xE2\x87\xA7\xE2\x8C\x98Z", "Edit", {"revert"}, -1},
    {"History", "\xE2\x8C\x98Y", "Edit", {"undo tree", "revert"}, -1},
    {"Scenes", "\xE2\x8C\x98" "E", "Edit", {"snapshot"}, -1},
    {"Bindings", "\xE2\x8C\x98J", "Edit", {"midi", "osc", "cc", "learn", "controller"}, -1},
    {"Containerize", "\xE2\x8C\x98G", "Edit", {"group", "subgrid"}, -1},
    {"Inline Subgrid", "\xE2\x87\xA7\xE2\x8C\x98G", "Edit", {"ungroup", "flatten"}, -1},
    {"Swap Kind\xE2\x80\xA6", "\xE2\x8C\x98K", "Edit", {"replace", "change module"}, -1},
    {"Settings\xE2\x80\xA6", "\xE2\x8C\x98,", "Edit", {"preferences", "audio device", "library root"}, 0},
    {"Zoom to Fit", "\xE2\x8C\xA5" "F", "View", {"frame", "fit"}, -1},
    {"Zoom In", "\xE2\x8C\x98+", "View", {"zoom", "scale"}, -1},
    {"Zoom Out", "\xE2\x8C\x98\xE2\x88\x92", "View", {"zoom", "scale"}, -1},  // U+2212, not a hyphen
    {"Actual Size", "\xE2\x8C\x98" "0", "View", {"zoom", "scale"}, -1},
    {"Auto Layout", "\xE2\x8C\xA5L", "View", {"arrange", "tidy"}, -1},
    {"Modulation wires", "\xE2\x8C\x98M", "View", {"cables", "hide"}, -1},
    {"Keyboard Shortcuts", "?", "View", {"keys", "help", "hotkeys"}, -1},
};

TEST(MenuTable, TheThirtyOneCommandsAreTheCheckedInTableByteForByte) {
  // An assertion and not an expectation: the loop below indexes kTable up to kMenuItems, so a
  // shorter table has to end the test here.
  ASSERT_EQ(kTable.size(), kMenuItems);
  for (size_t i = 0; i < kMenuItems; ++i) {
    const MenuCommand& c = kCommands[i];
    SCOPED_TRACE(kTable[i].label);
    EXPECT_EQ(c.label, kTable[i].label);
    EXPECT_EQ(c.shortcut, kTable[i].shortcut);
    EXPECT_EQ(group_name(c.group), kTable[i].group);
    std::vector<std::string> keywords;
    // Empty entries are dropped before the comparison, so a command with fewer keywords than its
    // list has places for still equals its row. The order of the remaining keywords counts.
    for (std::string_view k : c.keywords)
      if (!k.empty()) keywords.emplace_back(k);
    EXPECT_EQ(keywords, kTable[i].keywords);
    EXPECT_EQ(c.shell, kTable[i].shell);
  }
}

// ---- The fixture -------------------------------------------------------------------------------

struct Menu : ::testing::Test {
  // Declared before the editor, so it is constructed first and destroyed last, and is in place for
  // the editor's whole life.
  QuietEnv env;
  std::unique_ptr<Editor> e = editor_on(no_folders());
  KeyHooks hooks;
  std::vector<std::string> calls;  // what the hooks were asked, in order

  Menu() { install_hooks(); }
  // Each hook only appends a line to calls, with its argument where it has one. A test can
  // therefore tell which hook ran and with what, and an empty list proves that none did. The
  // lambdas capture this, so they are valid only as long as the fixture.
  void install_hooks() {
    hooks.new_patch = [this](bool park) { calls.push_back(park ? "new_patch parked" : "new_patch"); };
    hooks.open_shelf_browser = [this](bool presets) { calls.push_back(presets ? "shelf presets" : "shelf"); };
    hooks.save_document = [this] { calls.push_back("save_document"); };
    hooks.open_save_prompt = [this] { calls.push_back("open_save_prompt"); };
    hooks.open_bounce_prompt = [this] { calls.push_back("open_bounce_prompt"); };
    hooks.open_gesture_browser = [this] { calls.push_back("open_gesture_browser"); };
    hooks.open_sample_browser_on = [this](NodeId n) { calls.push_back("open_sample_browser_on " + n.text()); };
    hooks.persist_bindings_panel = [this] { calls.push_back("persist_bindings_panel"); };
  }
  // Adds to the grid being shown, not always the top one. The result is dereferenced unchecked, so
  // the kind and the position must be ones the builder accepts.
  NodeId add(std::string_view kind, Pos at = {}) { return *e->builder.add_node_at(e->current_scope(), kind, at); }
  // Sets the query without calling menu_query_changed, so the cursor is left alone; type() is the
  // helper for tests that look at the highlight. The list also depends on the editor's current
  // shell_commands flag.
  std::vector<I> matches(std::string query) {
    e->menu_query = std::move(query);
    return menu_matches(*e);
  }
  // The frame's keys as the open menu takes them.
  std::optional<MenuItem> keys(std::vector<Key> pressed) {
    // The input is local, so the consumed marks are lost on return. Tests that check those marks
    // build their own FrameInput. All keys passed in one call belong to one frame and carry no
    // modifiers.
    FrameInput input;
    for (Key k : pressed) input.keys.push_back(KeyEvent{k, true, false, mods::kNone, false});
    return menu_keys(*e, input, hooks);
  }
  // Goes through menu_query_changed as an edit of the field would, which puts the cursor on the
  // first enabled match and asks for a scroll.
  void type(std::string query) {
    e->menu_query = std::move(query);
    menu_query_changed(*e, hooks);
  }
  // Takes everything out of the outbox and keeps only the shell codes, in the order they were
  // queued. Events of other kinds are dropped.
  std::vector<ShellCommand> shell_events() {
    std::vector<ShellCommand> codes;
    for (const EditorEvent& event : e->take_outbox())
      if (const auto* c = std::get_if<EditorEvent::ShellCommand>(&event.value)) codes.push_back(c->code);
    return codes;
  }
  // Puts a new deck with one queued gesture in place of whatever deck the editor had. The ASSERT
  // leaves only this helper when it fails, not the calling test, and it requires the helper to
  // return void.
  void live_gesture() {
    auto deck = std::make_shared<GestureDeck>();
    deck->set_sample_rate(48000.0f);
    QueueRequest request;
    request.gesture.id = deck->next_id();
    ASSERT_TRUE(deck->queue(std::move(request)).has_value());
    e->attach_gesture_deck(deck);
  }
};

// ---- Ranking -----------------------------------------------------------------------------------

TEST_F(Menu, QueriesRankLabelsWordsKeywordsAndShortcutsInThatOrder) {
  std::vector<I> every_cmd;  // every listed command with ⌘ in its shortcut, in menu order
  for (size_t i = 0; i < kMenuItems; ++i)
    if (kCommands[i].shell < 0 && kCommands[i].shortcut.find("\xE2\x8C\x98") != std::string_view::npos)
      every_cmd.push_back(static_cast<I>(i));
  // Of the 23 commands listed without the shell flag, Zoom to Fit, Auto Layout and Keyboard
  // Shortcuts have no ⌘, which leaves 20. The count guards the loop above against collecting too
  // little and weakening the later comparison.
  ASSERT_EQ(every_cmd.size(), 20u);

  // The ranks are 0 for the start of the label, 1 for the start of a later word, 2 for elsewhere
  // in the label, 3 for a keyword and 4 for the shortcut; a lower rank comes first and ties keep
  // menu order. For "in", Inline Subgrid gets 0, Zoom In 1, Bindings 2 for its inner "in", and New
  // 3 through "init".
  struct Case {
    std::string query;
    bool shell;
    std::vector<std::pair<I, uint8_t>> want;
  };
  // A shortcut matches anywhere within it, so ⌘z finds Redo's ⇧⌘Z as well as Undo. Spelled-out
  // modifiers count as their symbols: "ctrl+n" finds New, whose table entry is ⌘N, and "SHIFT+"
  // finds the shortcuts with ⇧. Case and surrounding blanks are ignored.
  const std::vector<Case> cases = {
      {"zoom", false, {{I::ZoomToFit, 0}, {I::ZoomIn, 0}, {I::ZoomOut, 0}, {I::ActualSize, 3}}},
      {"in", false,
       {{I::InlineSubgrid, 0}, {I::ZoomIn, 1}, {I::Bindings, 2}, {I::Containerize, 2}, {I::SwapKind, 2}, {I::New, 3}}},
      {"ctrl+n", false, {{I::New, 4}}},
      {"\xE2\x8C\x98z", false, {{I::Undo, 4}, {I::Redo, 4}}},
      {"?", false, {{I::KeyboardShortcuts, 4}}},
      {"wav", false, {{I::Bounce, 3}, {I::LoadSample, 3}}},
      {"wav", true, {{I::Bounce, 3}, {I::LoadSample, 3}, {I::CollectSamples, 3}, {I::InstallSamples, 3}}},
      {"  save  ", false, {{I::Save, 0}, {I::SaveTo, 0}}},
      {"  save  ", true, {{I::Save, 0}, {I::SaveTo, 0}, {I::SaveAsFile, 0}}},
      {"SHIFT+", false, {{I::PlayGesture, 4}, {I::Redo, 4}, {I::InlineSubgrid, 4}}},
      // Letters, digits and spaces never look at shortcuts: ⌘J would hold "j".
      {"j", false, {}},
      {"\xC3\xA9", false, {}},  // é
      {"%", false, {}},         // a symbol no shortcut holds
      {"\xFF\xFEzoom", false, {}},  // bytes that are not UTF-8: two U+FFFD, a symbol
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + (c.shell ? " (shell)" : ""));
    e->shell_commands = c.shell;
    std::vector<I> want;
    for (const auto& [item, rank] : c.want) {
      want.push_back(item);
      // match_rank takes no editor, so the rank is the same whatever the flag says; shell_commands
      // only decides which commands menu_matches returns.
      EXPECT_EQ(match_rank(item, c.query), rank) << command_of(item).label;
    }
    EXPECT_EQ(matches(c.query), want);
  }
  // Set again here so that the next checks do not depend on which case came last; every_cmd holds
  // no shell commands.
  e->shell_commands = false;
  EXPECT_EQ(matches("\xE2\x8C\x98"), every_cmd);
  for (I item : every_cmd) EXPECT_EQ(match_rank(item, "\xE2\x8C\x98"), 4);
  // Empty and blank queries rank everything 0, and list every command the menu shows.
  EXPECT_EQ(match_rank(I::Settings, "   "), 0);
  // Eight rows of the table have a shell number, so 31 - 8 = 23 commands are listed.
  EXPECT_EQ(matches("").size(), kMenuItems - 8);
  // The Kelvin sign lower-cases to k.
  EXPECT_EQ(matches("\xE2\x84\xAA"), matches("k"));
  // Keyboard Shortcuts begins with k, so the folded sign counts as a match at the start of the
  // label.
  EXPECT_EQ(match_rank(I::KeyboardShortcuts, "\xE2\x84\xAA"), 0);
  // A 10,000-character query ranks nothing.
  EXPECT_TRUE(matches(std::string(10000, 'a')).empty());
  // The ⌘ in the middle makes this a query with a symbol, so the long input is also tried against
  // the shortcuts.
  EXPECT_TRUE(matches(std::string(5000, 'a') + "\xE2\x8C\x98" + std::string(5000, 'z')).empty());
  // The single bad byte becomes the three bytes of U+FFFD and the readable text after it is kept.
  EXPECT_EQ(valid_utf8("\xFFok"), "\xEF\xBF\xBDok");
}

// ---- Enabling ----------------------------------------------------------------------------------

TEST_F(Menu, CommandsRunOnlyWhenTheirRuleAndTheirHookAllow) {
  const std::vector<I> picking = {I::Containerize, I::InlineSubgrid, I::SwapKind};
  for (I item : picking) EXPECT_FALSE(enabled(item, *e, hooks));
  EXPECT_FALSE(enabled(I::LoadSample, *e, hooks));
  EXPECT_FALSE(enabled(I::PlayGesture, *e, hooks));
  EXPECT_FALSE(enabled(I::StopGestures, *e, hooks));
  for (size_t i = 0; i < kMenuItems; ++i)
    if (kCommands[i].shell >= 0) EXPECT_FALSE(enabled(static_cast<I>(i), *e, hooks));

  const NodeId gain = add("gain");
  e->selection.set_nodes(std::vector{gain});
  // One selected block is enough for all three. Inline Subgrid is enabled even for a gain, so its
  // rule here asks for a selection and not for a subgrid.
  for (I item : picking) EXPECT_TRUE(enabled(item, *e, hooks));
  EXPECT_FALSE(enabled(I::LoadSample, *e, hooks)) << "a gain block is no sampler";
  const NodeId sampler = add("sampler", {3, 0});
  e->selection.set_nodes(std::vector{sampler});
  EXPECT_TRUE(enabled(I::LoadSample, *e, hooks));

  e->attach_gesture_deck(std::make_shared<GestureDeck>());
  EXPECT_TRUE(enabled(I::PlayGesture, *e, hooks));
  EXPECT_FALSE(enabled(I::StopGestures, *e, hooks)) << "nothing live";
  // Replaces the empty deck attached above, so the only change is that something is now live.
  live_gesture();
  EXPECT_TRUE(enabled(I::StopGestures, *e, hooks));

  EXPECT_TRUE(enabled(I::Bounce, *e, hooks));
  // The hook is still installed, so the refusal below comes from the running flag alone, and calls
  // staying empty shows that the refusal happens before the hook.
  hooks.bounce_running = true;
  EXPECT_FALSE(enabled(I::Bounce, *e, hooks));
  EXPECT_FALSE(activate_menu_item(*e, hooks, I::Bounce));
  EXPECT_TRUE(calls.empty());
  hooks.bounce_running = false;

  // A hook left empty greys its command; Save also runs with the shell's own save.
  hooks = KeyHooks{};
  // The sampler is still selected and a deck is still attached, so Load Sample and Play Gesture
  // meet their own rules and fail only for want of a hook.
  for (I item : {I::New, I::Open, I::Save, I::SaveTo, I::Bounce, I::LoadSample, I::PlayGesture})
    EXPECT_FALSE(enabled(item, *e, hooks)) << command_of(item).label;
  e->routes_shell_keys = true;
  EXPECT_TRUE(enabled(I::Save, *e, hooks));
  // The shell's chords reaching it leave its commands out of the menu; the menu's own flag lists them.
  for (size_t i = 0; i < kMenuItems; ++i)
    if (kCommands[i].shell >= 0) EXPECT_FALSE(enabled(static_cast<I>(i), *e, hooks));
  // This flag alone turns the shell commands on. routes_shell_keys, set above, affects Save but
  // none of them.
  e->shell_commands = true;
  for (size_t i = 0; i < kMenuItems; ++i)
    if (kCommands[i].shell >= 0) EXPECT_TRUE(enabled(static_cast<I>(i), *e, hooks));
}

// ---- Actions -----------------------------------------------------------------------------------

TEST_F(Menu, EveryCommandRunsItsAction) {
  e->view_rect = Rect{0, 0, 800, 600};
  const NodeId a = add("gain", {0, 0});
  const NodeId b = add("gain", {5, 5});
  // The sampler is added last on purpose: the Undo case expects exactly this add to be taken back.
  const NodeId sampler = add("sampler", {9, 0});
  e->attach_gesture_deck(std::make_shared<GestureDeck>());
  // Taken after the three adds, so Undo has to give one block fewer and Redo this number again.
  const size_t blocks = e->builder.doc().nodes.size();
  const auto count = [](Menu& m) { return std::to_string(m.e->builder.doc().nodes.size()); };

  // What running the command left behind, read off the editor and the hooks.
  struct Case {
    I item;
    // Runs just before the command and sets up what it needs, such as a selection or a zoom. Cases
    // share one editor and one list of calls, so whatever is not set here carries over from the
    // case before.
    std::function<void(Menu&)> before;
    std::function<std::string(Menu&)> seen;
    std::string want;
  };
  const auto call = [](Menu& m) { return m.calls.empty() ? std::string() : m.calls.back(); };
  // The returned lambda keeps its own copy of the ids, because it runs long after this call has
  // returned.
  const auto select = [](std::vector<NodeId> nodes) { return [nodes](Menu& m) { m.e->selection.set_nodes(nodes); }; };
  const auto nothing = [](Menu&) {};
  // Two decimals hide float rounding: zooming out from 1 divides by 1.25 and reads as 0.80.
  const auto zoom = [](Menu& m) { return fmt::format("{:.2f}", m.e->zoom); };
  const auto at_zoom = [](float z) { return [z](Menu& m) { m.e->zoom = z; }; };
  // The order matters. Redo needs the Undo before it, and Inline Subgrid has no setup because it
  // works on the subgrid that Containerize leaves selected. Inlining then leaves the two former
  // contents selected, hence the 2.
  const std::vector<Case> cases = {
      {I::New, nothing, call, "new_patch parked"},  // the blocks added are unsaved work
      {I::Open, nothing, call, "shelf"},
      {I::Save, nothing, call, "save_document"},
      {I::SaveTo, nothing, call, "open_save_prompt"},
      {I::Bounce, nothing, call, "open_bounce_prompt"},
      {I::LoadSample, select({sampler}), call, "open_sample_browser_on " + sampler.text()},
      {I::PlayGesture, nothing, call, "open_gesture_browser"},
      {I::Undo, nothing, count, std::to_string(blocks - 1)},  // the sampler's add taken back
      {I::Redo, nothing, count, std::to_string(blocks)},
      {I::History, nothing, [](Menu& m) { return std::to_string(m.e->history_open); }, "1"},
      {I::Scenes, nothing, [](Menu& m) { return std::to_string(m.e->scenes_open); }, "1"},
      {I::Bindings, nothing, [](Menu& m) { return std::to_string(m.e->bindings_panel.open) + " " + m.calls.back(); },
       "1 persist_bindings_panel"},
      {I::SwapKind, select({a}), [](Menu& m) { return std::to_string(m.e->browser_open); }, "1"},
      {I::Containerize, select({a, b}),
       [](Menu& m) {
         // Containerize leaves the new block selected, so the first selected node is looked up in
         // the document to read its kind. A missing node reads as "none" and fails the comparison.
         const NodeRecord* shell = m.e->builder.doc().node(m.e->selection.nodes().front());
         return shell ? shell->kind : std::string("none");
       },
       "subgrid"},
      {I::InlineSubgrid, nothing, [](Menu& m) { return std::to_string(m.e->selection.size()); }, "2"},
      {I::ZoomIn, at_zoom(1.0f), zoom, "1.25"},
      {I::ZoomOut, at_zoom(1.0f), zoom, "0.80"},
      {I::ActualSize, at_zoom(2.0f), zoom, "1.00"},
      {I::ZoomToFit, at_zoom(0.1f), [](Menu& m) { return std::to_string(m.e->zoom != 0.1f); }, "1"},
      {I::ModulationWires, nothing, [](Menu& m) { return std::to_string(m.e->show_wires); }, "0"},
      {I::KeyboardShortcuts, nothing, [](Menu& m) { return std::to_string(m.e->sheet_open); }, "1"},
      {I::StopGestures, [](Menu& m) { m.live_gesture(); },
       [](Menu& m) { return std::to_string(m.e->gesture_deck->list().size()); }, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(command_of(c.item).label));
    c.before(*this);
    // Stops the whole test when a command is unexpectedly disabled, since later cases build on the
    // state this one leaves.
    ASSERT_TRUE(enabled(c.item, *e, hooks));
    EXPECT_TRUE(activate_menu_item(*e, hooks, c.item));
    EXPECT_EQ(c.seen(*this), c.want);
  }

  // Auto Layout lays out the grid being shown: the innermost subgrid of the scope path.
  e->selection.set_nodes(std::vector{a, b});
  // The blocks keep their ids when they move into the subgrid, so a can still be used below to
  // move it and to find it.
  const std::optional<NodeId> box = e->containerize_selection();
  ASSERT_TRUE(box);
  e->enter_subgrid(*box);
  // Puts the block far out, so that a layout of the wrong grid would leave x at 30 and fail the
  // check below.
  ASSERT_TRUE(e->drop_block(a, 30, 30));
  EXPECT_TRUE(activate_menu_item(*e, hooks, I::AutoLayout));
  const NodeRecord* moved = e->builder.doc().node(a);
  ASSERT_NE(moved, nullptr);
  EXPECT_LT(moved->pos.x, 30.0f) << "laid out inside the subgrid";

  // The shell commands queue their codes, only with the flag.
  const std::vector<I> shell_rows = {I::OpenFile,       I::SaveAsFile,     I::ExportCopy,     I::ImportToLibrary,
                                     I::CollectSamples, I::InstallSamples, I::CaptureGesture, I::Settings};
  (void)e->take_outbox();
  // The outbox was emptied just above, so the check that follows sees only what these refused
  // commands might have queued.
  for (I item : shell_rows) EXPECT_FALSE(activate_menu_item(*e, hooks, item));
  EXPECT_TRUE(shell_events().empty());
  e->shell_commands = true;
  // Needed for the last code only: Save is no shell row in the table, yet with this flag it queues
  // ShellCommand::Save.
  e->routes_shell_keys = true;
  for (I item : shell_rows) EXPECT_TRUE(activate_menu_item(*e, hooks, item));
  EXPECT_TRUE(activate_menu_item(*e, hooks, I::Save));
  using S = ShellCommand;
  // The codes must come in the order of activation: the eight rows first, then Save.
  EXPECT_EQ(shell_events(), (std::vector{S::OpenFile, S::SaveAsFile, S::ExportCopy, S::ImportToLibrary,
                                         S::CollectSamples, S::InstallSamples, S::CaptureGesture, S::Settings,
                                         S::Save}));
}

TEST_F(Menu, DisabledCommandsNeverRun) {
  // Nothing selected: the selection commands refuse, by a click or by Enter.
  for (I item : {I::Containerize, I::InlineSubgrid, I::SwapKind}) {
    SCOPED_TRACE(std::string(command_of(item).label));
    EXPECT_FALSE(activate_menu_item(*e, hooks, item));
    e->menu_open = true;
    // The full label leaves this command as the match to highlight. With no enabled match to go
    // to, the cursor rests on the disabled one, so Enter really is tried on it.
    type(std::string(command_of(item).label));
    EXPECT_EQ(menu_highlighted(*e), item);
    EXPECT_EQ(keys({Key::Enter}), std::nullopt);
    // Swap Kind would open the browser, so this catches an action that ran although Enter returned
    // nothing.
    EXPECT_FALSE(e->browser_open);
  }
  EXPECT_FALSE(activate_menu_item(*e, hooks, I::LoadSample));
  EXPECT_FALSE(activate_menu_item(*e, hooks, I::PlayGesture));
  EXPECT_FALSE(activate_menu_item(*e, hooks, I::StopGestures));
  EXPECT_TRUE(calls.empty());
}

// ---- Keys --------------------------------------------------------------------------------------

TEST_F(Menu, BlanksStayInGroupModeAndEscapeEmptiesTheQueryBeforeClosing) {
  e->menu_open = true;
  type("   ");
  EXPECT_FALSE(searching(*e));
  FrameInput input;
  // Built by hand because the consumed marks have to be read after the call.
  input.keys = {KeyEvent{Key::ArrowLeft, true, false, mods::kNone, false},
                KeyEvent{Key::ArrowRight, true, false, mods::kNone, false}};
  EXPECT_EQ(menu_keys(*e, input, hooks), std::nullopt);
  EXPECT_FALSE(input.keys[0].consumed || input.keys[1].consumed) << "← and → stay with the field";
  EXPECT_FALSE(e->menu_group);
  (void)keys({Key::Escape});
  EXPECT_TRUE(e->menu_open);
  // Blanks keep the menu in group mode but still count as text for Escape, so the first press only
  // empties the field.
  EXPECT_EQ(e->menu_query, "");

  type("undo");
  (void)keys({Key::Escape});
  EXPECT_TRUE(e->menu_open);
  EXPECT_EQ(e->menu_query, "");
  (void)keys({Key::Escape});
  EXPECT_FALSE(e->menu_open);
}

TEST_F(Menu, ArrowsMoveOverEnabledMatchesAndStopAtTheEnds) {
  e->menu_open = true;
  // "in": Inline Subgrid, Zoom In, Bindings, Containerize, Swap Kind…, New; with nothing selected
  // the first, fourth and fifth are disabled.
  type("in");
  EXPECT_EQ(e->menu_cursor, 1u) << "the first enabled match";
  // A moved cursor asks the list to scroll the highlighted row into view.
  EXPECT_TRUE(e->menu_scroll);
  (void)keys({Key::ArrowDown});
  EXPECT_EQ(e->menu_cursor, 2u);
  (void)keys({Key::ArrowDown});
  EXPECT_EQ(e->menu_cursor, 5u) << "disabled matches are skipped";
  (void)keys({Key::ArrowDown});
  EXPECT_EQ(e->menu_cursor, 5u) << "the last enabled match stays";
  (void)keys({Key::ArrowUp});
  (void)keys({Key::ArrowUp});
  (void)keys({Key::ArrowUp});
  // From 5 the first press skips 4 and 3 and lands on 2, the second reaches 1, and the third stays
  // because row 0 is disabled.
  EXPECT_EQ(e->menu_cursor, 1u);
  // menu_keys only reports the choice; running the command is left to the caller.
  EXPECT_EQ(keys({Key::Enter}), I::ZoomIn);

  // A cursor left past the list (the matches shrank meanwhile) is clamped before use.
  e->menu_cursor = 40;
  // Asking for the highlight does not clamp: a cursor out of range simply highlights nothing until
  // a key is handled.
  EXPECT_EQ(menu_highlighted(*e), std::nullopt);
  (void)keys({Key::ArrowUp});
  // 40 is first brought down to 5, the last of six matches, and ↑ then skips the disabled 4 and 3.
  EXPECT_EQ(e->menu_cursor, 2u);
}

TEST_F(Menu, GroupsOpenWithTheirFirstEnabledCommandAndFlyoutsKeepToTheirRows) {
  e->menu_open = true;
  // ↑ at the first group stays; ↓ walks the groups and stops at the last.
  (void)keys({Key::ArrowUp});
  EXPECT_EQ(e->menu_cursor, 0u);
  // Seven presses for five groups, so the last three have to leave the cursor at 4.
  for (int i = 0; i < 7; ++i) (void)keys({Key::ArrowDown});
  EXPECT_EQ(e->menu_cursor, 4u);
  EXPECT_FALSE(e->menu_group);
  // → opens View with Zoom to Fit highlighted.
  (void)keys({Key::ArrowRight});
  EXPECT_EQ(e->menu_group, MenuGroup::View);
  EXPECT_EQ(e->menu_item, 0u);
  EXPECT_EQ(menu_highlighted(*e), I::ZoomToFit);
  (void)keys({Key::ArrowRight});
  EXPECT_EQ(e->menu_item, 0u) << "→ does nothing in a flyout";
  (void)keys({Key::ArrowDown});
  EXPECT_EQ(menu_highlighted(*e), I::ZoomIn);
  (void)keys({Key::ArrowLeft});
  EXPECT_FALSE(e->menu_group);
  // Closing the flyout clears its row too, so no old row is left for the next group opened.
  EXPECT_FALSE(e->menu_item);

  // Edit opens on Undo; Gestures without a deck has nothing enabled and opens on its first row.
  e->menu_cursor = 3;
  (void)keys({Key::Enter});
  EXPECT_EQ(menu_highlighted(*e), I::Undo);
  for (int i = 0; i < 10; ++i) (void)keys({Key::ArrowDown});
  EXPECT_EQ(menu_highlighted(*e), I::Bindings) << "the selection commands below are disabled";
  // The flyout is still open after Enter, since only the choice is returned; the ← below is what
  // closes it.
  EXPECT_EQ(keys({Key::Enter}), I::Bindings);
  (void)keys({Key::ArrowLeft});
  e->menu_cursor = 2;
  (void)keys({Key::Enter});
  EXPECT_EQ(e->menu_group, MenuGroup::Gestures);
  // Capture Gesture stands first in the table but is a shell command and not listed, so the first
  // row is Play Gesture.
  EXPECT_EQ(menu_highlighted(*e), I::PlayGesture);
  EXPECT_EQ(keys({Key::Enter}), std::nullopt) << "disabled";

  // With a group open, ↑ and ↓ in group mode carry the open group along.
  e->menu_item.reset();
  (void)keys({Key::ArrowUp});
  EXPECT_EQ(e->menu_cursor, 1u);
  EXPECT_EQ(e->menu_group, MenuGroup::Samples);

  // A flyout row past its list is clamped before use.
  e->menu_group = MenuGroup::View;
  e->menu_item = 99;
  (void)keys({Key::ArrowUp});
  // View has seven rows, so 99 becomes 6, Keyboard Shortcuts, and ↑ moves to 5.
  EXPECT_EQ(menu_highlighted(*e), I::ModulationWires);
}

TEST_F(Menu, TakenKeysReachNothingElseAndChoosingClosesTheMenu) {
  e->menu_open = true;
  type("undo");  // Undo, then History by its keyword "undo tree"
  FrameInput input;
  input.keys = {KeyEvent{Key::ArrowDown, true, false, mods::kNone, false},
                KeyEvent{Key::Enter, true, false, mods::kNone, false},
                KeyEvent{Key::Enter, true, false, mods::kShift, false}};
  std::vector<Chord> forgotten;
  // Called for each key the menu takes, so that the toolkit can forget the key as well; the two
  // unmodified keys account for the two entries.
  input.toolkit_consume = [&](const Chord& c) { forgotten.push_back(c); };
  const std::optional<MenuItem> chosen = menu_keys(*e, input, hooks);
  // Keys of one frame are handled in order, so Enter already sees the row that ↓ moved to.
  EXPECT_EQ(chosen, I::History);
  EXPECT_TRUE(input.keys[0].consumed && input.keys[1].consumed);
  EXPECT_FALSE(input.keys[2].consumed) << "a modified key is not the menu's";
  EXPECT_EQ(forgotten.size(), 2u);
  // With the menu open, the canvas's own keys stand aside.
  EXPECT_FALSE(free_canvas(*e, input, hooks));

  // Unlike menu_keys, this runs the command, then closes the menu and empties the query.
  EXPECT_TRUE(choose_menu_item(*e, hooks, *chosen));
  EXPECT_TRUE(e->history_open);
  EXPECT_FALSE(e->menu_open);
  EXPECT_EQ(e->menu_query, "");
}

TEST_F(Menu, HoverTextsSayWhereSaveAndBounceWrite) {
  EXPECT_EQ(menu_hover(I::Save, *e, hooks), "asks where — this document has no writable home on patches");
  // The first string is the shelf and the second the name saved under; both appear in the text.
  hooks.writable_home = std::pair<std::string, std::string>{"patches", "bass"};
  EXPECT_EQ(menu_hover(I::Save, *e, hooks), "writes back to your patches shelf as bass");
  EXPECT_EQ(menu_hover(I::Bounce, *e, hooks), "no library is attached — set a library root in Settings");
  EXPECT_EQ(menu_hover(I::ZoomToFit, *e, hooks),
            "frames the whole grid you are in — or just the selection, when more than one block is picked");
  // A command with no text of its own gives nullopt, not an empty string.
  EXPECT_EQ(menu_hover(I::Undo, *e, hooks), std::nullopt);
}

}  // namespace
}  // namespace vesk::editor::test
