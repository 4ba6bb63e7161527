/*
 * Renders one block of a plan and moves audio in and out of its slot pool. process_block prepares
 * controls, arpeggiators and glides, runs the shared steps and the voice sets in their planned
 * order, then settles the ramps, advances node states, routes notes and moves the clock. The steps
 * share the pool, so a slot must be written before the step that reads it. Read marks record which
 * slots have a reader; reading a port from outside claims its slots first, and audio is handed
 * over once they were already claimed.
 */
#include "vesk_engine/runtime/block.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/runtime/executor.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/live.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"
#include "vesk_engine/runtime/voices.hpp"
#include "vesk_engine/runtime/wire.hpp"

namespace vesk {

namespace {

constexpr float kLingerFloor = 1e-4f;  // a lingering voice below this peak with its gate closed is freed

// Hold counts in the mono and legato modes alone; in any other mode process_block treats the set
// as not holding and releases its latched voices.
bool holds(const VoiceConfig& c) noexcept {
  return c.hold && (c.mode == voice_mode::kMono || c.mode == voice_mode::kLegato);
}

uint64_t saturating_step(double x) noexcept {
  if (!(x == x)) return 0;
  if (x <= 0) return 0;
  // Converting a double that does not fit is undefined, so the ends are settled first. The literal
  // rounds to 2^64, the first value out of range; NaN was already turned into 0.
  if (x >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(x);
}

// Releases every voice of the set that sounds with its gate open.
void release_open(Plan& plan, const VoiceSet& set) noexcept {
  for (uint32_t v = set.first_voice; v < set.end_voice; ++v)
    if (plan.voices[v].sounding && plan.voices[v].gate) release_voice(plan, v);
}

// The first set holding `voice` (the pitch slots a glide writes).
const VoiceSet* first_set_of(const Plan& plan, size_t voice) noexcept {
  for (const VoiceSet& set : plan.voice_sets)
    if (voice >= set.first_voice && voice < set.end_voice) return &set;
  return nullptr;
}

// Moves each unfinished glide on by n frames and writes the stretch covered as a ramp into the
// voice's pitch slots.
void glides_start(Plan& plan, size_t n) noexcept {
  for (size_t i = 0; i < plan.voices.size(); ++i) {
    VoiceState& v = plan.voices[i];
    if (!v.sounding || !(v.glide_pos < v.glide_len)) continue;
    // The old position and pitch are taken before glide_pos moves, since they are where the ramp
    // starts.
    const float old = v.glide_pos;
    const float from = glide_pitch(v) + v.tuning;
    v.glide_pos = std::min(v.glide_pos + static_cast<float>(n), v.glide_len);
    v.gliding = true;
    const float to = glide_pitch(v) + v.tuning;
    // The ramp ends with the glide, not with the block: at position 90 of 100 in a block of 64, 10
    // frames are left, so count is 10.
    const double left = std::ceil(static_cast<double>(v.glide_len) - static_cast<double>(old));
    const size_t count = static_cast<size_t>(std::clamp(left, 1.0, static_cast<double>(n)));
    const VoiceSet* set = first_set_of(plan, i);
    if (!set) continue;
    const uint32_t base = i < plan.voice_bases.size() ? plan.voice_bases[i] : 0;
    for (uint32_t r : set->pitch_slots) plan.pool.ramp_slot(slot_ref::resolve(r, base), count, from, to);
  }
}

// Once the block has run, replaces each ramp with the pitch it reached. A finished glide gets no
// new ramp, so without this the next block would read the old one again.
void glides_settle(Plan& plan) noexcept {
  for (size_t i = 0; i < plan.voices.size(); ++i) {
    VoiceState& v = plan.voices[i];
    if (!v.gliding) continue;
    v.gliding = false;
    const VoiceSet* set = first_set_of(plan, i);
    if (!set) continue;
    const uint32_t base = i < plan.voice_bases.size() ? plan.voice_bases[i] : 0;
    const float value = glide_pitch(v) + v.tuning;
    for (uint32_t r : set->pitch_slots) plan.pool.fill_slot(slot_ref::resolve(r, base), value);
  }
}

// The run order of segment i (none when the plan was built without one).
const StepGroups& groups_of(const Plan& plan, size_t i) noexcept {
  // Returned by reference, so it has to outlive the call. Its empty order does not match a list
  // with steps, which makes the executor run that list without groups.
  static const StepGroups none;
  return i < plan.segment_groups.size() ? plan.segment_groups[i] : none;
}

void advance_states(std::span<NodeState> states) noexcept {
  for (NodeState& s : states) s = next_state(s);
}

// Runs the sounding voices of one set, in batches of the executor's width.
void run_set(Plan& plan, Executor& ex, const PoolView& view, const VoiceSet& set) noexcept {
  std::array<StepContext, Executor::kBatch> ctx;
  std::array<float, Executor::kBatch> peaks;
  std::array<uint32_t, Executor::kBatch> which;
  const std::span<const std::unique_ptr<Node>> nodes(plan.voice_nodes);
  const std::span<const NodeState> states(plan.voice_node_states);
  size_t count = 0;
  const auto flush = [&] {
    if (count == 0) return;
    ex.run_voices(view, set.body, std::span<StepContext>(ctx.data(), count));
    for (size_t k = 0; k < count; ++k) {
      VoiceState& v = plan.voices[which[k]];
      v.peak = peaks[k];
      // A lingering voice goes on running after its gate closes and is freed after the first block
      // whose peak falls below the floor. With its gate open it is kept, however quiet.
      if (set.linger && !v.gate && v.peak < kLingerFloor) v.sounding = false;
    }
    count = 0;
  };
  for (uint32_t v = set.first_voice; v < set.end_voice; ++v) {
    const VoiceState& voice = plan.voices[v];
    if (!voice.sounding) continue;
    DORVEK_ASSERT(v < plan.voice_bases.size() && v < plan.voice_slot_tables.size(), "voice inside the sealed pool");
    peaks[count] = 0;
    which[count] = v;
    // Each voice has its own nodes, but the states are shared by the whole set. With node_base 10,
    // 4 nodes per voice and first_voice 8, voice 10 takes nodes 18 to 21.
    ctx[count] = StepContext{plan.voice_slot_tables[v],
                             plan.gains,
                             nodes.subspan(set.node_base + size_t{v - set.first_voice} * set.nodes_per_voice,
                                           set.nodes_per_voice),
                             states.subspan(set.state_base, set.nodes_per_voice),
                             voice.gain_left,
                             voice.gain_right,
                             &peaks[count],
                             plan.voice_bases[v],
                             true};
    if (++count == Executor::kBatch) flush();
  }
  // Runs the last batch, which may be smaller than the executor's width.
  flush();
}

// Passes the notes that nodes sent during this block to their voice sets. It runs after the steps,
// so a note started here first sounds in the next block.
void route_notes(Plan& plan) noexcept {
  for (const NoteRoute& route : plan.note_routes) {
    plan.note_scratch.clear();
    if (route.node >= plan.nodes.size() || !plan.nodes[route.node]) continue;
    NoteOutbox* out = plan.nodes[route.node]->notes_out();
    if (!out || out->len() == 0) continue;
    // Copying no more than the scratch can hold keeps push_back from allocating on the audio path;
    // messages beyond that are dropped with the outbox's clear.
    const size_t room = plan.note_scratch.capacity() - plan.note_scratch.size();
    const auto msgs = out->messages();
    for (size_t i = 0; i < msgs.size() && i < room; ++i) plan.note_scratch.push_back(msgs[i]);
    out->clear();
    for (const NoteMessage& m : plan.note_scratch) {
      // The stream fills the bits above the low 20 of the id, so equal ids from two streams stay
      // apart: stream 3 with id 5 gives 3145733. Ids that differ by 1048576 within a stream share
      // an identity.
      const uint32_t identity = (route.stream << 20) | (m.id & 0xFFFFFu);
      NoteMatch match;
      match.note_id = identity;
      if (m.kind == NoteMessage::kStart) {
        NoteOn note;
        note.note_id = identity;
        note.velocity = m.velocity();
        note.key = m.key;
        start_note_on(plan, route.voice_set, note);
        // The tuning is matched by identity, so the note has to be started first.
        if (m.value != 0) note_expression(plan, match, expression::kTuning, m.value);
      } else if (m.kind == NoteMessage::kEnd) {
        note_off_matching(plan, match);
      } else {
        note_expression(plan, match, m.destination(), m.value);
      }
    }
  }
  plan.note_scratch.clear();
}

}  // namespace

// Picks the arpeggiator's step from the beat, not from a running counter, so it follows jumps of
// the transport. A new step points the set's first voices at the chosen note, and passing the duty
// releases them.
void arp_step(Plan& plan, size_t set_index, double beat, bool playing) noexcept {
  VoiceSet& set = plan.voice_sets[set_index];
  ArpPosition& arp = set.arp;
  const size_t held = set.held.size();
  if (!playing || held == 0) {
    if (arp.last_step || arp.running) {
      release_open(plan, set);
      // Forgetting the origin makes the pattern begin anew when the transport runs and keys are
      // held again.
      arp = {};
    }
    return;
  }
  DORVEK_ASSERT(held <= HeldNotes::kCapacity, "more held notes than the arpeggiator's places");
  // The small addition keeps a beat that rounding left just under a boundary from falling into the
  // step before. At 4 steps per beat, beat 2.5 gives x = 10.000001, so step 10 with a phase near
  // 0.
  const double x = static_cast<double>(set.config.arp_ppb()) * beat + 0.000001;
  const uint64_t step = saturating_step(std::floor(x));
  const float phase = static_cast<float>(x - static_cast<double>(step));

  if (arp.last_step != step) {
    const bool had_step = arp.last_step.has_value();
    const uint64_t origin = had_step ? arp.origin : step;
    const uint64_t octaves = std::max<uint64_t>(set.config.range, 1);
    const uint64_t n = std::max<uint64_t>(held * octaves, 1);
    // Negative when the transport has jumped back before the origin, which is why wrap brings the
    // remainder into 0..m-1.
    const int64_t r = static_cast<int64_t>(step - origin);
    const auto wrap = [](int64_t a, int64_t m) { return ((a % m) + m) % m; };
    uint64_t index = 0;
    switch (set.config.direction) {
      case 2: {  // bounce
        // The end notes are not repeated: with n = 3 the period is 4 and the indices go 0, 1, 2,
        // 1. A single note gives 0, raised to 1 so that the remainder is defined.
        int64_t period = 2 * static_cast<int64_t>(n) - 2;
        if (period < 1) period = 1;
        const int64_t k = wrap(r, period);
        index = static_cast<uint64_t>(k < static_cast<int64_t>(n) ? k : period - k);
        break;
      }
      // Hashes the distance from the origin, so the same step of a pattern picks the same index
      // again and no generator state is kept.
      case 4: {  // random
        uint64_t h = static_cast<uint64_t>(r) * 0x9E3779B97F4A7C15ull + 0x123456789ABCDEF0ull;
        h ^= h >> 30;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 27;
        h *= 0x94D049BB133111EBull;
        h ^= h >> 31;
        index = h % n;
        break;
      }
      default: index = static_cast<uint64_t>(wrap(r, static_cast<int64_t>(n))); break;
    }
    // The index runs through all held notes before it moves up an octave: with 3 held and a range
    // of 2, index 4 is octave 1, position 1.
    uint64_t octave = index / held;
    const size_t position = static_cast<size_t>(index % held);
    const auto notes = set.held.notes();
    // Ranks by key; equal keys keep their held order.
    std::array<uint8_t, HeldNotes::kCapacity> order{};
    for (size_t i = 0; i < held; ++i) order[i] = static_cast<uint8_t>(i);
    for (size_t i = 1; i < held; ++i)  // insertion sort: stable, and no scratch buffer
      for (size_t j = i; j > 0 && notes[order[j]].key < notes[order[j - 1]].key; --j) std::swap(order[j], order[j - 1]);
    NoteOn chosen;
    switch (set.config.direction) {
      case 1:  // down
        // Ranks and octaves are both turned around: with 3 held and a range of 2, index 0 takes
        // the highest key in octave 1.
        chosen = notes[order[held - 1 - position]];
        octave = octaves - 1 - octave;
        break;
      case 3: chosen = notes[position]; break;  // as played
      default: chosen = notes[order[position]]; break;
    }
    // Keys stop at 127, so key 120 raised by one octave plays 127, not 132.
    const int key = std::min<int>(chosen.key + 12 * static_cast<int>(octave), 127);
    NoteOn note;
    note.key = static_cast<uint8_t>(key);
    note.velocity = chosen.velocity;
    const size_t voices = set.end_voice - set.first_voice;
    const size_t count = std::max<size_t>(std::min<size_t>(set.config.unison == 0 ? 1 : set.config.unison, voices), 1);
    const uint64_t group = plan.voice_serial;
    // With fingered glide, the first step after a start does not glide, as no step came before it.
    const bool glide = had_step || !set.config.fingered;
    for (size_t k = 0; k < count && k < voices; ++k)
      point_voice(plan, set.first_voice + k, note, k, count, group, true, glide);
    set.last_pitch = NoteOn::key_pitch(key);
    arp.last_step = step;
    arp.origin = origin;
    arp.running = true;
    arp.gate = phase < set.config.duty;
  }
  // Checked once a block, so a release falls on a block boundary. last_step stays set, which keeps
  // the released step from starting again.
  if (arp.running && arp.gate && phase >= set.config.duty) {
    release_open(plan, set);
    arp.running = false;
    arp.gate = false;
  }
}

// Preparation comes before the steps and settling after them. n may not exceed max_block.
void process_block(Plan& plan, size_t n) noexcept {
  if (n > plan.max_block) dorvek::fatal(fmt::format("block of {} exceeds max_block", n));
  start_ramps(plan, n);
  for (VoiceSet& set : plan.voice_sets) {
    // Voices latched while hold was on are released at the first block after it is off.
    if (holds(set.config)) continue;
    for (uint32_t v = set.first_voice; v < set.end_voice; ++v)
      if (plan.voices[v].latched) release_voice(plan, v);
  }
  const double beat = plan.transport->beats();
  const bool playing = plan.transport->playing();
  for (size_t s = 0; s < plan.voice_sets.size(); ++s) {
    const VoiceSet& set = plan.voice_sets[s];
    if (set.config.mode == voice_mode::kArp && set.end_voice > set.first_voice) arp_step(plan, s, beat, playing);
  }
  // Comes after the arpeggiators, so that the voices they have just pointed at new notes are
  // included in this block's ramps.
  glides_start(plan, n);

  DORVEK_ASSERT(plan.executor != nullptr, "a plan moved from has no step runner");
  Executor& ex = *plan.executor;
  // Steps read the context and the island bodies from the executor, so both are set anew for every
  // block before anything runs.
  ex.context = plan.node_context(n);
  ex.islands = plan.islands;
  fire_due(plan, ex.context);

  const PoolView view = plan.view(n);
  StepContext shared = plan.shared_context();
  ex.run(view, plan.head, plan.head_groups, shared);
  // Voice sums add into their slots, so these must start from silence before the first set runs.
  clear_voice_sums(view, plan.sum_targets);
  for (size_t i = 0; i < plan.set_order.size(); ++i) {
    run_set(plan, ex, view, plan.voice_sets[plan.set_order[i]]);
    // A sum whose channels are alike gathers its left channel alone; the right is filled here
    // before the segment reads it. Later sets may still add to the left, so this is repeated after
    // each set.
    finish_voice_sums(view, plan.sum_targets);
    if (i < plan.segments.size()) ex.run(view, plan.segments[i], groups_of(plan, i), shared);
  }
  // The last segment follows all the sets: with 2 sets and 3 segments the order is set, segment 0,
  // set, segment 1, segment 2.
  if (!plan.segments.empty()) ex.run(view, plan.segments.back(), groups_of(plan, plan.segments.size() - 1), shared);

  run_probes(plan, view);
  // Recorded before the clock advances, so the frame count passed is that of the block's start.
  if (plan.tap) plan.tap->record(plan, view, plan.transport->frames());
  settle_ramps(plan);
  glides_settle(plan);
  // States move on after every step has run: the executor reads them during the block to choose
  // and shape a fade, and each fade lasts one block.
  advance_states(plan.node_states);
  advance_states(plan.voice_node_states);
  route_notes(plan);
  plan.transport->advance(n, plan.sample_rate);
}

// The given block goes to input 0, and every other input is cleared so that it does not replay the
// last block. Without a given block, input 0 is cleared as well.
void feed_inputs(Plan& plan, size_t frames, const std::optional<InputBlock>& input) noexcept {
  if (plan.inputs.empty()) return;
  size_t first = 0;
  if (input) {
    DORVEK_ASSERT(input->left.size() >= frames && input->right.size() >= frames,
                  "input channels shorter than the sub-block");
    write_input(plan, 0, input->left.first(frames), input->right.first(frames));
    first = 1;
  }
  for (size_t i = first; i < plan.inputs.size(); ++i) {
    DORVEK_ASSERT(frames <= plan.pool.slot_frames, "assertion failed: frames <= self.slot_frames");
    const PoolView view = plan.view(frames);
    std::fill_n(view.left(plan.inputs[i]), frames, 0.0f);
    std::fill_n(view.right(plan.inputs[i]), frames, 0.0f);
  }
}

void write_input(Plan& plan, size_t index, std::span<const float> left, std::span<const float> right) noexcept {
  if (index >= plan.inputs.size())
    dorvek::fatal(fmt::format("input {} of a plan with {} inputs", index, plan.inputs.size()));
  DORVEK_ASSERT(left.size() == right.size(), "an input's two channels are one block");
  DORVEK_ASSERT(left.size() <= plan.pool.slot_frames, "assertion failed: frames <= self.slot_frames");
  const PoolView view = plan.view(left.size());
  std::copy(left.begin(), left.end(), view.left(plan.inputs[index]));
  std::copy(right.begin(), right.end(), view.right(plan.inputs[index]));
}

// Returns views into the pool, not copies; they show whatever the next block writes there. The
// right channel lies one stride after the left.
std::pair<std::span<const float>, std::span<const float>> master(const Plan& plan, size_t frames) noexcept {
  if (plan.outputs.empty()) dorvek::fatal("output 0 of a plan with 0 outputs");
  DORVEK_ASSERT(frames <= plan.pool.slot_frames, "assertion failed: frames <= self.slot_frames");
  const float* left = plan.pool.slot_data(plan.outputs[0]);
  return {{left, frames}, {left + plan.pool.stride, frames}};
}

namespace {

// Adds to what the buffers hold, so the caller clears them first if it wants this slot alone.
void add_slot(Plan& plan, uint32_t slot, size_t frames, std::span<float> left, std::span<float> right) noexcept {
  DORVEK_ASSERT(frames <= plan.pool.slot_frames, "assertion failed: frames <= self.slot_frames");
  const PoolView view = plan.view(frames);
  const float* l = view.left(slot);
  const float* r = view.right(slot);
  for (size_t i = 0; i < std::min(frames, left.size()); ++i) left[i] += l[i];
  for (size_t i = 0; i < std::min(frames, right.size()); ++i) right[i] += r[i];
}

}  // namespace

PortResult port_channels(Plan& plan, NodeId node, PortId port, size_t frames, std::span<float> left,
                         std::span<float> right) noexcept {
  if (!plan.ports) return {};
  const auto it = plan.ports->find(port);
  if (it == plan.ports->end()) return {};
  const uint32_t ref = it->second;
  // A slot without a reader may not have been written, so the first request claims it and returns
  // no audio. Once a later block has run, the same call can add its output.
  if (!plan.claim_read(ref, std::nullopt)) return {PortResult::Kind::Unwritten, 0};
  if (!slot_ref::is_voice(ref)) {
    add_slot(plan, ref, frames, left, right);
    return {PortResult::Kind::Shared, 0};
  }
  const auto [first, end] = set_voices_of(plan, node);
  size_t added = 0;
  // Voices that are not sounding may hold old audio, so they are left out. The count can be 0
  // although the port exists.
  for (uint32_t v = first; v < end; ++v) {
    if (!plan.voices[v].sounding || v >= plan.voice_bases.size()) continue;
    add_slot(plan, slot_ref::resolve(ref, plan.voice_bases[v]), frames, left, right);
    ++added;
  }
  return {PortResult::Kind::Voices, added};
}

// Goes from the node to its owner, then to the set of that owner. An unknown node gives the empty
// range 0..0, over which callers loop without effect.
std::pair<uint32_t, uint32_t> set_voices_of(const Plan& plan, NodeId node) noexcept {
  const auto it = std::find_if(plan.voice_owners.begin(), plan.voice_owners.end(),
                               [&](const std::pair<NodeId, NodeId>& e) { return e.first == node; });
  if (it == plan.voice_owners.end()) return {0, 0};
  for (const VoiceSet& set : plan.voice_sets)
    if (set.owner == it->second) return {set.first_voice, set.end_voice};
  return {0, 0};
}

bool splits_streams(const Plan& plan) noexcept {
  for (const VoiceSet& set : plan.voice_sets) {
    if (!set.live || !set.channel_slot || *set.channel_slot >= plan.pool.slots() || plan.pool.slot_frames == 0)
      continue;
    // Takes the last frame the channel slot holds. Rounding lets 16.4 count as channel 16, while
    // 0.4 becomes 0 and splits nothing.
    const float value = plan.pool.slot_data(*set.channel_slot)[plan.pool.slot_frames - 1];
    const float channel = std::round(value);
    if (channel >= 1 && channel <= 16) return true;
  }
  return false;
}

// Rebuilds the read marks from everything that reads a slot. A reader left out here would have its
// slot reported to modules as unread, so a new kind of reader must be added too.
void Plan::mark_reads() noexcept {
  std::vector<uint8_t>& read = pool.marks;
  for (uint8_t& m : read) m &= static_cast<uint8_t>(~kMarkRead);
  if (read.empty()) return;
  read[0] |= kMarkRead;
  const std::span<uint8_t> marks(read);
  vesk::mark_reads(head, islands, slot_list, 0, marks);
  for (const std::vector<Step>& segment : segments) vesk::mark_reads(segment, islands, slot_list, 0, marks);
  for (const VoiceSet& set : voice_sets)
    for (uint32_t v = set.first_voice; v < set.end_voice && v < voice_slot_tables.size() && v < voice_bases.size(); ++v)
      vesk::mark_reads(set.body, islands, voice_slot_tables[v], voice_bases[v], marks);
  for (uint32_t s : outputs)
    if (s < read.size()) read[s] |= kMarkRead;
  if (tap) (void)claim_read(tap->slot(), tap->voice_set());
  for (const ProbeBinding& b : probes) (void)claim_read(b.slot, b.voice_set);
  if (inlet && inlet->wire) {
    const auto [slot, set] = inlet->wire->watched();
    if (slot) (void)claim_read(*slot, set);
  }
}

// Marks the slots behind a reference as read and returns true when all of them were marked before.
// A per-voice reference covers every voice of the given set, or of all sets when none is given;
// slots past the marks are passed over.
bool Plan::claim_read(uint32_t ref, std::optional<uint64_t> voice_set) noexcept {
  bool marked = true;
  const auto claim = [&](uint32_t s) {
    if (s >= pool.marks.size() || pool.marked(s, kMarkRead)) return;
    pool.set_mark(s, kMarkRead, true);
    marked = false;
  };
  if (!slot_ref::is_voice(ref)) {
    claim(ref);
    return marked;
  }
  for (size_t k = 0; k < voice_sets.size(); ++k) {
    if (voice_set && *voice_set != k) continue;
    const VoiceSet& set = voice_sets[k];
    for (uint32_t v = set.first_voice; v < set.end_voice && v < voice_bases.size(); ++v)
      claim(slot_ref::resolve(ref, voice_bases[v]));
  }
  return marked;
}

}  // namespace vesk
