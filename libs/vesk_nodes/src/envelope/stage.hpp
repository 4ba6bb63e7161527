#pragma once
// What both envelopes share: every stage is an exponential approach aimed past its end and cut off
// there, so a time knob is exactly the time the stage takes (e^(−t/τ) = 0.375 at the end).

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "vesk_node/dsp_math.hpp"

#include "vesk_node/port.hpp"
#include "vesk_node/simd.hpp"

namespace vesk::nodes::envelope {

using simd::F4;
using simd::I4;

// The per-sample coefficient of a stage lasting `seconds`.
inline float stage_coef(float seconds, float sample_rate) noexcept {
  return 1.0f - dsp::exp(-1.0f / (std::max(seconds / 0.9808292f, 1e-4f) * sample_rate));
}

// A stage's coefficient for the knob value last asked for, computed again only when the value
// changes. `stage_coef` is a function of the value alone (+0 and −0 give the same), so a
// coefficient kept across frames is the one each frame would compute.
class CoefCache {
 public:
  explicit CoefCache(float sample_rate) noexcept : rate_(sample_rate) {}
  // audio thread: no lock, no allocation
  float at(float seconds) noexcept {
    if (!(seconds == seconds_)) {
      seconds_ = seconds;
      coef_ = stage_coef(seconds, rate_);
    }
    return coef_;
  }

 private:
  float rate_, seconds_ = NAN, coef_ = 0;
};

// The coefficients of a node's still time knobs, kept from block to block: computed again only
// when the bits of a knob value or of the sample rate differ from the last block's. `stage_coef` is
// a function of its arguments, so the same bits give the coefficients each block would compute
// (and differing bits that are equal values, +0 and −0, compute the same ones again).
template <size_t N>
class BlockCoefs {
 public:
  // audio thread: no lock, no allocation
  std::array<float, N> at(const std::array<float, N>& seconds, float sample_rate) noexcept {
    std::array<uint32_t, N + 1> key;
    for (size_t i = 0; i < N; ++i) key[i] = std::bit_cast<uint32_t>(seconds[i]);
    key[N] = std::bit_cast<uint32_t>(sample_rate);
    if (!valid_ || std::memcmp(key.data(), key_.data(), sizeof key) != 0) {
      valid_ = true;
      key_ = key;
      for (size_t i = 0; i < N; ++i) coefs_[i] = stage_coef(seconds[i], sample_rate);
    }
    return coefs_;
  }

 private:
  std::array<uint32_t, N + 1> key_{};
  std::array<float, N> coefs_{};
  bool valid_ = false;
};

// True when, for each of `x`, its first `frames` values all hold the bits of its first: then one
// coefficient serves the block (+0 and −0 mixed, which give the same coefficient, count as moving).
// The inputs are read side by side, sixteen values of each at a time, so that their reads from
// memory overlap; a group of 64 frames that moves ends the look.
// audio thread: no lock, no allocation
template <size_t N>
bool still(const float* const (&x)[N], size_t frames) noexcept {
  if (frames < 2) return true;
  I4 first[N], moved[N];
  for (size_t k = 0; k < N; ++k) {
    first[k] = as_ints(F4::splat(x[k][0]));
    moved[k] = I4::zero();
  }
  auto off = [&](size_t k, size_t i) {
    return I4::load(x[k] + i) ^ first[k];
  };
  auto none = [&] {
    I4 any = moved[0];
    for (size_t k = 1; k < N; ++k) any = any | moved[k];
    return all(any == I4::zero());
  };
  size_t i = 0;
  for (; i + 16 <= frames; i += 16) {
    for (size_t k = 0; k < N; ++k)
      moved[k] = moved[k] | (off(k, i) | off(k, i + 4) | (off(k, i + 8) | off(k, i + 12)));
    if ((i & 63) == 48 && !none()) return false;
  }
  for (; i + 4 <= frames; i += 4)
    for (size_t k = 0; k < N; ++k) moved[k] = moved[k] | off(k, i);
  if (!none()) return false;
  for (; i < frames; ++i)
    for (size_t k = 0; k < N; ++k)
      if (std::bit_cast<uint32_t>(x[k][i]) != std::bit_cast<uint32_t>(x[k][0])) return false;
  return true;
}

// out[i] = in[i] · level over [from, to): the rest of a run whose level no longer changes.
// audio thread: no lock, no allocation
inline void shape_still(const float* in, float* out, size_t from, size_t to, float level) noexcept {
  const F4 l4 = F4::splat(level);
  size_t i = from;
  for (; i + 4 <= to; i += 4) (F4::load(in + i) * l4).store(out + i);
  for (; i < to; ++i) out[i] = in[i] * level;
}

// Whether two levels hold the same bits: a step that leaves its level's bits alone leaves them
// alone on every later frame of a run (same inputs, same state).
inline bool same_bits(float a, float b) noexcept {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// A stage-time knob in seconds.
constexpr PortSpec time_knob(std::string_view name, uint16_t control, float default_s, uint8_t role,
                             std::string_view description) {
  return PortSpec{.knob = KnobSpec{.taper = Taper::LogToZero, .taper_param = 0.0005f, .name = name,
                                   .group = "envelope", .default_value = default_s, .min = 0, .max = 10,
                                   .control = control, .unit = Unit::Seconds, .role = role},
                  .name = name,
                  .description = description,
                  .signal = Signal::Control};
}

// The shaped input: reads 1.0 unpatched so the output is the bare envelope.
constexpr PortSpec shaped_in() {
  return PortSpec{.name = "in",
                  .description = "audio to shape; unpatched reads 1.0 so out is the bare envelope",
                  .unfed = 1.0f,
                  .needs_feed = true,
                  .signal = Signal::Audio};
}

constexpr PortSpec level_out() {
  return PortSpec{.name = "out", .description = "envelope × in", .dir = PortDir::Output, .signal = Signal::Control};
}

}  // namespace vesk::nodes::envelope
