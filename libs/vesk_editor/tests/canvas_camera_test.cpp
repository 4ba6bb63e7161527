// The canvas camera: the cell under a point and the framings of the minimap and the agent's
// screenshots.

#include <gtest/gtest.h>

#include "vesk_editor/canvas/camera.hpp"

namespace vesk::editor::canvas {
namespace {

TEST(CanvasCamera, CellsFramingsAndCentring) {
  const Camera plain;
  const Rect canvas{0, 0, 800, 600};
  EXPECT_EQ(cell_under(plain, canvas, {18, -18}), (Pos{1, -1}));  // halves away from zero
  EXPECT_EQ(cell_under(plain, canvas, {17.9f, 53.9f}), (Pos{0, 1}));
  EXPECT_EQ(cell_under(Camera{{100, 50}, 0.5f}, Rect{10, 20, 810, 620}, {100 + 0.5f * (10 + 72), 50 + 0.5f * 20}),
            (Pos{2, 0}));  // canvas units, less the canvas rectangle's corner

  const Camera shot = centered_on({360, 144}, 10.0f, {1280, 800});
  EXPECT_EQ(shot.zoom, 3.0f);
  EXPECT_EQ(shot.pan, (std::pair{640.0f - 3.0f * 360.0f, 400.0f - 3.0f * 144.0f}));
  EXPECT_EQ(centered_on({0, 0}, 0.001f, {100, 100}).zoom, kMinZoom);

  const Camera mini = centre_view_on(Rect{0, 40, 800, 640}, {500, 250}, 0.5f);
  EXPECT_EQ(mini.pan, (std::pair{400.0f - 250.0f, 340.0f - 125.0f}));
  EXPECT_EQ(to_screen(mini, Pt{500, 250}), (Pt{400, 340}));
}

}  // namespace
}  // namespace vesk::editor::canvas
