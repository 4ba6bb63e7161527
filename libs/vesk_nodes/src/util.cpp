#include "vesk_nodes/util.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_node/fill.hpp"
#include "mono.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vesk::nodes::util {

using simd::F4;
using simd::I4;

// The formula is a function of its two arguments alone, so a frame whose arguments hold the bits of
// the last ones computed (the frame before, or the left channel of the same frame) takes that result.
void Map1::process(NodeIo& io, const BlockContext&) noexcept {
  if (f4_ != nullptr && io.inputs.size() <= kInControl) {
    process_fours(io);
    return;
  }
  const auto x = io.input(kInIn);
  const bool has_k = io.inputs.size() > kInControl;
  const SlotIn k = has_k ? io.input(kInControl) : SlotIn{};
  auto out = io.output(kOutOut);
  if (io.frames > 0 && io.holds(kInIn) && (!has_k || io.holds(kInControl))) {
    // Arguments that hold through the block give every frame the first one's result.
    fill_output(io, kOutOut, out, f_(x.left[0], has_k ? k.left[0] : 0.0f));
    return;
  }
  struct Last {
    uint32_t x = 0, k = 0;
    float y = 0;
    bool valid = false;
  };
  auto apply = [this](Last& last, float xv, float kv) {
    const uint32_t xb = std::bit_cast<uint32_t>(xv), kb = std::bit_cast<uint32_t>(kv);
    if (!last.valid || xb != last.x || kb != last.k) last = {xb, kb, f_(xv, kv), true};
    return last.y;
  };
  Last left, right;
  for (size_t i = 0; i < io.frames; ++i) {
    const float kl = has_k ? k.left[i] : 0.0f, kr = has_k ? k.right[i] : 0.0f;
    out.left[i] = apply(left, x.left[i], kl);
    out.right[i] = apply(std::bit_cast<uint32_t>(x.right[i]) == left.x && std::bit_cast<uint32_t>(kr) == left.k
                             ? left : right,
                         x.right[i], kr);
  }
}

// Four frames at a time (eight with an eight-frame function where neither group of four holds). A
// group of four frames whose arguments all hold the bits of the last argument computed takes its
// result; the right channel is the left's copy when its input is.
void Map1::process_fours(NodeIo& io) noexcept {
  const SlotIn x = io.input(kInIn);
  const SlotOut out = io.output(kOutOut);
  if (io.frames > 0 && io.holds(kInIn)) {
    // An argument that holds through the block gives every frame the first one's result, where the
    // frames past the last group of four (the one-frame function's) would give it too.
    // (`Fn4` is a function of its argument's bits: kept from block to block while they hold.)
    const uint32_t bits = std::bit_cast<uint32_t>(x.left[0]);
    if (!still_.valid || still_.x != bits) still_ = {bits, F4(f4_(F4::splat(x.left[0]))).first(), true};
    const float y = still_.y;
    if (io.frames % 4 == 0 || std::bit_cast<uint32_t>(f_(x.left[0], 0.0f)) == std::bit_cast<uint32_t>(y)) {
      fill_output(io, kOutOut, out, y);
      return;
    }
  }
  auto channel = [&](const float* in, float* y) {
    I4 last_x = I4::zero();
    F4 last_y = F4::zero();
    bool valid = false;
    size_t i = 0;
    if (f8_ != nullptr) {
      Held held;
      i = io.frames / 8 * 8;
      f8_(in, y, i, held);
      last_x = I4::splat(static_cast<int>(held.x));
      last_y = F4::splat(held.y);
      valid = held.valid;
    }
    for (; i + 4 <= io.frames; i += 4) {
      const F4 v = F4::load(in + i);
      const I4 xb = as_ints(v);
      if (valid && all(xb == last_x)) {
        last_y.store(y + i);
        continue;
      }
      const F4 r = f4_(v);
      r.store(y + i);
      last_x = simd::permute<3, 3, 3, 3>(xb);
      last_y = simd::mix<3, 3, 7, 7>(r, r);
      valid = true;
    }
    for (; i < io.frames; ++i) y[i] = f_(in[i], 0.0f);
  };
  channel(x.left.data(), out.left.data());
  if (mono::inputs_same(io, kInIn))
    mono::copy_left(out), io.twins(kOutOut);
  else
    channel(x.right.data(), out.right.data());
}

void Map2::process(NodeIo& io, const BlockContext&) noexcept {
  const auto a = io.input(kInA);
  const auto b = io.input(kInB);
  const bool has_c = io.inputs.size() > kInControl;
  const SlotIn c = has_c ? io.input(kInControl) : SlotIn{};
  auto out = io.output(kOutOut);
  for (size_t i = 0; i < io.frames; ++i) {
    out.left[i] = f_(a.left[i], b.left[i], has_c ? c.left[i] : 0.0f);
    out.right[i] = f_(a.right[i], b.right[i], has_c ? c.right[i] : 0.0f);
  }
}

void Shaper::reset() noexcept {
  for (State& s : state_) {
    s = State{};
    s.p1 = std::numeric_limits<float>::quiet_NaN();
  }
}

float Shaper::first_order(State& s, float x, float p) noexcept {
  const double f1_x = fns_.f1(x, p);
  const double previous = p == s.p1 ? s.h1 : fns_.f1(s.x1, p);
  const float diff = x - s.x1;
  float y;
  if (std::fabs(diff) < 1e-5f) {
    y = fns_.f((s.x1 + x) * 0.5f, p);
  } else {
    y = static_cast<float>((f1_x - previous) / static_cast<double>(diff));
  }
  s.h1 = f1_x;
  s.x1 = x;
  s.p1 = p;
  s.h2_last = s.h2_prev = 0;
  s.x2 = 0;
  return y;
}

float Shaper::second_order(State& s, float x, float p) noexcept {
  const float k = fns_.g(p);
  const double kd = k;
  // The remainder's antiderivatives: H1 = F1 − k·x²/2, H2 = F2 − k·x³/6.
  auto h1_at = [&](float v) {
    const double vd = v;
    return fns_.f1(v, p) - kd * vd * vd / 2.0;
  };
  auto h2_at = [&](float v) {
    const double vd = v;
    return fns_.f2(v, p) - kd * vd * vd * vd / 6.0;
  };
  const double h2_x = h2_at(x);
  double h1_x1, h2_x1, h2_x2;
  if (p == s.p1) {
    h1_x1 = s.h1;
    h2_x1 = s.h2_last;
    h2_x2 = s.h2_prev;
  } else {
    h1_x1 = h1_at(s.x1);
    h2_x1 = h2_at(s.x1);
    h2_x2 = h2_at(s.x2);
  }
  const float h1 = fns_.f(s.x1, p) - k * s.x1;
  float a, b;
  const float d12 = s.x1 - s.x2;
  if (std::fabs(d12) < 1e-5f) {
    a = 0.5f * h1;
  } else {
    const double dd = d12;
    a = static_cast<float>((h1_x1 * dd - (h2_x1 - h2_x2)) / (dd * dd));
  }
  const float d10 = s.x1 - x;
  if (std::fabs(d10) < 1e-5f) {
    b = 0.5f * h1;
  } else {
    const double dd = d10;
    b = static_cast<float>((h1_x1 * dd - (h2_x1 - h2_x)) / (dd * dd));
  }
  float y = k * s.x1 + a + b;
  if (y < fns_.lo) y = fns_.lo;
  if (y > fns_.hi) y = fns_.hi;
  s.h1 = h1_at(x);
  s.h2_prev = h2_x1;
  s.h2_last = h2_x;
  s.x2 = s.x1;
  s.x1 = x;
  s.p1 = p;
  return y;
}

float Shaper::shaped(size_t c, float x, float p) noexcept {
  State& s = state_[c];
  return fns_.f2 ? second_order(s, x, p) : first_order(s, x, p);
}

void Shaper::process(NodeIo& io, const BlockContext&) noexcept {
  const auto x = io.input(kInIn);
  const auto p = io.input(kInControl);
  auto out = io.output(kOutOut);
  for (size_t i = 0; i < io.frames; ++i) {
    out.left[i] = shaped(0, x.left[i], p.left[i]);
    out.right[i] = shaped(1, x.right[i], p.right[i]);
  }
}

BiquadCoeffs BiquadCoeffs::shelf(bool high, float sample_rate, float freq_hz,
                                 float gain_db) noexcept {
  float freq = freq_hz;
  if (!(freq >= 10.0f)) freq = 10.0f;
  if (freq > 0.45f * sample_rate) freq = 0.45f * sample_rate;
  const float a = dsp::pow(10.0f, gain_db / 40.0f);
  const float w0 = 2.0f * 3.14159265f * freq / sample_rate;
  const float alpha = dsp::sin(w0) * 0.70710677f;
  const float cw = dsp::cos(w0);
  const float s = high ? 1.0f : -1.0f;
  const float sq = 2.0f * std::sqrt(a) * alpha;
  const float a0 = (a + 1.0f) - s * (a - 1.0f) * cw + sq;
  BiquadCoeffs c;
  c.b0 = a * ((a + 1.0f) + s * (a - 1.0f) * cw + sq) / a0;
  c.b1 = -2.0f * s * a * ((a - 1.0f) + s * (a + 1.0f) * cw) / a0;
  c.b2 = a * ((a + 1.0f) + s * (a - 1.0f) * cw - sq) / a0;
  c.a1 = 2.0f * s * ((a - 1.0f) - s * (a + 1.0f) * cw) / a0;
  c.a2 = ((a + 1.0f) - s * (a - 1.0f) * cw - sq) / a0;
  return c;
}

}  // namespace vesk::nodes::util
