// Reads fuzzed TOML text as a settings file of controller rows that carry launch states, then
// checks it writes and reads back the same.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/toml.hpp"
#include "read_back.hpp"
#include "vesk_contract/launch.hpp"

namespace {

// Neither this record nor Settings defines an equality operator, so the target below compares
// written texts rather than values.
struct Row {
  uint32_t cc = 0;
  std::string name;
  float amount = 0;
  vesk::LaunchState state;
};
struct Settings {
  std::vector<Row> rows;
  std::vector<vesk::LaunchState> states;
};

// Reading and writing both go through this one description. A member missing from it would be lost
// on both sides, and the round trip would still pass, since the two texts would lack it alike.
constexpr auto kRow = dorvek::serial::record<Row>(
    "Row", "", dorvek::serial::field("cc", &Row::cc), dorvek::serial::defaulted("name", &Row::name),
    dorvek::serial::defaulted("amount", &Row::amount), dorvek::serial::field("state", &Row::state));
constexpr auto kSettings = dorvek::serial::record<Settings>(
    "Settings", "", dorvek::serial::defaulted("rows", &Settings::rows),
    dorvek::serial::defaulted("states", &Settings::states));

}  // namespace

// This specialization and the next must stand before the first use that instantiates them, the
// from_toml_text call below.
template <>
struct dorvek::serial::Serial<Row> {
  static Row read(In in) { return read_record(in, kRow); }
  static void write(Writer& w, const Row& r) { write_record(w, kRow, r); }
};
template <>
struct dorvek::serial::Serial<Settings> {
  static Settings read(In in) { return read_record(in, kSettings); }
  static void write(Writer& w, const Settings& s) { write_record(w, kSettings, s); }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace serial = dorvek::serial;
  using vesk::fuzz::broken;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = serial::from_toml_text<Settings>(text);
  if (!first) {
    // A refusal is a normal outcome for fuzzed bytes and needs only a message here, whereas
    // read_back also demands a nonzero line.
    if (first.error().message.empty()) broken("a refusal without words", "", text);
    return 0;
  }
  const std::string written = serial::to_toml_text(*first);
  auto again = serial::from_toml_text<Settings>(written);
  if (!again) broken("written text does not read back", again.error().to_string(), written);
  // The second writing is held against the first, not against the input, which may spell the same
  // value otherwise, such as 0x10 for 16. Comparing text also lets a NaN amount match itself.
  if (serial::to_toml_text(*again) != written) broken("read back differently", serial::to_toml_text(*again), written);
  return 0;
}
