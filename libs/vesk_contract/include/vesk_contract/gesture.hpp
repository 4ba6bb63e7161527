#pragma once
// Gestures: timed performances over a running patch. A gesture holds lanes (each moves one knob,
// one cable's depth or one macro slot along a Sequence) and an optional score of notes, all on one
// clock. Everything here is a plain value that owns its lists and texts; copies are deep.
//
// JSON forms (the only stored form): optional keys are written only when present, null reads as
// absent, unknown keys are skipped, a repeated key is refused.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/schema_fwd.hpp"
#include "vesk_contract/sequence_space.hpp"

namespace vesk {

// How one segment between two values is traversed. JSON "lin", "exp", "log", "step", "nat".
enum class Curve : uint8_t { Lin, Exp, Log, Step, Nat };
// Waveform of a generator lane. JSON "sine", "tri", "saw", "ramp", "square", "sh".
enum class LfoShape : uint8_t { Sine, Tri, Saw, Ramp, Square, Sh };
// What happens to a knob when the lane that drove it ends. JSON "restore", "hold".
enum class Release : uint8_t { Restore, Hold };
// Unit of a gesture's times and generator rates. JSON "s", "beats".
enum class TimeUnits : uint8_t { Seconds, Beats };

std::string_view curve_name(Curve c);
std::string_view lfo_shape_name(LfoShape s);
std::string_view release_name(Release r);
std::string_view time_units_name(TimeUnits u);

// One breakpoint. With a curve it is the `Curved` case ([t, value, curve]): the curve of the
// segment arriving at this point. Without, the `Plain` case ([t, value]): the lane's default curve
// applies.
struct Point {
  float t = 0;      // time in the sequence's units
  float value = 0;
  std::optional<Curve> curve;

  static Point plain(float t, float value) { return {t, value, std::nullopt}; }
  static Point curved(float t, float value, Curve c) { return {t, value, c}; }
  bool is_curved() const { return curve.has_value(); }
  bool operator==(const Point&) const = default;
};

// A single sweep from `from` (absent: the target's current value) to `to`.
struct SequenceRamp {
  std::optional<float> from;
  float to = 0;
  std::optional<float> at;     // start time; absent means 0
  float dur = 0;               // length
  std::optional<Curve> curve;  // absent means lin
  bool operator==(const SequenceRamp&) const = default;
};
// A breakpoint list in time order.
struct SequencePoints {
  std::vector<Point> points;
  std::optional<Curve> curve;  // default curve for plain points; absent means lin
  bool operator==(const SequencePoints&) const = default;
};
// A generator.
struct SequenceLfo {
  std::optional<LfoShape> shape;  // absent means sine
  float rate_hz = 0;              // cycles per time unit
  std::optional<float> center;    // absent: the target's current value
  float depth = 0;                // excursion either side of the centre
  std::optional<float> phase;     // starting phase in cycles; absent means 0
  std::optional<float> at;        // start time; absent means 0
  float dur = 0;                  // length
  bool operator==(const SequenceLfo&) const = default;
};

// The times a sequence spans, produced lazily (nothing is allocated): every breakpoint's time in
// list order, or a ramp's or generator's start and end. Borrows the sequence it came from.
class SequenceTimes {
 public:
  class iterator {
   public:
    using value_type = float;
    using difference_type = std::ptrdiff_t;
    float operator*() const noexcept { return owner_->at(i_); }
    iterator& operator++() noexcept {
      ++i_;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const iterator& o) const noexcept { return i_ == o.i_; }

   private:
    friend class SequenceTimes;
    iterator(const SequenceTimes* owner, size_t i) : owner_(owner), i_(i) {}
    const SequenceTimes* owner_ = nullptr;
    size_t i_ = 0;
  };

  // Breakpoint times.
  SequenceTimes(const Point* points, size_t count) noexcept : points_(points), count_(count) {}
  // A start and an end.
  SequenceTimes(float start, float end) noexcept : count_(2), span_{start, end} {}

  iterator begin() const noexcept { return {this, 0}; }
  iterator end() const noexcept { return {this, count_}; }
  size_t size() const noexcept { return count_; }
  float at(size_t i) const noexcept;

 private:
  const Point* points_ = nullptr;
  size_t count_ = 0;
  float span_[2] = {0, 0};
};

// How one value moves over time, independent of what it drives. JSON: an object tagged by "type"
// ("ramp", "points" or "lfo"), written first, then the variant's keys.
struct Sequence {
  using Ramp = SequenceRamp;
  using Points = SequencePoints;
  using Lfo = SequenceLfo;

  std::variant<Ramp, Points, Lfo> kind;

  Sequence() = default;
  Sequence(Ramp r) : kind(std::move(r)) {}
  Sequence(Points p) : kind(std::move(p)) {}
  Sequence(Lfo l) : kind(std::move(l)) {}

  // The JSON tag: "ramp", "points" or "lfo".
  std::string_view type_name() const;
  bool operator==(const Sequence&) const = default;

  // Evaluation over time (sampling.cpp). Sampling knows no target: an absent ramp start or
  // generator centre counts as 0.

  // The value at time t.
  // audio thread: no lock, no allocation
  float sample(float t) const noexcept;
  // The times it spans, in order (borrows this sequence).
  SequenceTimes times() const noexcept;
  // A copy whose time axis is multiplied by numerator ÷ denominator (a generator's rate divided by
  // it, so it completes the same cycles); an unchanged copy unless both are finite and above 0.
  Sequence time_ratio(float numerator, float denominator) const;
  // A copy whose times are rounded to whole units, halves away from zero.
  Sequence time_rounded() const;
};

// One trajectory: a binding (exactly one of `param` and `edge`, checked by whoever resolves the
// lane) plus its Sequence, whose keys sit flat beside the binding keys in JSON.
struct Lane {
  std::optional<std::string> param;   // "7:0.cutoff" or "macro.3"
  std::optional<std::string> edge;    // "9:0.out -> 7:0.cutoff"
  std::optional<ValueSpace> offset;   // present: values are offsets in that space
  Sequence sequence;
  bool operator==(const Lane&) const = default;
};

// Why a lane has no usable binding.
enum class TargetError : uint8_t { NoTarget, BothTargets };
// The fixed sentence of each case.
std::string_view target_error_text(TargetError e);
// Neither or both of param and edge given: the error; exactly one: none.
std::optional<TargetError> lane_target_error(const Lane& lane);

// Velocity of a note that carries none.
inline constexpr float kNoteSpecDefaultVelocity = 0.8f;

// One scheduled note, in seconds. `velocity` is always written, null when absent.
struct NoteSpec {
  uint8_t key = 69;                 // MIDI key, 0..127 (a key above 127 is refused on reading)
  std::optional<float> velocity;    // 0..1; absent means 0.8
  float start_s = 0;                // note-on, seconds from the start
  float duration_s = 0;             // seconds from note-on to note-off
  bool operator==(const NoteSpec&) const = default;
};

struct Gesture {
  std::vector<Lane> lanes;
  std::optional<std::vector<NoteSpec>> notes;  // absent and empty are different values
  std::optional<TimeUnits> units;              // absent means seconds
  std::optional<Release> release;              // absent means restore
  bool operator==(const Gesture&) const = default;
};

// How a queued gesture repeats: once, a count of passes (at least 2), or forever.
struct LoopMode {
  enum class Kind : uint8_t { Once, Count, Forever };
  Kind kind = Kind::Once;
  uint32_t count = 1;  // the number of passes, for Count

  static LoopMode once() { return {Kind::Once, 1}; }
  static LoopMode passes(uint32_t n) { return n < 2 ? once() : LoopMode{Kind::Count, n}; }
  static LoopMode forever() { return {Kind::Forever, 1}; }

  // "once", "forever" or a decimal count (trimmed; "0" and "1" give once); nothing otherwise.
  static std::optional<LoopMode> parse(std::string_view text);
  // "once", the count ("3") or "forever".
  std::string name() const;
  // Asked when pass `pass` (0 is the first) has ended: whether another follows.
  bool repeats_after(uint32_t pass) const noexcept;
  bool operator==(const LoopMode&) const = default;
};

}  // namespace vesk

namespace dorvek::serial {

template <>
struct Serial<vesk::Curve> {
  static vesk::Curve read(In in);
  static void write(Writer& w, vesk::Curve c) { w.string(vesk::curve_name(c)); }
};
template <>
struct Serial<vesk::LfoShape> {
  static vesk::LfoShape read(In in);
  static void write(Writer& w, vesk::LfoShape s) { w.string(vesk::lfo_shape_name(s)); }
};
template <>
struct Serial<vesk::Release> {
  static vesk::Release read(In in);
  static void write(Writer& w, vesk::Release r) { w.string(vesk::release_name(r)); }
};
template <>
struct Serial<vesk::TimeUnits> {
  static vesk::TimeUnits read(In in);
  static void write(Writer& w, vesk::TimeUnits u) { w.string(vesk::time_units_name(u)); }
};
template <>
struct Serial<vesk::Point> {
  static vesk::Point read(In in);
  static void write(Writer& w, const vesk::Point& p);
};
template <>
struct Serial<vesk::Sequence> {
  static vesk::Sequence read(In in);
  static void write(Writer& w, const vesk::Sequence& s);
  // The variant's keys after "type", without the enclosing braces (a lane writes them flat).
  static void write_fields(Writer& w, const vesk::Sequence& s);
};
template <>
struct Serial<vesk::Lane> {
  static vesk::Lane read(In in);
  static void write(Writer& w, const vesk::Lane& l);
};
template <>
struct Serial<vesk::NoteSpec> {
  static vesk::NoteSpec read(In in);
  static void write(Writer& w, const vesk::NoteSpec& n);
};
template <>
struct Serial<vesk::Gesture> {
  static vesk::Gesture read(In in);
  static void write(Writer& w, const vesk::Gesture& g);
};

DORVEK_DECLARE_SCHEMA(vesk::Curve)
DORVEK_DECLARE_SCHEMA(vesk::LfoShape)
DORVEK_DECLARE_SCHEMA(vesk::Release)
DORVEK_DECLARE_SCHEMA(vesk::TimeUnits)
DORVEK_DECLARE_SCHEMA(vesk::Point)
DORVEK_DECLARE_SCHEMA(vesk::Sequence)
DORVEK_DECLARE_SCHEMA(vesk::Lane)
DORVEK_DECLARE_SCHEMA(vesk::NoteSpec)
DORVEK_DECLARE_SCHEMA(vesk::Gesture)

}  // namespace dorvek::serial
