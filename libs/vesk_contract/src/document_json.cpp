// JSON forms of the document and its records. The late members of a node and of the document form
// an additive tail: a tail member is written when it or a later tail member is set, so a record
// using none of them is written exactly as before they existed.

#include "dorvek_serial/schema.hpp"
#include "vesk_contract/document.hpp"

namespace dorvek::serial {

using namespace vesk;

namespace {

// One description serves Serial<Pos>::read, Serial<Pos>::write and Schema<Pos>::build, so a member
// added here reaches the reader, the writer and the schema together.
constexpr auto kPos = record<Pos>("Pos", "Node position in the editor canvas \u2014 layout metadata, no audio meaning.",
                                  field("x", &Pos::x), field("y", &Pos::y));

constexpr auto kParamValue = record<ParamValue>("ParamValue", "", field("control", &ParamValue::control),
                                                field("name", &ParamValue::name), field("value", &ParamValue::value));
constexpr auto kArrayValue = record<ArrayValue>("ArrayValue", "", field("control", &ArrayValue::control),
                                                field("name", &ArrayValue::name), field("values", &ArrayValue::values));
constexpr auto kSequenceValue =
    record<SequenceValue>("SequenceValue", "", field("control", &SequenceValue::control),
                          field("name", &SequenceValue::name), field("sequence", &SequenceValue::sequence));
constexpr auto kNoteLaneValue =
    record<NoteLaneValue>("NoteLaneValue", "", field("control", &NoteLaneValue::control),
                          field("name", &NoteLaneValue::name), field("lane", &NoteLaneValue::lane));
constexpr auto kSampleValue = record<SampleValue>("SampleValue", "", field("control", &SampleValue::control),
                                                  field("name", &SampleValue::name), field("sample", &SampleValue::sample));
constexpr auto kPatternSlot = record<PatternSlot>(
    "PatternSlot", "", field("slot", &PatternSlot::slot), field("name", &PatternSlot::name),
    field("arrays", &PatternSlot::arrays), field("sequences", &PatternSlot::sequences),
    field("notes", &PatternSlot::notes));

// Number of fields of kNodeRecord in front of the tail: kind to terminal_port, positions 0 to 7.
// The writer always emits these, so a field added to the head has to raise this count.
constexpr size_t kNodeHead = 8;
// The order of the tail fields is tied to the flag list in Serial<NodeRecord>::write: flag n there
// speaks for field kNodeHead + n here. Append new fields at the end of both.
constexpr auto kNodeRecord = record<NodeRecord>(
    "NodeRecord", "", field("kind", &NodeRecord::kind), field("name", &NodeRecord::name),
    field("owner", &NodeRecord::owner), field("pos", &NodeRecord::pos), field("color", &NodeRecord::color),
    field("ports", &NodeRecord::ports), field("params", &NodeRecord::params),
    defaulted("terminal_port", &NodeRecord::terminal_port),
    // additive tail
    defaulted("arrays", &NodeRecord::arrays), defaulted("muted", &NodeRecord::muted),
    defaulted("sequences", &NodeRecord::sequences), defaulted("notes", &NodeRecord::notes),
    defaulted("samples", &NodeRecord::samples), defaulted("patterns", &NodeRecord::patterns),
    defaulted("pattern", &NodeRecord::pattern), defaulted("pattern_name", &NodeRecord::pattern_name));

// Counts schema_version to poly, positions 0 to 6. It has to follow the head of kDocumentRepr in
// the same way as kNodeHead follows that of kNodeRecord.
constexpr size_t kDocumentHead = 7;
constexpr auto kDocumentRepr = record<DocumentRepr>(
    "DocumentRepr", "", field("schema_version", &DocumentRepr::schema_version),
    field("nodes", &DocumentRepr::nodes), field("edges", &DocumentRepr::edges),
    field("macros", &DocumentRepr::macros), field("node_ids", &DocumentRepr::node_ids),
    field("port_ids", &DocumentRepr::port_ids), field("poly", &DocumentRepr::poly),
    // additive tail
    defaulted("edge_amounts", &DocumentRepr::edge_amounts), defaulted("voice", &DocumentRepr::voice),
    defaulted("scenes", &DocumentRepr::scenes), defaulted("morph", &DocumentRepr::morph));

// Writes the head fields and the tail up to its last set member.
template <class R, class... F>
void write_fields_with_tail(Writer& w, const RecordDesc<R, F...>& d, const R& v, size_t head,
                            std::initializer_list<bool> tail_set) {
  // One past the last field to write. With no flag set it stays at head and the whole tail is left
  // out.
  size_t end = head;
  size_t i = head;
  // Runs through all flags, so the last set one wins. For a document with scenes as its only tail
  // data the flags are false, false, true, false: end goes from 7 to 10, and fields 0 to 9 are
  // written, with an empty edge_amounts and a null voice before the scenes, but no morph.
  for (bool set : tail_set) {
    ++i;
    if (set) end = i;
  }
  for_each_field(d.fields, [&](const auto& f, size_t idx) {
    if (idx >= end) return;
    w.key(f.name);
    using M = typename std::decay_t<decltype(f)>::Member;
    // M is the member's own type, so the Serial specialization is picked field by field at compile
    // time.
    Serial<M>::write(w, v.*(f.member));
  });
}

// Tests has_value and not the number, so a chosen slot 0 counts as set.
bool morph_is_set(const Morph& m) { return !m.a.empty() || !m.b.empty() || m.slot.has_value(); }

// Writes members without the enclosing braces. Serial<DocumentRepr>::write and
// write_document_members share it, so both apply the same tail rule.
void write_repr_fields(Writer& w, const DocumentRepr& r) {
  // The constant false belongs to voice: it never extends the tail by itself and appears just as a
  // filler when scenes or morph is set.
  write_fields_with_tail(w, kDocumentRepr, r, kDocumentHead,
                         {!r.edge_amounts.empty(), false, !r.scenes.empty(), morph_is_set(r.morph)});
}

}  // namespace

// A value without content. Reading ignores whatever stands there, of any kind, and writing gives
// null, which keeps the place of the member in the tail.
template <>
struct Serial<DocumentRepr::NoVoice> {
  static DocumentRepr::NoVoice read(In) { return {}; }
  static void write(Writer& w, const DocumentRepr::NoVoice&) { w.null(); }
};

Pos Serial<Pos>::read(In in) { return read_record(in, kPos); }
void Serial<Pos>::write(Writer& w, const Pos& p) { write_record(w, kPos, p); }

#define VESK_PLAIN_RECORD(T, DESC)                                       \
  T Serial<T>::read(In in) { return read_record(in, DESC); }             \
  void Serial<T>::write(Writer& w, const T& v) { write_record(w, DESC, v); }
VESK_PLAIN_RECORD(ParamValue, kParamValue)
VESK_PLAIN_RECORD(ArrayValue, kArrayValue)
VESK_PLAIN_RECORD(SequenceValue, kSequenceValue)
VESK_PLAIN_RECORD(NoteLaneValue, kNoteLaneValue)
VESK_PLAIN_RECORD(SampleValue, kSampleValue)
VESK_PLAIN_RECORD(PatternSlot, kPatternSlot)
#undef VESK_PLAIN_RECORD

NodeRecord Serial<NodeRecord>::read(In in) { return read_record(in, kNodeRecord); }

// A node that is muted and uses no later tail member gets fields 0 to 9, so an empty arrays member
// is written in front of muted.
void Serial<NodeRecord>::write(Writer& w, const NodeRecord& r) {
  w.begin_object();
  write_fields_with_tail(w, kNodeRecord, r, kNodeHead,
                         {!r.arrays.empty(), r.muted, !r.sequences.empty(), !r.notes.empty(),
                          !r.samples.empty(), !r.patterns.empty(), r.pattern != 0, !r.pattern_name.empty()});
  w.end_object();
}

DocumentRepr Serial<DocumentRepr>::read(In in) { return read_record(in, kDocumentRepr); }

void Serial<DocumentRepr>::write(Writer& w, const DocumentRepr& r) {
  w.begin_object();
  write_repr_fields(w, r);
  w.end_object();
}

// A Document has no description of its own. It goes through DocumentRepr in both directions, so
// whatever from_repr and to_repr carry is what JSON can hold.
Document Serial<Document>::read(In in) { return Document::from_repr(Serial<DocumentRepr>::read(in)); }

void Serial<Document>::write(Writer& w, const Document& d) { Serial<DocumentRepr>::write(w, d.to_repr()); }

// For a caller that has already opened an object and wants the document's members beside its own.
// It must also close that object.
void write_document_members(Writer& w, const Document& doc) { write_repr_fields(w, doc.to_repr()); }

std::string Schema<Pos>::name() { return "Pos"; }
std::string Schema<Pos>::id() { return "vesk_contract::document::Pos"; }
nlohmann::json Schema<Pos>::build(SchemaGen& g) { return record_schema(g, kPos); }

}  // namespace dorvek::serial
