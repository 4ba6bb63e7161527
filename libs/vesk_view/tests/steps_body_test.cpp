// The step lanes body: its rows' geometry and ranges, the playing step, how gate steps draw, the
// pitch rules, the handles' drags (paint, ramp, length) and their hints, and that its lanes are
// the ones the randomizer rolls on every shipped sequencer kind.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "vesk_view/body/choice.hpp"
#include "vesk_view/body/steps.hpp"
#include "vesk_editor/editor/randomize.hpp"
#include "vesk_node/pattern.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::body::steps {
namespace steps_body_test {

using paint::Color32;
using paint::RecordingPainter;
using paint::Shape;

// A small sequencer kind: arrays and ports set per test.
struct Rig {
  std::vector<PortSpec> ports;
  std::vector<ArraySpec> arrays;
  std::vector<float> defaults;
  ModuleSpec spec;
  NodeRecord node;
  std::map<PortId, shell::PortLive> live;
  RecordingPainter painter;
  Rect rect{0, 0, 160, 60};
  std::optional<Pt> press;
  bool line = false;

  // Puts the context together from the rig's fields as they stand at the call, so a test can
  // change arrays, stored values, press or line and call again to see the effect.
  Cx cx() {
    spec.ports = ports;
    BlockContent content;
    content.arrays = arrays;
    return Cx{.rect = rect, .painter = painter, .spec = spec, .node = node, .live = live, .content = content,
              .ink = Color32::rgb(0x3fcbb4), .press = press, .line = line};
  }
  // The reference points into `arrays`, so it holds only until the next lane() call, which may
  // move the vector's elements.
  ArraySpec& lane(std::string_view name, uint16_t control, float min, float max, uint64_t min_len = 1,
                  uint64_t max_len = 64) {
    ArraySpec a;
    a.name = name, a.control = control, a.min = min, a.max = max, a.min_len = min_len, a.max_len = max_len;
    arrays.push_back(a);
    return arrays.back();
  }
  // A lane and its stored values meet through the control number. Entries keep the order of the
  // calls, which is why tests can reach the first stored lane as node.arrays[0].
  void store(uint16_t control, std::vector<float> values) {
    node.arrays.push_back({ControlId{control}, "", std::move(values)});
  }
  // The id comes from the entry count before the push, so each reading gets its own. The same id
  // keys the live map, which ties the port's name to its value and edge count.
  void reading(std::string name, float value, uint32_t edges = 0) {
    const PortId id{static_cast<uint32_t>(node.ports.entries.size() + 1), 1};
    node.ports.entries.push_back({id, std::move(name), PortDir::Output});
    shell::PortLive l;
    l.last = value;
    l.edges = edges;
    live[id] = l;
  }
};

TEST(StepsBody, HeightAndRowGeometry) {
  Rig r;
  r.lane("cv", 1, 0, 1);
  BlockContent one;
  one.arrays = r.arrays;
  EXPECT_EQ(steps_body.height(one), 67.0f);
  r.lane("gate", 2, 0, 1);
  r.lane("pitch", 3, -2, 2);
  BlockContent three;
  three.arrays = r.arrays;
  EXPECT_EQ(steps_body.height(three), 111.0f);

  // 111 points over three rows is 37 a row, hence row 1 starting at y 37. Within row 0 the bars
  // end at 29 and the band starts at 30, one point lower.
  r.rect = {0, 0, 160, 111};
  r.store(1, std::vector<float>(8, 0.5f));
  r.store(2, std::vector<float>(4, 1.0f));
  r.store(3, std::vector<float>(8, 0.0f));
  const std::vector<Row> rows = StepsBody::rows(r.cx());
  ASSERT_EQ(rows.size(), 3u);
  // The longest lane sets the step width: 160 points over 8 steps is 20. The four-step lane uses
  // the same 20 and so stops at 80, which keeps equal step numbers lined up between rows.
  EXPECT_EQ(rows[0].step, 20.0f);
  EXPECT_EQ(rows[1].step, 20.0f) << "a short lane keeps the step pitch";
  EXPECT_EQ(rows[1].bars.x1, 80.0f) << "and ends early";
  EXPECT_EQ(rows[0].gap, 2.0f);
  EXPECT_EQ(rows[0].bars.y0, 0.0f);
  EXPECT_EQ(rows[1].bars.y0, 37.0f);
  EXPECT_EQ(rows[0].band.y0, 30.0f);
  EXPECT_EQ(rows[0].bars.y1, 29.0f);

  Rig wide;
  wide.lane("cv", 1, 0, 1);
  wide.store(1, std::vector<float>(17, 0.5f));
  EXPECT_EQ(StepsBody::rows(wide.cx())[0].gap, 1.0f) << "17 steps: the gap drops to 1";
}

// Eight equal values have no spread of their own, so the row shows 0.001 on either side of 0.5. A
// drag can reach only the edge of that range, and the range then has to grow from the stored
// result for the next frame to go further.
TEST(StepsBody, ATinySpreadOpensUpUnderADrag) {
  Rig r;
  r.lane("cv", 1, 0, 1, 8, 8);
  r.store(1, std::vector<float>(8, 0.5f));
  Row row = StepsBody::rows(r.cx())[0];
  EXPECT_NEAR(row.low, 0.499f, 1e-6);
  EXPECT_NEAR(row.high, 0.501f, 1e-6);
  // With steps 20 wide, x 70 lies in step 3, which covers 60 to 80. The pointer is 20 points above
  // the bars, and the value stops at the row's high end and does not run past it.
  const BodyEdit top = steps_body.drag(r.cx(), HandleId::step(ControlId{1}, 3), {70, -20});
  const auto* set = std::get_if<BodyEdit::SetStep>(&top.what);
  ASSERT_NE(set, nullptr);
  EXPECT_NEAR(set->value, 0.501f, 1e-6);
  EXPECT_EQ(set->index, 3u) << "the step under the pointer";
  // The drag only returns an edit. Storing it here stands for what the caller does between frames,
  // and the next rows() call computes the range afresh from the changed values.
  r.node.arrays[0].values[3] = set->value;
  row = StepsBody::rows(r.cx())[0];
  EXPECT_NEAR(row.high, 0.502f, 1e-5) << "the next frame's range reaches further";
}

TEST(StepsBody, APitchLaneSpansItsOctaveAndSnaps) {
  Rig r;
  r.lane("pitch", 1, -4, 4);
  r.store(1, std::vector<float>(8, 0.0f));
  const Row row = StepsBody::rows(r.cx())[0];
  EXPECT_FLOAT_EQ(row.low, -0.75f);
  EXPECT_FLOAT_EQ(row.high, 0.25f);
  // y_of turns 0.1 into a height and the drag turns that height back into a value. 0.1 is 1.2
  // semitones, so the nearest one is 1/12, about 0.083.
  const BodyEdit e = steps_body.drag(r.cx(), HandleId::step(ControlId{1}, 0), {5, row.y_of(0.1f)});
  EXPECT_FLOAT_EQ(std::get<BodyEdit::SetStep>(e.what).value, 1.0f / 12.0f);
  // 0.25 is three semitones above A4, which the hint names C5. Indices count from 0 and hints from
  // 1, so index 2 reads as step 3.
  r.node.arrays[0].values[2] = 0.25f;
  EXPECT_EQ(steps_body.hint(r.cx(), HandleId::step(ControlId{1}, 2)),
            "step 3 \u00b7 C5 \u2014 drag to set, double-click to type, \u2325drag draws a ramp across the lane");
}

// The knob changes how many steps are drawn and leaves the stored values alone. A count below the
// stored length cuts the list, a larger one starts again from the first value, and a negative one
// still leaves one step.
TEST(StepsBody, ACycleKnobSetsTheDrawnSteps) {
  const std::vector<float> stored{1, 2, 3, 4, 5, 6, 7, 8};
  ArraySpec a;
  a.cycle_knob = 9;
  NodeRecord node;
  EXPECT_EQ(drawn_steps(node, a, stored), stored) << "no stored knob value";
  node.params.push_back({ControlId{9}, "", 5.0f});
  EXPECT_EQ(drawn_steps(node, a, stored), (std::vector<float>{1, 2, 3, 4, 5}));
  node.params[0].value = 12.0f;
  EXPECT_EQ(drawn_steps(node, a, stored), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4}));
  node.params[0].value = -3.0f;
  EXPECT_EQ(drawn_steps(node, a, stored), (std::vector<float>{1}));
}

// Eight steps, one reading for each case. A phase counts by its fraction: 1.25 gives 0.25 × 8 =
// step 2, while a negative one lights nothing. The first clock edge plays step 0, so nine edges
// come round to it again, and no edges light nothing. An output value picks the closest stored
// step: 0.62 is nearest 0.6, at index 6.
TEST(StepsBody, ThePlayingStep) {
  struct Case {
    const char* port;
    float value;
    uint32_t edges;
    std::optional<size_t> lit;
  };
  const Case cases[] = {
      {"phase", 1.25f, 0, 2},   {"phase", -0.1f, 0, std::nullopt}, {"cv_phase", 0.5f, 0, 4},
      {"clock", 0, 9, 0},       {"clock", 0, 0, std::nullopt},     {"out", 0.62f, 0, 6},
  };
  for (const Case& c : cases) {
    Rig r;
    r.lane("cv", 1, 0, 1);
    r.store(1, {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f});
    r.reading(c.port, c.value, c.edges);
    const Cx cx = r.cx();
    EXPECT_EQ(playing_step(cx, StepsBody::rows(cx)[0]), c.lit) << c.port << " " << c.value;
  }
  // With no port to read from there is no position, and the result is empty, not step 0.
  Rig none;
  none.lane("cv", 1, 0, 1);
  none.store(1, {0, 1});
  const Cx cx = none.cx();
  EXPECT_EQ(playing_step(cx, StepsBody::rows(cx)[0]), std::nullopt);
}

TEST(StepsBody, GateStepsDrawAsStripCellOrCappedBar) {
  Rig r;
  r.lane("gate", 1, 0, 1, 3, 3);
  r.store(1, {0.0f, 0.5f, 1.0f});
  // 60 points over three steps gives 20 each, so left(1) and left(2) are whole numbers and the
  // exact comparisons of x below hold.
  r.rect = {0, 0, 60, 67};
  steps_body.draw(r.cx());
  const std::vector<Shape> filled = r.painter.of(Shape::Kind::RectFilled);
  const std::vector<Shape> outlined = r.painter.of(Shape::Kind::RectStroked);
  const Row row = StepsBody::rows(r.cx())[0];
  // Step 0: a 1.5-point strip in #e8ecef × 0.22 at the bars' bottom.
  bool strip = false;
  for (const Shape& s : filled)
    if (s.points[0].x == 0 && s.points[1].y - s.points[0].y == 1.5f && s.fill == Color32::rgb(0xe8ecef).times(0.22f))
      strip = true;
  EXPECT_TRUE(strip);
  // Step 1: the cell outlined in ink × 0.45 and a bar inset by one.
  ASSERT_EQ(outlined.size(), 1u);
  EXPECT_EQ(outlined[0].stroke.colour, Color32::rgb(0x3fcbb4).times(0.45f));
  // Shapes are recognised by place, size and colour, not by their position in the recording, so a
  // change in drawing order does not break the test.
  bool inset = false, cap = false;
  for (const Shape& s : filled) {
    if (s.points[0].x == row.left(1) + 1 && s.fill == Color32::rgb(0x3fcbb4).times(0.75f).times(0.9f)) inset = true;
    if (s.points[0].x == row.left(2) && s.points[0].y == row.bars.y0 && s.points[1].y == row.bars.y0 + 2 &&
        s.fill == Color32::rgb(0xf4f6f8).times(0.7f))
      cap = true;
  }
  EXPECT_TRUE(inset);
  EXPECT_TRUE(cap) << "step 2: a full bar with its cap";
}

// The range is one octave, so a rule on each semitone, both ends included, makes 13. Index 9 is
// nine semitones above -0.75, which is 0, or A4.
TEST(StepsBody, PitchRulesThinOutWhenDense) {
  const auto colours = [](float height) {
    RecordingPainter p;
    draw_rules_in(p, {0, 0, 100, height}, {-0.75f, 0.25f}, 3);
    std::vector<Color32> out;
    for (const Shape& s : p.of(Shape::Kind::Line)) out.push_back(s.stroke.colour);
    return out;
  };
  const std::vector<Color32> sparse = colours(60);  // 5 points a semitone
  ASSERT_EQ(sparse.size(), 13u);
  EXPECT_EQ(sparse[0], Color32::rgb(0xe8ecef).times(0.14f)) << "C4";
  EXPECT_EQ(sparse[9], Color32::rgb(0xe8ecef).times(0.28f)) << "A4";
  EXPECT_EQ(sparse[1], Color32::stored(0x1d, 0x21, 0x24, 0xa6));
  // 20 points over 12 semitones is about 1.7 a semitone, under the limit, so only the named notes
  // keep their rules.
  EXPECT_EQ(colours(20).size(), 3u) << "under 2.5 points a semitone: C4, A4, C5";
}

TEST(StepsBody, ARampThroughTwoSteps) {
  Rig r;
  r.lane("cv", 1, 0, 1, 8, 8);
  std::vector<float> v(8, 0.0f);
  v[0] = 1.0f;  // a range of exactly 0 … 1 after the pad is clamped
  r.store(1, v);
  const Row row = StepsBody::rows(r.cx())[0];
  // The extra point in x puts the press inside step 2 and not on the edge it shares with step 1.
  // The bottom of the bars reads as 0 and the top as 1, so the line runs from 0 at step 2 to 1 at
  // step 6.
  r.press = Pt{row.left(2) + 1, row.bars.y1};
  r.line = true;
  const BodyEdit e = steps_body.drag(r.cx(), HandleId::step(ControlId{1}, 2), {row.left(6) + 1, row.bars.y0});
  EXPECT_EQ(e, (BodyEdit{BodyEdit::Ramp{ControlId{1}, 0.0f, 1.0f}}));
}

// The band spreads the lengths 1 to 64 by ratio, not by difference: halfway along is the square
// root of 1 × 64, which is 8, where an even spread would give about 32. Positions beyond either
// end stop at the lane's shortest or longest length.
TEST(StepsBody, TheLengthMarker) {
  Rig r;
  r.lane("cv", 1, 0, 1, 1, 64);
  r.store(1, std::vector<float>(8, 0.5f));
  const Row row = StepsBody::rows(r.cx())[0];
  const HandleId grip = HandleId::length(ControlId{1});
  // std::get throws when the edit holds another kind, so this helper serves only while the lane
  // has no cycle knob.
  const auto length = [&](float x) {
    return std::get<BodyEdit::Resize>(steps_body.drag(r.cx(), grip, {x, 0}).what).length;
  };
  EXPECT_EQ(length(row.band.x0 - 50), 1u);
  EXPECT_EQ(length(row.band.x1 + 50), 64u);
  EXPECT_EQ(length((row.band.x0 + row.band.x1) / 2), 8u);
  EXPECT_EQ(steps_body.hint(r.cx(), grip), "8 steps \u2014 drag to set the pattern's length");

  // Once a cycle knob is named, the same grip sets that knob and leaves the stored length alone.
  // The node holds no value for knob 7, so the hint still counts the 8 stored steps.
  r.arrays[0].cycle_knob = 7;
  EXPECT_EQ(steps_body.drag(r.cx(), grip, {row.band.x1, 0}), (BodyEdit{BodyEdit::SetKnob{ControlId{7}, 64.0f}}));
  EXPECT_EQ(steps_body.hint(r.cx(), grip), "8 steps per pass \u2014 drag to play more or less of the pattern");
  EXPECT_EQ(steps_body.hint(r.cx(), HandleId::length(ControlId{5})), std::nullopt) << "no such row";
}

// The row's values come from a sequence of points here, with no stored array for the control, and
// the hint's wording follows that source.
TEST(StepsBody, ASequenceRowSaysBreakpoint) {
  Rig r;
  r.lane("cv", 1, 0, 1);
  Sequence::Points pts;
  pts.points = {{0, 0.2f}, {1, 0.4f}, {2, 0.6f}};
  r.node.sequences.push_back({ControlId{1}, "", Sequence{pts}});
  const std::optional<std::string> hint = steps_body.hint(r.cx(), HandleId::step(ControlId{1}, 0));
  ASSERT_TRUE(hint);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // value's format open.
  EXPECT_EQ(hint->rfind("breakpoint 1 \u00b7 ", 0), 0u) << *hint;
}

// Both sides are compared as ordered lists, so the same lanes in another order would fail too. A
// kind that is drawn by a different body is passed over.
TEST(StepsBody, ItsLanesAreTheRandomizersLanes) {
  const Registry& registry = nodes::shared_registry();
  size_t seen = 0;
  for (const ModuleSpec* kind : registry.specs()) {
    const ModuleSpec& spec = *kind;
    BlockContent content;
    content.arrays = registry.arrays(spec.id);
    if (body_for(spec, content) != &steps_body) continue;
    ++seen;
    std::vector<uint16_t> mine, theirs;
    for (const ArraySpec* a : steps_body.step_lanes(content)) mine.push_back(a->control);
    for (const randomize::StepLane& lane : randomize::lanes_of(registry, spec.id)) theirs.push_back(lane.control);
    EXPECT_EQ(mine, theirs) << spec.id;
  }
  // Without this the test would pass when no registered kind used the step lanes body, having
  // compared nothing.
  EXPECT_GT(seen, 0u);
}

}  // namespace steps_body_test
}  // namespace vesk::editor::body::steps
