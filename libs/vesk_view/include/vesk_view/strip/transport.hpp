#pragma once
// The transport cell, the strip's first: play or pause, stop, tempo, time signature and the
// musical position over the bar phase, in one 228 × 30 point cell. It shows a `Reading` of the
// transport and answers what the user asked for as one `TransportOutcome`; it never changes the
// transport (the standalone shell applies the outcome through the transport's setters; the
// plug-in shows the host's values and ignores it).
//
// Sections, x from the cell's left edge: buttons 0–46, tempo 46–106 (drag 0.5 bpm a point,
// 20–300), signature 106–152 (numerator half to 129, denominator half after; drags step 1–32 and
// through 1, 2, 4, 8, 16, 32, 64), position 152–228 (drag 36 points a beat, snapped). A double
// click on a value opens its typed entry; Tab commits and steps tempo → signature → position.
// The controls are live only with a reading and a transport the shell owns.
//
// GUI thread, through a `Layout`; no state of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/division.hpp"
#include "vesk_view/strip/cell.hpp"

namespace vesk {
class Transport;
}

namespace vesk::editor::strip::transport {

inline constexpr float kWidth = 228.0f;
inline constexpr float kHeight = 30.0f;
// The dividers between the sections, from the cell's left edge.
inline constexpr float kDividers[3] = {46.0f, 106.0f, 152.0f};
inline constexpr float kMinBpm = 20.0f;
inline constexpr float kMaxBpm = 300.0f;
// The denominators the cell offers.
inline constexpr uint16_t kDenominators[7] = {1, 2, 4, 8, 16, 32, 64};
inline constexpr uint16_t kMaxNumerator = 32;

// One frame's view of the transport.
struct Reading {
  int64_t bar = 0;     // zero-based
  double beat = 0;     // inside the bar, in beats of the signature
  double beats = 0;    // the whole position, in quarter notes
  float bpm = 120.0f;
  float phase = 0;     // beat ÷ max(numerator, 1)
  std::optional<TimeSignature> signature;  // none only while a host never sent one
  bool paused = false;

  static Reading of(const Transport& transport);
  // bar + 1 in decimal.
  std::string bar_label() const;
  bool operator==(const Reading&) const = default;
};

// What the user asked for this frame; all empty unless they acted.
struct TransportOutcome {
  std::optional<double> locate;       // quarter-note beats
  std::optional<std::string> message;  // a typed entry's refusal
  std::optional<float> bpm;
  std::optional<TimeSignature> signature;
  bool toggle = false;  // play or pause was clicked
  bool stop = false;
  bool operator==(const TransportOutcome&) const = default;
};

// "3.2" for bar 2 at beat 1.5: the bar label, a dot and floor(beat) + 1 (1 for a beat that is not
// a number).
std::string position_label(const Reading& reading);

// "bar.beat" (the beat 1 without a dot) as quarter notes: (n × (bar − 1) + beat − 1) × 4 ÷ d with
// n and d raised to 1. Refusals quote the trimmed input: "{} — a bar counts from 1", "{} — a beat
// counts from 1", "{} — a {n/d} bar counts to {n}".
dorvek::Result<double, std::string> parse_position(std::string_view text, TimeSignature signature);

// A signature the cell offers: `TimeSignature::parse`'s refusal, or for a numerator outside 1–32
// or a denominator off the ladder "{} — the cell offers 1–32 over 1, 2, 4, 8, 16, 32, 64; any pair
// is legal over the API".
dorvek::Result<TimeSignature, std::string> parse_signature(std::string_view text);

// An 18 × 18 point button around `centre` under `name`, with the hover wash.
Response button(Layout& layout, std::string_view name, Pt centre);

// Draws the cell and answers. `reading` none: the plug-in before activation.
TransportOutcome cell(Layout& layout, const std::optional<Reading>& reading, bool host_owned, EntrySlot& slot);

}  // namespace vesk::editor::strip::transport
