#pragma once
// Knob units and the texts of knob values: what knob faces, tooltips, reports and the agent tools
// show ("440 Hz", "1.5 kHz", "250 ms", "1/8t", "-6 dB", "×1.5", "A4 +12¢"), and the reading of
// typed text back into a knob's unit. Values are always stored in their knob's unit; kHz,
// milliseconds, beats, note names and decibels of an amplitude appear only here.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dorvek_serial/result.hpp"

namespace vesk {

// What a knob's value is measured in.
enum class Unit : uint8_t {
  None,
  Hz,
  Decibels,
  Amplitude,  // a linear gain, shown in decibels
  Seconds,
  Milliseconds,
  Percent,  // stored 0..1, shown × 100
  Semitones,
  Octaves,
  Cents,
  Ratio,
  Beats,
  PerBeat,
};
inline constexpr size_t kUnitCount = 13;

// The unit's name as written in diagnostics: "Hz", "PerBeat".
std::string_view unit_name(Unit u);

namespace units {

// What the rate-and-time reader recognised.
struct Quantity {
  enum class Kind : uint8_t { Hz, Seconds, Beats };
  Kind kind = Kind::Hz;
  float value = 0;

  static Quantity hz(float v) { return {Kind::Hz, v}; }
  static Quantity seconds(float v) { return {Kind::Seconds, v}; }
  static Quantity beats(float v) { return {Kind::Beats, v}; }
  bool operator==(const Quantity&) const = default;
};

// A refused text.
struct ParseError {
  enum class Kind : uint8_t {
    Empty,          // "empty"
    NotFinite,      // "not a finite value"
    Unreadable,     // "can't read \"{text}\" as a value"
    NotRateOrTime,  // "{unit} is not a rate or a time"
  };
  Kind kind = Kind::Empty;
  std::string text;  // the text as typed (Unreadable) or the unit's name (NotRateOrTime)

  std::string message() const;
  bool operator==(const ParseError&) const = default;
};

// A formatted number and its unit suffix, apart so callers can lay them out.
struct Figure {
  std::string number;
  std::string_view suffix;
  bool operator==(const Figure&) const = default;
};

// One row of the note-division table: its label and its length in beats.
struct DivisionBeats {
  std::string_view label;
  double beats;
};
// The eighteen note divisions, longest first ("1/1." six beats … "1/32t" a twelfth of a beat).
const std::array<DivisionBeats, 18>& division_beats();

// Rounds to the nearest whole number, halves away from zero (the value plus 0.49999997 with its
// sign, truncated).
float round_half_away(float v);
// The same, converted to an integer: saturating, not-a-number gives 0.
int32_t round_to_i32(float v);

// The value with exactly `decimals` decimals, then trailing zeros and a trailing point removed
// (1.50 → "1.5", 2.00 → "2").
std::string trim(int decimals, double value);

// The number text and suffix of `value`, the scale chosen from |scale| (callers pass the value
// twice unless a change is shown against a base).
Figure figure(Unit unit, float scale, float value);

// The text of a knob value: "440 Hz", "1.5 kHz", "-inf dB", "×1.5", "1/8t", "3.0"; "—" when the
// value is not finite.
std::string format(Unit unit, float value);

// `format` after an optional change of scale: a time shown as a rate or a rate shown as a time.
std::string format_as(Unit unit, Quantity::Kind as, float value);

// The signed change of a knob without its unit: "0", "+0.25", "-0.5", "+6" (amplitude in dB).
std::string format_delta(Unit unit, float base, float delta);

// A shorter form of a formatted value: "0.25 s" → ".25 s", "-0.5" → "-.5"; nothing when no
// shorter form exists.
std::optional<std::string> compact(std::string_view text);

// The value, or the refusal "not a finite value".
dorvek::Result<float, ParseError> finite(float value);

// The division label of a length in beats ("1/4" for 1, "1/8t" for 1/3); nothing between rows
// and for zero, negative or non-finite lengths.
std::optional<std::string_view> division_label(double beats);

// Note name and octave of a pitch in octaves relative to A4: "A4", "C#5".
std::string note_name(float octaves);

// The note of a pitch with its deviation in cents: "A4", "A#4 -50¢"; non-finite as "NaN"/"inf".
std::string pitch_reading(float octaves);

// A note name ("A4", "c#5", "Bb3", "As4") as a pitch in octaves relative to A4; nothing when the
// text is not one.
std::optional<float> parse_note(std::string_view text);

// Reads a rate or a time ("2 hz", "1.5k", "250 ms", "1/8t", "3 beats") in the context of `unit`.
dorvek::Result<Quantity, ParseError> parse_quantity(Unit unit, std::string_view text);

// A rate, time or length in a rate-or-time unit (Hz, Seconds, Milliseconds, Beats, PerBeat) with
// `seconds_per_beat`; nothing for any other unit.
std::optional<float> convert(Quantity q, Unit to, float seconds_per_beat);

// Reads typed text as a value in `unit`; musical lengths convert at `tempo_bpm`.
dorvek::Result<float, ParseError> parse(Unit unit, std::string_view text, float tempo_bpm);

}  // namespace units
}  // namespace vesk
