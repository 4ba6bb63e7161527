// The Phase row.
#include "phase/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::phase {

// Fills the caller's row with the nine phase kinds, one add per spec; a new kind joins the row
// only through a line here.
void declare(KindRow& row) {
  row.add(phase_bend::PHASE_BEND);
  row.add(phase_mirror::PHASE_MIRROR);
  row.add(phase_scaler::PHASE_SCALER);
  row.add(phase_shift::PHASE_SHIFT);
  row.add(phase_to_saw::PHASE_TO_SAW);
  row.add(phase_to_sine::PHASE_TO_SINE);
  row.add(phase_to_triangle::PHASE_TO_TRIANGLE);
  row.add(phase_wrap::PHASE_WRAP);
  row.add(phasor::PHASOR);
}

}  // namespace vesk::nodes::phase
