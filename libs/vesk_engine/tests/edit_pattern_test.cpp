// Pattern commands: opening a bank, adding, duplicating, deleting, renaming and selecting
// patterns, the refusals, and the no-ops that leave no undo entry.

#include <gtest/gtest.h>

#include "edit_authored_fixture.hpp"
#include "vesk_engine/edit/labels.hpp"

namespace vesk::authored {
namespace {

using Slots = std::vector<std::pair<uint32_t, std::string>>;

struct EditPattern : Fixture {
  NodeId seq = block("Seq");

  void set_steps(NodeId n, std::vector<float> values) {
    g.doc_mut().set_array_values(ParamRef{n, ControlId{kStepArray}}, std::move(values));
  }
  std::vector<float> steps(NodeId n) const { return *node(n).array(ControlId{kStepArray}); }
  // Searches by slot number and not by index, because deleted patterns leave gaps: a bank may hold
  // just slots 0, 2 and 5.
  const PatternSlot& stashed(NodeId n, uint32_t slot) const {
    for (const PatternSlot& p : node(n).patterns)
      if (p.slot == slot) return p;
    ADD_FAILURE() << "no stashed slot " << slot;
    return node(n).patterns.front();
  }
};

TEST_F(EditPattern, AddPatternOpensTheBankAroundTheOldContent) {
  set_steps(seq, {0.9f});
  // No name is given, so the command picks one. The block had no bank, so its old content becomes
  // "1" in slot 0 and the new pattern becomes "2" in slot 1... in the list below the numbers show
  // which name went to which slot.
  ok(cmd::AddPattern{seq, std::nullopt});
  EXPECT_EQ(node(seq).pattern_slots(), (Slots{{0, "2"}, {1, "1"}}));
  EXPECT_EQ(node(seq).pattern, 1u);
  EXPECT_EQ(node(seq).pattern_name, "1");
  // The new pattern plays the kind's defaults; the old content is stashed in slot 0.
  EXPECT_EQ(steps(seq), (std::vector<float>{0.25f, 0.5f}));
  EXPECT_NE(node(seq).note_lane(ControlId{kLane}), nullptr);
  EXPECT_TRUE(node(seq).sequences.empty());
  EXPECT_EQ(stashed(seq, 0).arrays.front().values, (std::vector<float>{0.9f}));
  EXPECT_EQ(g.history().entry(g.history_position())->label, "add pattern");
  // One undo entry takes it all back.
  ASSERT_TRUE(g.undo());
  EXPECT_TRUE(node(seq).pattern_name.empty());
  EXPECT_TRUE(node(seq).patterns.empty());
  EXPECT_EQ(steps(seq), (std::vector<float>{0.9f}));

  const NodeId other = block("Other");
  // The name is trimmed before it is stored: "  verse " becomes "verse".
  ok(cmd::AddPattern{other, std::string("  verse ")});
  EXPECT_EQ(node(other).pattern_slots(), (Slots{{0, "1"}, {1, "verse"}}));
  EXPECT_EQ(node(other).pattern_name, "verse");
}

TEST_F(EditPattern, DuplicateCopiesTheSelectedIntoTheLowestFreeSlot) {
  ok(cmd::AddPattern{seq, std::string("a")});  // "1" in slot 0, a in slot 1 (selected)
  // Edits the selected pattern a after it was added, so the duplicate has to copy this live
  // content and not the defaults.
  set_steps(seq, {0.7f, 0.1f});
  ok(cmd::DuplicatePattern{seq, std::nullopt});
  // The default name is not the slot number plus one: slot 2 gets "2", a number that neither "1"
  // nor "a" uses.
  EXPECT_EQ(node(seq).pattern_slots(), (Slots{{0, "1"}, {1, "a"}, {2, "2"}}));
  EXPECT_EQ(node(seq).pattern, 2u);
  EXPECT_EQ(steps(seq), (std::vector<float>{0.7f, 0.1f}));
  // The source moves to the stash with its latest edits, and the copy is selected in its place.
  EXPECT_EQ(stashed(seq, 1).name, "a");
  EXPECT_EQ(stashed(seq, 1).arrays.front().values, (std::vector<float>{0.7f, 0.1f}));

  // Slots are reused: with 0 to 3 taken and slot 1 deleted, the next pattern takes slot 1.
  ok(cmd::AddPattern{seq, std::string("d")});
  ok(cmd::RemovePattern{seq, "a"});
  ok(cmd::AddPattern{seq, std::string("e")});
  EXPECT_EQ(node(seq).pattern_slots(), (Slots{{0, "1"}, {1, "e"}, {2, "2"}, {3, "d"}}));
  EXPECT_EQ(node(seq).pattern, 1u);
}

TEST_F(EditPattern, RemovePatternSelectsTheLowestStashedAndDissolvesTheLast) {
  // The first add opens the bank with the old content as "1" in slot 0, so b to f fill slots 1 to
  // 5 and f ends up selected.
  for (const char* name : {"b", "c", "d", "e", "f"}) ok(cmd::AddPattern{seq, std::string(name)});
  // With "1" selected, the next three deletes hit only stashed patterns and leave the selection
  // alone.
  ok(cmd::SelectPattern{seq, "1"});  // slot 0
  ok(cmd::RemovePattern{seq, "b"});  // slot 1
  ok(cmd::RemovePattern{seq, "d"});  // slot 3
  ok(cmd::RemovePattern{seq, "e"});  // slot 4
  EXPECT_EQ(node(seq).pattern_slots(), (Slots{{0, "1"}, {2, "c"}, {5, "f"}}));
  // This deletes the selected pattern. The lowest slot left, 2, takes over, and the remaining
  // slots keep their numbers.
  ok(cmd::RemovePattern{seq, "1"});
  EXPECT_EQ(node(seq).pattern_slots(), (Slots{{2, "c"}, {5, "f"}}));
  EXPECT_EQ(node(seq).pattern, 2u);
  EXPECT_EQ(g.history().entry(g.history_position())->label, "delete pattern 1");

  // Pattern c stays selected and is now the last one, so the steps set next belong to it when its
  // deletion closes the bank.
  ok(cmd::RemovePattern{seq, "f"});
  set_steps(seq, {0.3f});
  ok(cmd::RemovePattern{seq, "c"});
  EXPECT_TRUE(node(seq).pattern_name.empty());
  EXPECT_TRUE(node(seq).patterns.empty());
  EXPECT_EQ(steps(seq), (std::vector<float>{0.3f}));  // the content stays as plain content
}

TEST_F(EditPattern, RenamePatternKeepsScenesInStep) {
  const NodeId other = block("Other");
  // Both blocks use the same pattern name, so a rename that matched scene actions by name alone
  // would also change the other block's launches.
  for (NodeId n : {seq, other}) ok(cmd::AddPattern{n, std::string("verse")});
  const Launch mine{LaunchTarget::of_node(seq), LaunchState::select("verse")};
  const Launch theirs{LaunchTarget::of_node(other), LaunchState::select("verse")};
  ok(cmd::SetScene{"one", {mine, theirs}});
  ok(cmd::SetScene{"two", {Launch{LaunchTarget::of_node(seq), LaunchState::on()}}});
  // Holds the two launches in the opposite order to scene "one", to show that a rename rewrites an
  // action in place and keeps the order.
  ok(cmd::SetScene{"three", {theirs, mine}});

  ok(cmd::RenamePattern{seq, "verse", "chorus"});
  EXPECT_EQ(node(seq).pattern_name, "chorus");
  const Launch renamed{LaunchTarget::of_node(seq), LaunchState::select("chorus")};
  EXPECT_EQ(g.doc().scenes[0].actions, (std::vector<Launch>{renamed, theirs}));
  EXPECT_EQ(g.doc().scenes[2].actions, (std::vector<Launch>{theirs, renamed}));
  EXPECT_EQ(node(other).pattern_name, "verse");
  // Pattern and scenes go back together.
  ASSERT_TRUE(g.undo());
  EXPECT_EQ(node(seq).pattern_name, "verse");
  EXPECT_EQ(g.doc().scenes[0].actions, (std::vector<Launch>{mine, theirs}));
}

TEST_F(EditPattern, DeletedPatternLeavesScenesDanglingUntilStoredAgain) {
  ok(cmd::AddPattern{seq, std::string("verse")});
  const Launch verse{LaunchTarget::of_node(seq), LaunchState::select("verse")};
  ok(cmd::SetScene{"one", {verse}});
  ok(cmd::RemovePattern{seq, "verse"});
  // Deleting a pattern does not edit the scenes that select it. The name is checked only when a
  // scene is stored, so the same actions are refused below.
  EXPECT_EQ(g.doc().scenes[0].actions, std::vector<Launch>{verse});
  EXPECT_EQ(refused(cmd::SetScene{"one", {verse}}), "no pattern \"verse\" — the patterns here are: 1");
}

TEST_F(EditPattern, NoOpsLeaveNoUndoEntry) {
  ok(cmd::AddPattern{seq, std::string("verse")});
  unchanged(cmd::SelectPattern{seq, "verse"});
  // The new name trims to the current one, so there is nothing to change.
  unchanged(cmd::RenamePattern{seq, "verse", " verse "});
  ok(cmd::SelectPattern{seq, "1"});
  EXPECT_EQ(node(seq).pattern_name, "1");
}

TEST_F(EditPattern, RefusalsChangeNothing) {
  const NodeId vca = block("Amp", kVca);
  const NodeId bankless = block("Plain");
  const NodeId full = block("Full");
  // The first add turns the plain content into a pattern as well, so seven adds give eight
  // patterns, which is the limit.
  for (int i = 0; i < 7; ++i) ok(cmd::AddPattern{full, std::nullopt});
  ASSERT_EQ(node(full).pattern_slots().size(), 8u);
  ok(cmd::AddPattern{seq, std::string("verse")});
  // An id that matches no node in this patch; messages print it as 40:0.
  const NodeId gone{40, 0};

  // Some cases fail more than one check and so fix the order of the checks. Renaming on a missing
  // node to a name with a separator reports the name, and with a valid name it reports the node.
  const std::vector<std::pair<EditCommand, std::string>> cases = {
      {cmd::AddPattern{full, std::nullopt}, "a bank holds at most 8 patterns"},
      {cmd::DuplicatePattern{full, std::string("x")}, "a bank holds at most 8 patterns"},
      {cmd::AddPattern{vca, std::nullopt},
       "vca holds no pattern bank — banks live on the pattern players (sequencer, note_seq, clip)"},
      {cmd::AddPattern{seq, std::string("verse")}, "this block already has a pattern named \"verse\""},
      {cmd::DuplicatePattern{seq, std::string("1")}, "this block already has a pattern named \"1\""},
      {cmd::AddPattern{seq, std::string("a/b")}, "a pattern name is a bare name, no path separators: \"a/b\""},
      {cmd::AddPattern{seq, std::string("  ")}, "a pattern needs a name"},
      {cmd::AddPattern{gone, std::nullopt}, "no node 40:0"},
      {cmd::SelectPattern{bankless, "verse"}, "no pattern \"verse\" — this block has no bank (add_pattern opens one)"},
      {cmd::SelectPattern{seq, "x"}, "no pattern \"x\" — the patterns here are: 1, verse"},
      {cmd::SelectPattern{gone, "x"}, "no node 40:0"},
      {cmd::RemovePattern{seq, "x"}, "no pattern \"x\" — the patterns here are: 1, verse"},
      {cmd::RemovePattern{gone, "x"}, "no node 40:0"},
      {cmd::RenamePattern{gone, "x", "a\\b"}, "a pattern name is a bare name, no path separators: \"a\\\\b\""},
      {cmd::RenamePattern{gone, "x", "y"}, "no node 40:0"},
      {cmd::RenamePattern{seq, "x", "y"}, "no pattern \"x\" — the patterns here are: 1, verse"},
      {cmd::RenamePattern{seq, "1", "verse"}, "this block already has a pattern named \"verse\""},
  };
  // The command's label is added to the failure message, so a failing row can be told from the
  // others.
  for (const auto& [command, text] : cases) EXPECT_EQ(refused(command), text) << command_label(command);
}

}  // namespace
}  // namespace vesk::authored
