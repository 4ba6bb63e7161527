// `svf`: the TPT state-variable filter with simultaneous low-, band- and high-pass outputs.

#include <emmintrin.h>

#include "decl.hpp"
#include "filter/core.hpp"
#include "filter/ports.hpp"
#include "lanes.hpp"
#include "mono.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_node/node.hpp"
#include "filter/specs.hpp"

namespace vesk::nodes::filter::svf {
namespace {

// The inputs, in the order of the kind's input ports.
enum Input : size_t { kInIn = 0, kInCutoff = 1, kInResonance = 2, kInKey = 3, kInTrack = 4 };

class Svf final : public Node {
 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), cutoff = io.input(kInCutoff), res = io.input(kInResonance),
                 key = io.input(kInKey);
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
  // Four voices per pass, one per SIMD lane; each lane does `process`'s operations in its order.
  // audio thread: no lock, no allocation
  void process_voices(std::span<Node* const> voices, std::span<NodeIo> ios,
                      const BlockContext& ctx) noexcept override {
    lanes::by_fours(voices, ios, ctx, four);
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { st_[0] = st_[1] = {}; }

 private:
  static void four(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
    Svf* n[4];
    SlotIn in[4], cutoff[4], res[4], key[4];
    SlotOut lp[4], bp[4], hp[4];
    bool one[4], all_one = true;
    const size_t frames = ios[0].frames;
    for (size_t l = 0; l < 4; ++l) {
      n[l] = static_cast<Svf*>(voices[l]);
      NodeIo& io = ios[l];
      in[l] = io.input(kInIn), cutoff[l] = io.input(kInCutoff), res[l] = io.input(kInResonance),
      key[l] = io.input(kInKey);
      lp[l] = io.output(0), bp[l] = io.output(1), hp[l] = io.output(2);
      one[l] = mono::inputs_same(frames, in[l]) && mono::same_state(n[l]->st_[0], n[l]->st_[1]);
      all_one = all_one && one[l];
    }
    using lanes::gather, lanes::scatter;
    __m128 ic1[2], ic2[2];
    for (size_t c = 0; c < 2; ++c) {
      ic1[c] = _mm_setr_ps(n[0]->st_[c].ic1, n[1]->st_[c].ic1, n[2]->st_[c].ic1, n[3]->st_[c].ic1);
      ic2[c] = _mm_setr_ps(n[0]->st_[c].ic2, n[1]->st_[c].ic2, n[2]->st_[c].ic2, n[3]->st_[c].ic2);
    }
    const __m128 two = _mm_set1_ps(2.0f), unit = _mm_set1_ps(1.0f);
    const __m128 sign = _mm_set1_ps(-0.0f), tiny = _mm_set1_ps(SvfState::kRest);
    __m128 last_c = _mm_setzero_ps(), last_r = last_c, last_k = last_c;
    __m128 k = two, a1 = _mm_setzero_ps(), a2 = a1, a3 = a1;
    alignas(16) float fc[4];
    for (size_t i = 0; i < frames; ++i) {
      const __m128 c4 = gather(cutoff, false, i), r4 = gather(res, false, i), k4 = gather(key, false, i);
      const __m128 tuned = _mm_or_ps(_mm_cmpneq_ps(c4, last_c), _mm_cmpneq_ps(k4, last_k));
      const __m128 moved = _mm_or_ps(tuned, _mm_cmpneq_ps(r4, last_r));
      if (i == 0 || _mm_movemask_ps(moved) != 0) {
        // Coefficients depend on the inputs alone: recomputing every lane when one moved gives
        // each lane what its own cache would. The cutoff in Hz is recomputed only in the lanes
        // whose cutoff or key moved.
        const int retune = i == 0 ? 15 : _mm_movemask_ps(tuned);
        for (size_t l = 0; l < 4; ++l)
          if (retune & (1 << l)) fc[l] = cutoff_hz(cutoff[l].left[i], key[l].left[i], ctx.sample_rate);
        const __m128 x = _mm_div_ps(_mm_mul_ps(_mm_set1_ps(kPi), _mm_load_ps(fc)), _mm_set1_ps(ctx.sample_rate));
        const __m128 g = dsp::lanes::tan(x);
        k = _mm_mul_ps(two, _mm_sub_ps(unit, r4));
        a1 = _mm_div_ps(unit, _mm_add_ps(unit, _mm_mul_ps(g, _mm_add_ps(g, k))));
        a2 = _mm_mul_ps(g, a1);
        a3 = _mm_mul_ps(g, a2);
        last_c = c4, last_r = r4, last_k = k4;
      }
      for (size_t c = 0; c < (all_one ? 1u : 2u); ++c) {
        const __m128 x = gather(in, c == 1, i);
        const __m128 d = _mm_sub_ps(x, ic2[c]);
        const __m128 b = _mm_add_ps(_mm_mul_ps(a1, ic1[c]), _mm_mul_ps(a2, d));
        const __m128 lo = _mm_add_ps(_mm_add_ps(ic2[c], _mm_mul_ps(a2, ic1[c])), _mm_mul_ps(a3, d));
        ic1[c] = _mm_sub_ps(_mm_mul_ps(two, b), ic1[c]);
        ic2[c] = _mm_sub_ps(_mm_mul_ps(two, lo), ic2[c]);
        const __m128 rest = _mm_and_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, ic1[c]), tiny),
                                       _mm_cmplt_ps(_mm_andnot_ps(sign, ic2[c]), tiny));
        ic1[c] = _mm_andnot_ps(rest, ic1[c]);
        ic2[c] = _mm_andnot_ps(rest, ic2[c]);
        scatter(lp, c == 1, i, lo);
        scatter(bp, c == 1, i, b);
        scatter(hp, c == 1, i, _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(k, b)), lo));
      }
    }
    for (size_t c = 0; c < 2; ++c) {
      alignas(16) float e1[4], e2[4];
      _mm_store_ps(e1, ic1[c]);
      _mm_store_ps(e2, ic2[c]);
      for (size_t l = 0; l < 4; ++l) n[l]->st_[c] = {e1[l], e2[l]};
    }
    for (size_t l = 0; l < 4; ++l) {
      if (!all_one) continue;
      n[l]->st_[1] = n[l]->st_[0];
      mono::copy_left(lp[l], bp[l], hp[l]);
    }
  }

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
constexpr auto kParams = decl::params_of<kPorts>();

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
