// Scene and morph commands: storing, renaming, deleting and moving scenes with their checks, and
// storing the morph's ends and slot.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "edit_authored_fixture.hpp"
#include "vesk_engine/edit/labels.hpp"

namespace vesk::authored {
namespace {

// Runs the scene and morph commands on a patch with a lead block and reads the document back.
// Scenes are found by name and kept in list order, which names() shows, while a morph end is
// stored as one whole list of knob values. The two launches target the same node with different
// states, so a change of order or content in a scene is visible.
struct EditScene : Fixture {
  NodeId lead = block("Lead");
  Launch on = {LaunchTarget::of_node(lead), LaunchState::on()};
  Launch off = {LaunchTarget::of_node(lead), LaunchState::off()};

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Scene& s : g.doc().scenes) out.push_back(s.name);
    return out;
  }
};

TEST_F(EditScene, StoreReplaceRenameMoveAndRemove) {
  // Stored under the trimmed name "a", which is why the later SetScene with "a" replaces this
  // scene and does not add a fourth.
  ok(cmd::SetScene{" a ", {on}});
  ok(cmd::SetScene{"b", {off}});
  ok(cmd::SetScene{"c", {}});
  ok(cmd::SetScene{"a", {off, on}});  // an existing name keeps its place
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
  // Both actions are kept in the order given, even though they name the same node with opposite
  // states.
  EXPECT_EQ(g.doc().scenes[0].actions, (std::vector<Launch>{off, on}));

  ok(cmd::MoveScene{"a", 99});  // past the end: the end
  EXPECT_EQ(names(), (std::vector<std::string>{"b", "c", "a"}));
  ok(cmd::MoveScene{"a", 0});
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(g.history().entry(g.history_position())->label, "move scene a");

  ok(cmd::RenameScene{"b", "verse"});
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "verse", "c"}));
  // A rename changes the name only; the scene keeps its place and its actions.
  EXPECT_EQ(g.doc().scenes[1].actions, std::vector<Launch>{off});
  ok(cmd::RemoveScene{"a"});
  EXPECT_EQ(names(), (std::vector<std::string>{"verse", "c"}));
  ASSERT_TRUE(g.undo());
  // Undo puts the removed scene back in its old place at the front, not at the end.
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "verse", "c"}));
}

TEST_F(EditScene, NoOpsLeaveNoUndoEntry) {
  ok(cmd::SetScene{"a", {on}});
  ok(cmd::SetScene{"b", {}});
  ok(cmd::SetScene{"c", {}});
  unchanged(cmd::MoveScene{"b", 1});
  // Scene c is already last. 7 is limited to index 2, where it stands, so nothing moves.
  unchanged(cmd::MoveScene{"c", 7});
  unchanged(cmd::RenameScene{"a", " a"});
  unchanged(cmd::SetScene{"a", {on}});
  ok(cmd::SetMorphEnd{MorphEnd::A, {}});
  // No slot has been assigned yet, so clearing it changes nothing.
  unchanged(cmd::AssignMorph{std::nullopt});
}

TEST_F(EditScene, SceneRefusalsChangeNothing) {
  // Runs before any scene exists, because the message differs once there are names to list.
  EXPECT_EQ(refused(cmd::RenameScene{"x", "y"}), "no scene \"x\" — this patch has no scenes");
  ok(cmd::AddPattern{lead, std::string("verse")});
  ok(cmd::SetScene{"a", {on, off, Launch{LaunchTarget::of_node(lead), LaunchState::select("verse")}}});
  ok(cmd::SetScene{"b", {}});
  const NodeId gone = block("Gone");
  // The id belonged to a real node that is now removed, so the expected message below takes its
  // text from the id.
  ok(cmd::RemoveNode{gone});

  auto one = [](Launch l) { return std::vector<Launch>{std::move(l)}; };
  // The list of 65 is one over the limit. Renaming the missing "x" to "y/" reports the bad name,
  // so the name is checked before the scene is looked up.
  const std::vector<std::pair<EditCommand, std::string>> cases = {
      {cmd::SetScene{"big", std::vector<Launch>(65, on)},
       "a scene holds at most 64 actions (the armed queue's whole capacity), got 65"},
      {cmd::SetScene{"t", {on, Launch{LaunchTarget::of_tag("drums"), LaunchState::on()}}},
       "a scene action targets a node, not a tag (\"drums\") — nothing consumes tags"},
      {cmd::SetScene{"t", one({LaunchTarget::of_scene("b"), LaunchState::on()})},
       "a scene cannot contain another scene (\"b\") — scenes do not nest"},
      {cmd::SetScene{"t", one({LaunchTarget::of_node(kRootId), LaunchState::off()})},
       "a scene never names the root — a root mute is transport state, not something a patch can be authored "
       "into"},
      {cmd::SetScene{"t", one({LaunchTarget::of_node(gone), LaunchState::on()})},
       "a scene action names no node: " + gone.text()},
      {cmd::SetScene{"t", one({LaunchTarget::of_node(lead), LaunchState::select("chorus")})},
       "no pattern \"chorus\" — the patterns here are: 1, verse"},
      {cmd::SetScene{"t", one({LaunchTarget::of_node(lead), LaunchState::toggle()})},
       "a scene stores on/off, never toggle — a toggle resolves against whatever was playing when you hit it, so "
       "the same scene would land differently every time"},
      {cmd::SetScene{"a/b", {}}, "a scene name is a bare name, no path separators: \"a/b\""},
      {cmd::SetScene{" ", {}}, "a scene needs a name"},
      {cmd::RenameScene{"a", "b"}, "this patch already has a scene named \"b\""},
      {cmd::RenameScene{"x", "y"}, "no scene \"x\" — the scenes here are: a, b"},
      {cmd::RenameScene{"x", "y/"}, "a scene name is a bare name, no path separators: \"y/\""},
      {cmd::RemoveScene{"x"}, "no scene \"x\" — the scenes here are: a, b"},
      {cmd::MoveScene{"x", 0}, "no scene \"x\" — the scenes here are: a, b"},
  };
  // The label tells which row of the table failed.
  for (const auto& [command, text] : cases) EXPECT_EQ(refused(command), text) << command_label(command);
  // The same node may appear in several actions; exactly 64 fit.
  ok(cmd::SetScene{"full", std::vector<Launch>(64, on)});
}

TEST_F(EditScene, MorphEndsAndSlot) {
  const std::vector<MorphValue> end = {{{lead, ControlId{kFreq}}, 100}, {{lead, ControlId{kLevel}}, 0.2f}};
  ok(cmd::SetMorphEnd{MorphEnd::B, end});
  EXPECT_EQ(g.doc().morph.b, end);
  // One command has two history labels: a list with values reads as a capture, and an empty list
  // as a clear.
  EXPECT_EQ(g.history().entry(g.history_position())->label, "capture morph B");
  ok(cmd::SetMorphEnd{MorphEnd::B, {}});
  EXPECT_TRUE(g.doc().morph.b.empty());
  EXPECT_EQ(g.history().entry(g.history_position())->label, "clear morph B");

  // 7 is the highest slot; 8 is refused in the next test.
  ok(cmd::AssignMorph{7});
  EXPECT_EQ(g.doc().morph.slot, 7);
  ok(cmd::AssignMorph{std::nullopt});
  EXPECT_EQ(g.doc().morph.slot, std::nullopt);
}

TEST_F(EditScene, MorphRefusalsChangeNothing) {
  ok(cmd::SetMorphEnd{MorphEnd::A, {{{lead, ControlId{kLevel}}, 0.5f}}});
  const NodeId gone{40, 0};
  const float inf = std::numeric_limits<float>::infinity();
  auto end_of = [](std::vector<MorphValue> v) { return cmd::SetMorphEnd{MorphEnd::A, std::move(v)}; };
  // A valid entry. Where it stands next to a bad one, the whole list must be refused, not just the
  // bad entry.
  const MorphValue level{{lead, ControlId{kLevel}}, 0.1f};
  // The repeated knob has another one between its two entries, so the duplicate check must look
  // beyond neighbours. Infinity and NaN are refused here, whereas finite values out of range are
  // limited only when the morph is evaluated.
  const std::vector<std::pair<EditCommand, std::string>> cases = {
      {end_of({level, {{gone, ControlId{0}}, 1}}), "a morph capture names node 40:0, which this patch does not have"},
      {end_of({{{lead, ControlId{3}}, 1}}), "Lead has no knob 3 to morph"},
      {end_of({{{lead, ControlId{kVoices}}, 2}}),
       "Lead's knob 2 is a setting, not a performance control — it changes what gets compiled, so a morph cannot "
       "sweep it"},
      {end_of({{{lead, ControlId{kFreq}}, inf}}), "a morph capture holds a non-finite value for Lead's knob 0"},
      {end_of({{{lead, ControlId{kFreq}}, std::nanf("")}}),
       "a morph capture holds a non-finite value for Lead's knob 0"},
      {end_of({level, {{lead, ControlId{kFreq}}, 1}, level}), "a morph capture names Lead's knob 4 twice"},
      {cmd::AssignMorph{8}, "the macro bank has slots 0-7, got 8"},
  };
  for (const auto& [command, text] : cases) EXPECT_EQ(refused(command), text) << command_label(command);
}

}  // namespace
}  // namespace vesk::authored
