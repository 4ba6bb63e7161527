// Portraits: the box and the inks, each family's checked-in picture at the shipped kind's
// defaults, the settings each picture turns on (through the shipped kinds' own knobs), the live
// values of the panner and the crossfader, and pictures that stay finite whatever the knobs hold.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "block_rig.hpp"
#include "vesk_view/body/portrait.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::paint::portrait {
namespace {

using body::ink::Ink;
using K = Shape::Kind;

const Color32 kInk = Color32::rgb(0x3fcbb4);
const Stroke kMain{1.5f, kInk};
const Stroke kGhost{1.0f, Color32::stored(0x4f, 0x50, 0x51, 0x57)};

// The first kind id of each family, in family order.
const std::vector<std::string> kFamilyKinds{
    "gain",  "vca",      "pan",  "mix2",   "width",     "attenuvert", "average", "bias",      "compressor",
    "limiter", "expander", "noise_gate", "delay", "comb", "allpass", "chorus",  "flanger",   "phaser",
    "mod_delay", "lag_delay", "clock", "walk", "chance", "transpose", "octaver", "lag",     "macro_in",
};

// One shipped kind's block in a body 200 wide and 60 tall at (10, 20), its knobs set by name.
struct Rig : rigs::BlockRig<Rig> {
  const ModuleSpec& spec;
  RecordingPainter painter;
  Rect rect{10, 20, 210, 80};

  explicit Rig(std::string_view kind) : spec(*nodes::shared_registry().get(kind)) { make_node(spec); }
  // Sets a labelled knob to the value its label names.
  Rig& label(std::string_view name, std::string_view text) {
    const KnobSpec* k = knob_spec(name);
    EXPECT_NE(k, nullptr);
    for (size_t i = 0; k != nullptr && i < k->labels.size(); ++i)
      if (k->labels[i] == text) return set(name, static_cast<float>(i));
    ADD_FAILURE() << name << " has no label " << text;
    return *this;
  }
  Cx cx() { return Cx{.rect = rect, .painter = painter, .spec = spec, .node = node, .live = live, .ink = kInk}; }
  const std::vector<Shape>& draw() {
    painter.shapes.clear();
    portrait_body.draw(cx());
    return painter.shapes;
  }
  Rect box() const { return portrait::box(rect, aspect(*named(spec.id))); }
  // A shape's points back in unit-box coordinates.
  std::vector<Pt> units(const Shape& s) const {
    const Rect b = box();
    std::vector<Pt> out;
    for (Pt p : s.points) out.push_back({(p.x - b.x0) / b.width(), (p.y - b.y0) / b.height()});
    return out;
  }
};

std::vector<const Shape*> with(const std::vector<Shape>& shapes, Stroke stroke, K kind = K::Polyline) {
  std::vector<const Shape*> out;
  for (const Shape& s : shapes)
    if (s.kind == kind && s.stroke == stroke) out.push_back(&s);
  return out;
}

std::vector<const Shape*> dots(const std::vector<Shape>& shapes) {
  std::vector<const Shape*> out;
  for (const Shape& s : shapes)
    if (s.kind == K::CircleFilled) out.push_back(&s);
  return out;
}

// The families whose pictures come from the fixed noise: their listing keeps counts, not points.
bool noisy(Portrait p) { return p == Portrait::LagDelay || p == Portrait::Walk || p == Portrait::Chance; }

std::string listing(const std::vector<Shape>& shapes, bool points) {
  std::string out;
  for (const Shape& s : shapes) {
    const char* kind = s.kind == K::Polyline ? "path" : s.kind == K::CircleFilled ? "dot" : s.kind == K::CircleStroked ? "ring" : "?";
    out += fmt::format("{} {:.1f} {:02x}{:02x}{:02x}{:02x}", kind, s.stroke.width, s.colour().r, s.colour().g,
                       s.colour().b, s.colour().a);
    if (s.radius != 0) out += fmt::format(" r{:.2f}", s.radius);
    if (points)
      for (Pt p : s.points) out += fmt::format(" {:.2f},{:.2f}", p.x, p.y);
    else
      out += fmt::format(" n{}", s.points.size());
    out += "\n";
  }
  return out;
}

const std::map<std::string, std::string> kGolden{
#include "portrait_golden.inc"
};

TEST(Portrait, EveryFamilyDrawsItsCheckedInPictureAtTheShippedDefaults) {
  std::map<std::string, std::string> got;
  for (const std::string& kind : kFamilyKinds) {
    Rig rig(kind);
    const Portrait family = *named(kind);
    got[kind] = listing(rig.draw(), !noisy(family));
  }
  std::string inc;
  for (const auto& [kind, text] : got) {
    inc += fmt::format("    {{\"{}\",\n     R\"(", kind) + text + ")\"},\n";
  }
  // VESK_PORTRAIT_GOLDEN names a file to write the pictures as they stand now to.
  if (const char* out = std::getenv("VESK_PORTRAIT_GOLDEN")) std::ofstream(out) << inc;
  for (const auto& [kind, text] : got) EXPECT_EQ(text, kGolden.count(kind) ? kGolden.at(kind) : "") << kind;
}

TEST(Portrait, TheBoxIsCappedInHeightAndCentred) {
  struct Case {
    Rect body;
    float aspect;
    Rect want;
  };
  const std::vector<Case> cases{
      {{0, 0, 200, 60}, 2.1f, {68.5f, 15, 131.5f, 45}},             // 30 high, 63 wide, centred
      {{0, 0, 20, 60}, 2.1f, {0, 30 - 10 / 2.1f, 20, 30 + 10 / 2.1f}},  // 20 wide, 9.5 high
      {{0, 0, 200, 10}, 1.15f, {100 - 5.75f, 0, 100 + 5.75f, 10}},
  };
  for (const Case& c : cases) {
    const Rect got = box(c.body, c.aspect);
    EXPECT_NEAR(got.x0, c.want.x0, 1e-4);
    EXPECT_NEAR(got.y0, c.want.y0, 1e-4);
    EXPECT_NEAR(got.x1, c.want.x1, 1e-4);
    EXPECT_NEAR(got.y1, c.want.y1, 1e-4);
  }
  Rig rig("gain");
  rig.draw();
  const Rect b = rig.box();
  for (const Shape& s : rig.painter.shapes)
    for (Pt p : s.points) {
      EXPECT_GE(p.x, b.x0 - 1e-3);
      EXPECT_LE(p.x, b.x1 + 1e-3);
    }
}

TEST(Portrait, InksAndProbes) {
  EXPECT_EQ(portrait_body.height({}), 34.0f);
  const auto probes = portrait_body.probes();
  EXPECT_EQ(std::vector<std::string_view>(probes.begin(), probes.end()), (std::vector<std::string_view>{"pan", "mix"}));
  Rig rig("macro_in");
  const std::vector<Shape>& shapes = rig.draw();
  ASSERT_FALSE(shapes.empty());
  for (const Shape& s : shapes) {
    if (s.kind == K::CircleFilled) {
      EXPECT_EQ(s.fill, kInk);
    } else {
      EXPECT_TRUE(s.stroke == kMain || s.stroke == kGhost);
    }
  }
  EXPECT_EQ(with(shapes, kMain, K::CircleStroked).size(), 1u);
  // The dot floor: a tiny box keeps dots at 0.8 points and rings at 1.
  rig.rect = {0, 0, 10, 4};
  for (const Shape& s : rig.draw())
    if (s.kind == K::CircleFilled) EXPECT_EQ(s.radius, 0.8f);
    else if (s.kind == K::CircleStroked) EXPECT_EQ(s.radius, 1.0f);
  // A kind without a portrait draws nothing.
  Rig other("lfo");
  EXPECT_TRUE(other.draw().empty());
}

TEST(Portrait, WavesRiseFirstAndTheIntervalCountsCycles) {
  RecordingPainter painter;
  const Ink ink{painter, {0, 0, 100, 100}, kMain, kGhost};
  // Counts the main wave's upward crossings of the midline.
  const auto cycles = [&](float octaves) {
    painter.shapes.clear();
    interval(ink, octaves);
    const std::vector<const Shape*> main = with(painter.shapes, kMain);
    EXPECT_EQ(main.size(), 1u);
    EXPECT_EQ(main[0]->points.size(), 65u);
    EXPECT_LT(main[0]->points[1].y, 50.0f);  // up first (y down)
    int crossings = 0;
    for (size_t i = 1; i < main[0]->points.size(); ++i)
      if (main[0]->points[i - 1].y < 50 - 1e-3 && main[0]->points[i].y >= 50 - 1e-3) ++crossings;
    return crossings;
  };
  EXPECT_EQ(cycles(0), 3);
  EXPECT_EQ(cycles(1), 6);   // an octave up: six cycles over the ghost's three
  EXPECT_EQ(cycles(10), 15);  // clamped to 5 times
  // The lowest ratio, 0.2: 0.6 cycles.
  painter.shapes.clear();
  interval(ink, -10);
  const Shape& low = *with(painter.shapes, kMain)[0];
  EXPECT_NEAR(low.points.back().y, 50 - 36 * std::sin(2 * 3.14159265f * 0.6f), 1e-3);
  // The octaver rounds −1.5 to −2 octaves: 0.75 cycles, ending at the wave's trough.
  Rig rig("octaver");
  rig.set("octaves", -1.5f);
  const Shape& quarter = *with(rig.draw(), kMain)[0];
  EXPECT_NEAR(rig.units(quarter).back().y, 0.5f + 0.36f, 1e-4);
  Rig up("transpose");
  up.set("semitones", 12);
  const Shape& octave = *with(up.draw(), kMain)[0];
  EXPECT_NEAR(up.units(octave)[8].y, 0.5f + 0.36f, 1e-4);  // 0.75 cycles in at six cycles: a trough
}

// The extreme y of a shape's points, in units.
float top_of(const Rig& rig, const Shape& s) {
  float y = 1e9f;
  for (Pt p : rig.units(s)) y = std::min(y, p.y);
  return y;
}

TEST(Portrait, LevelPictures) {
  {  // Gain 2: the output at 1.35 times the unity amplitude, past the dashes at 0.57.
    Rig rig("gain");
    const Shape& out = *with(rig.set("level", 2).draw(), kMain)[0];
    EXPECT_NEAR(top_of(rig, out), 0.74f - 0.17f * 1.35f, 1e-3);
    EXPECT_LT(top_of(rig, out), 0.57f);
    EXPECT_EQ(with(rig.draw(), kGhost).size(), 2u + 1u + 20u);  // rails, input, two rows of ten dashes
  }
  {  // Gain 0: flat at 0.74.
    Rig rig("gain");
    const Shape& out = *with(rig.set("level", 0).draw(), kMain)[0];
    for (Pt p : rig.units(out)) EXPECT_NEAR(p.y, 0.74f, 1e-5);
  }
  // Vca: the upper envelope's value a quarter in is sin(π/4)^e.
  struct Curve {
    const char* label;
    int e;
  };
  for (Curve c : {Curve{"linear", 1}, {"square", 2}, {"quartic", 4}, {"exp", 3}}) {
    Rig rig("vca");
    rig.label("curve", c.label);
    const std::vector<const Shape*> ghosts = with(rig.draw(), kGhost);
    ASSERT_EQ(ghosts.size(), 5u) << c.label;
    const Shape& upper = *ghosts[3];
    ASSERT_EQ(upper.points.size(), 49u);
    EXPECT_NEAR(rig.units(upper)[12].y, 0.74f - 0.17f * std::pow(std::sin(3.14159265f / 4), c.e), 1e-4) << c.label;
    EXPECT_EQ(with(rig.draw(), kMain)[0]->points.size(), 97u);
  }
}

TEST(Portrait, PanAndMixFollowTheirLiveValue) {
  {  // Pan −1: the left leg up to 0.14, the right one flat with its dot on the floor.
    Rig rig("pan");
    const std::vector<Shape>& shapes = rig.set("pan", -1).draw();
    const std::vector<const Shape*> d = dots(shapes);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_NEAR(rig.units(*d[0])[0].y, 0.14f, 1e-4);
    EXPECT_NEAR(rig.units(*d[1])[0].y, 0.88f, 1e-4);
    EXPECT_NEAR(rig.units(*d[2])[0].x, 0.1f, 1e-4);
  }
  // The live value: a plain reading's last value, a per-voice reading's first voice, else the
  // knob (also for a per-voice reading without voices).
  shell::PortLive plain;
  plain.last = 1;
  shell::PortLive voices;
  voices.per_voice = true;
  voices.last = -1;
  voices.voices = {{1, 0.0f}, {2, -1.0f}};
  shell::PortLive silent;
  silent.per_voice = true;
  silent.last = 1;
  struct Case {
    std::optional<shell::PortLive> reading;
    float want_x;
  };
  for (const Case& c : std::vector<Case>{{plain, 0.9f}, {voices, 0.5f}, {silent, 0.3f}, {std::nullopt, 0.3f}}) {
    Rig rig("pan");
    rig.set("pan", -0.5f);
    if (c.reading) rig.reading("pan", *c.reading);
    const std::vector<const Shape*> d = dots(rig.draw());
    EXPECT_NEAR(rig.units(*d[2])[0].x, c.want_x, 1e-4);
  }
  {  // The crossfader follows its probed port while the knob stays put.
    Rig rig("crossfade");
    ASSERT_NE(rig.knob_spec("mix"), nullptr);
    rig.set("mix", 0.0f);
    shell::PortLive reading;
    reading.last = 1;
    rig.reading("mix", reading);
    const std::vector<const Shape*> d = dots(rig.draw());
    ASSERT_EQ(d.size(), 2u);
    EXPECT_NEAR(rig.units(*d[0])[0].x, 0.94f, 1e-4);
    EXPECT_NEAR(rig.units(*d[0])[0].y, 0.9f, 1e-4);
  }
}

TEST(Portrait, PanWithNeitherKnobNorReadingSitsAtPlusAHalf) {
  // A made-up panner kind with no knobs.
  ModuleSpec spec;
  spec.id = "pan";
  NodeRecord node;
  std::map<PortId, shell::PortLive> live;
  RecordingPainter painter;
  portrait_body.draw(Cx{.rect = {0, 0, 54, 30}, .painter = painter, .spec = spec, .node = node, .live = live, .ink = kInk});
  const std::vector<const Shape*> d = dots(painter.shapes);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_NEAR(d[2]->points[0].x / 54, 0.7f, 1e-4);
}

TEST(Portrait, WidthRays) {
  struct Case {
    float width;
    float degrees;
  };
  for (Case c : {Case{0, 0}, {1, 38}, {2, 76}}) {
    Rig rig("width");
    rig.set("width", c.width);
    const std::vector<const Shape*> main = with(rig.draw(), kMain);
    ASSERT_EQ(main.size(), 2u);
    const Rect b = rig.box();
    for (size_t side = 0; side < 2; ++side) {
      const Pt a = main[side]->points[0], e = main[side]->points[1];
      const float angle = std::atan2(e.x - a.x, a.y - e.y) * 180 / 3.14159265f;
      EXPECT_NEAR(angle, side == 0 ? -c.degrees : c.degrees, 1e-2) << c.width;
      EXPECT_NEAR(std::hypot(e.x - a.x, e.y - a.y) / b.height(), 0.8f, 1e-3);
    }
  }
}

TEST(Portrait, DynamicsGraphs) {
  const auto curve = [](Rig& rig) { return rig.units(*with(rig.draw(), kMain).back()); };
  const auto ux = [](float db) { return 0.12f + 0.84f * (db + 60) / 60; };
  const auto uy = [](float db) { return 0.92f - 0.86f * (db + 60) / 60; };
  {
    Rig rig("compressor");
    const std::vector<Pt> c = curve(rig.set("threshold", -20).set("ratio", 4));
    ASSERT_EQ(c.size(), 3u);
    EXPECT_NEAR(c[1].x, ux(-20), 1e-4);
    EXPECT_NEAR(c[2].y, uy(-15), 1e-4);  // 0 dB in → −15 dB out
    EXPECT_NEAR(c[2].y, 0.92f - 0.86f * 0.75f, 1e-4);
  }
  {
    Rig rig("compressor");
    const std::vector<Pt> c = curve(rig.set("threshold", -20).set("ratio", 1));
    EXPECT_NEAR(c[2].y, 0.06f, 1e-4);  // on unity
  }
  {
    Rig rig("expander");
    const std::vector<Pt> c = curve(rig.set("threshold", -30).set("ratio", 2));
    EXPECT_NEAR(c[0].x, ux(-45), 1e-4);  // −60 dB out reached at −45 dB in
    EXPECT_NEAR(c[0].y, 0.92f, 1e-4);
  }
  for (auto [hysteresis, closing] : {std::pair{0.5f, false}, {3.0f, true}}) {
    Rig rig("noise_gate");
    rig.set("threshold", -30).set("hysteresis", hysteresis);
    const std::vector<const Shape*> ghosts = with(rig.draw(), kGhost);
    EXPECT_EQ(ghosts.size(), closing ? 4u : 3u) << hysteresis;
    EXPECT_EQ(with(rig.draw(), kMain)[0]->points.size(), 5u);
  }
  {  // Limiter at 0 dB clips at ±0.4; at −40 almost flat.
    Rig rig("limiter");
    std::vector<Pt> c = curve(rig.set("ceiling", 0));
    float lo = 1, hi = 0;
    for (Pt p : c) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
    EXPECT_NEAR(lo, 0.1f, 1e-4);
    EXPECT_NEAR(hi, 0.9f, 1e-4);
    Rig quiet("limiter");
    c = curve(quiet.set("ceiling", -40));
    for (Pt p : c) EXPECT_NEAR(p.y, 0.5f, 0.0041f);
  }
}

// The x of each main tap (two-point vertical lines) in order.
std::vector<float> tap_xs(const Rig& rig, const std::vector<Shape>& shapes) {
  std::vector<float> xs;
  for (const Shape* s : with(shapes, kMain))
    if (s->points.size() == 2 && s->points[0].x == s->points[1].x) xs.push_back(rig.units(*s)[0].x);
  return xs;
}

void expect_xs(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << what << " " << i;
}

TEST(Portrait, EchoTrains) {
  {
    Rig rig("delay");
    expect_xs(tap_xs(rig, rig.set("time", 2000).set("feedback", 0.9f).set("mix", 1).draw()), {0.06f, 0.34f, 0.62f, 0.90f},
              "long delay");
  }
  {
    Rig rig("delay");
    EXPECT_EQ(tap_xs(rig, rig.set("feedback", 0.3f).set("mix", 0.5f).draw()).size(), 3u);  // dry and two echoes
    Rig dry("delay");
    EXPECT_EQ(tap_xs(dry, dry.set("feedback", 0).draw()).size(), 2u);
  }
  for (auto [time, teeth] : {std::pair{2000.0f, 12u}, {0.05f, 3u}, {0.001f, 3u}}) {
    Rig rig("comb");
    rig.set("time", time);
    EXPECT_EQ(tap_xs(rig, rig.draw()).size(), teeth) << time;
  }
  {  // The shipped allpass has no "gain": its "feedback" is the coefficient.
    Rig rig("allpass");
    ASSERT_EQ(rig.knob_spec("gain"), nullptr);
    const std::vector<Shape>& shapes = rig.set("feedback", 0.95f).draw();
    const std::vector<const Shape*> main = with(shapes, kMain);
    EXPECT_NEAR(rig.units(*main[0])[1].y, 0.5f + 0.38f, 1e-4);
    EXPECT_NEAR(rig.units(*main[1])[1].y, 0.5f - 0.4f * 0.14f, 1e-4);  // 0.0975 at the minimum
  }
  for (auto [stages, notches] : {std::pair{8.0f, 4}, {2.0f, 1}, {3.0f, 1}, {4.0f, 2}, {20.0f, 4}}) {
    Rig rig("phaser");
    ASSERT_NE(rig.knob_spec("stages"), nullptr);
    const std::vector<Pt> c = rig.units(*with(rig.set("stages", stages).draw(), kMain)[0]);
    int peaks = 0;
    for (size_t i = 1; i + 1 < c.size(); ++i)
      if (c[i].y > c[i - 1].y && c[i].y >= c[i + 1].y && c[i].y > 0.3f) ++peaks;
    EXPECT_EQ(peaks, notches) << stages;
    if (notches == 1) EXPECT_NEAR(c[std::lround(0.34 * 72)].x, 0.03f + 0.94f * 24 / 72, 1e-4);
  }
  {  // No depth: every echo on its ghost place.
    Rig rig("mod_delay");
    const std::vector<Shape>& shapes = rig.set("depth", 0).draw();
    std::vector<float> ghosts;
    for (const Shape* s : with(shapes, kGhost))
      if (s->points.size() == 2 && s->points[0].x == s->points[1].x) ghosts.push_back(rig.units(*s)[0].x);
    std::vector<float> taps = tap_xs(rig, shapes);
    ASSERT_GE(taps.size(), 2u);
    taps.erase(taps.begin());
    expect_xs(taps, ghosts, "mod delay");
  }
}

TEST(Portrait, MotionPictures) {
  for (auto [lag, at_start] : {std::pair{30.0f, true}, {0.01f, false}, {0.0f, false}}) {
    Rig rig("lag_delay");
    rig.set("lag", lag).set("history", 1);
    const std::vector<const Shape*> main = with(rig.draw(), kMain);
    ASSERT_EQ(main.size(), 2u);
    EXPECT_NEAR(rig.units(*main[0])[0].x, at_start ? 0.94f - 0.57f : 0.94f, 1e-4) << lag;
    EXPECT_EQ(with(rig.draw(), kGhost)[0]->points.size(), 91u);
  }
  const auto pulses = [](const Shape& train) { return (train.points.size() - 2) / 4; };
  for (auto [mult, n] : {std::pair{0.0f, 1u}, {-5.0f, 1u}, {100.0f, 12u}}) {
    Rig rig("clock");
    EXPECT_EQ(pulses(*with(rig.set("mult", mult).draw(), kMain).back()), n) << mult;
  }
  for (auto [rate, steps] : {std::pair{0.1f, 6u}, {1000.0f, 36u}, {5000.0f, 36u}}) {
    Rig rig("walk");
    const Shape& w = *with(rig.set("rate", rate).draw(), kMain)[0];
    EXPECT_EQ(w.points.size(), steps + 1) << rate;
    for (Pt p : rig.units(w)) EXPECT_TRUE(p.y >= 0.08f - 1e-4 && p.y <= 0.92f + 1e-4);
    EXPECT_NEAR(rig.units(w).back().x, 0.97f, 1e-4);
  }
  for (auto [p, passed] : {std::pair{1.0f, 8u}, {0.0f, 0u}}) {
    Rig rig("chance");
    const std::vector<const Shape*> trains = with(rig.set("probability", p).draw(), kMain);
    ASSERT_EQ(trains.size(), 2u);
    EXPECT_EQ(pulses(*trains[0]), 8u);
    EXPECT_EQ(pulses(*trains[1]), passed) << p;
  }
  {  // The pseudo-random pictures stay put between frames.
    for (const char* kind : {"lag_delay", "walk", "chance"}) {
      Rig rig(kind);
      const std::string first = listing(rig.draw(), true);
      EXPECT_EQ(listing(rig.draw(), true), first) << kind;
    }
  }
  {
    Rig rig("macro_in");
    ASSERT_NE(rig.knob_spec("index"), nullptr);
    EXPECT_NEAR(rig.units(*with(rig.set("index", 3).draw(), kMain)[0])[0].y, 0.44f, 1e-4);
  }
}

TEST(Portrait, KnobsThatAreNotNumbersDrawTheDefaults) {
  for (const std::string& kind : kFamilyKinds) {
    for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
      Rig rig(kind);
      for (const PortSpec& p : rig.spec.ports)
        if (p.knob) rig.set(p.name, bad);
      for (const PortEntry& e : rig.node.ports.entries) {
        shell::PortLive reading;
        reading.last = bad;
        rig.live[e.id] = reading;
      }
      const std::vector<Shape>& shapes = rig.draw();
      EXPECT_FALSE(shapes.empty()) << kind;
      for (const Shape& s : shapes) {
        EXPECT_TRUE(std::isfinite(s.radius)) << kind;
        for (Pt p : s.points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << kind << " " << bad;
      }
    }
  }
}

}  // namespace
}  // namespace vesk::editor::paint::portrait
