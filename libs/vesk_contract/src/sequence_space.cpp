/*
 * Maps four small lane enums to and from their lower-case names and builds their string-choice
 * schemas. Name lookup uses the enum's integer value as a table index, and reading casts the
 * reader's result straight back to the enum, so each name list has to follow enumerator order. The
 * schema builders list the same names again, paired with description texts from the docs header. A
 * value that is added, renamed or moved therefore has to change in the name table, the reader's
 * list and the schema together.
 */
#include "vesk_contract/sequence_space.hpp"

namespace vesk {

namespace {
// Position is meaning here: the enumerator with value 0 is "metrical" and the one with value 1 is
// "free".
constexpr std::string_view kPositionsNames[] = {"metrical", "free"};
constexpr std::string_view kSpaceNames[] = {"travel", "natural"};
constexpr std::string_view kPolarityNames[] = {"unipolar", "bipolar"};
constexpr std::string_view kRoleNames[] = {"pitch", "gate", "cv"};
}  // namespace

// Needs p to be a declared enumerator, because its number indexes the table directly; the three
// lookups below rely on the same.
std::string_view positions_name(Positions p) { return kPositionsNames[static_cast<size_t>(p)]; }
std::string_view value_space_name(ValueSpace s) { return kSpaceNames[static_cast<size_t>(s)]; }
std::string_view polarity_name(Polarity p) { return kPolarityNames[static_cast<size_t>(p)]; }
std::string_view role_name(Role r) { return kRoleNames[static_cast<size_t>(r)]; }

}  // namespace vesk

namespace dorvek::serial {

vesk::Positions Serial<vesk::Positions>::read(In in) {
  static constexpr std::string_view names[] = {"metrical", "free"};
  return static_cast<vesk::Positions>(read_unit_enum(in, names));
}
vesk::ValueSpace Serial<vesk::ValueSpace>::read(In in) {
  static constexpr std::string_view names[] = {"travel", "natural"};
  return static_cast<vesk::ValueSpace>(read_unit_enum(in, names));
}
vesk::Polarity Serial<vesk::Polarity>::read(In in) {
  static constexpr std::string_view names[] = {"unipolar", "bipolar"};
  return static_cast<vesk::Polarity>(read_unit_enum(in, names));
}
vesk::Role Serial<vesk::Role>::read(In in) {
  // Same order as kRoleNames, so a role written as "cv", entry 2, reads back as the same
  // enumerator.
  static constexpr std::string_view names[] = {"pitch", "gate", "cv"};
  return static_cast<vesk::Role>(read_unit_enum(in, names));
}

}  // namespace dorvek::serial

#include "schema_util.hpp"
#include "sequence_space_docs.hpp"

namespace dorvek::serial {

std::string Schema<vesk::Positions>::name() { return "Positions"; }
std::string Schema<vesk::Positions>::id() { return "vesk_contract::sequence::Positions"; }
// The generator argument stays unnamed because a choice among fixed strings refers to no other
// type's definition.
nlohmann::json Schema<vesk::Positions>::build(SchemaGen&) {
  using namespace vesk::docs;
  return vesk::detail::string_choice(
      {{"metrical", kDocPositions_metrical}, {"free", kDocPositions_free}}, kDocPositions);
}

std::string Schema<vesk::ValueSpace>::name() { return "ValueSpace"; }
std::string Schema<vesk::ValueSpace>::id() { return "vesk_contract::sequence::ValueSpace"; }
nlohmann::json Schema<vesk::ValueSpace>::build(SchemaGen&) {
  using namespace vesk::docs;
  return vesk::detail::string_choice(
      {{"travel", kDocValueSpace_travel}, {"natural", kDocValueSpace_natural}}, kDocValueSpace);
}

}  // namespace dorvek::serial

namespace dorvek::serial {

std::string Schema<vesk::Polarity>::name() { return "Polarity"; }
std::string Schema<vesk::Polarity>::id() { return "vesk_contract::sequence::Polarity"; }
nlohmann::json Schema<vesk::Polarity>::build(SchemaGen&) {
  using namespace vesk::docs;
  return vesk::detail::string_choice(
      {{"unipolar", kDocPolarity_unipolar}, {"bipolar", kDocPolarity_bipolar}}, kDocPolarity);
}

std::string Schema<vesk::Role>::name() { return "Role"; }
std::string Schema<vesk::Role>::id() { return "vesk_contract::sequence::Role"; }
nlohmann::json Schema<vesk::Role>::build(SchemaGen&) {
  using namespace vesk::docs;
  return vesk::detail::string_choice(
      {{"pitch", kDocRole_pitch}, {"gate", kDocRole_gate}, {"cv", kDocRole_cv}}, kDocRole);
}

}  // namespace dorvek::serial
