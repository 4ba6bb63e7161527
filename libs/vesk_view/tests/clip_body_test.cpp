// The clip body on the built-in clip kind: its face and its one handle, the pitch rules and bar
// lines of an empty clip, bar lines thinned on a narrow face, a note wrapping over the clip's end
// and lit in either piece, velocity shading, and the playing line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "vesk_view/body/clip.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::body::clip {
namespace {

using paint::Color32;
using paint::RecordingPainter;
using paint::Shape;

constexpr Color32 kClipInk = Color32::rgb(0x3fcbb4);

// A clip block without an editor: a node record, its live port values and a recording painter,
// which cx() bundles for each call to the body. The context is rebuilt every time, so a test can
// change rect, notes or press_pitch between calls and the next one sees it.
struct ClipRig {
  const ModuleSpec& spec = *nodes::shared_registry().get("clip");
  std::span<const ArraySpec> arrays = nodes::shared_registry().arrays("clip");
  NodeRecord node;
  std::map<PortId, shell::PortLive> live;
  RecordingPainter painter;
  Rect rect{0, 0, 400, 55};
  std::optional<std::pair<float, float>> press_pitch;

  ClipRig() {
    node.kind = "clip";
    // The lane is stored under the control id the registry gives for the kind's first array, so
    // the body's lookup by that id finds it.
    node.notes.push_back({ControlId{arrays[0].control}, "notes", NoteLane{16, {}, Positions::Free}});
    bars(4);
  }
  Cx cx() {
    BlockContent content;
    content.arrays = arrays;
    return Cx{.rect = rect, .painter = painter, .spec = spec, .node = node, .live = live, .content = content,
              .ink = kClipInk, .press_pitch = press_pitch};
  }
  void bars(float n) {
    // Cleared first so that a later call replaces the count set by the constructor and does not
    // add a second value.
    node.params.clear();
    node.params.push_back({ControlId{*arrays[0].cycle_knob}, "bars", n});
  }
  void note(float at, float len, float pitch, std::optional<float> velocity = std::nullopt) {
    node.notes[0].lane.notes.push_back(NoteEvent{at, len, pitch, velocity, std::nullopt});
  }
  // Adds the phase output along with its live value. A rig that never calls this has no such port,
  // and therefore no playing line.
  void phase(float value) {
    const PortId id{90, 1};
    node.ports.entries.push_back({id, "phase", PortDir::Output});
    live[id].last = value;
  }
  std::vector<Shape> draw() {
    // Starts from an empty recording so that the result holds this draw alone.
    painter.shapes.clear();
    clip_body.draw(cx());
    return painter.shapes;
  }
};

// Filters by colour as well as direction, since bar lines and the playing line are both vertical
// and differ in colour.
std::vector<float> vertical_lines_x(const std::vector<Shape>& shapes, Color32 colour) {
  std::vector<float> xs;
  for (const Shape& s : shapes)
    if (s.kind == Shape::Kind::Line && s.points[0].x == s.points[1].x && s.colour() == colour)
      xs.push_back(s.points[0].x);
  return xs;
}

TEST(ClipBody, TheFaceItsHandleAndItsHint) {
  ClipRig r;
  EXPECT_EQ(clip_body.height({}), 55.0f);
  r.rect = {10, 20, 210, 75};
  const std::vector<BodyHandle> handles = clip_body.handles(r.cx());
  ASSERT_EQ(handles.size(), 1u);
  const HandleId face = HandleId::clip_face(ControlId{r.arrays[0].control});
  EXPECT_EQ(handles[0].id, face);
  EXPECT_EQ(clip_body.hit(r.cx(), face), (Rect{10, 20, 210, 68})) << "the face stops 7 above the bottom";
  // The anchor is the middle of the face, not of the whole rect: x (10 + 210) / 2 = 110 and y (20
  // + 68) / 2 = 44.
  EXPECT_EQ(handles[0].anchor, (Pt{110, 44}));
  EXPECT_EQ(clip_body.hint(r.cx(), face), "2×click to open this clip");
  EXPECT_EQ(clip_body.hint(r.cx(), HandleId::note(face.control, 0)), std::nullopt);

  // A kind without a free-timed lane has no face at all.
  const ModuleSpec bare;
  NodeRecord node;
  const std::map<PortId, shell::PortLive> live;
  RecordingPainter painter;
  // With no content given and a bare spec there is no lane to find. Each entry point is called in
  // turn, because each has to cope with that by itself and not rely on another having checked.
  const Cx none{.rect = r.rect, .painter = painter, .spec = bare, .node = node, .live = live};
  clip_body.draw(none);
  EXPECT_TRUE(painter.shapes.empty());
  EXPECT_TRUE(clip_body.handles(none).empty());
  EXPECT_EQ(clip_body.hit(none, face), std::nullopt);
  EXPECT_EQ(clip_body.hint(none, face), std::nullopt);
  EXPECT_EQ(clip_body.pitch_window(none), std::nullopt);
}

TEST(ClipBody, AnEmptyClipShowsTheRulesOfC3ToC5AndItsBarLines) {
  ClipRig r;
  // Pitch is in octaves with A4 at 0: C3 is 21 semitones below, -21 / 12 = -1.75, and C5 is 3
  // above, 3 / 12 = 0.25.
  EXPECT_EQ(clip_body.pitch_window(r.cx()), (std::pair{-1.75f, 0.25f}));
  const std::vector<Shape> shapes = r.draw();
  for (const Shape& s : shapes) EXPECT_EQ(s.kind, Shape::Kind::Line) << "rules and bar lines only";
  std::vector<float> rules;
  for (const Shape& s : shapes)
    if (s.points[0].y == s.points[1].y) rules.push_back(s.points[0].y);
  // C3 at the face's bottom, C4 and A4 inside, C5 at its top: a dense roll keeps C and A only.
  std::sort(rules.begin(), rules.end());
  // Two octaves over the 48-point face are 24 points each, measured down from 0.25 at the top. A4
  // at 0 is 0.25 * 24 = 6 and C4 at -0.75 is 1.0 * 24 = 24.
  EXPECT_EQ(rules, (std::vector<float>{0.0f, 6.0f, 24.0f, 48.0f}));
}

TEST(ClipBody, BarLinesThinOutOnANarrowFace) {
  struct Case {
    float bars, width;
    std::vector<int> at;  // bars with a line
  };
  // In the last row a bar is 100 / 64 = 1.56 points wide. Every second bar would give 3.1 points,
  // below the 4-point minimum, so the step is 4 bars and 6.25 points. Neither the clip's start nor
  // its end gets a line, so a single bar draws none.
  const Case cases[] = {
      {4, 400, {1, 2, 3}},
      {3, 400, {1, 2}},
      {1, 400, {}},
      {0, 400, {}},  // raised to one bar
      {std::numeric_limits<float>::infinity(), 400, {}},  // not a length: one bar
      {64, 100, {4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60}},
  };
  for (const Case& c : cases) {
    ClipRig r;
    r.bars(c.bars);
    r.rect = {0, 0, c.width, 55};
    const float b = std::isfinite(c.bars) ? std::max(c.bars, 1.0f) : 1.0f;
    std::vector<float> want;
    // The lists are compared exactly, so regrouping this expression can break the test through
    // float rounding alone.
    for (int k : c.at) want.push_back(float(k) / b * c.width);
    EXPECT_EQ(vertical_lines_x(r.draw(), paint::theme::kText.times(0.14f)), want) << c.bars << " bars";
  }
  // An absurd count still draws at most one line every 4 points.
  ClipRig huge;
  huge.bars(1e30f);
  // 400 points at one line per 4 is the 100 allowed. A count of 1e30 exceeds a 64-bit integer, so
  // the thinning must not depend on converting it or on looping over the bars.
  EXPECT_LE(vertical_lines_x(huge.draw(), paint::theme::kText.times(0.14f)).size(), 100u);
}

TEST(ClipBody, ANoteOverTheEndWrapsAndLightsInEitherPiece) {
  // The note below is given no velocity and is expected to shade as 0.8: 0.55 + 0.45 * 0.8 = 0.91
  // of the full colour.
  const Color32 resting = kClipInk.times(0.75f).times(0.55f + 0.45f * 0.8f);
  const Color32 lit = paint::theme::kLit.times(0.55f + 0.45f * 0.8f);
  struct Case {
    std::optional<float> phase;
    bool lit;
  };
  // The note runs from 0.9 to 1.2, so it covers 0.9 to 1 and 0 to 0.2. A phase of 2.1 counts by
  // its fraction, 0.1, and lights it. The end is exclusive, so 0.2 does not, and a negative phase
  // counts as not playing.
  const Case cases[] = {{std::nullopt, false}, {0.95f, true}, {0.1f, true}, {2.1f, true},
                        {0.5f, false},          {0.2f, false}, {-0.1f, false}};
  for (const Case& c : cases) {
    ClipRig r;
    r.note(0.9f, 0.3f, 0.0f);
    if (c.phase) r.phase(*c.phase);
    const std::vector<Shape> shapes = r.draw();
    std::vector<Shape> bars;
    for (const Shape& s : shapes)
      if (s.kind == Shape::Kind::RectFilled) bars.push_back(s);
    ASSERT_EQ(bars.size(), 2u);
    // On the 400-point face the first piece goes from 0.9 * 400 = 360 to the edge, and the second
    // from 0 to 0.2 * 400 = 80.
    EXPECT_NEAR(bars[0].points[0].x, 360.0f, 1e-3);
    EXPECT_NEAR(bars[0].points[1].x, 400.0f, 1e-3);
    EXPECT_NEAR(bars[1].points[0].x, 0.0f, 1e-3);
    EXPECT_NEAR(bars[1].points[1].x, 80.0f, 1e-3);
    // Both pieces are checked for the same fill: the playing position is in just one of them, but
    // the note lights as a whole.
    for (const Shape& b : bars) EXPECT_EQ(b.fill, c.lit ? lit : resting) << (c.phase ? *c.phase : -99.0f);
    const std::vector<float> playing = vertical_lines_x(shapes, paint::theme::kLit);
    const bool line = c.phase && *c.phase >= 0.0f;
    ASSERT_EQ(playing.size(), line ? 1u : 0u) << "a negative phase draws no playing line";
    if (line) EXPECT_NEAR(playing[0], (*c.phase - std::trunc(*c.phase)) * 400.0f, 1e-3);
  }
}

TEST(ClipBody, NotesShadeByVelocityAndSetTheRange) {
  ClipRig r;
  r.note(0.0f, 0.25f, 0.5f, 0.0f);
  r.note(0.5f, 0.25f, 0.75f, 1.0f);
  r.note(0.25f, 0.0f, 3.0f);                           // silent: no bar, no range
  r.note(std::numeric_limits<float>::quiet_NaN(), 0.1f, -3.0f);  // silent too
  // The silent notes at 3 and -3 are far outside this range, so letting either of them count would
  // show here.
  EXPECT_EQ(clip_body.pitch_window(r.cx()), (std::pair{0.25f, 1.25f}));
  // The press range is joined with that of the notes, end by end: the low end drops to -2, while
  // the high end stays at 1.25 because 0.5 is below it.
  r.press_pitch = std::pair{-2.0f, 0.5f};
  EXPECT_EQ(clip_body.pitch_window(r.cx()), (std::pair{-2.0f, 1.25f})) << "widened by the press's range";
  // Has to be cleared before drawing, since the heights checked below are worked out for the
  // window from 0.25 to 1.25.
  r.press_pitch.reset();
  std::vector<Shape> bars;
  for (const Shape& s : r.draw())
    if (s.kind == Shape::Kind::RectFilled) bars.push_back(s);
  ASSERT_EQ(bars.size(), 2u);
  // Velocity 0 keeps 0.55 of the resting colour, so a soft note stays visible, and velocity 1
  // gives 0.55 + 0.45 = 1, the colour unchanged.
  EXPECT_EQ(bars[0].fill, kClipInk.times(0.75f).times(0.55f));
  EXPECT_EQ(bars[1].fill, kClipInk.times(0.75f));
  // Heights on the 48-point face from 0.25 to 1.25: 0.5 a quarter up, 0.75 half way.
  EXPECT_FLOAT_EQ((bars[0].points[0].y + bars[0].points[1].y) * 0.5f, 36.0f);
  EXPECT_FLOAT_EQ(bars[1].points[1].y - bars[1].points[0].y, 3.0f);
}

TEST(ClipBody, APerVoicePhaseReadsItsFirstVoice) {
  ClipRig r;
  const PortId id{91, 1};
  r.node.ports.entries.push_back({id, "phase", PortDir::Output});
  shell::PortLive& l = r.live[id];
  l.per_voice = true;
  // A decoy: on a per-voice port this value must be ignored, so with no voices the position is
  // empty and not 0.9.
  l.last = 0.9f;
  EXPECT_EQ(playing_position(r.cx()), std::nullopt) << "no voices, no position";
  l.voices = {{1, 1.25f, 0, false}, {2, 0.5f, 0, false}};
  // The first voice's 1.25 is reduced to its fraction, 0.25. Reading the second voice would give
  // 0.5.
  EXPECT_EQ(playing_position(r.cx()), 0.25f);
}

}  // namespace
}  // namespace vesk::editor::body::clip
