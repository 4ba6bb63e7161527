// The macros row: the fit to the strip, dragging, typing and Tab to the next macro, the hints, the
// morph menu and its colours, the row without a readable bank; and the gauges cell's sections.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "strip_rig.hpp"
#include "vesk_editor/shell/rig.hpp"
#include "vesk_view/strip/gauges.hpp"
#include "vesk_view/strip/macros.hpp"

namespace vesk::editor::strip::test {
namespace {

using macros::Fit;
using macros::MacroOutcome;
using Phase = MacroOutcome::Phase;

// The fit is a macro count and a width for each. From 682 to 850 the strip gains 168, which is
// seven more macros at 24, so all eight fit at the narrowest width. Past that the count stays at
// eight and the macros widen.
TEST(MacroFit, ToTheStripWidth) {
  EXPECT_EQ(macros::fit_strip(681), std::nullopt);
  EXPECT_EQ(macros::fit_strip(682), (Fit{1, 24}));
  EXPECT_EQ(macros::fit_strip(850), (Fit{8, 24}));
  EXPECT_EQ(macros::fit_strip(1100), (Fit{8, 46}));
  // A width that is not finite gives no row at all, so no count is ever computed from it.
  EXPECT_EQ(macros::fit_strip(std::nanf("")), std::nullopt);
  EXPECT_EQ(macros::fit_strip(INFINITY), std::nullopt);
}

// Each call to frame() draws the row once with the current fields. The row reports changes in its
// outcome and the tests write `values` back themselves, as an owner of the bank would; `slot`
// carries the open entry from one frame to the next.
struct Row : ::testing::Test {
  ScriptLayout layout;
  std::array<float, 8> values{0.25f, 0.4f, 0.6f, 0.1f, 0.2f, 0.3f, 0.7f, 0.9f};
  EntrySlot slot;
  macros::MorphState morph;
  bool known = true;
  size_t count = 8;
  MacroOutcome frame() { return macros::row(layout, values, known, count, 24.0f, morph, slot); }
};

TEST_F(Row, DragReportsLiveValuesThenOneFinal) {
  // The press frame has a total of zero, so it reports no value yet.
  layout.press("Macro 1");
  EXPECT_EQ(frame().value, std::nullopt);
  layout.drag("Macro 1", 0, -50);
  // Dragging up is negative y, and 200 points cover the whole range: 0.25 + 50 / 200 = 0.5.
  EXPECT_EQ(frame().value, (MacroOutcome::Value{0, 0.5f, Phase::Live}));
  values[0] = 0.5f;
  layout.drag("Macro 1", 0, -100);
  // The total counts from the press, so the value is 0.25 + 100 / 200 = 0.75. Adding it to the
  // value already written back would give 1.0, which is why the starting value has to be kept for
  // the whole drag.
  EXPECT_EQ(frame().value, (MacroOutcome::Value{0, 0.75f, Phase::Live}));
  values[0] = 0.75f;
  layout.next_frame();
  layout.pointer.over = "Macro 1";
  layout.pointer.release = true;
  // The release frame carries no drag total, yet the final value must be the one last reached. The
  // frame after it reports nothing, so a drag ends with one Final.
  EXPECT_EQ(frame().value, (MacroOutcome::Value{0, 0.75f, Phase::Final}));
  layout.next_frame();
  EXPECT_EQ(frame().value, std::nullopt);
  // Further than the range stops at 1.
  layout.press("Macro 1");
  (void)frame();
  layout.drag("Macro 1", 0, -400);
  EXPECT_EQ(frame().value, (MacroOutcome::Value{0, 1.0f, Phase::Live}));
}

TEST_F(Row, TypedValues) {
  layout.double_click("Macro 2");
  (void)frame();
  ASSERT_TRUE(slot);
  // The entry opens with the value spelled to two decimals.
  EXPECT_EQ(slot->text, "0.40");
  // A newly opened entry has a pending focus request, and the rig's edit ignores typed text in the
  // frame that serves it. Without this extra frame the commit below would be read as still
  // editing.
  layout.next_frame();
  (void)frame();  // the entry takes focus
  layout.commit("abc");
  MacroOutcome out = frame();
  EXPECT_EQ(out.message, "Macro 2: can't read \"abc\" as a value");
  EXPECT_EQ(out.value, std::nullopt);
  // Unreadable text keeps the entry open for another try, and the frame after it serves any focus
  // request still pending.
  ASSERT_TRUE(slot);
  layout.next_frame();
  (void)frame();
  layout.commit("1.5");
  // A readable number outside the range is clamped, so 1.5 becomes 1.0, and the commit closes the
  // entry.
  EXPECT_EQ(frame().value, (MacroOutcome::Value{1, 1.0f, Phase::Final}));
  EXPECT_FALSE(slot);
  // Equal to the shown one: nothing.
  cell::open_entry(slot, Target{Target::Macro{1}}, "0.40");
  // Opening the entry directly leaves the focus request set; clearing it by hand lets the commit
  // be read in the very next frame.
  slot->focus_request = false;
  layout.commit("0.4");
  // 0.4 and the shown 0.40 are the same value, so committing it reports no change.
  EXPECT_EQ(frame().value, std::nullopt);
  // Tab opens the next macro with its value.
  cell::open_entry(slot, Target{Target::Macro{1}}, "0.40");
  slot->focus_request = false;
  layout.commit("0.5", true);
  // Tab does two things in one frame: it reports the typed value for Macro 2 and reopens the slot
  // on index 2, filled from `values` with 0.60.
  EXPECT_EQ(frame().value, (MacroOutcome::Value{1, 0.5f, Phase::Final}));
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->target, (Target{Target::Macro{2}}));
  EXPECT_EQ(slot->text, "0.60");
  // From Macro 8, nothing.
  cell::open_entry(slot, Target{Target::Macro{7}}, "0.90");
  slot->focus_request = false;
  layout.commit("0.5", true);
  (void)frame();
  // Index 7 is the last macro, so Tab closes the entry and does not wrap to the first.
  EXPECT_FALSE(slot);
}

TEST_F(Row, HintsAndTheMorph) {
  count = 5;
  // The index counts from zero, so 2 is the macro named "Macro 3" and drawn as "3".
  morph.rides = 2;
  const std::string widen =
      " Macro 6\u20138 are in this patch too \u2014 widen the window to reach them here; a host's parameter list has "
      "all eight either way.";
  for (int i = 0; i < 5; ++i) {
    layout.next_frame();
    layout.pointer.over = "Macro " + std::to_string(i + 1);
    (void)frame();
    ASSERT_TRUE(layout.hint_text);
    // Only the endings are compared: the note on hidden macros comes on every hint while the count
    // is below eight, and the morph sentence follows it on the riding macro alone.
    const std::string& h = *layout.hint_text;
    if (i == 2) {
      EXPECT_TRUE(h.ends_with(widen +
                              " The patch's A\u2194B morph rides this macro: sweeping it slides every captured knob "
                              "pair."))
          << h;
    } else {
      EXPECT_TRUE(h.ends_with(widen)) << h;
    }
  }
  EXPECT_EQ(layout.colour_of("3"), macros::kFillOn);
  EXPECT_EQ(layout.colour_of("1"), cell::kDimmed);

  morph.has_a = true;
  layout.next_frame();
  layout.pointer.over = "Macro 3";
  layout.pointer.menu = true;
  // The rig picks an item by its exact label, so this choice also proves that the riding macro
  // offers to stop.
  layout.pointer.choose = "Stop morphing on this macro";
  MacroOutcome out = frame();
  // The separator counts as an item, which puts the morph choice at index 3.
  ASSERT_EQ(layout.items.size(), 4u);
  EXPECT_EQ(layout.items[0].first, "Capture knobs as A (captured)");
  EXPECT_EQ(layout.items[1].first, "Capture knobs as B");
  EXPECT_EQ(layout.items[3].second, "Capture A and B first \u2014 the sweep moves only knobs captured in both.");
  // The pair holds whether to ride and which macro: false with 2 takes the morph off Macro 3.
  EXPECT_EQ(out.morph, (std::pair<bool, uint8_t>{false, 2}));

  layout.next_frame();
  layout.pointer.over = "Macro 1";
  layout.pointer.menu = true;
  layout.pointer.choose = "Capture knobs as B";
  out = frame();
  // The same place in the menu offers to start the morph when the macro is not the one riding.
  EXPECT_EQ(layout.items[3].first, "Morph A\u2194B on Macro 1");
  EXPECT_EQ(out.capture, MorphEnd::B);
}

TEST_F(Row, WithoutABankNothingReacts) {
  known = false;
  count = 7;
  layout.press("Macro 1");
  // Without a bank the row claims its elements as labels that take no input, so the press yields
  // an empty outcome.
  EXPECT_EQ(frame(), MacroOutcome{});
  EXPECT_EQ(layout.roles.at("Macro 1"), Role::Label);
  EXPECT_EQ(layout.hint_text,
            "Macro 1 \u2014 unknown until the host activates the plugin; there is no bank to read yet. Macro 8\u20138 "
            "are in this patch too \u2014 widen the window to reach them here; a host's parameter list has all "
            "eight either way.");
  layout.double_click("Macro 1");
  (void)frame();
  EXPECT_FALSE(slot);
  // Each of the seven macros gets one fill in the unknown colour, and none may use the active one,
  // which would look like a real reading.
  size_t fills = 0;
  for (const paint::Shape& s : layout.paint.of(paint::Shape::Kind::RectFilled)) {
    EXPECT_NE(s.fill, macros::kFillOn);
    fills += s.fill == cell::kUnknown;
  }
  EXPECT_EQ(fills, 7u);
  EXPECT_EQ(layout.colour_of("1"), cell::kUnknown);
}

// ---- Gauges ----

gauges::Readings reading(std::optional<gauges::Load> load, std::optional<uint64_t> mb, bool host = false) {
  gauges::Readings r;
  r.load = load;
  // Megabytes are turned into bytes, so 12 becomes 12582912; with no figure the memory stays
  // unset.
  if (mb) r.memory = *mb * 1048576ull;
  r.host = host;
  return r;
}

TEST(Gauges, SectionsAndDividers) {
  ScriptLayout layout;
  layout.next_frame();
  gauges::cell(layout, {true, true, true}, std::nullopt, reading(std::nullopt, std::nullopt));
  const auto lines = layout.paint.of(paint::Shape::Kind::Line);
  std::vector<float> xs;
  for (const paint::Shape& s : lines)
    if (s.stroke.colour == cell::kDivider) xs.push_back(s.points[0].x - layout.at.x0);
  // Positions are taken relative to the claimed place, which starts at x 10 in the rig. The
  // sections are 14, 36 and 32 wide, so the dividers fall at 14 and 50 and the cell ends at 82.
  EXPECT_EQ(xs, (std::vector<float>{14, 50}));
  EXPECT_EQ(layout.paint.of(paint::Shape::Kind::RectFilled).front().points[1].x - layout.at.x0, 82.0f);

  layout.next_frame();
  gauges::cell(layout, {false, false, true}, std::nullopt, reading(std::nullopt, 12));
  // The memory section alone keeps its width of 32, and with no neighbour there is no divider.
  EXPECT_EQ(layout.paint.of(paint::Shape::Kind::RectFilled).front().points[1].x - layout.at.x0, 32.0f);
  for (const paint::Shape& s : layout.paint.of(paint::Shape::Kind::Line)) EXPECT_NE(s.stroke.colour, cell::kDivider);

  layout.next_frame();
  gauges::cell(layout, {false, false, false}, std::nullopt, reading(std::nullopt, 12));
  // With all sections off nothing is painted, not even the background.
  EXPECT_TRUE(layout.paint.shapes.empty());
}

TEST(Gauges, LoadColoursTextsAndBar) {
  struct Case {
    float load;
    std::string text;
    Color32 colour;
    float bar;
  };
  // The bar is 26 wide at full load, so 0.7 gives 18.2. At 1.3 the text still says 130% while the
  // bar stops at 26.
  for (const Case& c : {Case{0.95f, "95%", gauges::kHot, 0.95f * 26}, Case{0.7f, "70%", gauges::kWarm, 0.7f * 26},
                        Case{1.3f, "130%", gauges::kHot, 26}, Case{0.2f, "20%", cell::kValue, 0.2f * 26}}) {
    ScriptLayout layout;
    layout.next_frame();
    gauges::cell(layout, {false, true, false}, std::nullopt, reading(gauges::Load{c.load, c.load, 0}, std::nullopt));
    EXPECT_EQ(layout.colour_of(c.text), c.colour) << c.text;
    bool found = false;
    // The bar is found by its colour, which it shares with the text; `found` keeps the loop from
    // passing when no such fill was drawn.
    for (const paint::Shape& s : layout.paint.of(paint::Shape::Kind::RectFilled))
      if (s.fill == c.colour) {
        EXPECT_NEAR(s.points[1].x - s.points[0].x, c.bar, 1e-4) << c.text;
        found = true;
      }
    EXPECT_TRUE(found) << c.text;
  }
  ScriptLayout layout;
  layout.next_frame();
  gauges::cell(layout, {false, true, false}, std::nullopt, reading(gauges::Load{NAN, 0, 0}, std::nullopt));
  // A load that is not a number shows the same dash as a missing reading.
  EXPECT_EQ(layout.texts(), (std::vector<std::string>{"\u2013", "cpu"}));
}

TEST(Gauges, Hints) {
  // One late block takes the singular wording, three take the plural, and zero has a phrase of its
  // own.
  EXPECT_EQ(gauges::load_hint(gauges::Load{0.95f, 0.97f, 1}, false),
            "audio load \u2014 95% of each block's own time budget in the audio callback, worst 97% since the last "
            "frame, 1 block has been late. Past 90% the next block is the one that drops; this is the figure that "
            "predicts a dropout, not the machine's CPU share.");
  EXPECT_NE(gauges::load_hint(gauges::Load{0.5f, 0.5f, 0}, true).find("in the host's audio callback, worst 50% since "
                                                                      "the last frame, none late so far."),
            std::string::npos);
  EXPECT_NE(gauges::load_hint(gauges::Load{0.5f, 0.5f, 3}, false).find("3 blocks have been late"), std::string::npos);
  EXPECT_EQ(gauges::load_hint(std::nullopt, true),
            "audio load \u2014 no audio is running, so the host's audio callback has nothing to measure");
  // Decibels are 20 * log10 of the level: 1.0 gives 0.0 and 0.5 gives -6.0.
  EXPECT_EQ(gauges::level_hint(paint::meter::Levels{1.0f, 0.5f, 1.0f}),
            "output level \u2014 peak 0.0 dB, RMS -6.0 dB on a -60 dB scale; the loudest output block when the patch "
            "has more than one");
  EXPECT_EQ(gauges::level_hint(paint::meter::Levels{}),
            "output level \u2014 nothing is reaching the output; the scale is the meter at rest");
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(gauges::memory_text(999ull * 1048576), (P{"999", "mb"}));
  // The unit changes at 1000 mb but the division is by 1024, so 1000 / 1024 = 0.98 is shown as 1.0
  // gb.
  EXPECT_EQ(gauges::memory_text(1000ull * 1048576), (P{"1.0", "gb"}));
  EXPECT_EQ(gauges::memory_text(2048ull * 1048576), (P{"2.0", "gb"}));
  EXPECT_EQ(gauges::memory_text(std::nullopt), (P{"\u2013", "mb"}));
  EXPECT_EQ(gauges::memory_hint(999ull * 1048576, false), "memory \u2014 999 mb resident in this process, sampled once a second");
  EXPECT_EQ(gauges::memory_hint(999ull * 1048576, true),
            "memory \u2014 999 mb resident in the host's process, which is the honest number here: this patch shares "
            "it with the DAW and every other plugin in the session");
  EXPECT_EQ(gauges::memory_hint(std::nullopt, false), "memory \u2014 this platform's resident-size reading is not written yet");
}

}  // namespace
}  // namespace vesk::editor::strip::test
