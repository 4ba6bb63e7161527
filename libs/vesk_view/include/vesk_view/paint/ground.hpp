#pragma once
// The ground behind the blocks: two tiling textures of soft coloured blotches, generated once per
// palette from periodic gradient noise (the texels rasterised once for the process, uploaded by
// each ground), laid over the visible area as meshes whose texture coordinates drift slowly in
// circles, follow 40 % of the camera's pan and are warped by a second noise field. Texels are premultiplied; the backend draws the meshes with premultiplied blending.
//
// GUI thread, inside the editor's frame (the noise and the rasterizer are pure, any thread).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vesk_view/paint/painter.hpp"

namespace vesk::editor::paint::ground {

// Periodic gradient noise: lattice coordinates wrap with `period` (a period of 0 is a fault), so
// noise over [0, period) tiles; 0 at every lattice point, about ±0.7071 at most. A coordinate that
// is not a number reads as lattice 0.
double gradient_noise(uint32_t period, uint32_t seed, double x, double y);

struct Layer {
  uint32_t side;     // texels
  double repeat;     // points of the patch per texture repeat
  uint32_t fine;     // strength noise period
  uint32_t coarse;   // hue noise period
  uint32_t seed;
  double drift;      // radians per second × 432
  uint32_t warp;     // warp noise period
};
const Layer& layer(uint32_t k);

// Layer k's texels for the palette, row by row, premultiplied RGBA.
std::vector<uint8_t> rasterize(bool palette, uint32_t k);

// Where textures come from: the GUI toolkit's side. Named "vesk-ground-0" and "vesk-ground-1".
class Textures {
 public:
  virtual ~Textures() = default;
  virtual TextureId create_texture(std::string_view name, std::span<const uint8_t> rgba, uint32_t width,
                                   uint32_t height, bool linear, bool repeat) = 0;
};

struct Ground {
  std::array<TextureId, 2> textures{};
  bool palette = false;              // the palette wanted
  std::optional<bool> built;         // the palette the textures were built with
};

// What one paint did.
struct Painted {
  uint32_t uploads = 0;                    // textures loaded this paint
  std::optional<double> repaint_after_ms;  // the drift asks for the next frame this soon
};

// The drift's frame period: twelve frames a second.
inline constexpr double kDriftFrameMs = 1000.0 / 12.0;

// Paints the ground over `visible` (screen points) for a camera panned by `pan` (points) and a
// balance 0 … 1 between the layers, at `time` seconds, or at `held_time` with `hold`. A layer whose
// texture came back as 0 is left out.
Painted paint(Ground& ground, Textures& textures, Painter& painter, const Rect& visible, bool hold, Pt pan,
              float balance, double time, double held_time);

}  // namespace vesk::editor::paint::ground
