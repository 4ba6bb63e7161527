#pragma once
// The knob morph: two captured ends A and B, each a list of knob values, and the macro slot that
// slides between them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vesk_contract/id.hpp"

namespace vesk {

// Macro slots are numbered 0 to 7; a slot read from outside above 7 is refused.
inline constexpr uint8_t kMacroSlots = 8;

enum class MorphEnd : uint8_t { A, B };
// "A" or "B".
std::string_view morph_end_debug(MorphEnd e);

// One captured knob: the param and the natural value it held (the knob's own unit).
struct MorphValue {
  ParamRef param;
  float value = 0;
  // Values compare as numbers: NaN equals nothing, -0 equals 0.
  bool operator==(const MorphValue&) const = default;
};

struct Morph {
  std::vector<MorphValue> a;
  std::vector<MorphValue> b;
  std::optional<uint8_t> slot;  // absent while unassigned
  bool operator==(const Morph&) const = default;

  std::vector<MorphValue>& end(MorphEnd e) { return e == MorphEnd::A ? a : b; }
  const std::vector<MorphValue>& end(MorphEnd e) const { return e == MorphEnd::A ? a : b; }
};

}  // namespace vesk

namespace dorvek::serial {

// A macro slot number 0..7: "invalid value: integer `8`, expected a macro slot from 0 to 7".
uint8_t read_macro_slot(In in);

template <>
struct Serial<vesk::MorphEnd> {
  static vesk::MorphEnd read(In in);
  static void write(Writer& w, vesk::MorphEnd e) { w.string(e == vesk::MorphEnd::A ? "a" : "b"); }
};
template <>
struct Serial<vesk::MorphValue> {
  static vesk::MorphValue read(In in);
  static void write(Writer& w, const vesk::MorphValue& v);
};
template <>
struct Serial<vesk::Morph> {
  static vesk::Morph read(In in);
  static void write(Writer& w, const vesk::Morph& m);
};

DORVEK_DECLARE_SCHEMA(vesk::MorphEnd)
DORVEK_DECLARE_SCHEMA(vesk::MorphValue)

}  // namespace dorvek::serial
