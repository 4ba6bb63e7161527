// Knob rows: the scrub's arithmetic and the choice click, the reading texts, cut texts and caption
// lines, the double-click reset, and the row's painting in its states.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "vesk_contract/division.hpp"
#include "vesk_view/controls/knob/row.hpp"
#include "vesk_view/controls/knob/scrub.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_node/units.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::controls::knob::row_cases {
namespace {

using paint::RecordingPainter;
using paint::Shape;
using K = Shape::Kind;

const Color32 kInk = Color32::rgb(0x3fcbb4);
const Color32 kCable = Color32::rgb(0xe87a4a);

KnobSpec linear(float min, float max, float def, Unit unit = Unit::None) {
  KnobSpec k;
  k.min = min;
  k.max = max;
  k.default_value = def;
  k.unit = unit;
  return k;
}

// The lists lie on both sides of a limit: a click steps through three labels, while eight open a
// list. One label tests the wrap with nothing to step to.
constexpr std::string_view kThree[] = {"saw", "square", "sine"};
constexpr std::string_view kEight[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
constexpr std::string_view kNone[] = {"x"};

// A value is an index into the labels, hence the maximum of size − 1 and the stepped taper. Role
// 33 has no mark, as mark_of(33) shows further down.
KnobSpec choice(std::span<const std::string_view> labels) {
  KnobSpec k = linear(0, float(labels.size() - 1), 0);
  k.taper = Taper::Stepped;
  k.labels = labels;
  k.role = 33;
  return k;
}

KnobSpec division_knob() {
  // Static because the spec refers to the labels and doesn't copy them; a local array would be
  // gone once the spec is returned.
  static const auto labels = [] {
    std::array<std::string_view, kDivisionCount> l{};
    for (size_t i = 0; i < kDivisionCount; ++i) l[i] = kDivisions[i].label;
    return l;
  }();
  KnobSpec k = choice(labels);
  // Apart from its labels, the name is all that sets this knob apart from other choice knobs.
  k.name = "div";
  return k;
}

std::vector<Shape> texts(const RecordingPainter& p) { return p.of(K::Text); }

TEST(KnobScrub, TwoHundredPointsSweepTheRangeAndClamp) {
  const KnobSpec k = linear(0, 1, 0);
  // The memory keeps where the drag began, and dy counts from there, not from the last event. Up
  // is negative.
  const ScrubMemory m = scrub_start(k, 0, false);
  struct Case {
    float dy;
    std::optional<float> want;
  };
  // 200 points cover the whole range, so −100 gives 0.5. Dragging down from the minimum is clamped
  // to 0, which equals the current value, so there is nothing to write.
  const Case cases[] = {{-100, 0.5f}, {-200, 1.0f}, {-400, 1.0f}, {50, std::nullopt}, {0, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(scrub_value(k, m, c.dy, kTravel, 0), c.want) << c.dy;
  // Already at the maximum: no change is reported.
  EXPECT_EQ(scrub_value(k, m, -400, kTravel, 1.0f), std::nullopt);
  // Fine: 1600 points for the range; the flag is kept from the start whatever Shift does later.
  const ScrubMemory fine = scrub_start(k, 0, true);
  // An eighth of the normal speed: 200 / 1600 = 0.125.
  EXPECT_EQ(scrub_value(k, fine, -200, kTravel, 0), 0.125f);
  EXPECT_EQ(scrub_value(k, fine, -1600, kTravel, 0), 1.0f);
  // A stepped knob rounds; a knob with an empty range stays at its minimum; no NaN is written.
  KnobSpec stepped = linear(0, 10, 0);
  stepped.taper = Taper::Stepped;
  // 50 of 200 points is a quarter of 10, and 2.5 rounds away from zero to 3.
  EXPECT_EQ(scrub_value(stepped, scrub_start(stepped, 0, false), -50, kTravel, 0), 3.0f);
  const KnobSpec flat = linear(2, 2, 2);
  EXPECT_EQ(scrub_value(flat, scrub_start(flat, 2, false), -100, kTravel, 2), std::nullopt);
  // A drag distance that is not a number writes nothing. If just the start value is NaN, the drag
  // begins at position 0, so 100 points up give 0.5 and repair the knob.
  EXPECT_EQ(scrub_value(k, scrub_start(k, NAN, false), NAN, kTravel, 0.5f), std::nullopt);
  EXPECT_EQ(scrub_value(k, scrub_start(k, NAN, false), -100, kTravel, NAN), 0.5f);
}

TEST(KnobPick, FewLabelsStepAndWrap) {
  // The last label is followed by the first.
  EXPECT_EQ(step_choice(choice(kThree), 2), 0.0f);
  // The value is rounded to a label before the step: 0.6 counts as 1 and goes on to 2.
  EXPECT_EQ(step_choice(choice(kThree), 0.6f), 2.0f);
  EXPECT_EQ(step_choice(choice(kNone), 0), 0.0f);  // one label: the range is at least 1, wrapping to it
  EXPECT_EQ(step_choice(choice(kEight), 3), std::nullopt);  // a list opens instead
  // Without labels the knob is not a choice, so a click has nothing to step.
  EXPECT_EQ(step_choice(linear(0, 1, 0), 0), std::nullopt);
  // An index past the end falls back to the last label, and NaN to the first.
  EXPECT_EQ(label_index(choice(kThree), 9), 2u);
  EXPECT_EQ(label_index(choice(kThree), NAN), 0u);
}

TEST(KnobReading, TextsByKindAndMode) {
  KnobSpec stepped = linear(0, 8, 0);
  stepped.taper = Taper::Stepped;
  KnobSpec rate = linear(0.01f, 100, 1, Unit::Hz);
  rate.taper = Taper::Log;
  // cutoff is a copy of rate with a different role, so any difference in their readings comes from
  // the role alone.
  rate.role = 3;
  KnobSpec cutoff = rate;
  cutoff.role = 0;
  struct Case {
    const char* name;
    KnobSpec knob;
    uint8_t mode;
    float value;
    std::string want;
  };
  // Mode 3 picks the form itself, 1 asks for the period and 2 leaves the unit as it is. In mode 3
  // the knob with role 3 shows 0.5 Hz as 1 / 0.5 = 2 seconds, but stays in hertz at 4 Hz; the
  // cutoff stays in hertz at 0.5 too. An index past the labels falls back to its number.
  const Case cases[] = {
      {"stepped without a unit", stepped, 3, 2.5f, "3"},
      {"label", choice(kThree), 3, 1.2f, "square"},
      {"label index past the list", [] { KnobSpec k = choice(kThree); k.max = 5; return k; }(), 3, 4, "4"},
      {"rate in automatic mode", rate, 3, 0.5f, units::format(Unit::Seconds, 2)},
      {"rate above 1 Hz", rate, 3, 4, units::format(Unit::Hz, 4)},
      {"cutoff below 1 Hz", cutoff, 3, 0.5f, units::format(Unit::Hz, 0.5f)},
      {"period asked for", cutoff, 1, 0.5f, units::format(Unit::Seconds, 2)},
      {"unconverted", rate, 2, 0.5f, units::format(Unit::Hz, 0.5f)},
      {"not a number", linear(0, 1, 0, Unit::Hz), 3, NAN, "—"},
      {"stepped not a number", stepped, 3, NAN, "—"},
  };
  for (const Case& c : cases) EXPECT_EQ(reading_as(c.knob, c.mode, c.value), c.want) << c.name;
}

TEST(KnobReading, ElidedAndFoldedTexts) {
  RecordingPainter p;  // each character 0.5 × size wide
  const FontChoice f = paint::medium(10);
  // Four characters of 5 are exactly 20, and an exact fit is not cut. In the next line the "…"
  // takes the room of one character, so three digits remain.
  EXPECT_EQ(elided(p, "1234", f, 20), "1234");
  EXPECT_EQ(elided(p, "123456", f, 20), "123…");
  EXPECT_EQ(elided(p, "123456", f, 1), "1…");  // at least one character stays
  const std::vector<std::string> items = {"aa", "bb", "cc"};
  // The flag asks for all items on one line, and the width of 1 is then ignored.
  EXPECT_EQ(fold_line(p, true, items, 1, f), "aa · bb · cc");
  // "aa · bb" is 7 characters and fits 35 exactly; all three items would need 60. Whole items are
  // dropped from the end, and the first stays even when it is too wide.
  EXPECT_EQ(fold_line(p, false, items, 7 * 5, f), "aa · bb");
  EXPECT_EQ(fold_line(p, false, items, 5, f), "aa");
  EXPECT_EQ(fold_line(p, false, {}, 5, f), "");
}

TEST(KnobReading, DivisionKnobAgainstTheBar) {
  const KnobSpec k = division_knob();
  const float eighth_triplet = 12;  // "1/8t"
  // The test depends on this place in the table, so a reordered table stops it here with a clear
  // message.
  ASSERT_EQ(kDivisions[12].label, "1/8t");
  // The triplet doesn't fit a bar of 3.5, so the reading names a nearby division and marks it as
  // approximate. With a bar of 3, or with none, the knob's own label shows.
  const ChoiceReading near = choice_reading(k, eighth_triplet, 3.5f);
  EXPECT_EQ(near.text, "1/8");
  EXPECT_EQ(near.colour, kAmber);
  EXPECT_TRUE(near.approximate);
  const ChoiceReading plain = choice_reading(k, eighth_triplet, std::nullopt);
  EXPECT_EQ(plain.text, "1/8t");
  EXPECT_EQ(plain.colour, kReadingText);
  EXPECT_EQ(choice_reading(k, eighth_triplet, 3.0f).text, "1/8t");
  // Past the list, a row reads nothing: past the division table, or past a knob's own labels.
  KnobSpec long_div = k;
  // The range is widened past the labels so that the index gets through. choice_reading then gives
  // an empty text, where reading_as falls back to the number.
  long_div.max = 20;
  EXPECT_EQ(choice_reading(long_div, 19, std::nullopt).text, "");
  KnobSpec wide = choice(kThree);
  wide.max = 5;
  EXPECT_EQ(choice_reading(wide, 4, std::nullopt).text, "");

  RecordingPainter p;
  KnobLook look;
  look.bar = 3.5f;
  paint_row(p, {0, 0, 120, 20}, eighth_triplet, k, kInk, {}, look, false);
  const auto t = texts(p);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].text, "≈");
  EXPECT_EQ(t[0].fill, kAmber);
  EXPECT_EQ(t[0].font, paint::proportional(9));
  // The row is 20 high, so the face square is 16 wide and has its middle at x = 8.
  EXPECT_FLOAT_EQ(t[0].points[0].x + p.measure(t[0].font, "≈").x / 2, 8);  // centred on the face square
  EXPECT_EQ(t[1].text, "1/8");
  EXPECT_EQ(t[1].fill, kAmber);
  // The list marker would cover the "≈": it is left out while the sign shows, and back without it.
  EXPECT_TRUE(p.of(K::ConvexFill).empty());
  RecordingPainter on_grid;
  look.bar = 3.0f;
  paint_row(on_grid, {0, 0, 120, 20}, eighth_triplet, k, kInk, {}, look, false);
  EXPECT_EQ(on_grid.of(K::ConvexFill).size(), 1u);
  EXPECT_EQ(texts(on_grid).size(), 1u);
}

TEST(KnobRow, DoubleClickResetsOnTheFaceOnly) {
  const KnobSpec k = linear(0, 1, 0.25f);
  const Rect row{10, 0, 110, 20};
  struct Case {
    const char* name;
    KnobSpec knob;
    float value;
    Pt at;
    std::optional<float> want;
  };
  // The face covers x from 10 to 26, so (18, 10) is its middle and (60, 10) is well outside. No
  // result means nothing to write, as when the value is already the default. A choice knob doesn't
  // reset even on the face and away from its default.
  const Case cases[] = {
      {"on the face", k, 0.8f, {18, 10}, 0.25f},
      {"already the default", k, 0.25f, {18, 10}, std::nullopt},
      {"on the text", k, 0.8f, {60, 10}, std::nullopt},
      {"a choice knob", choice(kThree), 2, {18, 10}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(row_reset(c.knob, c.value, row, c.at), c.want) << c.name;
}

// The reading right-aligned, its unit after it; the hover fill; the figures and the label.
TEST(KnobRow, ReadingUnitFiguresAndLabel) {
  const KnobSpec k = linear(0, 1000, 0, Unit::Hz);
  const Rect row{0, 0, 160, 20};
  RecordingPainter p;
  KnobLook look;
  // A mark is drawn as shapes, not as text, so the text count below stays at number, unit and
  // figure.
  look.label = KnobMark{};
  const ModIn mods[] = {{Edge{}, kCable, 0.1f, 0.5f}};
  paint_row(p, row, 440, k, kInk, mods, look, true);
  ASSERT_FALSE(p.shapes.empty());
  EXPECT_EQ(p.shapes[0].kind, K::RectFilled);
  EXPECT_EQ(p.shapes[0].fill, paint::theme::kHovered);
  const auto t = texts(p);
  ASSERT_EQ(t.size(), 3u);
  const auto [number, unit] = std::pair{t[0], t[1]};
  EXPECT_EQ(number.font, paint::medium(10));
  EXPECT_EQ(number.fill, kReadingText);
  EXPECT_EQ(unit.text, "Hz");
  EXPECT_EQ(unit.font, paint::medium(8));
  EXPECT_EQ(unit.fill, kUnitText);
  EXPECT_FLOAT_EQ(unit.points[0].x + 2 * 4.0f, 160);           // the unit ends at the right edge
  // Number and unit touch: the number ends where the unit begins, at 160 − 8 = 152. The figure
  // ends 6 to the left of the number.
  EXPECT_FLOAT_EQ(number.points[0].x + number.text.size() * 5.0f, unit.points[0].x);
  EXPECT_EQ(t[2].text, mod_figure(k, mods[0], 440));
  EXPECT_EQ(t[2].fill, kCable);
  EXPECT_FLOAT_EQ(t[2].points[0].x + t[2].text.size() * 4.0f, number.points[0].x - 6);
  // The mark of kind 0 at full size, and the handle dot last.
  const auto dots = p.of(K::CircleFilled);
  EXPECT_EQ(dots.back().fill, kCable);
  EXPECT_FLOAT_EQ(dots.back().radius, kHandleDot);
  EXPECT_EQ(p.shapes.back().kind, K::CircleFilled);
  // The painted dot and the grab point must be the same place, or the pointer would miss what the
  // user sees.
  EXPECT_EQ(row_handles(row, k, mods, 440)[0], dots.back().points[0]);
}

TEST(KnobRow, FiguresAllOrNoneAndLabelsOnlyWhenTheyFit) {
  const KnobSpec k = linear(0, 1000, 0, Unit::Hz);
  const ModIn mods[] = {{Edge{}, kCable, 0.1f, 0}, {Edge{}, kInk, -0.2f, 0}};
  struct Case {
    const char* name;
    float width;
    Label label;
    size_t figures;
    bool caption;
  };
  // As the row narrows, the figures go first and go together, then the caption. "cutoff frequency"
  // has 16 characters of 4.25, or 68 points, more than the whole row of 60.
  const Case cases[] = {
      {"wide with a caption", 200, Caption{"cut", kInk}, 2, true},
      {"figures would hit the caption", 90, Caption{"cutoff", kInk}, 0, true},
      {"caption too wide as well", 60, Caption{"cutoff frequency", kInk}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPainter p;
    KnobLook look;
    look.label = c.label;
    paint_row(p, {0, 0, c.width, 20}, 440, k, kInk, mods, look, false);
    size_t figures = 0, captions = 0;
    for (const Shape& s : texts(p)) {
      // Texts are told apart by font. Figures share theirs with the unit, so "Hz" has to be left
      // out of the count.
      figures += s.font == paint::medium(8) && s.text != "Hz";
      captions += s.font == paint::proportional(8.5f);
    }
    EXPECT_EQ(figures, c.figures);
    EXPECT_EQ(captions, c.caption ? 1u : 0u);
  }
}

TEST(KnobRow, MarkScaleAndColour) {
  KnobSpec k = linear(0, 1, 0.5f);
  k.role = 14;  // attack: a box 1.6 wide
  struct Case {
    float width;
    bool highlight;
    bool drawn;
  };
  // The reading "0.5" at 10 points is 15 wide; the mark's space is width − 15 − 4 − 20.
  for (const Case& c : {Case{39 + 17.6f, true, true}, Case{39 + 13.3f, false, true}, Case{39 + 13.0f, false, false}}) {
    SCOPED_TRACE(c.width);
    RecordingPainter p;
    KnobLook look;
    look.label = KnobMark{};
    look.highlight = c.highlight;
    // With the face off and one text in the recording, any further shape belongs to the mark.
    look.face = false;
    paint_row(p, {0, 0, c.width, 20}, 0.5f, k, kInk, {}, look, false);
    const size_t others = p.of(K::Text).size();
    ASSERT_EQ(others, 1u);
    const bool any_mark = p.shapes.size() > 1;
    EXPECT_EQ(any_mark, c.drawn);
    const Color32 want = c.highlight ? kMarkLit : kMarkRest;
    // Half strength is accepted as well, because parts of a mark may be drawn fainter.
    if (c.drawn)
      EXPECT_TRUE(std::any_of(p.shapes.begin(), p.shapes.end(), [&](const Shape& s) { return s.colour() == want || s.colour() == want.strength(0.5f); }));
  }
  EXPECT_EQ(mark_of(33), std::nullopt);
  EXPECT_EQ(mark_of(24)->factor, 1.5f);
}

TEST(KnobRow, ChoiceKnobListMarkerAndHandlesAtTheRight) {
  const KnobSpec k = choice(kEight);
  const ModIn mods[] = {{Edge{}, kCable, 1, 0}, {Edge{}, kInk, 1, 0}};
  RecordingPainter p;
  // The value 9 lies past the last index 7, so the row shows the last label, "h".
  paint_row(p, {0, 0, 100, 20}, 9, k, kInk, mods, KnobLook{}, false);
  const auto tri = p.of(K::ConvexFill);
  ASSERT_EQ(tri.size(), 1u);
  EXPECT_EQ(tri[0].fill, kInk.strength(0.6f));
  // The marker points down, since y grows downward: 6 wide and 3.5 tall around (8, 10), the middle
  // of the face square.
  EXPECT_EQ(tri[0].points, (std::vector<Pt>{{11, 8.25f}, {5, 8.25f}, {8, 11.75f}}));
  const auto t = texts(p);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].text, "h");
  // The label gives way to the handles: 13 points are kept free at the right, so "h" ends at 87.
  EXPECT_FLOAT_EQ(t[0].points[0].x + 5, 100 - 13);  // R = 3 + 5 × 2
  const auto dots = p.of(K::CircleFilled);
  // A knob's face is a filled circle as well, so a count of two also shows that a choice row
  // paints none.
  ASSERT_EQ(dots.size(), 2u);
  EXPECT_EQ(dots[0].points[0], (Pt{97, 10}));
  EXPECT_EQ(dots[1].points[0], (Pt{92, 10}));
}

}  // namespace
}  // namespace vesk::editor::controls::knob::row_cases
