#pragma once
// Hand-built voice sets for the runtime's tests: one voice set per shape, each with its five note
// slots and one voiced module per voice (a reset counter), and readers of the note slots.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "vesk_engine/runtime/arena.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"
#include "vesk_engine/runtime/voices.hpp"

namespace vesk::voice_fixture {

// A voiced module that only counts its resets (voices are retriggered through them).
class ResetCounter : public Node {
 public:
  void process(NodeIo&, const BlockContext&) noexcept override {}
  void reset() noexcept override { ++resets; }
  int resets = 0;
};

struct SetShape {
  uint32_t voices = 2;
  VoiceConfig config{};
  bool live = true;
  bool linger = false;
  std::optional<float> channel_knob;  // a keyboard "channel" knob, in a shared slot
};

// A plan with one voice set per shape, each with its five note slots and one voiced module per
// voice, and the resting pitch seeded as a compiled plan has it.
inline Plan voice_plan(const std::vector<SetShape>& shapes) {
  Arena arena;
  std::vector<uint32_t> voices;
  std::vector<std::optional<uint32_t>> channels;
  Plan plan;
  plan.max_block = 16;
  plan.sample_rate = 48000;
  uint32_t first = 0;
  for (size_t s = 0; s < shapes.size(); ++s) {
    const auto set_no = static_cast<uint32_t>(s);
    VoiceSet set;
    set.pitch_slots = {arena.alloc_voice(set_no)};
    set.gate_slots = {arena.alloc_voice(set_no)};
    set.velocity_slots = {arena.alloc_voice(set_no)};
    set.pressure_slots = {arena.alloc_voice(set_no)};
    set.timbre_slots = {arena.alloc_voice(set_no)};
    if (shapes[s].channel_knob) set.channel_slot = arena.shared++;
    set.first_voice = first;
    set.end_voice = first + shapes[s].voices;
    set.node_base = first;
    set.nodes_per_voice = 1;
    set.first_node = set_no;
    set.state_base = set_no;
    set.config = shapes[s].config;
    set.live = shapes[s].live;
    set.linger = shapes[s].linger;
    set.owner = NodeId{10 + set_no, 0};
    first = set.end_voice;
    voices.push_back(shapes[s].voices);
    plan.voice_sets.push_back(std::move(set));
    plan.voice_node_states.push_back(NodeState::Running);
  }
  const SealedLayout layout = arena.seal(voices, plan.max_block);
  plan.pool = BufferPool(layout.slots, layout.slot_frames);
  plan.sealed_slots = layout.slots;
  plan.voice_bases = layout.voice_bases;
  plan.voices.assign(first, VoiceState{});
  for (uint32_t v = 0; v < first; ++v) plan.voice_nodes.push_back(std::make_unique<ResetCounter>());
  for (size_t s = 0; s < shapes.size(); ++s)
    if (shapes[s].channel_knob) plan.pool.fill_slot(*plan.voice_sets[s].channel_slot, *shapes[s].channel_knob);
  seed_rest_pitch(plan);
  return plan;
}

inline VoiceConfig config(uint8_t mode, uint8_t voices = 2) {
  VoiceConfig c;
  c.mode = mode;
  c.voices = voices;
  return c;
}

// What a voice's note slot holds; every frame of both channels must agree.
inline float slot_of(const Plan& plan, const std::vector<uint32_t>& refs, size_t voice) {
  const uint32_t slot = slot_ref::resolve(refs.at(0), plan.voice_bases.at(voice));
  const size_t w = plan.pool.slot_frames;
  const float* p = plan.pool.slot_data(slot);
  for (const float* ch : {p, p + plan.pool.stride})
    for (size_t i = 0; i < w; ++i) EXPECT_EQ(ch[i], p[0]) << "frame " << i;
  return p[0];
}
inline float pitch(const Plan& plan, size_t v) { return slot_of(plan, plan.voice_sets[0].pitch_slots, v); }
inline float gate(const Plan& plan, size_t v) { return slot_of(plan, plan.voice_sets[0].gate_slots, v); }
inline int resets(const Plan& plan, size_t v) { return static_cast<ResetCounter&>(*plan.voice_nodes[v]).resets; }

inline NoteOn key(uint8_t k, std::optional<uint8_t> channel = std::nullopt, float velocity = 0.8f) {
  NoteOn n;
  n.key = k;
  n.channel = channel;
  n.velocity = velocity;
  return n;
}

inline float key_pitch(int k) { return NoteOn::key_pitch(k); }

}  // namespace vesk::voice_fixture
