// `lag`: a slew limiter, one-pole glide with separate rise and fall times.

#include <cmath>
#include "decl.hpp"
#include "lanes.hpp"
#include "mono.hpp"
#include "vesk_node/dsp_math.hpp"

#include "filter/core.hpp"
#include "filter/ports.hpp"
#include "vesk_node/node.hpp"
#include "filter/specs.hpp"

namespace vesk::nodes::filter::lag {

using simd::F4;
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInRise = 1, kInFall = 2 };
enum Output : size_t { kOutOut = 0 };

// The per-sample step of an exponential approach with time constant t seconds.
float approach(float t, float sample_rate) noexcept {
  // The floor of 0.1 ms keeps a time of 0 from dividing by zero: at 48000 Hz it gives a step of
  // about 0.19, so even the fastest setting glides over a few samples. A time of 0.01 s spans 480
  // samples and gives about 0.0021. After t seconds about 63 % of a jump is covered.
  return 1.0f - dsp::exp(-1.0f / (std::max(t, 0.0001f) * sample_rate));
}

// Holds one value per channel, the last output, and moves it towards the input by a fraction
// chosen by direction.
class Lag final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), rise = io.input(kInRise), fall = io.input(kInFall);
    SlotOut out = io.output(kOutOut);
    CoefCache<2> cache;
    // Placeholders, filled in the loop when the cache reports stale. The first query has to do so,
    // or the output would stand still.
    float up = 0, down = 0;
    // Equal inputs alone are not enough: channels that start from different values differ until
    // they converge. Tested before the loop, because the loop moves y_[0].
    const bool one = mono::inputs_same(io.frames, in) && mono::same_state(y_[0], y_[1]);
    for (size_t i = 0; i < io.frames; ++i) {
      // One key covers both times, so a change in either recomputes both, and steady knobs skip
      // the exponentials.
      if (cache.stale({rise.left[i], fall.left[i]})) {
        up = approach(rise.left[i], ctx.sample_rate);
        down = approach(fall.left[i], ctx.sample_rate);
      }
      out.left[i] = step(y_[0], in.left[i], up, down);
      // The right channel uses the coefficients taken from the left side of rise and fall, so both
      // channels glide at the same rates.
      if (!one) out.right[i] = step(y_[1], in.right[i], up, down);
    }
    if (one) {
      // The right state was skipped in the loop. Without this copy it would resume from an old
      // value once the channels part.
      y_[1] = y_[0];
      mono::copy_left(out);
    }
  }
  // Four voices per pass, one per SIMD lane; each lane does `process`'s operations in its order.
  // audio thread: no lock, no allocation
  void process_voices(std::span<Node* const> voices, std::span<NodeIo> ios,
                      const BlockContext& ctx) noexcept override {
    lanes::by_fours(voices, ios, ctx, four);
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { y_[0] = y_[1] = 0; }

 private:
  static void four(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
    using lanes::gather;
    Lag* n[4];
    SlotIn in[4], rise[4], fall[4];
    SlotOut out[4];
    bool all_one = true;
    // Taken from the first voice for all four, so the voices of a pass must share one block
    // length.
    const size_t frames = ios[0].frames;
    for (size_t l = 0; l < 4; ++l) {
      // An unchecked cast: each voice handed in must be a Lag.
      n[l] = static_cast<Lag*>(voices[l]);
      NodeIo& io = ios[l];
      in[l] = io.input(kInIn), rise[l] = io.input(kInRise), fall[l] = io.input(kInFall);
      out[l] = io.output(kOutOut);
      // A single voice with differing channels makes the whole pass run both; the voices with
      // equal channels then just compute the same result twice.
      all_one = all_one && mono::inputs_same(frames, in[l]) && mono::same_state(n[l]->y_[0], n[l]->y_[1]);
    }
    auto states = [](Lag& v, size_t c) { return &v.y_[c]; };
    LaneStates<Lag, 1> st;
    st.load(n, states);
    lanes::CoefPair<approach> coefs;  // rise, fall
    for (size_t i = 0; i < frames; ++i) {
      coefs.update(rise, fall, i, ctx.sample_rate);
      const F4 up4 = coefs.first, down4 = coefs.second;
      for (size_t c = 0; c < (all_one ? 1u : 2u); ++c) {
        F4& y = st.s[c][0];
        const F4 x = gather(in, c == 1, i);
        // A mask per lane, since one voice may rise while another falls. Equality counts as
        // falling, which does no harm as the difference is then 0.
        const F4 rising = y < x;
        // Lanes set in the mask keep the bits of the rise step, the rest those of the fall step.
        y = y + (x - y) * ((rising & up4) | andnot(rising, down4));
        lanes::scatter(out, c == 1, i, y);
      }
    }
    // Must come before the copy below, which reads the new left state. When one channel was run,
    // the right value stored here is still the old one and gets overwritten.
    st.store(n, states);
    if (!all_one) return;
    for (size_t l = 0; l < 4; ++l) {
      n[l]->y_[1] = n[l]->y_[0];
      mono::copy_left(out[l]);
    }
  }

  static float step(float& y, float x, float up, float down) noexcept {
    // The fraction lies between 0 and 1, so y nears x without overshoot: from 0 towards 1 with a
    // step of 0.25 it goes to 0.25, then 0.4375.
    y = y + (x - y) * (y < x ? up : down);
    return y;
  }
  float y_[2] = {0, 0};
};

constexpr std::string_view kKeywords[] = {"lag", "slew", "glide", "smooth", "portamento"};
// Both times reach down to 0, which approach raises to its floor; the order matches the Input
// indices.
constexpr PortSpec kPorts[] = {
    PortSpec{.name = "in", .description = "signal to smooth", .needs_feed = true},
    PortSpec{.knob = KnobSpec{.taper = Taper::LogToZero, .taper_param = 0.0001f, .name = "rise",
                              .group = "response", .default_value = 0.01f, .min = 0, .max = 10,
                              .control = 0, .unit = Unit::Seconds, .role = 14},
             .name = "rise",
             .description = "rise-time knob in seconds — cables modulate around it",
             .signal = Signal::Control},
    PortSpec{.knob = KnobSpec{.taper = Taper::LogToZero, .taper_param = 0.0001f, .name = "fall",
                              .group = "response", .default_value = 0.01f, .min = 0, .max = 10,
                              .control = 1, .unit = Unit::Seconds, .role = 17},
             .name = "fall",
             .description = "fall-time knob in seconds — cables modulate around it",
             .signal = Signal::Control},
    PortSpec{.name = "out", .description = "slewed signal: rise τ upward, fall τ downward", .dir = PortDir::Output},
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec LAG{
    .id = "lag",
    .description = "Slew limiter: one-pole glide with separate rise and fall times.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<Lag>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::lag
