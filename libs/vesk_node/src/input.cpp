/*
 * Turns a knob's base value and a modulation amount into a final value by way of travel: the base
 * is inverted to a position, the scaled modulation is added there, and the sum goes back through
 * the taper. The logarithmic span is computed once per call, and map_channel also reuses results
 * while its inputs repeat.
 */
#include "vesk_node/input.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace vesk {

KnobMap KnobMap::of(const KnobSpec& knob) noexcept {
  return {knob.taper, knob.taper_param, knob.min, knob.max, knob.travel_per_unit()};
}

namespace {

// The map with the knob's logarithmic span computed once.
struct Spanned {
  const KnobMap& map;
  float span;

  explicit Spanned(const KnobMap& m) noexcept : map(m), span(taper_span(m.taper, m.knee, m.min, m.max)) {}
  float position(float base) const noexcept { return taper_invert(map.taper, map.knee, base, map.min, map.max, span); }
  float at(float p, float modulation) const noexcept {
    // The clamp acts on travel, not on the value: position 0.9 with modulation 1 and 0.25 travel
    // per unit gives 1.15, held at 1.
    return taper_value(map.taper, map.knee, std::clamp(p + modulation * map.travel, 0.0f, 1.0f), map.min, map.max,
                       span);
  }
};

}  // namespace

float KnobMap::position(float base) const noexcept { return Spanned(*this).position(base); }

float KnobMap::at(float p, float modulation) const noexcept { return Spanned(*this).at(p, modulation); }

float KnobMap::map(float base, float modulation) const noexcept {
  const Spanned s(*this);
  return s.at(s.position(base), modulation);
}

void map_channel(const KnobMap& knob, std::span<const float> base, std::span<float> modulation) noexcept {
  const size_t n = std::min(base.size(), modulation.size());
  if (n == 0) return;
  const Spanned map(knob);
  uint32_t base_bits = std::bit_cast<uint32_t>(base[0]);
  float p = map.position(base[0]);
  uint32_t mod_bits = std::bit_cast<uint32_t>(modulation[0]);
  float result = map.at(p, modulation[0]);
  modulation[0] = result;
  for (size_t i = 1; i < n; ++i) {
    const uint32_t b = std::bit_cast<uint32_t>(base[i]);
    const uint32_t m = std::bit_cast<uint32_t>(modulation[i]);
    // Comparing bits instead of floats lets a repeated not-a-number reuse the result, while 0.0
    // and -0.0 count as different.
    if (b == base_bits && m == mod_bits) {
      modulation[i] = result;
      continue;
    }
    if (b != base_bits) {
      base_bits = b;
      p = map.position(base[i]);
    }
    mod_bits = m;
    result = map.at(p, modulation[i]);
    modulation[i] = result;
  }
}

}  // namespace vesk
