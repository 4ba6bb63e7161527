// The Shaper row.
#include "shaper/specs.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes::shaper {

// A new shaper kind needs its declaration in specs.hpp and a line here to join the row.
void declare(KindRow& row) {
  row.add(chebyshev::CHEBYSHEV);
  row.add(curve::CURVE);
  row.add(drive::DRIVE_SPEC);
  row.add(hard_clip::HARD_CLIP);
  row.add(quantize_bits::QUANTIZE_BITS);
  row.add(rectify::RECTIFY);
  row.add(wavefold::WAVEFOLD);
}

}  // namespace vesk::nodes::shaper
