// The bodies that plot what a block does: the wave body (the wave a knob or the kind names, its
// pulse width, baseline, cycles and the voices' dots), the frequency-response body with its shared
// cache of responses, and the transfer body's square plot, ranges, curve and live dots.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "block_rig.hpp"
#include "vesk_view/body/freq.hpp"
#include "vesk_view/body/transfer.hpp"
#include "vesk_view/body/wave.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::body {
namespace {

using paint::Color32;
using paint::RecordingPainter;
using paint::Shape;
using paint::Stroke;
using K = Shape::Kind;
// NaN stands in here for a knob value, a voice's phase, a magnitude and a shaper's input; the
// tests expect a default, the plot's floor or a missing dot, never a NaN coordinate.
constexpr float kPlotNaN = std::numeric_limits<float>::quiet_NaN();
const Color32 kPlotInk = Color32::rgb(0x3fcbb4);

// Both the port's own last value and the one in its single reading are set, so the reading looks
// the same whichever of the two a body takes.
shell::PortLive single_reading(float value) {
  shell::PortLive r;
  r.last = value;
  r.single.last = value;
  return r;
}

// Keys count up from 1 in the order of the values, so no two voices share one. The tests index the
// dots by that same order.
shell::PortLive voices_reading(std::vector<float> values) {
  shell::PortLive r;
  r.per_voice = true;
  uint64_t key = 1;
  for (float v : values) r.voices.push_back({key++, v, v, true});
  return r;
}

// A block of a shipped kind (or a copy of one the test changes) in a body at (10, 20).
struct PlotRig : rigs::BlockRig<PlotRig> {
  // A copy, not a reference into the shared registry, so a test can clear `make` or `primary_in`
  // without changing the kind for the tests that run after it.
  ModuleSpec spec;
  RecordingPainter painter;
  Rect rect{10, 20, 110, 54};
  // Null unless a test sets it, so the plain frequency tests also show that the body draws without
  // a cache.
  ResponseCache* cache = nullptr;
  float rate = 48000.0f;

  // The lookup is dereferenced unchecked: the kind must be one the registry knows. The spec is
  // initialised before the body runs, so the node is built from the copy.
  explicit PlotRig(std::string_view kind) : spec(*nodes::shared_registry().get(kind)) { make_node(spec); }
  // Built afresh on each call, so a knob, rect, rate or reading changed between two draws is seen
  // by the second.
  Cx cx() {
    return Cx{.rect = rect, .painter = painter, .spec = spec, .node = node, .live = live, .responses = cache,
              .ink = kPlotInk, .sample_rate = rate};
  }
  // Clearing first leaves just this draw's shapes in the painter, which is also what of() filters
  // afterwards. The result refers to the painter's own list, so the next draw replaces it.
  const std::vector<Shape>& draw(const Body& b) {
    painter.shapes.clear();
    b.draw(cx());
    return painter.shapes;
  }
  std::vector<Shape> of(K kind) const { return painter.of(kind); }
};

// ---- The wave ----

TEST(WaveBody, TheWaveComesFromTheKnobsLabelOrTheKind) {
  struct Case {
    const char* kind;
    float shape;  // the lfo's shape knob, where the kind is the lfo
    wave::Wave wave;
  };
  // The shape knob picks a wave by its rounded position: 2.5 goes up to 3, the square. Values off
  // either end take the nearest label, so 9 is the square and −3 the sine, while NaN falls back to
  // the first.
  const Case cases[] = {
      {"lfo", 0.0f, wave::Wave::Sine},     {"lfo", 2.0f, wave::Wave::Saw},
      {"lfo", 2.5f, wave::Wave::Square},   {"lfo", 9.0f, wave::Wave::Square},
      {"lfo", -3.0f, wave::Wave::Sine},    {"lfo", kPlotNaN, wave::Wave::Sine},
      {"phasor", 0, wave::Wave::Ramp},     {"phase_to_saw", 0, wave::Wave::Saw},
      {"pulse_osc", 0, wave::Wave::Pulse}, {"white_noise", 0, wave::Wave::Noise},
  };
  for (const Case& c : cases) {
    PlotRig rig(c.kind);
    // Only the lfo rows use the shape column; the other kinds get their wave without a knob being
    // set.
    if (std::string_view(c.kind) == "lfo") rig.set("shape", c.shape);
    EXPECT_EQ(wave::wave_of(rig.cx()), c.wave) << c.kind << " " << c.shape;
  }
  // A logic gate has no wave, which must be an empty optional and an empty picture, without even a
  // baseline.
  PlotRig gate("and");
  EXPECT_EQ(wave::wave_of(gate.cx()), std::nullopt);
  EXPECT_TRUE(gate.draw(wave::wave_body).empty());
}

TEST(WaveBody, CyclesByWidthWithJoinsNotDoubled) {
  struct Case {
    float width;
    float shape;
    size_t points;  // the wave line's
  };
  // A sine's cycle is 25 points, its joins (0 after 0) merged; a saw's joins (−1 after 1) kept.
  const Case cases[] = {{60, 0, 49}, {100, 0, 73}, {20, 0, 25}, {100, 2, 6}, {100, 1, 7}};
  for (const Case& c : cases) {
    PlotRig rig("lfo");
    rig.set("shape", c.shape);
    rig.rect = {0, 0, c.width, 34};
    rig.draw(wave::wave_body);
    const std::vector<Shape> lines = rig.of(K::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points.size(), c.points) << c.width << " wide, shape " << c.shape;
    EXPECT_EQ(lines[0].stroke, (Stroke{1.6f, kPlotInk}));
    EXPECT_EQ(lines[0].points.front().x, 0.0f);
    EXPECT_NEAR(lines[0].points.back().x, c.width, 1e-3);
  }
  // Noise has no period to repeat, so it stays one cycle at a width where the sine takes three.
  EXPECT_EQ(wave::cycles(wave::Wave::Noise, 100), 1);
}

TEST(WaveBody, PulseWidthFromTheRatioKnobWithinFiveToNinetyFivePercent) {
  PlotRig rig("pulse_osc");
  rig.rect = {0, 0, 20, 34};  // one cycle
  // Below the 5 % floor, so the width is held at 0.05, which is 1 point of the 20-point cycle.
  // Unclamped, the edge would fall at 0.4.
  rig.set("duty", 0.02f);
  rig.draw(wave::wave_body);
  const std::vector<Pt> pts = rig.of(K::Polyline).at(0).points;
  // One cycle is two corners at the high level and two at the low. With y growing downwards, high
  // is y 0 and low is y 34.
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_EQ(pts[0], (Pt{0, 0}));
  EXPECT_NEAR(pts[1].x, 1.0f, 1e-5) << "high for 5 % of the cycle";
  EXPECT_NEAR(pts[2].x, 1.0f, 1e-5);
  EXPECT_EQ(pts[2].y, 34.0f);
  PlotRig square("lfo");
  square.set("shape", 3);
  // The default depends on the wave asked for, not on the block: the same lfo gives 0.5 for a
  // square and 0.25 for a pulse.
  EXPECT_EQ(wave::pulse_width(square.cx(), wave::Wave::Square), 0.5f) << "no ratio knob";
  EXPECT_EQ(wave::pulse_width(square.cx(), wave::Wave::Pulse), 0.25f);
  rig.set("duty", kPlotNaN);
  rig.node.params.erase(rig.node.params.begin());
  EXPECT_EQ(wave::pulse_width(rig.cx(), wave::Wave::Pulse), 0.25f) << "a NaN duty keeps the default";
}

TEST(WaveBody, TheBaselineSitsAtTheBottomForAUnipolarWave) {
  struct Case {
    const char* kind;
    std::optional<float> bipolar;
    bool unipolar;
  };
  // The lfo's answer follows its bipolar knob; the other kinds have no value set for one and their
  // wave alone decides.
  const Case cases[] = {
      {"lfo", 0.0f, true}, {"lfo", 1.0f, false}, {"phasor", {}, true}, {"sine_osc", {}, false}, {"phase_to_saw", {}, false},
  };
  for (const Case& c : cases) {
    PlotRig rig(c.kind);
    if (c.bipolar) rig.set("bipolar", *c.bipolar);
    rig.draw(wave::wave_body);
    const std::vector<Shape> lines = rig.of(K::Line);
    ASSERT_EQ(lines.size(), 1u) << c.kind;
    // The rect runs from y 20 to 54, so zero lies on its floor at 54 for a unipolar wave and
    // halfway, at 37, for a bipolar one.
    EXPECT_EQ(lines[0].points[0].y, c.unipolar ? 54.0f : 37.0f) << c.kind;
    EXPECT_EQ(lines[0].stroke, (Stroke{1.0f, Color32::stored(0x23, 0x23, 0x24, 0x26)}));
  }
}

TEST(WaveBody, EveryVoiceHasADotPerCycleAtOneLevel) {
  PlotRig rig("lfo");
  rig.set("shape", 2);  // saw: the level is the phase
  rig.rect = {0, 0, 60, 34};
  // On 60 points a cycle is 30 wide. Phase 0.25 lands at x 7.5 and again at 37.5; −0.25 wraps to
  // 0.75 and lands at 22.5.
  rig.reading("phase", voices_reading({0.25f, -0.25f, kPlotNaN}));
  rig.draw(wave::wave_body);
  const std::vector<Shape> dots = rig.of(K::CircleFilled);
  // Shapes come voice by voice, then cycle by cycle, the halo before its dot. Odd indices are
  // therefore the dots: 1 and 3 belong to the first voice, 5 to the second.
  ASSERT_EQ(dots.size(), 8u) << "two voices × two cycles × halo and dot; the NaN phase left out";
  EXPECT_EQ(dots[0].radius, 4.1f);
  EXPECT_EQ(dots[0].fill, Color32::stored(0x36, 0x36, 0x37, 0x38));
  EXPECT_EQ(dots[1].radius, 2.6f);
  EXPECT_EQ(dots[1].fill, Color32::rgb(0xf4f6f8));
  EXPECT_EQ(dots[1].points[0], (Pt{7.5f, 34 - 0.25f * 34}));
  EXPECT_EQ(dots[3].points[0], (Pt{37.5f, 34 - 0.25f * 34}));
  EXPECT_EQ(dots[5].points[0], (Pt{22.5f, 34 - 0.75f * 34})) << "−0.25 wraps to 0.75";
  PlotRig noise("white_noise");
  noise.rect = {0, 0, 100, 34};
  noise.reading("out", single_reading(0.3f));
  noise.draw(wave::wave_body);
  EXPECT_TRUE(noise.of(K::CircleFilled).empty()) << "noise reads no phase of its audio output";
  PlotRig phasor("phasor");
  phasor.rect = {0, 0, 100, 34};
  phasor.reading("out", single_reading(0.5f));
  phasor.draw(wave::wave_body);
  // One voice over the three cycles that fit in 100 points, with a halo and a dot in each: 1 × 3 ×
  // 2 = 6.
  EXPECT_EQ(phasor.of(K::CircleFilled).size(), 6u) << "a phase output stands in for the phase";
}

// ---- The frequency response ----

TEST(FreqBody, TheAxesMapFrequencyAndDecibels) {
  const Rect r{0, 0, 100, 54};
  // The axis is logarithmic from 20 Hz to 20 kHz: ln(100 / 20) / ln(1000) = 1.609 / 6.908, or 23.3
  // % of the width.
  EXPECT_NEAR(freq::freq_x(r, 100), 23.299f, 1e-3);
  EXPECT_NEAR(freq::freq_x(r, 20), 0, 1e-4);
  EXPECT_NEAR(freq::freq_x(r, 20000), 100, 1e-3);
  struct Case {
    float magnitude;
    float y;
  };
  // Unity gain, 0 dB, sits 30/54 of the height above the floor. Zero, negative, NaN and also
  // infinite magnitudes go to the floor, so a broken response never shows as a peak; finite ones
  // beyond the range stop at the nearer edge.
  const Case cases[] = {{1.0f, 24.0f}, {0.0f, 54.0f}, {kPlotNaN, 54.0f},
                        {std::numeric_limits<float>::infinity(), 54.0f}, {-1.0f, 54.0f},
                        {16.0f, 0.0f}, {1000.0f, 0.0f}, {0.01f, 54.0f}};
  for (const Case& c : cases) EXPECT_NEAR(freq::magnitude_y(r, c.magnitude), c.y, 1e-3) << c.magnitude;
  ASSERT_EQ(freq::FREQS.size(), 64u);
  EXPECT_NEAR(freq::FREQS.front(), 20.0f, 1e-3);
  EXPECT_NEAR(freq::FREQS.back(), 20000.0f, 0.1);
}

TEST(FreqBody, AFilterDrawsItsGridZeroLineAndResponse) {
  PlotRig rig("one_pole");
  rig.draw(freq::freq_body);
  const std::vector<Shape> lines = rig.of(K::Line);
  ASSERT_EQ(lines.size(), 4u);
  // The grid's verticals come first, from 100 Hz up: the second is at 1 kHz, ln(50) / ln(1000) =
  // 3.912 / 6.908 of the width. The horizontal 0 dB line is the last of the four.
  EXPECT_NEAR(lines[0].points[0].x, 10 + 23.299f, 1e-3);
  EXPECT_NEAR(lines[1].points[0].x, 10 + 100 * 3.912023f / 6.9077554f, 1e-3);
  EXPECT_EQ(lines[0].stroke.colour, Color32::stored(0x17, 0x18, 0x18, 0x1a));
  EXPECT_NEAR(lines[3].points[0].y, 54 - 0.5555556f * 34, 1e-3);
  EXPECT_EQ(lines[3].stroke.colour, Color32::stored(0x2a, 0x2a, 0x2b, 0x2e));
  const std::vector<Shape> curve = rig.of(K::Polyline);
  ASSERT_EQ(curve.size(), 1u);
  ASSERT_EQ(curve[0].points.size(), 64u);
  // A lowpass at 4 kHz passes 20 Hz at 0 dB and cuts 20 kHz.
  EXPECT_NEAR(curve[0].points.front().y, 54 - 0.5555556f * 34, 0.2);
  // A larger y is lower on the screen, so the cut at the top of the range shows as a curve end at
  // least 3 points further down.
  EXPECT_GT(curve[0].points.back().y, curve[0].points.front().y + 3);
  // A kind the analysis cannot hold: the grid and the 0 dB line alone.
  PlotRig blank("one_pole");
  // Without its factory the kind cannot be instantiated for analysis. Only this rig's copy of the
  // spec is touched.
  blank.spec.make = nullptr;
  blank.draw(freq::freq_body);
  EXPECT_EQ(blank.painter.shapes.size(), 4u);
  EXPECT_TRUE(blank.of(K::Polyline).empty());
}

TEST(ResponseCache, EqualFiltersShareOneEntryAndAnOldKeyGoesTwoFramesAfterItsLastUse) {
  ResponseCache cache;
  PlotRig a("one_pole"), b("one_pole");
  a.cache = b.cache = &cache;
  // The test moves the frame number by hand, since the cache judges the age of its entries by it.
  cache.frame = 10;
  a.draw(freq::freq_body);
  b.draw(freq::freq_body);
  a.draw(freq::freq_body);
  EXPECT_EQ(cache.misses, 1u);
  EXPECT_EQ(cache.hits, 2u);
  EXPECT_EQ(cache.entries.size(), 1u);
  EXPECT_EQ(a.of(K::Polyline).at(0).points, b.of(K::Polyline).at(0).points);
  // Kept from before the knob turns, so that this entry can be looked up by name of its key once
  // it should be gone.
  const ResponseKey before = freq::response_key(a.cx());
  // A turned knob is a new key; at another rate too.
  a.set("cutoff", 500.0f);
  EXPECT_NE(freq::response_key(a.cx()), before);
  PlotRig c("one_pole");
  c.rate = 44100.0f;
  EXPECT_NE(freq::response_key(c.cx()), before);
  cache.frame = 11;
  a.draw(freq::freq_body);
  EXPECT_EQ(cache.misses, 2u);
  // The old key was last used in frame 10, and one frame without use is not enough to drop it.
  EXPECT_EQ(cache.entries.size(), 2u);
  EXPECT_EQ(cache.last_sweep, 11u);
  cache.frame = 12;
  a.draw(freq::freq_body);
  EXPECT_EQ(cache.entries.size(), 1u) << "unused in frames 11 and 12: gone";
  EXPECT_FALSE(cache.entries.contains(before));
  // The draw must hand the cache back when it is done, or the next lookup would trip the check for
  // taking it twice.
  EXPECT_FALSE(cache.taken);
  // A frame with no filter body sweeps nothing; the next one that looks drops what went unused.
  cache.frame = 20;
  // By now b's key has long been swept, so it is a third miss, and the turned filter's key, last
  // used in frame 12, goes in the same sweep. One entry is left.
  b.draw(freq::freq_body);
  EXPECT_EQ(cache.entries.size(), 1u) << "b's key afresh";
  EXPECT_EQ(cache.misses, 3u);
}

TEST(ResponseCacheDeathTest, TakingTheCacheTwiceIsAFault) {
  ResponseCache cache;
  // Setting the flag by hand stands for a lookup made while another still holds the cache. The
  // death check runs in a child process and matches the message.
  cache.taken = true;
  EXPECT_DEATH((void)cache.find(ResponseKey{}), "taken twice");
}

// ---- The transfer curve ----

TEST(TransferBody, ASquarePlotAsTallAsAWideBodyCentred) {
  // The side is the shorter of width and height. Here it is 34, and the spare 66 points of width
  // are split evenly: 10 + 33 = 43.
  EXPECT_EQ(transfer::plot_square({10, 20, 110, 54}), (Rect{43, 20, 77, 54}));
  EXPECT_EQ(transfer::plot_square({0, 0, 20, 60}), (Rect{0, 20, 20, 40}));
}

TEST(TransferBody, AShaperPlotsBothWaysAndAPhaseKindCornerToCorner) {
  PlotRig clip("hard_clip");  // the square (43, 20)–(77, 54), 34 wide
  clip.draw(transfer::transfer_body);
  const std::vector<Shape> lines = clip.of(K::Line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NEAR(lines[0].points[0].y, 37, 1e-4) << "output 0 across the middle";
  EXPECT_NEAR(lines[1].points[0].x, 60, 1e-4);
  // A shaper's axes run from −1.15 to 1.15, 2.3 in all, so input −1 lies 0.15 / 2.3 of the side in
  // from the edge: about 2.2 of 34 points.
  const float e = 34 * 0.15f / 2.3f;
  EXPECT_NEAR(lines[2].points[0].x, 43 + e, 1e-3);
  EXPECT_NEAR(lines[2].points[0].y, 54 - e, 1e-3);
  EXPECT_NEAR(lines[2].points[1].x, 77 - e, 1e-3);
  EXPECT_EQ(lines[2].stroke.colour, Color32::stored(0x2a, 0x2a, 0x2b, 0x2e));
  EXPECT_EQ(lines[0].stroke.colour, Color32::stored(0x1e, 0x1f, 0x1f, 0x21));
  const std::vector<Shape> curve = clip.of(K::Polyline);
  ASSERT_EQ(curve.size(), 1u);
  ASSERT_EQ(curve[0].points.size(), 96u);
  EXPECT_NEAR(curve[0].points.front().x, 43 + e, 1e-3);
  EXPECT_NEAR(curve[0].points.front().y, 54 - e, 1e-2) << "a hard clip at drive 1 is the diagonal";
  EXPECT_EQ(curve[0].stroke, (Stroke{1.6f, kPlotInk}));

  // A phase runs from 0 to 1 and its plot has no margin, so the zero lines lie on the square's
  // edges and the diagonal meets its corners.
  PlotRig mirror("phase_mirror");
  mirror.draw(transfer::transfer_body);
  const std::vector<Shape> m = mirror.of(K::Line);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].points[0].y, 54.0f) << "output 0 at the bottom";
  EXPECT_EQ(m[1].points[0].x, 43.0f) << "input 0 at the left";
  EXPECT_EQ(m[2].points, (std::vector<Pt>{{43, 54}, {77, 20}}));
  EXPECT_EQ(mirror.of(K::Polyline).at(0).points.front().x, 43.0f) << "the ramp from 0";
}

TEST(TransferBody, AVoiceOutsideTheRampSitsAtTheNearestEnd) {
  PlotRig clip("hard_clip");
  // Each voice gives a halo and then a dot, so dots 1, 3 and 5 belong to inputs 5, −5 and 0. The
  // first two must land exactly on the curve's end points, not beyond the square.
  clip.reading("in", voices_reading({5.0f, -5.0f, kPlotNaN, 0.0f}));
  clip.draw(transfer::transfer_body);
  const std::vector<Shape> dots = clip.of(K::CircleFilled);
  ASSERT_EQ(dots.size(), 6u) << "three voices; the NaN input left out";
  const std::vector<Pt> curve = clip.of(K::Polyline).at(0).points;
  EXPECT_EQ(dots[1].points[0], curve.back());
  EXPECT_EQ(dots[3].points[0], curve.front());
  EXPECT_NEAR(dots[5].points[0].x, 60, 1e-3);
  EXPECT_EQ(dots[0].fill, Color32::stored(0x36, 0x36, 0x37, 0x38));
  PlotRig none("and");
  // Without a primary input there is nothing to sweep, so not even the grid is drawn.
  none.spec.primary_in = std::nullopt;
  EXPECT_TRUE(none.draw(transfer::transfer_body).empty());
}

}  // namespace
}  // namespace vesk::editor::body
