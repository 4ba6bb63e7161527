/*
 * Reads and writes the two ends of a morph, its captured values and its macro slot, and describes
 * the end and value types as schemas. Morph and MorphValue are driven by record tables, and the
 * slot passes through a range check on its way in.
 */
#include "vesk_contract/morph.hpp"

#include "dorvek_serial/schema.hpp"

namespace vesk {
std::string_view morph_end_debug(MorphEnd e) { return e == MorphEnd::A ? "A" : "B"; }
}  // namespace vesk

namespace dorvek::serial {

// Sits outside the unnamed namespace, so other source files can apply the same check to their slot
// fields.
uint8_t read_macro_slot(In in) {
  const auto slot = serial::read<uint8_t>(in);
  // The range in the message is fixed text and has to follow any change to kMacroSlots.
  if (slot >= vesk::kMacroSlots) invalid_value(in.node, "a macro slot from 0 to 7");
  return slot;
}

namespace {
// The position in this list is cast straight to MorphEnd, so the order must match the enumerators.
constexpr std::string_view kEndNames[] = {"a", "b"};

constexpr auto kMorphValue = record<vesk::MorphValue>(
    "MorphValue", "One captured knob: the param and the natural value it held.",
    field("param", &vesk::MorphValue::param), field("value", &vesk::MorphValue::value));

// All three fields may be left out. The custom reader makes a stored slot obey the range check,
// which a plain uint8_t read would not do.
constexpr auto kMorph = record<vesk::Morph>(
    "Morph", "", defaulted("a", &vesk::Morph::a), defaulted("b", &vesk::Morph::b),
    defaulted("slot", &vesk::Morph::slot).reading(read_macro_slot));
}  // namespace

vesk::MorphEnd Serial<vesk::MorphEnd>::read(In in) {
  return static_cast<vesk::MorphEnd>(read_unit_enum(in, kEndNames));
}
vesk::MorphValue Serial<vesk::MorphValue>::read(In in) { return read_record(in, kMorphValue); }
void Serial<vesk::MorphValue>::write(Writer& w, const vesk::MorphValue& v) {
  write_record(w, kMorphValue, v);
}
vesk::Morph Serial<vesk::Morph>::read(In in) { return read_record(in, kMorph); }
void Serial<vesk::Morph>::write(Writer& w, const vesk::Morph& m) { write_record(w, kMorph, m); }

std::string Schema<vesk::MorphEnd>::name() { return "MorphEnd"; }
std::string Schema<vesk::MorphEnd>::id() { return "vesk_contract::morph::MorphEnd"; }
nlohmann::json Schema<vesk::MorphEnd>::build(SchemaGen&) {
  return string_enum_schema({"a", "b"}, "Which end of the morph a capture lands on.");
}

std::string Schema<vesk::MorphValue>::name() { return "MorphValue"; }
std::string Schema<vesk::MorphValue>::id() { return "vesk_contract::morph::MorphValue"; }
// Built from the same table as the reader and writer, so a new field needs adding only there.
nlohmann::json Schema<vesk::MorphValue>::build(SchemaGen& g) { return record_schema(g, kMorphValue); }

}  // namespace dorvek::serial
