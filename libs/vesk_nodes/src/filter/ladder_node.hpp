#pragma once
// The node of the nonlinear ladders (`ladder`, `acid_filter`): N one-pole stages (cascade.hpp)
// under zero-delay feedback, the first stage's input solved by two Newton steps a frame, one voice
// in floats or four voices in SIMD lanes with the very same operations. The inputs are in, cutoff,
// resonance, the kind's own (3), key and track, the one output the lowpass; a channel follows the
// left one while both hear the same.
//
// `LadderNode<Kind>` holds what both kinds share; `Kind` says what differs, each function in
// floats and in lanes with the same operations:
//   kStages, kDivisor, kFeedback    the stages, the cutoff's divisor, the resonance's scale (kf is
//                                   resonance · kFeedback / 0.95)
//   frame(aux) / lanes(aux, i)      what the kind's own input sets for a frame (a drive, a slope)
//   into(x, f)                      the stages' input from the frame's sample
//   solve(v, x, kf, kg, gamma, S)   the two Newton steps from v, with kg = kf · gamma
//   out(y, f)                       the output from the stages' outputs

#include <cstddef>
#include <memory>
#include <span>

#include "filter/cascade.hpp"
#include "filter/core.hpp"
#include "lanes.hpp"
#include "mono.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/simd.hpp"

namespace vesk::nodes::filter {

template <class Kind>
class LadderNode final : public Node {
  static constexpr size_t N = Kind::kStages;
  enum Input : size_t { kInIn = 0, kInCutoff = 1, kInResonance = 2, kInAux = 3, kInKey = 4 };
  enum Output : size_t { kOutOut = 0 };
  using F4 = simd::F4;

 public:
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), cutoff = io.input(kInCutoff), res = io.input(kInResonance),
                 aux = io.input(kInAux), key = io.input(kInKey);
    SlotOut out = io.output(kOutOut);
    cascade::RunGains gains(cutoff, key, io.holds(kInCutoff) && io.holds(kInKey), io.frames, ctx.sample_rate,
                            Kind::kDivisor);
    auto gain = [&](size_t i) { return gains.at(i); };
    const bool one = mono::inputs_same(io.frames, in) && mono::same_state(st_[0], st_[1]);
    // Each frame takes the next frame's gain too, and leaves the next frame's feedback sum.
    float Gi = io.frames ? gain(0) : 0.0f;
    float S[2] = {st_[0].sum(Gi), st_[1].sum(Gi)};
    for (size_t i = 0; i < io.frames; ++i) {
      const float Gn = i + 1 < io.frames ? gain(i + 1) : Gi;
      const float kf = res.left[i] * Kind::kFeedback / 0.95f;
      const auto f = Kind::frame(aux.left[i]);
      out.left[i] = Kind::out(st_[0].step(Kind::into(in.left[i], f), Gi, Gn, kf, S[0]), f);
      if (!one) out.right[i] = Kind::out(st_[1].step(Kind::into(in.right[i], f), Gi, Gn, kf, S[1]), f);
      Gi = Gn;
    }
    if (one) {
      st_[1] = st_[0];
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
  void reset() noexcept override { st_[0] = st_[1] = {}; }

 private:
  // gamma = G^N, multiplied from the left.
  template <typename V>
  static V power(V G) noexcept {
    V gamma = G;
    for (size_t k = 1; k < N; ++k) gamma = gamma * G;
    return gamma;
  }

  static void four(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
    using lanes::gather;
    LadderNode* n[4];
    SlotIn in[4], cutoff[4], res[4], aux[4], key[4];
    SlotOut out[4];
    bool all_one = true;
    const size_t frames = ios[0].frames;
    for (size_t l = 0; l < 4; ++l) {
      n[l] = static_cast<LadderNode*>(voices[l]);
      NodeIo& io = ios[l];
      in[l] = io.input(kInIn), cutoff[l] = io.input(kInCutoff), res[l] = io.input(kInResonance),
      aux[l] = io.input(kInAux), key[l] = io.input(kInKey);
      out[l] = io.output(kOutOut);
      all_one = all_one && mono::inputs_same(frames, in[l]) && mono::same_state(n[l]->st_[0], n[l]->st_[1]);
    }
    auto states = [](LadderNode& v, size_t c) { return v.st_[c].s; };
    LaneStates<LadderNode, N> st;
    st.load(n, states);
    LaneStates<LadderNode, N> z, w;
    LaneStates<LadderNode, 1> u_last;
    z.load(n, [](auto& v, size_t c) { return v.st_[c].z; });
    w.load(n, [](auto& v, size_t c) { return v.st_[c].w; });
    u_last.load(n, [](auto& v, size_t c) { return &v.st_[c].u; });
    const F4 one = F4::splat(1.0f);
    cascade::LaneGains tuning;
    F4 G = F4::zero();
    if (frames) tuning.update(cutoff, key, 0, ctx.sample_rate, Kind::kDivisor, G);
    F4 S[2];
    for (size_t c = 0; c < 2; ++c) S[c] = cascade::carried_sum(z.s[c], w.s[c], u_last.s[c][0], G);
    for (size_t i = 0; i < frames; ++i) {
      F4 Gn = G;
      if (i + 1 < frames) tuning.update(cutoff, key, i + 1, ctx.sample_rate, Kind::kDivisor, Gn);
      const auto f = Kind::lanes(aux, i);
      const F4 kf = (gather(res, false, i) * F4::splat(Kind::kFeedback)) / F4::splat(0.95f);
      const F4 gamma = power(G);
      const F4 kg = kf * gamma;
      for (size_t c = 0; c < (all_one ? 1u : 2u); ++c) {
        F4(&s)[N] = st.s[c];
        const F4 x = Kind::into(gather(in, c == 1, i), f);
        F4 u = (x - kf * S[c]) / (one + kg);
        u = Kind::solve(u, x, kf, kg, gamma, S[c]);
        cascade::carry(s, G, z.s[c], w.s[c]);
        u_last.s[c][0] = u;
        F4 ys[N];
        cascade::run(s, u, G, ys);
        rest(s, z.s[c], w.s[c], u_last.s[c][0]);
        S[c] = cascade::carried_sum(z.s[c], w.s[c], u_last.s[c][0], Gn);
        lanes::scatter(out, c == 1, i, Kind::out(ys, f));
      }
      G = Gn;
    }
    st.store(n, states);
    z.store(n, [](auto& v, size_t c) { return v.st_[c].z; });
    w.store(n, [](auto& v, size_t c) { return v.st_[c].w; });
    u_last.store(n, [](auto& v, size_t c) { return &v.st_[c].u; });
    if (!all_one) return;
    for (size_t l = 0; l < 4; ++l) {
      n[l]->st_[1] = n[l]->st_[0];
      mono::copy_left(out[l]);
    }
  }

  // Lanes put to rest take the rest of their carry to 0 too (a branch: rest is rare, and the
  // next frame's feedback sum need not wait for the test).
  static void rest(F4 (&s)[N], F4 (&z)[N], F4 (&w)[N], F4& u) noexcept {
    const F4 r = cascade::settle(s);
    if (!bits(r)) return;
    for (size_t j = 0; j < N; ++j) z[j] = andnot(r, z[j]), w[j] = andnot(r, w[j]);
    u = andnot(r, u);
  }

  struct Channel {
    float s[N] = {};
    // What the last frame left for this one's feedback sum (see cascade.hpp).
    float z[N] = {}, w[N] = {}, u = 0;
    float sum(float G) const noexcept { return cascade::carried_sum(z, w, u, G); }
    // A frame at gain G from S, this frame's feedback sum; leaves in S the next frame's, at Gn.
    // Answers the stages' outputs. Inlined: S stays in a register from frame to frame.
    struct Ys {
      float y[N];
    };
    __attribute__((always_inline)) Ys step(float x, float G, float Gn, float kf, float& S) noexcept {
      const float gamma = power(G);
      float v = (x - kf * S) / (1.0f + kf * gamma);
      v = Kind::solve(v, x, kf, kf * gamma, gamma, S);
      cascade::carry(s, G, z, w);
      u = v;
      // the next frame's sum from the solved input as it stands, not as stored
      const float next = cascade::carried_sum(z, w, v, Gn);
      Ys out;
      cascade::run(s, v, G, out.y);
      S = next;
      if (cascade::settle(s)) *this = {}, S = sum(Gn);
      return out;
    }
  };
  Channel st_[2];
};

// The node maker of a ladder kind.
template <class Kind>
std::unique_ptr<Node> make_ladder() {
  return std::make_unique<LadderNode<Kind>>();
}

}  // namespace vesk::nodes::filter
