// `one_pole`: the 6 dB/oct low-pass or high-pass.

#include "decl.hpp"
#include "lanes.hpp"
#include "mono.hpp"
#include <cmath>

#include "filter/core.hpp"
#include "filter/ports.hpp"
#include "vesk_node/node.hpp"
#include "filter/specs.hpp"

namespace vesk::nodes::filter::one_pole {

using simd::F4;
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInCutoff = 1, kInMode = 2, kInKey = 3, kInTrack = 4 };
enum Output : size_t { kOutOut = 0 };

// Keeps one integrator state per channel, shared by both modes: the low-pass is computed and the
// high-pass is the input minus it.
class OnePole final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), cutoff = io.input(kInCutoff), mode = io.input(kInMode), key = io.input(kInKey);
    SlotOut out = io.output(kOutOut);
    CoefCache<2> cache;
    float G = 0;
    const bool one = mono::inputs_same(io.frames, in) && mono::same_state(s_[0], s_[1]);
    for (size_t i = 0; i < io.frames; ++i) {
      // Mode is left out of the key because it picks the output and has no part in G.
      if (cache.stale({cutoff.left[i], key.left[i]})) {
        const float g = prewarp(cutoff_hz(cutoff.left[i], key.left[i], ctx.sample_rate), ctx.sample_rate);
        // Solves the loop without a delay: v = g · (x − y) with y = s + v gives v = (x − s) · g /
        // (1 + g). A g of 1 gives 0.5, and G stays below 1 however large g grows.
        G = g / (1.0f + g);
      }
      // Read in each frame, so a cable can switch the mode within a block. The state does not
      // depend on it and carries straight on.
      const bool high = mode.left[i] >= 0.5f;
      out.left[i] = step(s_[0], in.left[i], G, high);
      if (!one) out.right[i] = step(s_[1], in.right[i], G, high);
    }
    if (one) {
      // The loop left the right state alone; it takes the left one so that both agree at the start
      // of the next block.
      s_[1] = s_[0];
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
  void reset() noexcept override { s_[0] = s_[1] = 0; }

 private:
  static void four(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
    using lanes::gather;
    OnePole* n[4];
    SlotIn in[4], cutoff[4], mode[4], key[4];
    SlotOut out[4];
    bool all_one = true;
    // The first voice's length stands for all four, which must agree.
    const size_t frames = ios[0].frames;
    for (size_t l = 0; l < 4; ++l) {
      n[l] = static_cast<OnePole*>(voices[l]);
      NodeIo& io = ios[l];
      in[l] = io.input(kInIn), cutoff[l] = io.input(kInCutoff), mode[l] = io.input(kInMode), key[l] = io.input(kInKey);
      out[l] = io.output(kOutOut);
      // One channel is run only if it suffices for all four voices; otherwise both are run for
      // each.
      all_one = all_one && mono::inputs_same(frames, in[l]) && mono::same_state(n[l]->s_[0], n[l]->s_[1]);
    }
    auto states = [](OnePole& v, size_t c) { return &v.s_[c]; };
    LaneStates<OnePole, 1> st;
    st.load(n, states);
    LaneTuning tuning;
    F4 G = F4::zero();
    for (size_t i = 0; i < frames; ++i) {
      // G has to come out as the same g / (1 + g) that process computes, or a voice would sound
      // different in a pass of four.
      tuning.stage_gain(cutoff, key, i, ctx.sample_rate, G);
      // The mode is a mask per lane, so low-pass and high-pass voices can share a pass.
      const F4 high = gather(mode, false, i) >= F4::splat(0.5f);
      for (size_t c = 0; c < (all_one ? 1u : 2u); ++c) {
        F4(&s)[1] = st.s[c];
        const F4 x = gather(in, c == 1, i);
        const F4 v = (x - s[0]) * G;
        const F4 y = s[0] + v;
        // The same update as in step: y is s + v, so the new state is s + 2v. Output and state
        // must not be mixed up, as y alone is what is heard.
        s[0] = y + v;
        put_lanes_to_rest(s);
        // Uses x and y from before the rest, so clearing the state affects only later frames.
        lanes::scatter(out, c == 1, i, (high & (x - y)) | andnot(high, y));
      }
    }
    st.store(n, states);
    // With differing channels both states are already stored and both outputs written, so nothing
    // is left to mirror.
    if (!all_one) return;
    for (size_t l = 0; l < 4; ++l) {
      n[l]->s_[1] = n[l]->s_[0];
      mono::copy_left(out[l]);
    }
  }

  static float step(float& s, float x, float G, bool high) noexcept {
    // With s = 0, x = 1 and G = 0.5, v and y are 0.5 and s becomes 1; the next frame with x = 1
    // has v = 0 and y = 1. The high-pass gives 0.5, then 0.
    const float v = (x - s) * G;
    const float y = s + v;
    s = y + v;
    // Without this a decaying state would sink into subnormal floats, which many processors handle
    // slowly. The output y is already computed and is not touched.
    if (std::fabs(s) < SvfState::kRest) s = 0.0f;  // put to rest below −600 dB, as the svf core
    return high ? x - y : y;
  }
  float s_[2] = {0, 0};
};

constexpr std::string_view kKeywords[] = {"filter", "lowpass", "highpass", "one-pole", "6db"};
constexpr std::string_view kModeLabels[] = {"low", "high"};
// The cutoff is spelled out and, unlike cutoff_in, sets neither the scale of 5 octaves per unit
// nor a group. Mode takes control 1, so track gets 2. The order must match the Input indices
// above.
constexpr PortSpec kPorts[] = {
    audio_in("audio to filter"),
    PortSpec{.knob = KnobSpec{.taper = Taper::Log, .name = "cutoff", .default_value = 4000, .min = 10,
                              .max = 20000, .control = 0, .unit = Unit::Hz, .role = 0},
             .name = "cutoff",
             .description = "cutoff knob — cables modulate around it",
             .signal = Signal::Control},
    PortSpec{.knob = KnobSpec{.taper = Taper::Stepped, .name = "mode", .labels = kModeLabels,
                              .default_value = 0, .min = 0, .max = 1, .control = 1, .role = 33},
             .name = "mode",
             .description = "mode knob: 0 lowpass, 1 highpass",
             .signal = Signal::Control},
    key_in(),
    track_in(2),
    audio_out("out", "6 dB/oct lowpass (mode 0) or highpass (mode 1), −3 dB at the cutoff"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec ONE_POLE{
    .id = "one_pole",
    .description = "One-pole 6 dB/oct lowpass or highpass — the gentle tone-shaping workhorse.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<OnePole>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 2,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::one_pole
