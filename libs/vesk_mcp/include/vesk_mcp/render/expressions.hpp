#pragma once
// Per-note expressions of an offline render: the expression content of a Kavel score becomes
// note-expression events, each giving one destination (pressure or tuning) of one scheduled note a
// value at one audio frame, applied by the render to the voice that plays that note.
//
// Three kinds of content feed it: per-note lanes of the composite form (`pitch_bends`,
// `pressures`), per-note raw events (`per_note_pitch_bend`, `per_note_pressure`, `poly_pressure`),
// and channel-wide events (`pitch_bend`, `pressure`), held values summed onto every note sounding
// on their channel. Pitch travels in octaves, pressure as 0..1.
//
// A point lands on the note of its channel and key whose span holds its beat (both ends
// inclusive): a note still sounding after it beats one ending there, then the later start, then
// the later note. Points that land nowhere and channel-wide events on a channel without notes are
// counted and reported as warning sentences; nothing here fails.
//
// One `Expressions` serves one score translation on the thread that runs it: created with the
// scheduled notes and the channel-wide points, fed lanes and raw points pass after pass, finished
// once.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "dorvek_kavel/composite.hpp"
#include "dorvek_kavel/types.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_contract/note_lane.hpp"

namespace vesk::mcp {

// One expression value for one scheduled note at one frame of the render.
struct ExpressionEvent {
  uint32_t destination = 0;  // an ExprDest
  float value = 0;           // octaves for tuning, 0..1 for pressure (a channel-wide sum may leave it)
  uint64_t frame = 0;        // from the start of the render
  uint32_t note = 0;         // index into the translation's note list
  bool operator==(const ExpressionEvent&) const = default;
};

// Where and when one scheduled note sounds, in beats.
struct NoteSpan {
  double start = 0;
  uint8_t channel = 0;
  uint8_t note = 0;
  double end = 0;  // start plus duration
  bool operator==(const NoteSpan&) const = default;
};

// A score's curve as a breakpoint curve: none holds (step), linear, exp and log shape alike.
Curve curve_of(dorvek::kavel::InterpolationMode mode);

// How warnings name a destination: "pressure", "timbre", "pitch bend", "pan", "volume".
std::string_view expression_name(ExprDest dest);

// Channel-wide points by (destination, channel), each (beat, value) in arrival order.
using ChannelPoints = std::map<std::pair<ExprDest, uint8_t>, std::vector<std::pair<double, float>>>;

// Adds a `pitch_bend` (a tuning point, ±8192 being two semitones) or a `pressure` (value / 127) at
// `beat`; any other event adds nothing.
void add_channel_point(ChannelPoints& points, const dorvek::kavel::KavelEvent& event, double beat);

// One point of a per-note curve.
struct ExpressionPoint {
  double beat = 0;
  float value = 0;
  Curve curve = Curve::Step;
};

// The most expression events one render takes: every sounding lane gives one per control frame
// (a thousand a second), so a handful of points can ask for more than memory holds.
inline constexpr size_t kMaxExpressionEvents = 16'000'000;

// What finishing gives.
struct FinishedExpressions {
  std::vector<ExpressionEvent> events;      // in frame order; one frame keeps production order
  std::vector<std::string> silent_channels;  // channel-wide events with no note to shape
  std::vector<std::string> missed_points;    // per-note points that found no note
  bool overflowed = false;                   // more than the ceiling was asked for: `events` is cut short
};

class Expressions {
 public:
  // `spans` (the translation's notes, in note order) must outlive this object. Past `max_events`
  // events nothing more is emitted and the result says it overflowed.
  Expressions(std::span<const NoteSpan> spans, double seconds_per_beat, float sample_rate, ChannelPoints channel_wide,
              size_t max_events = kMaxExpressionEvents);

  // The frame of a beat: beats to seconds in 64 bits narrowed to 32, times the rate in 32 bits,
  // to the nearest frame (halves away from zero), 0 below 0, saturating.
  uint64_t frame_of(double beat) const noexcept;

  // A per-note lane shifted by `offset` beats (tuning values from semitones to octaves): matched
  // once, at its first point, and emitted at once with all its points; a lane that lands nowhere
  // is counted as missed.
  void lane(ExprDest dest, const dorvek::kavel::PerNoteLane& lane, double offset);
  // Collects the per-note point of a raw event (`poly_pressure`, `per_note_pitch_bend`,
  // `per_note_pressure`) at `beat`; other events are passed over.
  void point(const dorvek::kavel::KavelEvent& event, double beat);
  // Room for `events` more events (a hint: the output grows past it as needed).
  void reserve(size_t events);
  // How many events `lane` gives at most when shifted by `offset` beats.
  size_t lane_bound(const dorvek::kavel::PerNoteLane& lane, double offset) const;
  // The events of note `note` for one destination over `points` (possibly none: the channel-wide
  // values alone).
  void emit(ExprDest dest, uint32_t note, std::span<const ExpressionPoint> points);
  // Emits the collected points run by run, gives the channel-wide values to the notes that got no
  // per-note points, and hands back the events in frame order with the warnings.
  FinishedExpressions finish() &&;

 private:
  // The note a point at `beat` on (channel, key) lands on.
  std::optional<uint32_t> match(uint8_t channel, uint8_t key, double beat) const;
  void miss(ExprDest dest, uint8_t channel, uint8_t key, uint64_t count, double beat);

  std::vector<ExpressionEvent> events_;
  bool in_order_ = true;  // `events_` are in frame order so far
  size_t max_events_ = kMaxExpressionEvents;
  bool overflowed_ = false;
  std::span<const NoteSpan> spans_;
  double seconds_per_beat_ = 0.5;
  uint64_t step_ = 1;
  float sample_rate_ = 48000;
  std::map<std::tuple<ExprDest, uint8_t, uint8_t>, std::vector<ExpressionPoint>> per_note_;
  ChannelPoints channel_wide_;
  std::set<std::pair<ExprDest, uint32_t>> covered_;
  std::map<std::tuple<std::string_view, uint8_t, uint8_t>, std::pair<uint64_t, std::vector<double>>> misses_;
  std::map<std::pair<std::string_view, uint8_t>, uint64_t> silent_;
  std::map<uint16_t, std::vector<uint32_t>> by_key_;  // (channel << 8 | key) → note indices, ascending
  // Scratch of `emit`, kept between calls.
  std::vector<Point> breakpoints_;
  std::vector<uint64_t> frames_, extra_, merged_;
  std::vector<std::pair<uint64_t, float>> held_;
};

}  // namespace vesk::mcp
