// Chebyshev waveshaper: a full-scale sine becomes its nth harmonic. Second-order anti-aliased.
#include <cmath>

#include "decl.hpp"
#include "shaper/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::shaper::chebyshev {

namespace {

using namespace decl;

// The order: rounded, 0 (and negative, NaN) becomes 1, above 8 becomes 8.
uint32_t order_of(float p) {
  const uint32_t n = util::round_u32(p);
  return n == 0 ? 1 : (n > 8 ? 8 : n);
}

// T_0 … T_(n+2) at y by the recurrence T_(k+1) = 2y·T_k − T_(k−1), computed once per evaluation
// (the second antiderivative of T_n reaches T_(n+2)).
struct Tees {
  double t[11];
  Tees(double y, uint32_t n) {
    t[0] = 1.0;
    t[1] = y;
    const uint32_t top = n + 2 < 10 ? n + 2 : 10;
    for (uint32_t k = 1; k < top; ++k) t[k + 1] = 2.0 * y * t[k] - t[k - 1];
  }
};

// I_m(y), an antiderivative of T_m.
double cheb_i1(uint32_t m, double y, const Tees& t) {
  if (m == 1) return y * y / 2.0;
  return (t.t[m + 1] / (m + 1) - t.t[m - 1] / (m - 1)) / 2.0;
}

// J_n(y), an antiderivative of I_n.
double cheb_j(uint32_t n, double y, const Tees& t) {
  if (n == 1) return y * y * y / 6.0;
  return (cheb_i1(n + 1, y, t) / (n + 1) - cheb_i1(n - 1, y, t) / (n - 1)) / 2.0;
}

float g(float p) { return order_of(p) == 1 ? 1.0f : 0.0f; }

std::unique_ptr<Node> make_node() {
  return std::make_unique<util::Shaper>(
      util::ShaperFns{&curve, &cheb_integral, &cheb_integral_2, &g, -1.0f, 1.0f});
}

constexpr KnobSpec kOrder = knob("order", 0, 2, 1, 8, Taper::Stepped, 18);
constexpr std::string_view kKeywords[] = {"chebyshev", "harmonic", "waveshaper", "polynomial"};
constexpr PortSpec kPorts[] = {
    input("in", Signal::Audio, "audio to shape (clamped to ±1)"),
    knob_input("order", Signal::Control, kOrder, "order knob — cables modulate around it"),
    output("out", Signal::Audio, "T_order(in): a sine becomes its order-th harmonic"),
};

}  // namespace

double cheb_i2(uint32_t n, double y) { return cheb_j(n, y, Tees(y, n)); }

float curve(float x, float p) {
  double y = x;
  if (y > 1.0) y = 1.0;
  if (y < -1.0) y = -1.0;
  const uint32_t n = order_of(p);
  return static_cast<float>(Tees(y, n).t[n]);
}

double cheb_integral(float x, float p) {
  const uint32_t n = order_of(p);
  const double xd = x;
  if (std::fabs(xd) <= 1.0) return cheb_i1(n, xd, Tees(xd, n));
  // Constant outside ±1: the antiderivative continues as a straight line.
  const double s = xd > 0 ? 1.0 : -1.0;
  const Tees t(s, n);
  return cheb_i1(n, s, t) + (xd - s) * t.t[n];
}

double cheb_integral_2(float x, float p) {
  const uint32_t n = order_of(p);
  const double xd = x;
  if (std::fabs(xd) <= 1.0) return cheb_j(n, xd, Tees(xd, n));
  const double s = xd > 0 ? 1.0 : -1.0;
  const Tees t(s, n);
  const double d = xd - s;
  return cheb_j(n, s, t) + cheb_i1(n, s, t) * d + t.t[n] * d * d / 2.0;
}

constexpr auto PARAMS = decl::params_of<kPorts>();

const ModuleSpec CHEBYSHEV = {
    .id = "chebyshev",
    .description = "Chebyshev waveshaper: maps a full-scale sine exactly to its nth harmonic.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = PARAMS,
    .make = &make_node,
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Shaper,
};

}  // namespace vesk::nodes::shaper::chebyshev
