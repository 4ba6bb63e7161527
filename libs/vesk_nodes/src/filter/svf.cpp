// `svf`: the TPT state-variable filter with simultaneous low-, band- and high-pass outputs.

#include "mono.hpp"
#include "filter/core.hpp"
#include "filter/ports.hpp"
#include "vesk_node/node.hpp"
#include "filter/specs.hpp"

namespace vesk::nodes::filter::svf {
namespace {

class Svf final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(0), cutoff = io.input(1), res = io.input(2), key = io.input(3);
    SlotOut lp = io.output(0), bp = io.output(1), hp = io.output(2);
    CoefCache<3> cache;
    SvfCoefs c;
    const bool one = mono::inputs_same(io.frames, in) && mono::same_state(st_[0], st_[1]);
    for (size_t i = 0; i < io.frames; ++i) {
      if (cache.stale({cutoff.left[i], res.left[i], key.left[i]}))
        c = SvfCoefs::make(prewarp(cutoff_hz(cutoff.left[i], key.left[i], ctx.sample_rate), ctx.sample_rate),
                           2.0f * (1.0f - res.left[i]));
      const float xl = in.left[i];
      const SvfState::Out l = st_[0].step(c, xl);
      lp.left[i] = l.lp;
      bp.left[i] = l.bp;
      hp.left[i] = xl - c.k * l.bp - l.lp;
      if (one) continue;
      const float xr = in.right[i];
      const SvfState::Out r = st_[1].step(c, xr);
      lp.right[i] = r.lp;
      bp.right[i] = r.bp;
      hp.right[i] = xr - c.k * r.bp - r.lp;
    }
    if (one) {
      st_[1] = st_[0];
      mono::copy_left(lp, bp, hp);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { st_[0] = st_[1] = {}; }

 private:
  SvfState st_[2];
};

constexpr std::string_view kKeywords[] = {"filter", "svf", "lowpass", "bandpass", "highpass", "resonance"};
constexpr PortSpec kPorts[] = {
    audio_in("audio to filter"),
    cutoff_in(4000),
    resonance_in(0.98f),
    key_in(),
    track_in(2),
    audio_out("lp", "low-pass output"),
    audio_out("bp", "band-pass output"),
    audio_out("hp", "high-pass output"),
};
constexpr ParamSpec kParams[] = {
    {"cutoff", 4000, 10, 20000, 0},
    {"resonance", 0, 0, 0.98f, 1},
    {"track", 0, 0, 1, 2},
};

}  // namespace

const ModuleSpec SVF{
    .id = "svf",
    .description = "TPT state-variable filter with simultaneous lowpass, bandpass, and highpass outputs.",
    .keywords = kKeywords,
    .ports = kPorts,
    .params = kParams,
    .make = +[]() -> std::unique_ptr<Node> { return std::make_unique<Svf>(); },
    .primary_in = "in",
    .primary_out = "lp",
    .width = 3,
    .height = 2,
    .category = Category::Filter,
};

}  // namespace vesk::nodes::filter::svf
