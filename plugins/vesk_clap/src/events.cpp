/*
 * Turns the host's events into changes of the running plan, one event per call of apply_event.
 * That function drops foreign event spaces, picks the handler by type and checks the event's size
 * before its fields are read. Notes go to the record tap, stamped with the plan's frame count, and
 * then to the engine. Raw MIDI first passes through the MPE state, which tells notes and
 * expression from messages passed on to the controller table. Transport events change only what
 * their flags announce, apart from the playing state.
 */
#include "vesk_clap/events.hpp"

#include <cmath>
#include <optional>

#include "vesk_engine/runtime/live.hpp"
#include "vesk_engine/runtime/voices.hpp"

namespace vesk::clap {

namespace {

// The event as its type's record, or none when the host sent fewer bytes than the record holds.
template <class Record>
const Record* as(const abi::EventHeader& event) noexcept {
  // Checked before the cast, because reading a longer record than the host sent would run past its
  // memory. A larger event is accepted and its extra bytes are ignored.
  if (event.size < sizeof(Record)) return nullptr;
  return reinterpret_cast<const Record*>(&event);
}

// A host channel as a note's channel (0 to 15; any other is none).
std::optional<uint8_t> channel_of(int16_t channel) noexcept {
  if (channel < 0 || channel > 15) return std::nullopt;
  return static_cast<uint8_t>(channel);
}

// A negative id means the host named no note, so it becomes none rather than wrapping to a huge
// unsigned number.
std::optional<uint32_t> note_id_of(int32_t id) noexcept {
  if (id < 0) return std::nullopt;
  return static_cast<uint32_t>(id);
}

// NaN and infinity become 0; a finite velocity is passed on without a clamp.
float velocity_of(double v) noexcept { return std::isfinite(v) ? static_cast<float>(v) : 0.0f; }

// A note-on needs a definite key, so a wildcard (negative) key or one above 127 is dropped before
// anything is recorded or started.
void note_on(Plan& plan, EventTargets& to, const abi::EventNote& e) noexcept {
  if (e.key < 0 || e.key > 127) return;
  const auto key = static_cast<uint8_t>(e.key);
  const std::optional<uint8_t> channel = channel_of(e.channel);
  const float velocity = velocity_of(e.velocity);
  // The tap takes the channel as a flag and a number: no channel is written as false and 0, which
  // keeps it apart from a real channel 0.
  to.record.note(plan.frames(), key, true, channel.has_value(), channel.value_or(0), velocity);
  NoteOn note;
  note.note_id = note_id_of(e.note_id);
  note.velocity = velocity;
  note.channel = channel;
  note.key = key;
  start_note(plan, note);
}

// Serves both note-off and choke. A negative key is a wildcard and ends all notes; a definite key
// ends the notes that match it and the channel, if there is one.
void note_off(Plan& plan, EventTargets& to, const abi::EventNote& e) noexcept {
  if (e.key < 0) {
    all_notes_off(plan);
    return;
  }
  if (e.key > 127) return;
  const auto key = static_cast<uint8_t>(e.key);
  const std::optional<uint8_t> channel = channel_of(e.channel);
  to.record.note(plan.frames(), key, false, channel.has_value(), channel.value_or(0), 0.0f);
  end_note(plan, key, channel);
}

// Maps the host's expression to the engine's kind and unit, then aims it at the notes that match.
// Kinds outside the switch are ignored.
void note_expression(Plan& plan, const abi::EventNoteExpression& e) noexcept {
  uint32_t kind = 0;
  double value = e.value;
  switch (e.expression_id) {
    case abi::kExpressionVolume: kind = expression::kVolume; break;
    case abi::kExpressionPan: kind = expression::kPan; break;
    case abi::kExpressionTuning:
      kind = expression::kTuning;
      // An octave is 12 semitones: a bend of +3 becomes 0.25, and -12 becomes -1.0.
      value /= 12.0;  // semitones to octaves
      break;
    case abi::kExpressionBrightness: kind = expression::kTimbre; break;
    case abi::kExpressionPressure: kind = expression::kPressure; break;
    default: return;
  }
  // Only the upper bound rejects the event: a negative key is a wildcard and leaves target.key
  // unset below. The finite test covers the value after its conversion.
  if (e.key > 127 || !std::isfinite(value)) return;
  NoteMatch target;
  if (e.key >= 0) target.key = static_cast<uint8_t>(e.key);
  target.channel = channel_of(e.channel);
  target.note_id = note_id_of(e.note_id);
  // The qualifier names the engine's function, not this one of the same name.
  vesk::note_expression(plan, target, kind, static_cast<float>(value));
}

void param_value(Plan& plan, EventTargets& to, const abi::EventParamValue& e) noexcept {
  // The parameter id is used directly as a macro slot, so this bound protects both banks.
  if (e.param_id >= MacroBank::kSlots) return;
  const auto value = static_cast<float>(e.value);
  // The same value is written to the host's bank and to the plan's, so the two agree after the
  // event.
  to.host_bank.set(e.param_id, value);
  plan.macros->set(e.param_id, value);
}

// Decodes the raw bytes, lets the MPE state interpret the message and acts on the one kind of
// event that results. Bytes that don't decode leave everything unchanged.
void midi(Plan& plan, EventTargets& to, const abi::EventMidi& e) noexcept {
  using dorvek::midi::MidiMessage;
  const std::optional<MidiMessage> message = MidiMessage::decode(e.data);
  if (!message) return;
  // Applied to each decoded message before stream_of is asked below, so the stream reflects this
  // message too.
  const midi::MpeEvent event = to.mpe.apply(*message);
  const uint64_t at = plan.frames();
  if (const auto* on = event.get_if<midi::MpeEvent::NoteOn>()) {
    const uint8_t stream = to.mpe.stream_of(message->channel());
    to.record.note(at, on->note, true, true, stream, on->velocity);
    NoteOn note;
    // A note with a stream gets an id derived from it. The expression branch builds the same id,
    // which is how a later bend or pressure finds this note.
    if (on->stream) note.note_id = midi::kMemberNoteIds + *on->stream;
    note.velocity = on->velocity;
    note.channel = stream;
    note.key = on->note;
    start_note(plan, note);
    return;
  }
  if (const auto* off = event.get_if<midi::MpeEvent::NoteOff>()) {
    const uint8_t stream = to.mpe.stream_of(message->channel());
    to.record.note(at, off->note, false, true, stream, 0.0f);
    // The note is ended by key and stream, the same pair its note-on was started with, not by the
    // derived id.
    end_note(plan, off->note, stream);
    return;
  }
  if (const auto* x = event.get_if<midi::MpeEvent::Expression>()) {
    // A member channel's expression reaches the notes of that channel; any other (polyphonic
    // pressure) the note on the stream its note-on was filed under.
    NoteMatch target;
    target.key = x->note;
    if (x->stream)
      target.note_id = midi::kMemberNoteIds + *x->stream;
    else
      target.channel = to.mpe.stream_of(message->channel());
    vesk::note_expression(plan, target, static_cast<uint32_t>(x->kind), x->value);
    return;
  }
  // Only messages the MPE state passes on reach the controller table, so those it turned into
  // notes or expression don't also move a knob.
  if (const auto* pass = event.get_if<midi::MpeEvent::Pass>()) apply_controllers(to.cc, pass->message, to.record, at, plan);
}

// The rows a controller reaches, for the plug-in: knob rows only.
class ControllerSink final : public midi::CcSink {
 public:
  // Holds addresses, not copies, so a sink must not outlive the call it is made for;
  // apply_controllers keeps it on the stack.
  ControllerSink(RecordTap& record, uint64_t at, Plan& plan) : record_(&record), at_(at), plan_(&plan) {}
  void knob(const midi::CcTarget& row, float value) override {
    (void)record_->knob(at_, row.node, row.control.value, value);
    set_param(*plan_, ParamRef{row.node, row.control}, value);
  }
  // Launch, randomize and take rows are accepted and do nothing here.
  void launch(const midi::CcLaunch&) override {}
  void randomize(const midi::CcRandomize&) override {}
  void take(const midi::CcTake&) override {}

 private:
  RecordTap* record_;
  uint64_t at_;
  Plan* plan_;
};

}  // namespace

void apply_controllers(midi::CcTable& table, const dorvek::midi::MidiMessage& message, RecordTap& record, uint64_t at,
                       Plan& plan) noexcept {
  ControllerSink sink(record, at, plan);
  (void)table.apply(message, sink);
}

// Each group of fields is read only when its flag is set, since the host need not fill in the
// others.
void apply_transport(Transport& transport, const abi::EventTransport& t) noexcept {
  const uint32_t flags = t.flags;
  // No flags at all leaves the transport as it was, playing or stopped. With any flag set, a
  // missing playing bit stops it at the end.
  if (flags == 0) return;
  if (flags & abi::kTransportHasTempo) transport.set_bpm(static_cast<float>(t.tempo));
  if (flags & abi::kTransportHasTimeSignature) (void)transport.set_time_signature_from_host(t.tsig_num, t.tsig_denom);
  if (flags & abi::kTransportHasBeatsTimeline) {
    // Starts as none and is passed on either way, so a beats timeline without an active loop
    // clears the old one.
    std::optional<Transport::LoopRange> loop;
    if (flags & abi::kTransportIsLoopActive) {
      // Beat times are fixed-point integers: 4 * kTimeFactor becomes 4.0 beats. An empty or
      // reversed range is not taken as a loop.
      const double start = static_cast<double>(t.loop_start_beats) / abi::kTimeFactor;
      const double end = static_cast<double>(t.loop_end_beats) / abi::kTimeFactor;
      if (std::isfinite(start) && std::isfinite(end) && start < end) loop = Transport::LoopRange{start, end};
    }
    transport.set_loop(loop);
    transport.set_position(t.bar_number, static_cast<double>(t.song_pos_beats) / abi::kTimeFactor,
                           static_cast<double>(t.bar_start) / abi::kTimeFactor);
  }
  // Comes last, so the tempo, loop and position of this event are in place before playing starts.
  transport.set_playing((flags & abi::kTransportIsPlaying) != 0);
}

void apply_event(Plan& plan, EventTargets& to, const abi::EventHeader& event) noexcept {
  // Type numbers have meaning only within their event space, so the same number from another space
  // must not reach the switch.
  if (event.space_id != abi::kCoreEventSpace) return;
  switch (event.type) {
    case abi::kNoteOn:
      if (const auto* e = as<abi::EventNote>(event)) note_on(plan, to, *e);
      break;
    case abi::kNoteOff:
    case abi::kNoteChoke:
      if (const auto* e = as<abi::EventNote>(event)) note_off(plan, to, *e);
      break;
    case abi::kNoteExpression:
      if (const auto* e = as<abi::EventNoteExpression>(event)) note_expression(plan, *e);
      break;
    case abi::kParamValue:
      if (const auto* e = as<abi::EventParamValue>(event)) param_value(plan, to, *e);
      break;
    case abi::kTransport:
      if (const auto* e = as<abi::EventTransport>(event)) apply_transport(*plan.transport, *e);
      break;
    case abi::kMidi:
      if (const auto* e = as<abi::EventMidi>(event)) midi(plan, to, *e);
      break;
    default: break;  // note end, modulation, gestures, system exclusive, MIDI 2, anything else
  }
}

}  // namespace vesk::clap
