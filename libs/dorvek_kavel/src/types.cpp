/*
 * Turns events, loop modes, cancel targets and interpolation modes into JSON and back, and builds
 * their schemas. A single tuple of field lists, ordered like the event variant and the tag table,
 * drives the event code: an index selects a list, and that list then reads, writes or describes
 * the fields. Reading an event takes out the tag, gathers the remaining values into a buffered
 * node and passes it to the list the tag selected. Writing starts instead from the variant's own
 * index. The simpler enums go through name tables whose positions the readers interpret.
 */
#include "dorvek_kavel/types.hpp"

#include <string>
#include <tuple>

#include "docs.hpp"
#include "schema_util.hpp"

namespace dorvek::kavel {

using serial::defaulted;
using serial::field;
using serial::In;
using serial::JNode;
using serial::record;

namespace {

// Positions are the numeric values of InterpolationMode: readers cast an index to the enum and
// interpolation_name indexes with the enum. "exp" at position 2 is thus the mode whose value is 2,
// and reordering the names changes what existing input means.
constexpr std::string_view kInterpolationNames[] = {"none", "linear", "exp", "log"};
// These are the names accepted on reading, and the switch in the LoopMode reader depends on their
// positions. "forever" and "loop" are two names for one mode.
constexpr std::string_view kLoopNames[] = {"once", "forever", "loop", "ping_pong", "times"};
constexpr std::string_view kCancelNames[] = {"none", "tag", "all"};

// The field lists of the ten kinds, in table order. Their bodies are read as buffered values, so
// their interpolation also takes {"name": {}}.
constexpr auto kNoteOn = record<NoteOn>("variant KavelEvent::NoteOn", docs::kNoteOn,
                                        field("channel", &NoteOn::channel),
                                        field("note", &NoteOn::note),
                                        field("velocity", &NoteOn::velocity));
constexpr auto kNoteOff = record<NoteOff>("variant KavelEvent::NoteOff", docs::kNoteOff,
                                          field("channel", &NoteOff::channel),
                                          field("note", &NoteOff::note),
                                          field("velocity", &NoteOff::velocity));
constexpr auto kTimedNote = record<TimedNote>(
    "variant KavelEvent::TimedNote", docs::kTimedNote, field("channel", &TimedNote::channel),
    field("note", &TimedNote::note), field("velocity", &TimedNote::velocity),
    field("duration_beats", &TimedNote::duration_beats));
constexpr auto kCc = record<Cc>(
    "variant KavelEvent::Cc", docs::kCc, field("channel", &Cc::channel),
    field("controller", &Cc::controller, docs::kController), field("value", &Cc::value),
    defaulted("interpolation", &Cc::interpolation).reading(&read_buffered_interpolation));
constexpr auto kParam = record<Param>(
    "variant KavelEvent::Param", docs::kParam, field("id", &Param::id),
    field("value", &Param::value),
    defaulted("interpolation", &Param::interpolation).reading(&read_buffered_interpolation));
constexpr auto kPitchBend = record<PitchBend>("variant KavelEvent::PitchBend", docs::kPitchBend,
                                              field("channel", &PitchBend::channel),
                                              field("value", &PitchBend::value));
constexpr auto kPressure = record<Pressure>("variant KavelEvent::Pressure", docs::kPressure,
                                            field("channel", &Pressure::channel),
                                            field("value", &Pressure::value));
constexpr auto kPolyPressure = record<PolyPressure>(
    "variant KavelEvent::PolyPressure", docs::kPolyPressure, field("channel", &PolyPressure::channel),
    field("note", &PolyPressure::note), field("value", &PolyPressure::value));
constexpr auto kPerNotePitchBend = record<PerNotePitchBend>(
    "variant KavelEvent::PerNotePitchBend", docs::kPerNotePitchBend,
    field("channel", &PerNotePitchBend::channel), field("note", &PerNotePitchBend::note),
    field("semitones", &PerNotePitchBend::semitones),
    defaulted("interpolation", &PerNotePitchBend::interpolation)
        .reading(&read_buffered_interpolation));
constexpr auto kPerNotePressure = record<PerNotePressure>(
    "variant KavelEvent::PerNotePressure", docs::kPerNotePressure,
    field("channel", &PerNotePressure::channel), field("note", &PerNotePressure::note),
    field("pressure", &PerNotePressure::pressure),
    defaulted("interpolation", &PerNotePressure::interpolation)
        .reading(&read_buffered_interpolation));

// A position here must equal both the alternative's index in KavelEvent::Kind and the tag's
// position in kEventTags, because one index is used for all three.
constexpr auto kKinds = std::make_tuple(kNoteOn, kNoteOff, kTimedNote, kCc, kParam, kPitchBend,
                                        kPressure, kPolyPressure, kPerNotePitchBend,
                                        kPerNotePressure);
constexpr size_t kKindCount = std::tuple_size_v<decltype(kKinds)>;
// A kind added without a field list or a tag stops the build at these asserts. They compare counts
// only, so the order has to be kept by hand.
static_assert(kKindCount == std::variant_size_v<KavelEvent::Kind>);
static_assert(std::size(kEventTags) == kKindCount);

// Declared for use inside decltype alone: it recovers the event struct R from a field list, so it
// needs no body.
template <class R, class... F>
R record_type(const serial::RecordDesc<R, F...>&);

// Calls fn with the field list of kind `index`.
template <size_t I = 0, class Fn>
decltype(auto) with_kind(size_t index, Fn&& fn) {
  if constexpr (I + 1 < kKindCount) {
    if (index != I) return with_kind<I + 1>(index, fn);
  }
  return fn(std::get<I>(kKinds));
}

// Where a reader of buffered content reports its refusals: after an object's closing bracket,
// before an array's.
uint32_t buffered_end(const JNode& n) {
  // These two values are markers, not positions, so they pass through before the subtraction below
  // could turn them into a meaningless offset.
  if (n.end == serial::kNoOffset || n.end == serial::kCutOff) return n.end;
  // The end lies one past the closing bracket: for an array occupying offsets 0 to 4 it is 5, and
  // the result is 4, the bracket itself.
  return n.kind == JNode::Kind::Array ? n.end - 1 : n.end;
}

// The index returned selects the name in kEventTags and the field list in kKinds alike.
size_t read_tag(In in) {
  const JNode& n = in.node;
  if (n.kind != JNode::Kind::String) serial::invalid_type(in, "variant identifier");
  for (size_t i = 0; i < kKindCount; ++i)
    if (kEventTags[i] == n.s) return i;
  serial::unknown_variant(serial::at_value(n), n.s, kEventTags);
}

// The kind's fields from the buffered rest of the event (an object, or the array after the tag).
template <class R, class... F>
KavelEvent read_body(const serial::RecordDesc<R, F...>& d, const JNode& rest) {
  R out{};
  constexpr size_t n = sizeof...(F);
  // Too many values is a refusal either way, but a bad field takes precedence. With three fields
  // and the rest [0,60,"x",1], the first three are read and "x" is refused; only if they all read
  // well is the length 4 refused.
  if (rest.kind == JNode::Kind::Array && rest.items.size() > n) {
    // Every field is read before the extra values are refused.
    JNode head;
    head.kind = JNode::Kind::Array;
    head.items.assign(rest.items.begin(), rest.items.begin() + n);
    serial::read_record_into(In{head, serial::Source::Value}, d, out);
    // The tag has already been removed, so both the count found and the count expected leave it
    // out.
    serial::invalid_length(rest, rest.items.size(),
                           std::to_string(n) + (n == 1 ? " element" : " elements") + " in sequence");
  }
  // Arrays that are too short arrive here as well, and the record reader refuses them with the
  // kind's own name.
  serial::read_record_into(In{rest, serial::Source::Value}, d, out);
  return KavelEvent(std::move(out));
}

}  // namespace

// The mode is used as an index unchecked, so it must be one of the four values in the table.
std::string_view interpolation_name(InterpolationMode m) {
  return kInterpolationNames[static_cast<size_t>(m)];
}

std::string_view KavelEvent::type_name() const { return kEventTags[kind.index()]; }

// Labels the node as a buffered value whatever source the caller's In carried, then accepts one
// spelling more than a plain unit name.
InterpolationMode read_buffered_interpolation(In in) {
  const serial::VariantIn v = serial::read_variant(In{in.node, serial::Source::Value},
                                                   kInterpolationNames);
  // A body may be absent, so the pointer is tested first. {"log":{}} has an empty object as its
  // body and is accepted; {"log":{"a":1}} goes on to expect_unit.
  const bool empty_object = v.body && v.body->kind == JNode::Kind::Object && v.body->members.empty();
  if (!empty_object) serial::expect_unit(v);
  return static_cast<InterpolationMode>(v.index);
}

}  // namespace dorvek::kavel

namespace dorvek::serial {

using namespace dorvek::kavel;
using kavel::detail::json;

InterpolationMode Serial<InterpolationMode>::read(In in) {
  return static_cast<InterpolationMode>(read_unit_enum(in, kInterpolationNames));
}

LoopMode Serial<LoopMode>::read(In in) {
  const VariantIn v = read_variant(in, kLoopNames);
  // Cases are positions in kLoopNames. Only "times" takes a body, so {"times":3} becomes
  // repeat(3), while the other names go through expect_unit.
  switch (v.index) {
    case 0: expect_unit(v); return LoopMode::once();
    case 1:
    case 2: expect_unit(v); return LoopMode::loop();
    case 3: expect_unit(v); return LoopMode::ping_pong();
    default: return LoopMode::repeat(Serial<uint32_t>::read(expect_body(v, "newtype variant")));
  }
}

void Serial<LoopMode>::write(Writer& w, const LoopMode& m) {
  switch (m.kind) {
    case LoopMode::Kind::Once: w.string("once"); return;
    case LoopMode::Kind::Loop: w.string("loop"); return;
    // Each kind has one written name, so a mode read from "forever" is written as "loop".
    case LoopMode::Kind::PingPong: w.string("ping_pong"); return;
    case LoopMode::Kind::Times: write_variant(w, "times", [&] { w.uint(m.times); }); return;
  }
}

CancelTarget Serial<CancelTarget>::read(In in) {
  const VariantIn v = read_variant(in, kCancelNames);
  switch (v.index) {
    case 0: expect_unit(v); return CancelTarget::none();
    // The one target with a body: {"tag":"m"} becomes with_tag("m").
    case 1: return CancelTarget::with_tag(read_string(expect_body(v, "newtype variant")));
    default: expect_unit(v); return CancelTarget::all();
  }
}

void Serial<CancelTarget>::write(Writer& w, const CancelTarget& c) {
  switch (c.kind) {
    case CancelTarget::Kind::None: w.string("none"); return;
    case CancelTarget::Kind::Tag: write_variant(w, "tag", [&] { w.string(c.tag); }); return;
    case CancelTarget::Kind::All: w.string("all"); return;
  }
}

// Internally tagged by "type": an object with the tag anywhere among its keys, or an array whose
// first element is the tag. The rest is read as a buffered value, as a whole.
KavelEvent Serial<KavelEvent>::read(In in) {
  const JNode& n = in.node;
  JNode rest;
  size_t tag = 0;
  if (n.kind == JNode::Kind::Object) {
    bool seen = false;
    rest.kind = JNode::Kind::Object;
    for (const auto& [key, value] : n.members) {
      if (key == "type") {
        // Members are a list that can hold a key twice, so a second "type" is refused even if it
        // repeats the same tag.
        if (seen) duplicate_field(value, "type");
        seen = true;
        tag = read_tag(in.at(value));
      } else {
        rest.members.emplace_back(key, value);
      }
    }
    // The tag may be the last key, so its absence is known only after the loop. Without this check
    // the initial 0 would select the first kind.
    if (!seen) missing_field(n, "type");
    // 3 is the place of kCc in kKinds and must follow it if the order changes. Renaming waits
    // until the loop is done because "cc" may stand before "type".
    if (tag == 3)  // "cc" is another spelling of the controller
      for (auto& m : rest.members)
        if (m.first == "cc") m.first = "controller";
  } else if (n.kind == JNode::Kind::Array) {
    if (n.items.empty()) fail_at(buffered_end(n), "missing field `type`");
    tag = read_tag(in.at(n.items[0]));
    rest.kind = JNode::Kind::Array;
    // Everything after the tag is positional: ["note_on",0,60,100] leaves [0,60,100].
    rest.items.assign(n.items.begin() + 1, n.items.end());
  } else {
    invalid_type(in, "internally tagged enum KavelEvent");
  }
  // Only the body is read inside the try, so refusals of the tag keep their own position.
  try {
    return with_kind(tag, [&](const auto& d) { return read_body(d, rest); });
  } catch (Fault& f) {
    // A refusal within the body is reported at the end of the whole event. The fault is caught by
    // reference, so the rethrown object carries the new position.
    f.at = buffered_end(n);
    throw;
  }
}

void Serial<KavelEvent>::write(Writer& w, const KavelEvent& e) {
  w.begin_object();
  w.key("type");
  w.string(e.type_name());
  // Fields go into the object already opened for "type", hence the call that writes fields alone.
  // R names the alternative to take out; std::get throws if kKinds and the variant disagree in
  // order.
  with_kind(e.kind.index(), [&](const auto& d) {
    using R = decltype(record_type(d));
    write_record_fields(w, d, std::get<R>(e.kind));
  });
  w.end_object();
}

namespace {
// Reader, writer and schema share this list, so a field added here reaches all three.
constexpr auto kTimedEvent = record<TimedKavelEvent>(
    "TimedKavelEvent", docs::kTimedEvent,
    field("beat_offset", &TimedKavelEvent::beat_offset, docs::kBeatOffset),
    field("event", &TimedKavelEvent::event, docs::kTimedEventEvent));
}  // namespace

TimedKavelEvent Serial<TimedKavelEvent>::read(In in) { return read_record(in, kTimedEvent); }
void Serial<TimedKavelEvent>::write(Writer& w, const TimedKavelEvent& e) {
  write_record(w, kTimedEvent, e);
}

// ---- Schemas --------------------------------------------------------------------------------


DORVEK_KAVEL_SCHEMA_NAME(InterpolationMode, "InterpolationMode")
DORVEK_KAVEL_SCHEMA_NAME(LoopMode, "LoopMode")
DORVEK_KAVEL_SCHEMA_NAME(CancelTarget, "CancelTarget")
DORVEK_KAVEL_SCHEMA_NAME(KavelEvent, "KavelEvent")
DORVEK_KAVEL_SCHEMA_NAME(TimedKavelEvent, "TimedKavelEvent")

json Schema<InterpolationMode>::build(SchemaGen&) {
  // The names are repeated rather than taken from kInterpolationNames, so a new mode has to be
  // added in both places.
  return string_enum_schema({"none", "linear", "exp", "log"}, docs::kInterpolation);
}

json Schema<LoopMode>::build(SchemaGen& g) {
  // Lists the names that are written; "forever" is accepted by the reader but not offered here.
  json names = string_enum_schema({"once", "loop", "ping_pong"});
  json times = kavel::detail::single_key("times", g.sub<uint32_t>(), docs::kLoopTimes);
  return described({{"oneOf", json::array({std::move(names), std::move(times)})}}, docs::kLoopMode);
}

json Schema<CancelTarget>::build(SchemaGen& g) {
  using kavel::detail::string_const;
  return described(
      {{"oneOf", json::array({string_const("none", docs::kCancelNone),
                              kavel::detail::single_key("tag", g.sub<std::string>(), docs::kCancelTag),
                              string_const("all", docs::kCancelAll)})}},
      docs::kCancel);
}

// One object schema per kind: "type" fixed to the tag and listed first among the required keys;
// the interpolation defaults to "none" and is required only of written events.
json Schema<KavelEvent>::build(SchemaGen& g) {
  // Each alternative fixes "type" to a different constant, so one event cannot match two of them,
  // as oneOf demands.
  json choice = json::array();
  for (size_t i = 0; i < kKindCount; ++i) {
    choice.push_back(with_kind(i, [&](const auto& d) {
      json s = kavel::detail::object_schema(g, d, {{"interpolation", "none"}});
      s["properties"]["type"] = {{"type", "string"}, {"const", std::string(kEventTags[i])}};
      // The list is rebuilt to put the tag first: channel, note, velocity becomes type, channel,
      // note, velocity. A schema with no required list counts as an empty one.
      json required = json::array({"type"});
      for (const auto& r : s.value("required", json::array())) required.push_back(r);
      s["required"] = std::move(required);
      return s;
    }));
  }
  return described({{"oneOf", std::move(choice)}}, docs::kEvent);
}

json Schema<TimedKavelEvent>::build(SchemaGen& g) { return record_schema(g, kTimedEvent); }

}  // namespace dorvek::serial
