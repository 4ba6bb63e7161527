// The step walker: clock follower, play head and lane reading.

#include <algorithm>
#include <cmath>

#include "vesk_node/pattern.hpp"
#include "vesk_node/spec.hpp"
#include "vesk_nodes/seq.hpp"

namespace vesk::nodes::seq {

namespace defaults {
const std::array<float, 7> VALUES = {1.0f, 0.35f, 0.7f, 0.15f, 0.9f, 0.5f, 0.25f};
// In twelfths the entries are 0, 3, 5, 7 and 10.
const std::array<float, 5> PITCH = {0.0f, 0.25f, 5.0f / 12.0f, 7.0f / 12.0f, 10.0f / 12.0f};
const std::array<float, 8> GATES = {1.0f, 0.0f, 0.6f, 0.0f, 1.0f, 0.25f, 0.5f, 0.75f};
const std::array<float, 8> DEFAULT_STEPS = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f};
}  // namespace defaults

// ---- Follower ----

uint64_t Follower::next(uint64_t pass, Direction direction) const noexcept {
  // Tells where the head would go without moving it; value_at uses this as the glide target.
  if (pass == 0) return 0;
  switch (direction) {
    case Direction::Up:
      return (head + 1) % pass;
    case Direction::Down:
      // Adding pass first keeps the unsigned subtraction from wrapping: with pass 8, head 0 goes
      // to 7.
      return (pass + head - 1) % pass;
    case Direction::Bounce:
      if (pass == 1) return 0;
      // The end steps are not repeated: with pass 8 the head runs 6, 7, 6 at the top and 1, 0, 1
      // at the bottom.
      if (ascending) return head + 1 >= pass ? head - 1 : head + 1;
      return head == 0 ? 1 : head - 1;
  }
  return 0;
}

// Takes one clock sample per call. A rise above 0.5 from a low gate is a pulse, which may move the
// head; other calls only count the time since the last pulse.
Follower::Edge Follower::advance(float x, uint64_t pass, uint64_t expand, Direction direction) noexcept {
  Edge e;
  if (x > 0.5f && !gate_high) {
    gate_high = true;
    // The first pulse after a clear has no earlier one to measure from, so it only starts the
    // count.
    if (measurable && since > 0) period = since;
    measurable = true;
    since = 0;
    if (pass > 0) {
      // The first pulse sounds the entry step instead of moving past it: the last step for Down,
      // otherwise step 0.
      if (!started) {
        head = direction == Direction::Down ? pass - 1 : 0;
        started = true;
        ascending = true;
        pulses = 0;
        // The head moves on every expand-th pulse. With expand 3, two pulses raise the count to 1
        // and 2, and the third moves the head and resets it.
        e.stepped = true;
      } else if (pulses + 1 >= expand) {
        // Bounce is spelled out here because turning round must also flip ascending, which the
        // const next cannot do.
        if (direction == Direction::Bounce && pass > 1) {
          if (ascending) {
            if (head + 1 >= pass) {
              ascending = false;
              head = head - 1;
            } else {
              head = head + 1;
            }
          } else if (head == 0) {
            ascending = true;
            head = 1;
          } else {
            head = head - 1;
          }
        } else {
          head = next(pass, direction);
        }
        pulses = 0;
        e.stepped = true;
      } else {
        pulses += 1;
      }
      // The pass can shrink between calls, so the head is brought back into range.
      head %= pass;
      e.pulse = true;
    }
    return e;
  }
  // A gate held high also ends up here and stays recorded as high, so a long pulse counts once.
  gate_high = x > 0.5f;
  since = std::min(since + 1.0f, 1e9f);
  if (pass > 0) head %= pass;
  return e;
}

// Progress through the current clock period, held below 1 so that a late clock never reads as a
// full step. With a period of 4, a count of 2 gives 0.5 and a count of 10 stays at 0.75. Until a
// period is measured it is 0.
float Follower::fraction() const noexcept {
  if (!(period > 0)) return 0.0f;
  const float cap = std::max(period - 1.0f, 0.0f) / period;
  const float ratio = since / period;
  if (std::isnan(ratio)) return cap;
  return std::min(std::clamp(ratio, 0.0f, 1.0f), cap);
}

void Follower::clear() noexcept { *this = Follower{}; }

// ---- StepLane ----

LaneContent LaneContent::with_room() {
  LaneContent c;
  // Room taken up front lets set_values copy on the audio thread without allocating.
  c.values.reserve(MAX_ARRAY_LEN);
  return c;
}

StepLane::StepLane(std::span<const float> values) : content_(LaneContent::with_room()) {
  set_values(values);
}

void StepLane::set_values(std::span<const float> values) noexcept {
  // Values beyond the reserved room are dropped, since growing the vector would allocate.
  const size_t n = std::min(values.size(), content_.values.capacity());
  content_.values.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
  // The shape stops playing but is not freed here: it waits in the parked slot until a shape is
  // set or swapped in off the audio thread. (A shape only comes in through those calls, which empty
  // the parked slot, so the slot is free whenever a shape plays.)
  if (content_.shape) content_.parked.swap(content_.shape);
}

// Copies the new shape and frees the parked one, so it belongs off the audio thread.
void StepLane::set_shape(const Sequence& shape) {
  content_.shape = shape;
  content_.parked.reset();
}

// Only exchanges contents: the old shape, and a parked one if present, leave in `prepared` to be
// freed by whoever owns it.
void StepLane::swap_shape(PreparedShape& prepared) noexcept {
  content_.shape.swap(prepared.shape);
  if (content_.parked) content_.parked.swap(prepared.parked);
}

void StepLane::clear() noexcept { follow_.clear(); }

size_t StepLane::length() const noexcept {
  return content_.shape ? sequence_steps(*content_.shape) : content_.values.size();
}

uint64_t StepLane::pass() const noexcept { return span_ ? *span_ : length(); }

// Reads -1 before the first pulse or with nothing to play; otherwise head over pass, so head 2 of
// 8 gives 0.25.
float StepLane::phase() const noexcept {
  const uint64_t o = pass();
  if (!follow_.started || o == 0) return -1.0f;
  return static_cast<float>(follow_.head) / static_cast<float>(o);
}

float StepLane::value_at(uint64_t expand, Direction direction, bool glide) const noexcept {
  const size_t m = length();
  if (m == 0) return 0.0f;
  const float frac = follow_.fraction();
  // Spreads progress over all the pulses of an expanded step: half way through the second of two
  // gives (0.5 + 1) / 2 = 0.75. expand must be at least 1, which both callers ensure.
  const float c = std::clamp((frac + static_cast<float>(follow_.pulses)) / static_cast<float>(expand), 0.0f, 1.0f);
  // The span can exceed the lane, which then repeats: head 9 over 8 values reads value 1.
  const uint64_t at = follow_.head % m;
  if (content_.shape) return sample_head(*content_.shape, at, c);
  const float v = content_.values[at];
  if (!glide) return v;
  const uint64_t n = follow_.next(pass(), direction) % m;
  return v + c * (content_.values[n] - v);
}

StepLane::Result StepLane::walk(uint64_t expand, Direction direction, uint64_t span, float clock,
                                bool glide) noexcept {
  // Must be stored before pass() is called, which reads it.
  span_ = span;
  expand = std::max<uint64_t>(expand, 1);
  const Follower::Edge e = follow_.advance(clock, pass(), expand, direction);
  return {value_at(expand, direction, glide), follow_.head, e.pulse, e.stepped, follow_.gate_high};
}

StepLane::Result StepLane::step(float clock) noexcept {
  // Drops a span left by walk, so the pass is the lane's own length again.
  span_.reset();
  const Follower::Edge e = follow_.advance(clock, pass(), 1, Direction::Up);
  return {value_at(1, Direction::Up, false), follow_.head, e.pulse, e.stepped, follow_.gate_high};
}

}  // namespace vesk::nodes::seq
