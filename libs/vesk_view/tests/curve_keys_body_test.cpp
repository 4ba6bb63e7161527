// The curve body (rows, frozen points, `with_curve`, drawing, drags, double-clicks, hints) and the
// pitch keyboard body (key geometry, sweeping drags, lit keys, scale roots).

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vesk_view/body/curve.hpp"
#include "vesk_view/body/pitchkeys.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::body {
namespace {

using paint::Color32;
using paint::RecordingPainter;
using paint::Shape;

// Both rigs hand this colour to the body through `Cx::ink`; the keyboard test then looks for it as
// the fill of the allowed keys.
constexpr Color32 kInk = Color32::rgb(0x3fcbb4);

// ---- The curve body ----

constexpr uint16_t kFirst = 10;

// Holds the state that a curve body's `Cx` draws on. The default rect makes the arithmetic easy:
// two rows of 36, with plots running from x 13 to 113, so 0.01 of a cycle is one unit wide. Lane 0
// plots y 1 to 35 and lane 1 plots y 37 to 71, with value 1 at the top and -1 at the bottom.
struct CurveRig {
  VariadicSpec tail;
  ModuleSpec spec;
  NodeRecord node;
  std::map<PortId, shell::PortLive> live;
  std::vector<std::pair<PortId, std::string>> labels;
  RecordingPainter painter;
  size_t lanes = 2;
  Rect rect{0, 0, 113, 72};
  std::optional<Pt> press;

  CurveRig() {
    // `control_base` ties lanes to stored sequences: lane n owns control `kFirst + n`, the same
    // sum that `store` and the `kLane` constants use.
    tail.base = "lane", tail.control_base = kFirst, tail.min_count = 1, tail.max_count = 8;
    tail.dir = PortDir::Output;
  }
  // Built afresh for each call, so a change to `lanes`, `rect`, `press` or the stored sequences
  // shows up in the next `Cx`. The content points at the rig's own `tail`, so the rig has to
  // outlive it.
  Cx cx() {
    BlockContent content;
    content.tail = &tail;
    content.tail_count = lanes;
    return Cx{.rect = rect, .painter = painter, .spec = spec, .node = node, .live = live, .port_labels = labels,
              .content = content, .ink = kInk, .press = press};
  }
  // Appends without looking for an earlier entry, so call it once per lane; a lane that is never
  // stored counts as empty.
  void store(size_t lane, Sequence s) {
    node.sequences.push_back({ControlId{static_cast<uint16_t>(kFirst + lane)}, "", std::move(s)});
  }
};

Sequence points(std::vector<Point> p, std::optional<Curve> c = std::nullopt) {
  Sequence::Points s;
  s.points = std::move(p);
  s.curve = c;
  return Sequence{s};
}

// The curve is fixed to `Exp` so that a test can tell whether it survives the conversion to
// points.
Sequence ramp(float from, float to, float at, float dur) {
  Sequence::Ramp r;
  r.from = from, r.to = to, r.at = at, r.dur = dur, r.curve = Curve::Exp;
  return Sequence{r};
}

// A sequence with no breakpoints of its own, for checking how a periodic shape is sampled into
// points.
Sequence lfo() {
  Sequence::Lfo l;
  l.rate_hz = 1, l.depth = 1, l.center = 0, l.dur = 4;
  return Sequence{l};
}

const ControlId kLane0{kFirst}, kLane1{kFirst + 1};

TEST(CurveBody, RowsAndHeights) {
  CurveRig r;
  BlockContent content;
  content.tail = &r.tail;
  content.tail_count = 3;
  // 36 per lane, so three lanes give 108; zero lanes still take the height of one row.
  EXPECT_EQ(curve::curve_body.height(content), 108.0f);
  content.tail_count = 0;
  EXPECT_EQ(curve::curve_body.height(content), 36.0f);
  r.lanes = 0;
  r.rect = {0, 0, 113, 36};
  const std::vector<curve::CurveRow> one = curve::CurveBody::rows(r.cx());
  ASSERT_EQ(one.size(), 1u) << "no lanes: one empty row";
  EXPECT_EQ(one[0].plot, (Rect{13, 1, 113, 35}));
  EXPECT_EQ(one[0].sequence, nullptr);
  // `content.tail` points at this same `tail`, so the height check below sees the template too.
  // With a knob template and no lanes the placeholder row goes away, but the height stays at 36.
  r.tail.lane_knob_template = LaneKnob{};
  EXPECT_TRUE(curve::CurveBody::rows(r.cx()).empty());
  EXPECT_EQ(curve::curve_body.height(content), 36.0f);
}

TEST(CurveBody, AnEmptyLaneSaysSoAndAFilledOneIsTraced) {
  CurveRig r;
  // Lane 1 is left without a sequence, so a single draw covers both the traced lane and the empty
  // one.
  r.store(0, ramp(-1, 1, 0, 8));
  r.painter.shapes.clear();
  curve::curve_body.draw(r.cx());
  bool empty = false, numbered = false;
  for (const Shape& s : r.painter.of(Shape::Kind::Text)) {
    if (s.text == "empty \u2014 double-click to draw") {
      empty = true;
      EXPECT_EQ(s.font, paint::mono(9.0f));
      EXPECT_EQ(s.fill, Color32::rgb(0x8e9ba1));
    }
    // Lane numbers are drawn counting from one, so "2" belongs to lane index 1, the empty one.
    numbered = numbered || s.text == "2";
  }
  EXPECT_TRUE(empty);
  EXPECT_TRUE(numbered);
  // The ramp's two frozen points get their dots of 2.4 at the plot's ends.
  std::vector<Pt> dots;
  for (const Shape& s : r.painter.of(Shape::Kind::CircleFilled))
    if (s.radius == 2.4f) dots.push_back(s.points[0]);
  ASSERT_EQ(dots.size(), 2u);
  EXPECT_EQ(dots[0], (Pt{13, 35}));
  EXPECT_EQ(dots[1], (Pt{113, 1}));
}

TEST(CurveBody, FrozenPointsAndTheFirstEdit) {
  // The ramp's `at` of 2 and `dur` of 8 drop out: frozen points are placed by fraction of the
  // cycle, so the ends land at 0 and 1.
  EXPECT_EQ(curve::frozen_points(ramp(-1, 1, 2, 8)), (std::vector<Point>{Point::plain(0, -1), Point::plain(1, 1)}));
  EXPECT_EQ(curve::frozen_points(lfo()).size(), 33u);

  // Editing a ramp freezes it first, then moves point 1 to 0.5. The requested value of 3 is
  // clamped to 1.
  const Sequence from_ramp = curve::with_curve(ramp(-1, 1, 2, 8), {1, 0.5f, 3.0f});
  // A reference into `from_ramp`, which is why the result is kept in a named variable.
  const auto& p = std::get<Sequence::Points>(from_ramp.kind);
  EXPECT_EQ(p.curve, Curve::Exp) << "the ramp's curve kept";
  EXPECT_EQ(p.points, (std::vector<Point>{Point::plain(0, -1), Point::plain(0.5f, 1)}));
  // Point 4 is moved without meeting a neighbour, so all 33 samples remain.
  EXPECT_EQ(std::get<Sequence::Points>(curve::with_curve(lfo(), {4, 0.13f, 0}).kind).points.size(), 33u);

  // No index means add a point, and no sequence means start from nothing, so the result holds just
  // the new point.
  const Sequence first = curve::with_curve(std::nullopt, {std::nullopt, 0.25f, -0.5f});
  EXPECT_EQ(std::get<Sequence::Points>(first.kind).points, (std::vector<Point>{Point::plain(0.25f, -0.5f)}));

  // Breakpoints over 4 … 8 come back as fractions of that span.
  const Sequence spread = curve::with_curve(points({Point::plain(4, 0), Point::plain(6, 1), Point::plain(8, 0)}),
                                            {1, 0.5f, 0.5f});
  EXPECT_EQ(std::get<Sequence::Points>(spread.kind).points,
            (std::vector<Point>{Point::plain(0, 0), Point::plain(0.5f, 0.5f), Point::plain(1, 0)}));
  const Sequence onto = curve::with_curve(points({Point::plain(0, 0), Point::plain(0.5f, 1), Point::plain(1, 0)}),
                                          {1, 0.0f, 1.0f});
  EXPECT_EQ(std::get<Sequence::Points>(onto.kind).points.size(), 2u) << "onto its neighbour: removed";
}

TEST(CurveBody, HandlesDragsAndDoubleClicks) {
  CurveRig r;
  r.store(1, points({Point::plain(0, 0), Point::plain(0.5f, 1), Point::plain(1, -1)}));
  // Two lane fields plus the three breakpoints of lane 1. Index 3 is the middle breakpoint: x = 13
  // + 0.5 * 100 = 63, and value 1 sits on the plot's top edge at 37.
  const std::vector<BodyHandle> handles = curve::curve_body.handles(r.cx());
  ASSERT_EQ(handles.size(), 5u);
  EXPECT_EQ(handles[0].id, HandleId::curve_field(kLane0));
  EXPECT_EQ(handles[2].id, HandleId::curve_point(kLane1, 0));
  EXPECT_EQ(handles[3].anchor, (Pt{63, 37}));
  EXPECT_EQ(curve::curve_body.hit(r.cx(), HandleId::curve_field(kLane1)), (Rect{13, 37, 113, 71}));
  // A field has a rectangle to hit, a breakpoint yields none.
  EXPECT_FALSE(curve::curve_body.hit(r.cx(), HandleId::curve_point(kLane1, 1)));

  EXPECT_TRUE(curve::curve_body.drag(r.cx(), HandleId::curve_point(kLane1, 1), {70, 50}).none()) << "no press";
  r.press = Pt{63, 37};
  // About 1.4 units from the press is still too short a move to count as a drag.
  EXPECT_TRUE(curve::curve_body.drag(r.cx(), HandleId::curve_point(kLane1, 1), {64, 38}).none());
  // x gives (38 - 13) / 100 = 0.25, and y 54 is the middle of lane 1's plot, which is value 0.
  const BodyEdit e = curve::curve_body.drag(r.cx(), HandleId::curve_point(kLane1, 1), {38, 54});
  EXPECT_EQ(e, (BodyEdit{BodyEdit::EditCurve{kLane1, {1, 0.25f, 0.0f}}}));

  EXPECT_FALSE(curve::curve_point_at(r.cx(), {65, 39})) << "within 4 points of a breakpoint";
  // A free spot in lane 0 gives an edit with no index, meaning a new point: (88 - 13) / 100 =
  // 0.75, and y 18 is mid-plot.
  EXPECT_EQ(curve::curve_point_at(r.cx(), {88, 18}),
            (std::pair{kLane0, CurveEdit{std::nullopt, 0.75f, 0.0f}}));
  EXPECT_FALSE(curve::curve_point_at(r.cx(), {5, 18})) << "the lane number's margin";
  EXPECT_EQ(curve::curve_point(r.node, kLane1, 2), Point::plain(1, -1));
  // Index 3 is one past the last breakpoint, and lane 0 has no sequence at all; both give nothing.
  EXPECT_FALSE(curve::curve_point(r.node, kLane1, 3));
  EXPECT_FALSE(curve::curve_point(r.node, kLane0, 0));
}

TEST(CurveBody, HintsNameTheLane) {
  CurveRig r;
  r.store(1, points({Point::plain(0, 0), Point::plain(0.25f, 0.5f), Point::plain(1, 0)}));
  // Ids count from zero and the text counts from one: lane 1, point 1 reads "lane 2", "breakpoint
  // 2".
  EXPECT_EQ(*curve::curve_body.hint(r.cx(), HandleId::curve_point(kLane1, 1)),
            "lane 2 \u00b7 breakpoint 2 \u2014 0.50 at 25% of the cycle; drag to move it, onto a neighbour to delete it");
  EXPECT_EQ(*curve::curve_body.hint(r.cx(), HandleId::curve_field(kLane0)),
            "lane 1 is empty \u2014 double-click to draw its first breakpoint");
  const PortId port{4, 1};
  // The label is keyed by port id, and the node's port list links that id to the name "lane 2".
  // With both in place the user's label replaces the lane name in the hint.
  r.node.ports.entries.push_back({port, "lane 2", PortDir::Output});
  r.labels.push_back({port, "filter sweep"});
  EXPECT_EQ(*curve::curve_body.hint(r.cx(), HandleId::curve_field(kLane1)),
            "filter sweep \u2014 double-click to add a breakpoint");
}

TEST(CurveBody, ThePlayheadCrossesTheWholeBody) {
  CurveRig r;
  const PortId port{9, 1};
  r.node.ports.entries.push_back({port, "phase", PortDir::Output});
  shell::PortLive l;
  // Just the fraction of the phase places the line: 2.5 is halfway through a cycle, so x = 13 +
  // 0.5 * 100 = 63. It spans the body's full height of 72, not one plot, and needs no stored
  // sequence.
  l.last = 2.5f;
  r.live[port] = l;
  curve::curve_body.draw(r.cx());
  bool found = false;
  for (const Shape& s : r.painter.of(Shape::Kind::Line))
    if (s.stroke.colour == Color32::rgb(0xf4f6f8).times(0.55f)) {
      found = true;
      EXPECT_EQ(s.points[0], (Pt{63, 0}));
      EXPECT_EQ(s.points[1], (Pt{63, 72}));
    }
  EXPECT_TRUE(found);
}

// ---- The pitch keyboard ----

using controls::pitchkeys::Keys;
using controls::pitchkeys::keyboard_body;

constexpr uint16_t kScale = 3;

// Holds a module with one pitch input and a twelve-step scale array. Pitch classes count from A,
// so A is 0, C is 3 and G♯ is 11. `press` is left unset, as the keyboard's drags work without it.
struct KeyRig {
  std::vector<PortSpec> ports;
  std::vector<ArraySpec> arrays;
  ModuleSpec spec;
  NodeRecord node;
  std::map<PortId, shell::PortLive> live;
  RecordingPainter painter;
  Rect rect{0, 0, 140, 36};

  KeyRig() {
    PortSpec in;
    in.name = "in", in.signal = Signal::Pitch;
    ports.push_back(in);
    ArraySpec a;
    a.name = "scale", a.control = kScale, a.min_len = 12, a.max_len = 12, a.min = 0, a.max = 1;
    arrays.push_back(a);
  }
  Cx cx() {
    // Assigned again on each call so that a test which edits `ports` sees the change in the next
    // `Cx`.
    spec.ports = ports;
    BlockContent content;
    content.arrays = arrays;
    return Cx{.rect = rect, .painter = painter, .spec = spec, .node = node, .live = live, .content = content, .ink = kInk};
  }
  // Replaces the whole array list, so a second call overrides the first instead of adding to it.
  void allow(std::vector<float> v) { node.arrays = {{ControlId{kScale}, "scale", std::move(v)}}; }
  void sounding(float pitch) {
    const PortId id{2, 1};
    node.ports.entries = {{id, "in", PortDir::Input}};
    shell::PortLive l;
    l.last = pitch;
    live[id] = l;
  }
  // The fill of each key, by pitch class.
  std::vector<Color32> fills() {
    // Shapes from an earlier draw would otherwise pile up and shift the indices that callers use
    // as pitch classes.
    painter.shapes.clear();
    keyboard_body.draw(cx());
    std::vector<Color32> out;
    for (const Shape& s : painter.of(Shape::Kind::RectFilled)) out.push_back(s.fill);
    return out;
  }
};

TEST(PitchKeys, Geometry) {
  const Keys k = Keys::of({0, 0, 140, 36});
  // Seven white columns share 140, so each is 20 wide. A key is 1.5 narrower than its column, and
  // two rows of 17 leave a gap of 2, from y 17 to 19.
  EXPECT_EQ(k.column, 20.0f);
  EXPECT_EQ(k.key, 18.5f);
  EXPECT_EQ(k.row, 17.0f);
  EXPECT_EQ(k.top, 0.0f);
  struct Case {
    Pt at;
    std::optional<uint8_t> key;
  };
  const Case cases[] = {
      {{20, 8}, 4},     // C♯ straddles the C–D boundary: black first
      {{10, 27}, 3},    // C in the white row
      {{130, 27}, 2},   // B
      {{20, 18}, std::nullopt},  // the gap between the rows
      {{30, 40}, std::nullopt},  // below
      {{60, 8}, std::nullopt},   // no black key between E and F
  };
  for (const Case& c : cases) EXPECT_EQ(Keys::at_pos(k, c.at), c.key) << c.at.x << ", " << c.at.y;
}

TEST(PitchKeys, ASweepSetsEveryKeyItCrossesAlike) {
  KeyRig r;
  std::vector<float> major(12, 0.0f);
  for (const int pc : {3, 5, 7, 8, 10, 0, 2}) major[static_cast<size_t>(pc)] = 1.0f;
  r.allow(major);
  const HandleId c = HandleId::step(ControlId{kScale}, 3);  // pressed on C, allowed
  // The value written is the opposite of the pressed key's state: C is allowed, so each key on the
  // way is set to 0.
  const Pt sweep[] = {{10, 27}, {30, 27}, {50, 27}, {70, 27}};  // C D E F
  const uint8_t keys[] = {3, 5, 7, 8};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(keyboard_body.drag(r.cx(), c, sweep[i]), (BodyEdit{BodyEdit::SetStep{ControlId{kScale}, 0.0f, keys[i]}}));
  const HandleId cs = HandleId::step(ControlId{kScale}, 4);  // C♯, not allowed: sweeps on
  // E is already allowed, yet it is set to 1 again: the pressed key decides the value, not the key
  // under the pointer. `at_pos` finds no key in this gap, while a drag falls back to the white
  // key, here column 50 / 20 = 2.
  EXPECT_EQ(keyboard_body.drag(r.cx(), cs, {50, 18}), (BodyEdit{BodyEdit::SetStep{ControlId{kScale}, 1.0f, 7}}))
      << "the gap edits the white key of its column";
  // The position is clamped to the keyboard, so a sweep that leaves it still edits the last white
  // key.
  EXPECT_EQ(keyboard_body.drag(r.cx(), cs, {500, 90}), (BodyEdit{BodyEdit::SetStep{ControlId{kScale}, 1.0f, 2}}))
      << "past the right and below: B";
  // C's column starts at 0, and half of the 1.5 margin on either side gives 0.75 to 19.25.
  EXPECT_EQ(keyboard_body.hit(r.cx(), c), (Rect{0.75f, 19, 19.25f, 36}));
  EXPECT_EQ(keyboard_body.handles(r.cx()).size(), 12u);
  r.ports.clear();
  EXPECT_TRUE(keyboard_body.handles(r.cx()).empty()) << "no pitch port";
  EXPECT_TRUE(keyboard_body.drag(r.cx(), c, sweep[0]).none());
}

TEST(PitchKeys, AllowedKeysTakeTheInkAndSoundingOnesWhite) {
  KeyRig r;
  std::vector<float> major(12, 0.0f);
  for (const int pc : {3, 5, 7, 8, 10, 0, 2}) major[static_cast<size_t>(pc)] = 1.0f;
  r.allow(major);
  const std::vector<Color32> lit = r.fills();
  ASSERT_EQ(lit.size(), 12u);
  for (uint8_t pc = 0; pc < 12; ++pc) {
    // In C major the allowed keys are exactly the white ones, so the dim 0.07 fill checked here is
    // that of the black keys.
    const bool white = major[pc] == 1.0f;
    EXPECT_EQ(lit[pc], white ? kInk : Color32::rgb(0xe8ecef).times(0.07f)) << int(pc);
  }
  r.allow(std::vector<float>(12, 0.0f));
  // Pitch is in octaves from A: 0.25 * 12 = 3, which is C. It lights up although no key is
  // allowed.
  r.sounding(0.25f);
  EXPECT_EQ(r.fills()[3], Color32::rgb(0xf4f6f8)) << "C";
  // -0.0833 * 12 is just above -1, so it has to be rounded and then wrapped: -1 becomes 11.
  r.sounding(-0.0833f);
  const std::vector<Color32> gs = r.fills();
  EXPECT_EQ(gs[11], Color32::rgb(0xf4f6f8)) << "G♯";
  EXPECT_EQ(gs[10], Color32::rgb(0xe8ecef).times(0.13f)) << "G, a white key, dark";
}

TEST(PitchKeys, ScaleRoots) {
  using controls::pitchkeys::scale_root;
  // Bit n of the mask stands for n semitones above the root, so bit 0 with root 3 lands on index
  // 3.
  const auto [c, in_c] = scale_root(3, 0x001);
  EXPECT_EQ(c, "C");
  std::array<float, 12> want{};
  want[3] = 1.0f;
  EXPECT_EQ(in_c, want);
  std::array<float, 12> a_alone{};
  a_alone[0] = 1.0f;
  EXPECT_EQ(scale_root(0, 0x001).second, a_alone) << "root A: unchanged";
  EXPECT_EQ(scale_root(11, 0x001).first, "G#");
  // Bits 0 and 11 are set: 1 + 0 stays at 1, and 1 + 11 = 12 wraps to 0.
  EXPECT_EQ(scale_root(1, 0x801).second[0], 1.0f) << "the top bit wraps to A";
  const char* names[] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
  for (uint8_t i = 0; i < 12; ++i) EXPECT_EQ(controls::pitchkeys::root_name(i), names[i]);
  // Roots run from 0 to 11; 12 ends the process with a message containing "scale root" instead of
  // wrapping.
  EXPECT_DEATH((void)scale_root(12, 1), "scale root");
}

}  // namespace
}  // namespace vesk::editor::body
