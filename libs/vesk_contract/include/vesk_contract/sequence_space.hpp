#pragma once
// How a lane's times are read (Positions) and what its numbers mean (ValueSpace): the two lane
// declarations that note lanes and gesture lanes share with sequence documents.

#include <cstdint>
#include <string_view>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/schema_fwd.hpp"

namespace vesk {

// Metrical: every time is an integer tick of the lane's resolution. Free: every time is a fraction
// of the cycle in [0, 1). JSON "metrical" / "free"; the default is metrical.
enum class Positions : uint8_t { Metrical, Free };

// Travel: knob travel ([0, 1] unipolar, [-1, 1] bipolar). Natural: the value as its consumer
// reads it (Hz, octaves, a probability). JSON "travel" / "natural"; the default is travel.
enum class ValueSpace : uint8_t { Travel, Natural };

// JSON names: "metrical", "free", "travel", "natural".
std::string_view positions_name(Positions p);
std::string_view value_space_name(ValueSpace s);

}  // namespace vesk

namespace dorvek::serial {

template <>
struct Serial<vesk::Positions> {
  static vesk::Positions read(In in);
  static void write(Writer& w, vesk::Positions p) { w.string(vesk::positions_name(p)); }
};
template <>
struct Serial<vesk::ValueSpace> {
  static vesk::ValueSpace read(In in);
  static void write(Writer& w, vesk::ValueSpace s) { w.string(vesk::value_space_name(s)); }
};

DORVEK_DECLARE_SCHEMA(vesk::Positions)
DORVEK_DECLARE_SCHEMA(vesk::ValueSpace)

}  // namespace dorvek::serial
