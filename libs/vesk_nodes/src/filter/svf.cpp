// `svf`: the TPT state-variable filter with simultaneous low-, band- and high-pass outputs.

#include <algorithm>
#include <cstring>

#include "decl.hpp"
#include "filter/core.hpp"
#include "filter/ports.hpp"
#include "lanes.hpp"
#include "mono.hpp"
#include "vesk_node/dsp_math.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/simd.hpp"
#include "vesk_nodes/filter.hpp"
#include "filter/specs.hpp"

namespace vesk::nodes::filter {

using simd::F4;
using simd::F8;

bool svf_lanes_avx2 = simd::wide();
bool svf_sorted_lanes = true;

}  // namespace vesk::nodes::filter

namespace vesk::nodes::filter::svf {
namespace {

// The inputs, in the order of the kind's input ports.
enum Input : size_t { kInIn = 0, kInCutoff = 1, kInResonance = 2, kInKey = 3, kInTrack = 4 };
enum Output : size_t { kOutLp = 0, kOutBp = 1, kOutHp = 2 };
// The knobs whose held marks spare the coefficients' look at them.
constexpr uint32_t kKnobs = 1u << kInCutoff | 1u << kInResonance;

class Svf final : public Node {
 public:
  // Runs of frames: their coefficients first, four frames at a time, then the filter.
  // audio thread: no lock, no allocation
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(kInIn), cutoff = io.input(kInCutoff), res = io.input(kInResonance),
                 key = io.input(kInKey);
    const SlotOut outs[3] = {io.output(kOutLp), io.output(kOutBp), io.output(kOutHp)};
    const bool one = mono::inputs_same(io, kInIn) && mono::same_state(st_[0], st_[1]);
    // Where only the low-pass is read (no cable, meter or scope on the others), only it is written.
    const bool lp_only = io.wanted(kOutLp) && !io.wanted(kOutBp) && !io.wanted(kOutHp);
    const auto channel = [&](SvfState& state, const SvfRun& run, size_t at, size_t n, bool right) {
      const auto ch = [&](const auto& s) { return (right ? s.right.data() : s.left.data()) + at; };
      if (lp_only)
        filter<true>(state, run, n, ch(in), ch(outs[kOutLp]), nullptr, nullptr);
      else
        filter<false>(state, run, n, ch(in), ch(outs[kOutLp]), ch(outs[kOutBp]), ch(outs[kOutHp]));
    };
    SvfRun run;
    for (size_t at = 0; at < io.frames; at += SvfRun::kMax) {
      const size_t n = std::min(SvfRun::kMax, io.frames - at);
      run.fill(cutoff, res, key, at, n, ctx.sample_rate, at == 0, io.holds_all(kKnobs), io.holds(kInKey));
      channel(st_[0], run, at, n, false);
      if (!one) channel(st_[1], run, at, n, true);
    }
    if (one) {
      st_[1] = st_[0];
      for (const size_t o : {kOutLp, kOutBp, kOutHp})
        if (!lp_only || o == kOutLp) mono::copy_left(outs[o]), io.twins(o);
    }
  }
  // Four voices per SIMD register, one per lane, several registers per pass; each lane does
  // `process`'s operations in its order.
  // audio thread: no lock, no allocation
  void process_voices(std::span<Node* const> voices, std::span<NodeIo> ios,
                      const BlockContext& ctx) noexcept override {
    if (!svf_lanes_avx2 || !svf_sorted_lanes) return by_registers(voices, ios, ctx);
    for (size_t at = 0; at < voices.size(); at += kSorted) {
      const size_t count = std::min(kSorted, voices.size() - at);
      sorted(voices.subspan(at, count), ios.subspan(at, count), ctx);
    }
  }
  // audio thread: no lock, no allocation
  void reset() noexcept override { st_[0] = st_[1] = {}; }

 private:
  // How a voice's coefficients move through the block, in the order `sorted` puts voices in.
  enum class Likeness : uint8_t { Held, Keyed, Other };
  static Likeness likeness(const NodeIo& io) noexcept {
    if (!io.holds_all(kKnobs)) return Likeness::Other;
    return io.holds(kInKey) ? Likeness::Held : Likeness::Keyed;
  }
  static constexpr size_t kSorted = 32;  // voices ordered at a time

  // Voices side by side by likeness (every input of the coefficients held; the knobs held and the
  // key moving; a knob moving), so that a register of eight lanes is more often all of one kind: one
  // whose lanes all hold takes its coefficients once, one whose keys move works them out in lanes,
  // and only a mixed one fills each voice's run of coefficients. Every lane does its own voice's
  // operations wherever it sits, so the order changes no bits. The marks a voice's run leaves on
  // its record go back to the caller's record.
  // audio thread: no lock, no allocation
  static void sorted(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
    const size_t count = voices.size();
    Likeness kind[kSorted];
    size_t held = 0, held_registers = 0;  // voices all held; whole registers of eight all held in order
    for (size_t v = 0; v < count; ++v) held += (kind[v] = likeness(ios[v])) == Likeness::Held;
    for (size_t r = 0; r + 8 <= count; r += 8) {
      bool all = true;
      for (size_t l = r; l < r + 8; ++l) all = all && kind[l] == Likeness::Held;
      held_registers += all;
    }
    // Reordered only where that spares a register its frame-by-frame coefficients: the copies
    // cost about what a few voices' filter does at 64 frames.
    if (held / 8 <= held_registers) return by_registers(voices, ios, ctx);
    uint8_t from[kSorted];
    size_t n = 0;
    for (const Likeness k : {Likeness::Held, Likeness::Keyed, Likeness::Other})
      for (size_t v = 0; v < count; ++v)
        if (kind[v] == k) from[n++] = static_cast<uint8_t>(v);
    Node* nodes[kSorted];
    NodeIo records[kSorted];
    for (size_t k = 0; k < count; ++k) nodes[k] = voices[from[k]], records[k] = ios[from[k]];
    by_registers({nodes, count}, {records, count}, ctx);
    for (size_t k = 0; k < count; ++k) {
      NodeIo& io = ios[from[k]];
      io.taken = records[k].taken, io.holding = records[k].holding, io.twin = records[k].twin;
    }
  }

  // Sixteen or eight voices to a pass of eight-lane registers where the processor has AVX2, the
  // rest four to a register.
  // audio thread: no lock, no allocation
  static void by_registers(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
    size_t v = 0;
    if (svf_lanes_avx2) {
      for (; v + 16 <= voices.size(); v += 16) group8<2>(voices.subspan(v, 16), ios.subspan(v, 16), ctx);
      for (; v + 8 <= voices.size(); v += 8) group8<1>(voices.subspan(v, 8), ios.subspan(v, 8), ctx);
    }
    lanes::by_groups<4 * kGroups>(voices.subspan(v), ios.subspan(v), ctx, group<kGroups>, group<1>);
  }

  // One channel over n frames of a run, settled at its end; `kLpOnly`: the low-pass alone is
  // written (bp and hp are not used).
  template <bool kLpOnly>
  static void filter(SvfState& state, const SvfRun& run, size_t n, const float* x, float* lp, float* bp,
                     float* hp) noexcept {
    SvfState s = state;  // held in registers: the outputs could alias the node
    for (size_t j = 0; j < n; ++j) {
      const SvfCoefs c{run.k[j], run.a1[j], run.a2[j], run.a3[j]};
      const float xj = x[j];
      const SvfState::Out o = s.advance(c, xj);
      lp[j] = o.lp;
      if constexpr (!kLpOnly) {
        bp[j] = o.bp;
        hp[j] = xj - c.k * o.bp - o.lp;
      }
    }
    s.settle();
    state = s;
  }

  // One frame of four or eight voices' channel states (one voice per lane): `SvfState::advance`
  // and the outputs.
  template <size_t N>
  struct Out {
    simd::Floats<N> lp, bp, hp;
  };
  template <size_t N>
  VESK_SIMD_INLINE static Out<N> step(simd::Floats<N>& ic1, simd::Floats<N>& ic2, simd::Floats<N> k,
                                      simd::Floats<N> a1, simd::Floats<N> a2, simd::Floats<N> a3,
                                      simd::Floats<N> x) noexcept {
    using F = simd::Floats<N>;
    const F two = F::splat(2.0f);
    const F d = x - ic2;
    const F b = a1 * ic1 + a2 * d;
    const F lo = ic2 + a2 * ic1 + a3 * d;
    ic1 = two * b - ic1;
    ic2 = two * lo - ic2;
    return {lo, b, x - k * b - lo};
  }
  // `SvfState::settle` lane by lane.
  template <size_t N>
  VESK_SIMD_INLINE static void settle(simd::Floats<N>& ic1, simd::Floats<N>& ic2) noexcept {
    using F = simd::Floats<N>;
    const F sign = F::splat(-0.0f), tiny = F::splat(SvfState::kRest);
    const F rest = (andnot(sign, ic1) < tiny) & (andnot(sign, ic2) < tiny);
    ic1 = andnot(rest, ic1);
    ic2 = andnot(rest, ic2);
  }

  // Four consecutive floats of four rows, turned so that vector f holds frame f of every row.
  static void turn(const float* r0, const float* r1, const float* r2, const float* r3, F4 (&v)[4]) noexcept {
    v[0] = F4::load(r0), v[1] = F4::load(r1), v[2] = F4::load(r2), v[3] = F4::load(r3);
    simd::transpose(v[0], v[1], v[2], v[3]);
  }
  static void turn(const float* r0, const float* r1, const float* r2, const float* r3, F4 (&v)[4],
                   size_t at) noexcept {
    turn(r0 + at, r1 + at, r2 + at, r3 + at, v);
  }
  static void unturn(F4 (&v)[4], float* r0, float* r1, float* r2, float* r3) noexcept {
    simd::transpose(v[0], v[1], v[2], v[3]);
    v[0].store(r0), v[1].store(r1), v[2].store(r2), v[3].store(r3);
  }

  // 4·G voices at once: G groups of four lanes whose frame-to-frame chains are independent, so the
  // processor runs them side by side (one group alone waits on its own chain).
  template <size_t G>
  static void group(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
    constexpr size_t L = 4 * G;
    Svf* n[L];
    SlotIn in[L], cutoff[L], res[L], key[L];
    SlotOut lp[L], bp[L], hp[L];
    bool all_one = true;
    bool want[3] = {false, false, false};  // an output some lane's cable, meter or scope reads
    const size_t frames = ios[0].frames;
    for (size_t l = 0; l < L; ++l) {
      for (size_t o = 0; o < 3; ++o) want[o] = want[o] || ios[l].wanted(o);
      n[l] = static_cast<Svf*>(voices[l]);
      NodeIo& io = ios[l];
      in[l] = io.input(kInIn), cutoff[l] = io.input(kInCutoff), res[l] = io.input(kInResonance),
      key[l] = io.input(kInKey);
      lp[l] = io.output(kOutLp), bp[l] = io.output(kOutBp), hp[l] = io.output(kOutHp);
      all_one = all_one && mono::inputs_same(io, kInIn) && mono::same_state(n[l]->st_[0], n[l]->st_[1]);
    }
    F4 ic1[2][G], ic2[2][G];
    for (size_t c = 0; c < 2; ++c)
      for (size_t g = 0; g < G; ++g) {
        Svf* const* v = n + 4 * g;
        ic1[c][g] = F4::set(v[0]->st_[c].ic1, v[1]->st_[c].ic1, v[2]->st_[c].ic1, v[3]->st_[c].ic1);
        ic2[c][g] = F4::set(v[0]->st_[c].ic2, v[1]->st_[c].ic2, v[2]->st_[c].ic2, v[3]->st_[c].ic2);
      }
    SvfRun run[L];
    auto ch = [](const auto& s, bool right) { return right ? s.right.data() : s.left.data(); };
    for (size_t at = 0; at < frames; at += SvfRun::kMax) {
      const size_t m = std::min(SvfRun::kMax, frames - at);
      for (size_t l = 0; l < L; ++l)
        run[l].fill(cutoff[l], res[l], key[l], at, m, ctx.sample_rate, at == 0, ios[l].holds_all(kKnobs), ios[l].holds(kInKey));
      // The states in registers for the whole run (kept in memory between frames they would put a
      // store and a load on every frame's chain of operations), both channels side by side.
      const auto pass = [&]<size_t C>() {
        F4 s1[C][G], s2[C][G];
        for (size_t c = 0; c < C; ++c)
          for (size_t g = 0; g < G; ++g) s1[c][g] = ic1[c][g], s2[c][g] = ic2[c][g];
        size_t j = 0;
        // Whole groups of four frames: coefficients, inputs and outputs turned between frames and lanes.
        for (; j + 4 <= m; j += 4) {
          F4 k[G][4], a1[G][4], a2[G][4], a3[G][4], x[C][G][4], lo[C][G][4], b[C][G][4], h[C][G][4];
          const size_t i = at + j;
#pragma GCC unroll 4
          for (size_t g = 0; g < G; ++g) {
            const SvfRun* q = run + 4 * g;
            turn(q[0].k + j, q[1].k + j, q[2].k + j, q[3].k + j, k[g]);
            turn(q[0].a1 + j, q[1].a1 + j, q[2].a1 + j, q[3].a1 + j, a1[g]);
            turn(q[0].a2 + j, q[1].a2 + j, q[2].a2 + j, q[3].a2 + j, a2[g]);
            turn(q[0].a3 + j, q[1].a3 + j, q[2].a3 + j, q[3].a3 + j, a3[g]);
            const SlotIn* src = in + 4 * g;
#pragma GCC unroll 2
            for (size_t c = 0; c < C; ++c)
              turn(ch(src[0], c), ch(src[1], c), ch(src[2], c), ch(src[3], c), x[c][g], i);
          }
#pragma GCC unroll 4
          for (size_t f = 0; f < 4; ++f)
#pragma GCC unroll 2
            for (size_t c = 0; c < C; ++c)
#pragma GCC unroll 4
              for (size_t g = 0; g < G; ++g) {
                const Out<4> o = step(s1[c][g], s2[c][g], k[g][f], a1[g][f], a2[g][f], a3[g][f], x[c][g][f]);
                lo[c][g][f] = o.lp, b[c][g][f] = o.bp, h[c][g][f] = o.hp;
              }
#pragma GCC unroll 2
          for (size_t c = 0; c < C; ++c)
#pragma GCC unroll 4
            for (size_t g = 0; g < G; ++g) {
              const SlotOut *ol = lp + 4 * g, *ob = bp + 4 * g, *oh = hp + 4 * g;
              if (want[0]) unturn(lo[c][g], ch(ol[0], c) + i, ch(ol[1], c) + i, ch(ol[2], c) + i, ch(ol[3], c) + i);
              if (want[1]) unturn(b[c][g], ch(ob[0], c) + i, ch(ob[1], c) + i, ch(ob[2], c) + i, ch(ob[3], c) + i);
              if (want[2]) unturn(h[c][g], ch(oh[0], c) + i, ch(oh[1], c) + i, ch(oh[2], c) + i, ch(oh[3], c) + i);
            }
        }
        for (; j < m; ++j) {
          const size_t i = at + j;
          for (size_t g = 0; g < G; ++g) {
            const SvfRun* q = run + 4 * g;
            const F4 k = F4::set(q[0].k[j], q[1].k[j], q[2].k[j], q[3].k[j]);
            const F4 a1 = F4::set(q[0].a1[j], q[1].a1[j], q[2].a1[j], q[3].a1[j]);
            const F4 a2 = F4::set(q[0].a2[j], q[1].a2[j], q[2].a2[j], q[3].a2[j]);
            const F4 a3 = F4::set(q[0].a3[j], q[1].a3[j], q[2].a3[j], q[3].a3[j]);
            for (size_t c = 0; c < C; ++c) {
              const Out<4> o = step(s1[c][g], s2[c][g], k, a1, a2, a3, lanes::gather(in + 4 * g, c == 1, i));
              if (want[0]) lanes::scatter(lp + 4 * g, c == 1, i, o.lp);
              if (want[1]) lanes::scatter(bp + 4 * g, c == 1, i, o.bp);
              if (want[2]) lanes::scatter(hp + 4 * g, c == 1, i, o.hp);
            }
          }
        }
        for (size_t c = 0; c < C; ++c)
          for (size_t g = 0; g < G; ++g) ic1[c][g] = s1[c][g], ic2[c][g] = s2[c][g];
      };
      if (all_one)
        pass.template operator()<1>();
      else
        pass.template operator()<2>();
      for (size_t c = 0; c < 2; ++c)
        for (size_t g = 0; g < G; ++g) settle(ic1[c][g], ic2[c][g]);
    }
    for (size_t c = 0; c < 2; ++c)
      for (size_t g = 0; g < G; ++g) {
        alignas(16) float e1[4], e2[4];
        (ic1[c][g]).store_aligned(e1);
        (ic2[c][g]).store_aligned(e2);
        for (size_t l = 0; l < 4; ++l) n[4 * g + l]->st_[c] = {e1[l], e2[l]};
      }
    if (!all_one) return;
    for (size_t l = 0; l < L; ++l) {
      n[l]->st_[1] = n[l]->st_[0];
      if (want[0]) mono::copy_left(lp[l]), ios[l].twins(kOutLp);
      if (want[1]) mono::copy_left(bp[l]), ios[l].twins(kOutBp);
      if (want[2]) mono::copy_left(hp[l]), ios[l].twins(kOutHp);
    }
  }

  // ---- The same eight voices to a register, where the processor has AVX2: every lane does the
  // operations of the four-lane form, so every voice gets the same bits either way ----


  VESK_SIMD_INLINE static void turn8(const float* const (&p)[8], size_t at, F8 (&v)[4]) noexcept {
    F4 a0 = F4::load(p[0] + at), a1 = F4::load(p[1] + at), a2 = F4::load(p[2] + at),
           a3 = F4::load(p[3] + at);
    F4 b0 = F4::load(p[4] + at), b1 = F4::load(p[5] + at), b2 = F4::load(p[6] + at),
           b3 = F4::load(p[7] + at);
    simd::transpose(a0, a1, a2, a3);
    simd::transpose(b0, b1, b2, b3);
    v[0] = join(a0, b0);
    v[1] = join(a1, b1);
    v[2] = join(a2, b2);
    v[3] = join(a3, b3);
  }
  // Into rows `p`, and with `kBoth` into rows `q` too.
  template <bool kBoth>
  VESK_SIMD_INLINE static void unturn8(const F8 (&v)[4], float* const (&p)[8], size_t at,
                                       float* const (&q)[8]) noexcept {
    F4 a0 = low_half(v[0]), a1 = low_half(v[1]), a2 = low_half(v[2]),
           a3 = low_half(v[3]);
    F4 b0 = high_half(v[0]), b1 = high_half(v[1]),
           b2 = high_half(v[2]), b3 = high_half(v[3]);
    simd::transpose(a0, a1, a2, a3);
    simd::transpose(b0, b1, b2, b3);
    a0.store(p[0] + at), a1.store(p[1] + at), a2.store(p[2] + at),
        a3.store(p[3] + at);
    b0.store(p[4] + at), b1.store(p[5] + at), b2.store(p[6] + at),
        b3.store(p[7] + at);
    if constexpr (kBoth) {
      a0.store(q[0] + at), a1.store(q[1] + at), a2.store(q[2] + at), a3.store(q[3] + at);
      b0.store(q[4] + at), b1.store(q[5] + at), b2.store(q[6] + at), b3.store(q[7] + at);
    }
  }

  // The coefficients of eight lanes from their cutoffs, keys and resonances (lane by lane what
  // `SvfRun` gives that voice).
  VESK_SIMD_INLINE static void lane_coefs_of(F8 cutoff, F8 key, F8 resonance, float sample_rate,
                                             LaneCoefs<8>& c) noexcept {
    const F8 fc = cutoff_hz(cutoff, key, sample_rate);
    lane_coefs(dsp::lanes::tan_f32((F8::splat(kPi) * fc) / F8::splat(sample_rate)), resonance, c);
  }

  // The moving keys from which a register's coefficients are all worked out in lanes: with fewer,
  // the voices' own runs (a held key computed once a run) were measured faster.
  static constexpr size_t kKeyedFrom = 4;

  // What eight voices' held inputs give every frame of the block, one voice per lane: where every
  // knob holds, k = 2(1 − resonance); where the keys hold too, all four coefficients. Where the
  // knobs hold and half the lanes' keys or more move (`keyed`), the coefficients are worked out
  // frame by frame straight in lanes from the keys (`keyed_rows`), which spares writing each voice's
  // run of coefficients and turning it into lanes: the same operations on the same inputs, so the
  // same bits (a lane whose key holds gets, frame by frame, what its held coefficients would be).
  struct StillLanes {
    bool knobs, held;  // every knob holds; every knob and key holds
    bool keyed;        // every knob holds and `kKeyedFrom` keys or more move
    LaneCoefs<8> coefs;
    F8 cutoff, resonance;  // the held knobs, where `keyed`
    const float* keys[8];  // the keys' left channels, where `keyed`

    VESK_SIMD_WIDE void start(std::span<NodeIo> ios, float sample_rate) noexcept {
      knobs = held = true;
      keyed = false;
      for (size_t l = 0; l < 8; ++l) knobs = knobs && ios[l].holds_all(kKnobs);
      for (size_t l = 0; l < 8; ++l) held = held && knobs && ios[l].holds(kInKey);
      if (!knobs) return;
      alignas(32) float c[8], r[8], e[8];
      for (size_t l = 0; l < 8; ++l) r[l] = ios[l].input(kInResonance).left[0];
      if (!held) {
        coefs.k = F8::splat(2.0f) * (F8::splat(1.0f) - F8::load_aligned(r));
        size_t moving = 0;
        for (size_t l = 0; l < 8; ++l) moving += !ios[l].holds(kInKey);
        keyed = moving >= kKeyedFrom;
        if (!keyed) return;
        for (size_t l = 0; l < 8; ++l) c[l] = ios[l].input(kInCutoff).left[0], keys[l] = ios[l].input(kInKey).left.data();
        cutoff = F8::load_aligned(c), resonance = F8::load_aligned(r);
        return;
      }
      for (size_t l = 0; l < 8; ++l) c[l] = ios[l].input(kInCutoff).left[0], e[l] = ios[l].input(kInKey).left[0];
      lane_coefs_of(F8::load_aligned(c), F8::load_aligned(e), F8::load_aligned(r), sample_rate, coefs);
    }
  };

  // A run's coefficients of eight lanes, frame by frame (frame j of the run at [j]).
  struct Rows {
    F8 k[SvfRun::kMax], a1[SvfRun::kMax], a2[SvfRun::kMax], a3[SvfRun::kMax];
  };
  // Where a pass reads a register's coefficients: frame j's at [j & mask], so that a held one
  // (mask 0) is read from its one place in every frame.
  struct CoefRows {
    const F8 *k, *a1, *a2, *a3;
    size_t k_mask, a_mask;
  };

  // The coefficients a1, a2, a3 of frames [at, at + m) of keyed lanes (`StillLanes::keyed`) into
  // rows [0, m), frame by frame in lanes: `lane_coefs_of`'s operations on each frame's keys, in
  // passes over the whole run (the cutoffs and their share of the sample rate, then the gains, then
  // the coefficients) so that the processor overlaps the frames' long chains of operations; worked
  // out one frame at a time inside the filter's loop, each frame's chain would wait on the one
  // before for registers.
  VESK_SIMD_WIDE static void keyed_rows(const StillLanes& still, size_t at, size_t m, float sample_rate,
                                        Rows& r) noexcept {
    F8 g[SvfRun::kMax];
    size_t j = 0;
    for (; j + 4 <= m; j += 4) {
      F8 e[4];
      turn8(still.keys, at + j, e);
      for (size_t f = 0; f < 4; ++f) g[j + f] = e[f];
    }
    for (; j < m; ++j) {
      alignas(32) float e[8];
      for (size_t l = 0; l < 8; ++l) e[l] = still.keys[l][at + j];
      g[j] = F8::load_aligned(e);
    }
    const F8 pi = F8::splat(kPi), rate = F8::splat(sample_rate);
    for (j = 0; j < m; ++j) g[j] = (pi * cutoff_hz(still.cutoff, g[j], sample_rate)) / rate;
    for (j = 0; j < m; ++j) g[j] = dsp::lanes::tan_f32(g[j]);
    for (j = 0; j < m; ++j) {
      LaneCoefs<8> c;
      lane_coefs(g[j], still.resonance, c);
      r.a1[j] = c.a1, r.a2[j] = c.a2, r.a3[j] = c.a3;
    }
  }

  // Eight voices' runs of coefficients (`SvfRun`: frames [0, m), and on to the next multiple of
  // four with the last one's) turned into rows, k only where `with_k`.
  VESK_SIMD_WIDE static void turned_rows(const SvfRun* q, size_t m, bool with_k, Rows& r) noexcept {
    const float* const pk[8] = {q[0].k, q[1].k, q[2].k, q[3].k, q[4].k, q[5].k, q[6].k, q[7].k};
    const float* const p1[8] = {q[0].a1, q[1].a1, q[2].a1, q[3].a1, q[4].a1, q[5].a1, q[6].a1, q[7].a1};
    const float* const p2[8] = {q[0].a2, q[1].a2, q[2].a2, q[3].a2, q[4].a2, q[5].a2, q[6].a2, q[7].a2};
    const float* const p3[8] = {q[0].a3, q[1].a3, q[2].a3, q[3].a3, q[4].a3, q[5].a3, q[6].a3, q[7].a3};
    for (size_t j = 0; j < m; j += 4) {
      F8 e[4];
      if (with_k) {
        turn8(pk, j, e);
        for (size_t f = 0; f < 4; ++f) r.k[j + f] = e[f];
      }
      turn8(p1, j, e);
      for (size_t f = 0; f < 4; ++f) r.a1[j + f] = e[f];
      turn8(p2, j, e);
      for (size_t f = 0; f < 4; ++f) r.a2[j + f] = e[f];
      turn8(p3, j, e);
      for (size_t f = 0; f < 4; ++f) r.a3[j + f] = e[f];
    }
  }

  // One run of frames [0, m) of 8·G voices in C channels, the states in registers throughout.
  // Channel pointers: in[c][g][l], out[o][c][g][l]; with one channel (a mono voice in every lane)
  // its outputs go to both channels. Group g's coefficients of run frame j come from `rows[g]`.
  // Out of line: inlined into `group8`, its loop over the frames was measured a third slower.
  template <size_t G, size_t C>
  [[gnu::noinline]] VESK_SIMD_WIDE static void pass8(const CoefRows (&rows)[G], const float* const (&in)[2][G][8],
                              float* const (&out)[3][2][G][8], const bool (&want)[3], size_t at, size_t m,
                              F8 (&ic1)[2][G], F8 (&ic2)[2][G]) noexcept {
    F8 s1[C][G], s2[C][G];
    for (size_t c = 0; c < C; ++c)
      for (size_t g = 0; g < G; ++g) s1[c][g] = ic1[c][g], s2[c][g] = ic2[c][g];
    size_t j = 0;
    for (; j + 4 <= m; j += 4) {
      F8 x[C][G][4], lo[C][G][4], b[C][G][4], h[C][G][4];
      const size_t i = at + j;
#pragma GCC unroll 4
      for (size_t g = 0; g < G; ++g)
#pragma GCC unroll 2
        for (size_t c = 0; c < C; ++c) turn8(in[c][g], i, x[c][g]);
#pragma GCC unroll 4
      for (size_t f = 0; f < 4; ++f)
#pragma GCC unroll 2
        for (size_t c = 0; c < C; ++c)
#pragma GCC unroll 4
          for (size_t g = 0; g < G; ++g) {
            const CoefRows& r = rows[g];
            const size_t kj = (j + f) & r.k_mask, aj = (j + f) & r.a_mask;
            const Out<8> o = step(s1[c][g], s2[c][g], r.k[kj], r.a1[aj], r.a2[aj], r.a3[aj], x[c][g][f]);
            lo[c][g][f] = o.lp, b[c][g][f] = o.bp, h[c][g][f] = o.hp;
          }
#pragma GCC unroll 2
      for (size_t c = 0; c < C; ++c)
#pragma GCC unroll 4
        for (size_t g = 0; g < G; ++g) {
          if (want[0]) unturn8<C == 1>(lo[c][g], out[0][c][g], i, out[0][1][g]);
          if (want[1]) unturn8<C == 1>(b[c][g], out[1][c][g], i, out[1][1][g]);
          if (want[2]) unturn8<C == 1>(h[c][g], out[2][c][g], i, out[2][1][g]);
        }
    }
    for (; j < m; ++j) {
      const size_t i = at + j;
      for (size_t g = 0; g < G; ++g) {
        const CoefRows& r = rows[g];
        const size_t kj = j & r.k_mask, aj = j & r.a_mask;
        for (size_t c = 0; c < C; ++c) {
          alignas(32) float xs[8];
          for (size_t l = 0; l < 8; ++l) xs[l] = in[c][g][l][i];
          const Out<8> o = step(s1[c][g], s2[c][g], r.k[kj], r.a1[aj], r.a2[aj], r.a3[aj], F8::load_aligned(xs));
          const F8 outs[3] = {o.lp, o.bp, o.hp};
          for (size_t w = 0; w < 3; ++w) {
            if (!want[w]) continue;
            alignas(32) float ys[8];
            outs[w].store_aligned(ys);
            for (size_t l = 0; l < 8; ++l) out[w][c][g][l][i] = ys[l];
            if constexpr (C == 1)
              for (size_t l = 0; l < 8; ++l) out[w][1][g][l][i] = ys[l];
          }
        }
      }
    }
    for (size_t c = 0; c < C; ++c)
      for (size_t g = 0; g < G; ++g) ic1[c][g] = s1[c][g], ic2[c][g] = s2[c][g];
  }

  // `group<2 * G>` with eight voices to a register.
  template <size_t G>
  VESK_SIMD_WIDE static void group8(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext& ctx) noexcept {
    constexpr size_t L = 8 * G;
    Svf* n[L];
    // Channel pointers only, taken from each voice's view where used: arrays of its records would be
    // cleared and copied at every call.
    const float* in[2][G][8];
    float* out[3][2][G][8];
    bool all_one = mono::enabled();
    uint32_t unread = ~uint32_t{0};  // the outputs no lane's cable, meter or scope reads
    const size_t frames = ios[0].frames;
    for (size_t l = 0; l < L; ++l) {
      unread &= ios[l].unread;
      n[l] = static_cast<Svf*>(voices[l]);
      NodeIo& io = ios[l];
      lanes::require_inputs(io, kInIn + 1);
      const float* const x = lanes::left_of(io, kInIn);
      in[0][l / 8][l % 8] = x, in[1][l / 8][l % 8] = x + io.stride;
      lanes::take_outputs(io, kOutHp + 1);
      for (size_t o = 0; o < 3; ++o) {
        float* const y = lanes::out_left(io, o);
        out[o][0][l / 8][l % 8] = y, out[o][1][l / 8][l % 8] = y + io.stride;
      }
      all_one = all_one && (io.both_alike(kInIn) || std::memcmp(x, x + io.stride, frames * sizeof(float)) == 0) &&
                mono::same_state(n[l]->st_[0], n[l]->st_[1]);
    }
    const bool want[3] = {(unread & 1u) == 0, (unread & 2u) == 0, (unread & 4u) == 0};
    F8 ic1[2][G], ic2[2][G];
    for (size_t c = 0; c < 2; ++c)
      for (size_t g = 0; g < G; ++g) {
        alignas(32) float e1[8], e2[8];
        for (size_t l = 0; l < 8; ++l) e1[l] = n[8 * g + l]->st_[c].ic1, e2[l] = n[8 * g + l]->st_[c].ic2;
        ic1[c][g] = F8::load_aligned(e1), ic2[c][g] = F8::load_aligned(e2);
      }
    // A group whose knobs and keys all hold takes its lanes' coefficients once, in every frame; one
    // whose knobs hold and half its keys or more move works them out from the keys frame by frame
    // in lanes (`keyed_rows`); the others' come from `SvfRun` voice by voice, turned into lanes.
    StillLanes still[G];
    for (size_t g = 0; g < G; ++g) still[g].start(ios.subspan(8 * g, 8), ctx.sample_rate);
    SvfRun run[L];
    Rows rows[G];
    CoefRows where[G];
    constexpr size_t kEvery = ~size_t{0};
    for (size_t g = 0; g < G; ++g) {
      const LaneCoefs<8>& c = still[g].coefs;
      if (still[g].held)
        where[g] = {&c.k, &c.a1, &c.a2, &c.a3, 0, 0};
      else
        where[g] = {still[g].knobs ? &c.k : rows[g].k, rows[g].a1, rows[g].a2, rows[g].a3,
                    still[g].knobs ? 0 : kEvery, kEvery};
    }
    for (size_t at = 0; at < frames; at += SvfRun::kMax) {
      const size_t m = std::min(SvfRun::kMax, frames - at);
      for (size_t g = 0; g < G; ++g)
        if (still[g].keyed) keyed_rows(still[g], at, m, ctx.sample_rate, rows[g]);
      for (size_t l = 0; l < L; ++l)
        if (!still[l / 8].held && !still[l / 8].keyed)
          run[l].fill(ios[l].input(kInCutoff), ios[l].input(kInResonance), ios[l].input(kInKey), at, m, ctx.sample_rate,
                      at == 0, ios[l].holds_all(kKnobs), ios[l].holds(kInKey));
      for (size_t g = 0; g < G; ++g)
        if (!still[g].held && !still[g].keyed) turned_rows(run + 8 * g, m, !still[g].knobs, rows[g]);
      if (all_one)
        pass8<G, 1>(where, in, out, want, at, m, ic1, ic2);
      else
        pass8<G, 2>(where, in, out, want, at, m, ic1, ic2);
      for (size_t c = 0; c < 2; ++c)
        for (size_t g = 0; g < G; ++g) settle(ic1[c][g], ic2[c][g]);
    }
    for (size_t c = 0; c < 2; ++c)
      for (size_t g = 0; g < G; ++g) {
        alignas(32) float e1[8], e2[8];
        (ic1[c][g]).store_aligned(e1);
        (ic2[c][g]).store_aligned(e2);
        for (size_t l = 0; l < 8; ++l) n[8 * g + l]->st_[c] = {e1[l], e2[l]};
      }
    simd::leave_wide();  // back to SSE code (unoptimised builds do not clear them on their own)
    if (!all_one) return;
    for (size_t l = 0; l < L; ++l) {
      n[l]->st_[1] = n[l]->st_[0];
      for (size_t o = 0; o < 3; ++o)
        if (want[o]) ios[l].twins(o);  // written into both channels by the pass
    }
  }

  static constexpr size_t kGroups = 2;  // registers of four voices per pass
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
