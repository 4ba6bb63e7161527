// The editor record: construction on a machine with and without a user library, the outbox, the
// dirty mark against the builder's change counter, the scope and the shell's rig.

#include <gtest/gtest.h>

#include <fstream>

#include "editor_fixture.hpp"
#include "vesk_editor/editor.hpp"

namespace vesk::editor {
namespace {

using test::QuietEnv;

// These tests drive one editor at a time through its public members. Each declares a QuietEnv
// first, so variables set on the developer's machine can't change the result, then builds its
// editor with editor_on over a storage that either has no platform folders or is rooted in a
// scratch folder. What the editor reads from disk is written before it is built, because the tests
// look at it straight after construction. Events queue in the outbox, where outbox() looks without
// removing and take_outbox() hands the batch over and leaves the queue empty.
TEST(Editor, ANewEditorWithoutALibraryStartsAtItsDefaultsAndWorks) {
  QuietEnv env;
  auto e = test::editor_on(test::no_folders());
  EXPECT_FALSE(e->user_library);
  EXPECT_TRUE(e->library_documents.empty());
  EXPECT_FALSE(e->parts_library);
  EXPECT_EQ(e->sample_store.sample_rate(), 48000.0f);
  EXPECT_EQ(e->zoom, 1.0f);
  EXPECT_EQ(e->pan, (std::pair{0.0f, 0.0f}));
  EXPECT_EQ(e->tempo, 120.0f);
  // The editor and its sample store each hold a sample rate, so both are checked for the same
  // 48000.
  EXPECT_EQ(e->sample_rate, 48000.0f);
  EXPECT_EQ(e->beats_per_bar, 4.0f);
  EXPECT_EQ(e->keyboard.octave, 4);
  EXPECT_TRUE(e->show_wires);
  EXPECT_EQ(e->bindings_panel.width, 300.0f);
  EXPECT_FALSE(e->bindings_panel.open || e->history_open || e->scenes_open || e->sheet_open);
  EXPECT_EQ(e->launch_quantize, LaunchQuantize::immediate());
  EXPECT_EQ(e->input, shell::InputConfig{});
  EXPECT_EQ(e->record_arm.div, RecordArmSetting{}.div);
  EXPECT_EQ(e->macros->values(), (std::array<float, 8>{}));
  // This has to stop the test on failure, because the next line reads through repaint.
  ASSERT_TRUE(e->repaint && e->pulse);
  EXPECT_FALSE(e->repaint->requested());
  EXPECT_FALSE(e->dirty());
  EXPECT_TRUE(e->outbox().empty());
}

TEST(Editor, ListsThePatchesAndPresetsOfTheLibrary) {
  QuietEnv env;
  test::Scratch t;
  // Declared after env, this override is destroyed before it, so the variable is put back in the
  // reverse order of the changes.
  test::EnvVar library("VESK_LIBRARY", (t / "lib").string());
  const Document doc = Document::create();
  // ASSERT_TRUE returns from the lambda alone, not from the test. After a failed save the test
  // goes on and also fails at the key comparison.
  auto save = [&](const char* shelf, std::string_view name) {
    presets::PresetDir dir(t / "lib" / shelf, test::home_at(t.path));
    ASSERT_TRUE(dir.save(name, doc, PatchMeta{}).has_value());
  };
  // The slash puts the document in a subfolder of its shelf, and the key must keep that part:
  // "bass/acid", not "acid".
  save("patches", "bass/acid");
  save("patches", "lead");
  save("presets", "pad");
  // The editor is built after the saves because nothing later in this test asks it to scan the
  // library again.
  auto e = test::editor_on(test::home_at(t.path));
  ASSERT_TRUE(e->user_library);
  std::vector<LibraryDocKey> keys;
  // Keys are collected in the container's own order, so the comparison also fixes the listing
  // order: patches before presets, and by name within a kind.
  for (const auto& [key, entry] : e->library_documents) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<LibraryDocKey>{{LibraryKind::patches, "bass/acid"},
                                              {LibraryKind::patches, "lead"},
                                              {LibraryKind::presets, "pad"}}));
  // A preset's file ends in .veskpatch as well, so the shelf rather than the extension tells the
  // two kinds apart.
  EXPECT_EQ(e->library_documents.at({LibraryKind::presets, "pad"}).path.filename(), "pad.veskpatch");
}

TEST(Editor, TakesItsBindingsFromTheMappingFileWithNoOpenPatch) {
  QuietEnv env;
  test::Scratch t;
  midi::MidiMap rows;
  // This row names a patch and the take row below names none. That difference decides which of
  // them survives in cut() while no patch is open.
  rows.mapping.push_back(midi::CcMapping{std::nullopt, std::string("a-patch"), 7, "3:0", "cutoff"});
  rows.take.push_back(midi::TakeMapping{std::nullopt, std::nullopt, 64});
  {
    // The inner block closes the stream, which flushes the rows to disk before the editor reads
    // them.
    std::ofstream file(t / "midi.toml");
    file << midi::write_map(rows);
  }
  test::EnvVar config("VESK_MIDI_CONFIG", (t / "midi.toml").string());
  // With no platform folders, the variable is the one way the editor can find this file.
  auto e = test::editor_on(test::no_folders());
  // map() holds every row of the file, in force or not, so equality here also proves that
  // write_map and the editor's reading agree on the format.
  EXPECT_EQ(e->bindings.map(), rows);
  EXPECT_FALSE(e->bindings.name());
  // Only what every patch plays is in force until a patch gives its scope.
  EXPECT_TRUE(e->bindings.cut().mapping.empty());
  EXPECT_EQ(e->bindings.cut().take, rows.take);
  EXPECT_EQ(e->bindings.scope(), midi::BindingScope::of_patch(std::nullopt));

  // A missing mapping file gives no rows and fails nothing.
  test::EnvVar missing("VESK_MIDI_CONFIG", (t / "nothing.toml").string());
  EXPECT_EQ(test::editor_on(test::no_folders())->bindings.map(), midi::MidiMap{});
}

TEST(Editor, TheOutboxKeepsOrderHoldsOneRecompileAndEmptiesWhenTaken) {
  QuietEnv env;
  auto e = test::editor_on(test::no_folders());
  e->ask_recompile();
  e->emit(EditorEvent::ParamValue{NodeId{3, 0}, 2, 0.5f});
  // A recompile is already waiting, so this call adds nothing. Four requests leave three events,
  // and the recompile keeps its first place, ahead of the parameter value.
  e->ask_recompile();
  e->emit(EditorEvent::Status{"saved"});
  ASSERT_EQ(e->outbox().size(), 3u);
  std::vector<EditorEvent> batch = e->take_outbox();
  EXPECT_TRUE(e->outbox().empty());
  // The size is asserted before the batch is indexed, since reading past its end would be
  // undefined.
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_TRUE(batch[0].is<EditorEvent::Recompile>());
  EXPECT_EQ(*batch[1].get<EditorEvent::ParamValue>(), (EditorEvent::ParamValue{NodeId{3, 0}, 2, 0.5f}));
  EXPECT_EQ(batch[2].get<EditorEvent::Status>()->text, "saved");
  // After a drain a recompile may be asked again.
  e->ask_recompile();
  EXPECT_EQ(e->take_outbox().size(), 1u);
  EXPECT_TRUE(e->take_outbox().empty());
}

TEST(EditorEvent, KindsKeepTheirTagsAndShellCommandsTheirCodes) {
  const std::vector<std::pair<EditorEvent, std::string_view>> kinds = {
      {EditorEvent::Recompile{}, "Recompile"},
      {EditorEvent::ParamValue{}, "ParamValue"},
      {EditorEvent::MacroValue{}, "MacroValue"},
      {EditorEvent::ArrayEdited{}, "ArrayEdited"},
      {EditorEvent::SampleChanged{}, "SampleChanged"},
      {EditorEvent::LaunchMute{}, "LaunchMute"},
      {EditorEvent::LaunchPattern{}, "LaunchPattern"},
      {EditorEvent::PatternSelected{}, "PatternSelected"},
      {EditorEvent::ArmTake{}, "ArmTake"},
      {EditorEvent::PunchOut{}, "PunchOut"},
      {EditorEvent::CaptureLast{}, "CaptureLast"},
      {EditorEvent::CycleLaunch{}, "CycleLaunch"},
      {EditorEvent::EdgeDepth{}, "EdgeDepth"},
      {EditorEvent::NotePlayed{}, "NotePlayed"},
      {EditorEvent::Status{}, "Status"},
      {EditorEvent::StatusWarning{}, "StatusWarning"},
      {EditorEvent::ToggleTransport{}, "ToggleTransport"},
      {EditorEvent::PublishRig{}, "PublishRig"},
      {EditorEvent::OpenPatch{}, "OpenPatch"},
      {EditorEvent::RouteOutput{}, "RouteOutput"},
      {EditorEvent::MidiLearnArm{}, "MidiLearnArm"},
      {EditorEvent::MidiLearnDisarm{}, "MidiLearnDisarm"},
      {EditorEvent::OscLearnArm{}, "OscLearnArm"},
      {EditorEvent::OscLearnCleared{}, "OscLearnCleared"},
      {EditorEvent::BindingsChanged{}, "BindingsChanged"},
      {EditorEvent::RecentsChanged{}, "RecentsChanged"},
      {EditorEvent::ShellCommand{}, "ShellCommand"},
      {EditorEvent::ImportPatches{}, "ImportPatches"},
  };
  // A kind added to EditorEvent without a row here stops the test at this point, so the table
  // can't silently fall behind.
  ASSERT_EQ(kinds.size(), EditorEvent::kKinds);
  for (size_t i = 0; i < kinds.size(); ++i) {
    // The row number is the expected tag, so reordering the kinds fails here even if every name is
    // still right.
    EXPECT_EQ(kinds[i].first.tag(), i) << kinds[i].second;
    EXPECT_EQ(kinds[i].first.kind_name(), kinds[i].second);
  }
  // The drag flags of macro and cable moves say a committed value unless told otherwise.
  EXPECT_TRUE(EditorEvent::MacroValue{}.final);
  EXPECT_FALSE((EditorEvent::EdgeDepth{Edge{}, 0.5f, false}.final));
  // Each code from 0 to 8 must give a command, as the result is dereferenced, and casting the
  // command back must return the same code.
  for (uint8_t code = 0; code < 9; ++code) EXPECT_EQ(static_cast<uint8_t>(*shell_command_of(code)), code);
  // The loop above would pass with the commands in any order. These two lines tie particular
  // commands to their numbers.
  EXPECT_EQ(shell_command_of(2), ShellCommand::Save);
  EXPECT_EQ(shell_command_of(8), ShellCommand::CaptureGesture);
  // 9 is the first code past the last command and must give no value rather than an invalid
  // enumerator.
  EXPECT_EQ(shell_command_of(9), std::nullopt);
}

TEST(Editor, IsDirtyWhileTheHistoryStandsAwayFromTheSavedPosition) {
  QuietEnv env;
  auto e = test::editor_on(test::no_folders());
  EXPECT_FALSE(e->dirty());
  ASSERT_TRUE(e->builder.add("sine_osc").has_value());
  EXPECT_TRUE(e->dirty());
  // The saved position is now the state with the sine oscillator in it, one edit from the start.
  e->mark_saved();
  EXPECT_FALSE(e->dirty());
  ASSERT_TRUE(e->builder.undo());
  EXPECT_TRUE(e->dirty());
  ASSERT_TRUE(e->builder.redo());
  EXPECT_FALSE(e->dirty());  // back at the saved position
  ASSERT_TRUE(e->builder.undo());
  // The history is one edit deep again, just as it was when saved, but with a different edit. A
  // dirty mark that compared only the depth would wrongly report a clean state here.
  ASSERT_TRUE(e->builder.add("saw_osc").has_value());  // a new branch: another position
  EXPECT_TRUE(e->dirty());
}

TEST(Editor, CommandsRunInTheInnermostScopeEntered) {
  QuietEnv env;
  auto e = test::editor_on(test::no_folders());
  // An empty scope path means the root, so callers need no special case before a scope is entered.
  EXPECT_EQ(e->current_scope(), kRootId);
  // The path runs from the outermost scope to the innermost, so the last element is the one
  // commands act in.
  e->scope_path = {NodeId{4, 0}, NodeId{9, 1}};
  EXPECT_EQ(e->current_scope(), (NodeId{9, 1}));
}

TEST(Editor, APublishedRigReplacesTheOneBefore) {
  QuietEnv env;
  auto e = test::editor_on(test::no_folders());
  shell::OutputRig first{{"Built-in", "USB"}, {{"cue", "USB", 2}}, std::pair<std::string, uint32_t>{"USB", 4}};
  e->set_output_rig(first);
  // Each part of this rig is smaller than in the first or empty. If publishing merged the two, the
  // "USB" device, the "cue" entry or the pair would remain and the comparison would fail.
  shell::OutputRig second{{"Built-in"}, {}, std::nullopt};
  e->set_output_rig(second);
  EXPECT_EQ(e->output_rig, second);
}

}  // namespace
}  // namespace vesk::editor
