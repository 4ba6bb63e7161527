#include "vesk_contract/sequence_space.hpp"

namespace vesk {

namespace {
constexpr std::string_view kPositionsNames[] = {"metrical", "free"};
constexpr std::string_view kSpaceNames[] = {"travel", "natural"};
}  // namespace

std::string_view positions_name(Positions p) { return kPositionsNames[static_cast<size_t>(p)]; }
std::string_view value_space_name(ValueSpace s) { return kSpaceNames[static_cast<size_t>(s)]; }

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

}  // namespace dorvek::serial

#include "schema_util.hpp"
#include "sequence_space_docs.hpp"

namespace dorvek::serial {

std::string Schema<vesk::Positions>::name() { return "Positions"; }
std::string Schema<vesk::Positions>::id() { return "vesk_contract::sequence::Positions"; }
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
