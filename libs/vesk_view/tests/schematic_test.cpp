// The schematic body: the shipped Math and Logic kinds' operators by id, the symbol box and the
// inks, every operator's checked-in picture at its kind's defaults, the pictures that follow the
// knobs (rhythm, division, multiplication, ratchets, gate length, hysteresis, limits), the live
// pins of the gates, glyph symbols with the selector's live arm, the identity that hides the body,
// and pictures that stay whole whatever the knobs hold.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "block_rig.hpp"
#include "shapes_golden.hpp"
#include "vesk_view/body/choice.hpp"
#include "vesk_view/body/glyph.hpp"
#include "vesk_view/body/schematic.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/paint/identity.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::body::schematic {
namespace {

using glyph::Glyph;
using paint::Color32;
using paint::Pt;
using paint::Rect;
using paint::RecordingPainter;
using paint::Shape;
using paint::Stroke;
using K = Shape::Kind;

const Color32 kInk = Color32::rgb(0x3fcbb4);
const Stroke kMain{1.3f, kInk};
const Stroke kGhost{1.0f, Color32::stored(0x2e, 0x2f, 0x30, 0x33)};
const Stroke kLit{1.3f, Color32::rgb(0xf4f6f8)};

// Each operator's shipped kind, in operator order.
const std::vector<std::pair<std::string, Op>> kShipped{
    {"and", Op::And},
    {"or", Op::Or},
    {"xor", Op::Xor},
    {"not", Op::Not},
    {"clock_divide", Op::ClockDivide},
    {"clock_mult", Op::ClockMult},
    {"flip_flop", Op::Toggle},
    {"gate_length", Op::GateLength},
    {"latch", Op::Latch},
    {"ratchet", Op::Ratchet},
    {"comparator", Op::Comparator},
    {"sample_hold", Op::SampleHold},
    {"euclid", Op::Euclid},
    {"add", Op::Add},
    {"subtract", Op::Subtract},
    {"multiply", Op::Multiply},
    {"divide", Op::Divide},
    {"mod", Op::Modulo},
    {"abs", Op::Abs},
    {"sqrt", Op::Sqrt},
    {"square", Op::Square},
    {"reciprocal", Op::Reciprocal},
    {"floor", Op::Floor},
    {"round", Op::Round},
    {"integrator", Op::Integrator},
    {"clamp", Op::Clamp},
    {"lerp", Op::Lerp},
    {"max", Op::Max},
    {"min", Op::Min},
};

// One block in a body 200 wide and 30 tall at (10, 20): a shipped kind, or a copy of one with a
// port renamed, its knobs set by name and its ports' readings given.
struct Rig : rigs::BlockRig<Rig> {
  ModuleSpec spec;
  std::vector<PortSpec> ports;
  RecordingPainter painter;
  Rect rect{10, 20, 210, 50};

  explicit Rig(std::string_view kind, std::string_view rename_from = {}, std::string_view rename_to = {})
      : spec(*nodes::shared_registry().get(kind)) {
    ports.assign(spec.ports.begin(), spec.ports.end());
    for (PortSpec& p : ports)
      if (!rename_from.empty() && p.name == rename_from) p.name = rename_to;
    spec.ports = ports;
    make_node(spec);
  }
  Cx cx() { return Cx{.rect = rect, .painter = painter, .spec = spec, .node = node, .live = live, .ink = kInk}; }
  const std::vector<Shape>& draw() {
    painter.shapes.clear();
    schematic_body.draw(cx());
    return painter.shapes;
  }
  Rect symbol_box() const { return box(rect, aspect(*symbol(spec))); }
  Pt unit(Pt p) const {
    const Rect b = symbol_box();
    return {(p.x - b.x0) / b.width(), (p.y - b.y0) / b.height()};
  }
  std::vector<Pt> units(const Shape& s) const {
    std::vector<Pt> out;
    for (Pt p : s.points) out.push_back(unit(p));
    return out;
  }
  // The pulses of a train drawn as `s`, as fractions of the width (0 … 1).
  std::vector<std::pair<float, float>> pulses(const Shape& s) const {
    const std::vector<Pt> u = units(s);
    std::vector<std::pair<float, float>> out;
    for (size_t i = 1; i + 3 < u.size(); i += 4) out.push_back({(u[i].x - 0.03f) / 0.94f, (u[i + 3].x - 0.03f) / 0.94f});
    return out;
  }
};

shell::PortLive single(float value) {
  shell::PortLive r;
  r.last = value;
  return r;
}

shell::PortLive voices(std::vector<float> values) {
  shell::PortLive r;
  r.per_voice = true;
  for (size_t i = 0; i < values.size(); ++i) r.voices.push_back({i + 1, values[i], values[i], false});
  return r;
}

void expect_pulses(const std::vector<std::pair<float, float>>& got, const std::vector<std::pair<float, float>>& want,
                   const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first, want[i].first, 1e-4) << what << " pulse " << i;
    EXPECT_NEAR(got[i].second, want[i].second, 1e-4) << what << " pulse " << i;
  }
}

// Two shape lists alike: kinds, strokes, fills and radii, and points within 1e-4.
void expect_same(const std::vector<Shape>& got, const std::vector<Shape>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, want[i].kind) << what << " shape " << i;
    EXPECT_EQ(got[i].stroke, want[i].stroke) << what << " shape " << i;
    EXPECT_EQ(got[i].fill, want[i].fill) << what << " shape " << i;
    EXPECT_NEAR(got[i].radius, want[i].radius, 1e-4) << what << " shape " << i;
    ASSERT_EQ(got[i].points.size(), want[i].points.size()) << what << " shape " << i;
    for (size_t j = 0; j < got[i].points.size(); ++j) {
      EXPECT_NEAR(got[i].points[j].x, want[i].points[j].x, 1e-4) << what << " shape " << i << " point " << j;
      EXPECT_NEAR(got[i].points[j].y, want[i].points[j].y, 1e-4) << what << " shape " << i << " point " << j;
    }
  }
}

// ---- Which operator ----

TEST(Schematic, EveryShippedMathAndLogicIdAnswersItsOperator) {
  size_t math = 0, logic = 0;
  for (const auto& [id, op] : kShipped) {
    const ModuleSpec* spec = nodes::shared_registry().get(id);
    ASSERT_NE(spec, nullptr) << id << " is no shipped kind";
    EXPECT_TRUE(spec->category == Category::Math || spec->category == Category::Logic) << id;
    (spec->category == Category::Math ? math : logic) += 1;
    EXPECT_EQ(named(id), op) << id;
    EXPECT_EQ(symbol(*spec), std::optional<Symbol>(op)) << id;
  }
  EXPECT_EQ(math, 16u);
  EXPECT_EQ(logic, 13u);
}

TEST(Schematic, TheBodyDrawsTheSymbolsChoice) {
  // A Math kind whose id names no operator draws the first its keywords name; one whose keywords
  // name none draws nothing (Math kinds have no glyph).
  static constexpr std::string_view kQuotientFirst[] = {"loud", "quotient", "sum"};
  static constexpr std::string_view kNone[] = {"loud", "dice"};
  Rig by_keyword("add"), none("add"), divide("divide");
  by_keyword.spec.id = "combine";
  by_keyword.spec.keywords = kQuotientFirst;
  none.spec.id = "combine";
  none.spec.keywords = kNone;
  expect_same(by_keyword.draw(), divide.draw(), "the keyword's operator");
  EXPECT_TRUE(none.draw().empty());
  // The same kind outside Math and Logic names no operator.
  Rig mixing("add");
  mixing.spec.category = Category::Mix;
  EXPECT_TRUE(mixing.draw().empty());
}

// ---- The box and the inks ----

TEST(Schematic, TheBoxIsCappedAt26AndKeepsItsAspect) {
  struct Case {
    const char* what;
    Rect body;
    float aspect;
    Rect want;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases{
      {"tall and wide: 26 high", {0, 0, 200, 60}, 2.0f, {74, 17, 126, 43}},
      {"low: the body's height", {0, 0, 200, 20}, 1.0f, {90, 0, 110, 20}},
      {"narrow: the width, keeping the aspect", {0, 0, 20, 60}, 2.0f, {0, 25, 20, 35}},
      {"aspect × h0 not a number: the width", {0, 10, 40, 10}, inf, {0, 10, 40, 10}},
  };
  for (const Case& c : cases) {
    const Rect got = box(c.body, c.aspect);
    EXPECT_NEAR(got.x0, c.want.x0, 1e-4) << c.what;
    EXPECT_NEAR(got.x1, c.want.x1, 1e-4) << c.what;
    EXPECT_NEAR(got.y0, c.want.y0, 1e-4) << c.what;
    EXPECT_NEAR(got.y1, c.want.y1, 1e-4) << c.what;
  }
  // A body height that is no number: the box takes the body's width (and the painter drops what
  // lands at no height).
  const Rect odd = box({0, 0, 30, std::nanf("")}, 1.5f);
  EXPECT_EQ(odd.x0, 0.0f);
  EXPECT_EQ(odd.x1, 30.0f);
  // Through the body: a wide block draws an And box 26 high and 1.7 × 26 wide.
  Rig rig("and");
  rig.rect = {0, 0, 300, 80};
  const Rect b = rig.symbol_box();
  EXPECT_NEAR(b.height(), 26, 1e-4);
  EXPECT_NEAR(b.width(), 44.2f, 1e-4);
  for (const Shape& s : rig.draw())
    for (Pt p : s.points) {
      EXPECT_GE(p.y, b.y0 - 1e-3);
      EXPECT_LE(p.y, b.y1 + 1e-3);
    }
}

TEST(Schematic, InksAreTheBlocksColourAndTheFaintText) {
  RecordingPainter p;
  const ink::Ink ink = inks(p, {0, 0, 10, 10}, kInk);
  EXPECT_EQ(ink.stroke, kMain);
  EXPECT_EQ(ink.ghost_stroke, kGhost);
  const Color32 g = kGhost.colour;
  EXPECT_EQ((std::array<uint8_t, 4>{g.r, g.g, g.b, g.a}), (std::array<uint8_t, 4>{0x2e, 0x2f, 0x30, 0x33}));
  // Both inks in use: a Euclid block's hits in the main ink, its rests and base in the ghost ink.
  Rig rig("euclid");
  size_t main = 0, ghost = 0;
  for (const Shape& s : rig.draw()) {
    main += s.stroke == kMain;
    ghost += s.stroke == kGhost;
  }
  EXPECT_EQ(main, 5u);   // the five hits
  EXPECT_EQ(ghost, 12u);  // eleven rests and the base line
}

// ---- The pictures ----

TEST(Schematic, EveryOperatorMatchesItsGoldenList) {
  std::string out;
  for (const auto& [id, op] : kShipped) {
    Rig rig(id);
    out += paint::golden::section(fmt::format("op {} {} ({})", static_cast<int>(op), name(op), id), rig.draw());
  }
  paint::golden::expect_matches(out, std::filesystem::path(VESK_EDITOR_GOLDEN) / "schematic.txt");
}

TEST(Schematic, TheGatesOutlines) {
  {  // And: a D from (0.3, 0.1) through the 13 points of an arc, back to where it began.
    Rig rig("and");
    const std::vector<Shape>& shapes = rig.draw();
    ASSERT_EQ(shapes[0].kind, K::Polyline);
    const std::vector<Pt> d = rig.units(shapes[0]);
    ASSERT_EQ(d.size(), 16u);
    EXPECT_NEAR(d[0].x, 0.3f, 1e-4);
    EXPECT_NEAR(d[0].y, 0.1f, 1e-4);
    for (size_t i = 1; i < 14; ++i) {
      const float a = (-90.0f + 15.0f * static_cast<float>(i - 1)) * std::numbers::pi_v<float> / 180.0f;
      EXPECT_NEAR(d[i].x, 0.56f + 0.26f * std::cos(a), 1e-4) << i;
      EXPECT_NEAR(d[i].y, 0.5f + 0.4f * std::sin(a), 1e-4) << i;
    }
    EXPECT_NEAR(d[14].x, 0.3f, 1e-4);
    EXPECT_NEAR(d[14].y, 0.9f, 1e-4);
    EXPECT_NEAR(d[15].y, 0.1f, 1e-4);
  }
  {  // Integrator: four quads of 8 segments as one path, each join once.
    Rig rig("integrator");
    const std::vector<Pt> s = rig.units(rig.draw()[0]);
    ASSERT_EQ(s.size(), 33u);
    for (size_t i = 1; i < s.size(); ++i) EXPECT_FALSE(s[i] == s[i - 1]) << i;
    for (const auto& [i, x, y] : {std::tuple{0, 0.2f, 0.84f}, {8, 0.4f, 0.88f}, {16, 0.5f, 0.5f}, {24, 0.6f, 0.12f},
                                  {32, 0.8f, 0.16f}}) {
      EXPECT_NEAR(s[i].x, x, 1e-4) << i;
      EXPECT_NEAR(s[i].y, y, 1e-4) << i;
    }
  }
  // Or and Xor: the back, the top and the bottom as quads of 10, 12 and 12 segments from x = k,
  // Xor with a second back curve; the back's middle at k + 0.075.
  for (const auto& [id, k, curves] : {std::tuple{"or", 0.26f, 3}, std::tuple{"xor", 0.3f, 4}}) {
    Rig rig(id);
    const std::vector<Shape>& shapes = rig.draw();
    ASSERT_GE(shapes.size(), static_cast<size_t>(curves));
    const std::vector<size_t> sizes{11, 13, 13, 11};
    for (int c = 0; c < curves; ++c) {
      EXPECT_EQ(shapes[c].kind, K::Polyline) << id;
      EXPECT_EQ(shapes[c].points.size(), sizes[c]) << id << " curve " << c;
      EXPECT_EQ(shapes[c].stroke, kMain) << id;
    }
    const std::vector<Pt> back = rig.units(shapes[0]);
    EXPECT_NEAR(back.front().x, k, 1e-4) << id;
    EXPECT_NEAR(back[5].x, k + 0.075f, 1e-4) << id;
    const std::vector<Pt> top = rig.units(shapes[1]);
    EXPECT_NEAR(top.back().x, 0.88f, 1e-4) << id;
    EXPECT_NEAR(top.back().y, 0.5f, 1e-4) << id;
    if (curves == 4) {
      const std::vector<Pt> second = rig.units(shapes[3]);
      EXPECT_NEAR(second.front().x, 0.18f, 1e-4);
      EXPECT_NEAR(second[5].x, 0.255f, 1e-4);
      EXPECT_NEAR(second.back().y, 0.9f, 1e-4);
    }
  }
  {  // Not: a triangle and its ring of 0.075 of the box height.
    Rig rig("not");
    const std::vector<Shape>& shapes = rig.draw();
    EXPECT_EQ(shapes[0].points.size(), 4u);
    ASSERT_EQ(shapes[1].kind, K::CircleStroked);
    EXPECT_NEAR(shapes[1].radius, 0.075f * 26, 1e-4);
    EXPECT_NEAR(rig.unit(shapes[1].points[0]).x, 0.77f, 1e-4);
  }
}

TEST(Schematic, EuclidPlacesItsHitsByStepsPulsesAndRotation) {
  struct Case {
    float steps, pulses, rotate;
    size_t shown;
    std::set<size_t> hits;
  };
  const std::vector<Case> cases{
      {16, 5, 0, 16, {0, 4, 7, 10, 13}},
      {16, 5, 1, 16, {3, 6, 9, 12, 15}},   // one step to the left
      {16, 5, -3, 16, {0, 4, 7, 10, 13}},  // a rotation below 0 counts as none
      {16, 0, 0, 16, {}},
      {16, 16, 0, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {8, 20, 0, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
      {40, 3, 0, 16, {0, 6, 11}},  // steps above 16 draw as 16
      {1, 1, 0, 1, {0}},
      {0, 1, 0, 1, {0}},  // below 2: one step
      // A rotation past the 32-bit range saturates and wraps by the steps, without overflowing.
      {16, 5, 3e10f, 16, {1, 5, 8, 11, 14}},
  };
  for (const Case& c : cases) {
    const std::string what = fmt::format("steps {} pulses {} rotate {}", c.steps, c.pulses, c.rotate);
    Rig rig("euclid");
    rig.set("steps", c.steps).set("pulses", c.pulses).set("rotate", c.rotate);
    const std::vector<Shape>& shapes = rig.draw();
    ASSERT_EQ(shapes.size(), c.shown + 1) << what;
    std::set<size_t> hits;
    for (size_t i = 0; i < c.shown; ++i) {
      const std::vector<Pt> u = rig.units(shapes[i]);
      EXPECT_NEAR(u[0].x, (static_cast<float>(i) + 0.5f) / static_cast<float>(c.shown), 1e-4) << what;
      if (shapes[i].kind == K::Line) {
        hits.insert(i);
        EXPECT_EQ(shapes[i].stroke, kMain) << what;
        EXPECT_NEAR(u[0].y, 0.14f, 1e-4) << what;
      } else {
        EXPECT_EQ(shapes[i].stroke, kGhost) << what;
        EXPECT_NEAR(u[0].y, 0.6f, 1e-4) << what;  // a short rest tick
      }
      EXPECT_NEAR(u[1].y, 0.86f, 1e-4) << what;
    }
    EXPECT_EQ(hits, c.hits) << what;
    const std::vector<Pt> base = rig.units(shapes.back());
    EXPECT_EQ(shapes.back().stroke, kGhost) << what;
    EXPECT_NEAR(base[0].y, 0.92f, 1e-4) << what;
  }
}

TEST(Schematic, PulsePicturesFollowTheirKnobs) {
  struct Case {
    const char* what;
    std::string kind, from, to;  // a knob port renamed from → to
    std::vector<std::pair<std::string, float>> knobs;
    std::vector<std::pair<float, float>> input, output;
  };
  const auto eighth = [](std::initializer_list<int> which) {
    std::vector<std::pair<float, float>> out;
    for (int i : which) out.push_back({0.125f * i, 0.125f * i + 0.055f});
    return out;
  };
  const auto even = [](int count, float p, float width) {
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < count; ++i) out.push_back({i * p, i * p + width * p});
    return out;
  };
  const auto bursts = [](int c, float step) {
    std::vector<std::pair<float, float>> out;
    for (float start : {0.0f, 0.5f})
      for (int j = 0; j < c; ++j) out.push_back({start + j * step, start + j * step + 0.45f * step});
    return out;
  };
  const auto gates = [](float width) {
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < 3; ++i) out.push_back({0.33f * i, 0.33f * i + width});
    return out;
  };
  const auto gate_in = gates(0.045f);
  const std::vector<std::pair<float, float>> two_clocks{{0, 0.055f}, {0.5f, 0.555f}};
  const std::vector<std::pair<float, float>> two_trigs{{0, 0.045f}, {0.5f, 0.545f}};
  const std::vector<Case> cases{
      {"divisor 3 keeps 0, 3, 6", "clock_divide", "", "", {{"divisor", 3}}, eighth({0, 1, 2, 3, 4, 5, 6, 7}), eighth({0, 3, 6})},
      {"the divisor's default 2", "clock_divide", "", "", {}, eighth({0, 1, 2, 3, 4, 5, 6, 7}), eighth({0, 2, 4, 6})},
      {"div 3 read by its own name", "clock_divide", "divisor", "div", {{"div", 3}}, eighth({0, 1, 2, 3, 4, 5, 6, 7}), eighth({0, 3, 6})},
      {"div 9 as 8", "clock_divide", "divisor", "div", {{"div", 9}}, eighth({0, 1, 2, 3, 4, 5, 6, 7}), eighth({0})},
      {"div 1 as 2", "clock_divide", "divisor", "div", {{"div", 1}}, eighth({0, 1, 2, 3, 4, 5, 6, 7}), eighth({0, 2, 4, 6})},
      {"no divisor at all: 2", "clock_divide", "divisor", "other", {}, eighth({0, 1, 2, 3, 4, 5, 6, 7}), eighth({0, 2, 4, 6})},
      {"mult 3: six pulses", "clock_mult", "", "", {{"mult", 3}}, two_clocks, even(6, 0.5f / 3, 0.4f)},
      {"mult 9 as 4", "clock_mult", "", "", {{"mult", 9}}, two_clocks, even(8, 0.125f, 0.4f)},
      {"mult 1 as 2", "clock_mult", "", "", {{"mult", 1}}, two_clocks, even(4, 0.25f, 0.4f)},
      {"count 3 spread 0.5", "ratchet", "", "", {{"count", 3}, {"spread", 0.5f}}, two_trigs, bursts(3, 0.5f * 0.46f / 3)},
      {"count 5 spread 2 (as 1)", "ratchet", "", "", {{"count", 5}, {"spread", 2}}, two_trigs, bursts(5, 0.46f / 5)},
      {"count 1 (as 2) spread 0 (as 0.05)", "ratchet", "", "", {{"count", 1}, {"spread", 0}}, two_trigs, bursts(2, 0.05f * 0.46f / 2)},
      {"time 1 ms", "gate_length", "", "", {{"time", 0.001f}}, gate_in, gates(0.05f)},
      {"time 10 s", "gate_length", "", "", {{"time", 10}}, gate_in, gates(0.27f)},
      {"time 0 (as 1 ms)", "gate_length", "", "", {{"time", 0}}, gate_in, gates(0.05f)},
      {"length 10 s read by its own name", "gate_length", "time", "length", {{"length", 10}}, gate_in, gates(0.27f)},
      {"no length knob: the middle", "gate_length", "time", "other", {}, gate_in, gates(0.16f)},
      {"toggle", "flip_flop", "", "", {}, {{0, 0.05f}, {0.25f, 0.3f}, {0.5f, 0.55f}, {0.75f, 0.8f}}, {{0, 0.25f}, {0.5f, 0.75f}}},
      {"latch", "latch", "", "", {}, {{0.04f, 0.11f}, {0.6f, 0.67f}}, {{0.04f, 0.6f}}},
  };
  for (const Case& c : cases) {
    Rig rig(c.kind, c.from, c.to);
    for (const auto& [knob, value] : c.knobs) rig.set(knob, value);
    const std::vector<Shape>& shapes = rig.draw();
    ASSERT_EQ(shapes.size(), 2u) << c.what;
    // The input between 0.4 and 0.04, the output between 0.96 and 0.6.
    EXPECT_NEAR(rig.unit(shapes[0].points[0]).y, 0.4f, 1e-4) << c.what;
    EXPECT_NEAR(rig.unit(shapes[0].points[2]).y, 0.04f, 1e-4) << c.what;
    EXPECT_NEAR(rig.unit(shapes[1].points[0]).y, 0.96f, 1e-4) << c.what;
    EXPECT_NEAR(rig.unit(shapes[1].points[2]).y, 0.6f, 1e-4) << c.what;
    expect_pulses(rig.pulses(shapes[0]), c.input, std::string(c.what) + " input");
    expect_pulses(rig.pulses(shapes[1]), c.output, std::string(c.what) + " output");
  }
}

TEST(Schematic, ComparatorThresholdsAndItsOutput) {
  // Ghost threshold lines at 0.23 ∓ 0.9 y, y = hysteresis × 0.1; the lower one only above 0.01.
  struct Case {
    float hysteresis;
    std::vector<float> lines;
  };
  for (const Case& c : std::vector<Case>{{0, {0.23f}}, {0.005f, {0.23f - 0.00045f}}, {0.02f, {0.2282f, 0.2318f}},
                                         {0.5f, {0.185f, 0.275f}}, {3, {0.14f, 0.32f}}}) {
    Rig rig("comparator");
    rig.set("hysteresis", c.hysteresis);
    const std::vector<Shape>& shapes = rig.draw();
    ASSERT_EQ(shapes.size(), c.lines.size() + 2) << c.hysteresis;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(shapes[i].stroke, kGhost);
      EXPECT_NEAR(rig.unit(shapes[i].points[0]).y, c.lines[i], 1e-4) << c.hysteresis;
      EXPECT_NEAR(rig.unit(shapes[i].points[1]).x, 1.0f, 1e-4) << c.hysteresis;
    }
    const Shape& wave = shapes[c.lines.size()];
    EXPECT_EQ(wave.points.size(), 41u);
    EXPECT_NEAR(rig.unit(wave.points[8]).y, 0.23f - 0.19f, 1e-4);  // the crest at x = 0.2
  }
  // Hysteresis 0.5: high from where the input passes 0.05 until it falls past −0.05, and a pulse
  // still high at the end closes at 1.
  Rig rig("comparator");
  rig.set("hysteresis", 0.5f);
  const Shape& out = rig.draw().back();
  EXPECT_NEAR(rig.unit(out.points[0]).y, 0.96f, 1e-4);
  EXPECT_NEAR(rig.unit(out.points[2]).y, 0.6f, 1e-4);
  expect_pulses(rig.pulses(out), {{0.025f, 0.425f}, {0.825f, 1.0f}}, "hysteresis 0.5");
  // Without hysteresis the second pulse still closes at 1.
  Rig bare("comparator");
  const std::vector<std::pair<float, float>> p = bare.pulses(bare.draw().back());
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NEAR(p[0].first, 0.025f, 1e-4);
  EXPECT_NEAR(p[1].second, 1.0f, 1e-4);
}

TEST(Schematic, SampleHoldAndClamp) {
  {
    Rig rig("sample_hold");
    const std::vector<Shape>& shapes = rig.draw();
    ASSERT_EQ(shapes.size(), 7u);
    EXPECT_EQ(shapes[0].stroke, kGhost);
    EXPECT_EQ(shapes[0].points.size(), 49u);
    const std::vector<Pt> stairs = rig.units(shapes[1]);
    ASSERT_EQ(stairs.size(), 10u);
    const float xs[] = {0.04f, 0.26f, 0.48f, 0.7f, 0.92f};
    const float ys[] = {0.363093f, 0.135987f, 0.569121f, 0.779899f, 0.33882f};
    for (size_t k = 0; k < 5; ++k) {
      EXPECT_NEAR(stairs[2 * k].x, xs[k], 1e-4) << k;
      EXPECT_NEAR(stairs[2 * k].y, ys[k], 1e-5) << k;
      EXPECT_NEAR(stairs[2 * k + 1].x, k < 4 ? xs[k + 1] : 1.0f, 1e-4) << k;
      EXPECT_NEAR(stairs[2 * k + 1].y, ys[k], 1e-5) << k;
      const std::vector<Pt> tick = rig.units(shapes[2 + k]);
      EXPECT_EQ(shapes[2 + k].stroke, kGhost);
      EXPECT_NEAR(tick[0].x, xs[k], 1e-4);
      EXPECT_NEAR(tick[0].y, 0.86f, 1e-4);
      EXPECT_NEAR(tick[1].y, 0.99f, 1e-4);
    }
  }
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, float>> knobs;
    float low, high;  // the flats' y
  };
  for (const Case& c : std::vector<Case>{{"the defaults −1 … 1", {}, 0.86f, 0.14f},
                                         {"lo = hi = 0", {{"lo", 0}, {"hi", 0}}, 0.5f, 0.5f},
                                         {"lo above hi", {{"lo", 2}, {"hi", -4}}, 0.86f, 0.32f},
                                         {"0 … 0.5", {{"lo", 0}, {"hi", 0.5f}}, 0.5f, 0.14f}}) {
    Rig rig("clamp");
    for (const auto& [knob, value] : c.knobs) rig.set(knob, value);
    const std::vector<Shape>& shapes = rig.draw();
    ASSERT_EQ(shapes.size(), 2u) << c.what;
    EXPECT_EQ(shapes[0].stroke, kGhost);
    const std::vector<Pt> flats = rig.units(shapes[1]);
    ASSERT_EQ(flats.size(), 4u);
    for (size_t i : {0, 1}) EXPECT_NEAR(flats[i].y, c.low, 1e-4) << c.what;
    for (size_t i : {2, 3}) EXPECT_NEAR(flats[i].y, c.high, 1e-4) << c.what;
  }
}

// ---- Live pins ----

TEST(Schematic, GatePinsLightWhileTheirPortReadsHigh) {
  struct Gate {
    std::string kind, pin;
    Pt at;
    float edge;
  };
  struct Reading {
    const char* what;
    std::optional<shell::PortLive> reading;
    bool lit;
  };
  const std::vector<Gate> gates{{"and", "a", {0.03f, 0.28f}, 0.3f},     {"and", "out", {0.97f, 0.5f}, 0.82f},
                                {"or", "b", {0.03f, 0.72f}, 0.32f},     {"or", "out", {0.97f, 0.5f}, 0.88f},
                                {"xor", "a", {0.03f, 0.28f}, 0.24f},    {"xor", "out", {0.97f, 0.5f}, 0.88f},
                                {"not", "in", {0.03f, 0.5f}, 0.26f},    {"not", "out", {0.97f, 0.5f}, 0.845f}};
  const std::vector<Reading> readings{
      {"0.6 on one voice of four", voices({0, 0.2f, 0.6f, 0}), true},
      {"a single reading of 0.7", single(0.7f), true},
      {"exactly 0.5", single(0.5f), false},
      {"0.5 on every voice", voices({0.5f, 0.5f}), false},
      {"a per-voice reading with no voice", voices({}), false},
      {"no reading", std::nullopt, false},
  };
  for (const Gate& g : gates) {
    for (const Reading& r : readings) {
      const std::string what = fmt::format("{} \"{}\": {}", g.kind, g.pin, r.what);
      Rig rig(g.kind);
      if (r.reading) rig.reading(g.pin, *r.reading);
      const std::vector<Shape>& shapes = rig.draw();
      // The stub is the line from the pin; the dot right after it.
      size_t stub = shapes.size();
      for (size_t i = 0; i < shapes.size(); ++i) {
        if (shapes[i].kind != K::Line) continue;
        const Pt u = rig.unit(shapes[i].points[0]);
        if (std::fabs(u.x - g.at.x) < 1e-4 && std::fabs(u.y - g.at.y) < 1e-4) stub = i;
      }
      ASSERT_LT(stub + 1, shapes.size()) << what;
      EXPECT_NEAR(rig.unit(shapes[stub].points[1]).x, g.edge, 1e-4) << what;
      EXPECT_NEAR(rig.unit(shapes[stub].points[1]).y, g.at.y, 1e-4) << what;
      const Shape& dot = shapes[stub + 1];
      ASSERT_EQ(dot.kind, K::CircleFilled) << what;
      EXPECT_NEAR(rig.unit(dot.points[0]).x, g.at.x, 1e-4) << what;
      if (r.lit) {
        EXPECT_EQ(shapes[stub].stroke, kLit) << what;
        EXPECT_EQ(dot.radius, 2.6f) << what;
        EXPECT_EQ(dot.fill, Color32::rgb(0xf4f6f8)) << what;
      } else {
        EXPECT_EQ(shapes[stub].stroke, kMain) << what;
        EXPECT_NEAR(dot.radius, 0.07f * 26, 1e-4) << what;
        EXPECT_EQ(dot.fill, kInk) << what;
      }
      // The other pins stay unlit.
      size_t lit = 0;
      for (const Shape& s : shapes) lit += s.stroke == kLit;
      EXPECT_EQ(lit, r.lit ? 1u : 0u) << what;
    }
  }
}

// ---- Glyphs ----

TEST(Schematic, GlyphSymbolsTakeTheirAspectAndPicture) {
  const std::vector<std::pair<std::string, float>> aspects{
      {"gate_in", 1.4f},  {"pitch_in", 1.4f}, {"velocity_in", 1.5f}, {"pressure_in", 1.15f}, {"timbre_in", 1.0f},
      {"select2", 1.6f},  {"stereo_split", 1.6f}, {"stereo_merge", 1.6f}, {"invert", 1.25f}, {"db_to_lin", 1.25f},
      {"freq_to_pitch", 1.25f}, {"dc_block", 1.4f}, {"dice", 1.0f}, {"port_in", 1.7f}, {"port_out", 1.7f},
  };
  for (const auto& [n, want] : aspects) EXPECT_EQ(aspect(Symbol{*glyph::named(n)}), want) << n;
  // A glyph kind draws its glyph's picture in its box, as the glyph painter draws it.
  for (const char* kind : {"stereo_split", "dice", "port_in", "db_to_lin", "invert"}) {
    Rig rig(kind);
    const std::vector<Shape> drawn = rig.draw();
    RecordingPainter want;
    const Glyph g = std::get<Glyph>(*symbol(rig.spec));
    glyph::draw_symbol(g, inks(want, box(rig.rect, glyph::aspect(g)), kInk));
    expect_same(drawn, want.shapes, kind);
    EXPECT_FALSE(drawn.empty()) << kind;
  }
  // The keyboard glyph draws nothing (such a kind gets no schematic body).
  Rig keyboard("keyboard");
  EXPECT_TRUE(keyboard.draw().empty());
}

TEST(Schematic, TheSelectorThrowsItsArmByTheLiveSelector) {
  struct Case {
    const char* what;
    std::optional<shell::PortLive> sel;
    bool raised;
  };
  for (const Case& c : std::vector<Case>{{"sel 0.6", single(0.6f), true},
                                         {"sel high on one voice", voices({0, 0.9f}), true},
                                         {"sel 0.5", single(0.5f), false},
                                         {"no reading", std::nullopt, false}}) {
    Rig rig("select2");
    if (c.sel) rig.reading("sel", *c.sel);
    const std::vector<Shape>& shapes = rig.draw();
    ASSERT_EQ(shapes.size(), 8u) << c.what;
    const Shape& arm = shapes[6];
    EXPECT_NEAR(rig.unit(arm.points[1]).y, c.raised ? 0.8f : 0.2f, 1e-4) << c.what;
    EXPECT_EQ(arm.stroke, c.raised ? kLit : kMain) << c.what;
  }
  // A switch has no selector port: its arm stays up.
  Rig sw("switch");
  const std::vector<Shape>& shapes = sw.draw();
  ASSERT_EQ(shapes.size(), 8u);
  EXPECT_NEAR(sw.unit(shapes[6].points[1]).y, 0.2f, 1e-4);
}

// ---- The canvas shows a named identity instead ----

TEST(Schematic, AddStillAnswersTheBodyButShowsItsIdentity) {
  const ModuleSpec& add = *nodes::shared_registry().get("add");
  const BlockContent content = content_of(nodes::shared_registry(), NodeRecord{.kind = "add"});
  EXPECT_EQ(body_for(add, content), &schematic_body);
  EXPECT_EQ(paint::identity::identity_of(add, content), paint::identity::Identity::Add);
  const ModuleSpec& euclid = *nodes::shared_registry().get("euclid");
  EXPECT_EQ(paint::identity::identity_of(euclid, {}), paint::identity::Identity::Body);
}

// ---- Knobs that are not numbers ----

TEST(Schematic, KnobsThatAreNoNumbersDrawTheWholePicture) {
  // A whole-number knob reads NaN as 0 and an infinity as the end of the 32-bit range; any other
  // knob that is not a finite number draws as its picture's default (the shipped kinds' defaults).
  const std::set<std::string_view> whole{"steps", "pulses", "rotate", "divisor", "mult", "count"};
  const float inf = std::numeric_limits<float>::infinity();
  for (const auto& [id, op] : kShipped) {
    for (const auto& [bad, as_whole] : {std::pair{std::nanf(""), 0.0f}, {inf, 3e10f}, {-inf, -3e10f}}) {
      const std::string what = fmt::format("{} with every knob {}", id, bad);
      Rig broken(id), reference(id);
      for (const PortSpec& p : broken.ports) {
        if (!p.knob) continue;
        broken.set(p.name, bad);
        if (whole.contains(p.name)) reference.set(p.name, as_whole);
      }
      const std::vector<Shape> got = broken.draw();
      EXPECT_FALSE(got.empty()) << what;
      expect_same(got, reference.draw(), what);
      for (const Shape& s : got)
        for (Pt pt : s.points) EXPECT_TRUE(std::isfinite(pt.x) && std::isfinite(pt.y)) << what;
    }
  }
}

}  // namespace
}  // namespace vesk::editor::body::schematic
