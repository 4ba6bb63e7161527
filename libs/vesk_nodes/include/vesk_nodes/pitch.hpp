#pragma once
// Pitch kinds, in octaves relative to A4: the converters `freq_to_pitch` and `pitch_to_freq`, the
// shifters `octaver` and `transpose` (one-line mappings), and the scale quantizer `pitch_quantize`.

#include <cstdint>
#include <span>

#include "vesk_node/node.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::nodes::pitch {


// The mappings, per sample (x the signal, k the knob where there is one).
namespace freq_to_pitch {
float formula(float x, float k);  // log2(max(x, 0.01) / 440)
// Whether nodes made from now on run eight frames at a time with AVX2 (the same bits): set from the
// processor at start; tests clear it to run the four-frame path.
extern bool lanes_avx2;
}  // namespace freq_to_pitch
namespace pitch_to_freq { float formula(float x, float k); }  // 440 · 2^clamp(x, −10, 10)
namespace octaver { float formula(float x, float k); }        // x + round(k)
namespace transpose { float formula(float x, float k); }      // x + k / 12

// Snaps a pitch to the nearest allowed pitch class of a scale mask, the set moved up by `rotate`
// semitones; ties go to the lower note. A mask of 0 passes the pitch unchanged.
// audio thread: no lock, no allocation
float quantize(uint16_t mask, float pitch, float rotate) noexcept;

class PitchQuantize final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override;
  // Control 0: the mask becomes `scale::mask_of` of the values.
  // audio thread: no lock, no allocation
  void set_array(uint16_t control, std::span<const float> values) noexcept override;
  uint16_t mask() const noexcept { return mask_; }

 private:
  uint16_t mask_ = 4095;
};

}  // namespace vesk::nodes::pitch
