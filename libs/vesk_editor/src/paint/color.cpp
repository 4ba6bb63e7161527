// Fading and converting premultiplied colours.

#include "vesk_editor/paint/color.hpp"

#include <cmath>
#include <cstdint>

namespace vesk::editor::paint {

namespace {

uint8_t clamp_byte(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}

uint8_t rounded(float v) { return clamp_byte(std::floor(v + 0.5f)); }

}  // namespace

Color32 Color32::from_straight(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const auto mul = [a](uint8_t c) { return static_cast<uint8_t>((c * a + 127) / 255); };
  return {mul(r), mul(g), mul(b), a};
}

Color32 Color32::times(float f) const {
  if (std::isnan(f)) return {};
  return {rounded(r * f), rounded(g * f), rounded(b * f), rounded(a * f)};
}

Color32 Color32::strength(float k) const {
  if (std::isnan(k)) return {};
  const auto at = [k](uint8_t c) { return clamp_byte(std::trunc(c * k + 0.5f)); };
  return {at(r), at(g), at(b), at(a)};
}

namespace {

// ⌈2^32 / a⌉ for each alpha: for a numerator x below 2^16, (x × that) >> 32 is x / a rounded down,
// exactly (the excess, under x / 2^32 < 1 / a, never carries past the next whole number).
struct Reciprocals {
  uint64_t of[256] = {};
  constexpr Reciprocals() {
    for (uint64_t a = 1; a < 256; ++a) of[a] = ((uint64_t{1} << 32) + a - 1) / a;
  }
};
constexpr Reciprocals kReciprocals;

}  // namespace

Straight Color32::straight() const {
  if (a == 0) return {};
  if (a == 255) return {r, g, b, a};  // opaque: the stored bytes are the colour
  // Colours are turned for the toolkit at every vertex: the three divisions by the alpha are
  // multiplications by its reciprocal.
  const uint64_t reciprocal = kReciprocals.of[a];
  const auto un = [this, reciprocal](uint8_t c) {
    const uint64_t v = c > a ? a : c;
    return static_cast<uint8_t>(((v * 255u + a / 2u) * reciprocal) >> 32);
  };
  return {un(r), un(g), un(b), a};
}

}  // namespace vesk::editor::paint
