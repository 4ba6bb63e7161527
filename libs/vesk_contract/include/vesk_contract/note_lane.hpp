#pragma once
// Note lanes: a score of notes on a cycle, as a patch stores it for the note players. Each note is
// one event (an onset and a length), never an on/off pair, and may carry its own expression curves.
// Plain values; copies are deep. Also the small measurements the players and checks use.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/schema_fwd.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_contract/sequence_space.hpp"

namespace vesk {

// Velocity of a note that carries none.
inline constexpr float kDefaultVelocity = 0.8f;

// Where a per-note expression lands. JSON "pressure", "timbre", "tuning", "pan", "volume".
enum class ExprDest : uint8_t { Pressure, Timbre, Tuning, Pan, Volume };
std::string_view expr_dest_name(ExprDest d);   // "pressure"
std::string_view expr_dest_debug(ExprDest d);  // "Pressure"

// A per-note expression curve over the note's own life: times in [0, 1] of its length.
struct ExprLane {
  ExprDest dest = ExprDest::Pressure;
  std::vector<Point> points;
  std::optional<Curve> curve;  // default curve for plain points; absent means lin
  bool operator==(const ExprLane&) const = default;
};

// One note: on at `at`, off `len` later.
struct NoteEvent {
  float at = 0;     // onset: a whole tick on a metrical lane, a fraction in [0, 1) on a free one
  float len = 0;    // length as a delta from `at`; 0 means the note does not exist
  float pitch = 0;  // octaves relative to A4 (440·2^pitch Hz)
  std::optional<float> velocity;            // 0..1; absent means kDefaultVelocity
  std::optional<std::vector<ExprLane>> expr;  // absent and empty are different values
  bool operator==(const NoteEvent&) const = default;
};

// A note sounds when its onset is finite and its length finite and above 0.
bool sounds(const NoteEvent& n) noexcept;

// A note score bound to a player: the notes and the cycle they loop on.
struct NoteLane {
  uint32_t resolution = 0;            // ticks per cycle
  std::vector<NoteEvent> notes;       // the author's order; nothing sorts it
  Positions positions = Positions::Metrical;
  bool operator==(const NoteLane&) const = default;

  // 1 on a free lane, else the resolution (0 counting as 1).
  float cycle() const noexcept;
  // A copy with free positions: on a metrical lane every `at` and `len` divided by the cycle.
  NoteLane freed() const;
  // The first non-whole onset or length among sounding notes.
  std::optional<float> first_fractional() const;
  // The first onset or length that is not finite, among all notes.
  std::optional<float> first_non_finite() const;
  // The expression-lane count of the first sounding note carrying more than `limit`.
  std::optional<size_t> first_over_expr_lanes(size_t limit) const;
  // The most notes sounding at once, counting notes that wrap over the end of the cycle.
  size_t max_sounding() const;
};

// The first pair of sounding notes on the same key whose spans intersect: (key, later onset).
std::optional<std::pair<uint8_t, float>> first_overlap(const std::vector<NoteEvent>& notes);

// The MIDI key of a pitch: round(12·pitch + 69) clamped to 0..127; 69 when not finite.
// audio thread: no lock, no allocation
uint8_t pitch_key(float pitch) noexcept;
// The part of the pitch (octaves) that its key does not carry; 0 when not finite.
// audio thread: no lock, no allocation
float pitch_detune(float pitch) noexcept;

}  // namespace vesk

namespace dorvek::serial {

template <>
struct Serial<vesk::ExprDest> {
  static vesk::ExprDest read(In in);
  static void write(Writer& w, vesk::ExprDest d) { w.string(vesk::expr_dest_name(d)); }
};
template <>
struct Serial<vesk::ExprLane> {
  static vesk::ExprLane read(In in);
  static void write(Writer& w, const vesk::ExprLane& e);
};
template <>
struct Serial<vesk::NoteEvent> {
  static vesk::NoteEvent read(In in);
  static void write(Writer& w, const vesk::NoteEvent& n);
};
template <>
struct Serial<vesk::NoteLane> {
  static vesk::NoteLane read(In in);
  static void write(Writer& w, const vesk::NoteLane& l);
};

DORVEK_DECLARE_SCHEMA(vesk::ExprDest)
DORVEK_DECLARE_SCHEMA(vesk::ExprLane)
DORVEK_DECLARE_SCHEMA(vesk::NoteEvent)
DORVEK_DECLARE_SCHEMA(vesk::NoteLane)

}  // namespace dorvek::serial
