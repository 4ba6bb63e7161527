/*
 * Builds, checks and converts sequence documents: named lanes that each hold either note events or
 * a movement (points, ramp or generator). On reading, a lane's JSON object is split into its
 * declarations and the remaining keys, whose "type" picks the content reader; writing lays both
 * halves back into one flat object. Validation is a separate step that walks document, lane, note
 * and expression and stops at the first fault; the JSON code here does not call it. Defaults show
 * up in both the lane writer and the schemas, so a change to one must be made in both.
 */
#include "vesk_contract/sequence_doc.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "dorvek_serial/schema.hpp"
#include "dorvek_serial/text.hpp"
#include "schema_util.hpp"
#include "sequence_doc_docs.hpp"

namespace vesk {

using dorvek::serial::debug_str;
using dorvek::serial::display_f32;

// The role, space and polarity are fixed here rather than taken from the caller, since a note's
// numbers already have a set meaning.
SeqLane SeqLane::notes(std::string name, const NoteLane& lane) {
  SeqLane out;
  out.name = std::move(name);
  out.resolution = lane.resolution;
  out.positions = lane.positions;
  out.role = Role::Pitch;
  out.space = ValueSpace::Natural;
  out.polarity = Polarity::Unipolar;
  out.content = lane.notes;
  return out;
}

// Gives a pointer into the lane's own content, or null for a movement lane; it lasts only until
// that content is replaced or destroyed. Code here takes null to mean that `movement` is not null,
// since the content is one or the other.
const std::vector<NoteEvent>* SeqLane::note_events() const {
  return std::get_if<std::vector<NoteEvent>>(&content);
}

const Sequence* SeqLane::movement() const { return std::get_if<Sequence>(&content); }

// Length of one cycle in the units of the lane's times: 1 for a free lane whatever its resolution,
// else the tick count, so 9 for a metrical lane at resolution 9. Resolution 0 falls back to 1.
float SeqLane::cycle() const {
  if (positions == Positions::Free) return 1.0f;
  return resolution == 0 ? 1.0f : static_cast<float>(resolution);
}

std::string_view SeqLane::kind_word() const {
  if (const Sequence* s = movement()) return s->type_name();
  return "notes";
}

SequenceDoc SequenceDoc::make(std::string name, std::vector<SeqLane> lanes) {
  SequenceDoc doc;
  doc.name = std::move(name);
  doc.lanes = std::move(lanes);
  return doc;
}

// ---- Validation -----------------------------------------------------------------------------

namespace {

// The finite test is needed because infinity equals its own truncation.
bool finite_whole(float x) { return std::isfinite(x) && x == std::trunc(x); }

// The first and last time a lane spans.
std::pair<float, float> lane_span(const SeqLane& lane) {
  if (const auto* notes = lane.note_events()) {
    // Both ends begin at 0, so the span includes the cycle's start even if the first note comes
    // later: a note at 2 lasting 3 and one at 4 lasting 4 give 0 to 8. Not-a-number is left for
    // the later checks to catch.
    float lo = 0.0f, hi = 0.0f;
    for (const auto& n : *notes) {  // comparisons pass over not-a-number
      if (n.at < lo) lo = n.at;
      const float end = n.at + n.len;
      if (end > hi) hi = end;
    }
    return {lo, hi};
  }
  const Sequence& s = *lane.movement();
  const SequenceTimes times = s.times();
  // Without this, an empty point list would be indexed at size - 1, which wraps.
  if (times.size() == 0) return {0.0f, 0.0f};
  return {times.at(0), times.at(times.size() - 1)};
}

// Every time of a lane is a whole tick.
bool times_whole(const SeqLane& lane) {
  if (const auto* notes = lane.note_events()) {
    for (const auto& n : *notes)
      if (!finite_whole(n.at) || !finite_whole(n.len)) return false;
    return true;
  }
  for (float t : lane.movement()->times())
    if (!finite_whole(t)) return false;
  return true;
}

std::optional<std::string> expr_fault(const std::string& label, const ExprLane& e) {
  const std::string_view dest = expr_dest_name(e.dest);
  if (e.points.empty()) return fmt::format("{}: its {} expression has no points", label, dest);
  std::optional<float> previous;
  for (const auto& p : e.points) {
    // Finiteness comes first because the range test below lets not-a-number through.
    if (!std::isfinite(p.t) || !std::isfinite(p.value))
      return fmt::format("{}: its {} expression has a non-finite number", label, dest);
    if (p.t < 0.0f || p.t > 1.0f)
      return fmt::format(
          "{}: its {} expression has a point at {} \u2014 an expression's positions are [0, 1] of "
          "the note's own life, so it survives the note being lengthened",
          label, dest, display_f32(p.t));
    // Equal times are refused as well: after 0 and 0.5, another 0.5 is a fault.
    if (previous && !(p.t > *previous))
      return fmt::format("{}: its {} expression's points must be in strictly increasing order (t = {})",
                         label, dest, display_f32(p.t));
    previous = p.t;
  }
  return std::nullopt;
}

// Checks one note against a cycle of the given length and reports the first fault. On a cycle of
// 9, a note at 8 lasting 4 passes though it ends at 12, while one at 9 is refused. A length of 0
// passes.
std::optional<std::string> note_fault(const std::string& label, const NoteEvent& n, float cycle) {
  if (!std::isfinite(n.at) || !std::isfinite(n.len) || !std::isfinite(n.pitch))
    return fmt::format("{} has a non-finite number", label);
  if (n.at < 0.0f)
    return fmt::format("{} starts at {} \u2014 a note starts inside the cycle", label, display_f32(n.at));
  if (n.len < 0.0f)
    return fmt::format(
        "{} is {} long \u2014 a length is a delta forward, and 0 means the note does not exist", label,
        display_f32(n.len));
  if (!(n.at < cycle))
    return fmt::format(
        "{} starts at {} and the cycle is {} long \u2014 a note may run *past* the end of the cycle, "
        "but it starts inside it",
        label, display_f32(n.at), display_f32(cycle));
  // Written as a negated range so that a velocity that is not a number is refused too.
  if (n.velocity && !(*n.velocity >= 0.0f && *n.velocity <= 1.0f))
    return fmt::format("{} has velocity {} \u2014 velocity is 0..1 here, not 0..127", label,
                       display_f32(*n.velocity));
  if (n.expr)
    for (const auto& e : *n.expr)
      if (auto f = expr_fault(label, e)) return f;
  return std::nullopt;
}

std::optional<std::string> lane_fault(const SeqLane& lane) {
  const std::string label = lane.name.empty() ? std::string("a lane") : "lane " + debug_str(lane.name);
  // Tested before anything else because `cycle` would turn a resolution of 0 into 1 and hide it.
  if (lane.resolution == 0)
    return fmt::format(
        "{} declares resolution 0 \u2014 a lane's resolution is its ticks per cycle, and for a plain "
        "step lane its step count",
        label);
  const auto [first, last] = lane_span(lane);
  // Comes before the whole-tick test so that an infinite time gets this message and not the one
  // about ticks.
  if (!std::isfinite(first) || !std::isfinite(last))
    return fmt::format("{} has a non-finite time", label);
  if (lane.positions == Positions::Metrical && !times_whole(lane))
    return fmt::format(
        "{} is metrical, so its times are integer ticks in [0, {}) \u2014 use \"positions\": \"free\" "
        "for a captured performance",
        label, lane.resolution);
  if (const auto* notes = lane.note_events()) {
    if (notes->empty()) return fmt::format("{} is a note lane with no notes", label);
    const float cycle = lane.cycle();
    for (size_t i = 0; i < notes->size(); ++i)
      if (auto f = note_fault(fmt::format("{}, note {}", label, i + 1), (*notes)[i], cycle)) return f;
  }
  return std::nullopt;
}

}  // namespace

// Accepts any version up to the supported one, older ones included. Lanes are checked in order and
// the first fault ends the walk, so a document with several problems shows them one run at a time.
dorvek::Result<dorvek::Ok, SequenceFault> SequenceDoc::validate() const {
  auto fault = [](std::string m) { return dorvek::unexpected(SequenceFault{std::move(m)}); };
  if (version > SEQUENCE_VERSION)
    return fault(fmt::format("this sequence is version {} and this build reads {}", version,
                             SEQUENCE_VERSION));
  if (lanes.empty()) return fault("a sequence needs at least one lane");
  for (const auto& lane : lanes)
    if (auto f = lane_fault(lane)) return fault(std::move(*f));
  return dorvek::ok;
}

}  // namespace vesk

// ---- JSON -----------------------------------------------------------------------------------

namespace dorvek::serial {

namespace {

using namespace vesk::docs;

// The note arm as it is read: only "notes" counts, "type" and the rest are skipped.
struct NotesWire {
  std::vector<vesk::NoteEvent> notes;
};
constexpr auto kNotesWire = record<NotesWire>("NotesWire", kDocNoteLaneSchema,
                                              field("notes", &NotesWire::notes, kDocNoteLaneSchema_notes));

// Null counts as absent: version 1.
uint32_t read_version(In in) {
  if (in.node.is_null()) return vesk::SEQUENCE_VERSION;
  return serial::read<uint32_t>(in);
}
// A null name reads as empty, and the writer leaves out an empty name, so the key vanishes on a
// round trip.
std::string read_name(In in) {
  if (in.node.is_null()) return {};
  return serial::read<std::string>(in);
}

// Read and schema shape of a document; written by hand (name only when not empty).
constexpr auto kSequenceDoc = record<vesk::SequenceDoc>(
    "SequenceDoc", kDocSequenceDoc,
    defaulted("version", &vesk::SequenceDoc::version, kDocSequenceDoc_version).reading(read_version),
    defaulted("name", &vesk::SequenceDoc::name, kDocSequenceDoc_name).reading(read_name),
    field("lanes", &vesk::SequenceDoc::lanes, kDocSequenceDoc_lanes),
    field("ref_dur_s", &vesk::SequenceDoc::ref_dur_s, kDocSequenceDoc_ref_dur_s));

// One table serves reading, writing and the schema, so a change to a field here touches all three.
constexpr auto kSeqBinding = record<vesk::SeqBinding>(
    "SeqBinding", kDocSeqBinding, field("lane", &vesk::SeqBinding::lane, kDocSeqBinding_lane),
    field("param", &vesk::SeqBinding::param, kDocSeqBinding_param),
    field("edge", &vesk::SeqBinding::edge, kDocSeqBinding_edge));

// A declaration key of a lane: read once (a repeat is refused); null keeps the default.
template <class T>
void read_declaration(In in, std::string_view key, bool& seen, T& out) {
  // The flag is set before the null test, so a null followed by a second use of the key is still a
  // repeat.
  if (seen) duplicate_field(in.node, key);
  seen = true;
  if (in.node.is_null()) return;
  out = serial::read<T>(in);
}

// Reads the shape half of a lane from the keys left over, with `type` still among them. The first
// `type` decides, and one that is not a string counts as missing. The function ends on `fail_on`,
// so it depends on that call not returning.
vesk::LaneContent read_content(const JNode& rest, Source source) {
  const JNode* type = nullptr;
  for (const auto& [key, value] : rest.members)
    if (key == "type") {
      type = &value;
      break;
    }
  if (type == nullptr || type->kind != JNode::Kind::String)
    fail_on(rest, "a lane needs a \"type\": one of \"points\", \"ramp\", \"lfo\", \"notes\"");
  if (type->s == "notes") return read_record(In{rest, source}, kNotesWire).notes;
  if (type->s == "points" || type->s == "ramp" || type->s == "lfo")
    return Serial<vesk::Sequence>::read(In{rest, source});
  fail_on(*type, "a lane's \"type\" is one of \"points\", \"ramp\", \"lfo\", \"notes\" \u2014 got " +
       debug_str(type->s));
}

}  // namespace

vesk::SeqLane Serial<vesk::SeqLane>::read(In in) {
  const JNode& n = in.node;
  if (n.kind != JNode::Kind::Object) invalid_type(in, "struct SeqLane");
  vesk::SeqLane lane;
  bool name = false, resolution = false, positions = false, role = false, space = false,
       polarity = false, bars = false;
  // Collects what is not a declaration, under the source position of the whole lane. An unknown
  // key ends up here rather than being refused, so its fate depends on the content's reader; a new
  // declaration needs its own branch before the last `else`.
  JNode rest;
  rest.kind = JNode::Kind::Object;
  rest.begin = n.begin;
  rest.end = n.end;
  rest.depth = n.depth;
  for (const auto& [key, value] : n.members) {
    const In v = in.at(value);
    if (key == "name") read_declaration(v, key, name, lane.name);
    else if (key == "resolution") {
      // Unlike the other keys, null leaves the flag unset here: null then 9 is accepted as 9,
      // whereas 9 then null is a repeat. A lane with only a null is reported as missing after the
      // loop.
      if (resolution) duplicate_field(value, key);
      if (value.is_null()) continue;  // null counts as absent
      resolution = true;
      lane.resolution = serial::read<uint32_t>(v);
    } else if (key == "positions") read_declaration(v, key, positions, lane.positions);
    else if (key == "role") read_declaration(v, key, role, lane.role);
    else if (key == "space") read_declaration(v, key, space, lane.space);
    else if (key == "polarity") read_declaration(v, key, polarity, lane.polarity);
    else if (key == "bars") read_declaration(v, key, bars, lane.bars);
    else rest.members.emplace_back(key, value);
  }
  if (!resolution) missing_field(n, "resolution");
  lane.content = read_content(rest, in.source);
  return lane;
}

// Leaves out an empty name and the values Metrical, Travel and Unipolar, so these must stay the
// defaults of a new lane, or a round trip would change them. Resolution and role are written every
// time.
void Serial<vesk::SeqLane>::write(Writer& w, const vesk::SeqLane& l) {
  w.begin_object();
  if (!l.name.empty()) {
    w.key("name");
    w.string(l.name);
  }
  w.key("resolution");
  w.uint(l.resolution);
  if (l.positions != vesk::Positions::Metrical) {
    w.key("positions");
    Serial<vesk::Positions>::write(w, l.positions);
  }
  w.key("role");
  Serial<vesk::Role>::write(w, l.role);
  if (l.space != vesk::ValueSpace::Travel) {
    w.key("space");
    Serial<vesk::ValueSpace>::write(w, l.space);
  }
  if (l.polarity != vesk::Polarity::Unipolar) {
    w.key("polarity");
    Serial<vesk::Polarity>::write(w, l.polarity);
  }
  if (l.bars) {
    w.key("bars");
    w.f32(*l.bars);
  }
  if (const auto* notes = l.note_events()) {
    w.key("type");
    w.string("notes");
    w.key("notes");
    Serial<std::vector<vesk::NoteEvent>>::write(w, *notes);
  } else {
    // Writes into the object already open, which keeps the shape keys beside the declarations.
    Serial<vesk::Sequence>::write_fields(w, *l.movement());
  }
  w.end_object();
}

vesk::SeqBinding Serial<vesk::SeqBinding>::read(In in) { return read_record(in, kSeqBinding); }
void Serial<vesk::SeqBinding>::write(Writer& w, const vesk::SeqBinding& b) {
  write_record_present(w, kSeqBinding, b);
}

vesk::SequenceDoc Serial<vesk::SequenceDoc>::read(In in) { return read_record(in, kSequenceDoc); }
// Kept in step with `kSequenceDoc` by hand: a field added to that table is read and described, but
// not written until it is added here.
void Serial<vesk::SequenceDoc>::write(Writer& w, const vesk::SequenceDoc& d) {
  w.begin_object();
  w.key("version");
  w.uint(d.version);
  if (!d.name.empty()) {
    w.key("name");
    w.string(d.name);
  }
  w.key("lanes");
  Serial<std::vector<vesk::SeqLane>>::write(w, d.lanes);
  if (d.ref_dur_s) {
    w.key("ref_dur_s");
    w.f32(*d.ref_dur_s);
  }
  w.end_object();
}

// ---- Schemas --------------------------------------------------------------------------------

namespace {
// Carries no data; it gives the notes arm a schema of its own next to the one for `Sequence`.
struct NoteLaneSchemaTag {};
}  // namespace

template <>
struct Schema<NoteLaneSchemaTag> {
  static std::string name() { return "NoteLaneSchema"; }
  static std::string id() { return "vesk_contract::sequence::NoteLaneSchema"; }
  static constexpr bool is_inline = false;
  static nlohmann::json build(SchemaGen& g) {
    // `type` is required here although `NotesWire` skips it, because `read_content` needs it to
    // choose the arm.
    nlohmann::json props = {
        {"type", described({{"type", "string"}}, kDocNoteLaneSchema_type)},
        {"notes", described(g.sub<std::vector<vesk::NoteEvent>>(), kDocNoteLaneSchema_notes)},
    };
    return described({{"type", "object"},
                      {"properties", std::move(props)},
                      {"required", nlohmann::json::array({"type", "notes"})}},
                     kDocNoteLaneSchema);
  }
};

std::string Schema<vesk::SeqLane>::name() { return "SeqLane"; }
std::string Schema<vesk::SeqLane>::id() { return "vesk_contract::sequence::SeqLane"; }
nlohmann::json Schema<vesk::SeqLane>::build(SchemaGen& g) {
  nlohmann::json role = described(g.sub<std::optional<vesk::Role>>(), kDocSeqLane_role);
  // The default words in this function are typed by hand and have to match what a missing key
  // stands for.
  role["default"] = "cv";
  nlohmann::json positions = described(g.sub<std::optional<vesk::Positions>>(), kDocSeqLane_positions);
  positions["default"] = "metrical";
  nlohmann::json space = described(g.sub<std::optional<vesk::ValueSpace>>(), kDocSeqLane_space);
  space["default"] = "travel";
  nlohmann::json polarity = described(g.sub<std::optional<vesk::Polarity>>(), kDocSeqLane_polarity);
  polarity["default"] = "unipolar";
  nlohmann::json props = {
      {"name", described(g.sub<std::optional<std::string>>(), kDocSeqLane_name)},
      {"resolution", described(g.sub<uint32_t>(), kDocSeqLane_resolution)},
      {"positions", std::move(positions)},
      {"role", std::move(role)},
      {"space", std::move(space)},
      {"polarity", std::move(polarity)},
      {"bars", described(g.sub<std::optional<float>>(), kDocSeqLane_bars)},
  };
  // Both arms describe the same flat object as the properties above, and `oneOf` demands that
  // exactly one of them match.
  nlohmann::json content =
      nlohmann::json::array({g.sub<vesk::Sequence>(), g.sub<NoteLaneSchemaTag>()});
  return described({{"type", "object"},
                    {"properties", std::move(props)},
                    {"required", nlohmann::json::array({"resolution"})},
                    {"oneOf", std::move(content)}},
                   kDocSeqLane);
}

std::string Schema<vesk::SeqBinding>::name() { return "SeqBinding"; }
std::string Schema<vesk::SeqBinding>::id() { return "vesk_contract::sequence::SeqBinding"; }
nlohmann::json Schema<vesk::SeqBinding>::build(SchemaGen& g) { return record_schema(g, kSeqBinding); }

std::string Schema<vesk::SequenceDoc>::name() { return "SequenceDoc"; }
std::string Schema<vesk::SequenceDoc>::id() { return "vesk_contract::sequence::SequenceDoc"; }
nlohmann::json Schema<vesk::SequenceDoc>::build(SchemaGen& g) {
  nlohmann::json s = record_schema(g, kSequenceDoc);
  // Set from the same constant that `read_version` uses for null. Indexing creates missing keys,
  // so renaming the field in the table would add a stray property here rather than fail.
  s["properties"]["version"]["default"] = vesk::SEQUENCE_VERSION;
  return s;
}

}  // namespace dorvek::serial
