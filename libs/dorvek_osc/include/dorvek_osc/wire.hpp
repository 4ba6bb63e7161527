#pragma once
// The OSC 1.0 packet parser: one received datagram becomes a `Packet` or one `WireError`.
//
// The parser is strict. Every byte must belong to the packet; strings and blobs are padded with
// zero bytes to a multiple of 4 exactly; only the argument tags i, f, s, b, h, d, t, T, F and N are
// read (S, c, r, m, I, [ and ] among others are refused); a message without a type tag string is
// accepted only when nothing follows its address; bundle element sizes are multiples of 4; nothing
// may follow a message's last argument; bundles nest so that no packet lies deeper than 32. A
// refused packet is refused whole and leaves nothing behind. Numbers are big-endian. Time tags are
// carried, never interpreted.
//
// Positions in errors count from the first byte handed to that parse call: a fault inside a bundle
// element is counted from the element's own first byte. The parser holds no state; any thread may
// call it.

#include <cstddef>
#include <cstdint>
#include <span>

#include "dorvek_osc/types.hpp"
#include "dorvek_serial/result.hpp"

namespace dorvek::osc {

// The deepest level a packet may lie at: a datagram is parsed at depth 0 and each bundle element
// one level deeper than its bundle.
inline constexpr std::size_t kMaxDepth = 32;

struct WireError {
  enum class Kind : std::uint8_t {
    Truncated,      // the bytes end inside an item (pos)
    Empty,          // the packet has no bytes
    NotPacket,      // neither "/" nor "#bundle" begins it
    BadPadding,     // a padding byte after a string's NUL or a blob's bytes is not zero (pos)
    BadUtf8,        // a string is not UTF-8 (pos: its first byte that is not)
    NoTypeTags,     // bytes follow the address but do not begin with a "," string (pos)
    UnknownTag,     // a type tag outside the ten read (tag, pos: of the tag character)
    BadSize,        // a negative blob size, or a bundle element size negative or not a multiple of 4 (pos)
    TrailingBytes,  // bytes follow a message's last argument (pos: the first of them)
    TooDeep,        // the packet lies deeper than kMaxDepth
  };

  Kind kind = Kind::Empty;
  std::size_t pos = 0;  // 0 for the kinds that carry no position
  char tag = 0;         // UnknownTag only

  static WireError at(Kind k, std::size_t p) { return {k, p, 0}; }
  bool operator==(const WireError&) const = default;
};

// The name of an error kind ("Truncated", "BadSize", ...), for diagnostics.
const char* kind_name(WireError::Kind k);

// Parses one packet lying at `depth` (0 for a received datagram).
Result<Packet, WireError> parse_at_depth(std::span<const std::uint8_t> bytes, std::size_t depth);

}  // namespace dorvek::osc
