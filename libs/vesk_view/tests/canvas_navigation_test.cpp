// What moves the camera: zooming about the pointer within its limits, the frame's scroll and pinch
// by the input configuration, the wheel-or-trackpad memory, and scroll over a sampler's waveform.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "value_fixture.hpp"
#include "vesk_view/canvas/navigation.hpp"

namespace vesk::editor::canvas {
namespace {

using shell::InputConfig;
using shell::Modifier;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Corners, not a size: x runs from 0 to 800 and y from 40 to 640. That is why a pointer at y 20
// counts as outside the canvas in the table below.
const Rect kCanvas{0, 40, 800, 640};

// Builds one frame's input with the pointer present. A zoom_factor of 1 means no pinch, so unless
// a row passes another value the scroll alone decides.
NavInput at(Pt pointer, Pt scroll, bool wheel, Mods mods = {}, float zoom_factor = 1.0f) {
  NavInput in;
  in.canvas_rect = kCanvas;
  in.pointer = pointer;
  in.scroll = scroll;
  in.wheel = wheel;
  in.mods = mods;
  in.zoom_factor = zoom_factor;
  return in;
}

TEST(CanvasNavigation, ZoomKeepsTheCanvasPointUnderThePointerAndStopsAtItsLimits) {
  const Camera start{{120.0f, -35.0f}, 0.8f};
  const Pt pointer{333.0f, 222.0f};
  const Pt under = to_canvas(start, pointer);
  // The small and large factors push towards the limits. Where the zoom is clamped the pan has to
  // be worked out from the clamped zoom; using the requested factor would let the point slide from
  // under the pointer.
  for (const float factor : {1.3f, 0.7f, 2.0f, 0.05f, 40.0f}) {
    const Camera zoomed = zoom_about(start, pointer, factor);
    const Pt back = to_screen(zoomed, under);
    EXPECT_NEAR(back.x, pointer.x, 1e-4f * std::abs(pointer.x)) << factor;
    EXPECT_NEAR(back.y, pointer.y, 1e-4f * std::abs(pointer.y)) << factor;
    EXPECT_GE(zoomed.zoom, kMinZoom);
    EXPECT_LE(zoomed.zoom, kMaxZoom);
  }
  Camera c = start;
  // Unclamped, 50 steps of 1.5 would multiply the zoom by about 6e8, and 80 steps of 0.6 would
  // take it down by about 2e-18. The exact comparisons below require the camera to land on the
  // limit itself, not near it.
  for (int i = 0; i < 50; ++i) c = zoom_about(c, pointer, 1.5f);
  EXPECT_EQ(c.zoom, kMaxZoom);
  for (int i = 0; i < 80; ++i) c = zoom_about(c, pointer, 0.6f);
  EXPECT_EQ(c.zoom, kMinZoom);
}

// One frame of scroll, by configuration: whether it zooms (about the pointer) or pans by (dx, dy),
// or leaves the camera alone.
TEST(CanvasNavigation, TheFramesScrollZoomsOrPansByTheConfiguration) {
  enum Want { Zooms, ZoomsOut, Pans, Still };
  struct Row {
    const char* what;
    InputConfig config;
    NavInput in;
    Want want;
  };
  const Pt p{400, 300};
  const InputConfig plain;
  InputConfig inverted;
  inverted.invert_zoom = true;
  InputConfig shift_zooms;
  shift_zooms.zoom_modifier = Modifier::Shift;
  InputConfig cmd_zooms;
  cmd_zooms.zoom_modifier = Modifier::Cmd;
  // The pointer is still inside the canvas rectangle here, so it is the flag and not the position
  // that has to stop the scroll.
  NavInput over_popup = at(p, {0, 40}, true);
  over_popup.over_other_layer = true;
  NavInput off_window = at(p, {0, 40}, true);
  // The pointer is optional, and empty stands for no pointer at all, which must be handled before
  // its position is read.
  off_window.pointer.reset();
  // Without a zoom modifier the device decides: wheel zooms, trackpad pans. With one configured,
  // the key decides instead, so a trackpad zooms while it is held and a wheel pans while it is
  // not. One non-finite value voids the whole frame, even when the other axis is a usable 40.
  const std::vector<Row> rows = {
      {"a wheel zooms about the pointer", plain, at(p, {0, 40}, true), Zooms},
      {"a trackpad's scroll of the same size pans", plain, at(p, {0, 40}, false), Pans},
      {"inverted, scrolling up zooms out", inverted, at(p, {0, 40}, true), ZoomsOut},
      {"a pinch zooms with no scroll", plain, at(p, {0, 0}, false, {}, 1.25f), Zooms},
      {"with a zoom modifier held, scroll zooms", shift_zooms, at(p, {0, 40}, false, mods::kShift), Zooms},
      {"with a zoom modifier, a wheel without it pans", shift_zooms, at(p, {0, 40}, true), Pans},
      {"cmd is the platform command key", cmd_zooms, at(p, {0, 40}, false, mods::kCmd), Zooms},
      {"over a popup or panel nothing moves", plain, over_popup, Still},
      {"a pointer outside the canvas moves nothing", plain, at({400, 20}, {0, 40}, true), Still},
      {"no pointer moves nothing", plain, off_window, Still},
      {"no scroll moves nothing", plain, at(p, {0, 0}, true), Still},
      {"a scroll that is not a number", plain, at(p, {kNaN, 40}, true), Still},
      {"an infinite scroll", plain, at(p, {0, kInf}, true), Still},
      {"a zoom factor that is not finite", plain, at(p, {0, 0}, false, {}, kInf), Still},
      {"a pointer that is not a number", plain, at({kNaN, 300}, {0, 40}, true), Still},
  };
  // Starting at zoom 1 makes the resulting zoom equal to the factor, so the last check can read it
  // directly: 40 points of wheel give exp(0.005 * 40) = exp(0.2), about 1.22.
  const Camera start{{50.0f, 60.0f}, 1.0f};
  for (const Row& row : rows) {
    const Camera got = handle_input(start, row.config, row.in);
    switch (row.want) {
      case Zooms:
      case ZoomsOut: {
        if (row.want == Zooms) EXPECT_GT(got.zoom, start.zoom) << row.what;
        else EXPECT_LT(got.zoom, start.zoom) << row.what;
        // The canvas point under the pointer before the frame must still be there afterwards, for
        // zooming in and out alike.
        const Pt under = to_canvas(start, p);
        EXPECT_NEAR(to_screen(got, under).x, p.x, 1e-3f) << row.what;
        EXPECT_NEAR(to_screen(got, under).y, p.y, 1e-3f) << row.what;
        break;
      }
      case Pans:
        EXPECT_EQ(got.zoom, start.zoom) << row.what;
        // Scroll is added to the pan as it is: (50, 60) with a scroll of (0, 40) becomes (50,
        // 100).
        EXPECT_EQ(got.pan, (std::pair{start.pan.first + row.in.scroll.x, start.pan.second + row.in.scroll.y}))
            << row.what;
        break;
      case Still: EXPECT_EQ(got, start) << row.what; break;
    }
  }
  // The wheel's factor is exp(0.005 s).
  EXPECT_FLOAT_EQ(handle_input(start, plain, at(p, {0, 40}, true)).zoom, std::exp(0.2f));
}

TEST(CanvasNavigation, DraggingTheEmptyCanvasPansWithThePanModifier) {
  InputConfig alt_pans;
  alt_pans.pan_modifier = Modifier::Alt;
  const Mods none;
  const Mods alt{.alt = true};
  struct Row {
    InputConfig config;
    Mods mods;
    Pt moved;
    bool pans;
  };
  // A configured modifier is a condition for panning, but with none configured a held key does not
  // block it, as the second row shows. The last two rows have a finite y, which must not be
  // applied on its own.
  const Row rows[] = {
      {InputConfig{}, none, {12, -5}, true},  // no modifier configured: every drag pans
      {InputConfig{}, alt, {12, -5}, true},
      {alt_pans, none, {12, -5}, false},
      {alt_pans, alt, {12, -5}, true},
      {InputConfig{}, none, {std::nanf(""), 1}, false},
      {InputConfig{}, none, {INFINITY, 1}, false},
  };
  for (const Row& row : rows) {
    Camera camera{{100, 50}, 0.5f};
    EXPECT_EQ(drag_pan(camera, row.config, row.mods, row.moved), row.pans);
    // The movement is in screen points and is not divided by the zoom: at zoom 0.5, (100, 50)
    // moved by (12, -5) is (112, 45). A refused drag leaves the camera exactly as it was.
    const Camera want = row.pans ? Camera{{112, 45}, 0.5f} : Camera{{100, 50}, 0.5f};
    EXPECT_EQ(camera, want);
  }
}

TEST(CanvasNavigation, ForAnyFiniteInputTheZoomStaysWithinItsLimits) {
  // A fixed seed, so a failure at step i comes up again on the next run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> scroll(-5000.0f, 5000.0f), pointer(0.0f, 800.0f), factor(0.0f, 50.0f);
  Camera c;
  for (int i = 0; i < 2000; ++i) {
    // y is 40 plus three quarters of a value below 800, which covers the canvas from 40 to 640.
    // Odd steps are a wheel, even ones a trackpad. A scroll of 5000 alone means a factor of
    // exp(25), about 7e10, and the pinch factor can come close to 0.
    const NavInput in = at({pointer(rng), 40.0f + pointer(rng) * 0.75f}, {scroll(rng), scroll(rng)}, (i & 1) != 0,
                           {}, factor(rng));
    // The camera carries over from step to step, so an error in pan or zoom would build up and not
    // be reset.
    c = handle_input(c, InputConfig{}, in);
    ASSERT_GE(c.zoom, kMinZoom) << i;
    ASSERT_LE(c.zoom, kMaxZoom) << i;
    ASSERT_TRUE(std::isfinite(c.pan.first) && std::isfinite(c.pan.second)) << i;
  }
}

TEST(CanvasNavigation, TheScrollDeviceIsRememberedFromTheLastWheelEvent) {
  struct Row {
    std::optional<ScrollUnit> newest;
    bool wheel;
  };
  // Frame by frame: nothing remembered is a trackpad; a line or page event makes it a wheel until
  // a point event arrives; frames without an event keep the answer.
  const std::vector<Row> frames = {
      {std::nullopt, false},      {ScrollUnit::Lines, true}, {std::nullopt, true},  {std::nullopt, true},
      {ScrollUnit::Points, false}, {std::nullopt, false},     {ScrollUnit::Pages, true},
  };
  // Three states: empty until the first event, then wheel or trackpad. scroll_is_a_wheel updates
  // it through the reference, so the frames have to run in order and share this one variable.
  std::optional<bool> memory;
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(scroll_is_a_wheel(memory, frames[i].newest), frames[i].wheel) << i;
}

TEST(CanvasNavigation, AWaveformsWindowZoomsAboutThePointerAndPansWithinTheSample) {
  const Rect band{100, 200, 300, 240};  // 200 points wide
  const InputConfig plain;
  // A wheel over the band's middle zooms in about it.
  const auto in = wave_scroll(WaveView{}, band, plain, at({200, 220}, {0, 40}, true));
  ASSERT_TRUE(in);
  // Zooming in by exp(0.2) divides the span by it, giving about 0.819. The middle of the window
  // stays at 0.5, which puts the start near 0.091.
  EXPECT_NEAR(in->span, 1.0f / std::exp(0.2f), 1e-6f);
  EXPECT_NEAR(in->start + in->span * 0.5f, 0.5f, 1e-6f);
  // Zoomed all the way in it stops at 0.0001; out, at the whole sample.
  WaveView v;
  // Each step divides the span by exp(2), about 7.4, so the limit is reached on the fifth and the
  // rest push against it. The result is dereferenced each time, so wave_scroll has to return a
  // window even when it can zoom no further. The pointer sits at 0.95 of the band, so the window
  // is driven towards the sample's end.
  for (int i = 0; i < 200; ++i) v = *wave_scroll(v, band, plain, at({290, 220}, {0, 400}, true));
  EXPECT_FLOAT_EQ(v.span, 0.0001f);
  EXPECT_GE(v.start, 0.0f);
  EXPECT_LE(v.start + v.span, 1.0f);
  // The way out is anchored near the other edge, at 0.05 of the band, and must still end at
  // exactly the whole sample.
  for (int i = 0; i < 200; ++i) v = *wave_scroll(v, band, plain, at({110, 220}, {0, -400}, true));
  EXPECT_EQ(v, (WaveView{0, 1}));
  // A trackpad's scroll pans by the scroll over the band's width, kept inside the sample.
  const auto panned = wave_scroll(WaveView{0.5f, 0.25f}, band, plain, at({200, 220}, {0, 40}, false));
  ASSERT_TRUE(panned);
  EXPECT_FLOAT_EQ(panned->span, 0.25f);
  // 40 points over a band of 200 is a fifth of the window, and a fifth of 0.25 is 0.05, so the
  // start moves from 0.5 to 0.45.
  EXPECT_FLOAT_EQ(panned->start, 0.5f - 0.25f * 40.0f / 200.0f);
  // Unbounded, this scroll would put the start at 0.7 + 0.25 * 20 = 5.7. It stops at 1 - 0.25 =
  // 0.75, the last start at which the window still fits, and keeps its span.
  EXPECT_EQ(wave_scroll(WaveView{0.7f, 0.25f}, band, plain, at({200, 220}, {0, -4000}, false))->start, 0.75f);
  // No scroll and no pinch: nothing for the waveform.
  EXPECT_FALSE(wave_scroll(WaveView{}, band, plain, at({200, 220}, {0, 0}, true)));
  // The zoomed window by itself.
  EXPECT_EQ((WaveView{0.0f, 1.0f}.zoomed(0.0f, 1e-30f)), (WaveView{0.0f, 1.0f}));
  // Dividing the span 0.1 by 0.5 gives 0.2. The anchor is the window's right end, at 1.0 of the
  // sample, which stays put, so the start becomes 0.8.
  EXPECT_EQ((WaveView{0.9f, 0.1f}.zoomed(1.0f, 0.5f)), (WaveView{0.8f, 0.2f}));
  EXPECT_EQ((WaveView{0.0f, 1.0f}.zoomed(0.5f, 2.0f)), (WaveView{0.25f, 0.5f}));
}

// The sampler is made while the fixture is constructed. This works because the base class, which
// supplies the editor and block(), is complete before the member initialiser runs.
struct WaveRouting : test::Values {
  NodeId sampler = block(kRootId, "sampler", "loop");
};

TEST_F(WaveRouting, ScrollOverTheLastFramesAxisBandMovesTheWaveformNeverTheCamera) {
  e->set_viewport(Rect{0, 0, 800, 600});
  e->pan = {10, 20};
  e->zoom = 0.5f;
  // Written by hand in place of an earlier frame. Screen is pan plus zoom times canvas: x 10 + 0.5
  // * 100 = 60 and 10 + 0.5 * 500 = 260, y 20 + 0.5 * 100 = 70 and 20 + 0.5 * 180 = 110. The
  // pointer at (160, 90) is its centre.
  e->axis_bands[sampler] = Rect{100, 100, 500, 180};  // canvas units: (60, 70) to (260, 110) on screen
  const Camera before = camera_of(*e);
  NavInput in = at({160, 90}, {0, 40}, true);
  in.canvas_rect = e->view_rect;
  // True means the waveform took the scroll. The camera is compared as a whole, so a scroll that
  // moved both would fail.
  EXPECT_TRUE(route_scroll(*e, in));
  EXPECT_EQ(camera_of(*e), before);
  const WaveView view = e->wave_view_of(sampler);
  EXPECT_LT(view.span, 1.0f);
  EXPECT_NEAR(view.start + view.span * 0.5f, 0.5f, 1e-6f);  // about the band's middle
  // Beside the band the camera takes it.
  in.pointer = Pt{400, 400};
  // The point (400, 400) is inside the canvas but off the band, so the same wheel input now
  // reaches the camera. The final check makes sure the waveform did not move with it.
  EXPECT_FALSE(route_scroll(*e, in));
  EXPECT_GT(e->zoom, 0.5f);
  EXPECT_EQ(e->wave_view_of(sampler), view);
}

}  // namespace
}  // namespace vesk::editor::canvas
