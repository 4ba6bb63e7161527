#pragma once
// The gesture builder checks the numbers of a gesture's lanes and notes and turns them into
// compiled lanes and note edges, seconds becoming frames at the clock's rate. The compiler drives
// it: it resolves each lane's target, converts beats to seconds, calls `ramp`, `points` or `lfo`
// per lane, then `notes` and `build`. Every refusal names the field, the value and the allowed
// range, and leaves the builder as it was. Any thread but the audio thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_engine/runtime/gesture.hpp"

namespace vesk {

struct GestureError {
  enum class Kind : uint8_t { InvalidField, OutOfRange, NotIncreasing, TooFewPoints, TooMany, Empty };
  Kind kind = Kind::Empty;
  std::string field;     // InvalidField, OutOfRange: "to", "points[t]" …
  std::string value;     // InvalidField, OutOfRange
  std::string expected;  // InvalidField
  std::string lo, hi;    // OutOfRange
  std::string t;         // NotIncreasing
  std::string what;      // TooMany: "lanes", "points in one lane", "note edges in one gesture"
  uint64_t got = 0, limit = 0;  // TooMany

  // "gesture lane field \"to\" = 30000 is outside the allowed range [20, 20000]" …
  std::string message() const;
  bool operator==(const GestureError&) const = default;
};

// The value when it is finite and inside [lo, hi] (the bounds ordered first; a bound that is not a
// number yields to the other), else the refusal naming the field.
dorvek::Result<float, GestureError> in_range(std::string_view field, float value, float lo, float hi);

class GestureBuilder {
 public:
  static constexpr size_t kMaxPoints = 512;

  // A breakpoint: time in seconds, value, and the curve of the segment arriving at it.
  struct Breakpoint {
    float t = 0;
    float value = 0;
    std::optional<Curve> curve;
  };

  GestureBuilder(LoopMode loop_mode, float sample_rate, bool hold)
      : loop_mode_(loop_mode), sample_rate_(sample_rate), hold_(hold) {}

  // One lane moving from `from` (absent: the target's value, or 0 when summed) to `to` over
  // [at, at + dur) seconds.
  dorvek::Result<dorvek::Ok, GestureError> ramp(const LaneTarget& target, std::optional<float> from, float to,
                                                float at, float dur, Curve curve);
  // One lane through 2..512 breakpoints in strictly increasing frame order.
  dorvek::Result<dorvek::Ok, GestureError> points(const LaneTarget& target, std::span<const Breakpoint> breakpoints,
                                                  Curve default_curve);
  // One generator lane; `depth` is in travel units (natural units on a natural-summed lane).
  dorvek::Result<dorvek::Ok, GestureError> lfo(const LaneTarget& target, LfoShape shape, std::optional<float> center,
                                               float rate_hz, float depth, float phase, float at, float dur);
  // Replaces the notes: at most 512 edges; keys above 127 dropped; sorted by frame, offs first.
  dorvek::Result<dorvek::Ok, GestureError> notes(std::vector<NoteEdge> edges);
  // The compiled gesture, or `Empty` without lanes and notes.
  dorvek::Result<CompiledGesture, GestureError> build(uint64_t id) &&;

  const std::vector<CompiledLane>& lanes() const noexcept { return lanes_; }

 private:
  uint64_t frames(float seconds) const noexcept;
  dorvek::Result<dorvek::Ok, GestureError> push(CompiledLane lane);

  std::vector<CompiledLane> lanes_;
  std::vector<NoteEdge> notes_;
  LoopMode loop_mode_;
  float sample_rate_;
  bool hold_;
};

}  // namespace vesk
