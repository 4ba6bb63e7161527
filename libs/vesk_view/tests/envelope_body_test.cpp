// The envelope body: its curve from the knobs (stage shares, the fall, missing sustain or release,
// an instant attack), the handles, drags through the knob's taper, and where each voice sits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "vesk_view/body/envelope.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::body::envelope {
namespace {

using paint::Color32;
using paint::RecordingPainter;
using paint::Shape;

// The expected curve and fill colours are derived from this value, so changing it does not break
// the colour checks.
constexpr Color32 kEnvInk = Color32::rgb(0x3fcbb4);

// An envelope kind with the knobs asked for, each on its own control.
struct EnvRig {
  // `cx()` copies these lists into the spec on each call, so a test may alter a knob first and
  // have the next context show it.
  std::vector<PortSpec> ports;
  std::vector<ParamSpec> params;
  ModuleSpec spec;
  NodeRecord node;
  std::map<PortId, shell::PortLive> live;
  RecordingPainter painter;
  Rect rect{0, 0, 200, 34};

  // Controls are numbered from 0 in the order of the names. Sustain is a linear level from 0 to 1
  // with default 0.5; any other name is a logarithmic time from 0.001 to 10 with default 0.2, so
  // untouched stages have equal times.
  explicit EnvRig(std::initializer_list<std::string_view> names) {
    uint16_t control = 0;
    for (std::string_view name : names) {
      KnobSpec k;
      k.name = name;
      k.control = control;
      k.max = name == "sustain" ? 1.0f : 10.0f;
      k.min = name == "sustain" ? 0.0f : 0.001f;
      k.taper = name == "sustain" ? Taper::Linear : Taper::Log;
      ports.push_back(PortSpec{.knob = k, .name = name});
      // The parameter and the knob share a control number, which is the link between a handle, its
      // stored value and its default.
      params.push_back(ParamSpec{.name = name, .default_value = name == "sustain" ? 0.5f : 0.2f, .min = k.min,
                                 .max = k.max, .control = control});
      ++control;
    }
  }
  // Fills in the spec as well as building the context, so it has to run before anything reads
  // `spec`.
  Cx cx() {
    spec.ports = ports;
    spec.params = params;
    spec.category = Category::Envelope;
    return Cx{.rect = rect, .painter = painter, .spec = spec, .node = node, .live = live, .ink = kEnvInk};
  }
  // Appends a record and does not replace an earlier one, so set each name once per rig. A name
  // without a port is ignored. The value is stored as given, even outside the knob's range.
  void set(std::string_view name, float value) {
    for (const PortSpec& p : ports)
      if (p.name == name) node.params.push_back({ControlId{p.knob->control}, std::string(name), value});
  }
  ControlId control(std::string_view name) const {
    for (const PortSpec& p : ports)
      if (p.name == name) return ControlId{p.knob->control};
    // A number no rig here reaches, since controls count up from 0; a misspelt name then fails its
    // comparison instead of matching a real knob.
    return ControlId{999};
  }
  std::vector<CurvePoint> curve() {
    // The returned context is dropped on purpose: the call is needed to fill `spec` for the line
    // below.
    cx();
    return EnvCurve::of(spec, node).polyline(rect);
  }
  // A reading of `name`: per voice, (id, value, level, rising) each.
  shell::PortLive& reading(std::string name) {
    // The id must be the same in the node's port list and in `live`, because the first gives the
    // name and the second the reading. Ids count from 1 as ports are added.
    const PortId id{static_cast<uint32_t>(node.ports.entries.size() + 1), 1};
    node.ports.entries.push_back({id, std::move(name), PortDir::Output});
    // References to map elements survive later insertions, so a test can hold the "out" reading
    // while it adds "gate".
    shell::PortLive& l = live[id];
    l.per_voice = true;
    return l;
  }
};

TEST(EnvelopeBody, AnAdsrCurve) {
  EnvRig r({"attack", "decay", "sustain", "release"});
  // Index 0 is the start, 1 to 14 the attack, 15 to 28 the decay, 29 the plateau's end and 30 to
  // 43 the release. The checks below index by this layout.
  const std::vector<CurvePoint> c = r.curve();
  ASSERT_EQ(c.size(), 44u) << "15 attack, 14 decay, the plateau, 14 release: no tail, the stages fill the width";
  EXPECT_LE(c.size(), kMostCurvePoints);
  EXPECT_EQ(c.front().x, 0.0f);
  EXPECT_EQ(c.front().y, 34.0f) << "from silence";
  EXPECT_NEAR(c[14].y, 0.0f, 1e-4) << "to the top";
  // Equal times share the width less the plateau: 200 − 32 over three.
  const float third = 168.0f / 3.0f;
  // Each stage gets 56 points, so the stages end at x = 56, 112 and 200, with the plateau from 112
  // to 144.
  EXPECT_NEAR(c[14].x, third, 1e-3);
  EXPECT_EQ(c[15].stage, CurvePoint::Decay);
  EXPECT_NEAR(c[28].x, 2 * third, 1e-3);
  EXPECT_NEAR(c[28].y, 17.0f, 1e-3) << "the decay ends at the sustain level";
  EXPECT_EQ(c[29].stage, CurvePoint::Decay) << "the plateau";
  EXPECT_NEAR(c[29].x, 2 * third + 32.0f, 1e-3);
  EXPECT_EQ(c[30].stage, CurvePoint::Release);
  EXPECT_NEAR(c[43].y, 34.0f, 1e-3);
  EXPECT_NEAR(c[43].x, 200.0f, 1e-3);
  // The fall's shape: a seventh of the way into the attack.
  EXPECT_NEAR(c[2].y, 34.0f - (1.0f - (std::exp(-3.2f / 7.0f) - 0.0407622f) / 0.9592378f) * 34.0f, 1e-4);
  // The raw exponential exp(−3.2 t) ends at 0.0407622, not 0. Subtracting that and dividing by
  // 0.9592378 makes the stage meet its end levels exactly. The attack is the same shape turned
  // over: at t = 1/7 it has already risen to about 0.38.
  EXPECT_NEAR(fall(0), 1.0f, 1e-6);
  EXPECT_NEAR(fall(1), 0.0f, 1e-6);

  const std::vector<BodyHandle> h = envelope_body.handles(r.cx());
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(h[0].id, HandleId::knob(r.control("attack")));
  EXPECT_EQ(h[0].anchor, (Pt{c[15].x, c[15].y})) << "on the first point past the attack";
  EXPECT_EQ(h[1].id, HandleId::knob(r.control("decay")));
  EXPECT_EQ(h[1].anchor, (Pt{c[29].x, c[29].y})) << "at the plateau's end";
  EXPECT_EQ(h[2].id, HandleId::knob(r.control("sustain")));
  // Decay and sustain share one anchor and differ by axis: a decay drag reads the pointer's x and
  // a sustain drag its height.
  EXPECT_EQ(h[2].anchor, h[1].anchor);
  EXPECT_EQ(h[3].id, HandleId::knob(r.control("release")));
  EXPECT_EQ(h[3].anchor, (Pt{c[43].x, c[43].y}));
}

TEST(EnvelopeBody, MissingStagesAndUnevenTimes) {
  // No sustain: no plateau, the decay falls to 0.
  EnvRig ad({"attack", "decay", "release"});
  std::vector<CurvePoint> c = ad.curve();
  EXPECT_EQ(c.size(), 1u + 14 + 14 + 14 + 0) << "three stages fill the width: no tail";
  EXPECT_NEAR(c[28].y, 34.0f, 1e-4);
  // Without a plateau the three equal stages take a third of the whole width each, so the decay
  // ends at 133.3.
  EXPECT_NEAR(c[28].x, 200.0f * 2 / 3, 1e-3);

  // No release: the decay is tagged release, and there is no release handle.
  EnvRig ads({"attack", "decay", "sustain"});
  c = ads.curve();
  // With the decay tagged as the release, a voice whose gate is low still has points to sit on.
  for (size_t i = 15; i < 29; ++i) EXPECT_EQ(c[i].stage, CurvePoint::Release) << i;
  ASSERT_EQ(c.size(), 30u);
  EXPECT_EQ(c[29].stage, CurvePoint::Decay) << "the plateau";
  const std::vector<BodyHandle> h = envelope_body.handles(ads.cx());
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[2].id, HandleId::knob(ads.control("sustain")));

  // An instant attack: a vertical rise at the left edge.
  EnvRig instant({"attack", "decay", "sustain", "release"});
  // Zero is under the knob's minimum of 0.001, and the curve uses the stored value as it is. The
  // attack shrinks from 14 points to one, so the decay begins at index 2.
  instant.set("attack", 0);
  c = instant.curve();
  EXPECT_EQ(c[0].x, 0.0f);
  EXPECT_EQ(c[1].x, 0.0f);
  EXPECT_EQ(c[0].y, 34.0f);
  EXPECT_EQ(c[1].y, 0.0f);
  EXPECT_EQ(c[2].stage, CurvePoint::Decay);

  // No time at all: everything at the left edge but the plateau, and a tail to the right edge.
  EnvRig zero({"attack", "decay", "sustain", "release"});
  // Each stage without time collapses to a single point: start, top, decay, plateau, release, and
  // then the tail that fills what the stages leave empty.
  for (const char* n : {"attack", "decay", "release"}) zero.set(n, 0);
  c = zero.curve();
  ASSERT_EQ(c.size(), 2u + 1 + 1 + 1 + 1);
  EXPECT_NEAR(c[3].x, 32.0f, 1e-4) << "the plateau";
  EXPECT_EQ(c.back(), (CurvePoint{200.0f, 34.0f, CurvePoint::Tail}));

  // A tiny attack against a long decay keeps 8 % of the share before normalising.
  EnvRig uneven({"attack", "decay"});
  uneven.set("attack", 0.0001f);
  uneven.set("decay", 10.0f);
  c = uneven.curve();
  // Shares follow time to the power 0.35, which narrows the spread: the weights are about 0.04 and
  // 2.24. The attack's share of 0.017 is raised to 0.08, the sum becomes 1.063, and dividing by it
  // puts the attack's end near x = 15.1 instead of 3.5.
  const float wa = std::pow(0.0001f, 0.35f), wd = std::pow(10.0f, 0.35f);
  const float sa = std::max(wa / (wa + wd), 0.08f), sd = wd / (wa + wd);
  EXPECT_NEAR(c[14].x, 200.0f * sa / (sa + sd), 1e-3);

  // No knobs at all: the defaults 0.01 and 0.2, no sustain and no release.
  EnvRig bare(std::initializer_list<std::string_view>{});
  // There is neither a value nor a default to look up, so the curve falls back on times of its
  // own. The decay carries the release tag here too, as no release exists.
  c = bare.curve();
  EXPECT_EQ(c.back().stage, CurvePoint::Release) << "the decay fills the width";
  EXPECT_NEAR(c.back().x, 200.0f, 1e-3);
  EXPECT_TRUE(envelope_body.handles(bare.cx()).empty());
}

TEST(EnvelopeBody, DragsFollowTheKnobsTaper) {
  // The sustain from the pointer's height alone.
  EnvRig r({"attack", "decay", "sustain", "release"});
  // The height 8.5 of 34 reads as 1 − 0.25 = 0.75, and an x outside the body on either side must
  // not change it.
  for (const float x : {-50.0f, 100.0f, 400.0f})
    EXPECT_EQ(envelope_body.drag(r.cx(), HandleId::knob(r.control("sustain")), {x, 8.5f}),
              (BodyEdit{BodyEdit::SetKnob{r.control("sustain"), 0.75f}}));
  // A pointer below the body is clamped to the knob's bottom instead of giving a negative sustain.
  EXPECT_EQ(envelope_body.drag(r.cx(), HandleId::knob(r.control("sustain")), {0, 90}),
            (BodyEdit{BodyEdit::SetKnob{r.control("sustain"), 0.0f}}));

  // The times from x across the whole body, through each taper's formula.
  struct Case {
    Taper taper;
    // Used by LogToZero alone, as the value reached at a tenth of the travel. Below that the taper
    // is linear from the minimum to the knee, above it logarithmic from the knee to the maximum.
    float knee;
    float x;  // of 200
    float want;
  };
  // The position of x = 60 in a body 200 wide. The first four cases then give 2.75, about 1.149, 3
  // and about 1.587; x = 10 is half way up the linear tenth and gives 0.75.
  const float t = 0.3f;
  const Case cases[] = {
      {Taper::Linear, 0, 60, 0.5f + (8.0f - 0.5f) * t},
      {Taper::Log, 0, 60, 0.5f * std::pow(8.0f / 0.5f, t)},
      {Taper::Stepped, 0, 60, std::round(0.5f + (8.0f - 0.5f) * t)},
      {Taper::LogToZero, 1.0f, 60, 1.0f * std::pow(8.0f / 1.0f, (t - 0.1f) / 0.9f)},
      {Taper::LogToZero, 1.0f, 10, 0.5f + (1.0f - 0.5f) * 0.05f / 0.1f},
      {Taper::Linear, 0, -30, 0.5f},
      {Taper::Linear, 0, 300, 8.0f},
  };
  for (const Case& c : cases) {
    EnvRig k({"attack", "decay"});
    // Index 1 is the decay. Its knob has to be changed before `cx()` builds the context for the
    // drag.
    k.ports[1].knob->taper = c.taper;
    k.ports[1].knob->taper_param = c.knee;
    k.ports[1].knob->min = 0.5f;
    k.ports[1].knob->max = 8.0f;
    const BodyEdit e = envelope_body.drag(k.cx(), HandleId::knob(k.control("decay")), {c.x, 5});
    const auto* set = std::get_if<BodyEdit::SetKnob>(&e.what);
    ASSERT_NE(set, nullptr);
    // The tolerance scales with the expected value, as the range runs from 0.5 to 8.
    EXPECT_NEAR(set->value, c.want, 1e-4 * c.want) << int(c.taper) << " at " << c.x;
  }
  EXPECT_TRUE(envelope_body.drag(r.cx(), HandleId::knob(ControlId{77}), {10, 10}).none());
  // The control exists here, but the handle is a step and not a knob, so matching the control
  // number alone is not enough.
  EXPECT_TRUE(envelope_body.drag(r.cx(), HandleId::step(r.control("decay"), 0), {10, 10}).none());
}

// Where each voice sits, by level and stage.
TEST(EnvelopeBody, VoicesFindTheirStage) {
  EnvRig r({"attack", "decay", "sustain", "release"});
  r.set("sustain", 0.5f);
  const std::vector<CurvePoint> c = r.curve();
  shell::PortLive& out = r.reading("out");
  shell::PortLive& gate = r.reading("gate");
  // The two readings are joined by voice id, not by position, and a voice the gate does not list
  // counts as held. Voice 4 falls under the silence limit; voice 5 is just as quiet but is kept
  // because it is rising.
  out.voices = {
      {1, 0.3f, 0.3f, true},     // rising, no gate reading: gate high → attack
      {2, 0.6f, 0.6f, false},    // gate high, not rising → decay or sustain
      {3, 0.2f, 0.2f, false},    // gate low → release
      {4, 0.0f, 0.00005f, false},  // quiet and not rising: hidden
      {5, 0.0f, 0.0f, true},     // quiet but rising: shown
  };
  gate.voices = {{2, 1.0f, 1.0f, false}, {3, 0.0f, 0.0f, false}, {5, 0.0f, 0.0f, false}};
  const std::vector<size_t> at = voice_points(r.cx(), c);
  // Results keep the order of the voices with the hidden one skipped, so index 3 belongs to voice
  // 5.
  ASSERT_EQ(at.size(), 4u);
  EXPECT_EQ(c[at[0]].stage, CurvePoint::Attack);
  // A voice snaps to a curve point and is not interpolated. Near 0.3 the attack has points at
  // about 0.21 and 0.38, almost three units away in y, hence the wider tolerance than on the
  // flatter stages.
  EXPECT_NEAR(c[at[0]].y, 34 - 0.3f * 34, 3.5f);
  EXPECT_EQ(c[at[1]].stage, CurvePoint::Decay);
  EXPECT_NEAR(c[at[1]].y, 34 - 0.6f * 34, 1.5f);
  EXPECT_EQ(c[at[2]].stage, CurvePoint::Release) << "a released voice on the release stage";
  EXPECT_NEAR(c[at[2]].y, 34 - 0.2f * 34, 1.5f);
  EXPECT_EQ(c[at[3]].stage, CurvePoint::Release) << "rising with its gate low";

  // Dots: a halo and a dot for each of up to six voices.
  r.painter.shapes.clear();
  envelope_body.draw(r.cx());
  std::vector<Shape> circles;
  // The four knob handles are filled circles as well, and their radius of 3.4 is what tells them
  // from the voices.
  for (const Shape& s : r.painter.shapes)
    if (s.kind == Shape::Kind::CircleFilled && s.radius != 3.4f) circles.push_back(s);
  // Four visible voices give two circles each, the halo first so that the dot is painted over it.
  ASSERT_EQ(circles.size(), 8u);
  EXPECT_EQ(circles[0].radius, 4.1f);
  EXPECT_EQ(circles[0].fill, Color32::stored(0x36, 0x36, 0x37, 0x38));
  EXPECT_EQ(circles[1].radius, 2.6f);
  EXPECT_EQ(circles[1].fill, paint::theme::kLit);
}

TEST(EnvelopeBody, ASingleReadingIsOneVoice) {
  EnvRig r({"attack", "decay", "sustain", "release"});
  const std::vector<CurvePoint> c = r.curve();
  shell::PortLive& out = r.reading("out");
  shell::PortLive& gate = r.reading("gate");
  // With both flags down the voice lists are ignored and each port's single reading stands for one
  // voice.
  out.per_voice = gate.per_voice = false;
  out.last = 0.4f;
  out.peak = 0.6f;  // the level
  gate.last = 1.0f;
  std::vector<size_t> at = voice_points(r.cx(), c);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(c[at[0]].stage, CurvePoint::Decay) << "gate high, not rising";
  // The level comes from `peak`, not `last`, and `single.peak_rose` takes the part of a voice's
  // rising flag.
  out.single.peak_rose = true;
  at = voice_points(r.cx(), c);
  EXPECT_EQ(c[at[0]].stage, CurvePoint::Attack) << "gate high and rising";
  // The peak still counts as rising here, so this shows that a low gate outranks it.
  gate.last = 0.0f;
  at = voice_points(r.cx(), c);
  EXPECT_EQ(c[at[0]].stage, CurvePoint::Release);
}

TEST(EnvelopeBody, EightVoicesShowOneBandAndThreeDots) {
  EnvRig r({"attack", "decay", "sustain", "release"});
  const std::vector<CurvePoint> c = r.curve();
  shell::PortLive& out = r.reading("out");
  // Levels run from 0.1 to 0.8. Without a gate reading each voice counts as held, and none is
  // rising, so they all belong to the decay and plateau.
  for (size_t i = 0; i < 8; ++i) out.voices.push_back({i + 1, 0.0f, 0.1f + 0.1f * float(i), false});
  std::vector<size_t> at = voice_points(r.cx(), c);
  ASSERT_EQ(at.size(), 8u);
  // The points come back in voice order, while the band and the dots go by position along the
  // curve. Duplicates stay in the list, so the median is taken over voices and not over distinct
  // points.
  std::sort(at.begin(), at.end());
  envelope_body.draw(r.cx());
  std::vector<Shape> bands, dots;
  for (const Shape& s : r.painter.shapes) {
    if (s.kind == Shape::Kind::Polyline && s.stroke.width == 5.2f) bands.push_back(s);
    if (s.kind == Shape::Kind::CircleFilled && s.radius == 2.6f) dots.push_back(s);
  }
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].stroke.colour, Color32::stored(0x27, 0x27, 0x28, 0x29));
  // The band includes both end points, hence the extra one.
  EXPECT_EQ(bands[0].points.size(), at.back() - at.front() + 1);
  EXPECT_EQ(bands[0].points.front(), (Pt{c[at.front()].x, c[at.front()].y}));
  ASSERT_EQ(dots.size(), 3u);
  EXPECT_EQ(dots[0].points[0], (Pt{c[at[0]].x, c[at[0]].y})) << "the lowest index";
  // With eight voices there are two middle ones, and the lower, index 3, is taken.
  EXPECT_EQ(dots[1].points[0], (Pt{c[at[3]].x, c[at[3]].y})) << "the median";
  EXPECT_EQ(dots[2].points[0], (Pt{c[at[7]].x, c[at[7]].y})) << "the highest";
}

TEST(EnvelopeBody, DrawingOrderAndColours) {
  EnvRig r({"attack", "decay", "sustain", "release"});
  envelope_body.draw(r.cx());
  const std::vector<Shape>& s = r.painter.shapes;
  // Three grid lines, the fill, the curve and four handles. The fill comes before the curve so
  // that it does not tint the line, and the handles come last so that they stay visible on top.
  ASSERT_GE(s.size(), 3u + 1 + 1 + 4);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s[i].kind, Shape::Kind::Line);
    EXPECT_EQ(s[i].colour(), Color32::rgb(0x2d3238));
  }
  // The first grid line is a quarter of the way up from the bottom, at y = 25.5.
  EXPECT_EQ(s[0].points[0].y, 34 - 0.25f * 34);
  EXPECT_EQ(s[3].kind, Shape::Kind::Mesh);
  for (const paint::MeshVertex& v : s[3].vertices) EXPECT_EQ(v.colour, kEnvInk.times(0.14f));
  EXPECT_EQ(s[4].kind, Shape::Kind::Polyline);
  EXPECT_EQ(s[4].stroke, (paint::Stroke{1.5f, kEnvInk}));
  EXPECT_EQ(s[4].points.size(), 44u);
  for (size_t i = 5; i < 9; ++i) {
    EXPECT_EQ(s[i].kind, Shape::Kind::CircleFilled);
    EXPECT_EQ(s[i].radius, 3.4f);
  }
  EXPECT_EQ(s.size(), 9u) << "no out reading, no voices";
  EXPECT_EQ(envelope_body.height({}), 34.0f);
}

}  // namespace
}  // namespace vesk::editor::body::envelope
