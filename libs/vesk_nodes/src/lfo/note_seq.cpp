// `note_seq`: a note lane on a cycle of ticks, played on voices of its own.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "decl.hpp"
#include "decl.hpp"
#include "lfo/specs.hpp"
#include "note_io/voice_knobs.hpp"
#include "sig.hpp"
#include "vesk_contract/sampling.hpp"
#include "vesk_nodes/note_seq.hpp"

namespace vesk::nodes::lfo {

using namespace decl;

namespace {

// Clamps a resolution to 1..64, so 0 becomes 1 and 200 becomes 64. `set_notes`, `prepare_notes`
// and `set_pattern_notes` share it, so a lane is compared and stored at the same resolution.
uint64_t lane_resolution(uint32_t r) { return std::clamp<uint64_t>(r, 1, 64); }

// Turns a written length into whole ticks, at least one. The negated test also catches NaN, which
// fails every comparison, so NaN, zero and negative lengths become 1 tick.
uint32_t tick_length(float len) noexcept {
  const float r = sig::round_half(len);
  if (!(r >= 1.0f)) return 1;
  // As a float this constant rounds up to 4294967296, one past the largest uint32_t. Casting that
  // or more would be undefined, so such lengths saturate here first.
  if (r >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

// A note without a velocity takes the default. NaN is tested apart because `std::clamp` would hand
// it through; it becomes 0.
float velocity_of(const NoteEvent& n) noexcept {
  if (!n.velocity) return kDefaultVelocity;
  const float v = *n.velocity;
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// `fmod` keeps the sign of x, so a negative remainder is lifted by m: -1 against 4 gives 3. The
// phase needs this while the transport stands before the anchor.
double euclid(double x, double m) noexcept {
  double r = std::fmod(x, m);
  if (r < 0) r += m;
  return r;
}

}  // namespace

const std::array<NoteEvent, 6> DEFAULT_NOTES = {
    NoteEvent{0, 16, -1, 0.55f, std::nullopt},          NoteEvent{0, 3, 0, std::nullopt, std::nullopt},
    NoteEvent{4, 3, 0.25f, 0.65f, std::nullopt},        NoteEvent{8, 3, 7.0f / 12.0f, std::nullopt, std::nullopt},
    NoteEvent{11, 2, 10.0f / 12.0f, 0.7f, std::nullopt}, NoteEvent{14, 2, 1, 0.9f, std::nullopt},
};

NoteSeq::NoteSeq() : scores_(score::tick_key), outbox_(NoteOutbox::with_capacity(kOutboxPlaces)) {
  scores_.fill_live(DEFAULT_NOTES, 16);
}

// Ends sounding note i and fills its place with the last one. The end message must be pushed
// before the overwrite, while the id and key are still there. The order of `sounding_` is not
// kept, and a caller walking the array has to look at index i again.
void NoteSeq::remove(size_t i, uint32_t frame) noexcept {
  outbox_.push(NoteMessage::end(frame, sounding_[i].id, sounding_[i].key));
  sounding_[i] = sounding_[count_ - 1];
  --count_;
}

void NoteSeq::end_all(uint32_t frame) noexcept {
  for (size_t i = 0; i < count_; ++i) outbox_.push(NoteMessage::end(frame, sounding_[i].id, sounding_[i].key));
  count_ = 0;
}

// Plays one tick of the lane: ages what sounds, ends what has run out or is about to restart, then
// starts the notes that sit on this tick. Aging comes first, so a new note does not lose a tick on
// the tick that starts it.
void NoteSeq::advance(uint64_t tick, uint32_t frame, float transpose) noexcept {
  // Checked before anything changes: with too little room in the outbox the whole tick is skipped,
  // aging included, so no note is dropped from `sounding_` without its end message.
  if (free_places() < kEventRoom) return;
  for (size_t i = 0; i < count_;) {
    Sounding& s = sounding_[i];
    if (s.remaining > 0) s.remaining -= 1;
    // The index stays put after a removal, because the last note has just moved into place i and
    // has not been aged yet. A note of length 3 started on tick 0 counts 2, 1, 0 and ends on tick
    // 3.
    if (s.remaining == 0) remove(i, frame);
    else ++i;
  }
  const score::Score& live = scores_.live();
  const auto& notes = live.notes();
  const auto& order = live.order();
  const uint64_t res = live.resolution();
  const double key = static_cast<double>(tick);
  // Two binary searches bracket the notes whose key equals this tick. They rely on `order` being
  // sorted by `tick_key` at the same resolution. When no note sits on the tick, first equals last
  // and the loops below do nothing.
  const auto first = std::partition_point(order.begin(), order.end(), [&](uint16_t k) {
    return score::tick_key(notes[k], res) < key;
  });
  const auto last = std::partition_point(first, order.end(), [&](uint16_t k) {
    return score::tick_key(notes[k], res) <= key;
  });
  // A note longer than the cycle still sounds when its tick comes round: length 20 at resolution
  // 16 has 4 ticks left. It is ended before it restarts, which keeps one sounding entry per score
  // index. This pass is finished before the starts, so the places it frees are open to them.
  for (auto it = first; it != last; ++it) {
    for (size_t i = 0; i < count_; ++i) {
      if (sounding_[i].index == *it) {
        remove(i, frame);
        break;
      }
    }
  }
  // When all places are taken the remaining notes of the tick are left out; a sounding note is not
  // cut to make room.
  for (auto it = first; it != last && count_ < sounding_.size(); ++it) {
    const NoteEvent& n = notes[*it];
    // Transpose is read at the start of a note only. Key and detune are then stored, so a held
    // note keeps its pitch when the knob moves, and its end message carries the same key as its
    // start.
    const float p = n.pitch + transpose;
    Sounding s;
    s.id = next_id_++;
    s.key = pitch_key(p);
    s.detune = pitch_detune(p);
    s.index = *it;
    // `remaining` counts down while `length` stays as it was; `publish_expression` works out the
    // progress through the note from the two.
    s.remaining = s.length = tick_length(n.len);
    outbox_.push(NoteMessage::start(frame, s.id, s.key, velocity_of(n), s.detune));
    sounding_[count_++] = s;
  }
}

// Sends the expression lanes of the sounding notes, called at the end of a block. x is the
// fraction of the current tick already passed. With too little room in the outbox the update is
// skipped whole.
void NoteSeq::publish_expression(uint32_t frame, float x) noexcept {
  if (free_places() < kExpressionRoom) return;
  const auto& notes = scores_.live().notes();
  for (size_t i = 0; i < count_; ++i) {
    const Sounding& s = sounding_[i];
    // A note orphaned by `select_pattern` no longer has an entry in the live score, so it gets no
    // further expression, nor does a note written without any.
    if (s.index >= notes.size() || !notes[s.index].expr) continue;
    const auto& lanes = *notes[s.index].expr;
    const float len = static_cast<float>(s.length);
    // Progress through the note, 0..1: length 4 with 3 ticks remaining and x at 0.5 gives (4 - 3 +
    // 0.5) / 4 = 0.375. The length is at least 1, so the division holds.
    const float e = std::clamp((len - static_cast<float>(s.remaining) + x) / len, 0.0f, 1.0f);
    for (size_t l = 0; l < lanes.size() && l < NOTE_DESTINATIONS; ++l) {
      float v = sample_points(lanes[l].points, lanes[l].curve.value_or(Curve::Lin), e);
      // The tuning value goes out with the note's own detune added, so the lane bends around the
      // pitch the note started on.
      if (lanes[l].dest == ExprDest::Tuning) v += s.detune;
      outbox_.push(NoteMessage::expression(frame, s.id, s.key, static_cast<uint32_t>(lanes[l].dest), v));
    }
  }
}

// Runs one block in one of two modes. With a clock cabled, edges move the head and the function
// returns early; otherwise ticks are worked out from the transport's beat position. Both modes end
// what was sounding on the first block after a reset, and both publish expression at the last
// frame.
void NoteSeq::process(NodeIo& io, const BlockContext& ctx) noexcept {
  const size_t n = io.frames;
  // An empty block has no frame 0 to read and would make n - 1 wrap.
  if (n == 0) return;
  const SlotIn clock = io.input(kInClock), transpose = io.input(kInTranspose), bars = io.input(kInBars);
  // The phase is the last output: in a voice set the plan hands over only the outputs the set does
  // not write (the note outputs go to the voices), so it is not always the sixth.
  SlotOut phase = io.output(io.outputs.size() - 1);
  const uint64_t r = std::max<uint64_t>(scores_.live().resolution(), 1);

  if (io.fed(kInClock)) {
    if (fresh_) {
      fresh_ = false;
      end_all(0);
    }
    for (size_t i = 0; i < n; ++i) {
      const float x = clock.left[i];
      const seq::Follower::Edge e = follow_.advance(x, r, 1, seq::Direction::Up);
      // A second edge detector beside the follower's, used to time the clock. The period is stored
      // from the second edge on, since the time before the first one measures nothing.
      if (x > 0.5f && !gate_high_) {
        gate_high_ = true;
        if (measurable_ && since_ > 0) period_ = since_;
        measurable_ = true;
        since_ = 0;
      } else {
        gate_high_ = x > 0.5f;
        since_ = std::min(since_ + 1.0f, 1e9f);
      }
      if (e.pulse) advance(follow_.head, static_cast<uint32_t>(i), transpose.left[i]);
      // The phase is the head over the resolution, so head 4 of 16 gives 0.25, and -1 until the
      // follower has started.
      const float p = follow_.started ? static_cast<float>(follow_.head) / static_cast<float>(r) : -1.0f;
      phase.left[i] = phase.right[i] = p;
    }
    // The place within the current tick is guessed from the last measured period: 0 while none is
    // known, and held at 1 when the next edge comes late.
    const float xpos = period_ > 0 ? std::clamp(since_ / period_, 0.0f, 1.0f) : 0.0f;
    publish_expression(static_cast<uint32_t>(n - 1), xpos);
    return;
  }

  const double bar = std::max(static_cast<double>(ctx.beats_per_bar), 2.220446049250313e-16);
  // Beats per frame, 0 while stopped: tempo 120 at 48000 Hz gives 1/24000. A zero here freezes the
  // position that the phase loop works out.
  const double b = ctx.playing ? static_cast<double>(ctx.tempo) / 60.0 / static_cast<double>(ctx.sample_rate) : 0.0;
  const double w = ctx.beat;
  if (fresh_) {
    fresh_ = false;
    end_all(0);
    if (std::isfinite(w)) {
      // The next bar line, with a small tolerance so that a beat a hair past a line still counts
      // as on it. The lane anchors there if the line falls inside this block, otherwise at the
      // current beat. With 4-beat bars and a block of 0.02 beats, beat 3.99 anchors at 4 and beat
      // 1.5 at 1.5.
      const double g = std::ceil(w / bar - 1e-6) * bar;
      anchor_ = static_cast<double>(n) * b + w > g ? g : w;
    } else {
      anchor_ = w;
    }
    // Without this, a tick number equal to the old one would be taken as already played.
    last_tick_.reset();
  }
  // Bars are read once per block, at frame 0. Two bars of 4 beats make a cycle of 8.
  const double cycle = bar * static_cast<double>(sig::rounded_in(bars.left[0], 1, 256));
  for (size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) * b + w - anchor_;
    phase.left[i] = phase.right[i] = static_cast<float>(euclid(x, cycle) / cycle);
  }
  // Stopping ends the notes once, on the first stopped block. Clearing `last_tick_` lets the tick
  // under the head play again on restart. The phase has been written by now, so it is valid while
  // stopped too.
  if (!ctx.playing) {
    if (was_playing_) {
      was_playing_ = false;
      end_all(0);
      last_tick_.reset();
    }
    return;
  }
  was_playing_ = true;
  const double tick_beats = cycle / static_cast<double>(r);
  for (size_t i = 0; i < n; ++i) {
    // The tick number counts from the anchor and is not wrapped, so the same step in the next turn
    // still differs from `last_tick_`. With a 4-beat cycle and resolution 16 a tick is 0.25 beats,
    // and beat 4.5 past the anchor is tick 18, step 2.
    const int64_t l = sig::saturate_i64(std::floor((static_cast<double>(i) * b + w - anchor_) / tick_beats));
    if (last_tick_ && *last_tick_ == l) continue;
    // A transport that jumps back ends what sounds. A jump forward plays only the tick it lands
    // on.
    if (last_tick_ && l < *last_tick_) end_all(static_cast<uint32_t>(i));
    last_tick_ = l;
    // `%` keeps the sign, so before the anchor tick -1 becomes 15 at resolution 16.
    int64_t t = l % static_cast<int64_t>(r);
    if (t < 0) t += static_cast<int64_t>(r);
    advance(static_cast<uint64_t>(t), static_cast<uint32_t>(i), transpose.left[i]);
  }
  const double pos = (static_cast<double>(n) * b + w - anchor_) / tick_beats;
  publish_expression(static_cast<uint32_t>(n - 1), static_cast<float>(pos - std::floor(pos)));
}

// Leaves `sounding_` alone: `fresh_` makes the next block send the end messages at frame 0, before
// anything new starts.
void NoteSeq::reset() noexcept {
  follow_.clear();
  since_ = 0;
  period_ = 0;
  gate_high_ = false;
  measurable_ = false;
  next_id_ = 0;
  fresh_ = true;
}

// Builds the new score aside, leaving the node as it is, so the allocation happens here and
// `apply_prepared` only has to swap.
std::unique_ptr<Prepared> NoteSeq::prepare_notes(uint16_t control, const NoteLane& lane) const {
  if (control != kNotes) return nullptr;
  const size_t room = score::reservation(score::playable_count(lane.notes));
  auto p = std::make_unique<PreparedScore>(control, score::Score::with_capacity(room));
  p->score.fill(lane.notes, lane_resolution(lane.resolution), score::tick_key);
  p->reserved = room;
  return p;
}

void NoteSeq::apply_prepared(std::unique_ptr<Prepared>& prepared) noexcept {
  auto* p = dynamic_cast<PreparedScore*>(prepared.get());
  if (!p || p->control() != kNotes) return;
  // An identical score leaves held notes ringing.
  if (scores_.live().same_as(p->score)) return;
  // Sounding notes refer to the live score by index, so they must end before it is replaced. The
  // swap leaves the old score in `prepared`, for the caller to release.
  end_all(0);
  swap(scores_.live(), p->score);
  scores_.set_reserved(std::max(scores_.reserved(), p->reserved));
}

void NoteSeq::set_notes(uint16_t control, const NoteLane& lane) {
  if (control != kNotes) return;
  if (scores_.live().holds(lane.notes, lane_resolution(lane.resolution))) return;
  std::unique_ptr<Prepared> p = prepare_notes(control, lane);
  apply_prepared(p);
}

void NoteSeq::configure_patterns(uint32_t selected, std::span<const uint32_t> slots) {
  scores_.configure(selected, slots);
}

void NoteSeq::set_pattern_notes(uint32_t slot, uint16_t control, const NoteLane& lane) {
  if (control != kNotes) return;
  scores_.stash(slot, lane.notes, lane_resolution(lane.resolution));
}

// Held notes ring on across the switch. Their indices belong to the old pattern, so they are
// orphaned: they still age and end, but no longer follow the score.
void NoteSeq::select_pattern(uint32_t slot) noexcept {
  if (!scores_.select(slot)) return;
  for (size_t i = 0; i < count_; ++i) sounding_[i].index = kOrphan;
}

// Takes over the play state of a node of the same type, which the type check must settle before
// the cast. The sounding notes come along so that this node can still end them.
void NoteSeq::adopt_structure(Node& previous) noexcept {
  if (previous.type_id() != type_id()) return;
  auto& old = static_cast<NoteSeq&>(previous);
  follow_ = old.follow_;
  since_ = old.since_;
  period_ = old.period_;
  gate_high_ = old.gate_high_;
  measurable_ = old.measurable_;
  next_id_ = old.next_id_;
  sounding_ = old.sounding_;
  count_ = old.count_;
  anchor_ = old.anchor_;
  last_tick_ = old.last_tick_;
  was_playing_ = old.was_playing_;
  fresh_ = old.fresh_;
  // The copied indices only make sense if both nodes hold the same score, so with different ones
  // the notes are ended.
  if (!scores_.live().same_as(old.scores_.live())) end_all(0);
}

namespace note_seq {
namespace {

std::unique_ptr<Node> make_note_seq() { return std::make_unique<NoteSeq>(); }

// Control ids of the voice knobs. They skip 0 and 10, which transpose and bars take below.
constexpr note_io::VoiceControls kControls{2, 3, 4, 5, 6, 7, 8, 9, 15, 11, 12, 13, 14};
constexpr note_io::VoiceKnobs kVoice = note_io::voice_knobs(kControls);
constexpr KnobSpec kTranspose = knob("transpose", 0, 0, -4, 4, Taper::Linear, 5, Unit::Octaves);
// `process` reads bars at the first frame of a block only, which suits a knob with fixed
// modulation.
constexpr KnobSpec kBars = [] {
  KnobSpec k = with_modulation(stepped("bars", 10, 1, 1, 256, 18), Modulation::Fixed);
  k.voice = true;
  return k;
}();
constexpr KnobSpec kTransposeKnob = [] {
  KnobSpec k = kTranspose;
  k.voice = true;
  return k;
}();

constexpr std::string_view kWords[] = {"sequencer", "notes", "melody", "chord", "polyphony", "arp"};
// The order counts, because `process` reaches ports by index. `phase` has to stay the last output,
// since it is looked up from the end.
constexpr PortSpec kPorts[] = {
    [] {
      PortSpec p = input("clock", Signal::Gate,
                      "leave it empty and the lane plays on the transport; cable a clock in and one rising "
                      "edge advances the head one tick");
      p.switches_mode = true;
      return p;
    }(),
    knob_input("transpose", Signal::Control, kTransposeKnob,
            "transpose knob in octaves, added to every note — cables modulate around it"),
    knob_input("bars", Signal::Control, kBars,
            "how many bars one turn of the lane is: its ticks divide these bars evenly, so 16 ticks over 1 "
            "bar of 4/4 are sixteenths — ignored while a clock is cabled"),
    output("pitch", Signal::Pitch, note_io::kPitchText),
    output("gate", Signal::Gate, note_io::kGateText),
    output("velocity", Signal::Control, note_io::kVelocityText),
    output("pressure", Signal::Control, note_io::kPressureText),
    output("timbre", Signal::Control, note_io::kTimbreText),
    output("phase", Signal::Phase, "play-head position, 0..1 across the pattern; negative until the first pulse"),
    note_io::voice_port(kVoice.mode),
    note_io::voice_port(kVoice.priority),
    note_io::voice_port(kVoice.voices),
    note_io::voice_port(kVoice.glide),
    note_io::voice_port(kVoice.fingered),
    note_io::voice_port(kVoice.unison),
    note_io::voice_port(kVoice.detune),
    note_io::voice_port(kVoice.width),
    note_io::voice_port(kVoice.hold),
    note_io::voice_port(kVoice.rate),
    note_io::voice_port(kVoice.direction),
    note_io::voice_port(kVoice.range),
    note_io::voice_port(kVoice.duty),
};
constexpr auto kParams = decl::params_of<kPorts>();

}  // namespace
}  // namespace note_seq

const ModuleSpec note_seq::NOTE_SEQ{
    .id = "note_seq",
    .description =
        "Plays a note lane on voices of its own — chords, held notes and articulation, looping on the "
        "transport for a number of bars. A step is one tick of the lane, its resolution ticks divide the "
        "cycle, and a note's pitch is in semitones from A4; cable a clock into `clock` to advance it one "
        "tick per edge instead. Its mode row arpeggiates it: set arp and the chords in the score walk one "
        "note at a time.",
    .keywords = kWords,
    .ports = kPorts,
    .params = kParams,
    .make = make_note_seq,
    .primary_in = "clock",
    .primary_out = "pitch",
    .width = 5,
    .height = 3,
    .category = Category::Lfo,
};

// The default notes and the resolution of 16 match what the constructor loads, so a new node plays
// what is declared here.
const std::array<ArraySpec, 1> note_seq::ARRAYS = {ArraySpec{
    .name = "notes",
    .description =
        "the score: one note per block, played on this sequencer's own voices — a note sits on a whole "
        "tick (the lane's resolution is how many ticks fill one cycle) and its pitch is in semitones from "
        "A4, which the strip's ruler draws",
    .default_notes = DEFAULT_NOTES,
    .min_len = 1,
    .max_len = 64,
    .default_resolution = 16,
    .min = -5,
    .max = 5,
    .control = NoteSeq::kNotes,
    .kind = ArrayKind::Notes,
    .default_positions = Positions::Metrical,
}};

}  // namespace vesk::nodes::lfo
