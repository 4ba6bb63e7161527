// The Oscillator row. `sampler` joins it with the sampler's own directory entry.
#include "oscillator/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::oscillator {

void declare(KindRow& row) {
  row.add(pulse_osc::PULSE_OSC);
  row.add(saw_osc::SAW_OSC);
  row.add(sine_osc::SINE_OSC);
  row.add(sub_osc::SUB_OSC);
  row.add(swarm_osc::SWARM_OSC);
  row.add(triangle_osc::TRIANGLE_OSC);
}

}  // namespace vesk::nodes::oscillator
