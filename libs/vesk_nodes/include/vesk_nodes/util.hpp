#pragma once
// Generic nodes that hold a kind's per-sample formula: `Map1` (one signal and an optional
// control), `Map2` (two signals and an optional third), `Shaper` (a waveshaper anti-aliased
// through its antiderivatives), and the shelving biquad coefficients. A kind built on one of them
// captures its functions at construction; they never change afterwards.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "vesk_node/node.hpp"
#include "vesk_node/simd.hpp"

namespace vesk::nodes::util {

using simd::F4;

// Truncation toward zero, equal to std::trunc (sign of zero kept) without a library call on
// processors where truncation is not one instruction.
// audio thread: no lock, no allocation
inline float trunc_f32(float v) noexcept {
  if (!(std::fabs(v) < 8388608.0f)) return v;  // already whole, infinite or NaN
  return std::copysign(static_cast<float>(static_cast<int32_t>(v)), v);
}
inline double trunc_f64(double v) noexcept {
  if (!(std::fabs(v) < 4503599627370496.0)) return v;
  return std::copysign(static_cast<double>(static_cast<int64_t>(v)), v);
}
// floor and ceil the same way.
inline float floor_f32(float v) noexcept {
  const float t = trunc_f32(v);
  return t > v ? t - 1.0f : t;
}
inline float ceil_f32(float v) noexcept {
  const float t = trunc_f32(v);
  return t < v ? t + 1.0f : t;
}

// Rounds half away from zero: the value plus 0.49999997 with its sign, then truncated.
// audio thread: no lock, no allocation
inline float round_half(float v) noexcept { return trunc_f32(v + std::copysign(0.49999997f, v)); }
// A float rounded half away from zero into a signed 32-bit integer, saturating; NaN gives 0.
inline int32_t round_i32(float v) noexcept {
  const float r = round_half(v);
  if (r != r) return 0;
  if (r >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}
// The same into an unsigned 32-bit integer: negative values and NaN give 0.
inline uint32_t round_u32(float v) noexcept {
  const float r = round_half(v);
  if (!(r > 0.0f)) return 0;
  if (r >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

// out = f(in0, k) per frame and channel; k is input 1 when the node has one, else 0. A kind
// without a control may also give f of four frames at once (`f4`, each lane f's bits), which the
// node then runs over the frames.
class Map1 : public Node {
  // The inputs: the operand, then the kind's control (gain, offset, bits, bend) when it has one.
  enum Input : size_t { kInIn = 0, kInControl = 1 };
  enum Output : size_t { kOutOut = 0 };

 public:
  using Fn = float (*)(float x, float k);
  using Fn4 = F4 (*)(F4 x);
  // The result carried from group to group: the last argument computed (its bits) and its result.
  struct Held {
    uint32_t x = 0;
    float y = 0;
    bool valid = false;
  };
  // Frames [0, n) (n a multiple of eight) from x into y, eight at a time, each what `Fn4` gives its
  // frame; a group of eight whose arguments all hold `held.x` takes `held.y`.
  using Fn8 = void (*)(const float* x, float* y, size_t n, Held& held);
  explicit Map1(Fn f, Fn4 f4 = nullptr, Fn8 f8 = nullptr) : f_(f), f4_(f4), f8_(f8) {}
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;

 private:
  void process_fours(NodeIo& io) noexcept;

  Fn f_;
  Fn4 f4_;
  Fn8 f8_;
  Held still_;  // the argument of the last block that held one (its bits) and `Fn4`'s result for it
};

// out = f(in0, in1, c) per frame and channel; c is input 2 when the node has one, else 0.
class Map2 : public Node {
  // The inputs: the two operands, then the kind's control (`mix2`'s mix) when it has one.
  enum Input : size_t { kInA = 0, kInB = 1, kInControl = 2 };
  enum Output : size_t { kOutOut = 0 };

 public:
  using Fn = float (*)(float a, float b, float c);
  explicit Map2(Fn f) : f_(f) {}
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;

 private:
  Fn f_;
};

// The functions of one waveshaper with control p: the curve f, its antiderivative F1 (64-bit)
// and, for the second-order form, F1's antiderivative F2 and the slope g(p) of the curve's linear
// part, which passes exactly while only the remainder is anti-aliased.
struct ShaperFns {
  float (*f)(float x, float p) = nullptr;
  double (*f1)(float x, float p) = nullptr;
  double (*f2)(float x, float p) = nullptr;  // second order only
  float (*g)(float p) = nullptr;             // second order only
  float lo = 0;                              // output bounds of the second-order form
  float hi = 0;
};

// A waveshaper over input 0 with its control on input 1, per channel. The first-order form runs
// half a sample late, the second-order form one sample late.
class Shaper : public Node {
  // The inputs: the signal to shape, then the kind's control (drive, order, mode).
  enum Input : size_t { kInIn = 0, kInControl = 1 };
  enum Output : size_t { kOutOut = 0 };

 public:
  explicit Shaper(const ShaperFns& fns) : fns_(fns) { reset(); }
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;
  // audio thread: no lock, no allocation
  void reset() noexcept override;

  // One sample through channel c's state (what `process` does per frame).
  // audio thread: no lock, no allocation
  float shaped(size_t c, float x, float p) noexcept;

 private:
  struct State {
    double h1 = 0;       // H1 at the last input
    double h2_last = 0;  // H2 at the last input
    double h2_prev = 0;  // H2 at the last-but-one input
    float x1 = 0;        // last input
    float p1 = 0;        // control the stored values were computed with (NaN: none)
    float x2 = 0;        // last-but-one input
  };
  float first_order(State& s, float x, float p) noexcept;
  float second_order(State& s, float x, float p) noexcept;

  ShaperFns fns_;
  std::array<State, 2> state_{};
};

// Normalised biquad coefficients (a0 divided out).
struct BiquadCoeffs {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

  // The Audio EQ Cookbook shelf with slope 1: high shelf when `high`, else low shelf. The corner
  // is held to 10 Hz … 0.45 × the sample rate.
  // audio thread: no lock, no allocation
  static BiquadCoeffs shelf(bool high, float sample_rate, float freq_hz, float gain_db) noexcept;
};

}  // namespace vesk::nodes::util
