#pragma once
// The values of the OSC library: a received packet (a message or a bundle of further packets) and
// the arguments of a message. A packet owns all its text, bytes and elements, so it moves whole
// from the thread that received it to the one that acts on it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace dorvek::osc {

// An OSC time tag ("t" argument), carried exactly as on the wire and never interpreted.
struct TimeTag {
  std::uint64_t bits = 0;
  bool operator==(const TimeTag&) const = default;
};

// The "N" argument.
struct Nil {
  bool operator==(const Nil&) const = default;
};

using Blob = std::vector<std::uint8_t>;

// One argument. The alternatives stand in the order of `ValueKind`: "i", "f", "s", "b", "h", "d",
// "t", "T"/"F", "N".
using Value = std::variant<std::int32_t, float, std::string, Blob, std::int64_t, double, TimeTag,
                           bool, Nil>;

enum class ValueKind : std::uint8_t { Int, Float, String, Blob, Long, Double, Time, Bool, Nil };

inline ValueKind kind_of(const Value& v) { return static_cast<ValueKind>(v.index()); }

// A message: its address exactly as received (it begins with "/" and may hold pattern characters)
// and its arguments in type-tag order (none when the message has no type tag string, or only ",").
struct Message {
  std::string address;
  std::vector<Value> args;

  bool operator==(const Message&) const = default;
};

struct Packet;

// A bundle: its time tag exactly as on the wire and its elements in wire order (possibly none).
struct Bundle {
  std::uint64_t time = 0;
  std::vector<Packet> elements;

  bool operator==(const Bundle&) const;
};

// One message of a packet with the time tag of the innermost bundle holding it (none for a bare
// message). The message lives inside the packet it came from.
struct TimedMessage {
  std::optional<std::uint64_t> time;
  const Message* message = nullptr;
};

struct Packet {
  std::variant<Message, Bundle> body;

  bool is_message() const { return body.index() == 0; }
  const Message* message() const { return std::get_if<Message>(&body); }
  const Bundle* bundle() const { return std::get_if<Bundle>(&body); }

  // Every message of the packet, depth-first in wire order: a bundle's messages carry its own time
  // tag (an inner bundle's replaces the outer one's for the inner bundle's messages).
  std::vector<TimedMessage> messages() const;

  bool operator==(const Packet&) const = default;
};

inline bool Bundle::operator==(const Bundle& o) const {
  return time == o.time && elements == o.elements;
}

}  // namespace dorvek::osc
