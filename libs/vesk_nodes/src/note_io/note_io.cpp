// The Note I/O row. The single-value terminals are retired: patches holding them still load and
// play, but they are not offered for adding. The clip banks patterns.
#include "note_io/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::note_io {

void declare(KindRow& row) {
  row.add(clip::CLIP, clip::ARRAYS);
  row.add(gate_in::GATE_IN);
  row.add(keyboard::KEYBOARD);
  row.add(macro_in::MACRO_IN);
  row.add(pitch_in::PITCH_IN);
  row.add(pressure_in::PRESSURE_IN);
  row.add(timbre_in::TIMBRE_IN);
  row.add(velocity_in::VELOCITY_IN);
  row.side.banks.push_back(&clip::CLIP);
  for (const ModuleSpec* s : {&pitch_in::PITCH_IN, &gate_in::GATE_IN, &velocity_in::VELOCITY_IN,
                              &pressure_in::PRESSURE_IN, &timbre_in::TIMBRE_IN})
    row.side.retired.push_back(s);
}

}  // namespace vesk::nodes::note_io
