/*
 * Gives gestures their text and JSON forms: names for the enumerations, the loop mode as text, and
 * readers, writers and schemas for points, sequences, lanes, notes and whole gestures. Record
 * descriptions drive reading, writing and schema alike, while points, sequences and lanes have
 * hand-written code because their JSON is a tuple, a tagged choice and a flat mixture. A gesture's
 * lanes hand the keys they do not know to the sequence reader, which picks a variant by its
 * "type". Names and tags are found by position, so the tables have to keep the order of the
 * enumerations and of the variant.
 */
#include "vesk_contract/gesture.hpp"

#include <string>

#include "dorvek_serial/schema.hpp"
#include "gesture_docs.hpp"
#include "schema_util.hpp"
#include "text_util.hpp"

namespace vesk {

// The position in each table is the numeric value of the enumerator. The name functions index with
// it and the readers cast the found index back, so a name in the wrong place changes both
// directions without a compile error.
constexpr std::string_view kCurveNames[] = {"lin", "exp", "log", "step", "nat"};
constexpr std::string_view kShapeNames[] = {"sine", "tri", "saw", "ramp", "square", "sh"};
constexpr std::string_view kReleaseNames[] = {"restore", "hold"};
constexpr std::string_view kUnitNames[] = {"s", "beats"};

// There is no range check: the value must be one of the enumerators, or the access goes past the
// table.
std::string_view curve_name(Curve c) { return kCurveNames[static_cast<size_t>(c)]; }
std::string_view lfo_shape_name(LfoShape s) { return kShapeNames[static_cast<size_t>(s)]; }
std::string_view release_name(Release r) { return kReleaseNames[static_cast<size_t>(r)]; }
std::string_view time_units_name(TimeUnits u) { return kUnitNames[static_cast<size_t>(u)]; }

// Follows the order of the alternatives in kind. The words have to match kSequenceTypes, or a
// written sequence could not be read back.
std::string_view Sequence::type_name() const {
  switch (kind.index()) {
    case 0: return "ramp";
    case 1: return "points";
    default: return "lfo";
  }
}

std::string_view target_error_text(TargetError e) {
  switch (e) {
    case TargetError::NoTarget:
      return "a lane needs a target: \"param\" for a knob (e.g. \"7:0.cutoff\") or \"edge\" for a "
             "cable's depth (e.g. \"9:0.out -> 7:0.cutoff\")";
    case TargetError::BothTargets:
      return "a lane names both \"param\" and \"edge\" \u2014 it drives one thing, so give it one "
             "target (use two lanes to drive both)";
  }
  // Reached just for a value outside the enumeration; the cases above cover both errors.
  return {};
}

// A valid lane has exactly one target. The JSON reader does not call this, so a lane with both or
// neither can be read and has to be checked separately.
std::optional<TargetError> lane_target_error(const Lane& lane) {
  if (!lane.param && !lane.edge) return TargetError::NoTarget;
  if (lane.param && lane.edge) return TargetError::BothTargets;
  return std::nullopt;
}

// ---- LoopMode -------------------------------------------------------------------------------

std::optional<LoopMode> LoopMode::parse(std::string_view text) {
  // Surrounding white space is dropped first, so " 3 " gives three passes, and text of nothing but
  // white space gives nullopt. The words are compared exactly: "Once" is neither a word nor a
  // number and is refused.
  const std::string_view t = detail::trim_white_space(text);
  if (t.empty()) return std::nullopt;
  if (t == "once") return once();
  if (t == "forever") return forever();
  const auto n = detail::parse_u32(t);
  if (!n) return std::nullopt;
  return passes(*n);
}

// Yields text that parse accepts: the two words, or the plain decimal count.
std::string LoopMode::name() const {
  switch (kind) {
    case Kind::Once: return "once";
    case Kind::Forever: return "forever";
    case Kind::Count: return std::to_string(count);
  }
  return "once";
}

// pass counts from zero and names the pass just finished. With a count of 3, passes 0 and 1 give
// true (1 < 3, 2 < 3) and pass 2 gives false (3 < 3), so three passes run in total.
bool LoopMode::repeats_after(uint32_t pass) const noexcept {
  switch (kind) {
    case Kind::Once: return false;
    case Kind::Forever: return true;
    case Kind::Count: {
      // A count of 0 is treated as 1, so it behaves like Once.
      const uint64_t passes = count < 1 ? 1 : count;
      // Added in 64 bits, because the largest 32-bit pass number plus one would wrap to 0 and the
      // loop would never end.
      return uint64_t{pass} + 1 < passes;
    }
  }
  return false;
}

}  // namespace vesk

// ---- JSON -----------------------------------------------------------------------------------

namespace dorvek::serial {

using vesk::Sequence;

namespace {

// The index in this table is the tag that read_sequence_body switches on, and it equals the index
// of the alternative in Sequence::kind.
constexpr std::string_view kSequenceTypes[] = {"ramp", "points", "lfo"};

using namespace vesk::docs;

// Variant records: their refusals name "struct variant Sequence::Ramp" and so on.
constexpr auto kRamp = record<Sequence::Ramp>(
    "variant Sequence::Ramp", kDocSequence_variant_ramp,
    defaulted("from", &Sequence::Ramp::from, kDocSequence_ramp_from),
    field("to", &Sequence::Ramp::to, kDocSequence_ramp_to),
    defaulted("at", &Sequence::Ramp::at, kDocSequence_ramp_at),
    field("dur", &Sequence::Ramp::dur, kDocSequence_ramp_dur),
    defaulted("curve", &Sequence::Ramp::curve, kDocSequence_ramp_curve));

// Members given with field have to be present; those given with defaulted may be left out. A list
// of points is thus needed, while its curve is not.
constexpr auto kPoints = record<Sequence::Points>(
    "variant Sequence::Points", kDocSequence_variant_points,
    field("points", &Sequence::Points::points, kDocSequence_points_points),
    defaulted("curve", &Sequence::Points::curve, kDocSequence_points_curve));

// shape, center, phase and at may be missing here, but rate, depth and duration may not.
constexpr auto kLfo = record<Sequence::Lfo>(
    "variant Sequence::Lfo", kDocSequence_variant_lfo,
    defaulted("shape", &Sequence::Lfo::shape, kDocSequence_lfo_shape),
    field("rate_hz", &Sequence::Lfo::rate_hz, kDocSequence_lfo_rate_hz),
    defaulted("center", &Sequence::Lfo::center, kDocSequence_lfo_center),
    field("depth", &Sequence::Lfo::depth, kDocSequence_lfo_depth),
    defaulted("phase", &Sequence::Lfo::phase, kDocSequence_lfo_phase),
    defaulted("at", &Sequence::Lfo::at, kDocSequence_lfo_at),
    field("dur", &Sequence::Lfo::dur, kDocSequence_lfo_dur));

// The value of "type": a variant identifier.
size_t read_sequence_tag(In in) {
  // The kind is tested first, as the text in node.s is meaningful just for a string. The refusal
  // does not return.
  if (in.node.kind != JNode::Kind::String) invalid_type(in, "variant identifier");
  for (size_t i = 0; i < std::size(kSequenceTypes); ++i)
    if (kSequenceTypes[i] == in.node.s) return i;
  unknown_variant(in.node.end, in.node.s, kSequenceTypes);
}

// tag comes from read_sequence_tag and is 0, 1 or 2, so the default branch stands for the lfo.
// Each record converts to a Sequence on return.
Sequence read_sequence_body(size_t tag, In rest) {
  switch (tag) {
    case 0: return read_record(rest, kRamp);
    case 1: return read_record(rest, kPoints);
    default: return read_record(rest, kLfo);
  }
}

// Reads a byte and then narrows it to the MIDI range: 127 passes and 128 is refused here.
uint8_t read_note_key(In in) {
  const auto key = serial::read<uint8_t>(in);
  if (key > 127) invalid_value(in.node, "a MIDI key from 0 to 127");
  return key;
}

// The key has its own reader, which adds the range check that the type uint8_t cannot express.
// That check does not show in the derived schema, so Schema<NoteSpec>::build adds the limit
// itself.
constexpr auto kNoteSpec = record<vesk::NoteSpec>(
    "NoteSpec", kDocNoteSpec,
    field("key", &vesk::NoteSpec::key, kDocNoteSpec_key).reading(read_note_key),
    field("velocity", &vesk::NoteSpec::velocity, kDocNoteSpec_velocity),
    field("start_s", &vesk::NoteSpec::start_s, kDocNoteSpec_start_s),
    field("duration_s", &vesk::NoteSpec::duration_s, kDocNoteSpec_duration_s));

// The one required member is lanes, so a gesture made of notes alone still has to give a lanes
// list.
constexpr auto kGesture = record<vesk::Gesture>(
    "Gesture", kDocGesture, field("lanes", &vesk::Gesture::lanes, kDocGesture_lanes),
    defaulted("notes", &vesk::Gesture::notes, kDocGesture_notes),
    defaulted("units", &vesk::Gesture::units, kDocGesture_units),
    defaulted("release", &vesk::Gesture::release, kDocGesture_release));

// One object schema of the Sequence choice: the variant's record with "type" fixed to its tag.
template <class Desc>
nlohmann::json variant_schema(SchemaGen& g, const Desc& d, std::string_view tag) {
  nlohmann::json s = record_schema(g, d);
  // "type" is not a member of the variant records, so it has to be added to the derived schema by
  // hand. The const ties this schema to one tag.
  s["properties"]["type"] = {{"type", "string"}, {"const", std::string(tag)}};
  nlohmann::json required = nlohmann::json::array({"type"});
  // A record without required members may have no such list. Its names are copied behind "type",
  // and the new list then replaces the old one.
  if (s.contains("required"))
    for (const auto& r : s["required"]) required.push_back(r);
  s["required"] = std::move(required);
  return s;
}

// Used by the schemas of both Sequence and Lane, so the two describe the same three variants. A
// new variant needs an entry here, in kSequenceTypes, in type_name, in read_sequence_body and in
// write_fields.
nlohmann::json sequence_choice(SchemaGen& g) {
  return nlohmann::json::array({variant_schema(g, kRamp, "ramp"), variant_schema(g, kPoints, "points"),
                                variant_schema(g, kLfo, "lfo")});
}

}  // namespace

// The reader returns an index into the table, which the cast turns into the enumerator. The three
// readers below work alike.
vesk::Curve Serial<vesk::Curve>::read(In in) {
  return static_cast<vesk::Curve>(read_unit_enum(in, vesk::kCurveNames));
}
vesk::LfoShape Serial<vesk::LfoShape>::read(In in) {
  return static_cast<vesk::LfoShape>(read_unit_enum(in, vesk::kShapeNames));
}
vesk::Release Serial<vesk::Release>::read(In in) {
  return static_cast<vesk::Release>(read_unit_enum(in, vesk::kReleaseNames));
}
vesk::TimeUnits Serial<vesk::TimeUnits>::read(In in) {
  return static_cast<vesk::TimeUnits>(read_unit_enum(in, vesk::kUnitNames));
}

// A point is tried as [t, value, curve], then as [t, value]; anything else, including a third
// element that is no curve, gets the one untagged-point refusal.
vesk::Point Serial<vesk::Point>::read(In in) {
  const JNode& n = in.node;
  if (n.kind == JNode::Kind::Array && (n.items.size() == 3 || n.items.size() == 2)) {
    // A fault in an element is caught and dropped on purpose, so the caller sees the common
    // refusal below and not one about a single number or curve name.
    try {
      const float t = read_f32(in.at(n.items[0]));
      const float v = read_f32(in.at(n.items[1]));
      // The length decides which form is meant, so a pair never touches items[2].
      if (n.items.size() == 2) return vesk::Point::plain(t, v);
      return vesk::Point::curved(t, v, Serial<vesk::Curve>::read(in.at(n.items[2])));
    } catch (const Fault&) {
    }
  }
  fail_on(n, "data did not match any variant of untagged enum Point");
}

void Serial<vesk::Point>::write(Writer& w, const vesk::Point& p) {
  w.begin_array();
  w.f32(p.t);
  w.f32(p.value);
  // Without a curve the array has two elements, which the reader takes as the plain form. Writing
  // null in its place would make a third element that the reader refuses.
  if (p.curve) Serial<vesk::Curve>::write(w, *p.curve);
  w.end_array();
}

// Where a reader of buffered content reports its refusals: after an object's closing bracket, before
// an array's (the reader stops at the last element).
uint32_t buffered_end(const JNode& n) {
  // These two are markers and not offsets; subtracting one would turn them into an ordinary, wrong
  // position. For real offsets, an array with end 20 gives 19 and an object with end 20 gives 20.
  if (n.end == kNoOffset || n.end == kCutOff) return n.end;
  return n.kind == JNode::Kind::Array ? n.end - 1 : n.end;
}

// Internally tagged by "type": from an object (the tag anywhere among the members, the others
// handed to the variant's record) or from an array whose first element is the tag.
Sequence Serial<Sequence>::read(In in) {
  const JNode& n = in.node;
  JNode rest;
  // Stays empty until a "type" is seen, which lets one variable detect both a second tag and a
  // missing one.
  std::optional<size_t> tag;
  if (n.kind == JNode::Kind::Object) {
    rest.kind = JNode::Kind::Object;
    for (const auto& [key, value] : n.members) {
      if (key == "type") {
        if (tag) duplicate_field(value, "type");
        tag = read_sequence_tag(in.at(value));
      } else {
        // Members are passed on unjudged and in their order. The variant's record decides whether
        // they are known, once the tag has been found; the tag may come last.
        rest.members.emplace_back(key, value);
      }
    }
    if (!tag) missing_field(n, "type");
  } else if (n.kind == JNode::Kind::Array) {
    // Has to precede the access to items[0], which an empty array does not have.
    if (n.items.empty()) fail_at(buffered_end(n), "missing field `type`");
    tag = read_sequence_tag(in.at(n.items[0]));
    rest.kind = JNode::Kind::Array;
    // Drops the tag, so the record sees its own members from position 0: ["points", x] is read as
    // kPoints from [x].
    rest.items.assign(n.items.begin() + 1, n.items.end());
  } else {
    invalid_type(in, "internally tagged enum Sequence");
  }
  // The rest is a buffered value: extra array elements are refused as from a parsed value, and
  // every refusal of it is reported where the whole value ends.
  try {
    // Faults raised while reading the tag come from outside this try block and keep their own
    // position; just those of the body are moved.
    return read_sequence_body(*tag, In{rest, Source::Value});
  } catch (Fault& f) {
    // The fault is caught by reference and rethrown with a bare throw, so the same object goes on
    // with the new position and an unchanged message.
    f.at = buffered_end(n);
    throw;
  }
}

// Writes the tag and the members without braces, so that a lane can put them into its own object.
// The caller must have an object open.
void Serial<Sequence>::write_fields(Writer& w, const Sequence& s) {
  w.key("type");
  w.string(s.type_name());
  // get_if gives null for the alternatives not held. The last branch uses std::get, which needs no
  // test because Lfo is the one left.
  if (const auto* r = std::get_if<Sequence::Ramp>(&s.kind)) write_record_fields_present(w, kRamp, *r);
  else if (const auto* p = std::get_if<Sequence::Points>(&s.kind))
    write_record_fields_present(w, kPoints, *p);
  else write_record_fields_present(w, kLfo, std::get<Sequence::Lfo>(s.kind));
}

void Serial<Sequence>::write(Writer& w, const Sequence& s) {
  w.begin_object();
  write_fields(w, s);
  w.end_object();
}

// A lane is one flat object: its binding keys, and every other key for its sequence.
vesk::Lane Serial<vesk::Lane>::read(In in) {
  const JNode& n = in.node;
  if (n.kind != JNode::Kind::Object) invalid_type(in, "struct Lane");
  vesk::Lane lane;
  // The flags are needed beside the optionals, because a null value leaves the optional empty.
  // With "param": null followed by "param": "x", the second key is still refused as a duplicate.
  bool seen_param = false, seen_edge = false, seen_offset = false;
  JNode rest;
  rest.kind = JNode::Kind::Object;
  // rest is built by hand, so it takes over the place of the lane. A refusal by the sequence
  // reader, such as a missing "type", is then reported at the end of the lane's object.
  rest.begin = n.begin;
  rest.end = n.end;
  rest.depth = n.depth;
  for (const auto& [key, value] : n.members) {
    if (key == "param") {
      if (seen_param) duplicate_field(value, "param");
      seen_param = true;
      lane.param = serial::read<std::optional<std::string>>(in.at(value));
    } else if (key == "edge") {
      if (seen_edge) duplicate_field(value, "edge");
      seen_edge = true;
      lane.edge = serial::read<std::optional<std::string>>(in.at(value));
    } else if (key == "offset") {
      if (seen_offset) duplicate_field(value, "offset");
      seen_offset = true;
      lane.offset = serial::read<std::optional<vesk::ValueSpace>>(in.at(value));
    } else {
      // Includes "type" and also misspelt binding keys, so a key such as "parm" is judged by the
      // sequence's record and not here.
      rest.members.emplace_back(key, value);
    }
  }
  lane.sequence = Serial<Sequence>::read(In{rest, in.source});
  return lane;
}

// Targets and offset are left out when empty, not written as null. The sequence members follow in
// the same object, which is the flat form the reader expects.
void Serial<vesk::Lane>::write(Writer& w, const vesk::Lane& l) {
  w.begin_object();
  if (l.param) {
    w.key("param");
    w.string(*l.param);
  }
  if (l.edge) {
    w.key("edge");
    w.string(*l.edge);
  }
  if (l.offset) {
    w.key("offset");
    Serial<vesk::ValueSpace>::write(w, *l.offset);
  }
  Serial<Sequence>::write_fields(w, l.sequence);
  w.end_object();
}

vesk::NoteSpec Serial<vesk::NoteSpec>::read(In in) { return read_record(in, kNoteSpec); }
void Serial<vesk::NoteSpec>::write(Writer& w, const vesk::NoteSpec& n) {
  write_record(w, kNoteSpec, n);  // an absent velocity is written as null
}

vesk::Gesture Serial<vesk::Gesture>::read(In in) { return read_record(in, kGesture); }
void Serial<vesk::Gesture>::write(Writer& w, const vesk::Gesture& g) {
  write_record_present(w, kGesture, g);
}

// ---- Schemas --------------------------------------------------------------------------------

#define VESK_GESTURE_SCHEMA_NAME(T, Name)                                   \
  std::string Schema<T>::name() { return Name; }                            \
  std::string Schema<T>::id() { return "vesk_contract::gesture::" Name; }

// Name and id are built from the same literal, so they cannot differ. The macro joins adjacent
// string literals, which is why Name has to be a literal and not a variable.
VESK_GESTURE_SCHEMA_NAME(vesk::Curve, "Curve")
VESK_GESTURE_SCHEMA_NAME(vesk::LfoShape, "LfoShape")
VESK_GESTURE_SCHEMA_NAME(vesk::Release, "Release")
VESK_GESTURE_SCHEMA_NAME(vesk::TimeUnits, "TimeUnits")
VESK_GESTURE_SCHEMA_NAME(vesk::Point, "Point")
VESK_GESTURE_SCHEMA_NAME(vesk::Sequence, "Sequence")
VESK_GESTURE_SCHEMA_NAME(vesk::Lane, "Lane")
VESK_GESTURE_SCHEMA_NAME(vesk::NoteSpec, "NoteSpec")
VESK_GESTURE_SCHEMA_NAME(vesk::Gesture, "Gesture")
#undef VESK_GESTURE_SCHEMA_NAME

nlohmann::json Schema<vesk::Curve>::build(SchemaGen&) {
  // These words repeat kCurveNames by hand. A curve added to the table must be added here as well,
  // or the schema will refuse what the reader accepts.
  return vesk::detail::string_choice({{"lin", kDocCurve_lin},
                                      {"exp", kDocCurve_exp},
                                      {"log", kDocCurve_log},
                                      {"step", kDocCurve_step},
                                      {"nat", kDocCurve_nat}},
                                     kDocCurve);
}

// Must list the same words as kShapeNames.
nlohmann::json Schema<vesk::LfoShape>::build(SchemaGen&) {
  return vesk::detail::string_choice({{"sine", ""},
                                      {"tri", kDocLfoShape_tri},
                                      {"saw", kDocLfoShape_saw},
                                      {"ramp", kDocLfoShape_ramp},
                                      {"square", kDocLfoShape_square},
                                      {"sh", kDocLfoShape_sh}},
                                     kDocLfoShape);
}

nlohmann::json Schema<vesk::Release>::build(SchemaGen&) {
  return vesk::detail::string_choice(
      {{"restore", kDocRelease_restore}, {"hold", kDocRelease_hold}}, kDocRelease);
}

nlohmann::json Schema<vesk::TimeUnits>::build(SchemaGen&) {
  return vesk::detail::string_choice({{"s", kDocTimeUnits_s}, {"beats", kDocTimeUnits_beats}},
                                     kDocTimeUnits);
}

nlohmann::json Schema<vesk::Point>::build(SchemaGen& g) {
  // Builds the schema of an array with a fixed length: the element count is used as both minimum
  // and maximum.
  auto tuple = [&](nlohmann::json items, std::string_view doc) {
    // Taken before items is moved into the schema, as its size can no longer be relied on
    // afterwards.
    const size_t n = items.size();
    return described({{"type", "array"}, {"prefixItems", std::move(items)}, {"minItems", n},
                      {"maxItems", n}},
                     doc);
  };
  nlohmann::json three =
      tuple(nlohmann::json::array({g.sub<float>(), g.sub<float>(), g.sub<vesk::Curve>()}),
            kDocPoint_three);
  nlohmann::json two = tuple(nlohmann::json::array({g.sub<float>(), g.sub<float>()}), kDocPoint_two);
  // The two forms differ in length, so a value can match at most one of them, as oneOf demands.
  // This mirrors the length test in the reader.
  return described({{"oneOf", nlohmann::json::array({std::move(three), std::move(two)})}}, kDocPoint);
}

nlohmann::json Schema<vesk::Sequence>::build(SchemaGen& g) {
  return described({{"oneOf", sequence_choice(g)}}, kDocSequence);
}

// The binding keys beside the Sequence choice, which stays inline because the lane is flat.
nlohmann::json Schema<vesk::Lane>::build(SchemaGen& g) {
  // All three keys are optional in the schema. That a lane needs exactly one of param and edge is
  // not expressed here; lane_target_error holds that rule.
  nlohmann::json props = {
      {"param", described(g.sub<std::optional<std::string>>(), kDocLane_param)},
      {"edge", described(g.sub<std::optional<std::string>>(), kDocLane_edge)},
      {"offset", described(g.sub<std::optional<vesk::ValueSpace>>(), kDocLane_offset)},
  };
  return described({{"type", "object"}, {"properties", std::move(props)}, {"oneOf", sequence_choice(g)}},
                   kDocLane);
}

nlohmann::json Schema<vesk::NoteSpec>::build(SchemaGen& g) {
  nlohmann::json s = record_schema(g, kNoteSpec);
  // Must stay equal to the limit in read_note_key.
  s["properties"]["key"]["maximum"] = 127;  // MIDI keys; the reader refuses the rest of the byte
  return s;
}

nlohmann::json Schema<vesk::Gesture>::build(SchemaGen& g) { return record_schema(g, kGesture); }

}  // namespace dorvek::serial
