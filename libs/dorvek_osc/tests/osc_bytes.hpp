#pragma once
// Hand-built OSC datagrams for the tests.

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "dorvek_osc/types.hpp"
#include "dorvek_osc/wire.hpp"

namespace dorvek::osc {

// gtest's form of an error: "Truncated at 8", "UnknownTag 'S' at 5".
inline void PrintTo(const WireError& e, std::ostream* os) {
  *os << kind_name(e.kind);
  if (e.kind == WireError::Kind::UnknownTag) *os << " '" << e.tag << "'";
  *os << " at " << e.pos;
}

}  // namespace dorvek::osc

namespace dorvek::osc::test {

struct Bytes {
  std::vector<std::uint8_t> b;

  // A string with its NUL and the NULs up to a multiple of 4.
  Bytes& str(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    while (b.size() % 4 != 0) b.push_back(0);
    return *this;
  }
  Bytes& raw(std::initializer_list<int> bytes) {
    for (int x : bytes) b.push_back(static_cast<std::uint8_t>(x));
    return *this;
  }
  Bytes& text(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& u32(std::uint32_t v) {
    for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    return *this;
  }
  Bytes& u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v >> 32));
    return u32(static_cast<std::uint32_t>(v));
  }
  // A bundle element: its size, then its bytes.
  Bytes& element(const Bytes& e) {
    u32(static_cast<std::uint32_t>(e.b.size()));
    b.insert(b.end(), e.b.begin(), e.b.end());
    return *this;
  }
  std::span<const std::uint8_t> span() const { return b; }
};

inline Bytes bundle_head(std::uint64_t time) { return Bytes{}.str("#bundle").u64(time); }

inline Packet msg(std::string address, std::vector<Value> args = {}) {
  return Packet{Message{std::move(address), std::move(args)}};
}

inline Packet bundle(std::uint64_t time, std::vector<Packet> elements) {
  return Packet{Bundle{time, std::move(elements)}};
}

}  // namespace dorvek::osc::test
