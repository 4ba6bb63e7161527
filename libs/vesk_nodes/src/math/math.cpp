// The Math row. `integrator` trails its input by one frame, so it may cut a feedback loop.
#include "math/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::math {

void declare(KindRow& row) {
  row.add(abs::ABS);
  row.add(add::ADD);
  row.add(clamp::CLAMP);
  row.add(divide::DIVIDE);
  row.add(floor::FLOOR);
  row.add(integrator::INTEGRATOR);
  row.add(lerp::LERP);
  row.add(max::MAX);
  row.add(min::MIN);
  row.add(modulo::MODULO);
  row.add(multiply::MULTIPLY);
  row.add(reciprocal::RECIPROCAL);
  row.add(round::ROUND);
  row.add(sqrt::SQRT);
  row.add(square::SQUARE);
  row.add(subtract::SUBTRACT);
  row.side.timing.push_back({&integrator::INTEGRATOR, Timing{Granularity::any(), 1}});
}

}  // namespace vesk::nodes::math
