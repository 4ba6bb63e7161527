// The record-arm and mute-launch cells: the length reader, drags along their ladders, typed
// entries, the dimmed cell of a running take, the waiting look of a mute, and what the editor
// keeps of their answers.

#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "strip_rig.hpp"
#include "vesk_view/strip/arm.hpp"
#include "vesk_view/strip/launch.hpp"

namespace vesk::editor::strip::test {
namespace {

// Blank text, a lone dash and "free" in either case all mean no fixed length. Refusals quote the
// text with its outer blanks removed but inner ones kept, as " two " and "1 6" show. 4294967296 is
// one more than a uint32_t holds; it must be refused, not wrapped round to 0.
TEST(ArmLength, ParseAndLabel) {
  const auto refused = [](std::string_view quoted) {
    return std::string(quoted) + " \u2014 a take is 1 to 512 bars, or \"free\" to punch out by hand";
  };
  struct Row {
    const char* text;
    // Two levels of empty: a bare nullopt leaves the outer one empty, while an empty
    // optional<uint32_t> fills the outer one with "no length", which is free.
    std::optional<std::optional<uint32_t>> length;  // none: refused
    std::string error;
  };
  const std::vector<Row> rows = {
      {"", std::optional<uint32_t>{}, ""},
      {" \u2013 ", std::optional<uint32_t>{}, ""},
      {"Free", std::optional<uint32_t>{}, ""},
      {"+16", std::optional<uint32_t>{16}, ""},
      {"512", std::optional<uint32_t>{512}, ""},
      {"0", std::nullopt, refused("\"0\"")},
      {"513", std::nullopt, refused("\"513\"")},
      {"-1", std::nullopt, refused("\"-1\"")},
      {" two ", std::nullopt, refused("\"two\"")},
      {"4294967296", std::nullopt, refused("\"4294967296\"")},
      {"1 6", std::nullopt, refused("\"1 6\"")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto read = arm::parse_length(row.text);
    if (row.length) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, *row.length);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), row.error);
    }
  }
  EXPECT_EQ(arm::length_label(std::nullopt), "free");
  EXPECT_EQ(arm::length_label(12), "12");
}

// Layout, slot and setting outlive a single frame, because a gesture or a typed entry begins in
// one frame and is answered in a later one.
struct ArmCell : ::testing::Test {
  ScriptLayout layout;
  EntrySlot slot;
  RecordArmSetting setting;
  bool recording = false;
  arm::Action frame() { return arm::cell(layout, setting, recording, slot, 4.0f); }
  // A press, then a drag of `dy` points down (negative: up); the setting follows each answer, as the
  // editor stores it.
  arm::Action drag(const std::string& name, float dy) {
    // The frame between press and drag is needed: it is where the cell notes the value the drag is
    // measured from. Without it the movement would count from whatever value is current in the
    // later frame.
    layout.press(name);
    arm::Action first = frame();
    if (first.setting) setting = *first.setting;
    layout.drag(name, 0.0f, dy);
    return frame();
  }
};

// Six points of upward travel make one rung, and the ladder begins free, 1, 2. From free, 12
// points up is therefore two rungs, to 2 bars.
TEST_F(ArmCell, LengthDragsAlongFreeAndTheBarsFromTheRungItStandsOn) {
  arm::Action out = drag("record arm length", -12.0f);
  ASSERT_TRUE(out.setting);
  EXPECT_EQ(out.setting->length_bars, 2u);
  EXPECT_EQ(out.setting->quantize, setting.quantize);  // one part replaced
  // A typed length off the ladder starts the drag at free.
  setting.length_bars = 3;
  // 3 is not on the ladder, so one rung up from free gives 1 and not the neighbour of 3.
  out = drag("record arm length", -6.0f);
  ASSERT_TRUE(out.setting);
  EXPECT_EQ(out.setting->length_bars, 1u);
  // A drag that ends on the current rung gives nothing.
  setting.length_bars = 8;
  // Two points is a third of a rung, which rounds back to 8. An empty setting tells the caller
  // there is nothing to store.
  EXPECT_FALSE(drag("record arm length", -2.0f).setting);
}

// 6000 points is a thousand rungs, far more than the ladder has, so each drag has to stop at an
// end and not wrap or read outside it.
TEST_F(ArmCell, QuantiseDragsEndAtNowUpAndFourBarsDown) {
  arm::Action out = drag("record arm quantise", -6000.0f);
  ASSERT_TRUE(out.setting);
  EXPECT_EQ(out.setting->quantize, LaunchQuantize::immediate());
  setting.quantize = LaunchQuantize::grid("1/8", 1);
  out = drag("record arm quantise", 6000.0f);
  ASSERT_TRUE(out.setting);
  EXPECT_EQ(out.setting->quantize, LaunchQuantize::bars(4));
  // The grid walks the divisions the bar offers: 1/16 and one rung up is the next coarser.
  setting = RecordArmSetting{};
  out = drag("record arm grid", -6.0f);
  ASSERT_TRUE(out.setting);
  // The expected division is looked up as the entry after 1/16 in the same label list, so the test
  // keeps working if the list's contents change around it.
  const auto labels = expressible_labels(4.0f);
  const auto at = std::find(labels.begin(), labels.end(), "1/16");
  EXPECT_EQ(out.setting->div, *(at + 1));
}

TEST_F(ArmCell, TypedEntriesOpenSeededAndCommitTheirPart) {
  // Opening takes a frame: the double click is only read when the cell is drawn, and that is when
  // the slot is filled with the current value as text.
  layout.double_click("record arm quantise");
  (void)frame();
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->target, Target{Target::ArmOn{}});
  EXPECT_EQ(slot->text, "bar");
  // Open: only the caption is drawn under the field.
  layout.next_frame();
  (void)frame();
  const auto texts = layout.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "bar"), 0);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "arm on"), 1);

  // The blanks are dropped before parsing. The answer is not copied into `setting` here, so the
  // later steps still see the starting values.
  layout.commit(" 2 bars ");
  arm::Action out = frame();
  ASSERT_TRUE(out.setting);
  EXPECT_EQ(out.setting->quantize, LaunchQuantize::bars(2));

  layout.double_click("record arm length");
  (void)frame();
  EXPECT_EQ(slot->text, "free");
  // A refused text gives a message, prefixed with the field's caption, and no setting. The slot
  // stays filled so that the user can correct the entry.
  layout.commit("two");
  out = frame();
  EXPECT_FALSE(out.setting);
  EXPECT_EQ(out.message, "bars: \"two\" \u2014 a take is 1 to 512 bars, or \"free\" to punch out by hand");
  EXPECT_TRUE(slot);

  // All three fields share one slot, so opening the grid drops the length entry that was left open
  // by the refusal.
  layout.double_click("record arm grid");
  (void)frame();
  EXPECT_EQ(slot->target, Target{Target::ArmGrid{}});  // the length's entry was replaced
  EXPECT_EQ(slot->text, "1/16");
  layout.commit("1/8t");
  out = frame();
  ASSERT_TRUE(out.setting);
  EXPECT_EQ(out.setting->div, "1/8t");
}

// While recording, a value becomes a plain label: double clicks open nothing and drags return
// nothing. The hint is still given, because it explains why the value is fixed.
TEST_F(ArmCell, WhileATakeRunsTheValuesDimAndNothingReacts) {
  recording = true;
  const std::vector<std::pair<std::string, std::string>> hints = {
      {"record arm quantise", "arm on \u2014 fixed for the take that is running; it was read when \u2325R was pressed."},
      {"record arm grid", "grid \u2014 fixed for the take that is running."},
      {"record arm length", "bars \u2014 fixed for the take that is running."},
  };
  for (const auto& [name, hint] : hints) {
    SCOPED_TRACE(name);
    layout.double_click(name);
    EXPECT_FALSE(frame().setting);
    EXPECT_FALSE(slot);
    EXPECT_EQ(layout.hint_text, hint);
    EXPECT_EQ(layout.roles.at(name), Role::Label);
    EXPECT_FALSE(drag(name, -60.0f).setting);
  }
  for (const char* value : {"bar", "1/16", "free"}) EXPECT_EQ(layout.colour_of(value), Color32::rgb(0x9aa2ab));
  recording = false;
  layout.next_frame();
  // The hover is set after next_frame(), which clears the pointer's state for the new frame; set
  // before it, the hover would be lost.
  layout.pointer.over = "record arm grid";
  (void)frame();
  EXPECT_EQ(layout.colour_of("1/16"), Color32::rgb(0xe8ecef));
  EXPECT_TRUE(layout.hint_text->starts_with("grid \u2014 what the performance is quantised onto"));
}

// Two lines part the three values. Measured from the cell's left edge at 10, the first value takes
// 58 points and the second the next 46, up to 104.
TEST_F(ArmCell, DrawsItsSeparators) {
  layout.next_frame();
  (void)frame();
  const auto lines = layout.paint.of(paint::Shape::Kind::Line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].points[0].x, 10.0f + 58.0f);
  EXPECT_EQ(lines[1].points[0].x, 10.0f + 104.0f);
  EXPECT_EQ(lines[0].stroke.colour, Color32::rgb(0x2d3238));
}

// frame() returns the answer without storing it, so `quantize` stays at one bar and each newly
// opened entry is seeded with "bar" again.
struct MuteCell : ::testing::Test {
  ScriptLayout layout;
  EntrySlot slot;
  LaunchQuantize quantize = LaunchQuantize::bars(1);
  bool pending = false;
  LaunchCellAnswer frame() { return launch::cell(layout, quantize, pending, slot, 4.0f); }
};

// The waiting state changes both the value's colour and the hint, and both go back once it ends.
// The hint appears only while the pointer is over the cell.
TEST_F(MuteCell, PendingTurnsAmberAndExplainsTheVeil) {
  pending = true;
  layout.next_frame();
  layout.pointer.over = "mute launch quantise";
  (void)frame();
  EXPECT_EQ(layout.colour_of("bar"), Color32::rgb(0xe8be4a));
  EXPECT_TRUE(layout.hint_text->starts_with("mute on \u2014 a part is waiting for its line"));
  pending = false;
  layout.next_frame();
  layout.pointer.over = "mute launch quantise";
  (void)frame();
  EXPECT_EQ(layout.colour_of("bar"), Color32::rgb(0xe8ecef));
  EXPECT_TRUE(layout.hint_text->starts_with("mute on \u2014 when M takes effect"));
  layout.next_frame();
  (void)frame();
  EXPECT_EQ(layout.hint_text, std::nullopt);  // not hovered
}

TEST_F(MuteCell, TypedAndDraggedQuantises) {
  layout.double_click("mute launch quantise");
  (void)frame();
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->text, "bar");
  layout.commit("2 bars");
  EXPECT_EQ(frame().quantize, LaunchQuantize::bars(2));

  layout.double_click("mute launch quantise");
  (void)frame();
  layout.commit("1/4t");
  // The cell is called directly because frame() fixes the bar at 4 beats. A quarter triplet lasts
  // 2/3 of a beat: six fill a bar of 4, but 3.5 beats would need 5.25, so the entry is refused and
  // stays open.
  const LaunchCellAnswer refused = launch::cell(layout, quantize, pending, slot, 3.5f);
  EXPECT_EQ(refused.status, "mute on: " + check_expressible("1/4t", 3.5f).error());
  EXPECT_TRUE(slot);
}

// The editor's side: what it keeps of each cell's answer.
struct StripEditor : ::testing::Test {
  // Members are built in this order and destroyed in reverse, so the environment is in place
  // before the editor is made and outlives it.
  editor::test::QuietEnv env;
  std::unique_ptr<Editor> e = editor::test::editor_on(editor::test::no_folders());
  ScriptLayout layout;
};

TEST_F(StripEditor, RecordArmSettingsAreKeptUnlessATakeRunsAndMessagesPosted) {
  // The view hands over the editor's own setting, recording state and entry slot, so the real cell
  // works on them here while only the layout is scripted.
  const RecordArmCellDraw draw = [this](const RecordArmCellView& v) {
    return arm::cell(layout, v.setting, v.recording, *v.entry, v.beats_per_bar);
  };
  layout.press("record arm length");
  e->record_arm_cell(draw);
  layout.drag("record arm length", 0.0f, -12.0f);
  e->record_arm_cell(draw);
  EXPECT_EQ(e->record_arm.length_bars, 2u);

  layout.double_click("record arm length");
  e->record_arm_cell(draw);
  layout.commit("0");
  e->record_arm_cell(draw);
  EXPECT_EQ(editor::test::take_statuses(*e),
            std::vector<std::string>{"bars: \"0\" \u2014 a take is 1 to 512 bars, or \"free\" to punch out by hand"});
  // The refused "0" left its entry open. It is closed by hand so that the next part starts with an
  // empty slot.
  e->entry.reset();

  // A take running: the cell answers nothing, and a stray answer is dropped too.
  e->recording = 1;
  // This draw skips the real cell, which would answer nothing during a take, and returns a change
  // regardless. The length must still be 2 afterwards, which shows that the editor itself guards
  // the setting.
  const RecordArmCellDraw stray = [](const RecordArmCellView& v) {
    EXPECT_TRUE(v.recording);
    RecordArmSetting s = v.setting;
    s.length_bars = 32;
    return RecordArmCellAnswer{s, std::nullopt};
  };
  e->record_arm_cell(stray);
  EXPECT_EQ(e->record_arm.length_bars, 2u);
}

TEST_F(StripEditor, AMuteLaunchDraggedToNowHidesTheCell) {
  // The launch has to start on something other than "now", since at "now" the cell is not drawn
  // and there would be nothing to drag.
  e->set_launch_quantize(LaunchQuantize::bars(1));
  int drawn = 0;
  const LaunchCellDraw draw = [&](const LaunchCellView& v) {
    ++drawn;
    return launch::cell(layout, v.quantize, v.waiting > 0, *v.entry, v.beats_per_bar);
  };
  layout.press("mute launch quantise");
  e->launch_cell(draw);
  layout.drag("mute launch quantise", 0.0f, -6000.0f);
  e->launch_cell(draw);
  EXPECT_EQ(e->launch_quantize, LaunchQuantize::immediate());
  EXPECT_EQ(drawn, 2);
  // The drag ended at "now" and nothing is waiting, so the editor does not call the draw function
  // in this frame and the count stays at 2.
  layout.next_frame();
  e->launch_cell(draw);
  EXPECT_EQ(drawn, 2);
}

}  // namespace
}  // namespace vesk::editor::strip::test
