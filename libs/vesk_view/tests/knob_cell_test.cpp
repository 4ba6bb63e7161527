// Knob cells: the reading's colour at the default, the narrow cell's fallbacks, the dots and the
// label that keeps clear of them.

#include <gtest/gtest.h>

#include "vesk_view/paint/theme.hpp"
#include "vesk_node/units.hpp"
#include "vesk_view/controls/knob/cell.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::controls::knob::cell_cases {
namespace {

using paint::RecordingPainter;
using paint::Shape;
using K = Shape::Kind;

const Color32 kLine = Color32::rgb(0xe87a4a);

KnobSpec hz(float def) {
  KnobSpec k;
  k.min = 20;
  k.max = 20000;
  k.taper = Taper::Log;
  k.default_value = def;
  k.unit = Unit::Hz;
  return k;
}

TEST(KnobCell, ColourAtTheDefaultAndCentredReading) {
  // Half a hertz off is enough to lose the default's colour: the value itself is compared, so two
  // readings that look alike may be coloured differently.
  for (const float value : {1000.0f, 1000.5f}) {
    RecordingPainter p;
    paint_cell(p, {0, 0, 66, 30}, value, hz(1000), {}, KnobLook{}, false);
    const auto t = p.of(K::Text);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].fill, value == 1000 ? kAtDefault : kReadingText) << value;
    EXPECT_EQ(t[1].fill, t[0].fill);
    // The reading is two texts, number and unit, so it is centred as one block from the number's
    // left edge to the unit's right edge.
    const float left = t[0].points[0].x, right = t[1].points[0].x + p.measure(t[1].font, t[1].text).x;
    EXPECT_FLOAT_EQ((left + right) / 2, 36);  // the content runs from 6 to 66
  }
}

// Whole, then compact, then the number alone.
TEST(KnobCell, NarrowCellsFallBack) {
  const KnobSpec k = hz(1000);
  RecordingPainter p;
  const std::string whole = units::format(Unit::Hz, 12500);
  ASSERT_EQ(whole, "12.5 kHz");
  const auto compact = units::compact(whole);
  struct Case {
    float width;
    bool unit;
    std::pair<std::string, std::string> want;
  };
  // "12.5" is 20 points wide at 5 a character, yet a cell of 10 still gets it: the unit is dropped
  // first and the number stays even when it doesn't fit.
  std::vector<Case> cases = {{100, true, {"12.5", "kHz"}}, {100, false, {"12.5", ""}}, {10, true, {"12.5", ""}}};
  if (compact) {
    const size_t blank = compact->find(' ');
    const std::string n = compact->substr(0, blank), u = compact->substr(blank + 1);
    // Exactly the width of the compact form, with 5 points per number character and 4 per unit
    // character, so a form that just fits must be accepted.
    cases.push_back({n.size() * 5.0f + u.size() * 4.0f, true, {n, u}});
  }
  for (const Case& c : cases) {
    KnobLook look;
    look.unit = c.unit;
    EXPECT_EQ(cell_reading(p, k, 12500, look, c.width), c.want) << c.width;
  }
}

TEST(KnobCell, DotsAndTheLabelBetweenThemAndTheEdge) {
  const ModIn mods[] = {{Edge{}, kLine, 1, 0}, {Edge{}, kLine, 1, 0}};
  struct Case {
    const char* name;
    float width;
    std::string caption;
    bool drawn;
  };
  // A caption is drawn whole or left out; it is not shortened. The same "cut" fits at 60 and is
  // dropped at 24.
  const Case cases[] = {
      {"room", 60, "cut", true},
      {"over the dots", 30, "cutoff", false},
      {"past the edge", 24, "cut", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPainter p;
    KnobLook look;
    // Without the reading, a text in the recording can be nothing but the caption.
    look.reading = false;
    look.label = Caption{c.caption, kLine};
    paint_cell(p, {0, 0, c.width, 30}, 1000, hz(1000), mods, look, true);
    EXPECT_EQ(p.shapes.front().fill, paint::theme::kHovered);
    EXPECT_EQ(p.of(K::Text).size(), c.drawn ? 1u : 0u);
    const auto dots = p.of(K::CircleFilled);
    ASSERT_EQ(dots.size(), 2u);
    // The dots stand 5 apart from x = 9 whatever the width, so the label has to give way, not
    // they.
    EXPECT_EQ(dots[0].points[0], (Pt{9, 4.5f}));
    EXPECT_EQ(dots[1].points[0], (Pt{14, 4.5f}));
    EXPECT_EQ(p.shapes.back().kind, K::CircleFilled);  // the dots over the label
  }
}

TEST(KnobCell, ChoiceKnobShowsItsLabelWhole) {
  static constexpr std::string_view kLabels[] = {"lowpass", "highpass"};
  KnobSpec k;
  k.max = 1;
  k.labels = kLabels;
  RecordingPainter p;
  // Five points are far too few for "highpass", but a label has no shorter form and no unit to
  // drop.
  EXPECT_EQ(cell_reading(p, k, 1, KnobLook{}, 5), (std::pair<std::string, std::string>{"highpass", ""}));
}

}  // namespace
}  // namespace vesk::editor::controls::knob::cell_cases
