// Display blocks: how display states fold frames (held peaks, smoothed spectra, a change of kind),
// the level meter and its peak label, the spectrum painter's band, bars and caps, and the VU,
// scope, XY and spectrum bodies, each also fed a frame that is not all finite numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "block_rig.hpp"
#include "vesk_view/body/display.hpp"
#include "vesk_view/paint/meter.hpp"
#include "vesk_view/paint/spectrum.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::paint {
namespace {

using K = Shape::Kind;
using telemetry::DisplayFrame;
using telemetry::DisplayKind;
// NaN compares false with everything, itself included, so the tests that feed these two constants
// expect a finite result or a missing shape instead of comparing against the constant.
constexpr float kDisplayNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kDisplayInf = std::numeric_limits<float>::infinity();

// The arguments alternate peak and RMS, left channel first. `valid` is what `absorb` folds into
// the sticky flag. It defaults to 1, so a test that wants the flag down has to pass 0.
DisplayFrame levels_frame(float lp, float lr, float rp, float rr, uint8_t valid = 1) {
  DisplayFrame f = DisplayFrame::of(DisplayKind::Levels);
  f.content.levels = {{lp, lr}, {rp, rr}, valid};
  return f;
}

// Fills the half-open range [first, end), so bin `end` is already outside the band. The index is
// not checked against the bin array, and bins outside the range stay as `DisplayFrame::of` left
// them.
DisplayFrame spectrum_frame(float peak, float rms, uint16_t first = 0, uint16_t end = 128) {
  DisplayFrame f = DisplayFrame::of(DisplayKind::Spectrum);
  for (size_t i = first; i < end; ++i) f.content.spectrum.bins[i] = {peak, rms};
  f.content.spectrum.first = first;
  f.content.spectrum.end = end;
  return f;
}

// ---- Folding ----

TEST(DisplayState, LevelsHoldTheirPeaksDecayingByThreePercentAFrame) {
  DisplayState s;
  // The hold starts from zero and takes the first peak even though this frame's flag is down. The
  // flag and the hold are folded independently.
  s.absorb(levels_frame(0.8f, 0.4f, 0.5f, 0.2f, 0));
  EXPECT_FALSE(s.levels.sticky);
  // The old hold decays first and then competes with the new peak. On the left 0.8 × 0.97 = 0.776
  // beats 0.1; on the right 0.5 × 0.97 = 0.485 loses to 0.6.
  s.absorb(levels_frame(0.1f, 0.05f, 0.6f, 0.3f, 1));
  EXPECT_TRUE(s.levels.sticky);
  EXPECT_FLOAT_EQ(s.levels.left.held, 0.8f * 0.97f);
  EXPECT_FLOAT_EQ(s.levels.left.peak, 0.1f);
  EXPECT_FLOAT_EQ(s.levels.left.rms, 0.05f);
  EXPECT_FLOAT_EQ(s.levels.right.held, 0.6f);
  // Neither non-finite peak may enter the hold, since an infinity would decay to infinity forever.
  // The left goes from 0.776 to about 0.753 and the right from 0.6 to 0.582.
  s.absorb(levels_frame(kDisplayNaN, kDisplayNaN, kDisplayInf, 0.3f, 0));
  EXPECT_TRUE(s.levels.sticky) << "the flag stays once set";
  EXPECT_FLOAT_EQ(s.levels.left.held, 0.8f * 0.97f * 0.97f) << "a NaN peak keeps the decayed hold";
  EXPECT_FLOAT_EQ(s.levels.right.held, 0.6f * 0.97f) << "an infinite peak does not pin the hold";
  EXPECT_EQ(s.frames, 3u);
  EXPECT_EQ(s.kind(), DisplayKind::Levels);
  // The data accessors answer for the current kind and return null for another, so a caller can
  // use the pointer itself as the test for the kind.
  EXPECT_NE(s.levels_data(), nullptr);
  EXPECT_EQ(s.spectrum_data(), nullptr);
}

TEST(DisplayState, SpectraHoldPeaksAndSmoothTheRmsHalfWayUnderTheHold) {
  DisplayState s;
  // Smoothing moves half way from the old value to the new RMS. From zero, 0.4 gives 0.2, which is
  // under the hold of 0.5 and so is not capped. Bin 0 lies below the band's first bin, 3, and
  // stays at zero.
  s.absorb(spectrum_frame(0.5f, 0.4f, 3, 90));
  EXPECT_EQ(s.spectrum.low, 3);
  EXPECT_EQ(s.spectrum.high, 90);
  EXPECT_FLOAT_EQ(s.spectrum.held[5], 0.5f);
  EXPECT_FLOAT_EQ(s.spectrum.smoothed[5], 0.2f);
  EXPECT_FLOAT_EQ(s.spectrum.held[0], 0.0f);
  // Spectrum holds decay by a tenth a frame, faster than the level meters: 0.5 becomes 0.45, above
  // the new peak of 0.1. Half way from 0.2 to 0.9 is 0.55, which the cap at the hold brings down
  // to 0.45.
  s.absorb(spectrum_frame(0.1f, 0.9f, 3, 90));
  EXPECT_FLOAT_EQ(s.spectrum.held[5], 0.45f);
  EXPECT_FLOAT_EQ(s.spectrum.smoothed[5], 0.45f) << "min(held, 0.2 + 0.35)";
  // The hold decays once more, 0.45 × 0.9 = 0.405. Averaging with a NaN RMS yields NaN, which
  // would stay in the smoothed bin for every later frame if it were stored.
  s.absorb(spectrum_frame(kDisplayNaN, kDisplayNaN, 3, 90));
  EXPECT_FLOAT_EQ(s.spectrum.held[5], 0.405f) << "a NaN peak leaves the decayed value";
  EXPECT_FLOAT_EQ(s.spectrum.smoothed[5], 0.405f) << "a NaN result becomes the hold";
}

TEST(DisplayState, AnotherKindStartsAfresh) {
  DisplayState s;
  s.absorb(levels_frame(0.9f, 0.5f, 0.9f, 0.5f));
  s.absorb(spectrum_frame(0.5f, 0.4f));
  EXPECT_EQ(s.kind(), DisplayKind::Spectrum);
  EXPECT_FLOAT_EQ(s.spectrum.smoothed[0], 0.2f) << "the first bars show half the RMS";
  // The old hold of 0.9 is gone as soon as the kind changes, not when levels next arrive.
  EXPECT_FLOAT_EQ(s.levels.left.held, 0.0f);
  // The earlier levels frame had its flag up, so a lowered flag here proves that the change of
  // kind cleared it. Had the hold survived, even one decay of 0.9 would leave 0.873 and hide the
  // new 0.3.
  s.absorb(levels_frame(0.3f, 0.1f, 0.3f, 0.1f, 0));
  EXPECT_FALSE(s.levels.sticky);
  EXPECT_FLOAT_EQ(s.levels.left.held, 0.3f) << "the levels start from zeros";
  EXPECT_FLOAT_EQ(s.spectrum.held[0], 0.0f);
  DisplayFrame scope = DisplayFrame::of(DisplayKind::Scope);
  scope.content.scope.columns[7] = {-0.5f, 0.25f};
  scope.content.scope.count = 300;
  s.absorb(scope);
  ASSERT_NE(s.scope(), nullptr);
  EXPECT_EQ(s.scope()->columns[7], (telemetry::ScopeColumn{-0.5f, 0.25f}));
  EXPECT_EQ(s.xy(), nullptr);
  EXPECT_EQ(s.levels_data(), nullptr);
}

// ---- The meter ----

struct MeterCase {
  const char* what;
  // Linear amplitudes, not decibels, in the order `meter::Levels` takes them.
  float peak, rms, held;
};

TEST(Meter, TheWellZoneLinesBarBandAndHold) {
  // The four numbers are the left, top, right and bottom edges, not a width and height. The scale
  // covers 60 dB, so a level of d dB gives f = 1 + d / 60: −6 dB is 0.9 and −1 dB is 0.983.
  const Rect r{10, 20, 20, 120};  // 100 tall: a fraction f sits at 120 − 100 f
  RecordingPainter p;
  // −6 dB RMS and −1 dB peak: a yellow bar to 0.9 and a red band to 0.983.
  meter::draw(p, r, meter::Levels{std::pow(10.0f, -1.0f / 20), std::pow(10.0f, -6.0f / 20), 1.0f});
  // Paint order is the well, the RMS bar, then the band from RMS to peak; the indices below depend
  // on it.
  const std::vector<Shape> fills = p.of(K::RectFilled);
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_EQ(fills[0].fill, Color32::rgb(0x353b42));
  EXPECT_EQ(fills[0].radius, 2.0f);
  EXPECT_EQ(fills[1].fill, Color32::rgb(0xd4b943));
  // The bar is inset by one point on each side, so its top is at 31 rather than 30 and its x runs
  // from 11 to 19.
  EXPECT_NEAR(fills[1].points[0].y, 120 - 90 + 1, 1e-3);
  EXPECT_EQ(fills[1].points[1].y, 119.0f);
  EXPECT_EQ(fills[1].points[0].x, 11.0f);
  EXPECT_EQ(fills[1].points[1].x, 19.0f);
  EXPECT_EQ(fills[2].fill, Color32::rgb(0xe05a4e).times(0.35f));
  // The band has the same inset at both ends, from 22.667 down to 29, which leaves a two-point gap
  // above the bar's top at 31.
  EXPECT_NEAR(fills[2].points[0].y, 120 - 98.3333f + 1, 1e-3);
  EXPECT_NEAR(fills[2].points[1].y, 120 - 90 - 1, 1e-3);
  const std::vector<Shape> lines = p.of(K::Line);
  ASSERT_EQ(lines.size(), 3u);
  // The zone lines sit at fractions 0.8 and 0.95, which are −12 dB and −3 dB. The colours agree
  // with them: the −6 dB bar falls between the lines and is yellow, the −1 dB peak lies above both
  // and its band is red.
  EXPECT_EQ(lines[0].points[0].y, 40.0f);
  EXPECT_EQ(lines[1].points[0].y, 25.0f);
  EXPECT_EQ(lines[0].stroke, (Stroke{1.0f, Color32::stored(0x23, 0x23, 0x24, 0x26)}));
  EXPECT_EQ(lines[2].stroke, (Stroke{1.5f, Color32::rgb(0xe05a4e)})) << "the hold line at 0 dB";
  EXPECT_EQ(lines[2].points[0].y, 20.0f);
  const std::vector<Shape> outline = p.of(K::RectStroked);
  ASSERT_EQ(outline.size(), 1u);
  EXPECT_EQ(outline[0].stroke, (Stroke{1.0f, Color32::rgb(0x353b42)}));
}

TEST(Meter, FullScaleIsRedToTheTopAndSilenceShowsNothingAboveTheFloor) {
  const Rect r{0, 0, 10, 60};
  {
    RecordingPainter p;
    // With 60 points for 60 dB, full scale reaches y = 0 and the inset moves the bar's top to 1.
    // The band between equal peak and RMS has no height and must be skipped rather than drawn
    // inverted by its insets.
    meter::draw(p, r, meter::Levels{1.0f, 1.0f, 1.0f});
    const std::vector<Shape> fills = p.of(K::RectFilled);
    ASSERT_EQ(fills.size(), 2u) << "no band where peak and RMS meet";
    EXPECT_EQ(fills[1].fill, Color32::rgb(0xe05a4e));
    EXPECT_EQ(fills[1].points[0].y, 1.0f);
  }
  // Each of these inputs would put a minus infinity or a NaN into the decibel conversion, or lies
  // under the silence threshold, so all of them must end in the same picture as no reading.
  for (const MeterCase& c : {MeterCase{"zeros", 0, 0, 0}, MeterCase{"under 1e-6", 5e-7f, 5e-7f, 5e-7f},
                             MeterCase{"negative", -1, -1, -1}, MeterCase{"not a number", kDisplayNaN, kDisplayNaN, kDisplayNaN}}) {
    RecordingPainter p;
    meter::draw(p, r, meter::Levels{c.peak, c.rms, c.held});
    EXPECT_EQ(p.of(K::RectFilled).size(), 1u) << c.what << ": the well alone";
    EXPECT_EQ(p.of(K::Line).size(), 2u) << c.what << ": the zone lines, no hold";
  }
  RecordingPainter without;
  // A missing reading still gets the well, both zone lines and the outline, so the block keeps its
  // shape before data arrives.
  meter::draw(without, r, std::nullopt);
  EXPECT_EQ(without.of(K::RectFilled).size(), 1u);
  EXPECT_EQ(without.of(K::Line).size(), 2u);
  EXPECT_EQ(without.of(K::RectStroked).size(), 1u);
}

TEST(Meter, ThePeakLabelHasOneDecimalAndSilenceReadsMinusInfinity) {
  // 20 × log10(0.5) is −6.02, shown with one decimal. Peaks over full scale are not clamped, and a
  // positive value carries no plus sign.
  EXPECT_EQ(meter::peak_text(0.5f), "-6.0 dB");
  EXPECT_EQ(meter::peak_text(1.0f), "0.0 dB");
  EXPECT_EQ(meter::peak_text(2.0f), "6.0 dB");
  // The silent text uses the true minus sign U+2212 and has no unit, while the numeric labels use
  // the ASCII hyphen; a comparison against "-inf" would fail.
  for (const std::optional<float> silent : {std::optional<float>{}, std::optional<float>{0.0f},
                                            std::optional<float>{-0.5f}, std::optional<float>{kDisplayNaN}})
    EXPECT_EQ(meter::peak_text(silent), "\u2212inf");
  RecordingPainter p;
  meter::peak_label(p, 0.5f, {50, 30});
  ASSERT_EQ(p.shapes.size(), 1u);
  EXPECT_EQ(p.shapes[0].text, "-6.0 dB");
  EXPECT_EQ(p.shapes[0].font, proportional(8));
  EXPECT_EQ(p.shapes[0].fill, Color32::stored(0xba, 0xbd, 0xbf, 0xcc));
  // Centred: the recording measures 7 characters × 4 wide, 8 tall.
  EXPECT_EQ(p.shapes[0].points[0], (Pt{50 - 14, 26}));
}

// ---- The spectrum painter ----

TEST(SpectrumPainter, TheBandShadesOnlyWhatLiesOutsideIt) {
  const Rect r{0, 0, 128, 80};
  const Color32 ink = Color32::rgb(0x3fcbb4);
  DisplayState whole;
  whole.absorb(spectrum_frame(0.0f, 0.0f, 0, 128));
  RecordingPainter a;
  spectrum::draw(a, r, whole.spectrum_data(), ink);
  EXPECT_TRUE(a.of(K::RectFilled).empty()) << "silent bins and no shading";
  // A band that covers every bin adds neither a shade nor an edge line, which gives the count of
  // six that the next case is measured against.
  EXPECT_EQ(a.of(K::Line).size(), 6u) << "the grids alone";
  DisplayState low;
  low.absorb(spectrum_frame(0.0f, 0.0f, 10, 128));
  RecordingPainter b;
  spectrum::draw(b, r, low.spectrum_data(), ink);
  const std::vector<Shape> fills = b.of(K::RectFilled);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].points, (std::vector<Pt>{{0, 0}, {10, 80}}));
  EXPECT_EQ(fills[0].fill, Color32::stored(0x0c, 0x0d, 0x0e, 0x8c));
  const std::vector<Shape> lines = b.of(K::Line);
  // The band's edge at bin 10 adds one line, and it is painted before the grid. The first grid
  // line is therefore at index 1 here.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].points, (std::vector<Pt>{{10, 0}, {10, 80}}));
  EXPECT_EQ(lines[0].stroke.colour, Color32::stored(0x20, 0x21, 0x21, 0x24));
  EXPECT_NEAR(lines[1].points[0].x, 0.23299f * 128, 1e-3);
  // A band claimed past the last bin is cut there: only the low side is shaded, inside the body.
  spectrum::Spectrum wide;
  wide.low = 100;
  wide.high = 300;
  RecordingPainter c;
  spectrum::draw(c, r, &wide, ink);
  const std::vector<Shape> shades = c.of(K::RectFilled);
  ASSERT_EQ(shades.size(), 1u);
  EXPECT_EQ(shades[0].points, (std::vector<Pt>{{0, 0}, {100, 80}}));
}

TEST(SpectrumPainter, BarsAndCapsFollowTheLevelsOnAnEightyDecibelScale) {
  const Rect r{0, 0, 128, 80};  // a bin a point wide; one decibel a point
  const Color32 ink = Color32::rgb(0x3fcbb4);
  spectrum::Spectrum data;
  data.low = 0;
  data.high = 4;
  // On this scale y is the level's distance below 0 dB, so −20 dB lies at y = 20. Bin 3 pairs a
  // NaN hold with a finite smoothed value of 0.5: a bad hold suppresses the bar as well as the
  // cap.
  data.held = {std::pow(10.0f, -20.0f / 20), std::pow(10.0f, -85.0f / 20), std::pow(10.0f, -20.0f / 20),
               kDisplayNaN};
  data.smoothed = {std::pow(10.0f, -40.0f / 20), 0.0f, std::pow(10.0f, -20.3f / 20), 0.5f};
  RecordingPainter p;
  spectrum::draw(p, r, &data, ink);
  std::vector<Shape> fills = p.of(K::RectFilled);
  ASSERT_EQ(fills.size(), 5u) << "the shade right of the band; bins 1 (under −80 dB) and 3 (not a number) draw nothing";
  EXPECT_EQ(fills[0].points, (std::vector<Pt>{{4, 0}, {128, 80}}));
  // Dropping the shade leaves pairs of bar and cap, so bin 0 is at indices 0 and 1 and bin 2 at 2
  // and 3.
  fills.erase(fills.begin());
  // Bin 0: the bar up to −40 dB, the cap a point tall at −20 dB.
  EXPECT_EQ(fills[0].fill, ink.times(0.34f));
  EXPECT_NEAR(fills[0].points[0].y, 40, 1e-3);
  EXPECT_EQ(fills[1].fill, ink);
  EXPECT_NEAR(fills[1].points[0].y, 20, 1e-3);
  EXPECT_NEAR(fills[1].points[1].y, 21, 1e-3);
  // Bin 2: the bar 0.3 below the peak; the cap stops at the bar's top.
  EXPECT_EQ(fills[2].points[0].x, 2.0f);
  // The bar's top is at 20.3, so a full one-point cap would reach 21 and overlap the bar by 0.7.
  // It is cut to 0.3 tall.
  EXPECT_NEAR(fills[3].points[0].y, 20, 1e-3);
  EXPECT_NEAR(fills[3].points[1].y, fills[2].points[0].y, 1e-3);
  for (const Shape& s : fills) EXPECT_LE(s.points[0].y, s.points[1].y);
}

// ---- The bodies ----

struct DisplayRig : rigs::BlockRig<DisplayRig> {
  const ModuleSpec& spec;
  RecordingPainter painter;
  DisplayState state;
  Rect rect{0, 0, 100, 88};

  // The registry's result is dereferenced without a check, so `kind` must be a registered name.
  // `spec` refers to the registry's entry and is not a copy.
  explicit DisplayRig(std::string_view kind) : spec(*nodes::shared_registry().get(kind)) { make_node(spec); }
  // Returns the painter's own list, which the next call clears and refills; take a size or a copy
  // before drawing again. Passing false for `with_state` hands the body a null display, as for a
  // block that has received no frame.
  const std::vector<Shape>& draw(const body::Body& b, bool with_state = true) {
    painter.shapes.clear();
    b.draw(body::Cx{.rect = rect,
                    .display = with_state ? &state : nullptr,
                    .painter = painter,
                    .spec = spec,
                    .node = node,
                    .live = live,
                    .ink = Color32::rgb(0x3fcbb4)});
    return painter.shapes;
  }
};

TEST(VuBody, TwoMetersBesideTheScaleAndEmptyMetersBeforeTheFirstLevels) {
  DisplayRig rig("vu");
  // A null display and a state that has absorbed nothing must look the same, so both passes share
  // one set of expectations.
  for (const bool with_state : {false, true}) {
    const std::vector<Shape>& shapes = rig.draw(body::display::vu_body, with_state);
    std::vector<Shape> wells;
    std::vector<std::string> labels;
    for (const Shape& s : shapes) {
      if (s.kind == K::RectFilled) wells.push_back(s);
      if (s.kind == K::Text) {
        labels.push_back(s.text);
        EXPECT_EQ(s.font, proportional(9));
        EXPECT_EQ(s.fill, Color32::stored(0x80, 0x82, 0x83, 0x8c));
      }
    }
    ASSERT_EQ(wells.size(), 2u) << "empty meters";
    EXPECT_EQ(wells[0].points, (std::vector<Pt>{{29, 0}, {39, 88}}));
    EXPECT_EQ(wells[1].points, (std::vector<Pt>{{61, 0}, {71, 88}}));
    EXPECT_EQ(labels, (std::vector<std::string>{"0", "-12", "-24", "-36", "-48", "-60"}));
  }
  // Levels with the flag down still show empty meters; once a frame carried a reading, the levels.
  rig.state.absorb(levels_frame(0.5f, 0.25f, 0.5f, 0.25f, 0));
  EXPECT_EQ(rig.draw(body::display::vu_body).size(), rig.draw(body::display::vu_body, false).size());
  // RMS 0.25 is about −12 dB and peak 0.5 about −6 dB, far enough apart for both a bar and a band
  // on the left. The right hold survives from the previous frame as 0.5 × 0.97, which is why the
  // check counts fills and not all shapes.
  rig.state.absorb(levels_frame(0.5f, 0.25f, kDisplayNaN, kDisplayNaN, 1));
  size_t fills = 0;
  for (const Shape& s : rig.draw(body::display::vu_body)) {
    fills += s.kind == K::RectFilled;
    for (const Pt& pt : s.points) EXPECT_TRUE(std::isfinite(pt.x) && std::isfinite(pt.y));
  }
  EXPECT_EQ(fills, 2u + 2u + 0u) << "the wells, the left bar and band; the NaN right meter stays empty";
}

TEST(ScopeBody, ColumnsTouchAcrossAFallingEdgeAndTheMidpointsMakeOnePath) {
  DisplayRig rig("scope");
  rig.rect = {0, 0, 256, 68};  // a point per column; a = 33, centre 34
  DisplayFrame f = DisplayFrame::of(DisplayKind::Scope);
  for (size_t i = 0; i < 256; ++i) f.content.scope.columns[i] = i < 128 ? telemetry::ScopeColumn{0.9f, 1.0f}
                                                                         : telemetry::ScopeColumn{-1.0f, -0.9f};
  // The midpoint of this column is NaN + ∞, which is NaN. It sits in the middle of the trace so
  // that a painter that rejects a path for one bad point is caught.
  f.content.scope.columns[200] = {kDisplayNaN, kDisplayInf};
  // The claimed count is twice the number of columns, yet the body must draw 256 and not read
  // beyond them.
  f.content.scope.count = 512;
  const size_t grid = rig.draw(body::display::scope_body).size();
  EXPECT_EQ(grid, 6u) << "the grid alone before a trace";
  rig.state.absorb(f);
  const std::vector<Shape>& shapes = rig.draw(body::display::scope_body);
  std::vector<Shape> columns;
  // Points into the painter's list, so it is valid until the rig draws again.
  const Shape* path = nullptr;
  for (const Shape& s : shapes) {
    // Grid lines are of the same kind, so the ink colour is what tells the trace's columns from
    // them.
    if (s.kind == K::Line && s.stroke.colour == Color32::rgb(0x3fcbb4)) columns.push_back(s);
    if (s.kind == K::Polyline) path = &s;
  }
  ASSERT_EQ(columns.size(), 256u);
  // Column 128 falls from the previous column's minimum (0.9) to its own (−1).
  EXPECT_NEAR(columns[128].points[0].y, 34 - 0.9f * 33, 1e-3);
  // Alone, this column would span y = 63.7 to 67. Stretching it up to 4.3, where the previous
  // column ends, closes the gap that a steep edge would otherwise leave.
  EXPECT_NEAR(columns[128].points[1].y, 34 + 33, 1e-3);
  EXPECT_EQ(columns[128].points[0].x, 128.5f);
  EXPECT_EQ(columns[128].stroke.width, 1.0f);
  ASSERT_NE(path, nullptr) << "a NaN column must not cost the whole path";
  EXPECT_EQ(path->points.size(), 256u);
  EXPECT_EQ(path->stroke.width, 1.2f);
  // The path runs through the mean of each column's two values: (0.9 + 1.0) / 2 = 0.95, which
  // gives y = 2.65.
  EXPECT_NEAR(path->points[10].y, 34 - 0.95f * 33, 1e-3);
  EXPECT_EQ(path->points[200].y, 34.0f) << "NaN + ∞ reads as the centre";
}

TEST(XyBody, AtMost512DotsInTheFadedInkAndNoNonFinitePoint) {
  DisplayRig rig("xy");
  DisplayFrame f = DisplayFrame::of(DisplayKind::Xy);
  for (auto& pt : f.content.xy.points_buf) pt = {0.5f, -0.5f};
  // Infinite coordinates keep a direction and can be clamped to ±1, whereas the NaN in the next
  // point has none, so that point is dropped.
  f.content.xy.points_buf[0] = {kDisplayInf, -kDisplayInf};
  f.content.xy.points_buf[1] = {kDisplayNaN, 0.0f};
  f.content.xy.count = 600;
  rig.state.absorb(f);
  // `of` gives a separate list of the circles, so the dots can be indexed without the grid's
  // shapes between them.
  const std::vector<Shape> dots = [&] {
    rig.draw(body::display::xy_body);
    return rig.painter.of(K::CircleFilled);
  }();
  ASSERT_EQ(dots.size(), 511u) << "512 claimed points drawn, the NaN one left out";
  // The square of 88 centred at (50, 44), radius 43.
  EXPECT_EQ(dots[0].points[0], (Pt{50 + 43, 44 + 43})) << "infinities clamp to the edge";
  // Index 1 is the third point of the buffer, because the NaN one before it was left out. The y
  // axis points up: −0.5 lands 21.5 below the centre.
  EXPECT_EQ(dots[1].points[0], (Pt{50 + 21.5f, 44 + 21.5f}));
  EXPECT_EQ(dots[1].radius, 0.9f);
  EXPECT_EQ(dots[1].fill, Color32::rgb(0x3fcbb4).times(0.45f));
}

TEST(SpectrumBody, PaintsTheStatesSpectrumAndOnlyAGridForAnotherKind) {
  DisplayRig rig("spectrum");
  rig.rect = {0, 0, 128, 68};
  rig.state.absorb(levels_frame(0.5f, 0.5f, 0.5f, 0.5f));
  EXPECT_EQ(rig.draw(body::display::spectrum_body).size(), 6u);
  // The fold halves the first RMS to 0.5, so the bar ends about 6 dB below the cap and both have
  // height. The band starts at bin 0, which leaves no left side to shade.
  rig.state.absorb(spectrum_frame(1.0f, 1.0f, 0, 1));
  const std::vector<Shape>& shapes = rig.draw(body::display::spectrum_body);
  size_t fills = 0;
  for (const Shape& s : shapes) fills += s.kind == K::RectFilled;
  EXPECT_EQ(fills, 2u + 1u) << "the band's right side shaded, one bar and its cap";
}

}  // namespace
}  // namespace vesk::editor::paint
