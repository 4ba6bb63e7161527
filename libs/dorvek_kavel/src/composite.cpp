/*
 * Reads a score's JSON into plain values, writes it back, describes it as a schema, and flattens
 * it into one time-sorted event list. Reading starts at the CompositeKavel record, whose field
 * readers descend through the lane maps and lanes to notes and points. Array forms are taken apart
 * by hand with a sentence for each failure, while object forms go through record tables that
 * swallow the detail into one fixed sentence. The same tables drive the schemas and much of the
 * writing, so a changed field shows up in all three. Compiling works on the finished values alone
 * and needs no reader.
 */
#include "dorvek_kavel/composite.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "docs.hpp"
#include "dorvek_kavel/note.hpp"
#include "dorvek_serial/text.hpp"
#include "schema_util.hpp"
#include "text_util.hpp"

namespace dorvek::kavel {

using serial::defaulted;
using serial::field;
using serial::In;
using serial::JNode;
using serial::record;

// ---- CcTarget -------------------------------------------------------------------------------

Result<CcTarget, std::string> CcTarget::parse(std::string_view text) {
  // Blanks are trimmed around the whole text and again on each side of the colon, so " 1 : 74 "
  // gives channel 1, controller 74. The messages quote the outer-trimmed text.
  const std::string_view target = detail::trim(text);
  CcTarget out;
  std::string_view controller = target;
  // Only the first colon splits: "1:2:3" leaves "2:3" as the controller text. Without a colon the
  // whole text is the controller and the channel stays 0.
  if (const size_t colon = target.find(':'); colon != std::string_view::npos) {
    // The limit here is the width of a byte, not the MIDI range, so that two different sentences
    // come out: 16 passes this step and gets the range sentence below, while 300 is refused here
    // with the number parser's own error.
    const auto channel = detail::parse_unsigned(detail::trim(target.substr(0, colon)), 255);
    if (!channel)
      return unexpected(fmt::format("invalid channel in CC target '{}': {}", target, channel.error()));
    if (*channel > 15)
      return unexpected(
          fmt::format("MIDI channel {} in CC target '{}' must be 0..=15", *channel, target));
    out.channel = static_cast<uint8_t>(*channel);
    controller = detail::trim(target.substr(colon + 1));
  }
  // The same two steps as for the channel: 128 to 255 parse and then get the range sentence,
  // larger numbers get the parser's error. Both checks must come before the narrowing cast.
  const auto number = detail::parse_unsigned(controller, 255);
  if (!number)
    return unexpected(fmt::format("invalid controller in CC target '{}': {}", target, number.error()));
  if (*number > 127)
    return unexpected(
        fmt::format("MIDI controller {} in CC target '{}' must be 0..=127", *number, target));
  out.controller = static_cast<uint8_t>(*number);
  return out;
}

std::string CcTarget::to_string() const {
  // Channel 0 is left out, so a target read from "0:74" is written as "74". Parsing that gives the
  // same target again, which keeps written map keys unique per target.
  if (channel == 0) return std::to_string(controller);
  return fmt::format("{}:{}", channel, controller);
}

// ---- Compile --------------------------------------------------------------------------------

namespace {

// Earlier beats first; at one beat (or between beats that do not compare, all of which sort after
// every number, so that the order stays a strict weak one) every other kind before the notes that
// start there. Stable: otherwise the order of making.
bool sorts_before(const TimedKavelEvent& a, const TimedKavelEvent& b) {
  const bool a_nan = std::isnan(a.beat_offset), b_nan = std::isnan(b.beat_offset);
  // Exactly one beat is NaN here, and a goes first only when b is that one. Two NaN beats skip the
  // next line too and are ordered by kind alone.
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a.beat_offset != b.beat_offset) return a.beat_offset < b.beat_offset;
  // At beat 4 a controller change or a note_off comes before a timed_note, so the new note starts
  // with the controller already set and the old note already released. Two events on the same side
  // of this split compare as equal.
  return !a.event.starts_note() && b.event.starts_note();
}

}  // namespace

// Gathers the events source by source, tracking the furthest beat on the way, then sorts once. The
// order of the blocks below matters: the sort is stable, so at one beat raw events come before
// lane events, which follow as ccs, params, pitch bends and pressures. Raw note starts likewise
// come before those from the notes list.
CompiledKavel CompositeKavel::compile() const {
  CompiledKavel out;
  out.loop_mode = loop_mode;
  // Counts every event that will be made, so that the storage is claimed once instead of growing
  // during the pushes.
  size_t count = raw_events.size() + notes.size();
  for (const auto& [target, points] : ccs) count += points.size();
  for (const auto& [id, points] : params) count += points.size();
  for (const auto& lane : pitch_bends) count += lane.points.size();
  for (const auto& lane : pressures) count += lane.points.size();
  out.events.reserve(count);
  // Raw events are copied in first and unchanged. They are not passed to reach below, which is why
  // they do not lengthen the score.
  out.events = raw_events;

  // The larger of two lengths, a NaN giving way to the other.
  double length = duration_beats.value_or(0.0);
  // A stated duration is only a lower bound: with duration_beats 4, a note at beat 3 lasting 2
  // gives 5, while with duration_beats 8 the length stays 8. fmax returns the other operand when
  // one is NaN, so a single bad beat cannot spoil the total.
  auto reach = [&](double end) { length = std::fmax(length, end); };

  for (const NoteItem& n : notes) {
    out.events.push_back({n.beat, TimedNote{n.channel, n.note, n.velocity, n.duration}});
    // A note counts up to its end, where a lane point counts only by its own beat.
    reach(n.beat + n.duration);
  }
  for (const auto& [target, points] : ccs) {
    for (const CcPointItem& p : points) {
      out.events.push_back({p.beat, Cc{target.channel, target.controller, p.value, p.curve}});
      reach(p.beat);
    }
  }
  for (const auto& [id, points] : params) {
    for (const ParamPointItem& p : points) {
      out.events.push_back({p.beat, Param{id, p.value, p.curve}});
      reach(p.beat);
    }
  }
  for (const PerNoteLane& lane : pitch_bends) {
    for (const PerNotePoint& p : lane.points) {
      // A point's own curve wins, and only a missing one takes the lane's interpolation. An
      // explicit "none" is therefore kept even in a lane set to "linear".
      out.events.push_back({p.beat, PerNotePitchBend{lane.channel, lane.note, p.value,
                                                     p.curve.value_or(lane.interpolation)}});
      reach(p.beat);
    }
  }
  for (const PerNoteLane& lane : pressures) {
    for (const PerNotePoint& p : lane.points) {
      out.events.push_back({p.beat, PerNotePressure{lane.channel, lane.note, p.value,
                                                    p.curve.value_or(lane.interpolation)}});
      reach(p.beat);
    }
  }
  // Has to be the stable sort: the comparison calls many events equal, and their order of making
  // would otherwise be lost.
  std::stable_sort(out.events.begin(), out.events.end(), sorts_before);
  // The floor is applied last, so an empty score, or one whose only length is NaN or negative,
  // compiles to 1.0.
  out.duration_beats = std::fmax(length, 1.0);
  return out;
}

// ---- Records --------------------------------------------------------------------------------

namespace {

// Serves the writer and the schema; objects are read through kNoteObject instead. The two tables
// differ only in how duration is declared, so a field added to one belongs in the other as well.
constexpr auto kNoteItem = record<NoteItem>(
    "NoteItem", docs::kNoteItem, field("beat", &NoteItem::beat),
    field("note", &NoteItem::note).reading(&read_note_pitch), field("duration", &NoteItem::duration),
    defaulted("velocity", &NoteItem::velocity), defaulted("channel", &NoteItem::channel));
// The object form as read: the duration may be left out too.
constexpr auto kNoteObject = record<NoteItem>(
    "NoteItem", docs::kNoteItem, field("beat", &NoteItem::beat),
    field("note", &NoteItem::note).reading(&read_note_pitch),
    defaulted("duration", &NoteItem::duration), defaulted("velocity", &NoteItem::velocity),
    defaulted("channel", &NoteItem::channel));

// Points and notes are read through untagged forms, which buffer the value: their curves also
// take {"name": {}}.
constexpr auto kCcPoint = record<CcPointItem>(
    "CcPointItem", docs::kCcPoint, field("beat", &CcPointItem::beat),
    field("value", &CcPointItem::value),
    defaulted("curve", &CcPointItem::curve).reading(&read_buffered_interpolation));
constexpr auto kParamPoint = record<ParamPointItem>(
    "ParamPointItem", docs::kParamPoint, field("beat", &ParamPointItem::beat),
    field("value", &ParamPointItem::value),
    defaulted("curve", &ParamPointItem::curve).reading(&read_buffered_interpolation));
// The curve is a plain optional field, not a defaulted one, so that a missing curve stays distinct
// from "none" until compile resolves it against the lane.
constexpr auto kPerNotePoint = record<PerNotePoint>(
    "PerNotePoint", docs::kPerNotePoint, field("beat", &PerNotePoint::beat),
    field("value", &PerNotePoint::value),
    field("curve", &PerNotePoint::curve, docs::kPerNotePointCurve)
        .reading(&read_buffered_interpolation));

// The note goes through read_note_pitch, so "C3" works as well as 60. The interpolation has no
// buffered reader, unlike the curves of points, because a lane is not read through an untagged
// form.
constexpr auto kLane = record<PerNoteLane>(
    "PerNoteLane", docs::kPerNoteLane,
    field("note", &PerNoteLane::note, docs::kLaneNote).reading(&read_note_pitch),
    defaulted("channel", &PerNoteLane::channel),
    defaulted("points", &PerNoteLane::points, docs::kLanePoints),
    defaulted("interpolation", &PerNoteLane::interpolation, docs::kLaneInterpolation));

// Used for the schema alone. Values of this type are read and written as text.
constexpr auto kTarget = record<CcTarget>("CcTarget", docs::kCcTarget,
                                          field("channel", &CcTarget::channel),
                                          field("controller", &CcTarget::controller));

// Used for reading and for the schema. The writer below lists the keys by hand, so a field added
// here must be added there too or it is lost on writing.
constexpr auto kComposite = record<CompositeKavel>(
    "CompositeKavel", docs::kComposite, defaulted("notes", &CompositeKavel::notes, docs::kNotes),
    defaulted("ccs", &CompositeKavel::ccs, docs::kCcs),
    defaulted("params", &CompositeKavel::params, docs::kParams),
    defaulted("raw_events", &CompositeKavel::raw_events, docs::kRawEvents),
    field("duration_beats", &CompositeKavel::duration_beats, docs::kDuration),
    defaulted("loop_mode", &CompositeKavel::loop_mode),
    field("tag", &CompositeKavel::tag, docs::kTag),
    field("cancel", &CompositeKavel::cancel, docs::kCancelField),
    defaulted("pitch_bends", &CompositeKavel::pitch_bends, docs::kPitchBends),
    defaulted("pressures", &CompositeKavel::pressures, docs::kPressures));

// Call it only after is_number: any kind other than the two integer ones returns the
// floating-point member unchecked. Integers beyond 2^53 are rounded to the nearest double.
double number_of(const JNode& n) {
  switch (n.kind) {
    case JNode::Kind::UInt: return static_cast<double>(n.u);
    case JNode::Kind::Int: return static_cast<double>(n.i);
    default: return n.f;
  }
}

// An array element that should be a byte: the byte; a non-negative integer above 255 refused
// ("velocity must be 0..255, got 300"); anything else the fallback.
uint8_t byte_or(const JNode& n, uint8_t fallback, std::string_view what) {
  // A negative number, a fraction, a string or null is not of the UInt kind and takes the fallback
  // without an error. Only an integer that is too large ends the read.
  if (n.kind != JNode::Kind::UInt) return fallback;
  if (n.u > 255) serial::fail_on(n, fmt::format("{} must be 0..255, got {}", what, n.u));
  return static_cast<uint8_t>(n.u);
}

// Tries the object form of an untagged item: any refusal becomes the one untagged sentence.
template <class R, class... F>
R read_untagged_object(In in, const serial::RecordDesc<R, F...>& d, R defaults,
                       std::string_view refusal) {
  // Anything but an object, such as a string or null, goes straight to the refusal at the end.
  if (in.node.kind == JNode::Kind::Object) {
    try {
      // Fields are filled into the by-value copy of the defaults, so when a later field fails, the
      // half-filled copy is dropped with the exception. The caught fault's own sentence and place
      // are dropped too, and the refusal is reported on the whole item.
      serial::read_record_into(In{in.node, serial::Source::Value}, d, defaults);
      return defaults;
    } catch (const serial::Fault&) {
    }
  }
  serial::fail_on(in.node, std::string(refusal));
}

// [beat, value, curve?]: the beat checked, the value and the curve element left to the caller.
struct PointArray {
  // The value and the curve point into the parsed tree and are valid only while that tree lives.
  // The curve is null when the array has just two elements.
  double beat;
  const JNode& value;
  const JNode* curve;
};
PointArray point_array(const JNode& n, std::string_view label) {
  // The caller has already checked that the node is an array. Elements past the third are ignored.
  if (n.items.size() < 2) serial::fail_on(n, fmt::format("{} array must have at least [beat, value]", label));
  if (!n.items[0].is_number()) serial::fail_on(n.items[0], "beat must be a number");
  return {number_of(n.items[0]), n.items[1], n.items.size() > 2 ? &n.items[2] : nullptr};
}

// A curve element: what it names, or "none" when it names no curve.
InterpolationMode curve_element(const JNode& n) {
  // The array form is more lenient than the object form: [1, 64, "wavy"] is a point with no curve,
  // while an object with the same unknown curve name is refused as a whole.
  try {
    return serial::Serial<InterpolationMode>::read(In{n, serial::Source::Value});
  } catch (const serial::Fault&) {
    return InterpolationMode::None;
  }
}

// The value of a parameter or per-note point: any number within the 32-bit range.
float float_value(const JNode& n) {
  // The kind is checked first so that a non-number gets this sentence, leaving only the 32-bit
  // range to the reader below.
  if (!n.is_number()) serial::fail_on(n, "value must be a number");
  return serial::read_f32(In{n, serial::Source::Value});
}

}  // namespace

}  // namespace dorvek::kavel

namespace dorvek::serial {

using namespace dorvek::kavel;
using kavel::detail::json;

// Arrays are read by position, so an element can be skipped only by filling its place: [4, "C3",
// null, 90] gives beat 4, note 60, duration 1.0, velocity 90 and channel 0.
NoteItem Serial<NoteItem>::read(In in) {
  const JNode& n = in.node;
  if (n.kind != JNode::Kind::Array)
    return read_untagged_object(in, kNoteObject, NoteItem{},
                                "data did not match any variant of untagged enum NoteItemHelper");
  const auto& items = n.items;
  if (items.size() < 2) fail_on(n, "note array must have at least 2 elements: [beat, note]");
  NoteItem out;
  if (!items[0].is_number()) fail_on(items[0], "beat must be a number");
  out.beat = number_of(items[0]);
  const JNode& note = items[1];
  // Only an unsigned integer below 128 is taken as a number. Negative, fractional and larger
  // numbers fall to the range sentence in the next branch, so the order of these tests decides
  // which message appears.
  if (note.kind == JNode::Kind::UInt && note.u < 128) {
    out.note = static_cast<uint8_t>(note.u);
  } else if (note.is_number()) {
    fail_on(note, "MIDI note must be 0..127");
  } else if (note.kind == JNode::Kind::String) {
    auto parsed = parse_note_name(note.s);
    if (!parsed) fail_on(note, parsed.error());
    out.note = *parsed;
  } else {
    fail_on(note, "note must be a MIDI integer or note string like 'C3'");
  }
  // An element of the wrong kind leaves the default duration of 1.0 in place. The value is not
  // checked for sign.
  if (items.size() > 2 && items[2].is_number()) out.duration = number_of(items[2]);
  if (items.size() > 3) out.velocity = byte_or(items[3], 100, "velocity");
  if (items.size() > 4) out.channel = byte_or(items[4], 0, "channel");
  return out;
}

void Serial<NoteItem>::write(Writer& w, const NoteItem& n) { write_record(w, kNoteItem, n); }

CcPointItem Serial<CcPointItem>::read(In in) {
  const JNode& n = in.node;
  if (n.kind != JNode::Kind::Array)
    return read_untagged_object(in, kCcPoint, CcPointItem{},
                                "data did not match any variant of untagged enum CcPointHelper");
  const PointArray a = point_array(n, "CC point");
  // The kind is tested before the number is read, and the upper bound makes the cast below
  // lossless. A fraction gets the same sentence as 128.
  if (a.value.kind != JNode::Kind::UInt || a.value.u > 127) fail_on(a.value, "value must be 0..127");
  return {a.beat, static_cast<uint8_t>(a.value.u),
          a.curve ? curve_element(*a.curve) : InterpolationMode::None};
}

void Serial<CcPointItem>::write(Writer& w, const CcPointItem& p) { write_record(w, kCcPoint, p); }

ParamPointItem Serial<ParamPointItem>::read(In in) {
  const JNode& n = in.node;
  if (n.kind != JNode::Kind::Array)
    return read_untagged_object(in, kParamPoint, ParamPointItem{},
                                "data did not match any variant of untagged enum ParamPointHelper");
  // The length and the beat are checked here before the value is looked at, so with several bad
  // elements the earliest one is reported.
  const PointArray a = point_array(n, "param point");
  const float value = float_value(a.value);
  return {a.beat, value, a.curve ? curve_element(*a.curve) : InterpolationMode::None};
}

void Serial<ParamPointItem>::write(Writer& w, const ParamPointItem& p) {
  write_record(w, kParamPoint, p);
}

PerNotePoint Serial<PerNotePoint>::read(In in) {
  const JNode& n = in.node;
  if (n.kind != JNode::Kind::Array)
    return read_untagged_object(in, kPerNotePoint, PerNotePoint{},
                                "data did not match any variant of untagged enum PerNotePointHelper");
  const PointArray a = point_array(n, "per-note point");
  const float value = float_value(a.value);
  // A curve element that names no curve is an explicit "none", not the lane's.
  std::optional<InterpolationMode> curve;
  // [2, 0.5] leaves the curve empty and the lane decides at compile time, while [2, 0.5, 7] sets
  // it to None and overrides the lane.
  if (a.curve) curve = curve_element(*a.curve);
  return {a.beat, value, curve};
}

void Serial<PerNotePoint>::write(Writer& w, const PerNotePoint& p) {
  write_record_present(w, kPerNotePoint, p);
}

// The record reader fills a default lane directly, with no untagged wrapper, so the failure of a
// field is reported in its own words.
PerNoteLane Serial<PerNoteLane>::read(In in) {
  PerNoteLane out;
  read_record_into(in, kLane, out);
  return out;
}
void Serial<PerNoteLane>::write(Writer& w, const PerNoteLane& l) { write_record(w, kLane, l); }

CcTarget Serial<CcTarget>::read(In in) {
  auto target = CcTarget::parse(read_string(in));
  if (!target) fail_on(in.node, target.error());
  return *target;
}

namespace {
// An object's members in ascending order of their keys (bytes compared unsigned); members with
// equal keys keep their order, so the later one is visited last and wins.
std::vector<const std::pair<std::string, JNode>*> sorted_members(const JNode& n) {
  // The pointers refer to the members of n, which must outlive the result. Sorting pointers avoids
  // copying whole subtrees.
  std::vector<const std::pair<std::string, JNode>*> out;
  out.reserve(n.members.size());
  for (const auto& m : n.members) out.push_back(&m);
  std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->first < b->first; });
  return out;
}
}  // namespace

CcLanes Serial<CcLanes>::read(In in) {
  if (in.node.kind != JNode::Kind::Object) invalid_type(in, "a map");
  CcLanes out;
  for (const auto* m : sorted_members(in.node)) {
    // Different keys can name one target: "0:74" sorts before "74", so when both are present the
    // points of "74" are kept.
    auto target = CcTarget::parse(m->first);
    // A bad key is reported at the position of the key, not of its value.
    if (!target) fail_at(at_key(m->second), target.error());
    // Assignment replaces the earlier lane as a whole; the points of two keys are not merged.
    out[*target] = Serial<std::vector<CcPointItem>>::read(in.at(m->second));
  }
  return out;
}

void Serial<CcLanes>::write(Writer& w, const CcLanes& m) {
  w.begin_object();
  // Walks the map by channel and then controller, so the channel 0 lanes, written without a
  // prefix, come first.
  for (const auto& [target, points] : m) {
    w.key(target.to_string());
    Serial<std::vector<CcPointItem>>::write(w, points);
  }
  w.end_object();
}

ParamLanes Serial<ParamLanes>::read(In in) {
  if (in.node.kind != JNode::Kind::Object) invalid_type(in, "a map");
  ParamLanes out;
  for (const auto* m : sorted_members(in.node)) {
    // The limit makes the cast below lossless. Keys are visited as text, "10" before "9", which
    // decides the first refusal reported, while the map itself orders the lanes by number.
    const auto id = kavel::detail::parse_unsigned(m->first, UINT32_MAX);
    if (!id) invalid_type_desc("string " + debug_str(m->first), "u32", at_key(m->second));
    out[static_cast<uint32_t>(*id)] = Serial<std::vector<ParamPointItem>>::read(in.at(m->second));
  }
  return out;
}

void Serial<ParamLanes>::write(Writer& w, const ParamLanes& m) {
  w.begin_object();
  for (const auto& [id, points] : m) {
    w.key(std::to_string(id));
    Serial<std::vector<ParamPointItem>>::write(w, points);
  }
  w.end_object();
}

CompositeKavel Serial<CompositeKavel>::read(In in) { return read_record(in, kComposite); }

// Written by hand because the keys follow different rules: the first six always appear, the rest
// only when they hold something. Reading treats every key as optional, so leaving one out loses
// nothing.
void Serial<CompositeKavel>::write(Writer& w, const CompositeKavel& k) {
  w.begin_object();
  w.key("notes");
  serial::write(w, k.notes);
  w.key("ccs");
  serial::write(w, k.ccs);
  w.key("params");
  serial::write(w, k.params);
  w.key("raw_events");
  serial::write(w, k.raw_events);
  w.key("duration_beats");
  // An absent length is still written, as null, which reads back as absent. The tag and the cancel
  // target below are dropped instead.
  serial::write(w, k.duration_beats);
  w.key("loop_mode");
  serial::write(w, k.loop_mode);
  if (k.tag) {
    w.key("tag");
    serial::write(w, *k.tag);
  }
  if (k.cancel) {
    w.key("cancel");
    serial::write(w, *k.cancel);
  }
  // An empty list is left out here, unlike notes or raw_events, and reads back as empty through
  // its default.
  if (!k.pitch_bends.empty()) {
    w.key("pitch_bends");
    serial::write(w, k.pitch_bends);
  }
  if (!k.pressures.empty()) {
    w.key("pressures");
    serial::write(w, k.pressures);
  }
  w.end_object();
}

// ---- Schemas --------------------------------------------------------------------------------


DORVEK_KAVEL_SCHEMA_NAME(CcTarget, "CcTarget")
DORVEK_KAVEL_SCHEMA_NAME(NoteItem, "NoteItem")
DORVEK_KAVEL_SCHEMA_NAME(CcPointItem, "CcPointItem")
DORVEK_KAVEL_SCHEMA_NAME(ParamPointItem, "ParamPointItem")
DORVEK_KAVEL_SCHEMA_NAME(PerNotePoint, "PerNotePoint")
DORVEK_KAVEL_SCHEMA_NAME(PerNoteLane, "PerNoteLane")
DORVEK_KAVEL_SCHEMA_NAME(CompositeKavel, "CompositeKavel")
DORVEK_KAVEL_SCHEMA_NAME(CcLanes, "Map_of_CcPointItem_lanes")
DORVEK_KAVEL_SCHEMA_NAME(ParamLanes, "Map_of_ParamPointItem_lanes")

// Arguments describe the target as its parts; written scores carry it as its text.
json Schema<CcTarget>::build(SchemaGen& g) {
  if (g.contract() == Contract::Write) return described({{"type", "string"}}, docs::kCcTarget);
  return kavel::detail::object_schema(g, kTarget);
}

json Schema<NoteItem>::build(SchemaGen& g) {
  // The defaults passed here are stated separately from the member initialisers of NoteItem and
  // have to agree with them by hand. The same holds for the other schemas below.
  return kavel::detail::object_schema(g, kNoteItem, {{"velocity", 100}, {"channel", 0}});
}
json Schema<CcPointItem>::build(SchemaGen& g) {
  return kavel::detail::object_schema(g, kCcPoint, {{"curve", "none"}});
}
json Schema<ParamPointItem>::build(SchemaGen& g) {
  return kavel::detail::object_schema(g, kParamPoint, {{"curve", "none"}});
}
// No default is given for the curve, since leaving it out means the lane's interpolation and not
// "none".
json Schema<PerNotePoint>::build(SchemaGen& g) { return kavel::detail::object_schema(g, kPerNotePoint); }
json Schema<PerNoteLane>::build(SchemaGen& g) {
  return kavel::detail::object_schema(
      g, kLane, {{"channel", 0}, {"points", json::array()}, {"interpolation", "none"}});
}

// The keys are CcTarget texts: written ones are checked against its text schema; arguments, whose
// CcTarget schema describes the parts, only file it beside the map.
json Schema<CcLanes>::build(SchemaGen& g) {
  // Requested before the contract is tested, because the request itself files the CcTarget schema,
  // which arguments need as well.
  json key = g.sub<CcTarget>();
  json s = {{"type", "object"}, {"additionalProperties", g.sub<std::vector<CcPointItem>>()}};
  if (g.contract() == Contract::Write) s["propertyNames"] = std::move(key);
  return s;
}
json Schema<ParamLanes>::build(SchemaGen& g) {
  // The schema does not restrict the keys; that they must be decimal u32 is enforced by the reader
  // alone.
  return {{"type", "object"}, {"additionalProperties", g.sub<std::vector<ParamPointItem>>()}};
}

json Schema<CompositeKavel>::build(SchemaGen& g) {
  // The defaults cover exactly the keys that are always written. The tag, the cancel target and
  // the two per-note lane lists get none, in line with their being left out.
  return kavel::detail::object_schema(g, kComposite,
                                      {{"notes", json::array()},
                                       {"ccs", json::object()},
                                       {"params", json::object()},
                                       {"raw_events", json::array()},
                                       {"duration_beats", nullptr},
                                       {"loop_mode", "once"}});
}

}  // namespace dorvek::serial
