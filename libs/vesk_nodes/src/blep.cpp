#include "vesk_nodes/blep.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <vector>

#include "sig.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::blep {

using simd::F4;
using simd::I4;

namespace {

using sig::kPi;

// The modified Bessel function of the first kind, order 0, by its power series.
double bessel_i0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int n = 1; n <= 63; ++n) {
    const double q = x / (2.0 * n);
    term *= q * q;
    sum += term;
    if (term < 1e-18 * sum) break;
  }
  return sum;
}

// Sinc with cutoff 0.98 of Nyquist under a Kaiser window (β = 1) 20 samples wide each side.
double kernel(double t) {
  static const double window_norm = bessel_i0(1.0);
  if (std::fabs(t) > 20.0) return 0.0;
  const double u = 0.98 * t;
  const double sinc = std::fabs(u) < 1e-12 ? 0.98 : 0.98 * std::sin(kPi * u) / (kPi * u);
  const double r = t / 20.0;
  return sinc * bessel_i0(std::sqrt(1.0 - r * r)) / window_norm;
}

// The kernel at every multiple of 1/1024 over −20 … 20, the nodes the Simpson sums below share.
// Every node is a dyadic fraction, exact in a double however it is reached, so a value taken from
// here is the value the kernel gives at that node.
constexpr int kNodesPerSample = 1024;
std::vector<double> kernel_nodes() {
  std::vector<double> nodes(40 * kNodesPerSample + 1);
  for (size_t j = 0; j < nodes.size(); ++j) nodes[j] = kernel(static_cast<double>(j) / kNodesPerSample - 20.0);
  return nodes;
}

// Composite Simpson's rule with 16 panels over [a, a + width] (a a multiple of 1/1024, width
// 1/32 or 1/64), the panel ends (and the middles, for width 1/32) read from `nodes`.
double simpson(const std::vector<double>& nodes, double a, double width) {
  const double b = a + width;
  const double h = (b - a) / 16.0;
  const int first = static_cast<int>((a + 20.0) * kNodesPerSample);
  const int step = static_cast<int>(h * kNodesPerSample);  // 2 or 1 nodes a panel
  double sum = 0.0;
  for (int i = 0; i < 16; ++i) {
    const double x = a + i * h;
    const int at = first + i * step;
    const double middle = step == 2 ? nodes[at + 1] : kernel(x + h / 2.0);
    sum += h / 6.0 * (nodes[at] + 4.0 * middle + nodes[at + step]);
  }
  return sum;
}

std::atomic<size_t> g_builds{0};

// Called only within reach of an edge (see `far_from_edges`).
template <bool kStep>
float fold(float phase, float dt) noexcept {
  if (!(std::fabs(phase) < 2.0f)) return 0.0f;  // no edges to count from
  const float w = std::fabs(dt);
  const float r = 20.0f * w;
  const Table& t = shared();
  const int first = static_cast<int>(util::ceil_f32(phase - r));
  const int last = static_cast<int>(util::floor_f32(phase + r));
  float sum = 0.0f;
  for (int n = first; n <= last; ++n) {
    const float m = (phase - static_cast<float>(n)) / w;
    if constexpr (kStep) {
      const float s = at(t.step, std::fabs(m));
      sum += m >= 0.0f ? s - 1.0f : 1.0f - s;
    } else {
      sum += at(t.ramp, std::fabs(m));
    }
  }
  return sum;
}

using detail::at4;

// `fold` for the lanes in `near`: each lane walks its own edges in the same order; a lane past
// its last edge adds nothing (+0 leaves a sum that starts at +0 unchanged).
template <bool kStep>
F4 fold_lanes(F4 phase, F4 dt, F4 near) noexcept {
  const F4 sign = F4::splat(-0.0f);
  const F4 w = andnot(sign, dt);
  I4 first, count;
  detail::edges4(phase, w, near, first, count);
  const Table& t = shared();
  const float* table = kStep ? t.step.data() : t.ramp.data();
  F4 sum = F4::zero();
  for (I4 kk = I4::zero();; kk = kk + I4::splat(1)) {
    const F4 active = as_floats(count > kk);
    if (bits(active) == 0) break;
    const F4 n = to_floats(first + kk);
    const F4 m = (phase - n) / w;
    sum = sum + ((detail::term4<kStep>(table, m)) & active);
  }
  return sum;
}

}  // namespace

Table Table::build() {
  constexpr int kIntervals = 1280;  // −20 … 20 samples in steps of 1/32
  std::vector<double> s(kIntervals + 1), m(kIntervals), r(kIntervals + 1);
  const std::vector<double> nodes = kernel_nodes();
  double total = 0.0;
  s[0] = 0.0;
  for (int i = 0; i < kIntervals; ++i) {
    const double t = i / 32.0 - 20.0;
    m[i] = total + simpson(nodes, t, 1.0 / 64.0);
    total += simpson(nodes, t, 1.0 / 32.0);
    s[i + 1] = total;
  }
  for (double& v : s) v /= total;
  for (double& v : m) v /= total;
  r[0] = 0.0;
  double q = 0.0;
  for (int j = 1; j <= kIntervals; ++j) {
    q += (s[j - 1] + 4.0 * m[j - 1] + s[j]) / 192.0;
    const double t = j / 32.0 - 20.0;
    r[j] = q - std::max(t, 0.0);
  }
  Table table;
  constexpr int kFirst = 638;  // t = −1/16
  for (int j = kFirst; j <= kIntervals; ++j) {
    table.step[j - kFirst] = static_cast<float>(s[j]);
    table.ramp[j - kFirst] = static_cast<float>(r[j]);
  }
  table.step[643] = table.step[644] = 1.0f;
  table.ramp[643] = table.ramp[644] = 0.0f;
  return table;
}

std::atomic<const Table*> detail::g_built{nullptr};

const Table& shared() {
  static const Table table = [] {
    g_builds.fetch_add(1, std::memory_order_relaxed);
    return Table::build();
  }();
  detail::g_built.store(&table, std::memory_order_release);
  return table;
}

size_t shared_builds() { return g_builds.load(std::memory_order_relaxed); }

float at(const std::array<float, kTableLen>& table, float d) noexcept {
  const float x = 32.0f * d;
  float fi = util::floor_f32(x);
  if (!(fi >= 0.0f)) fi = 0.0f;
  if (fi > 640.0f) fi = 640.0f;
  const int i = static_cast<int>(fi);
  float u = x - fi;
  if (!(u >= 0.0f)) u = 0.0f;
  if (u > 1.0f) u = 1.0f;
  const float p0 = table[i + 1], p1 = table[i + 2], p2 = table[i + 3], p3 = table[i + 4];
  const float u2 = u * u, u3 = u2 * u;
  return (2.0f * u3 - 3.0f * u2 + 1.0f) * p1 + (u3 - 2.0f * u2 + u) * (p2 - p0) / 2.0f +
         (-2.0f * u3 + 3.0f * u2) * p2 + (u3 - u2) * (p3 - p1) / 2.0f;
}

float fold_step_near(float phase, float dt) noexcept { return fold<true>(phase, dt); }
float fold_ramp_near(float phase, float dt) noexcept { return fold<false>(phase, dt); }
F4 fold_step_lanes(F4 phase, F4 dt, F4 near) noexcept { return fold_lanes<true>(phase, dt, near); }
F4 fold_ramp_lanes(F4 phase, F4 dt, F4 near) noexcept { return fold_lanes<false>(phase, dt, near); }

}  // namespace vesk::nodes::blep
