#pragma once
// The orders the row lists are kept in, shared by the row operations and the scoped merge: MIDI
// rows by (device text, absent as empty, bytewise; then source number), OSC rows by address
// bytewise. Both sorts are stable.

#include <algorithm>
#include <string_view>
#include <vector>

#include "vesk_midi/map.hpp"

namespace vesk::midi::order {

template <class Row>
std::string_view device_text(const Row& row) {
  return row.device ? std::string_view(*row.device) : std::string_view();
}

template <class Row>
void by_source(std::vector<Row>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    const int c = device_text(a).compare(device_text(b));
    return c != 0 ? c < 0 : a.cc < b.cc;
  });
}

inline void by_address(std::vector<OscBinding>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const OscBinding& a, const OscBinding& b) { return a.address < b.address; });
}

}  // namespace vesk::midi::order
