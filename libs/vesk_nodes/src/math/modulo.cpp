// The `mod` kind: a Map2 holding its formula.
#include <cmath>

#include "decl.hpp"
#include "math/specs.hpp"
#include "vesk_nodes/util.hpp"

namespace vesk::nodes::math::modulo {

namespace {

using namespace decl;

float formula(float a, float b, float) {
  // Dropping the sign makes a modulus of -3 wrap just like 3.
  const float m = std::fabs(b);
  // fmod by zero would give not-a-number, so a tiny modulus gives a plain 0.
  if (m < 1e-6f) return 0.0f;
  float r = std::fmod(a, m);  // the sign of a
  // Moves a negative remainder up by one modulus, so the wrap keeps its direction across zero:
  // with a = -1 and m = 3, fmod gives -1 and the result is 2, while a = 4 gives 1 directly.
  if (r < 0.0f) r += m;
  return r;
}
std::unique_ptr<Node> make_node() { return std::make_unique<util::Map2>(&formula); }

constexpr std::string_view kKeywords[] = {"modulo", "mod", "remainder", "wrap"};
constexpr PortSpec kPorts[] = {
    input("a", Signal::Any, "signal to wrap"),
    input("b", Signal::Any, "modulus (its magnitude is used)"),
    output("out", Signal::Any, "a mod |b|, in [0, |b|); 0 when b ≈ 0"),
};

}  // namespace

const ModuleSpec MODULO = {
    .id = "mod",
    .description = "Euclidean modulo: a mod |b|, always in [0, |b|).",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = {},
    .make = &make_node,
    .primary_in = "a",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Math,
};

}  // namespace vesk::nodes::math::modulo
