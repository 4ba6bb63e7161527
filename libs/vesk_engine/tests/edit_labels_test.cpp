// Undo labels of the edit commands and the checks of scene and pattern names.

#include <gtest/gtest.h>

#include "vesk_engine/edit/labels.hpp"

namespace vesk {
namespace {

// Checks the text shown for edit commands in the undo history, and the helpers that validate,
// suggest and look up scene and pattern names. The commands are only labelled and never applied,
// so the ids need not belong to a real document. Refusals are checked for both their text and
// their error kind, since scene and pattern errors are separate types.
const NodeId kLabelled{7, 0};

TEST(EditLabels, CommandLabels) {
  const Edge edge{PortId{1, 0}, PortId{2, 0}};
  SampleRef kick;
  kick.name = "drums/kick";
  // Amounts print in their shortest form, so 1.0 becomes "1". The containerize label counts list
  // entries, including the id given twice here. SurfaceMacro shows its slot from 0, while
  // AssignMorph shows it from 1. An empty morph end reads as clear, a filled one as capture.
  const std::pair<EditCommand, const char*> cases[] = {
      {cmd::AddNode{ModuleKind{"sine_osc"}, {}}, "add sine_osc"},
      {cmd::SetEdgeAmount{edge, 0.5f}, "set amount 0.5"},
      {cmd::SetEdgeAmount{edge, -0.25f}, "set amount -0.25"},
      {cmd::SetEdgeAmount{edge, 1.0f}, "set amount 1"},
      {cmd::SetEdgeAmount{edge, 0.1f}, "set amount 0.1"},
      {cmd::SurfaceMacro{ParamRef{kLabelled, ControlId{0}}, 0}, "macro 0"},
      {cmd::LoadSubgrid{SubgridRef{"bass/acid"}, {}}, "load bass/acid"},
      {cmd::Containerize{{kLabelled, kLabelled, NodeId{8, 0}}, std::nullopt}, "containerize 3 nodes"},
      {cmd::SwapKind{kLabelled, ModuleKind{"saw_osc"}}, "swap to saw_osc"},
      {cmd::SetArity{kLabelled, 5}, "set arity 5"},
      {cmd::SetSample{ParamRef{kLabelled, ControlId{1}}, kick}, "load drums/kick"},
      {cmd::SetSample{ParamRef{kLabelled, ControlId{1}}, std::nullopt}, "clear sample"},
      {cmd::Rename{kLabelled, "bass"}, "rename to bass"},
      {cmd::SetMuted{kLabelled, true}, "mute"},
      {cmd::SetMuted{kLabelled, false}, "unmute"},
      {cmd::RenameScene{"a", "b"}, "rename scene to b"},
      {cmd::RenamePattern{kLabelled, "1", "hook"}, "rename pattern to hook"},
      {cmd::SetMorphEnd{MorphEnd::A, {}}, "clear morph A"},
      {cmd::SetMorphEnd{MorphEnd::B, {MorphValue{ParamRef{kLabelled, ControlId{0}}, 0.5f}}}, "capture morph B"},
      {cmd::AssignMorph{uint8_t{0}}, "morph on macro 1"},
      {cmd::AssignMorph{uint8_t{7}}, "morph on macro 8"},
      {cmd::AssignMorph{std::nullopt}, "unassign morph"},
  };
  for (const auto& [command, label] : cases) EXPECT_EQ(command_label(command), label) << command_name(command);
}

TEST(EditLabels, SceneAndPatternNames) {
  EXPECT_EQ(scene_name("  ").error().text(), "a scene needs a name");
  EXPECT_EQ(scene_name(" verse ").value(), "verse");
  // Trimming covers Unicode blanks too, here a no-break space and an ideographic space.
  EXPECT_EQ(scene_name("\u00a0verse\u3000").value(), "verse");
  EXPECT_EQ(scene_name(" a/b ").error().text(), "a scene name is a bare name, no path separators: \"a/b\"");
  EXPECT_NE(scene_name("a/b").error().as<ApplyError::Scene>(), nullptr);
  // A backslash counts as a separator like the slash, and is escaped in the quoted name.
  EXPECT_EQ(pattern_name_ok("a\\b").error().text(),
            "a pattern name is a bare name, no path separators: \"a\\\\b\"");
  EXPECT_EQ(pattern_name_ok("").error().text(), "a pattern needs a name");
  EXPECT_NE(pattern_name_ok("").error().as<ApplyError::Pattern>(), nullptr);
  // Inner spaces and letters outside ASCII are allowed.
  EXPECT_EQ(pattern_name_ok("big drop ünö").value(), "big drop ünö");
}

TEST(EditLabels, DefaultPatternName) {
  // The lowest unused number is taken: 1 and 2 are in use, so 3 fills the gap before 4.
  EXPECT_EQ(default_pattern_name({"1", "2", "4"}), "3");
  // The search ends at 8; with all eight numbers in use the name falls back to a plain word.
  EXPECT_EQ(default_pattern_name({"1", "2", "3", "4", "5", "6", "7", "8"}), "pattern");
  EXPECT_EQ(default_pattern_name({"A", "B"}), "1");
  EXPECT_EQ(default_pattern_name({}), "1");
}

TEST(EditLabels, MissingPatternAndScene) {
  NodeRecord bankless;
  // Step data alone does not make a bank.
  bankless.arrays.push_back(ArrayValue{ControlId{0}, "steps", {1, 0, 1}});
  EXPECT_EQ(no_pattern(bankless, "x").text(), "no pattern \"x\" — this block has no bank (add_pattern opens one)");

  NodeRecord banked;
  // The active pattern is held on the node itself and the others in slots. The message merges them
  // by number, so 0, 2 and 5 give intro, chorus, outro.
  banked.pattern = 2;
  banked.pattern_name = "chorus";
  banked.patterns.push_back(PatternSlot{0, "intro", {}, {}, {}});
  banked.patterns.push_back(PatternSlot{5, "outro", {}, {}, {}});
  const ApplyError e = no_pattern(banked, "x");
  EXPECT_EQ(e.text(), "no pattern \"x\" — the patterns here are: intro, chorus, outro");
  EXPECT_NE(e.as<ApplyError::Pattern>(), nullptr);

  Document doc = Document::create();
  EXPECT_EQ(no_scene(doc, "drop").text(), "no scene \"drop\" — this patch has no scenes");
  // Scenes are listed in document order, not sorted by name.
  doc.scenes.push_back(Scene{"verse", {}});
  doc.scenes.push_back(Scene{"intro", {}});
  const ApplyError s = no_scene(doc, "drop");
  EXPECT_EQ(s.text(), "no scene \"drop\" — the scenes here are: verse, intro");
  EXPECT_NE(s.as<ApplyError::Scene>(), nullptr);
}

}  // namespace
}  // namespace vesk
