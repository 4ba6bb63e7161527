// The frame's chords: exact modifiers and consumption, the guards, the order in which chords that
// share a key are tried, what each chord does to the editor, the instrument's arm switch, and the
// shortcut sheet's table against its checked-in copy.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_editor/editor/shortcuts.hpp"

namespace vesk::editor::test {
namespace {

using namespace mods;

// Feeds frame_keys one frame of key events at a time and checks what the editor did and which
// events were consumed. A test builds events with press and release, whose fields are key,
// pressed, repeat, modifiers and consumed, sets the editor's state or the hooks, runs the frame,
// then reads the input and the outbox. Events stay in the outbox until they are taken, so tests
// often empty it before the step they want to judge. The last test stands apart: it rebuilds the
// shortcut sheet from its tables and compares it with a literal.
KeyEvent press(Key key, Mods held = kNone) { return KeyEvent{key, true, false, held, false}; }
KeyEvent release(Key key, Mods held = kNone) { return KeyEvent{key, false, false, held, false}; }

struct Keys : ::testing::Test {
  // Declared before the editor: members are built in order and destroyed in reverse, so it is in
  // place when editor_on runs and outlives the editor.
  QuietEnv env;
  std::unique_ptr<Editor> e = editor_on(no_folders());
  KeyHooks hooks;

  NodeId add(std::string_view kind, Pos at = {}) { return *e->builder.add_node_at(e->current_scope(), kind, at); }
  // One frame with these key events; the input as the canvas would read it after.
  FrameInput frame(std::vector<KeyEvent> keys) {
    FrameInput input;
    input.keys = std::move(keys);
    // frame_keys marks events consumed in this very input, so it is returned for the test to see
    // which keys are left for others.
    frame_keys(*e, input, hooks);
    return input;
  }
  FrameInput chord(Key key, Mods held = kNone) { return frame({press(key, held)}); }
  std::vector<std::string> statuses() {
    std::vector<std::string> lines;
    // Taking the outbox empties it: a call gives the lines since the last one, and events of other
    // kinds are lost with it.
    for (const EditorEvent& event : e->take_outbox())
      if (const auto* s = std::get_if<EditorEvent::Status>(&event.value)) lines.push_back(s->text);
    return lines;
  }
};

// ---- Chords and consumption ----------------------------------------------------------------

TEST_F(Keys, AChordActsOnlyWithExactlyItsModifiersAndIsGoneOnceConsumed) {
  add("gain");
  add("gain");
  // ⌘ on Linux is both ctrl and command; either alone, or with mac_cmd, is another chord.
  for (const Mods held : {Mods{.ctrl = true}, Mods{.command = true}, Mods{.ctrl = true, .mac_cmd = true, .command = true},
                          kShiftCmd, kNone}) {
    const FrameInput left = chord(Key::A, held);
    EXPECT_FALSE(left.keys[0].consumed);
    EXPECT_TRUE(e->selection.nodes().empty());
  }
  std::vector<Chord> toolkit;
  FrameInput input;
  input.keys = {press(Key::A, kCmd), release(Key::A, kCmd)};
  // The callback must be told once of the chord that acted, with its exact modifiers; the release
  // adds no second call.
  input.toolkit_consume = [&](const Chord& c) { toolkit.push_back(c); };
  frame_keys(*e, input, hooks);
  EXPECT_EQ(e->selection.size(), 2u);
  EXPECT_EQ(statuses(), std::vector<std::string>{"selected 2 blocks"});
  EXPECT_TRUE(input.keys[0].consumed);
  EXPECT_EQ(toolkit, (std::vector<Chord>{{kCmd, Key::A}}));
  // The press and its release both arrived, in order; the release is left for whoever reads it.
  EXPECT_FALSE(input.keys[1].pressed);
  EXPECT_FALSE(input.keys[1].consumed);
  // The press is used up and the release doesn't count as a press, so asking again finds nothing.
  EXPECT_FALSE(input.consume(Key::A, kCmd));
}

TEST_F(Keys, RepeatsMoveButDoNotToggle) {
  FrameInput input;
  // The third field marks a repeat. A held ⌥K would otherwise flip the arm switch back and forth,
  // while a held arrow keeps moving the block, by one cell in the frame below.
  input.keys = {KeyEvent{Key::K, true, true, kAlt, false}};
  frame_keys(*e, input, hooks);
  EXPECT_FALSE(e->keyboard.armed);
  const NodeId a = add("gain", {2, 2});
  e->selection.set_nodes(std::vector{a});
  frame({KeyEvent{Key::ArrowRight, true, true, kNone, false}});
  EXPECT_EQ(e->builder.doc().node(a)->pos, (Pos{3, 2}));
}

// ---- Guards --------------------------------------------------------------------------------

TEST_F(Keys, GuardsDecideWhichChordsAct) {
  enum class State { Free, TextField, ModuleBrowser, Popup, SavePrompt, GuardSwap, Menu };
  struct Case {
    State state;
    Key key;
    Mods held;
    bool acts;
  };
  // A text field blocks all four chords. The module browser lets delete and undo through but keeps
  // back ⌘A and M, and a popup stops ⌘A but lets M and undo act. The prompts and the menu are
  // tried with ⌘A alone.
  const std::vector<Case> cases = {
      {State::Free, Key::Delete, kNone, true},          {State::Free, Key::Z, kCmd, true},
      {State::Free, Key::A, kCmd, true},                {State::Free, Key::M, kNone, true},
      {State::TextField, Key::Delete, kNone, false},    {State::TextField, Key::Z, kCmd, false},
      {State::TextField, Key::A, kCmd, false},          {State::TextField, Key::M, kNone, false},
      {State::ModuleBrowser, Key::Delete, kNone, true}, {State::ModuleBrowser, Key::Z, kCmd, true},
      {State::ModuleBrowser, Key::A, kCmd, false},      {State::ModuleBrowser, Key::M, kNone, false},
      {State::Popup, Key::A, kCmd, false},              {State::Popup, Key::M, kNone, true},
      {State::SavePrompt, Key::A, kCmd, false},         {State::GuardSwap, Key::A, kCmd, false},
      {State::Menu, Key::A, kCmd, false},               {State::Popup, Key::Z, kCmd, true},
  };
  for (const Case& c : cases) {
    e = editor_on(no_folders());
    hooks = KeyHooks{};
    const NodeId a = add("gain");
    add("gain", {4, 0});
    e->selection.set_nodes(std::vector{a});
    e->take_outbox();
    const size_t before = e->builder.history_position();
    FrameInput input;
    input.keys = {press(c.key, c.held)};
    input.text_focus = c.state == State::TextField;
    input.popup_open = c.state == State::Popup;
    e->browser_open = c.state == State::ModuleBrowser;
    e->save_prompt.open = c.state == State::SavePrompt;
    hooks.guard_pending = c.state == State::GuardSwap;
    hooks.menu_open = c.state == State::Menu;
    frame_keys(*e, input, hooks);
    // No single sign fits the four chords: delete and undo move the history position, select-all
    // changes the selection's size from 1 to 2, and the outbox catches what is announced.
    const bool acted = e->builder.history_position() != before || e->selection.size() == 2 || !e->outbox().empty();
    EXPECT_EQ(acted, c.acts) << static_cast<int>(c.state) << " key " << static_cast<int>(c.key);
    // A chord that was held back must also stay unconsumed, so that whatever has the focus can
    // still read the key.
    EXPECT_EQ(input.keys[0].consumed, c.acts);
  }
}

TEST_F(Keys, AFocusedTextFieldStopsTheInstrument) {
  // Told it may not play, so that held notes end.
  std::optional<bool> played;
  hooks.musical_keyboard = [&](FrameInput&, bool may_play) {
    played = may_play;
    return false;
  };
  FrameInput input;
  input.keys = {press(Key::A)};
  input.text_focus = true;
  frame_keys(*e, input, hooks);
  EXPECT_EQ(played, false);
  input.text_focus = false;
  bool allowed = false;
  hooks.musical_keyboard = [&](FrameInput&, bool may_play) {
    allowed = may_play;
    // Returning true leads to the hint below, since the keyboard isn't armed. The hook in the
    // first frame returned false, and that frame left no line.
    return true;
  };
  frame_keys(*e, input, hooks);
  EXPECT_TRUE(allowed);
  EXPECT_EQ(statuses(), std::vector<std::string>{"keys off — A–K play notes only while the keyboard is armed; ⌥K "
                                                 "or a click on the keys cell arms it"});
}

// ---- Order ---------------------------------------------------------------------------------

TEST_F(Keys, TheSheetTogglesAndAnyOtherKeyOrClickClosesIt) {
  chord(Key::Questionmark);
  EXPECT_TRUE(e->sheet_open);
  chord(Key::Slash, kShift);
  EXPECT_FALSE(e->sheet_open);
  chord(Key::Slash, kShift);
  // Escape is used up by closing the sheet, so the same press can't also clear a selection or
  // leave a grid. Q below closes it too but stays unconsumed, free to do its own work.
  const FrameInput escaped = chord(Key::Escape);
  EXPECT_FALSE(e->sheet_open);
  EXPECT_TRUE(escaped.keys[0].consumed);
  chord(Key::Questionmark);
  const FrameInput other = chord(Key::Q);
  EXPECT_FALSE(e->sheet_open);
  EXPECT_FALSE(other.keys[0].consumed);
  chord(Key::Questionmark);
  FrameInput click;
  click.clicked = true;
  frame_keys(*e, click, hooks);
  EXPECT_FALSE(e->sheet_open);
}

TEST_F(Keys, EscapeCancelsTheBandThenClearsTheSelectionThenGoesUpOneGrid) {
  const NodeId a = add("gain");
  const NodeId b = add("gain", {4, 0});
  e->selection.set_nodes(std::vector{a, b});
  // Both blocks move into the new subgrid, which the test then enters, so there is a grid above
  // for the third escape to reach.
  const NodeId shell = *e->containerize_selection();
  e->enter_subgrid(shell);
  ASSERT_EQ(e->scope_path.size(), 1u);
  e->selection.set_nodes(std::vector{a});
  // The band holds the selection to go back to, here just a, while the selection itself is then
  // set to both; cancelling has to bring back a alone.
  e->band = std::vector{a};
  e->selection.set_nodes(std::vector{a, b});
  e->take_outbox();

  chord(Key::Escape);
  EXPECT_EQ(statuses(), std::vector<std::string>{"band cancelled"});
  EXPECT_EQ(e->selection.nodes(), std::vector{a});
  // One press takes off one layer: the scope path is still one deep after this one, and only the
  // next leaves the grid.
  chord(Key::Escape);
  EXPECT_TRUE(e->selection.empty());
  EXPECT_EQ(e->scope_path.size(), 1u);
  chord(Key::Escape);
  EXPECT_TRUE(e->scope_path.empty());

  // With MIDI learn armed, Escape is left for the learn.
  e->enter_subgrid(shell);
  e->midi_learn.armed = true;
  const FrameInput left = chord(Key::Escape);
  EXPECT_FALSE(left.keys[0].consumed);
  EXPECT_EQ(e->scope_path.size(), 1u);
}

TEST_F(Keys, ShiftedChordsAreTriedBeforeTheirPlainForms) {
  const NodeId a = add("gain");
  e->selection.set_nodes(std::vector{a});
  // Moved and undone, so that there is a step to redo. Were plain ⌘Z to match first, the position
  // would fall instead of rise.
  e->nudge_selection(1, 0);
  e->undo();
  const size_t undone = e->builder.history_position();
  chord(Key::Z, kShiftCmd);
  EXPECT_GT(e->builder.history_position(), undone);  // redo, not undo
  chord(Key::Z, kCmd);
  EXPECT_EQ(e->builder.history_position(), undone);

  e->take_outbox();
  const FrameInput cycled = chord(Key::M, kShift);
  EXPECT_TRUE(cycled.keys[0].consumed);
  EXPECT_FALSE(e->builder.doc().node(a)->muted);
  chord(Key::M);
  // The effective state is asked, not the document's flag, because a mute can still be waiting; no
  // answer counts as not muted.
  EXPECT_TRUE(e->effective_muted(a).value_or(false));
}

// ---- What the chords do --------------------------------------------------------------------

TEST_F(Keys, SelectAllAndShiftArrowsOnTheGrid) {
  const NodeId a = add("gain", {0, 0});
  add("gain", {4, 0});
  add("gain", {8, 0});
  chord(Key::A, kCmd);
  EXPECT_EQ(statuses(), std::vector<std::string>{"selected 3 blocks"});
  e->selection.set_nodes(std::vector{a});
  // With shift the step is four cells, so x goes from 0 to 4; the plain arrow then moves one, y
  // from 0 to 1.
  chord(Key::ArrowRight, kShift);
  EXPECT_EQ(e->builder.doc().node(a)->pos, (Pos{4, 0}));
  chord(Key::ArrowDown);
  EXPECT_EQ(e->builder.doc().node(a)->pos, (Pos{4, 1}));
  // Nothing selected: the arrows are left alone.
  e->selection.clear();
  EXPECT_FALSE(chord(Key::ArrowLeft).keys[0].consumed);
}

TEST_F(Keys, DigitsFireOnlyScenesAndSlotsThatExist) {
  for (const char* name : {"a", "b", "c"}) e->builder.doc_mut().scenes.push_back(Scene{name, {}});
  e->take_outbox();
  chord(Key::Num4);
  EXPECT_TRUE(e->outbox().empty());

  const NodeId seq = add("sequencer");
  for (const char* name : {"verse", "chorus"})
    ASSERT_TRUE(e->pattern_command(cmd::AddPattern{seq, std::string(name)}));
  // With a clip open the digits pick its patterns instead of scenes. Counting the one it starts
  // with, verse and chorus make three, so 4 does nothing until bridge is added.
  e->open_clip = seq;
  e->take_outbox();
  chord(Key::Num4);
  EXPECT_TRUE(e->outbox().empty());
  ASSERT_TRUE(e->pattern_command(cmd::AddPattern{seq, std::string("bridge")}));
  e->take_outbox();
  chord(Key::Num4);
  EXPECT_EQ(e->builder.doc().node(seq)->pattern_name, "bridge");
}

TEST_F(Keys, WiresZoomAndTransport) {
  chord(Key::M, kCmd);
  chord(Key::M, kCmd);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"modulation wires hidden", "modulation wires shown"}));
  // One step in is a factor of 1.25 and one step out takes it back, so 1.0 goes to 1.25 and
  // returns to 1.0.
  chord(Key::Equals);
  EXPECT_FLOAT_EQ(e->zoom, 1.25f);
  chord(Key::Minus, kCmd);
  EXPECT_FLOAT_EQ(e->zoom, 1.0f);
  chord(Key::Plus, kShift);
  chord(Key::Num0);
  EXPECT_FLOAT_EQ(e->zoom, 1.0f);
  // Whatever the zoom keys said is thrown away, so the empty outbox below speaks for space alone.
  e->take_outbox();

  EXPECT_FALSE(chord(Key::Space).keys[0].consumed);
  EXPECT_TRUE(e->outbox().empty());
  e->owns_transport = true;
  chord(Key::Space);
  ASSERT_EQ(e->outbox().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<EditorEvent::ToggleTransport>(e->outbox()[0].value));
}

TEST_F(Keys, ShellKeysSaveNewPatchAndSamples) {
  e->routes_shell_keys = true;
  // Five chords in one frame: the commands must come out in the order the keys were pressed, with
  // ⇧⌘S and ⌘S told apart.
  frame({press(Key::Comma, kCmd), press(Key::O, kShiftCmd), press(Key::S, kShiftCmd), press(Key::R, kCmd),
         press(Key::S, kCmd)});
  std::vector<ShellCommand> sent;
  for (const EditorEvent& event : e->take_outbox())
    if (const auto* c = std::get_if<EditorEvent::ShellCommand>(&event.value)) sent.push_back(c->code);
  EXPECT_EQ(sent, (std::vector{ShellCommand::Settings, ShellCommand::OpenFile, ShellCommand::SaveAsFile,
                               ShellCommand::CaptureGesture, ShellCommand::Save}));

  e->routes_shell_keys = false;
  int saved = 0;
  hooks.save_document = [&] { ++saved; };
  chord(Key::S, kCmd);
  EXPECT_EQ(saved, 1);
  EXPECT_TRUE(e->outbox().empty());

  std::vector<bool> parked;
  hooks.new_patch = [&](bool park) { parked.push_back(park); };
  chord(Key::N, kCmd);
  add("gain");
  chord(Key::N, kCmd);
  e->mark_saved();
  e->bindings_dirty = true;
  chord(Key::N, kCmd);
  // The flag is false for the untouched patch, true once a block has been added, and true again
  // when the patch is marked saved but its bindings are still dirty.
  EXPECT_EQ(parked, (std::vector{false, true, true}));

  std::vector<NodeId> opened;
  hooks.open_sample_browser_on = [&](NodeId block) { opened.push_back(block); };
  const NodeId s1 = add("sampler");
  const NodeId s2 = add("sampler", {6, 0});
  e->selection.set_nodes(std::vector{s1, s2});
  // Two samplers leave the target open, so no browser opens; with one selected it opens on that
  // one.
  chord(Key::L, kCmd);
  EXPECT_TRUE(opened.empty());
  e->selection.set_nodes(std::vector{s2});
  chord(Key::L, kCmd);
  EXPECT_EQ(opened, std::vector{s2});
}

TEST_F(Keys, ArmingSaysSoAndDisarmingLetsGoOfHeldKeys) {
  chord(Key::K, kAlt);
  EXPECT_TRUE(e->keyboard.armed);
  EXPECT_EQ(statuses(), std::vector<std::string>{"keys on — A–K play from C4, Z/X shift the octave; ⌥K stops"});
  // Pairs of key and note, put in by hand as if two keys were down. Disarming must send an ending
  // for both notes, ahead of the status line, or they would be left held.
  e->keyboard.held = {{0, 60}, {2, 62}};
  chord(Key::K, kAltCmd);
  EXPECT_FALSE(e->keyboard.armed);
  EXPECT_TRUE(e->keyboard.held.empty());
  const std::vector<EditorEvent> events = e->take_outbox();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(std::get<EditorEvent::NotePlayed>(events[0].value).note, (KeyboardNote{0.0f, 60, false}));
  EXPECT_EQ(std::get<EditorEvent::NotePlayed>(events[1].value).note, (KeyboardNote{0.0f, 62, false}));
  EXPECT_EQ(std::get<EditorEvent::Status>(events[2].value).text, "keys off — this keyboard plays nothing");
}

TEST_F(Keys, AltDRandomizesTheSelectionWithFreshDiceEachPress) {
  const NodeId seq = add("step_seq");
  e->builder.doc_mut().set_name(seq, "seq 1");
  e->selection.set_nodes(std::vector{seq});
  // Returns a copy of the lane, so the first roll can still be compared after the undo and a
  // second roll have changed the block.
  const auto steps = [&] { return *e->builder.doc().node(seq)->array(ControlId{0}); };
  chord(Key::D, kAltShift);
  EXPECT_EQ(statuses(), std::vector<std::string>{"randomize (full range) \u2014 1 lane"});
  const std::vector<float> first = steps();
  // Back to the steps from before the roll, so both rolls start alike and a difference can only
  // come from the dice.
  e->undo();
  chord(Key::D, kAltShift);
  EXPECT_NE(steps(), first) << "each press rolls fresh dice";
  e->take_outbox();
  chord(Key::D, kAlt);
  EXPECT_EQ(statuses(), std::vector<std::string>{"randomize \u2014 1 lane"});
  // G2: a focused text field or the module browser keeps the chord.
  e->browser_open = true;
  EXPECT_FALSE(chord(Key::D, kAlt).keys[0].consumed);
}

TEST_F(Keys, ClosingTheBindingsPanelDropsItsTypedEditAndAddForm) {
  bool persisted = false;
  hooks.persist_bindings_panel = [&] { persisted = true; };
  chord(Key::J, kCmd);
  ASSERT_TRUE(e->bindings_panel.open);
  // Half-finished input put in by hand; closing has to drop both, so that reopening the panel
  // doesn't bring them back.
  e->bindings_panel.typing = "cc74";
  e->bindings_panel.add = std::string("a form");
  chord(Key::J, kCmd);
  EXPECT_FALSE(e->bindings_panel.open);
  EXPECT_FALSE(e->bindings_panel.typing);
  EXPECT_FALSE(e->bindings_panel.add.has_value());
  EXPECT_TRUE(persisted);
}

// ---- The sheet's table ---------------------------------------------------------------------

// The shortcut sheet as it was agreed, row by row: number, group, chord, description.
constexpr std::string_view kSheet = R"(groups: transport | selection & blocks | cables | the grid & camera | library & files | recording | inside a clip | history | this sheet
0 | 0 | space | start and stop the transport
1 | 0 | ⌥K | arm this keyboard to play notes, and disarm it
2 | 0 | A–K | play, from the armed keyboard's octave
3 | 0 | Z X | drop and raise that octave
4 | 1 | tab | search every module and add one
5 | 1 | ⌘A | select every block in the grid you are looking at
6 | 1 | esc | cancel the innermost thing, then one grid up
7 | 1 | ←→↑↓ | move the selection one cell — a note, one step
8 | 1 | ⇧←→↑↓ | the same, further — a note, a bar and an octave
9 | 1 | delete backspace | remove the selected blocks, or the notes in a clip
10 | 1 | ⌘C | copy the selection
11 | 1 | ⌘X | cut it
12 | 1 | ⌘V | paste it at the pointer
13 | 1 | ⌘D | duplicate the selection beside itself
14 | 1 | M | mute the selected blocks, and unmute them
15 | 1 | ⇧M | when M lands: now, the next bar, 2 or 4 bars
16 | 0 | 1–9 | fire a scene — a saved mute state
17 | 0 | ⌘E | author the scenes the digits fire
18 | 0 | ⌘J | every OSC and MIDI binding, a click from its knob
19 | 1 | ⌥D | roll the dice on every step lane of the selection
20 | 1 | ⌥⇧D | roll over each lane's whole declared range
21 | 1 | ⌘G | fold the selection into a subgrid
22 | 1 | ⇧⌘G | unfold the selected subgrid back into this grid
23 | 1 | ⌘K | swap the selected block for another kind
24 | 2 | ⌘M | show the modulation wires, or hide them
25 | 3 | ⌥F ⌥⌘F | frame the whole grid — or just the selection
26 | 3 | + = ⌘+ | zoom in one step
27 | 3 | − ⌘− | zoom out one step
28 | 3 | 0 ⌘0 | back to 100%, without moving
29 | 3 | ⌥L ⌥⌘L | lay the selection out left to right — or the whole grid
30 | 4 | ⌘N | start a new patch
31 | 4 | ⌘O | browse the shelves for a patch
32 | 4 | ⇧⌘O | open a patch file from anywhere on disk
33 | 4 | ⌘P | browse, on the presets shelf
34 | 4 | ⌘S | save back to where this patch came from
35 | 4 | ⌥⌘S | ask where to save it
36 | 4 | ⇧⌘S | save it as a file, anywhere on disk
37 | 4 | ⌘L | load audio into the selected sampler
38 | 4 | ⌘B | render this patch to a file
39 | 4 | ⌘, | audio and MIDI devices, the library, the agent
40 | 5 | ⌥R | arm the selection to record — again to punch out
41 | 5 | ⌥⇧R | keep the last bars you played as a clip
42 | 5 | ⌘R | record knob moves as a gesture — again to stop
43 | 5 | ⇧⌘R | play a saved gesture on the live patch
44 | 5 | ⌘. | stop every playing gesture
45 | 6 | return | add a note at the playhead
46 | 7 | ⌘Z | undo
47 | 7 | ⇧⌘Z | redo
48 | 7 | ⌘Y | show the undo tree, and who made each branch
49 | 8 | ? | show this sheet, and put it away
)";

TEST(Shortcuts, TheTableMatchesTheSheetByteForByte) {
  std::string text = "groups: ";
  for (size_t g = 0; g < shortcuts::kGroups.size(); ++g) {
    if (g) text += " | ";
    text += shortcuts::kGroups[g];
  }
  text += "\n";
  // The tables are read side by side by one index, so a row has to sit at the same place in each.
  // Groups needn't be consecutive: rows 16 to 18 go back to group 0.
  for (size_t i = 0; i < shortcuts::kRows; ++i)
    text += std::to_string(i) + " | " + std::to_string(shortcuts::kGroupOf[i]) + " | " +
            std::string(shortcuts::kChords[i]) + " | " + std::string(shortcuts::kDescriptions[i]) + "\n";
  // Row order and the final newline count too, so a shortcut added or reworded in the tables needs
  // the same change in the literal.
  EXPECT_EQ(text, kSheet);
}

}  // namespace
}  // namespace vesk::editor::test
