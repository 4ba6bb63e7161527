// Plate effects: the strips of a ring, the halo's strengths against an independent evaluation,
// the take ring's pulse and fade with its labels, the tide's phase and its hairlines.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "vesk_editor/editor/lines.hpp"
#include "vesk_view/paint/plate.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::paint::plate {
namespace {

using K = Shape::Kind;
const Color32 kInk = Color32::rgb(0x3fcbb4);

// Valid only for shapes that store two opposite corners, as the rectangles here do; a shape with
// fewer points would be read out of range.
Rect corners(const Shape& s) { return {s.points[0].x, s.points[0].y, s.points[1].x, s.points[1].y}; }

// Strips come in the order top, bottom, left, right, and the sides run only between the other two.
// With inset 1, {0, 0, 10, 6} shrinks to {1, 1, 9, 5}, so the left strip spans y = 2 to 4.
TEST(PlateRing, FourStripsOrNothing) {
  struct Row {
    Rect r;
    float inset, width;
    std::vector<Rect> strips;
  };
  const Row rows[] = {
      {{0, 0, 10, 6}, 0, 1, {{0, 0, 10, 1}, {0, 5, 10, 6}, {0, 1, 1, 5}, {9, 1, 10, 5}}},
      {{0, 0, 10, 6}, 1, 1, {{1, 1, 9, 2}, {1, 4, 9, 5}, {1, 2, 2, 4}, {8, 2, 9, 4}}},
      {{0, 0, 10, 6}, 0, 3, {}},  // 2w equals the height
      {{0, 0, 10, 6}, 2, 1, {}},  // shrunk to 6 × 2: 2w equals the height
      {{0, 0, 10, 6}, 0, std::numeric_limits<float>::quiet_NaN(), {}},
  };
  for (const Row& row : rows) {
    RecordingPainter p;
    ring(p, row.r, kInk, row.inset, row.width);
    // Stops the test on a count mismatch, because the loop below indexes row.strips by the
    // painter's shapes.
    ASSERT_EQ(p.shapes.size(), row.strips.size()) << row.inset << " " << row.width;
    for (size_t i = 0; i < p.shapes.size(); ++i) {
      EXPECT_EQ(p.shapes[i].kind, K::RectFilled);
      EXPECT_EQ(p.shapes[i].radius, 0.0f);
      EXPECT_EQ(p.shapes[i].fill, kInk);
      EXPECT_EQ(corners(p.shapes[i]), row.strips[i]) << i;
    }
  }
}

// Overlapping strips would blend a translucent colour twice at the corners. Each cell is sampled
// at its centre, half a point in, so no sample falls on a strip's border.
TEST(PlateRing, TheOuterFrameCoversEachCornerPointOnce) {
  RecordingPainter p;
  ring(p, {0, 0, 8, 5}, kInk, 0, 1);
  // Count how many strips cover the centre of each one-point cell.
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 8; ++x) {
      int covers = 0;
      for (const Shape& s : p.shapes) {
        const Rect r = corners(s);
        if (x + 0.5f > r.x0 && x + 0.5f < r.x1 && y + 0.5f > r.y0 && y + 0.5f < r.y1) ++covers;
      }
      // The far edges are 8 - 1 = 7 and 5 - 1 = 4. The 22 border cells must be covered once and
      // the 18 inner ones not at all.
      const bool edge = x == 0 || y == 0 || x == 7 || y == 4;
      EXPECT_EQ(covers, edge ? 1 : 0) << x << "," << y;
    }
  }
}

// The halo's twenty strengths as python3 works them out from the same formula, and as
// `math.erf` gives them; nothing when python3 cannot be run.
std::vector<std::array<double, 2>> python_strengths(std::string& why) {
  // Prints 21 lines, for c = 0 to 20, each holding the approximated strength and then the one from
  // math.erf. The script is passed to the shell in single quotes, so it must not contain one
  // itself. repr keeps enough digits to read the doubles back exactly.
  const char* script =
      "import math\n"
      "def erf(x):\n"
      "    z = abs(x)\n"
      "    t = 1.0 / (1.0 + 0.327591 * z)\n"
      "    e = 1.0 - t * (0.25483 + t * (-0.284497 + t * (1.421414 + t * (-1.453152 + t * 1.061405)))) * math.exp(-z * z)\n"
      "    return -e if x < 0 else e\n"
      "for c in range(21):\n"
      "    x = (2.0 - c) / 7.0\n"
      "    print(repr(0.34 * (1 + erf(x / math.sqrt(2))) / 2), repr(0.34 * (1 + math.erf(x / math.sqrt(2))) / 2))\n";
  const std::string command = std::string("python3 -c '") + script + "' 2>/dev/null";
  // popen starts a shell, so it can succeed even when python3 is missing; that case shows up only
  // in the exit status and the number of lines read.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    why = "python3 could not be started";
    return {};
  }
  std::vector<std::array<double, 2>> out;
  double a = 0, b = 0;
  while (std::fscanf(pipe, "%lf %lf", &a, &b) == 2) out.push_back({a, b});
  // pclose stands first so that it runs whatever the line count is. With the two tests swapped,
  // short output would skip it and leave the pipe open.
  if (pclose(pipe) != 0 || out.size() != 21) {
    why = "python3 is missing or failed";
    return {};
  }
  return out;
}

TEST(PlateHalo, StrengthsFollowTheNormalDistribution) {
  std::string why;
  const auto want = python_strengths(why);
  // An empty result means there is no reference to compare with, so the test is skipped and not
  // failed.
  if (want.empty()) GTEST_SKIP() << why;
  for (uint32_t c = 0; c <= 20; ++c) {
    // The first column repeats the approximation and the second is the library's erf. An error in
    // erf reaches the strength multiplied by 0.34 / 2 = 0.17.
    EXPECT_NEAR(halo_strength(c), want[c][0], 1e-6) << c;
    EXPECT_NEAR(halo_strength(c), want[c][1], 2e-7) << c;  // the approximation's own error
  }
  // Shows why the rings stop at twenty. On a 255 scale, strength 19 is about 0.66 and still rounds
  // to 1, while strength 20 is about 0.44 and rounds to nothing.
  EXPECT_GE(halo_strength(19) * 255, 0.5);
  EXPECT_LT(halo_strength(20) * 255, 0.5);
}

TEST(PlateHalo, TwentyRingsThenTheCrispEdge) {
  RecordingPainter p;
  const Color32 white = Color32::rgb(0xffffff);
  paint_halo(p, {0, 0, 100, 80}, white);
  // Twenty halo rings and the edge make 21 rings of four strips, so ring c starts at shape 4c. The
  // innermost, inset by 19, still has 80 - 38 = 42 points of height, so none is dropped for lack
  // of room.
  ASSERT_EQ(p.shapes.size(), 21u * 4u);
  for (uint32_t c = 0; c < 20; ++c) {
    const Shape& top = p.shapes[c * 4];
    EXPECT_EQ(corners(top), (Rect{float(c), float(c), 100.0f - c, c + 1.0f})) << c;
    EXPECT_EQ(top.fill, white.strength(static_cast<float>(halo_strength(c)))) << c;
  }
  // Shape 80 = 20 × 4 is the top strip of the crisp edge. It is drawn last, over ring 0, which
  // covers the same strip.
  EXPECT_EQ(p.shapes[80].fill, white.strength(0.7f));
  EXPECT_EQ(corners(p.shapes[80]), (Rect{0, 0, 100, 1}));
  // About 0.21 of the colour at the edge.
  EXPECT_NEAR(halo_strength(0), 0.34 * 0.6103, 1e-3);
}

TEST(PlateColour, StrengthAboveOneSaturates) {
  RecordingPainter p;
  ring(p, {0, 0, 10, 10}, Color32::stored(200, 100, 250, 250), 0, 1);
  // Copied by value, because the second ring appends to the same vector and may move its elements.
  const Color32 bright = p.shapes[0].fill;
  ring(p, {0, 0, 10, 10}, Color32::stored(200, 100, 250, 250).strength(1.5f), 0, 1);
  // Shape 4 is the first strip of the second ring. At 1.5 the channels would be 300, 150, 375 and
  // 375, and each stops at 255 without wrapping round.
  EXPECT_EQ(p.shapes[4].fill, (Color32{255, 150, 255, 255}));
  EXPECT_EQ(bright, (Color32{200, 100, 250, 250}));
}

const Color32 kAmber = Color32::rgb(0xe8be4a);

TEST(PlateTake, LabelsRingsAndBacking) {
  using T = TakePlate::Kind;
  struct Row {
    TakePlate take;
    double t;
    std::string label;
    float ring_strength, label_strength;
  };
  // The ring's strength is 0.9 times the pulse. The count-in pulse swings between 0.55 and 1 with
  // sin(6t), so t = 0 gives 0.775 and t = asin(1) / 6 gives the peak, while its label stays at
  // full strength. A landed take fades both: 0.5 leaves 0.45 for the ring and 0.5 for the label. A
  // fade that is not a number counts as no fade.
  const Row rows[] = {
      {{T::TakeRunning, 3}, 0, "● bar 3 · ⌥R again", 0.9f, 1},
      {{T::TakeRunningAgain, 3}, 0, "● bar 3 · ⌥R again", 0.9f, 1},
      {{T::TakeBars, 2, 4}, 0, "● bar 2 of 4", 0.9f, 1},
      {{T::TakeCountIn, 1}, 0, "take in 1", 0.9f * 0.775f, 1},  // sin 0: the pulse's middle
      {{T::TakeCountIn, 1}, std::asin(1.0) / 6, "take in 1", 0.9f, 1},
      {{T::TakeLanded, 0, 0, 0.5f}, 0, "landed", 0.45f, 0.5f},
      {{T::TakeLanded, 0, 0, 1.0f}, 0, "landed", 0, 0},
      {{T::TakeLanded, 0, 0, std::numeric_limits<float>::quiet_NaN()}, 0, "landed", 0.9f, 1},
      {{T::TakeQuiet}, 0, "", 0.9f, 1},
  };
  for (const Row& row : rows) {
    RecordingPainter p;
    paint_take(p, {10, 20, 110, 80}, row.take, row.t);
    const std::vector<Shape> rects = p.of(K::RectFilled);
    const std::vector<Shape> texts = p.of(K::Text);
    // A fully faded take still records its shapes, only with strength 0, so the counts hold for
    // that row too.
    ASSERT_GE(rects.size(), 4u) << row.label;
    EXPECT_EQ(corners(rects[0]), (Rect{10, 20, 110, 22})) << row.label;  // two points wide
    EXPECT_EQ(rects[0].fill, kAmber.strength(row.ring_strength)) << row.label;
    // An empty label leaves out the backing plate as well as the text, so only the ring's four
    // strips remain.
    if (row.label.empty()) {
      EXPECT_EQ(rects.size(), 4u);
      EXPECT_TRUE(texts.empty());
      continue;
    }
    ASSERT_EQ(rects.size(), 5u) << row.label;
    ASSERT_EQ(texts.size(), 1u) << row.label;
    EXPECT_EQ(texts[0].text, keys_named(row.label)) << "drawn with the keys this keyboard has";
    EXPECT_EQ(texts[0].fill, kAmber.strength(row.label_strength)) << row.label;
    EXPECT_EQ(texts[0].font, proportional(9));
    // The backing plate: from (13, 23), the label's size plus (6, 2), corner radius 2, drawn first.
    const Shape& backing = rects[4];
    // The plate starts 3 points in from the corner of the rectangle at (10, 20).
    EXPECT_EQ(backing.points[0], (Pt{13, 23})) << row.label;
    EXPECT_EQ(backing.radius, 2.0f);
    EXPECT_EQ(backing.fill, Color32::rgb(0x24272c).strength(0.8f * row.label_strength)) << row.label;
    // The recorder's text is as tall as its font size, 9, and the padding adds 2.
    EXPECT_EQ(backing.points[1].y, 23 + 9 + 2.0f) << row.label;
    // The label centred on it.
    const float label_w = backing.points[1].x - backing.points[0].x - 6;
    EXPECT_NEAR(texts[0].points[0].x, 13 + 3, 1e-4) << row.label << " " << label_w;
    EXPECT_NEAR(texts[0].points[0].y, 23 + 1, 1e-4) << row.label;
    // Shapes 0 to 3 are the ring, 4 the plate and 5 the text; a plate painted after its label
    // would cover it.
    EXPECT_EQ(p.shapes[4].kind, K::RectFilled);
    EXPECT_EQ(p.shapes[5].kind, K::Text);
  }
}

TEST(PlateTake, CountInPulsesAndOnlyCountInMoves) {
  const TakePlate count{TakePlate::Kind::TakeCountIn, 2};
  float low = 1, high = 0;
  // The samples run from 0 to 0.99 s. One period is 2π / 6, about 1.05 s, with its peak near 0.26
  // and its trough near 0.79, so both extremes fall inside and the nearest samples are well within
  // the tolerance.
  for (int i = 0; i < 100; ++i) {
    const float e = take_pulse(count, i * 0.01);
    low = std::min(low, e);
    high = std::max(high, e);
  }
  EXPECT_NEAR(low, 0.55f, 1e-3);
  EXPECT_NEAR(high, 1.0f, 1e-3);
  EXPECT_EQ(take_pulse({TakePlate::Kind::TakeBars, 1, 4}, 0.3), 1.0f);
  // A landed take gives one minus its fade, 1 - 0.25 = 0.75, whatever the time; a fade beyond 1
  // clamps to 0 and does not go negative.
  EXPECT_EQ(take_pulse({TakePlate::Kind::TakeLanded, 0, 0, 0.25f}, 0.3), 0.75f);
  EXPECT_EQ(take_pulse({TakePlate::Kind::TakeLanded, 0, 0, 7.0f}, 0.3), 0.0f);
}

// An LFO with a phase input, a control output and a phase output. The input is there to show that
// direction counts as well as signal.
struct TideRig {
  std::array<PortSpec, 3> ports{};
  ModuleSpec spec;
  NodeRecord node;
  std::map<PortId, shell::PortLive> live;
  TideRig() {
    ports[0] = PortSpec{.name = "rate", .dir = PortDir::Input, .signal = Signal::Phase};
    ports[1] = PortSpec{.name = "out", .dir = PortDir::Output, .signal = Signal::Control};
    ports[2] = PortSpec{.name = "phase", .dir = PortDir::Output, .signal = Signal::Phase};
    spec.id = "lfo";
    // The spec must see later changes to this rig's own array, since the last check of the phase
    // test edits ports[2] in place. Keep the array alive as long as the spec, and do not copy a
    // rig.
    spec.ports = ports;
    spec.category = Category::Lfo;
    node.ports.entries = {{PortId{1, 0}, "rate", PortDir::Input}, {PortId{2, 0}, "out", PortDir::Output},
                          {PortId{3, 0}, "phase", PortDir::Output}};
  }
  // Stores the latest reading for a port, replacing any earlier one.
  void read(PortId port, float v) {
    shell::PortLive reading;
    reading.last = v;
    live[port] = reading;
  }
};

TEST(PlateTide, PhaseOfTheFirstPhaseOutput) {
  struct Row {
    float value;
    std::optional<float> phase;
  };
  // The phase is the value's fractional part, wrapped upwards: -0.25 gives 0.75. For -1e-9 the sum
  // 1 - 1e-9 rounds to 1.0 in float, so it has to be brought back to 0 to stay below 1.
  const Row rows[] = {
      {-0.25f, 0.75f}, {3.0f, 0.0f}, {0.4f, 0.4f}, {-1e-9f, 0.0f},
      {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<float>::infinity(), std::nullopt},
  };
  for (const Row& row : rows) {
    TideRig rig;
    // Were this input taken by mistake, every row would show 0.9.
    rig.read(PortId{1, 0}, 0.9f);  // a phase input is not read
    rig.read(PortId{3, 0}, row.value);
    const std::optional<float> got = tide_phase(rig.spec, rig.node, rig.live);
    ASSERT_EQ(got.has_value(), row.phase.has_value()) << row.value;
    if (got) {
      EXPECT_NEAR(*got, *row.phase, 1e-6) << row.value;
      EXPECT_LT(*got, 1.0f);
    }
  }
  TideRig rig;
  EXPECT_EQ(tide_phase(rig.spec, rig.node, rig.live), std::nullopt);  // no reading
  rig.read(PortId{3, 0}, 0.5f);
  rig.spec.category = Category::Oscillator;
  EXPECT_EQ(tide_phase(rig.spec, rig.node, rig.live), std::nullopt);  // not an LFO
  // Restores the category so that the next check fails only for want of a phase output; the
  // reading of 0.5 is still in place.
  rig.spec.category = Category::Lfo;
  rig.ports[2].signal = Signal::Control;
  EXPECT_EQ(tide_phase(rig.spec, rig.node, rig.live), std::nullopt);  // no phase output
}

// Lines are laid from the bottom edge upwards, 4 points apart, each filling the one-point row
// above its y. At phase 0 the next y after 14 would be 10, whose row lies above the rectangle and
// is left out.
TEST(PlateTide, HairlinesEveryFourPoints) {
  RecordingPainter p;
  paint_tide(p, {0, 10, 50, 30}, kInk, 0);
  ASSERT_EQ(p.shapes.size(), 5u);  // y = 30, 26, 22, 18, 14
  for (size_t i = 0; i < p.shapes.size(); ++i) {
    const float top = 29.0f - 4.0f * static_cast<float>(i);
    EXPECT_EQ(corners(p.shapes[i]), (Rect{0, top, 50, top + 1})) << i;
    EXPECT_EQ(p.shapes[i].fill, kInk.strength(0.14f));
  }
  RecordingPainter quarter;
  // A quarter phase lifts the lines by 0.25 × 4 = 1 point. A whole phase would lift them by one
  // full spacing, so the pattern repeats as the phase wraps.
  paint_tide(quarter, {0, 10, 50, 30}, kInk, 0.25f);  // y = 29, 25, 21, 17, 13: rows 28 … 12
  ASSERT_EQ(quarter.shapes.size(), 5u);
  EXPECT_EQ(quarter.shapes[0].points[0].y, 28.0f);
  EXPECT_EQ(quarter.shapes[4].points[0].y, 12.0f);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    RecordingPainter none;
    paint_tide(none, {0, 10, 50, 30}, kInk, bad);  // ends, and draws nothing
    EXPECT_TRUE(none.shapes.empty());
  }
  RecordingPainter flat;
  // The rectangle is 3.9 points tall, just under one spacing, and gets no line although a
  // one-point row would fit.
  paint_tide(flat, {0, 10, 50, 13.9f}, kInk, 0);
  EXPECT_TRUE(flat.shapes.empty());
  RecordingPainter far;
  // Near 1e9 neighbouring floats are 64 apart, so subtracting 4 leaves y unchanged and a loop that
  // waits for y to pass the top would never finish.
  paint_tide(far, {0, 1e9f, 50, 1e9f + 8}, kInk, 0);  // so far out that the steps vanish: still ends
  EXPECT_LE(far.shapes.size(), 3u);
}

}  // namespace
}  // namespace vesk::editor::paint::plate
