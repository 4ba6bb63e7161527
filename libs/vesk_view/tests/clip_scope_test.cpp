// The clip scope's toolkit: the layout of a 600 × 400 view, the magnet's reach, note and band
// hit-tests (wrapped, silent, overlapping and tiny notes), the readings, and the painting on a
// recording painter (bar lines and numbers over 64 bars, note colours, the selected ring).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vesk_view/canvas/clip_scope.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::canvas::clip_scope {
namespace {

using paint::Color32;
using paint::Shape;

// Checks the clip scope's geometry, hit-tests, texts and painting by calling them directly, with
// no editor behind them. A Geom is built from a view rectangle, a pitch window and a length in
// bars; its x_of and y_of then give the test points, so the hit-tests do not depend on fixed
// coordinates. Drawing goes to a recording painter whose shapes are filtered by kind, colour and
// font. Notes are made by this helper; one without a velocity is treated as 80%.
NoteEvent n(float at, float len, float pitch, std::optional<float> velocity = std::nullopt) {
  return NoteEvent{at, len, pitch, velocity, std::nullopt};
}

TEST(ClipScope, TheGeometryOfAView) {
  const Geom g = Geom::of({0, 0, 600, 400}, -1.75f, 0.25f, 1.0f);
  EXPECT_EQ(g.ruler, (Rect{34, 48, 600, 65}));
  EXPECT_EQ(g.keys, (Rect{0, 65, 34, 372}));
  EXPECT_EQ(g.grid, (Rect{34, 65, 600, 372}));
  EXPECT_EQ(g.strip, (Rect{0, 372, 600, 400}));
  // The window spans two octaves, 24 semitones, over a grid 307 points high, about 12.8 points a
  // row. A note is one point lower than its row.
  EXPECT_FLOAT_EQ(g.row, 307.0f / 24.0f);
  EXPECT_FLOAT_EQ(g.note_height, 307.0f / 24.0f - 1.0f);
  // Half a note's height and a point more, so a note on the window's highest or lowest pitch still
  // lies inside the grid.
  const float inset = g.note_height / 2 + 1;
  EXPECT_FLOAT_EQ(g.lanes.y0, 65 + inset);
  EXPECT_FLOAT_EQ(g.lanes.y1, 372 - inset);
  EXPECT_EQ(g.bars, 1u);
  // 0.26 octaves are 3.12 semitones, which land on 3, that is 0.25.
  EXPECT_FLOAT_EQ(g.pitch_at(g.y_of(0.26f)), 0.25f) << "pointer pitches land on semitones";
  EXPECT_EQ(Geom::of({0, 0, 600, 400}, -1.75f, 0.25f, 2.6f).bars, 3u);
  // An upside-down window still gets a span above zero.
  EXPECT_EQ(Geom::of({0, 0, 600, 400}, 0, -1, 0).hi, 1e-6f) << "hi raised above lo";
}

TEST(ClipScope, TheMagnetReachesAtMostSixPointsOrAThirdOfACell) {
  struct Case {
    uint64_t steps;
    float off_points;  // from the line at step 1
    bool pulled;
  };
  // Over 320 points, 16 steps make 20-point cells, where the limit lies at six points. With 64
  // steps a cell is 5 points and the limit falls between 1.7 and 1.8. Zero steps means no grid, so
  // even a tenth of a point is not pulled.
  const Case cases[] = {{16, 5.9f, true}, {16, 6.1f, false}, {64, 1.7f, true}, {64, 1.8f, false}, {0, 0.1f, false}};
  for (const Case& c : cases) {
    // The fallback keeps the case with zero steps from dividing by zero. It is the line a
    // sixteenth grid would have, so a pull there would show.
    const float line = c.steps ? 1.0f / static_cast<float>(c.steps) : 0.0625f;
    const float t = line + c.off_points / 320.0f;
    // A pulled time equals the line exactly, and an unpulled one comes back unchanged; that is why
    // a plain comparison will do.
    EXPECT_EQ(magnet(c.steps, t, 320.0f) == line, c.pulled) << c.steps << " " << c.off_points;
  }
  EXPECT_TRUE(std::isnan(magnet(16, std::nanf(""), 320.0f)));
  EXPECT_EQ(magnet(16, 0.07f, 0.0f), 0.07f) << "no width";
}

TEST(ClipScope, NoteHitTests) {
  const Geom g = Geom::of({0, 0, 634, 400}, -1.75f, 0.25f, 1.0f);  // lanes 600 wide from x 34
  const float y = g.y_of(0.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  {
    // The note runs from 0.9 to 1.2 and is hit in two segments, 0.9 to 1 and 0 to 0.2. The second
    // value of a hit says whether the point lies in the right edge zone.
    const std::vector<NoteEvent> notes{n(0.9f, 0.3f, 0)};
    const auto wrapped = note_at(g, notes, {g.x_of(0.1f), y});
    ASSERT_TRUE(wrapped) << "the wrap segment [0, 0.2]";
    EXPECT_EQ(wrapped->first, 0u);
    EXPECT_FALSE(wrapped->second);
    EXPECT_TRUE(note_at(g, notes, {g.x_of(0.95f), y}));
    EXPECT_FALSE(note_at(g, notes, {g.x_of(0.5f), y}));
  }
  // A length that is zero, negative or not finite makes a note silent: it cannot be pressed, and a
  // band over the whole view does not take it.
  for (const float len : {0.0f, -0.2f, nan, std::numeric_limits<float>::infinity()}) {
    const std::vector<NoteEvent> silent{n(0.2f, len, 0)};
    EXPECT_FALSE(note_at(g, silent, {g.x_of(0.2f) + 1, y})) << len;
    EXPECT_FALSE(note_in_band(g, silent[0], {0, 0, 634, 400})) << len;
  }
  const std::vector<NoteEvent> lost_pitch{n(0.2f, 0.2f, nan)};
  EXPECT_FALSE(note_at(g, lost_pitch, {g.x_of(0.3f), g.lanes.y1}));
  {
    // The notes cover 0.1 to 0.5 and 0.3 to 0.7. At 0.35 both are hit and the higher index is
    // returned; at 0.2 there is just the first.
    const std::vector<NoteEvent> overlapping{n(0.1f, 0.4f, 0), n(0.3f, 0.4f, 0)};
    EXPECT_EQ(note_at(g, overlapping, {g.x_of(0.35f), y})->first, 1u) << "the later wins";
    EXPECT_EQ(note_at(g, overlapping, {g.x_of(0.2f), y})->first, 0u);
  }
  {
    const std::vector<NoteEvent> tiny{n(0.5f, 0.001f, 0)};  // 0.6 points: hit 2 wide
    const float xs = g.x_of(0.5f);
    EXPECT_TRUE(note_at(g, tiny, {xs + 1.9f, y}));
    EXPECT_FALSE(note_at(g, tiny, {xs + 2.1f, y}));
    // The zone is a third of the hit width and at most five points. For a hit 2 points wide it
    // starts at 1.33, between the 1.2 and 1.4 tried here; for 300 points it is the full five.
    EXPECT_TRUE(note_at(g, tiny, {xs + 1.4f, y})->second) << "edge zone 2/3 of a point";
    EXPECT_FALSE(note_at(g, tiny, {xs + 1.2f, y})->second);
    const std::vector<NoteEvent> wide{n(0.0f, 0.5f, 0)};  // 300 points: edge zone 5
    EXPECT_TRUE(note_at(g, wide, {g.x_of(0.5f) - 4.9f, y})->second);
    EXPECT_FALSE(note_at(g, wide, {g.x_of(0.5f) - 5.1f, y})->second);
  }
  EXPECT_FALSE(note_at(g, std::vector<NoteEvent>{n(0, 0.5f, 0)}, {20, y})) << "the key column";
  // The band covers 0.05 to 0.06, which lies in the segment after the wrap and not in the one at
  // the note's start.
  EXPECT_TRUE(note_in_band(g, n(0.9f, 0.3f, 0), {g.x_of(0.05f), y - 1, g.x_of(0.06f), y + 1})) << "wrap segment";
}

TEST(ClipScope, Readings) {
  EXPECT_EQ(snap_reading(Snap{"1/16", 16, 13}, false), "snap 1/16 \u00b7 \u2318 suspends it");
  EXPECT_EQ(snap_reading(std::nullopt, false), "snap off");
  EXPECT_EQ(snap_reading(Snap{"1/16", 16, 13}, true), "snap off (\u2318 held)");
  const std::vector<NoteEvent> six{n(0, .1f, 0.25f), n(0, .1f, 0),   n(0, .1f, -0.75f),
                                   n(0, .1f, 1.0f),  n(0, .1f, 0.5f), n(0, .1f, -1.0f)};
  EXPECT_EQ(selection_reading(six, {}), "0 notes selected");
  // Index 9 has no note. It adds no name, but the count is that of the selection and stays 2.
  EXPECT_EQ(selection_reading(six, std::vector<uint32_t>{1, 9}), "A4 \u00b7 2 notes selected");
  // Names are sorted by pitch, not by selection order. Four are shown, and the two highest, D#5
  // and A5, become "+2".
  EXPECT_EQ(selection_reading(six, std::vector<uint32_t>{0, 1, 2, 3, 4, 5}), "A3 C4 A4 C5 +2 \u00b7 6 notes selected");
  // 0.6 of four bars is 2.4 bars in, which is the third bar.
  EXPECT_EQ(note_reading(n(0.6f, 0.1f, 0, 0.5f), 4), "A4 \u00b7 50% \u00b7 bar 3");
  EXPECT_EQ(note_reading(n(-0.1f, 0.1f, 0), 1), "A4 \u00b7 80% \u00b7 bar 1");
}

TEST(ClipScope, PaintsBarsNumbersAndNotes) {
  paint::RecordingPainter p;
  NoteLane lane;
  lane.positions = Positions::Free;
  lane.notes = {n(0.1f, 0.1f, 0, 0.5f), n(0.5f, 0.1f, 0)};
  ScopeView view;
  // The view holds a pointer, so the lane has to live until draw returns.
  view.lane = &lane;
  view.selection = {1};
  view.colour = Color32::rgb(0x3fcbb4);
  view.bars = 64;
  // The playhead counts on past one cycle. 1.5 is drawn at 0.5, which is x 34 + 100 = 134.
  view.playhead = 1.5f;
  draw(p, {0, 0, 234, 200}, view);  // lanes 200 wide
  std::vector<float> bar_lines;
  size_t beats = 0;
  bool playhead = false;
  for (const Shape& s : p.of(Shape::Kind::Line)) {
    // Matching x values keep vertical lines and leave out horizontal ones of the same colour. The
    // offset of 34 is the key column.
    if (s.stroke.colour == Color32::stored(0x20, 0x21, 0x21, 0x24) && s.points[0].x == s.points[1].x) bar_lines.push_back(s.points[0].x - 34);
    beats += s.stroke.colour == Color32::stored(0x17, 0x18, 0x18, 0x1a);
    playhead = playhead || (s.stroke.colour == kPlayhead && s.points[0].x == 134.0f);
  }
  // A bar is 3.125 points wide, too narrow for a line at each. Lines at bars 2, 4 and so on to 62
  // make 31, spaced 6.25 points; numbers come at every eighth bar, 25 points apart. Beat lines are
  // dropped altogether.
  ASSERT_EQ(bar_lines.size(), 31u) << "every second bar";
  EXPECT_FLOAT_EQ(bar_lines[0], 6.25f);
  EXPECT_EQ(beats, 0u);
  EXPECT_TRUE(playhead);
  std::vector<std::string> numbers;
  for (const Shape& s : p.of(Shape::Kind::Text))
    if (s.font == paint::proportional(9.0f) && s.text.find_first_not_of("0123456789") == std::string::npos) numbers.push_back(s.text);
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "9", "17", "25", "33", "41", "49", "57"}));

  const Color32 plain = view.colour.times(0.75f);
  const Color32 picked = selected_colour(view.colour);
  EXPECT_EQ(picked.a, 255);
  // The picked colour lies four fifths of the way from the plain one to 244, rounded to the
  // nearest whole value.
  EXPECT_EQ(picked.r, static_cast<uint8_t>(std::floor(plain.r + (244 - plain.r) * 0.8f + 0.5f)));
  std::vector<Color32> fills;
  for (const Shape& s : p.of(Shape::Kind::RectFilled)) fills.push_back(s.fill);
  // The fill's strength is 0.55 + 0.45 × velocity: 0.775 for the note at 0.5, and 0.91 for the
  // other, whose unset velocity counts as 0.8.
  EXPECT_NE(std::find(fills.begin(), fills.end(), plain.times(0.55f + 0.45f * 0.5f)), fills.end());
  EXPECT_NE(std::find(fills.begin(), fills.end(), picked.times(0.55f + 0.45f * 0.8f)), fills.end());
  EXPECT_NE(std::find(fills.begin(), fills.end(), kSelectedRing), fills.end()) << "the selected note's ring";
}

TEST(ClipScope, AWildPitchNeitherHangsNorConverts) {
  paint::RecordingPainter p;
  NoteLane lane;
  lane.notes = {n(0.1f, 0.1f, 1e9f), n(0.3f, 0.1f, std::numeric_limits<float>::quiet_NaN())};
  ScopeView view;
  view.lane = &lane;
  // A window a billion octaves high would mean billions of rows if each were walked.
  view.window = {-1.75f, 1e9f};
  draw(p, {0, 0, 400, 300}, view);
  size_t labels = 0;
  for (const Shape& s : p.of(Shape::Kind::Text)) labels += s.text.find_first_of("ABCDEFG") == 0;
  // One name for each octave over the 255 semitones from -127 to 127 is at most 22.
  EXPECT_LE(labels, 22u) << "within ±127 semitones";
  EXPECT_EQ(p.of(Shape::Kind::RectFilled).size(), 1u) << "the NaN pitch is not drawn";
}

}  // namespace
}  // namespace vesk::editor::canvas::clip_scope
