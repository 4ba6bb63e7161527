// Fading and converting premultiplied colours.

#include "vesk_editor/paint/color.hpp"

#include <cmath>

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

Straight Color32::straight() const {
  if (a == 0) return {};
  if (a == 255) return {r, g, b, a};  // opaque: the stored bytes are the colour
  const auto un = [this](uint8_t c) {
    const unsigned v = c > a ? a : c;
    return static_cast<uint8_t>((v * 255u + a / 2u) / a);
  };
  return {un(r), un(g), un(b), a};
}

}  // namespace vesk::editor::paint
