// The Delay row. `block_delay` and `unit_delay` may close feedback cycles (a whole block, one
// frame); `lag_delay` reports a latency that follows its window; the echo-like kinds hear a
// keyboard's voices summed.
#include "delay/lag_delay.hpp"
#include "delay/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::delay {

void declare(KindRow& row) {
  row.add(allpass::ALLPASS);
  row.add(block_delay::BLOCK_DELAY);
  row.add(chorus::CHORUS);
  row.add(comb::COMB);
  row.add(echo::DELAY);
  row.add(flanger::FLANGER);
  row.add(lag_delay::LAG_DELAY);
  row.add(mod_delay::MOD_DELAY);
  row.add(phaser::PHASER);
  row.add(unit_delay::UNIT_DELAY);
  row.side.timing.push_back({&block_delay::BLOCK_DELAY, Timing{Granularity::whole_block(), 0}});
  row.side.timing.push_back({&unit_delay::UNIT_DELAY, Timing{Granularity::any(), 1}});
  row.side.latency.push_back({&lag_delay::LAG_DELAY, &lag_delay::latency_frames});
  for (const ModuleSpec* spec :
       {&echo::DELAY, &mod_delay::MOD_DELAY, &chorus::CHORUS, &flanger::FLANGER, &phaser::PHASER,
        &comb::COMB, &allpass::ALLPASS, &lag_delay::LAG_DELAY})
    row.side.summing.push_back(spec);
}

}  // namespace vesk::nodes::delay
