// `clip`: a free-timed note phrase looping on whole bars of the transport.

#include <algorithm>
#include <cmath>
#include <memory>

#include "decl.hpp"
#include "decl.hpp"
#include "note_io/specs.hpp"
#include "note_io/voice_knobs.hpp"
#include "sig.hpp"
#include "vesk_contract/sampling.hpp"
#include "vesk_nodes/clip.hpp"

namespace vesk::nodes::note_io {

using namespace decl;

namespace {

// Lower bound for the bar length and a note's span, so that neither divides by zero.
constexpr double kTiny = 2.220446049250313e-16;  // 2^-52
// Marks a held note whose score entry is gone. The notes array's limit of 12288 keeps real indices
// well below it.
constexpr uint16_t kOrphan = 0xFFFF;
// One pass of the event loop pushes at most two messages, an end and a start, so checking for this
// much room before each pass is enough.
constexpr size_t kEventRoom = 32;
constexpr size_t kExpressionRoom = 80;

// Not-a-number is tested first because std::clamp would let it through.
float velocity_of(const NoteEvent& n) noexcept {
  if (!n.velocity) return kDefaultVelocity;
  const float v = *n.velocity;
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// The clip's lane, prepared off the audio thread: the score and a pending list with room for it.
class PreparedClip final : public Prepared {
 public:
  // Both buffers are allocated here, so apply_prepared can swap them in without allocating.
  PreparedClip(uint16_t control, size_t room)
      : Prepared(control), score(score::Score::with_capacity(room)), reserved(room) {
    pending.reserve(room);
  }
  score::Score score;
  std::vector<Clip::Pending> pending;
  size_t reserved;
};

}  // namespace

double cycle_position(const NoteEvent& note, uint64_t) noexcept {
  const double at = static_cast<double>(note.at);
  double f = at - std::trunc(at);
  if (f < 0) f += 1.0;
  return f;
}

const std::array<NoteEvent, 6> CLIP_DEFAULT_NOTES = {
    NoteEvent{0, 0.5f, -1.0f, 0.8f, std::nullopt},
    NoteEvent{0, 0.5f, -0.75f, 0.7f, std::nullopt},
    NoteEvent{0, 0.5f, -5.0f / 12.0f, 0.7f, std::nullopt},
    NoteEvent{0.5f, 0.5f, -14.0f / 12.0f, 0.8f, std::nullopt},
    NoteEvent{0.5f, 0.5f, -10.0f / 12.0f, 0.7f, std::nullopt},
    NoteEvent{0.5f, 0.5f, -7.0f / 12.0f, 0.7f, std::nullopt},
};

// pending_ takes its capacity after the default score is in place; process never grows it.
Clip::Clip() : scores_(cycle_position), outbox_(NoteOutbox::with_capacity(592)) {
  scores_.fill_live(CLIP_DEFAULT_NOTES, 1);
  pending_.reserve(scores_.reserved());
}

// The last held note moves into slot i, so the order of held_ is not kept. A caller must stop or
// rescan after this call. It needs i < count_.
void Clip::release(size_t i, uint32_t frame) noexcept {
  outbox_.push(NoteMessage::end(frame, held_[i].id, held_[i].key));
  held_[i] = held_[count_ - 1];
  --count_;
}

void Clip::release_all(uint32_t frame) noexcept {
  for (size_t i = 0; i < count_; ++i) outbox_.push(NoteMessage::end(frame, held_[i].id, held_[i].key));
  count_ = 0;
}

void Clip::process(NodeIo& io, const BlockContext& ctx) noexcept {
  const size_t n = io.frames;
  if (n == 0) return;
  const SlotIn bars = io.input(kInBars);
  // The phase is the last output: in a voice set the plan hands over only the outputs the set does
  // not write (the note outputs go to the voices), so it is not always the sixth.
  SlotOut phase = io.output(io.outputs.size() - 1);

  // At 120 beats per minute and 48 kHz this is 2/48000 beats per frame. While stopped it is 0, so
  // the block spans no beats and the phase stands still.
  const double per_frame =
      ctx.playing ? static_cast<double>(ctx.tempo) / 60.0 / static_cast<double>(ctx.sample_rate) : 0.0;
  const double block = per_frame * static_cast<double>(n);
  const double b0 = ctx.beat;
  const double e0 = b0 + block;
  const double bar = std::max(static_cast<double>(ctx.beats_per_bar), kTiny);

  if (restart_) {
    restart_ = false;
    release_all(0);
    anchor_ = b0;
    if (std::isfinite(b0) && bar != 0 && !std::isinf(bar)) {
      // The loop starts on a bar line if one falls in this block, otherwise at the block's first
      // beat. The small tolerance lets a beat barely past a line count as on it: with a bar of 4,
      // 4.000001 still gives 4.
      const double g = std::ceil(b0 / bar - 0.000001) * bar;
      if (g < e0) anchor_ = g;
    }
  }
  // Cycle length in beats: 2 bars of 4 beats make 8. The knob is read once per block, so a new
  // length applies from the block's start.
  const double cycle = bar * static_cast<double>(sig::rounded_in(bars.left[0], 1, 256));

  for (size_t i = 0; i < n; ++i) {
    // fmod keeps the sign of its dividend, and the anchor may lie later in this block, so a
    // negative result is moved up by one cycle.
    double x = std::fmod(b0 + static_cast<double>(i) * per_frame - anchor_, cycle);
    if (x < 0) x += cycle;
    phase.left[i] = phase.right[i] = static_cast<float>(x / cycle);
  }

  // The phase is already written at this point. A stop ends the held notes once, and later stopped
  // blocks send nothing.
  if (!ctx.playing) {
    if (was_playing_) {
      was_playing_ = false;
      release_all(0);
    }
    return;
  }
  was_playing_ = true;
  pending_.clear();

  const score::Score& live = scores_.live();
  const auto& notes = live.notes();
  const auto& order = live.order();
  if (!order.empty()) {
    // The cycle number in which note k next falls at or after b0. With a cycle of 8, anchor 0 and
    // b0 = 9, a note at 0.25 gets turn 1, beat 10, while a note at 0 gets turn 2, beat 16.
    auto turns = [&](uint16_t k) {
      const double p = cycle_position(notes[k], 1);
      return std::ceil((b0 - (p * cycle + anchor_)) / cycle);
    };
    const double k0 = turns(order.front());
    // Along the order, notes already passed in this cycle share the first note's turn count and
    // the rest have a smaller one. The partition point is therefore the next note due; if all
    // counts match, the scan starts at 0.
    const size_t from = static_cast<size_t>(
        std::partition_point(order.begin(), order.end(), [&](uint16_t k) { return turns(k) == k0; }) -
        order.begin());
    const size_t start = from == order.size() ? 0 : from;
    for (size_t j = 0; j < order.size(); ++j) {
      const uint16_t k = order[(start + j) % order.size()];
      const double p = cycle_position(notes[k], 1);
      const double t = turns(k) * cycle + p * cycle + anchor_;
      // The rotated order visits due times in ascending order, so the first one beyond the block
      // ends the scan.
      if (t >= e0) break;
      // A note beyond the reserved capacity is skipped, because growing the vector would allocate
      // on the audio thread.
      if (pending_.size() < pending_.capacity()) pending_.push_back({t, k});
    }
  }

  // Maps a beat to a frame: halfway through a 512-frame block is frame 256. The clamp puts an
  // overdue end on frame 0.
  auto offset = [&](double t) -> uint32_t {
    if (!(block > 0)) return 0;
    const double f = std::floor((t - b0) / block * static_cast<double>(n));
    return static_cast<uint32_t>(std::clamp(f, 0.0, static_cast<double>(n - 1)));
  };

  // Each pass handles the earliest remaining end or start, so messages go out in beat order. An
  // end left over for lack of room is found again next block, as it still lies before e0.
  while (free_places() >= kEventRoom) {
    size_t end_at = count_;
    for (size_t i = 0; i < count_; ++i) {
      // A note started in this block is not ended by this search until the next one, so even a
      // zero-length note stays held across the block boundary.
      if (held_[i].start < b0 && held_[i].end < e0 && (end_at == count_ || held_[i].end < held_[end_at].end))
        end_at = i;
    }
    size_t start_at = pending_.size();
    for (size_t i = 0; i < pending_.size(); ++i) {
      if (pending_[i].beat < e0 && (start_at == pending_.size() || pending_[i].beat < pending_[start_at].beat))
        start_at = i;
    }
    const bool has_end = end_at < count_, has_start = start_at < pending_.size();
    if (!has_end && !has_start) break;
    // On a tie the end goes first, which frees a held slot before the start needs one.
    if (has_end && (!has_start || held_[end_at].end <= pending_[start_at].beat)) {
      const double t = held_[end_at].end;
      release(end_at, offset(t));
      continue;
    }
    Pending& p = pending_[start_at];
    const double t = p.beat;
    const uint16_t index = p.index;
    // The entry moves on one cycle instead of being removed, so a cycle shorter than the block can
    // trigger the same note again. It also lets the loop advance when the start is dropped below.
    p.beat += cycle;
    const uint32_t frame = offset(t);
    // A note longer than the cycle is still sounding when its turn comes round, so the old
    // instance ends on the frame where the new one starts.
    for (size_t i = 0; i < count_; ++i) {
      if (held_[i].index == index) {
        release(i, frame);
        break;
      }
    }
    if (count_ >= held_.size()) continue;
    const NoteEvent& note = notes[index];
    Held h;
    h.start = t;
    // Length is a fraction of the cycle: 0.5 of 8 beats is 4. The end is fixed here, so a later
    // change of bars does not move it.
    h.end = t + std::max(static_cast<double>(note.len), 0.0) * cycle;
    h.id = next_id_++;
    h.key = pitch_key(note.pitch);
    h.detune = pitch_detune(note.pitch);
    h.index = index;
    outbox_.push(NoteMessage::start(frame, h.id, h.key, velocity_of(note), h.detune));
    held_[count_++] = h;
  }

  // Expression is sampled once per block, at the block's end, and stamped on the last frame. When
  // room is short the whole update is skipped, leaving the places for later note messages.
  if (free_places() >= kExpressionRoom) {
    const uint32_t last = static_cast<uint32_t>(n - 1);
    for (size_t i = 0; i < count_; ++i) {
      const Held& h = held_[i];
      // This bounds check also skips notes orphaned by select_pattern.
      if (h.index >= notes.size() || !notes[h.index].expr) continue;
      // Progress through the note: one held from beat 4 to 8 is at 0.25 when the block ends at
      // beat 5.
      const float u = static_cast<float>(std::clamp((e0 - h.start) / std::max(h.end - h.start, kTiny), 0.0, 1.0));
      const auto& lanes = *notes[h.index].expr;
      for (size_t l = 0; l < lanes.size() && l < NOTE_DESTINATIONS; ++l) {
        float v = sample_points(lanes[l].points, lanes[l].curve.value_or(Curve::Lin), u);
        // A tuning curve is added to the note's own detune, which would otherwise be lost.
        if (lanes[l].dest == ExprDest::Tuning) v += h.detune;
        outbox_.push(NoteMessage::expression(last, h.id, h.key, static_cast<uint32_t>(lanes[l].dest), v));
      }
    }
  }
}

// Does the allocation and filling ahead of the swap. A lane for another control, or one without
// free positions, yields null, which apply_prepared ignores.
std::unique_ptr<Prepared> Clip::prepare_notes(uint16_t control, const NoteLane& lane) const {
  if (control != kNotes || lane.positions != Positions::Free) return nullptr;
  auto p = std::make_unique<PreparedClip>(control, score::reservation(score::playable_count(lane.notes)));
  p->score.fill(lane.notes, 1, cycle_position);
  return p;
}

// After the swaps the prepared object holds the old buffers. It stays with the caller, so they are
// not freed here.
void Clip::apply_prepared(std::unique_ptr<Prepared>& prepared) noexcept {
  auto* p = dynamic_cast<PreparedClip*>(prepared.get());
  if (!p || p->control() != kNotes) return;
  if (scores_.live().same_as(p->score)) return;
  // Held notes refer to the score by index, so they must end before the score is replaced.
  release_all(0);
  swap(scores_.live(), p->score);
  scores_.set_reserved(std::max(scores_.reserved(), p->reserved));
  // The larger buffer is taken without copying, since pending_ is rebuilt in each playing block.
  if (p->pending.capacity() > pending_.capacity()) {
    pending_.clear();
    pending_.swap(p->pending);
  }
}

void Clip::set_notes(uint16_t control, const NoteLane& lane) {
  if (control != kNotes || lane.positions != Positions::Free) return;
  if (scores_.live().holds(lane.notes, 1)) return;
  std::unique_ptr<Prepared> p = prepare_notes(control, lane);
  apply_prepared(p);
}

void Clip::configure_patterns(uint32_t selected, std::span<const uint32_t> slots) {
  scores_.configure(selected, slots);
}

// Reserves pending_ now because select_pattern must not allocate when it brings this slot in.
void Clip::set_pattern_notes(uint32_t slot, uint16_t control, const NoteLane& lane) {
  if (control != kNotes || lane.positions != Positions::Free) return;
  scores_.stash(slot, lane.notes, 1);
  pending_.reserve(scores_.reserved());
}

void Clip::select_pattern(uint32_t slot) noexcept {
  if (!scores_.select(slot)) return;
  // Held notes keep their end beats and ring out. Without the orphan index they would take
  // expression from, or be cut by, unrelated notes of the new pattern.
  for (size_t i = 0; i < count_; ++i) held_[i].index = kOrphan;
}

// Held notes move over with their ids, so this node can still end them, and next_id_ continues so
// new ids follow on from those. If the scores differ, the stored indices no longer apply and the
// notes end at frame 0.
void Clip::adopt_structure(Node& previous) noexcept {
  if (previous.type_id() != type_id()) return;
  auto& old = static_cast<Clip&>(previous);
  anchor_ = old.anchor_;
  restart_ = old.restart_;
  was_playing_ = old.was_playing_;
  next_id_ = old.next_id_;
  std::swap(held_, old.held_);
  std::swap(count_, old.count_);
  if (!scores_.live().same_as(old.scores_.live())) release_all(0);
}

namespace clip {
namespace {

std::unique_ptr<Node> make_clip() { return std::make_unique<Clip>(); }

constexpr VoiceControls kControls{2, 3, 4, 5, 6, 7, 8, 9, 14, 10, 11, 12, 13};
constexpr VoiceKnobs kVoice = voice_knobs(kControls);
constexpr KnobSpec kBars = [] {
  KnobSpec k = with_modulation(stepped("bars", 0, 1, 1, 256, 18), Modulation::Fixed);
  k.voice = true;
  return k;
}();

constexpr std::string_view kWords[] = {"clip", "notes", "loop", "polyphony", "transport", "arp"};
// process takes the phase as the last output it is given, so "phase" must stay the final output
// port.
constexpr PortSpec kPorts[] = {
    knob_input("bars", Signal::Control, kBars,
            "how many bars one turn of the clip is; the loop relengthens live, phase-locked to the transport's bars"),
    output("pitch", Signal::Pitch, kPitchText),
    output("gate", Signal::Gate, kGateText),
    output("velocity", Signal::Control, kVelocityText),
    output("pressure", Signal::Control, kPressureText),
    output("timbre", Signal::Control, kTimbreText),
    output("phase", Signal::Phase, "play-head position, 0..1 across the pattern; negative until the first pulse"),
    voice_port(kVoice.mode),
    voice_port(kVoice.priority),
    voice_port(kVoice.voices),
    voice_port(kVoice.glide),
    voice_port(kVoice.fingered),
    voice_port(kVoice.unison),
    voice_port(kVoice.detune),
    voice_port(kVoice.width),
    voice_port(kVoice.hold),
    voice_port(kVoice.rate),
    voice_port(kVoice.direction),
    voice_port(kVoice.range),
    voice_port(kVoice.duty),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace
}  // namespace clip

const ModuleSpec clip::CLIP{
    .id = "clip",
    .description =
        "A clip: a free-timed polyphonic phrase that loops on the transport for a number of bars — what "
        "freeze and capture record, saved and loaded on the sequences shelf. Its mode row arpeggiates it: "
        "set arp and the chords in the lane walk one note at a time instead of sounding together.",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = make_clip,
    .primary_in = std::nullopt,
    .primary_out = "pitch",
    .width = 5,
    .height = 3,
    .category = Category::NoteIo,
};

// Free positions are what prepare_notes and set_notes accept; a lane with other positions is
// ignored.
const std::array<ArraySpec, 1> clip::ARRAYS = {ArraySpec{
    .name = "notes",
    .description =
        "the phrase: notes at fractions of the cycle, played on the clip's own voices on the transport",
    .default_notes = CLIP_DEFAULT_NOTES,
    .min_len = 1,
    .max_len = 12288,
    .default_resolution = 16,
    .min = -5,
    .max = 5,
    .control = Clip::kNotes,
    .cycle_knob = 0,
    .kind = ArrayKind::Notes,
    .default_positions = Positions::Free,
}};

}  // namespace vesk::nodes::note_io
