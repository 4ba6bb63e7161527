// The Random row. None of its kinds declares a side fact.
#include "random/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::random {

void declare(KindRow& row) {
  row.add(chance::CHANCE);
  row.add(dice::DICE);
  row.add(walk::WALK);
  row.add(white_noise::WHITE_NOISE);
}

}  // namespace vesk::nodes::random
