#pragma once
// Musical time on the transport's bar grid (a beat is a quarter note): the eighteen note divisions
// with their pulses per beat, when a launch lands (LaunchQuantize), and time signatures.
//
// The lookups that return numbers allocate nothing and take no lock (the clock and arpeggiator
// kinds call them on the audio thread); those that return texts or lists allocate.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/result.hpp"
#include "dorvek_serial/schema_fwd.hpp"

namespace vesk {

// ---- The division table ---------------------------------------------------------------------

// One note division: its label and how many notes of that value fit in one beat.
struct Division {
  std::string_view label;
  float pulses_per_beat;
};

inline constexpr size_t kDivisionCount = 18;

// Longest note first; every lookup by index uses this order. Dotted values (".") last 3/2 of the
// plain value, triplets ("t") 2/3 of it.
inline constexpr std::array<Division, kDivisionCount> kDivisions = {{
    {"1/1.", 1.0f / 6.0f},  {"1/1", 0.25f},        {"1/2.", 1.0f / 3.0f},  {"1/1t", 0.375f},
    {"1/2", 0.5f},          {"1/4.", 2.0f / 3.0f}, {"1/2t", 0.75f},        {"1/4", 1.0f},
    {"1/8.", 4.0f / 3.0f},  {"1/4t", 1.5f},        {"1/8", 2.0f},          {"1/16.", 8.0f / 3.0f},
    {"1/8t", 3.0f},         {"1/16", 4.0f},        {"1/32.", 16.0f / 3.0f}, {"1/16t", 6.0f},
    {"1/32", 8.0f},         {"1/32t", 12.0f},
}};

// The 18 labels in table order.
std::array<std::string_view, kDivisionCount> division_labels();

// 1 ÷ the pulses per beat of the division with exactly this label, in 64-bit floats; nothing
// when the text is no label. audio thread: no lock, no allocation
std::optional<double> beats_per_pulse(std::string_view label) noexcept;
// Pulses per beat of the row a continuous index picks (NaN → 0; limited to 0…17; rounded).
// audio thread: no lock, no allocation
float ppb_at(float index) noexcept;
// Whether row `index` divides a bar of `bar_beats` beats into a whole number of notes.
bool divides_bar(size_t index, float bar_beats) noexcept;
// The row nearest to `index` (by pulses per beat) that divides the bar; `index` itself when it
// does, or when none does. audio thread: no lock, no allocation
size_t nearest_expressible(size_t index, float bar_beats) noexcept;
// The same from a continuous index, answering the chosen row's pulses per beat.
// audio thread: no lock, no allocation
float nearest_expressible_ppb(float index, float bar_beats) noexcept;
// Labels of the rows that divide the bar, in table order; ["1/4"] when none does.
std::vector<std::string_view> expressible_labels(float bar_beats);
// Succeeds when the label is a division that the bar offers; otherwise the refusal sentence.
dorvek::Result<dorvek::Ok, std::string> check_expressible(std::string_view label, float bar_beats);

// ---- Launch quantization --------------------------------------------------------------------

// At the next block boundary.
struct QuantizeImmediate {
  bool operator==(const QuantizeImmediate&) const = default;
};
// On the next bar line, or every `count` bars (the transport's own bar).
struct QuantizeBar {
  uint32_t count = 1;
  bool operator==(const QuantizeBar&) const = default;
};
// On the next grid line of `count` × the division labelled `div`.
struct QuantizeGrid {
  std::string div;
  uint32_t count = 1;
  bool operator==(const QuantizeGrid&) const = default;
};

// When a launch takes effect. Grid lines are measured from the transport's bar start.
struct LaunchQuantize {
  using Immediate = QuantizeImmediate;
  using Bar = QuantizeBar;
  using Grid = QuantizeGrid;

  std::variant<Immediate, Bar, Grid> value = Bar{1};  // the default: every bar

  LaunchQuantize() = default;
  LaunchQuantize(Immediate v) : value(v) {}
  LaunchQuantize(Bar v) : value(v) {}
  LaunchQuantize(Grid v) : value(std::move(v)) {}
  static LaunchQuantize immediate() { return Immediate{}; }
  static LaunchQuantize bars(uint32_t count) { return Bar{count}; }
  static LaunchQuantize grid(std::string div, uint32_t count) { return Grid{std::move(div), count}; }

  // "2 bars", "2x1/4", "3×1/8t", "bar", "1/16", "now": an optional count (at least 1) and a
  // separator (a blank, "x" or "×"), then a name; nothing when the text is none of these.
  static std::optional<LaunchQuantize> parse(std::string_view text);
  // "immediate"/"now", "bar"/"bars" or a division label, with this count.
  static std::optional<LaunchQuantize> named(std::string_view text, uint32_t count);
  // "now", "bar", "2 bars", "1/8t", "3×1/8": parse() reads it back.
  std::string spell() const;
  // Spacing of the grid lines in beats for a bar of `bar_beats` (0 for Immediate); nothing when
  // there is none. audio thread: no lock, no allocation
  std::optional<double> interval_beats(float bar_beats) const noexcept;
  // This value when a quantised launch can be honoured, else Immediate.
  LaunchQuantize reachable(bool quantised_ok) const;
  // Immediate, Bar { count: 2 }, Grid { div: "1/8", count: 3 }.
  std::string debug() const;

  bool operator==(const LaunchQuantize&) const = default;
};

// ---- Time signatures ------------------------------------------------------------------------

enum class TimeSignatureError : uint8_t { Malformed, OutOfRange };
// The refusal sentence of each case.
std::string_view time_signature_error_text(TimeSignatureError e);

// numerator / denominator; the bar is numerator × 4 ÷ denominator beats. Valid signatures have both
// halves at least 1 and a bar at least 1/64 beat long.
struct TimeSignature {
  uint16_t numerator = 4;
  uint16_t denominator = 4;

  float bar_beats() const noexcept;
  // The signature of a bar length: the smallest denominator (4…256) that expresses it exactly,
  // else the finest that fits; 4/4 when the length is not finite.
  static TimeSignature from_bar_beats(float bar_beats);
  // Reads "n/d" (halves trimmed, optional '+'); refuses malformed and out-of-range texts.
  static dorvek::Result<TimeSignature, TimeSignatureError> parse(std::string_view text);
  // "7/8".
  std::string text() const;

  bool operator==(const TimeSignature&) const = default;
};

}  // namespace vesk

namespace dorvek::serial {

template <>
struct Serial<vesk::LaunchQuantize> {
  static vesk::LaunchQuantize read(In in);
  static void write(Writer& w, const vesk::LaunchQuantize& q);
};

DORVEK_DECLARE_SCHEMA(vesk::LaunchQuantize)

}  // namespace dorvek::serial
