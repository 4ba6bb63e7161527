#pragma once
// The declarations of a sequence lane: how its times are read (Positions), what its numbers mean
// (ValueSpace), what their zero means (Polarity) and which signal it carries (Role). Note lanes and
// gesture lanes share the first two with sequence documents.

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

// Unipolar: absolute positions in the space. Bipolar: signed offsets with a meaningful zero.
// JSON "unipolar" / "bipolar"; the default is unipolar.
enum class Polarity : uint8_t { Unipolar, Bipolar };

// Which signal a lane carries: pitch (octaves relative to A4), gate (per-step probability) or cv
// (anything else). JSON "pitch" / "gate" / "cv"; the default is cv.
enum class Role : uint8_t { Pitch, Gate, Cv };

// JSON names: "metrical", "free", "travel", "natural", "unipolar", "bipolar", "pitch", "gate", "cv".
std::string_view positions_name(Positions p);
std::string_view value_space_name(ValueSpace s);
std::string_view polarity_name(Polarity p);
std::string_view role_name(Role r);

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

template <>
struct Serial<vesk::Polarity> {
  static vesk::Polarity read(In in);
  static void write(Writer& w, vesk::Polarity p) { w.string(vesk::polarity_name(p)); }
};
template <>
struct Serial<vesk::Role> {
  static vesk::Role read(In in);
  static void write(Writer& w, vesk::Role r) { w.string(vesk::role_name(r)); }
};

DORVEK_DECLARE_SCHEMA(vesk::Positions)
DORVEK_DECLARE_SCHEMA(vesk::ValueSpace)
DORVEK_DECLARE_SCHEMA(vesk::Polarity)
DORVEK_DECLARE_SCHEMA(vesk::Role)

}  // namespace dorvek::serial
