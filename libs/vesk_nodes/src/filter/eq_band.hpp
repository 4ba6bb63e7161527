#pragma once
// The node of the biquad equaliser bands (`eq_bell`, `eq_shelf`): one biquad per channel (Tdf2)
// whose coefficients follow the freq, gain and third knob inputs, worked out again only on a frame
// where one of them moved; a channel follows the left one while both hear the same. The inputs are
// in, freq, gain (dB) and the kind's third (q, or the shelf's mode); the output the filtered input.
// `Design` makes a band's coefficients from the three at the rate; the freq and gain knobs are
// ports.hpp's `eq_freq_in` and `eq_gain_in`.

#include <cstddef>
#include <memory>

#include "filter/core.hpp"
#include "mono.hpp"
#include "vesk_node/node.hpp"

namespace vesk::nodes::filter {

using EqDesign = Biquad (*)(float freq, float gain_db, float third, float sample_rate) noexcept;

template <EqDesign Design>
class EqBand final : public Node {
  enum Input : size_t { kInIn = 0, kInFreq = 1, kInGain = 2, kInThird = 3 };
  enum Output : size_t { kOutOut = 0 };

 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), freq = io.input(kInFreq), gain = io.input(kInGain),
                 third = io.input(kInThird);
    SlotOut out = io.output(kOutOut);
    CoefCache<3> cache;
    Biquad c;
    const bool one = mono::inputs_same(io.frames, in) && mono::same_state(st_[0], st_[1]);
    for (size_t i = 0; i < io.frames; ++i) {
      if (cache.stale({freq.left[i], gain.left[i], third.left[i]}))
        c = Design(freq.left[i], gain.left[i], third.left[i], ctx.sample_rate);
      out.left[i] = st_[0].step(c, in.left[i]);
      if (!one) out.right[i] = st_[1].step(c, in.right[i]);
    }
    if (one) {
      st_[1] = st_[0];
      mono::copy_left(out);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { st_[0] = st_[1] = {}; }

 private:
  Tdf2 st_[2];
};

template <EqDesign Design>
std::unique_ptr<Node> make_eq_band() {
  return std::make_unique<EqBand<Design>>();
}

}  // namespace vesk::nodes::filter
