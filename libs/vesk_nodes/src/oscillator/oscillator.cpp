// The Oscillator row. `sampler` carries its `slices` and `beats` arrays and its sample slot.
#include "oscillator/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::oscillator {

void declare(KindRow& row) {
  row.add(pulse_osc::PULSE_OSC);
  row.add(sampler::SAMPLER, sampler::ARRAYS);
  row.add(saw_osc::SAW_OSC);
  row.add(sine_osc::SINE_OSC);
  row.add(sub_osc::SUB_OSC);
  row.add(swarm_osc::SWARM_OSC);
  row.add(triangle_osc::TRIANGLE_OSC);
  row.side.samples.push_back({&sampler::SAMPLER, sampler::SAMPLES});
}

}  // namespace vesk::nodes::oscillator
