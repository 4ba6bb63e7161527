#pragma once
// OSC learning: every received address that no binding matched is recorded with a score that
// rises by one each time its value moves and halves every 1.5 seconds, so the control the user
// is moving now comes first in `ranked`, ahead of the addresses a surface keeps repeating. At most
// 64 addresses are kept; a new one replaces the quietest (lowest decayed score, then seen longest
// ago, then first in the list). Times are seconds since the OSC input was created, passed in.
//
// The table has no lock of its own: the OSC input keeps it behind a mutex of its own, taken after
// the OSC table's (osc_table.hpp). `OscSeen` rows are copies.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::midi {

inline constexpr std::size_t kOscSeenCapacity = 64;

// One ranked row.
struct OscSeen {
  std::string address;
  std::optional<float> value;  // of the last message; absent when it had none
  std::uint64_t messages = 0;
  float activity = 0;     // 1 − e^(−score / 4): 0 for an address that only repeats itself
  float age_seconds = 0;  // since the last message
  bool operator==(const OscSeen&) const = default;
};

class OscSeenTable {
 public:
  struct Entry {
    std::string address;
    std::optional<float> value;
    double score = 0;
    double changed_at = 0;  // when the score last rose
    double seen_at = 0;
    std::uint64_t messages = 0;
  };

  OscSeenTable();
  void clear() { entries_.clear(); }
  // One unmatched message at time `now` (seconds).
  void observe(std::string_view address, std::optional<float> value, double now);
  // Most active first; then latest seen; then by address.
  std::vector<OscSeen> ranked(double now) const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// The rows whose address holds the filter (trimmed, case ignored); an empty filter keeps all.
std::vector<OscSeen> osc_seen_matching(const std::vector<OscSeen>& rows, std::string_view filter);
// Why an address typed or picked for a new binding cannot be bound, or nothing.
std::optional<std::string> osc_address_error(std::string_view address);

}  // namespace vesk::midi
