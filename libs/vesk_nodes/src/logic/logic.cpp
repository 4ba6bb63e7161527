// The Logic row. None of its kinds declares a side fact.
#include "logic/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::logic {

void declare(KindRow& row) {
  row.add(and_gate::AND);
  row.add(clock_divide::CLOCK_DIVIDE);
  row.add(clock_mult::CLOCK_MULT);
  row.add(comparator::COMPARATOR);
  row.add(euclid::EUCLID);
  row.add(flip_flop::FLIP_FLOP);
  row.add(gate_length::GATE_LENGTH);
  row.add(latch::LATCH);
  row.add(not_gate::NOT);
  row.add(or_gate::OR);
  row.add(ratchet::RATCHET);
  row.add(sample_hold::SAMPLE_HOLD);
  row.add(xor_gate::XOR);
}

}  // namespace vesk::nodes::logic
