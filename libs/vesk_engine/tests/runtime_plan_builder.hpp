#pragma once
// Test support: plans built by hand, checked by the compiler's arena, and small `Node` doubles,
// so the runtime is tested without the compiler. Voiced steps use one voice set (set 0).
//
//   PlanBuilder b;
//   const uint32_t in = b.shared(), out = b.shared();
//   const uint32_t n = b.node(std::make_unique<doubles::Scale>(0.5f));
//   Plan plan = b.build({b.run(n, {in}, {out})});

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "vesk_engine/runtime/arena.hpp"
#include "vesk_engine/runtime/executor.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"
#include "vesk_node/denormal.hpp"
#include "vesk_node/node.hpp"

namespace vesk::test {

// A source of a mix: a slot reference and its gain.
struct Source {
  uint32_t slot;
  float gain = 1.0f;
};

class PlanBuilder {
 public:
  explicit PlanBuilder(uint64_t max_block = 512, float sample_rate = 48000) {
    plan_.max_block = max_block;
    plan_.sample_rate = sample_rate;
  }

  Arena& arena() { return arena_; }
  Plan& plan() { return plan_; }

  // A new shared slot, or a voice-relative slot of voice set 0.
  uint32_t shared() { return arena_.shared++; }
  uint32_t voice() { return arena_.alloc_voice(0); }

  // An unvoiced module, by node index.
  uint32_t node(std::unique_ptr<Node> n, NodeState state = NodeState::Running) {
    plan_.nodes.push_back(std::move(n));
    plan_.node_states.push_back(state);
    return static_cast<uint32_t>(plan_.nodes.size() - 1);
  }
  // A voiced module of set 0, made once per voice when the plan is built; its index in a
  // voice's block of modules.
  uint32_t voice_node(std::function<std::unique_ptr<Node>()> make, NodeState state = NodeState::Running) {
    voice_makers_.push_back(std::move(make));
    voice_states_.push_back(state);
    return static_cast<uint32_t>(voice_makers_.size() - 1);
  }

  Step run(uint32_t node, const std::vector<uint32_t>& inputs, const std::vector<uint32_t>& outputs) {
    const auto [in, out] = bind(inputs, outputs);
    return {step::Run{in, out, node}};
  }
  Step register_run(uint32_t node, const std::vector<uint32_t>& inputs, const std::vector<uint32_t>& outputs) {
    const auto [in, out] = bind(inputs, outputs);
    return {step::RegisterRun{in, out, node}};
  }
  Step mix(const std::vector<Source>& sources, uint32_t destination) {
    return {step::Mix{checked_mix(sources, destination, std::nullopt), destination}};
  }
  Step scaled_mix(uint32_t scale, const std::vector<Source>& sources, uint32_t destination) {
    return {step::ScaledMix{scale, checked_mix(sources, destination, scale), destination}};
  }
  Step knob(const KnobMap& map, uint32_t base, const std::vector<Source>& sources, uint32_t destination) {
    return {step::Knob{map, base, checked_mix(sources, destination, std::nullopt), destination}};
  }
  Step voice_sum(const std::vector<Source>& sources, uint32_t destination) {
    return {step::VoiceSum{checked_mix(sources, destination, std::nullopt), destination}};
  }
  Step island(const std::vector<Step>& body) {
    const auto start = static_cast<uint32_t>(plan_.islands.size());
    plan_.islands.insert(plan_.islands.end(), body.begin(), body.end());
    return {step::Island{{start, static_cast<uint32_t>(body.size())}}};
  }
  Step register_read(uint32_t read, uint32_t written, bool same_frame = false) {
    check(arena_.delay(read, written));
    return {step::RegisterRead{read, written, same_frame}};
  }
  Step register_write(uint32_t read, uint32_t written, bool same_frame = false) {
    check(arena_.delay(read, written));
    return {step::RegisterWrite{read, written, same_frame}};
  }

  // Seals the arena for `voices` voices of set 0 and completes the plan: pool, voice bases,
  // resolved slot tables, voiced modules, and `head` (a voice set's body is `body`).
  Plan build(std::vector<Step> head, uint32_t voices = 0, std::vector<Step> body = {}) {
    const std::vector<uint32_t> per_set = voices ? std::vector<uint32_t>{voices} : std::vector<uint32_t>{};
    const SealedLayout layout = arena_.seal(per_set, plan_.max_block);
    plan_.pool = BufferPool(layout.slots, layout.slot_frames);
    plan_.sealed_slots = layout.slots;
    plan_.voice_bases = layout.voice_bases;
    plan_.head = std::move(head);
    // Identities no other built plan shares: a hand-built plan carries no module into the next.
    static uint32_t built = 0;
    ++built;
    for (uint32_t i = 0; i < plan_.nodes.size(); ++i) plan_.identities.push_back({NodeId{i, built}, 0, 0});
    plan_.segments.assign(voices ? 2 : 1, {});
    if (voices) {
      VoiceSet set;
      set.end_voice = voices;
      set.nodes_per_voice = static_cast<uint32_t>(voice_makers_.size());
      set.body = std::move(body);
      plan_.voice_sets.push_back(std::move(set));
      plan_.set_order = {0};
      plan_.voices.assign(voices, VoiceState{});
      plan_.voice_node_states = voice_states_;
      for (uint32_t v = 0; v < voices; ++v) {
        auto table = arena_.table(plan_.slot_list, layout.voice_bases[v]);
        EXPECT_TRUE(table.has_value()) << table.error().message();
        plan_.voice_slot_tables.push_back(*table);
        for (auto& make : voice_makers_) plan_.voice_nodes.push_back(make());
      }
    }
    return std::move(plan_);
  }

 private:
  template <class R>
  static void check(const R& r) {
    EXPECT_TRUE(r.has_value()) << r.error().message();
  }
  uint32_t append(uint32_t ref, float gain) {
    plan_.slot_list.push_back(ref);
    plan_.gains.push_back(gain);
    plan_.gain_chains.push_back(Plan::kNoChain);
    return static_cast<uint32_t>(plan_.slot_list.size() - 1);
  }
  std::pair<step::Range, step::Range> bind(const std::vector<uint32_t>& inputs, const std::vector<uint32_t>& outputs) {
    const auto in_start = static_cast<uint32_t>(plan_.slot_list.size());
    for (uint32_t r : inputs) append(r, 1.0f);
    const auto out_start = static_cast<uint32_t>(plan_.slot_list.size());
    for (uint32_t r : outputs) append(r, 1.0f);
    const step::Range in{in_start, static_cast<uint32_t>(inputs.size())};
    const step::Range out{out_start, static_cast<uint32_t>(outputs.size())};
    check(arena_.bind(plan_.slot_list, in.start, in.count, out.start, out.count));
    return {in, out};
  }
  step::Range checked_mix(const std::vector<Source>& sources, uint32_t destination, std::optional<uint32_t> scale) {
    const auto start = static_cast<uint32_t>(plan_.slot_list.size());
    for (const Source& s : sources) append(s.slot, s.gain);
    const step::Range r{start, static_cast<uint32_t>(sources.size())};
    check(arena_.mix(plan_.slot_list, r.start, r.count, destination, scale));
    return r;
  }

  Arena arena_;
  Plan plan_;
  std::vector<std::function<std::unique_ptr<Node>()>> voice_makers_;
  std::vector<NodeState> voice_states_;
};

// The step context of voice `v` of set 0, as block processing builds it.
inline StepContext voice_context(Plan& plan, uint32_t v) {
  const VoiceSet& set = plan.voice_sets[0];
  const auto per = set.nodes_per_voice;
  VoiceState& voice = plan.voices[v];
  return StepContext{plan.voice_slot_tables[v],
                     plan.gains,
                     std::span(plan.voice_nodes).subspan(size_t{set.node_base} + size_t{v - set.first_voice} * per, per),
                     std::span(plan.voice_node_states).subspan(set.state_base, per),
                     voice.gain_left,
                     voice.gain_right,
                     &voice.peak,
                     plan.voice_bases[v],
                     true};
}

// The two channels of a slot over `frames`, as lists.
inline std::vector<float> left(Plan& plan, uint32_t slot, size_t frames) {
  const auto ch = plan.pool.channels(slot, frames).left;
  return {ch.begin(), ch.end()};
}
inline std::vector<float> right(Plan& plan, uint32_t slot, size_t frames) {
  const auto ch = plan.pool.channels(slot, frames).right;
  return {ch.begin(), ch.end()};
}
// Fills a slot frame by frame from `values` (both channels; the right one times `right_gain`).
inline void fill(Plan& plan, uint32_t slot, const std::vector<float>& values, float right_gain = 1.0f) {
  const SlotOut ch = plan.pool.channels(slot, values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    ch.left[i] = values[i];
    ch.right[i] = values[i] * right_gain;
  }
}

namespace doubles {

// Writes a constant into both channels of every output; counts its calls.
class Constant : public Node {
 public:
  explicit Constant(float value) : value_(value) {}
  void process(NodeIo& io, const BlockContext&) noexcept override {
    ++calls;
    for (size_t o = 0; o < io.outputs.size(); ++o) {
      const SlotOut out = io.output(o);
      std::fill(out.left.begin(), out.left.end(), value_);
      std::fill(out.right.begin(), out.right.end(), value_);
    }
  }
  int calls = 0;

 private:
  float value_;
};

// Output o = input o × gain, channel by channel.
class Scale : public Node {
 public:
  explicit Scale(float gain) : gain_(gain) {}
  void process(NodeIo& io, const BlockContext&) noexcept override {
    for (size_t o = 0; o < io.outputs.size(); ++o) {
      const SlotIn in = io.input(o);
      const SlotOut out = io.output(o);
      for (size_t i = 0; i < io.frames; ++i) {
        out.left[i] = in.left[i] * gain_;
        out.right[i] = in.right[i] * gain_;
      }
    }
  }

 private:
  float gain_;
};

// Output 0 = the sum of every input.
class Sum : public Node {
 public:
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotOut out = io.output(0);
    for (size_t i = 0; i < io.frames; ++i) {
      float l = 0, r = 0;
      for (size_t k = 0; k < io.inputs.size(); ++k) {
        l += io.input(k).left[i];
        r += io.input(k).right[i];
      }
      out.left[i] = l;
      out.right[i] = r;
    }
  }
};

// A one-pole low-pass with state, y += coef × (x − y), whose batched entry point runs the voices
// frame by frame across voices (a different order from the one-voice loop, the same result).
class OnePole : public Node {
 public:
  explicit OnePole(float coef) : coef_(coef) {}
  void process(NodeIo& io, const BlockContext&) noexcept override {
    const SlotIn in = io.input(0);
    const SlotOut out = io.output(0);
    for (size_t i = 0; i < io.frames; ++i) step(in, out, i);
  }
  void process_voices(std::span<Node* const> voices, std::span<NodeIo> ios, const BlockContext&) noexcept override {
    ++batches;
    voices_seen += voices.size();
    for (size_t i = 0; i < (ios.empty() ? 0 : ios[0].frames); ++i)
      for (size_t v = 0; v < voices.size(); ++v) {
        auto& node = static_cast<OnePole&>(*voices[v]);
        NodeIo& io = ios[v];
        const SlotIn in = io.input(0);
        const SlotOut out{{io.pool_write + size_t{io.outputs[0]} * io.stride * 2, io.frames},
                          {io.pool_write + size_t{io.outputs[0]} * io.stride * 2 + io.stride, io.frames}};
        node.step(in, out, i);
      }
  }
  static inline int batches = 0;
  static inline size_t voices_seen = 0;

 private:
  void step(const SlotIn& in, const SlotOut& out, size_t i) noexcept {
    yl_ += coef_ * (in.left[i] - yl_);
    yr_ += coef_ * (in.right[i] - yr_);
    out.left[i] = yl_;
    out.right[i] = yr_;
  }
  float coef_;
  float yl_ = 0, yr_ = 0;
};

// Records whether subnormal numbers flush to zero while it renders, and the frames it was given.
class Probe : public Node {
 public:
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    flushing = DenormalGuard::active();
    frames = ctx.frames;
    (void)io.output(0);
  }
  bool flushing = false;
  size_t frames = 0;
};

}  // namespace doubles
}  // namespace vesk::test
