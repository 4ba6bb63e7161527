#pragma once
// What a probe subscriber asks for and what it reads back: the subscription's id, the shape of the
// measurement (scalar cells only, or a picture, or a trace of min/max pairs), its state, and the
// min/max pair a trace carries.

#include <cstdint>
#include <variant>

namespace vesk::telemetry {

// A probe subscription's id; a registry never gives one twice.
using ProbeId = uint64_t;

// The channel a trace follows.
enum class ProbeChannel : uint8_t { Left = 0, Right = 1 };

// The state a subscription's status cell holds (2 exists but the probes never write it).
enum class ProbeStatus : uint8_t { Pending = 0, Bound = 1, Unused = 2, Missing = 3 };

// A window of samples reduced to its smallest and largest value.
struct MinMax {
  float min = 0;
  float max = 0;
  bool operator==(const MinMax&) const = default;
};

namespace shape {
struct Scalar {};
struct Spectrum {
  uint64_t size = 1024;
};
struct Scope {
  uint32_t millis = 20;  // sweep length
};
struct Xy {};
struct Levels {};
struct Trace {
  ProbeChannel channel = ProbeChannel::Left;
  uint32_t decimation = 1;
  uint64_t capacity = 1024;
};
}  // namespace shape

// What a probe measures besides its scalar cells; the alternatives' order is the stored kind number.
using ProbeShape = std::variant<shape::Scalar, shape::Spectrum, shape::Scope, shape::Xy, shape::Levels, shape::Trace>;

}  // namespace vesk::telemetry
