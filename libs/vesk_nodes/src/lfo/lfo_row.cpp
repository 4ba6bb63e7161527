// The LFO row: clock, LFO, curve lanes, the step sequencers and the note sequencer. `sequencer`
// and `note_seq` bank patterns; `cv_curve` grows a tail of output lanes.
#include "lfo/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::lfo {

void declare(KindRow& row) {
  row.add(clock::CLOCK);
  row.add(cv_curve::CV_CURVE);
  row.add(cv_steps::CV_STEPS, cv_steps::ARRAYS);
  row.add(gate_steps::GATE_STEPS, gate_steps::ARRAYS);
  row.add(lfo::LFO);
  row.add(note_seq::NOTE_SEQ, note_seq::ARRAYS);
  row.add(pitch_steps::PITCH_STEPS, pitch_steps::ARRAYS);
  row.add(sequencer::SEQUENCER, sequencer::ARRAYS);
  row.add(step_seq::STEP_SEQ, step_seq::ARRAYS);
  row.side.banks.push_back(&sequencer::SEQUENCER);
  row.side.banks.push_back(&note_seq::NOTE_SEQ);
  row.side.variadic.push_back({&cv_curve::CV_CURVE, &cv_curve::CURVE_TAIL});
}

}  // namespace vesk::nodes::lfo
