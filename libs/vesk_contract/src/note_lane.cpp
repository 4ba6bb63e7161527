/*
 * Measures note lanes, maps pitches to keys, and carries notes and their expression curves to and
 * from JSON. Most measurements first ask sounds() which notes count and cycle() how long the loop
 * is, so both metrical ticks and free fractions pass through the same code. Pitch becomes a key
 * plus a remainder, and overlaps are judged by that key. Record tables drive the reading and the
 * schemas, but the lane itself is written by hand so that the default positions can be left out.
 */
#include "vesk_contract/note_lane.hpp"

#include <algorithm>
#include <cmath>

#include "dorvek_serial/schema.hpp"
#include "note_lane_docs.hpp"
#include "schema_util.hpp"
#include "text_util.hpp"

namespace vesk {

namespace {
// Both tables are indexed by ExprDest, and the reader casts an index of this one back to it, so
// their order must match the enumerators.
constexpr std::string_view kDestNames[] = {"pressure", "timbre", "tuning", "pan", "volume"};
constexpr std::string_view kDestDebug[] = {"Pressure", "Timbre", "Tuning", "Pan", "Volume"};

// The floor-style remainder of x over c: in [0, c) for a positive c.
float wrap(float x, float c) {
  // std::fmod keeps the sign of x: -1 over 4 gives -1, and adding 4 makes it 3.
  float r = std::fmod(x, c);
  if (r < 0) r += c;
  return r;
}

// An infinity passes this test and a NaN fails it, so the caller filters with sounds() first.
bool whole(float x) { return x == std::trunc(x); }
}  // namespace

std::string_view expr_dest_name(ExprDest d) { return kDestNames[static_cast<size_t>(d)]; }
std::string_view expr_dest_debug(ExprDest d) { return kDestDebug[static_cast<size_t>(d)]; }

// A note of zero or negative length is treated as absent, as is one with a NaN or infinite
// position.
bool sounds(const NoteEvent& n) noexcept {
  return std::isfinite(n.at) && std::isfinite(n.len) && n.len > 0;
}

// ---- Measurements ---------------------------------------------------------------------------

float NoteLane::cycle() const noexcept {
  if (positions == Positions::Free) return 1.0f;
  // A resolution of 0 counts as 1, so freed() never divides by zero and wrap() gets a positive
  // cycle.
  return resolution == 0 ? 1.0f : static_cast<float>(resolution);
}

NoteLane NoteLane::freed() const {
  if (positions == Positions::Free) return *this;
  NoteLane out = *this;
  out.positions = Positions::Free;
  // Asked of this lane, which is still metrical; out is already marked free and would answer 1.
  // With resolution 16, a note at 4 with length 2 becomes 0.25 and 0.125.
  const float c = cycle();
  for (auto& n : out.notes) {
    n.at /= c;
    n.len /= c;
  }
  return out;
}

// Gives the offending value itself, onset before length, from the first sounding note that has
// one.
std::optional<float> NoteLane::first_fractional() const {
  for (const auto& n : notes) {
    if (!sounds(n)) continue;
    if (!whole(n.at)) return n.at;
    if (!whole(n.len)) return n.len;
  }
  return std::nullopt;
}

// Does not filter with sounds(), which would skip exactly the notes sought here. The result is
// itself NaN or infinite, so test whether it is present and do not compare it.
std::optional<float> NoteLane::first_non_finite() const {
  for (const auto& n : notes) {
    if (!std::isfinite(n.at)) return n.at;
    if (!std::isfinite(n.len)) return n.len;
  }
  return std::nullopt;
}

// Returns how many lanes the first offending note has, not its index. Exactly limit lanes are
// still accepted.
std::optional<size_t> NoteLane::first_over_expr_lanes(size_t limit) const {
  for (const auto& n : notes) {
    if (!sounds(n) || !n.expr) continue;
    if (n.expr->size() > limit) return n.expr->size();
  }
  return std::nullopt;
}

// Finds the largest number of notes held at once in the looping lane. The count can only rise
// where a note starts, so checking each onset is enough; the work grows with the square of the
// note count.
size_t NoteLane::max_sounding() const {
  const float c = cycle();
  struct Span {
    float start;
    float length;
  };
  std::vector<Span> spans;
  spans.reserve(notes.size());
  for (const auto& n : notes) {
    if (!sounds(n)) continue;
    if (positions == Positions::Free) {
      spans.push_back({wrap(n.at, c), std::min(n.len, c)});
    } else {
      // A metrical note holds at least one tick and at most the whole cycle, so a length of 0.3
      // counts as 1. The bounds are valid because cycle() is at least 1 here.
      const float length = std::clamp(detail::round_half_away(n.len), 1.0f, c);
      spans.push_back({wrap(detail::round_half_away(n.at), c), length});
    }
  }
  size_t best = 0;
  for (const auto& i : spans) {
    // A note j is held at the start of i when its length exceeds the distance from its own start,
    // measured around the loop. In a cycle of 16, a note at 14 with length 4 still covers tick 0,
    // since wrap(0 - 14) is 2. Each note counts itself, and one ending exactly there does not
    // count.
    size_t count = 0;
    for (const auto& j : spans)
      if (j.length > wrap(i.start - j.start, c)) ++count;
    best = std::max(best, count);
  }
  return best;
}

// Takes the first clashing pair in list order, which need not be the earliest in time. Positions
// are compared as written, without wrapping around a cycle.
std::optional<std::pair<uint8_t, float>> first_overlap(const std::vector<NoteEvent>& notes) {
  for (size_t i = 0; i < notes.size(); ++i) {
    const NoteEvent& a = notes[i];
    if (!sounds(a)) continue;
    const uint8_t key = pitch_key(a.pitch);
    for (size_t j = i + 1; j < notes.size(); ++j) {
      const NoteEvent& b = notes[j];
      if (!sounds(b) || pitch_key(b.pitch) != key) continue;
      // Notes that only touch do not overlap: 0 with length 4 and a second at 4 are fine, but a
      // second at 3 returns 3, where the overlap begins.
      if (b.at < a.at + a.len && a.at < b.at + b.len) return std::pair{key, std::max(a.at, b.at)};
    }
  }
  return std::nullopt;
}

uint8_t pitch_key(float pitch) noexcept {
  // A4 is pitch 0 and key 69, so one octave up gives 81 and 1/12 gives 70.
  const float k = detail::round_half_away(12.0f * pitch + 69.0f);
  // Has to come before the cast, since converting a NaN to an integer is undefined. A pitch so
  // large that the product overflows also lands on 69.
  if (!std::isfinite(k)) return 69;
  return static_cast<uint8_t>(std::clamp(k, 0.0f, 127.0f));
}

// What the rounded key leaves over, in octaves, so key and detune together give the pitch back.
// Beyond the key range it grows large: pitch 10 clamps to key 127 and leaves about 5.17.
float pitch_detune(float pitch) noexcept {
  if (!std::isfinite(pitch)) return 0.0f;
  const float k = static_cast<float>(pitch_key(pitch));
  return pitch - (k - 69.0f) / 12.0f;
}

}  // namespace vesk

// ---- JSON -----------------------------------------------------------------------------------

namespace dorvek::serial {

namespace {

using namespace vesk::docs;

// Null counts as absent: the default, metrical.
vesk::Positions read_positions(In in) {
  if (in.node.is_null()) return vesk::Positions::Metrical;
  return serial::read<vesk::Positions>(in);
}

constexpr auto kExprLane = record<vesk::ExprLane>(
    "ExprLane", kDocExprLane, field("dest", &vesk::ExprLane::dest, kDocExprLane_dest),
    field("points", &vesk::ExprLane::points, kDocExprLane_points),
    defaulted("curve", &vesk::ExprLane::curve, kDocExprLane_curve));

constexpr auto kNoteEvent = record<vesk::NoteEvent>(
    "NoteEvent", kDocNoteEvent, field("at", &vesk::NoteEvent::at, kDocNoteEvent_at),
    field("len", &vesk::NoteEvent::len, kDocNoteEvent_len),
    field("pitch", &vesk::NoteEvent::pitch, kDocNoteEvent_pitch),
    defaulted("velocity", &vesk::NoteEvent::velocity, kDocNoteEvent_velocity),
    defaulted("expr", &vesk::NoteEvent::expr, kDocNoteEvent_expr));

// Serves the reader and the schema, but not the writer below, which must be extended by hand when
// a field is added.
constexpr auto kNoteLane = record<vesk::NoteLane>(
    "NoteLane", kDocNoteLane, field("resolution", &vesk::NoteLane::resolution, kDocNoteLane_resolution),
    field("notes", &vesk::NoteLane::notes, kDocNoteLane_notes),
    defaulted("positions", &vesk::NoteLane::positions, kDocNoteLane_positions).reading(read_positions));

}  // namespace

vesk::ExprDest Serial<vesk::ExprDest>::read(In in) {
  return static_cast<vesk::ExprDest>(read_unit_enum(in, vesk::kDestNames));
}

vesk::ExprLane Serial<vesk::ExprLane>::read(In in) { return read_record(in, kExprLane); }
void Serial<vesk::ExprLane>::write(Writer& w, const vesk::ExprLane& e) {
  write_record_present(w, kExprLane, e);
}

vesk::NoteEvent Serial<vesk::NoteEvent>::read(In in) { return read_record(in, kNoteEvent); }
void Serial<vesk::NoteEvent>::write(Writer& w, const vesk::NoteEvent& n) {
  write_record_present(w, kNoteEvent, n);
}

vesk::NoteLane Serial<vesk::NoteLane>::read(In in) { return read_record(in, kNoteLane); }
void Serial<vesk::NoteLane>::write(Writer& w, const vesk::NoteLane& l) {
  w.begin_object();
  w.key("resolution");
  w.uint(l.resolution);
  w.key("notes");
  Serial<std::vector<vesk::NoteEvent>>::write(w, l.notes);
  if (l.positions == vesk::Positions::Free) {  // metrical, the default, is left out
    w.key("positions");
    Serial<vesk::Positions>::write(w, l.positions);
  }
  w.end_object();
}

// ---- Schemas --------------------------------------------------------------------------------

std::string Schema<vesk::ExprDest>::name() { return "ExprDest"; }
std::string Schema<vesk::ExprDest>::id() { return "vesk_contract::sequence::ExprDest"; }
// The names repeat kDestNames and have to be kept equal to it, or the schema would promise names
// the reader refuses.
nlohmann::json Schema<vesk::ExprDest>::build(SchemaGen&) {
  return vesk::detail::string_choice({{"pressure", kDocExprDest_pressure},
                                      {"timbre", kDocExprDest_timbre},
                                      {"tuning", kDocExprDest_tuning},
                                      {"pan", kDocExprDest_pan},
                                      {"volume", kDocExprDest_volume}},
                                     kDocExprDest);
}

std::string Schema<vesk::ExprLane>::name() { return "ExprLane"; }
std::string Schema<vesk::ExprLane>::id() { return "vesk_contract::sequence::ExprLane"; }
nlohmann::json Schema<vesk::ExprLane>::build(SchemaGen& g) { return record_schema(g, kExprLane); }

std::string Schema<vesk::NoteEvent>::name() { return "NoteEvent"; }
std::string Schema<vesk::NoteEvent>::id() { return "vesk_contract::sequence::NoteEvent"; }
nlohmann::json Schema<vesk::NoteEvent>::build(SchemaGen& g) { return record_schema(g, kNoteEvent); }

std::string Schema<vesk::NoteLane>::name() { return "NoteLane"; }
std::string Schema<vesk::NoteLane>::id() { return "vesk_contract::sequence::NoteLane"; }
nlohmann::json Schema<vesk::NoteLane>::build(SchemaGen& g) {
  nlohmann::json s = record_schema(g, kNoteLane);
  // States the default that the reader assumes for null and that the writer leaves out.
  s["properties"]["positions"]["default"] = "metrical";
  return s;
}

}  // namespace dorvek::serial
