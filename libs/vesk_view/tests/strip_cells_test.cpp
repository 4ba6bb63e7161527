// The strip's shared cell pieces and the launch grid: the scrub measured from the press, the four
// typed fields settled over one entry slot, the grid parser and the ladder, the room of the strip.

#include <gtest/gtest.h>

#include "strip_rig.hpp"
#include "vesk_view/strip/grid.hpp"

namespace vesk::editor::strip::test {
namespace {

constexpr std::string_view kDivisions =
    "1/1., 1/1, 1/2., 1/1t, 1/2, 1/4., 1/2t, 1/4, 1/8., 1/4t, 1/8, 1/16., 1/8t, 1/16, 1/32., 1/16t, 1/32, 1/32t";

struct Scrubbed : ::testing::Test {
  ScriptLayout layout;
  Rect r{0, 0, 40, 30};
  std::optional<double> frame(double current) {
    const Response response = region(layout, r, "knob", true);
    return scrub(layout, response, current, 0.0f, -1.0f / 6.0f);
  }
};

TEST_F(Scrubbed, MeasuresFromTheValueAtThePressAndAgainFromTheNextPress) {
  layout.next_frame();
  EXPECT_EQ(frame(3.0), std::nullopt);  // not dragged
  layout.press("knob");
  EXPECT_DOUBLE_EQ(*frame(3.0), 3.0);
  // The current value moves with the drag; the start stays where the press found it.
  layout.drag("knob", 5.0f, -6.0f);
  EXPECT_DOUBLE_EQ(*frame(4.0), 4.0);
  layout.drag("knob", 5.0f, -12.0f);
  EXPECT_DOUBLE_EQ(*frame(4.0), 5.0);
  // Released; the next drag starts from the value its press finds.
  layout.next_frame();
  EXPECT_EQ(frame(5.0), std::nullopt);
  layout.press("knob");
  (void)frame(5.0);
  layout.drag("knob", 0.0f, -12.0f);
  EXPECT_DOUBLE_EQ(*frame(5.0), 7.0);
  // Neither clamped nor rounded: down past zero by a fraction of a step.
  layout.drag("knob", 0.0f, 33.0f);
  EXPECT_DOUBLE_EQ(*frame(5.0), 5.0 + static_cast<double>(33.0f * (-1.0f / 6.0f)));
}

TEST_F(Scrubbed, WithoutAStartMeasuresFromTheCurrentValueAndTakesTheFrameMoveWithoutATotal) {
  layout.drag("knob", 0.0f, -12.0f);  // the press happened before the element existed
  EXPECT_DOUBLE_EQ(*frame(10.0), 12.0);
  layout.drag("knob", 0.0f, 0.0f);
  layout.pointer.total.reset();
  layout.pointer.this_frame = Pt{0.0f, -6.0f};
  EXPECT_DOUBLE_EQ(*frame(10.0), 11.0);
}

TEST(StripRegion, InteractiveRegionsWashWhileHoveredAndNamedAsDragValues) {
  ScriptLayout layout;
  const Rect r{0, 0, 40, 30};
  layout.next_frame();
  (void)region(layout, r, "a", true);
  EXPECT_TRUE(layout.paint.shapes.empty());
  EXPECT_EQ(layout.roles.at("a"), Role::DragValue);

  layout.next_frame();
  layout.pointer.over = "a";
  (void)region(layout, r, "a", true);
  ASSERT_EQ(layout.paint.shapes.size(), 1u);
  EXPECT_EQ(layout.paint.shapes[0].fill, Color32::stored(5, 5, 5, 5));
  EXPECT_EQ(layout.paint.shapes[0].radius, 4.0f);

  layout.next_frame();
  layout.pointer.over = "b";
  layout.pointer.double_click = true;
  const Response label = region(layout, r, "b", false);
  EXPECT_TRUE(label.hovered);
  EXPECT_FALSE(label.clicked || label.double_clicked);
  EXPECT_TRUE(layout.paint.shapes.empty());
  EXPECT_EQ(layout.roles.at("b"), Role::Label);
}

TEST(StripStack, ValueOverCaptionAtTheirLines) {
  ScriptLayout layout;
  stack(layout, Rect{0, 0, 60, 30}, "120.0", "bpm", kValue);
  const auto texts = layout.paint.of(paint::Shape::Kind::Text);
  ASSERT_EQ(texts.size(), 2u);
  // The recording painter measures 0.5 × size a character, one size tall.
  EXPECT_EQ(texts[0].font, paint::medium(10.0f));
  EXPECT_EQ(texts[0].points[0], (Pt{30.0f - 12.5f, 10.0f - 5.0f}));
  EXPECT_EQ(texts[0].fill, kValue);
  EXPECT_EQ(texts[1].font, paint::proportional(8.5f));
  EXPECT_EQ(texts[1].points[0], (Pt{30.0f - 0.75f * 8.5f, 21.0f - 4.25f}));
  EXPECT_EQ(texts[1].fill, Color32::rgb(0x9aa2ab));
}

// One table over the four fields: what each reports for the entry in the slot.
struct FieldRow {
  const char* what;
  std::optional<Target> open;  // the entry in the slot; none: empty
  std::string text;
  FieldOutcome outcome;
  int field;  // 0 arm on, 1 bars, 2 grid, 3 mute on
  float bar = 4.0f;
  int kind;  // 0 idle, 1 open, 2 done, 3 refused
  std::string shown;  // the value done, or the message refused
  bool tab = false;
  bool slot_after;  // the entry is still there afterwards
};

TEST(StripTypedField, FourFieldsOverOneSlot) {
  const Target on{Target::ArmOn{}}, bars{Target::ArmBars{}}, grid{Target::ArmGrid{}}, mute{Target::MuteOn{}};
  using O = FieldOutcome;
  const std::vector<FieldRow> rows = {
      {"empty slot", std::nullopt, "", O::Commit, 0, 4, 0, "", false, false},
      {"another target", mute, "bar", O::Commit, 0, 4, 0, "", false, true},
      {"still typing", on, "2 b", O::Editing, 0, 4, 1, "", false, true},
      {"escape", on, "2 bars", O::Cancel, 0, 4, 1, "", false, false},
      {"bars with blanks", on, " 2 bars ", O::Commit, 0, 4, 2, "Bar { count: 2 }", false, false},
      {"tab", mute, "1/8", O::CommitTab, 3, 4, 2, "Grid { div: \"1/8\", count: 1 }", true, false},
      {"empty mute", mute, "", O::Commit, 3, 4, 3,
       std::string("mute on: \"\" \u2014 say \"bar\", \"2 bars\", \"now\", or a division: ") + std::string(kDivisions),
       false, true},
      {"a division the bar cannot hold", on, "1/4t", O::Commit, 0, 3.5f, 3,
       "arm on: " + check_expressible("1/4t", 3.5f).error(), false, true},
      {"a length", bars, "+16", O::Commit, 1, 4, 2, "16", false, false},
      {"free", bars, "Free", O::Commit, 1, 4, 2, "free", false, false},
      {"no length", bars, "0", O::Commit, 1, 4, 3,
       "bars: \"0\" \u2014 a take is 1 to 512 bars, or \"free\" to punch out by hand", false, true},
      {"a grid", grid, " 1/8t ", O::Commit, 2, 4, 2, "1/8t", false, false},
      {"a grid the bar cannot hold", grid, "1/4t", O::Commit, 2, 3.5f, 3,
       "grid: " + check_expressible("1/4t", 3.5f).error(), false, true},
  };
  for (const FieldRow& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptLayout layout;
    EntrySlot slot;
    if (row.open) open_entry(slot, *row.open, "seed");
    if (slot) slot->focus_request = false;
    layout.typed = row.text;
    layout.entry_outcome = row.outcome;
    const Rect r{100, 0, 146, 30};
    int kind = -1;
    std::string shown;
    bool tab = false;
    const auto take = [&](const auto& out) {
      kind = static_cast<int>(out.kind);
      tab = out.tab;
      shown = out.message;
    };
    switch (row.field) {
      case 0: {
        auto out = typed_field(layout, r, slot, Target::ArmOn{}, row.bar);
        take(out);
        if (out.value) shown = out.value->debug();
        break;
      }
      case 1: {
        auto out = typed_field(layout, r, slot, Target::ArmBars{});
        take(out);
        if (out.value) shown = *out.value ? std::to_string(**out.value) : "free";
        break;
      }
      case 2: {
        auto out = typed_field(layout, r, slot, Target::ArmGrid{}, row.bar);
        take(out);
        if (out.value) shown = *out.value;
        break;
      }
      default: {
        auto out = typed_field(layout, r, slot, Target::MuteOn{}, row.bar);
        take(out);
        if (out.value) shown = out.value->debug();
      }
    }
    EXPECT_EQ(kind, row.kind);
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(tab, row.tab);
    EXPECT_EQ(slot.has_value(), row.slot_after);
    if (row.kind == 0) {
      EXPECT_TRUE(layout.entries.empty());
      EXPECT_EQ(layout.tab_holds, 0);
    } else {
      // Drawn over the value line, 6 points narrower, 13 tall; Tab held for it.
      ASSERT_EQ(layout.entries.size(), 1u);
      EXPECT_EQ(layout.entries[0], (Rect{103.0f, 3.5f, 143.0f, 16.5f}));
      EXPECT_EQ(layout.tab_holds, 1);
    }
    if (row.kind == 3) {
      // The text is kept, and the field takes the focus again.
      EXPECT_EQ(slot->text, row.text);
      EXPECT_TRUE(slot->focus_request);
    }
  }
}

TEST(StripTypedField, OpeningOneFieldLeavesTheOtherIdle) {
  ScriptLayout layout;
  EntrySlot slot;
  open_entry(slot, Target{Target::ArmOn{}}, "bar");
  const Rect r{0, 0, 58, 30};
  EXPECT_EQ(typed_field(layout, r, slot, Target::ArmOn{}, 4.0f).kind, TypedOutcome<LaunchQuantize>::Kind::Open);
  open_entry(slot, Target{Target::MuteOn{}}, "now");
  layout.next_frame();
  EXPECT_EQ(typed_field(layout, r, slot, Target::ArmOn{}, 4.0f).kind, TypedOutcome<LaunchQuantize>::Kind::Idle);
  EXPECT_EQ(typed_field(layout, r, slot, Target::MuteOn{}, 4.0f).kind, TypedOutcome<LaunchQuantize>::Kind::Open);
}

TEST(StripGrid, ParseReadsGridsAndRefusesWhatTheBarCannotHold) {
  EXPECT_EQ(*grid::parse("now", 4.0f), LaunchQuantize::immediate());
  EXPECT_EQ(*grid::parse(" 2 bars ", 4.0f), LaunchQuantize::bars(2));
  EXPECT_EQ(*grid::parse("3x1/8", 4.0f), LaunchQuantize::grid("1/8", 3));
  EXPECT_EQ(grid::parse("  seven\t", 4.0f).error(),
            std::string("\"seven\" \u2014 say \"bar\", \"2 bars\", \"now\", or a division: ") + std::string(kDivisions));
  EXPECT_EQ(grid::parse("1/4t", 3.5f).error(), check_expressible("1/4t", 3.5f).error());
}

TEST(StripGrid, LadderRunsFromFourBarsThroughTheBarsDivisionsToNow) {
  std::vector<LaunchQuantize> four{LaunchQuantize::bars(4), LaunchQuantize::bars(2), LaunchQuantize::bars(1)};
  for (std::string_view label : expressible_labels(4.0f)) four.push_back(LaunchQuantize::grid(std::string(label), 1));
  four.push_back(LaunchQuantize::immediate());
  EXPECT_EQ(grid::ladder(4.0f), four);
  // A dotted whole note does not divide a 4/4 bar; the whole note does.
  EXPECT_EQ(four[3], LaunchQuantize::grid("1/1", 1));

  // A bar no division fits: the division check's fallback alone.
  ASSERT_EQ(expressible_labels(0.1f), std::vector<std::string_view>{"1/4"});
  EXPECT_EQ(grid::ladder(0.1f), (std::vector<LaunchQuantize>{LaunchQuantize::bars(4), LaunchQuantize::bars(2),
                                                              LaunchQuantize::bars(1), LaunchQuantize::grid("1/4", 1),
                                                              LaunchQuantize::immediate()}));
}

TEST(StripWidths, SilenceAndGaugesGrowInStepsOfTheRoom) {
  struct Row {
    float width;
    float silence;
    std::array<bool, 3> gauges;
  };
  for (const Row& row : {Row{456.0f, 0.0f, {false, false, false}}, Row{565.9f, 0.0f, {false, false, false}},
                         Row{566.0f, 20.0f, {true, false, false}}, Row{602.0f, 56.0f, {true, true, false}},
                         Row{634.0f, 88.0f, {true, true, true}}, Row{100.0f, 0.0f, {false, false, false}}}) {
    const Widths w = widths(row.width);
    EXPECT_EQ(w.room, row.width - 456.0f);
    EXPECT_EQ(w.silence, row.silence) << row.width;
    EXPECT_EQ(w.gauges, row.gauges) << row.width;
  }
}

}  // namespace
}  // namespace vesk::editor::strip::test
