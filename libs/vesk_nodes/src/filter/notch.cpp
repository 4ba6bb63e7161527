// `notch`: band-reject on the state-variable core, an exact zero at the cutoff.

#include "decl.hpp"
#include "filter/core.hpp"
#include "mono.hpp"
#include "filter/ports.hpp"
#include "vesk_node/node.hpp"
#include "filter/specs.hpp"

namespace vesk::nodes::filter::notch {
namespace {

// The inputs and the outputs, each in the order of the kind's ports.
enum Input : size_t { kInIn = 0, kInCutoff = 1, kInResonance = 2, kInKey = 3, kInTrack = 4 };
enum Output : size_t { kOutOut = 0 };

class Notch final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), cutoff = io.input(kInCutoff), res = io.input(kInResonance),
                 key = io.input(kInKey);
    SlotOut out = io.output(kOutOut);
    CoefCache<3> cache;
    SvfCoefs c;
    // When this holds, the right channel would repeat the left one exactly, so one filter run
    // serves both.
    const bool one = mono::inputs_same(io.frames, in) && mono::same_state(st_[0], st_[1]);
    for (size_t i = 0; i < io.frames; ++i) {
      // All three values that shape the coefficients belong in the key; one left out would let its
      // changes go unheard. The damping falls as resonance rises: 2 at a resonance of 0, 1 at 0.5,
      // and 0.04 at the knob's top of 0.98.
      if (cache.stale({cutoff.left[i], res.left[i], key.left[i]}))
        c = SvfCoefs::make(prewarp(cutoff_hz(cutoff.left[i], key.left[i], ctx.sample_rate), ctx.sample_rate),
                           2.0f * (1.0f - res.left[i]));
      out.left[i] = notch(st_[0], c, in.left[i]);
      if (!one) out.right[i] = notch(st_[1], c, in.right[i]);
    }
    if (one) {
      // Keeps the skipped right state in step, so a later block with differing channels goes on
      // without a jump.
      st_[1] = st_[0];
      mono::copy_left(out);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { st_[0] = st_[1] = {}; }

 private:
  // High-pass plus low-pass: x − k·b.
  static float notch(SvfState& s, const SvfCoefs& c, float x) noexcept {
    const SvfState::Out o = s.step(c, x);
    // Smaller damping takes away less of the band-pass, so more resonance means a narrower notch.
    const float hp = x - c.k * o.bp - o.lp;
    // Equals x − k · b up to rounding, so shortening the sum may change the last bits of the
    // output.
    return hp + o.lp;
  }
  SvfState st_[2];
};

constexpr std::string_view kKeywords[] = {"filter", "notch", "band-reject", "band-stop"};
// Stopping resonance at 0.98 keeps the damping above 0; at 1 the band-pass term would vanish and
// the input would come out whole.
constexpr PortSpec kPorts[] = {
    audio_in("audio to filter"),
    cutoff_in(1000),
    resonance_in(0.98f),
    key_in(),
    track_in(2),
    audio_out("out", "band-reject output — exact zero at the cutoff"),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace

const ModuleSpec NOTCH{
    .id = "notch",
    .description = "Band-reject filter on the TPT SVF core — an exact zero at the cutoff.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<Notch>(); },
    .primary_in = "in",
    .primary_out = "out",
    .width = 3,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::notch
