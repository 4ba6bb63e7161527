// The Pitch row.
#include "pitch/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::pitch {

// Adds the pitch kinds to the row; pitch_quantize alone passes array specs too, since its scale is
// an array.
void declare(KindRow& row) {
  row.add(freq_to_pitch::FREQ_TO_PITCH);
  row.add(octaver::OCTAVER);
  row.add(pitch_quantize::PITCH_QUANTIZE, pitch_quantize::ARRAYS);
  row.add(pitch_to_freq::PITCH_TO_FREQ);
  row.add(transpose::TRANSPOSE);
}

}  // namespace vesk::nodes::pitch
