// Notes and live writes on the audio thread: a note on and its note off in a 32-voice set playing
// unison stacks; a knob write among 10,000 knobs, with 1, 16 or 100 knobs changed in one block
// (aim: under 50 ns per write); a cable amount whose
// change regains 100 mix entries.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "vesk_engine/runtime/arena.hpp"
#include "vesk_engine/runtime/live.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/voices.hpp"

namespace vesk {
namespace {

// One live set of `voices` voices with its five note slots.
Plan one_set(uint32_t voices, const VoiceConfig& config) {
  Arena arena;
  VoiceSet set;
  for (auto* slots : {&set.pitch_slots, &set.gate_slots, &set.velocity_slots, &set.pressure_slots, &set.timbre_slots})
    slots->push_back(arena.alloc_voice(0));
  set.end_voice = voices;
  set.config = config;
  set.live = true;
  const std::vector<uint32_t> per_set{voices};
  const SealedLayout layout = arena.seal(per_set, 512);
  Plan plan;
  plan.pool = BufferPool(layout.slots, layout.slot_frames);
  plan.sealed_slots = layout.slots;
  plan.voice_bases = layout.voice_bases;
  plan.voice_sets.push_back(std::move(set));
  plan.voices.assign(voices, VoiceState{});
  return plan;
}

// A 32-voice set playing stacks of `unison`, spread.
Plan unison_set(uint8_t unison) {
  VoiceConfig config;
  config.voices = 32;
  config.unison = unison;
  config.detune = 12;
  config.width = 0.8f;
  return one_set(32, config);
}

// Starts the next key of a walk over five octaves; gives the key.
uint8_t play_next(Plan& plan, uint8_t& walk) {
  NoteOn note;
  note.key = walk;
  start_note(plan, note);
  walk = static_cast<uint8_t>(walk == 96 ? 36 : walk + 1);
  return note.key;
}

void BM_NoteOnOffUnison(benchmark::State& state) {
  Plan plan = unison_set(static_cast<uint8_t>(state.range(0)));
  uint8_t walk = 36;
  for (auto _ : state) {
    end_note(plan, play_next(plan, walk), std::nullopt);
    benchmark::DoNotOptimize(plan.voices.data());
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_NoteOnOffUnison)->Arg(1)->Arg(4)->Arg(16);

// A note on into a full set, stealing the oldest stack every time.
void BM_NoteOnStealing(benchmark::State& state) {
  Plan plan = unison_set(4);
  uint8_t walk = 36;
  for (auto _ : state) {
    play_next(plan, walk);
    if (plan.voice_sets[0].held.size() == HeldNotes::kCapacity) plan.voice_sets[0].held.clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoteOnStealing);

void BM_SetParam(benchmark::State& state) {
  constexpr uint32_t kKnobs = 10000;
  Plan plan;
  plan.pool = BufferPool(kKnobs + 2, 512);
  plan.sealed_slots = kKnobs + 2;
  for (uint32_t k = 0; k < kKnobs; ++k)
    plan.params[ParamRef{NodeId{k / 8 + 1, 0}, ControlId{static_cast<uint16_t>(k % 8)}}] = {k + 2, k % 16 == 0};
  plan.pending_params.reserve(plan.params.size());
  std::vector<ParamRef> order;
  for (uint32_t k = 0; k < kKnobs; k += 97) order.push_back({NodeId{k / 8 + 1, 0}, ControlId{static_cast<uint16_t>(k % 8)}});
  // Writes to `per_block` different knobs between two blocks (the end of a block empties the
  // pending ramps), walking through the 10,000.
  const auto per_block = static_cast<size_t>(state.range(0));
  size_t i = 0, in_block = 0;
  float value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(set_param(plan, order[i], value));
    if (++i == order.size()) i = 0;
    if (++in_block == per_block) {
      in_block = 0;
      plan.pending_params.clear();
    }
    value += 0.001f;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetParam)->Arg(1)->Arg(16)->Arg(100);

void BM_EdgeAmountRegains100(benchmark::State& state) {
  Plan plan;
  const Edge outer{PortId{1, 0}, PortId{2, 0}}, inner{PortId{3, 0}, PortId{4, 0}};
  plan.edges = {{outer, 0}, {inner, 1}};
  plan.edge_amounts = {1.0f, 0.5f};
  plan.edge_gains = {{}, {}};
  plan.chains = {{0, 1}};
  for (uint32_t g = 0; g < 100; ++g) {
    plan.gains.push_back(0.5f);
    plan.gain_chains.push_back(0);
    plan.edge_gains[0].push_back(g);
    plan.edge_gains[1].push_back(g);
  }
  float amount = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(set_edge_amount(plan, outer, amount));
    amount += 0.001f;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EdgeAmountRegains100);

}  // namespace
}  // namespace vesk
