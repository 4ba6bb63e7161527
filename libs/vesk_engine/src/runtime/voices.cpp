/*
 * Turns notes into voice state and slot values in a plan. A note on is recorded in the held notes
 * of each voice set that listens, and the set's mode decides which voices play it: poly picks free
 * voices or steals old stacks, mono and legato choose one held note for the whole set, and other
 * modes only collect the held notes. Ending a note goes the opposite way, by closing gates or
 * falling back to a note still held. A voice with a closed gate may go on sounding if its set
 * lingers, so the two flags are tested separately throughout.
 */
#include "vesk_engine/runtime/voices.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "dorvek_serial/fatal.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk {

// ---- Held notes ------------------------------------------------------------------------------

template <class Pred>
bool HeldNotes::remove_if(Pred pred) noexcept {
  // Compacts in place and keeps the order from oldest to newest, which press and the note
  // priorities depend on.
  size_t kept = 0;
  for (size_t i = 0; i < count_; ++i)
    if (!pred(notes_[i])) notes_[kept++] = notes_[i];
  const bool removed = kept != count_;
  count_ = kept;
  return removed;
}

void HeldNotes::press(const NoteOn& note) noexcept {
  // A key pressed again replaces its earlier entry and moves to the newest place. An id or port
  // narrows the match only if the new note carries one, so a plain note replaces every entry with
  // its key.
  remove_if([&](const NoteOn& h) {
    return h.key == note.key && (!note.note_id || h.note_id == note.note_id) && (!note.port || h.port == note.port);
  });
  // When full, the oldest note is shifted out to make room for the new one.
  if (count_ == kCapacity) {
    std::copy(notes_.begin() + 1, notes_.begin() + static_cast<ptrdiff_t>(count_), notes_.begin());
    --count_;
  }
  DORVEK_ASSERT(count_ < kCapacity, "more than 16 held notes");
  NoteOn held = note;
  // A velocity that is not a number counts as 0.
  held.velocity = held.velocity > 0 ? std::min(held.velocity, 1.0f) : 0.0f;
  notes_[count_++] = held;
}

bool HeldNotes::remove_matching(const NoteMatch& selector) noexcept {
  return remove_if([&](const NoteOn& h) { return selector.matches(h); });
}

// ---- Slots -----------------------------------------------------------------------------------

namespace {

uint32_t base_of(const Plan& plan, size_t voice) noexcept {
  return voice < plan.voice_bases.size() ? plan.voice_bases[voice] : 0;
}

// Writes `value` into the slots `refs` of voice `voice`, whole width, both channels.
void fill(Plan& plan, std::span<const uint32_t> refs, size_t voice, float value) noexcept {
  const uint32_t base = base_of(plan, voice);
  for (uint32_t r : refs) plan.pool.fill_slot(slot_ref::resolve(r, base), value);
}

// The value a slot holds: the last frame of its left channel.
float slot_value(const Plan& plan, uint32_t slot) noexcept {
  const size_t width = plan.pool.slot_frames;
  if (width == 0) return 0;
  DORVEK_ASSERT(slot < plan.pool.slots(), "slot index out of range: the slot lies past the pool");
  return plan.pool.slot_data(slot)[width - 1];
}

// The channel a keyboard's knob listens to: 1..16, or 0 for any (NaN and values outside count as any).
int listened_channel(const Plan& plan, const VoiceSet& set) noexcept {
  if (!set.channel_slot) return 0;
  const float v = slot_value(plan, *set.channel_slot);
  // Written as a negation so that NaN is caught too, before the cast to int. A value of 16.5
  // passes, rounds to 17 and is then turned into 0 below.
  if (!(std::fabs(v) <= 16.5f)) return 0;
  const int c = static_cast<int>(std::round(v));
  return c >= 1 && c <= 16 ? c : 0;
}

void refresh_gains(VoiceState& v) noexcept {
  // Needs to be repeated after any change to pan, expression pan or volume, since the two gains
  // are stored products of them.
  v.gain_left = v.pan_left * v.expr_pan_left * v.volume;
  v.gain_right = v.pan_right * v.expr_pan_right * v.volume;
}

// The unison stack of a set: the unison setting within the set's voices, at least 1.
size_t stack_size(const VoiceSet& set) noexcept {
  const size_t voices = set.end_voice - set.first_voice;
  const size_t unison = std::max<size_t>(set.config.unison, 1);
  // A unison of 8 in a set of 4 voices gives 4. An empty set still gives 1, so callers that go on
  // to use voices check for one first.
  return std::max<size_t>(std::min(unison, voices), 1);
}

VoiceSet& set_at(Plan& plan, size_t set) noexcept {
  DORVEK_ASSERT(set < plan.voice_sets.size(), "a voice set index past the plan's sets");
  return plan.voice_sets[set];
}

bool gate_open(const VoiceState& v) noexcept { return v.sounding && v.gate; }

// Closes a voice's gate and frees it unless the set lingers.
void close_gate(Plan& plan, const VoiceSet& set, size_t voice) noexcept {
  VoiceState& v = plan.voices[voice];
  v.gate = false;
  v.latched = false;
  fill(plan, set.gate_slots, voice, 0.0f);
  // A lingering voice keeps sounding for its tail, and until that ends poly playing treats it as
  // taken.
  if (!set.linger) v.sounding = false;
}

}  // namespace

// ---- Queries ---------------------------------------------------------------------------------

float glide_pitch(const VoiceState& v) noexcept {
  // A straight line from start to target: from 1.0 to 2.0, position 100 of 400 gives 1.25. A
  // length of 0 never reaches the division.
  if (v.glide_pos < v.glide_len) return v.glide_from + (v.target - v.glide_from) * v.glide_pos / v.glide_len;
  return v.target;
}

std::optional<size_t> set_of_voice(const Plan& plan, size_t voice) noexcept {
  for (size_t s = 0; s < plan.voice_sets.size(); ++s) {
    const VoiceSet& set = plan.voice_sets[s];
    if (voice >= set.first_voice && voice < set.end_voice) return s;
  }
  return std::nullopt;
}

bool terminal_muted(const Plan& plan, size_t set_index) noexcept {
  DORVEK_ASSERT(set_index < plan.voice_sets.size(), "a voice set index past the plan's sets");
  const VoiceSet& set = plan.voice_sets[set_index];
  const auto& counts = set.terminal.voiced ? plan.voice_mute_counts : plan.mute_counts;
  // A terminal without a counter is taken as not muted.
  if (set.terminal.index >= counts.size()) return false;
  const uint16_t count = counts[set.terminal.index];
  if (set.live) {
    // A keyboard's terminal is also covered by the root's own mute, which silences the whole
    // patch but must not stop it from taking notes.
    const auto root = plan.mute_targets.find(NodeId{0, 0});
    // One mute is discounted if the root itself is muted: a count of 1 then leaves the keyboard
    // playing, while a count of 2 means that something else mutes it as well.
    if (root != plan.mute_targets.end()) return count > (root->second.muted ? 1 : 0);
  }
  return count != 0;
}

bool accepts_stream(const Plan& plan, std::optional<uint8_t> channel) noexcept {
  // A plan without voice sets takes every stream, whereas one whose sets are all not live takes
  // none.
  if (plan.voice_sets.empty()) return true;
  for (const VoiceSet& set : plan.voice_sets) {
    if (!set.live) continue;
    if (!channel) return true;
    const int listens = listened_channel(plan, set);
    // Stream channels count from 0 and the knob from 1, so channel 0 matches a knob set to 1.
    if (listens == 0 || listens == *channel + 1) return true;
  }
  return false;
}

// ---- Voices ----------------------------------------------------------------------------------

void point_voice(Plan& plan, size_t voice, const NoteOn& note, size_t place, size_t stack, uint64_t group,
                 bool retrigger, bool glide) noexcept {
  // Puts a note on one voice of a stack. The order matters: the node reset and the glide start
  // both depend on the voice's previous state, so they come before the fields are overwritten. The
  // voice must belong to a set.
  const std::optional<size_t> s = set_of_voice(plan, voice);
  DORVEK_ASSERT(s.has_value(), "a voice belongs to a set");
  VoiceSet& set = plan.voice_sets[*s];
  VoiceState& v = plan.voices[voice];

  // The voice's place in the stack: a detune from −detune/2 to +detune/2 and a pan angle from
  // hard left to hard right (scaled by the width), at equal power over the stack.
  float offset = 0, pan_left = 1, pan_right = 1;
  if (stack >= 2) {
    // For a stack of 3 the spread is -1, 0 and 1. Detune is in cents and pitch in octaves, so a
    // detune of 20 moves the outer voices by 10/1200 octave down and up.
    const float spread = 2.0f * static_cast<float>(place) / static_cast<float>(stack - 1) - 1.0f;
    offset = set.config.detune * 0.5f * spread / 1200.0f;
    const float turns = (spread * set.config.width + 1.0f) / 8.0f;  // (s·width + 1)·π/4 radians
    // The squared gains of one voice add up to 2 / stack, so the whole stack totals 2, the same as
    // a single voice with both gains at 1.
    const float level = std::sqrt(2.0f) / std::sqrt(static_cast<float>(stack));
    pan_left = dsp::cos_turns(turns) * level;
    pan_right = dsp::sin_turns(turns) * level;
  }
  const float target = note.pitch() + offset;

  // A voice that already sounds keeps its node state unless a retrigger is asked for, which is
  // what lets legato notes run on without a new attack.
  if (retrigger || !v.sounding) {
    const size_t per = set.nodes_per_voice;
    // Nodes lie in one run per voice: with node_base 10 and 3 nodes per voice, the set's second
    // voice owns nodes 13 to 15.
    const size_t first = size_t{set.node_base} + (voice - set.first_voice) * per;
    for (size_t k = 0; k < per && first + k < plan.voice_nodes.size(); ++k)
      if (plan.voice_nodes[first + k]) plan.voice_nodes[first + k]->reset();
  }

  float start = target;
  if (!v.sounding) {
    // A silent voice glides from the set's last pitch, shifted by its own detune so that the stack
    // stays spread during the glide. A sounding one starts from where it is now, tuning expression
    // included, to avoid a jump.
    if (set.last_pitch) start = *set.last_pitch + offset;
  } else {
    start = glide_pitch(v) + v.tuning;
  }
  const float length = set.config.glide * plan.sample_rate;
  // The negated test also rules out a length that is NaN, so the voice then starts on its target.
  if (!(glide && length > 0 && start != target)) start = target;

  v.sounding = true;
  v.gate = true;
  v.latched = false;
  v.note = note;
  // The serial grows with every voice started, so a lower value means an older voice; poly
  // stealing compares the group in the same way.
  v.started = plan.voice_serial++;
  v.group = group;
  v.peak = 1.0f;
  v.glide_from = start;
  v.target = target;
  v.glide_pos = 0;
  v.glide_len = start == target ? 0.0f : length;
  v.pan_left = pan_left;
  v.pan_right = pan_right;
  // Expression goes back to neutral, as do the pressure and timbre slots below; otherwise the new
  // note would inherit the bends and levels of the previous one.
  v.expr_pan_left = 1;
  v.expr_pan_right = 1;
  v.volume = 1;
  v.tuning = 0;
  refresh_gains(v);

  fill(plan, set.pitch_slots, voice, start);
  fill(plan, set.velocity_slots, voice, note.velocity);
  fill(plan, set.gate_slots, voice, 1.0f);
  fill(plan, set.pressure_slots, voice, 0.0f);
  fill(plan, set.timbre_slots, voice, 0.0f);
}

void release_voice(Plan& plan, size_t voice) noexcept {
  const std::optional<size_t> s = set_of_voice(plan, voice);
  // A voice outside every set has no slots to clear, so only its flags are dropped.
  if (!s) {
    VoiceState& v = plan.voices[voice];
    v.gate = v.latched = v.sounding = false;
    return;
  }
  close_gate(plan, plan.voice_sets[*s], voice);
}

void retarget_mono(Plan& plan, size_t set_index, bool retrigger, bool glide) noexcept {
  // Points the set's first voices at the held note that its priority selects, or lets them go when
  // nothing is held.
  VoiceSet& set = set_at(plan, set_index);
  const std::span<const NoteOn> held = set.held.notes();
  if (held.empty()) {
    // With hold on, the gates stay open after the last key is released and the voices are only
    // marked as latched, so the next note can replace them.
    const bool holds = set.config.hold && (set.config.mode == voice_mode::kMono || set.config.mode == voice_mode::kLegato);
    for (size_t v = set.first_voice; v < set.end_voice; ++v) {
      if (!gate_open(plan.voices[v])) continue;
      if (holds) plan.voices[v].latched = true;
      else close_gate(plan, set, v);
    }
    return;
  }

  size_t chosen = held.size() - 1;  // last: the newest
  // With keys 60 and 64 held, low priority picks 60 and high picks 64, whichever came first.
  if (set.config.priority == note_priority::kLow) {
    chosen = 0;
    for (size_t i = 1; i < held.size(); ++i)
      if (held[i].key < held[chosen].key) chosen = i;  // the oldest of equal keys
  } else if (set.config.priority == note_priority::kHigh) {
    chosen = 0;
    for (size_t i = 1; i < held.size(); ++i)
      if (held[i].key >= held[chosen].key) chosen = i;  // the newest of equal keys
  }
  const NoteOn note = held[chosen];

  if (set.first_voice >= set.end_voice) return;
  const VoiceState& first = plan.voices[set.first_voice];
  // The chosen key is already playing, as when a higher key is added under low priority, so the
  // voices are left undisturbed. A latched voice does not count: its key was released, and
  // pressing it again has to play it.
  if (gate_open(first) && !first.latched && first.note.key == note.key) return;

  const size_t n = stack_size(set);
  // Read before the loop, because point_voice advances the serial; the whole stack shares this one
  // number.
  const uint64_t group = plan.voice_serial;
  for (size_t i = 0; i < n; ++i) point_voice(plan, set.first_voice + i, note, i, n, group, retrigger, glide);
  set.last_pitch = note.pitch();
}

void start_note_on(Plan& plan, size_t set_index, const NoteOn& incoming) noexcept {
  VoiceSet& set = set_at(plan, set_index);
  // A muted set does not even record the note as held, so lifting the mute later will not bring it
  // in.
  if (set.first_voice >= set.end_voice || terminal_muted(plan, set_index)) return;

  // Has to be read before press adds the new note. With fingered glide on, pitch slides only if
  // another key was already down.
  const bool held_before = !set.held.empty();
  set.held.press(incoming);
  const NoteOn& note = set.held.notes().back();  // velocity clamped
  const bool glide = held_before || !set.config.fingered;

  switch (set.config.mode) {
    case voice_mode::kPoly: {
      const size_t n = stack_size(set);
      auto free_count = [&] {
        size_t free = 0;
        for (size_t v = set.first_voice; v < set.end_voice; ++v) free += plan.voices[v].sounding ? 0 : 1;
        return free;
      };
      // Steal whole stacks, oldest group first, until the new stack fits.
      while (free_count() < n) {
        std::optional<uint64_t> oldest;
        for (size_t v = set.first_voice; v < set.end_voice; ++v)
          if (plan.voices[v].sounding && (!oldest || plan.voices[v].group < *oldest)) oldest = plan.voices[v].group;
        if (!oldest) break;
        for (size_t v = set.first_voice; v < set.end_voice; ++v) {
          VoiceState& s = plan.voices[v];
          if (s.sounding && s.group == *oldest) s.sounding = s.gate = s.latched = false;
        }
      }
      const uint64_t group = plan.voice_serial;
      const NoteOn played = note;
      for (size_t i = 0; i < n; ++i) {
        size_t chosen = set.end_voice;
        for (size_t v = set.first_voice; v < set.end_voice && chosen == set.end_voice; ++v)
          if (!plan.voices[v].sounding) chosen = v;
        if (chosen == set.end_voice) {
          chosen = set.first_voice;
          for (size_t v = set.first_voice + 1; v < set.end_voice; ++v)
            if (plan.voices[v].started < plan.voices[chosen].started) chosen = v;
        }
        point_voice(plan, chosen, played, i, n, group, true, glide);
      }
      set.last_pitch = played.pitch();
      break;
    }
    case voice_mode::kMono:
      retarget_mono(plan, set_index, true, glide);
      break;
    case voice_mode::kLegato: {
      const VoiceState& first = plan.voices[set.first_voice];
      // Nodes restart only when the first voice's gate is closed. A latched voice still has an
      // open gate, so a note following it carries on without a new attack.
      retarget_mono(plan, set_index, !gate_open(first), glide);
      break;
    }
    default:  // the arpeggiator plays the held notes in block processing
      break;
  }
}

void start_note(Plan& plan, const NoteOn& note) noexcept {
  for (size_t s = 0; s < plan.voice_sets.size(); ++s) {
    const VoiceSet& set = plan.voice_sets[s];
    if (!set.live) continue;
    // A note without a channel goes to every live set, and more than one set may play the same
    // note.
    if (note.channel) {
      const int listens = listened_channel(plan, set);
      if (listens != 0 && listens != *note.channel + 1) continue;
    }
    start_note_on(plan, s, note);
  }
}

void note_off_matching(Plan& plan, const NoteMatch& selector) noexcept {
  for (size_t s = 0; s < plan.voice_sets.size(); ++s) {
    VoiceSet& set = plan.voice_sets[s];
    if (set.first_voice >= set.end_voice) continue;
    const bool removed = set.held.remove_matching(selector);
    switch (set.config.mode) {
      case voice_mode::kPoly:
        // Voices whose gate has already closed are skipped, so a tail is not touched again by a
        // later note off for its key.
        for (size_t v = set.first_voice; v < set.end_voice; ++v)
          if (gate_open(plan.voices[v]) && selector.matches(plan.voices[v].note)) close_gate(plan, set, v);
        break;
      case voice_mode::kMono:
      case voice_mode::kLegato:
        // Falls back to another held note without resetting nodes: with C held and E played over
        // it under last priority, releasing E glides back to C. A note off that matched nothing
        // held leaves the voice alone.
        if (removed) retarget_mono(plan, s, false, true);
        break;
      default:
        // The voices go on until the last held note is gone; the arpeggiator state is then cleared
        // so that the next note begins afresh.
        if (removed && set.held.empty()) {
          for (size_t v = set.first_voice; v < set.end_voice; ++v)
            if (gate_open(plan.voices[v])) close_gate(plan, set, v);
          set.arp = {};
        }
        break;
    }
  }
}

void end_note(Plan& plan, uint8_t key, std::optional<uint8_t> channel) noexcept {
  note_off_matching(plan, NoteMatch::of_key(key, channel));
}

void note_expression(Plan& plan, const NoteMatch& selector, uint32_t kind, float value) noexcept {
  // A value that is not finite would reach the audio as it stands: such an expression is dropped.
  if (!std::isfinite(value)) return;
  // Pressure, timbre and pan use this clamped value. Tuning takes the raw one, and volume is
  // limited only from below, so it may go above 1.
  const float m = std::clamp(value, 0.0f, 1.0f);
  for (const VoiceSet& set : plan.voice_sets) {
    for (size_t voice = set.first_voice; voice < set.end_voice; ++voice) {
      VoiceState& v = plan.voices[voice];
      // Tests sounding rather than the gate, so a released note can still be shaped during its
      // tail.
      if (!v.sounding || !selector.matches(v.note)) continue;
      switch (kind) {
        case expression::kPressure:
          fill(plan, set.pressure_slots, voice, m);
          break;
        case expression::kTimbre:
          fill(plan, set.timbre_slots, voice, m);
          break;
        case expression::kTuning:
          v.tuning = value;
          // Tuning is added on top of the current glide position, so a bend during a glide does
          // not cut the glide short.
          fill(plan, set.pitch_slots, voice, glide_pitch(v) + value);
          break;
        case expression::kPan:
          // The exact centre skips the trigonometry so that the gains are precisely 1. At the far
          // left, value 0, the left gain is about 1.414 and the right one 0.
          if (value == 0.5f) {
            v.expr_pan_left = v.expr_pan_right = 1.0f;
          } else {
            const float turns = m / 4.0f;  // π/2 × m radians
            v.expr_pan_left = dsp::cos_turns(turns) * std::sqrt(2.0f);
            v.expr_pan_right = dsp::sin_turns(turns) * std::sqrt(2.0f);
          }
          refresh_gains(v);
          break;
        default:  // volume, and any kind past it
          v.volume = std::max(value, 0.0f);
          refresh_gains(v);
          break;
      }
    }
  }
}

void all_notes_off(Plan& plan) noexcept {
  for (VoiceSet& set : plan.voice_sets) {
    // Emptying the held notes first leaves nothing to fall back to. Latched voices have open gates
    // and are closed too, while lingering tails go on.
    set.held.clear();
    set.arp = {};
    for (size_t v = set.first_voice; v < set.end_voice; ++v)
      if (gate_open(plan.voices[v])) close_gate(plan, set, v);
  }
}

void seed_rest_pitch(Plan& plan) noexcept {
  for (const VoiceSet& set : plan.voice_sets) {
    // Silent voices get the set's last pitch, or kRestPitch before any note has played, so their
    // pitch slots hold a defined value; sounding voices keep their own.
    const float rest = set.last_pitch.value_or(kRestPitch);
    for (size_t v = set.first_voice; v < set.end_voice; ++v)
      if (!plan.voices[v].sounding) fill(plan, set.pitch_slots, v, rest);
  }
}

// ---- Voice facts -----------------------------------------------------------------------------

void annotate_poly(const Plan& plan, Document& doc) {
  // The owners come in flat order; looked up here by node.
  std::vector<std::pair<NodeId, NodeId>> owners = plan.voice_owners;
  // Sorts a copy because the plan is const and its own order has to stay.
  std::sort(owners.begin(), owners.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [id, record] : doc.nodes) {
    const auto it = std::lower_bound(owners.begin(), owners.end(), id,
                                     [](const std::pair<NodeId, NodeId>& e, NodeId n) { return e.first < n; });
    // A node without an owner is written as none, which also clears a mark from an earlier plan.
    doc.set_voiced_by(id, it != owners.end() && it->first == id ? std::optional<NodeId>(it->second) : std::nullopt);
    for (const PortEntry& port : record.ports.entries) {
      // Both port lists must already be sorted by id, since binary_search gives wrong answers
      // otherwise.
      doc.set_poly(port.id, std::binary_search(plan.poly_ports.begin(), plan.poly_ports.end(), port.id));
      doc.set_summed(port.id, std::binary_search(plan.summed_ports.begin(), plan.summed_ports.end(), port.id));
    }
  }
}

}  // namespace vesk
