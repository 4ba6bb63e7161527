/*
 * Builds two tileable noise textures on the CPU and draws them as stacked meshes that drift,
 * follow the pan at a reduced rate and bend through a slow warp. paint uploads both textures when
 * the wanted palette differs from the one last built, then fills in the vertices for one layer at
 * a time. The texels and the warp both rest on gradient_noise, whose lattice wraps at a whole
 * period, so both repeat without a seam. Texels are cached per palette and layer for the process,
 * while the texture handles and the palette they were built for live in the caller's Ground.
 */
#include "vesk_view/paint/ground.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"

namespace vesk::editor::paint::ground {

namespace {

// One over the square root of two, so the diagonal gradients are as long as those along the axes.
constexpr double kRoot2 = 0.70710678118654752;
// A whole number of both layers' repeats, 17 × 3456 and 24 × 2448, so the warp and the textures
// come round together.
constexpr double kWarpPeriod = 58752.0;  // 36 × lcm(96, 68) points
constexpr double kWarpReach = 350.0;
constexpr double kDriftRadius = 432.0;
constexpr double kPanFollow = 0.4;
constexpr float kCellSize = 64.0f;

// Both layers spread a texel over 16 points, 3456 / 216 and 2448 / 153. Their drifts have opposite
// signs, so they circle in opposite directions.
const Layer kLayers[2] = {
    {216, 3456.0, 10, 3, 0u, 0.6, 10},
    {153, 2448.0, 7, 2, 0x9e3779b9u, -0.4, 14},
};

const uint32_t kPaletteOn[] = {0x26a596, 0x4a9a91, 0xc23d82, 0xc9622e, 0xe8be4a, 0xa6afb9, 0x6f7b84};
const uint32_t kPaletteOff[] = {0x52a655, 0xbf951f, 0xd0691f, 0xd6367a, 0x4d6cc6};
const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// ⌊v⌋ as an integer, saturating; not a number is 0.
int64_t floor_sat(double v) {
  if (std::isnan(v)) return 0;
  const double f = std::floor(v);
  // The 32-bit limits leave room in the 64-bit result, so `ix + 1` in gradient_noise cannot
  // overflow.
  constexpr double lo = static_cast<double>(std::numeric_limits<int32_t>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<int32_t>::max());
  return static_cast<int64_t>(std::clamp(f, lo, hi));
}

uint32_t wrap(int64_t v, uint32_t p) {
  // The remainder of a negative index is negative and is moved up one period: -1 with period 10
  // gives 9.
  const int64_t m = v % static_cast<int64_t>(p);
  return static_cast<uint32_t>(m < 0 ? m + p : m);
}

// The gradient at a lattice corner.
std::pair<double, double> gradient(uint32_t x, uint32_t y, uint32_t seed) {
  // x and y must already be wrapped to the period: equal inputs are what give opposite edges the
  // same gradient.
  uint32_t h = (x * 0x27d4eb2du) ^ (seed * 0x85ebca6bu) ^ (y * 0x165667b1u);
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x29745c9du;
  const uint32_t g = ((h >> 8) ^ (h >> 23)) & 7u;
  static const double kDirs[8][2] = {{1, 0}, {kRoot2, kRoot2}, {0, 1}, {-kRoot2, kRoot2},
                                     {-1, 0}, {-kRoot2, -kRoot2}, {0, -1}, {kRoot2, -kRoot2}};
  return {kDirs[g][0], kDirs[g][1]};
}

// Its first and second derivatives are 0 at t = 0 and t = 1, so neighbouring lattice cells join
// without a visible crease.
double fade(double t) { return t * t * t * (t * (6 * t - 15) + 10); }
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Three octaves of noise over (u, v) in the unit square, periods q, 2q, 4q.
double octaves(uint32_t q, uint32_t seed, uint32_t s1, uint32_t s2, uint32_t s3, double u, double v) {
  auto n = [&](uint32_t period, uint32_t salt) {
    return gradient_noise(period, seed ^ salt, u * period, v * period);
  };
  // 1.75 is the sum of the weights 1, 0.5 and 0.25, which keeps the result within the range of a
  // single octave.
  return (n(q, s1) + 0.5 * n(2 * q, s2) + 0.25 * n(4 * q, s3)) / 1.75;
}

uint8_t channel(double v) { return static_cast<uint8_t>(std::clamp(std::round(v * 255.0), 0.0, 255.0)); }

}  // namespace

// Blends the four corners' gradient ramps. The result stays within about ±0.707, which is why
// callers divide by that figure. x and x + period give the same value.
double gradient_noise(uint32_t period, uint32_t seed, double x, double y) {
  DORVEK_ASSERT(period > 0, "gradient noise needs a period above 0");
  const int64_t ix = floor_sat(x), iy = floor_sat(y);
  double fx = x - static_cast<double>(ix), fy = y - static_cast<double>(iy);
  // Past the saturated lattice the fraction means nothing: read the lattice point itself.
  if (!(fx >= 0 && fx < 1)) fx = 0;
  if (!(fy >= 0 && fy < 1)) fy = 0;
  const uint32_t x0 = wrap(ix, period), x1 = wrap(ix + 1, period);
  const uint32_t y0 = wrap(iy, period), y1 = wrap(iy + 1, period);
  auto dot = [&](uint32_t gx, uint32_t gy, double dx, double dy) {
    const auto [a, b] = gradient(gx, gy, seed);
    return a * dx + b * dy;
  };
  const double d00 = dot(x0, y0, fx, fy), d10 = dot(x1, y0, fx - 1, fy);
  const double d01 = dot(x0, y1, fx, fy - 1), d11 = dot(x1, y1, fx - 1, fy - 1);
  const double u = fade(fx), v = fade(fy);
  return lerp(lerp(d00, d10, u), lerp(d01, d11, u), v);
}

const Layer& layer(uint32_t k) {
  DORVEK_ASSERT(k < 2, "the ground has two layers");
  return kLayers[k];
}

std::vector<uint8_t> rasterize(bool palette, uint32_t k) {
  const Layer& l = layer(k);
  const std::span<const uint32_t> colours = palette ? std::span<const uint32_t>(kPaletteOn) : kPaletteOff;
  const auto c = static_cast<uint32_t>(colours.size());
  const uint32_t n = l.side;
  std::vector<uint8_t> out(static_cast<size_t>(n) * n * 4);
  for (uint32_t j = 0; j < n; ++j) {
    for (uint32_t i = 0; i < n; ++i) {
      const double u = (i + 0.5) / n, v = (j + 0.5) / n;
      const double a = octaves(l.fine, l.seed, 0x1d05, 0x1d04, 0x1d07, u, v);
      // Moves the noise from ±0.707 to 0…1. The next step turns 0.48…0.64 of that into a soft
      // edge: below it the texel is clear, above it the opacity stays at its peak of about 0.15.
      const double big_a = std::clamp(a * 0.5 / 0.707 + 0.5, 0.0, 1.0);
      const double e = std::clamp((big_a - 0.48) / 0.16, 0.0, 1.0);
      const double sigma = (3 - 2 * e) * e * e * 0.15147185;
      const double b = octaves(l.coarse, l.seed, 0xc01042, 0xc01043, 0xc01040, u, v);
      const double h = std::clamp(b * 0.5 / 0.707 + 0.5, 0.0, 1.0);
      // h runs one and a half times round the palette. With 7 colours and h = 0.8, 8.4 wraps to
      // 1.4: colours 1 and 2, mixed with w = 0.352.
      const double q = std::fmod(1.5 * c * h, static_cast<double>(c));
      const uint32_t i0 = std::min(c - 1, static_cast<uint32_t>(std::floor(q)));
      const uint32_t i1 = (i0 + 1) % c;
      const double t = q - i0;
      const double w = (3 - 2 * t) * t * t;
      // An ordered dither of at most half an 8-bit level, which breaks up the bands such faint
      // colours would show. channel clamps the slightly negative values it makes where sigma is 0.
      const double d = (kBayer[j % 4][i % 4] / 16.0 - 0.5) / 255.0;
      uint8_t* texel = &out[(static_cast<size_t>(j) * n + i) * 4];
      for (int ch = 0; ch < 3; ++ch) {
        const int shift = 16 - 8 * ch;
        const double p0 = (colours[i0] >> shift) & 0xff, p1 = (colours[i1] >> shift) & 0xff;
        // Colour is multiplied by the opacity sigma, so the texels are premultiplied.
        texel[ch] = channel(sigma * (p0 + (p1 - p0) * w) / 255.0 + d);
      }
      texel[3] = channel(sigma + d);
    }
  }
  return out;
}

namespace {

// A layer's texels in a palette, rasterised once for the process: they depend on nothing else,
// and every canvas (each window, each screenshot) uploads them afresh.
const std::vector<uint8_t>& rasterized(bool palette, uint32_t k) {
  static std::once_flag once[2][2];
  static std::vector<uint8_t> texels[2][2];
  std::call_once(once[palette][k], [&] { texels[palette][k] = rasterize(palette, k); });
  return texels[palette][k];
}

}  // namespace

Painted paint(Ground& ground, Textures& textures, Painter& painter, const Rect& visible, bool hold, Pt pan,
              float balance, double time, double held_time) {
  Painted painted;
  if (ground.built != ground.palette) {
    for (uint32_t k = 0; k < 2; ++k) {
      const std::vector<uint8_t>& texels = rasterized(ground.palette, k);
      const std::string name = fmt::format("vesk-ground-{}", k);
      ground.textures[k] = textures.create_texture(name, texels, layer(k).side, layer(k).side, true, true);
      ++painted.uploads;
    }
    ground.built = ground.palette;
  }
  const double t = hold ? held_time : time;
  const float width = std::max(visible.width(), 0.0f), height = std::max(visible.height(), 0.0f);
  // At least one cell, even for an empty area. A width of 1000 gives 16 columns, the last cut to
  // 40 points by the clamp to visible.x1.
  const auto cols = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(width / kCellSize)));
  const auto rows = std::max<uint32_t>(1, static_cast<uint32_t>(std::ceil(height / kCellSize)));
  std::vector<MeshVertex> vertices((cols + 1) * (rows + 1));
  std::vector<uint32_t> indices;
  indices.reserve(static_cast<size_t>(cols) * rows * 6);
  for (uint32_t j = 0; j < rows; ++j) {
    for (uint32_t i = 0; i < cols; ++i) {
      const uint32_t tl = j * (cols + 1) + i, tr = tl + 1, bl = tl + cols + 1, br = bl + 1;
      indices.insert(indices.end(), {tl, tr, bl, tr, br, bl});
    }
  }
  const float beta = std::isnan(balance) ? 0.0f : std::clamp(balance, 0.0f, 1.0f);
  for (uint32_t k = 0; k < 2; ++k) {
    // A texture the toolkit could not make (no drawing context) draws nothing rather than a
    // plain fill.
    if (ground.textures[k] == 0) continue;
    const Layer& l = layer(k);
    // Balance moves strength from one layer to the other: at 0 both have 0.88, at 1 they have 1.0
    // and 0.76.
    const float alpha = k == 0 ? 0.88f + 0.12f * beta : 0.88f - 0.12f * beta;
    const auto a = static_cast<uint8_t>(std::lround(255.0f * alpha));
    const Color32 colour = Color32::stored(a, a, a, a);
    // The layer moves round a circle of radius kDriftRadius at `drift` points per unit of time.
    // The -1 in dy makes the offset zero at t = 0.
    const double theta = l.drift * t / kDriftRadius;
    const double dx = kDriftRadius * std::sin(theta), dy = kDriftRadius * (std::cos(theta) - 1);
    const uint32_t warp_x = l.seed ^ 0xc444e7u, warp_y = l.seed ^ 0x5b15ad72u;
    for (uint32_t j = 0; j <= rows; ++j) {
      const float y = std::min(visible.y0 + kCellSize * static_cast<float>(j), visible.y1);
      for (uint32_t i = 0; i <= cols; ++i) {
        const float x = std::min(visible.x0 + kCellSize * static_cast<float>(i), visible.x1);
        // The pattern moves 0.4 points for each point of pan, so it seems to lie behind the
        // content.
        const double px = x - kPanFollow * pan.x, py = y - kPanFollow * pan.y;
        const double wx = px / kWarpPeriod * l.warp, wy = py / kWarpPeriod * l.warp;
        const double ux = gradient_noise(l.warp, warp_x, wx, wy) / 0.707 * kWarpReach;
        const double uy = gradient_noise(l.warp, warp_y, wx, wy) / 0.707 * kWarpReach;
        MeshVertex& vertex = vertices[j * (cols + 1) + i];
        vertex.pos = Pt{x, y};
        // Coordinates run past 0…1, one unit per repeat, so this relies on the texture tiling.
        vertex.uv = Pt{static_cast<float>((px - dx + ux) / l.repeat), static_cast<float>((py - dy + uy) / l.repeat)};
        vertex.colour = colour;
      }
    }
    painter.mesh(vertices, indices, ground.textures[k]);
  }
  if (!hold) painted.repaint_after_ms = kDriftFrameMs;
  return painted;
}

}  // namespace vesk::editor::paint::ground
