#pragma once
// The walker the step sequencers share: a clock follower (rising edges, the measured period, the
// in-step fraction) with a play head, and `StepLane`, which reads a lane either from its step
// array or from a shape (a gesture sequence) written over it. Also the default lanes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vesk_contract/gesture.hpp"
#include "vesk_node/node.hpp"

namespace vesk::nodes::seq {

namespace defaults {
// cv lanes: 1, 0.35, 0.7, 0.15, 0.9, 0.5, 0.25.
extern const std::array<float, 7> VALUES;
// Pitch lanes: A, C, D, E, G as octaves from A4.
extern const std::array<float, 5> PITCH;
// Gate chances.
extern const std::array<float, 8> GATES;
// `step_seq`: a rise and fall.
extern const std::array<float, 8> DEFAULT_STEPS;
}  // namespace defaults

// Which way a head walks: 0 up, 1 down, 2 bounce (each end played once per turn).
enum class Direction : uint8_t { Up = 0, Down = 1, Bounce = 2 };

// A clock follower with a play head. A rising edge is a sample above 0.5 after one that was not;
// the period is the number of samples strictly between the last two edges.
struct Follower {
  uint64_t head = 0;
  uint64_t pulses = 0;  // pulses counted within the current step
  float since = 0;      // samples since the last rising edge (capped at 1e9)
  float period = 0;     // 0 until measured
  bool gate_high = false;
  bool measurable = false;
  bool started = false;
  bool ascending = true;

  struct Edge {
    bool pulse = false;    // a rising edge arrived while the pass length was above 0
    bool stepped = false;  // the head moved to a new step or started
  };

  // One clock sample x over a pass of `pass` steps, `expand` pulses per step.
  // audio thread: no lock, no allocation
  Edge advance(float x, uint64_t pass, uint64_t expand, Direction direction) noexcept;
  // The head's next step in a direction, without changing the bounce direction.
  uint64_t next(uint64_t pass, Direction direction) const noexcept;
  // samples since edge ÷ period, clamped to 0..1 and capped at (period − 1) ÷ period; 0 unmeasured.
  float fraction() const noexcept;
  // Back to the waiting state (head 0, not started, ascending).
  void clear() noexcept;
};

// What one lane of steps holds: its values, an optional shape played over them, and a shape that
// was set aside on the audio thread, kept until it can be freed elsewhere.
struct LaneContent {
  std::vector<float> values;
  std::optional<Sequence> shape;
  std::optional<Sequence> parked;

  // Room for the largest array, so that replacing the values never allocates.
  static LaneContent with_room();
  // Exchanges two contents without allocating or freeing.
  friend void swap(LaneContent& a, LaneContent& b) noexcept {
    a.values.swap(b.values);
    a.shape.swap(b.shape);
    a.parked.swap(b.parked);
  }
};

// Content for one lane, prepared off the audio thread.
class PreparedShape final : public Prepared {
 public:
  PreparedShape(uint16_t control, const Sequence& shape) : Prepared(control), shape(shape) {}
  std::optional<Sequence> shape;   // in: the new shape; out: the one replaced
  std::optional<Sequence> parked;  // out: a shape that was set aside
};

class StepLane {
 public:
  // A lane holding `values`, with room for 64.
  explicit StepLane(std::span<const float> values);

  // The value at the head, the head after this sample, and the edge facts.
  struct Result {
    float value = 0;
    uint64_t head = 0;
    bool pulse = false;
    bool stepped = false;
    bool gate_high = false;
  };

  // One sample of the walk: `expand` 1..8 pulses per step, a direction, a pass of `span` steps,
  // and glide (an array lane moves toward the next step's value, arriving on its edge).
  // audio thread: no lock, no allocation
  Result walk(uint64_t expand, Direction direction, uint64_t span, float clock, bool glide) noexcept;
  // The simple walk: up, one pulse per step, the lane's own length, no glide.
  // audio thread: no lock, no allocation
  Result step(float clock) noexcept;

  // −1 before the first pulse or with a pass of 0 steps, else head ÷ pass length.
  // audio thread: no lock, no allocation
  float phase() const noexcept;

  // Replaces the values (at most 64 kept) and stops playing any shape; the head stays.
  // audio thread: no lock, no allocation
  void set_values(std::span<const float> values) noexcept;
  // Plays a copy of the shape over the values. Control thread only.
  void set_shape(const Sequence& shape);
  // Takes a prepared shape in; the prepared object then holds what was replaced.
  // audio thread: no lock, no allocation
  void swap_shape(PreparedShape& prepared) noexcept;

  // Clears the walker (head 0, not started, ascending); the content stays.
  // audio thread: no lock, no allocation
  void clear() noexcept;

  // The lane's length: the shape's step count when a shape plays, else the number of values.
  size_t length() const noexcept;
  // The pass length: the span asked for last, else the length.
  uint64_t pass() const noexcept;

  LaneContent& content() noexcept { return content_; }
  const LaneContent& content() const noexcept { return content_; }
  const Follower& follower() const noexcept { return follow_; }

 private:
  float value_at(uint64_t expand, Direction direction, bool glide) const noexcept;

  std::optional<uint64_t> span_;
  LaneContent content_;
  Follower follow_;
};

}  // namespace vesk::nodes::seq
