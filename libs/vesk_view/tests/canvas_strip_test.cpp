// The breadcrumbs and the scene strip without a toolkit: crumb names, chips and their texts, the
// name fields' keys and focus, the chip menu and what its items ask for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live_fixture.hpp"
#include "vesk_view/canvas/strip.hpp"
#include "vesk_view/canvas/descent.hpp"
#include "vesk_view/canvas/frame.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::test {
namespace {

using namespace canvas;

TEST(Breadcrumbs, NameEachLevelAndTheOpenClip) {
  LivePatch p;
  const NodeId outer = p.block("subgrid", "drums");
  p.e->enter_subgrid(outer);
  // This name holds the breadcrumb separator and quotes. The names come back as a list and are not
  // joined, so it has to pass through unchanged as a single crumb.
  const NodeId inner = p.block("subgrid", "kick \u203a \"deep\"", {}, outer);
  p.e->enter_subgrid(inner);
  EXPECT_EQ(crumb_names(*p.e), (std::vector<std::string>{"drums", "kick \u203a \"deep\""}));
  EXPECT_EQ(crumb_hover("drums"), "jump up to drums");

  // A shell that went missing reads "?".
  p.e->scope_path.push_back(NodeId{77, 3});
  // The pushed id belongs to no node, and the crumb must still be there so that the later levels
  // keep their positions. It is popped again before the clicks below.
  EXPECT_EQ(crumb_names(*p.e).back(), "?");
  p.e->scope_path.pop_back();

  // Level 0 goes back to the top.
  crumb_clicked(*p.e, 0);
  EXPECT_TRUE(p.e->scope_path.empty());

  // A clip open in the top grid: root › its block; "root" leaves the clip.
  const NodeId clip = p.block("clip", "Clip");
  p.e->enter_clip(clip);
  ASSERT_EQ(p.e->open_clip, clip);
  // The root is not part of the list: just the levels beneath it are named, here the clip alone.
  EXPECT_EQ(crumb_names(*p.e), (std::vector<std::string>{"Clip"}));
  // The scope path was already emptied above, so going to level 0 has nothing but the clip to
  // leave.
  crumb_clicked(*p.e, 0);
  EXPECT_FALSE(p.e->open_clip.has_value());
}

TEST(SceneStrip, TwelveScenesNumberTheFirstNine) {
  LivePatch p;
  // Twelve scenes named a to l, written straight into the document with no actions.
  for (char c = 'a'; c < 'a' + 12; ++c) p.doc_mut().scenes.push_back(Scene{std::string(1, c), {}});
  const std::vector<SceneChip> chips = scene_chips(*p.e);
  ASSERT_EQ(chips.size(), 12u);
  std::vector<std::string> labels;
  // k counts from zero, so chip 0 is labelled "1 a" and chip 8 "9 i". From k = 9 on the name
  // stands alone.
  for (size_t k = 0; k < chips.size(); ++k) labels.push_back(chip_label(k, chips[k].name));
  EXPECT_EQ(labels, (std::vector<std::string>{"1 a", "2 b", "3 c", "4 d", "5 e", "6 f", "7 g", "8 h", "9 i", "j",
                                               "k", "l"}));
  // The third field marks the chip as queued, which is what changes its hover text.
  SceneChip pending{"x", false, true};
  EXPECT_EQ(chip_hover(pending), "queued \u2014 waiting for its grid line (\u2325click: now)");
  EXPECT_EQ(chip_hover(chips[0]), "fire this scene (\u2325click: now \u00b7 right-click: edit)");

  ScenePicks plain, now;
  chip_clicked(plain, chips[3], false);
  // A click just records a request in the picks; no scene is fired here. The last argument is
  // whether the click asks to fire now, and a queued chip takes it as well.
  chip_clicked(now, pending, true);
  EXPECT_EQ(plain.fire, "d");
  EXPECT_FALSE(plain.fire_at_once);
  EXPECT_EQ(now.fire, "x");
  EXPECT_TRUE(now.fire_at_once);
}

TEST(SceneStrip, NameFieldsTrimOnEnterCloseOnBlankOrEscapeAndOtherwiseStay) {
  struct Row {
    const char* typed;
    // The pair is Escape, then Enter. With neither pressed the field must stay open with its text
    // as typed.
    NameKeys keys;
    bool open_after;
    // The name the frame should ask for, or nullopt for no request. Blank text on Enter closes the
    // field without one, because trimming leaves nothing to name.
    std::optional<std::string> named;
  };
  const Row rows[] = {
      {"  x ", {false, true}, false, "x"},
      {"a \"b\" \u203a c", {false, true}, false, "a \"b\" \u203a c"},
      {" \t ", {false, true}, false, std::nullopt},
      {"keep", {true, false}, false, std::nullopt},
      {"keep", {true, true}, false, std::nullopt},  // Escape wins
      {"keep", {false, false}, true, std::nullopt},  // focus lost some other way
  };
  for (const Row& row : rows) {
    SceneFields fields;
    // Opening engages the optional text, which the next line relies on when it writes through it.
    capture_opened(fields);
    *fields.capture = row.typed;
    ScenePicks picks;
    capture_field_frame(fields, picks, row.keys);
    EXPECT_EQ(fields.capture.has_value(), row.open_after) << row.typed;
    if (row.open_after) EXPECT_EQ(*fields.capture, row.typed);
    EXPECT_EQ(picks.capture_first, row.named) << row.typed;

    SceneFields renaming;
    // The pair is the scene's current name and the text being typed. The first half has to survive
    // the edit, as the request uses it to say which scene is renamed.
    renaming.rename = std::pair{std::string("old"), std::string(row.typed)};
    ScenePicks renamed;
    rename_field_frame(renaming, renamed, row.keys);
    EXPECT_EQ(renaming.rename.has_value(), row.open_after) << row.typed;
    if (row.named) {
      EXPECT_EQ(renamed.rename, (std::pair{std::string("old"), *row.named}));
    } else {
      EXPECT_FALSE(renamed.rename.has_value());
    }
  }
}

TEST(SceneStrip, AFieldTakesTheKeyboardOnceAndKeepsItsTextAcrossASubgrid) {
  LivePatch p;
  SceneFields& fields = p.e->scene_fields;
  EXPECT_EQ(fields.focus, StripFocus::None);
  capture_opened(fields);
  // Asking for the wrong field must neither take the focus nor clear it: the Capture request on
  // the next line still succeeds, and the one after it fails because the focus has been used up.
  EXPECT_FALSE(take_focus(fields, StripFocus::Rename));
  EXPECT_TRUE(take_focus(fields, StripFocus::Capture));
  EXPECT_FALSE(take_focus(fields, StripFocus::Capture));
  *fields.capture = "half typed";
  const NodeId shell = p.block("subgrid", "s");
  // The fields belong to the editor and not to a grid, so going into a subgrid and back must leave
  // half-typed text alone.
  p.e->enter_subgrid(shell);
  p.e->ascend_to(0);
  EXPECT_EQ(p.e->scene_fields.capture, "half typed");
}

TEST(SceneStrip, TheChipMenuAndWhatItsItemsAskFor) {
  LivePatch p;
  // The arguments are the chip's index and the number of chips. The first chip cannot move left
  // and the last cannot move right, and a single chip, tested below, can do neither.
  const auto first = chip_menu(0, 3);
  const auto last = chip_menu(2, 3);
  std::vector<std::string> labels;
  for (const ChipMenuEntry& e : first) labels.push_back(std::string(e.label));
  EXPECT_EQ(labels, (std::vector<std::string>{"Rename\u2026", "Re-capture", "Edit\u2026", "Move left", "Move right",
                                               "Delete"}));
  EXPECT_FALSE(first[3].enabled);
  EXPECT_TRUE(first[4].enabled);
  EXPECT_TRUE(last[3].enabled);
  EXPECT_FALSE(last[4].enabled);
  EXPECT_FALSE(chip_menu(0, 1)[3].enabled || chip_menu(0, 1)[4].enabled);
  EXPECT_EQ(first[1].hover, "replace this scene with what is playing right now");
  EXPECT_EQ(first[2].hover, "open the scene panel \u2014 actions, grids, order");
  EXPECT_EQ(first[3].hover, "chip numbers \u2014 and the 1\u20139 keys \u2014 follow");
  EXPECT_TRUE(first[3].separator_before && first[5].separator_before);

  ScenePicks picks;
  // Rename and Edit change the editor's own state, whereas the remaining items leave a request in
  // the picks. Rename fills the field with the current name, so both halves of the pair start as
  // "verse".
  chip_menu_pick(*p.e, picks, ChipItem::Rename, "verse", 1);
  EXPECT_EQ(p.e->scene_fields.rename, (std::pair{std::string("verse"), std::string("verse")}));
  EXPECT_EQ(p.e->scene_fields.focus, StripFocus::Rename);
  chip_menu_pick(*p.e, picks, ChipItem::Edit, "verse", 1);
  EXPECT_TRUE(p.e->scenes_open);
  chip_menu_pick(*p.e, picks, ChipItem::Recapture, "verse", 1);
  EXPECT_EQ(picks.capture_second, "verse");
  chip_menu_pick(*p.e, picks, ChipItem::MoveLeft, "verse", 1);
  // The request carries the target index, not a direction: from index 1, left is 0 and right is 2.
  EXPECT_EQ(picks.move, (std::pair{std::string("verse"), uint64_t{0}}));
  chip_menu_pick(*p.e, picks, ChipItem::MoveRight, "verse", 1);
  EXPECT_EQ(picks.move, (std::pair{std::string("verse"), uint64_t{2}}));
  chip_menu_pick(*p.e, picks, ChipItem::Delete, "verse", 1);
  EXPECT_EQ(picks.remove, "verse");
}

// The toolkit as the strip's frame test needs it: no blocks drawn, nothing under the pointer.
struct QuietSurface final : Surface {
  // The scroll device memory is handed out by reference, so it lives here and lasts as long as the
  // surface.
  std::optional<bool> device;
  paint::RecordingPainter background;
  double time() override { return 0; }
  bool buttons_down() override { return false; }
  Layer layer_under_pointer() override { return {}; }
  std::optional<bool>& scroll_device() override { return device; }
  paint::Painter& painter() override { return background; }
  AreaRun block_area(NodeId, std::optional<Pt>, Pt, bool,
                     const std::function<void(paint::Painter&, const Response&)>& contents) override {
    // The contents run at once and inside the call, with an empty response, so the block callback
    // is reached although nothing is shown.
    contents(background, Response{});
    return AreaRun{true, {}};
  }
};

TEST(SceneStrip, TheFrameAppliesTheStripsRequestsFireCaptureRenameRecaptureDeleteMove) {
  LivePatch p;
  (void)p.block("gain", "g");
  for (const char* name : {"a", "b", "d"}) p.doc_mut().scenes.push_back(Scene{name, {}});
  CanvasSeams seams;
  seams.block_ui = [](Editor&, FrameView&, paint::Painter&, const Facts&, const Response&) {
    Collected c;
    c.ran = true;
    return c;
  };
  // Every kind of request arrives in the same frame, so the outcome depends on the order in which
  // the frame applies them. From a, b, d: capturing adds new, b becomes c, d is removed, and new
  // goes to index 0, leaving new, a, c.
  seams.scene_strip = [](Editor&, FrameView&, Pt) {
    ScenePicks picks;
    picks.fire = "a";
    picks.capture_first = "new";
    picks.rename = std::pair{std::string("b"), std::string("c")};
    picks.capture_second = "a";
    picks.remove = "d";
    picks.move = std::pair{std::string("new"), uint64_t{0}};
    return picks;
  };
  QuietSurface surface;
  CanvasTables tables;
  FrameInput input;
  (void)take_statuses(*p.e);
  canvas::canvas(*p.e, input, Rect{0, 0, 800, 600}, surface, seams, tables);
  std::vector<std::string> names;
  for (const Scene& scene : p.doc().scenes) names.push_back(scene.name);
  // Captured before the move could find it, renamed before the delete, moved last.
  EXPECT_EQ(names, (std::vector<std::string>{"new", "a", "c"}));
  // The scenes were seeded without actions, so a non-empty list here can come from nothing but the
  // capture. After the move, index 1 is "a".
  EXPECT_FALSE(p.doc().scenes[1].actions.empty());  // "a" re-captured
  const std::vector<std::string> statuses = take_statuses(*p.e);
  // Asserted before front() is read, which would be undefined on an empty vector.
  ASSERT_GE(statuses.size(), 5u);
  EXPECT_NE(statuses.front().find('a'), std::string::npos) << statuses.front();  // the fire, first
}

}  // namespace
}  // namespace vesk::editor::test
