#pragma once
// The small enumerations every module kind's description uses: browser categories, port signals,
// knob tapers, processing granularity and how a knob may be modulated.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// The browser section of a kind, in browser order.
enum class Category : uint8_t {
  NoteIo,
  Oscillator,
  Phase,
  Lfo,
  Envelope,
  Filter,
  Shaper,
  Delay,
  Level,
  Mix,
  Math,
  Logic,
  Random,
  Pitch,
  Display,
  Io,
  Structure,
};
inline constexpr size_t kCategoryCount = 17;

// The section's name for people: "Note I/O", "LFO", "I/O".
std::string_view category_name(Category c);
// The diagnostic name: "NoteIo", "Lfo", "Io".
std::string_view category_debug(Category c);

// What a port is meant to carry. Advisory: it colours sockets and cables, nothing is refused on it.
enum class Signal : uint8_t { Any, Audio, Control, Phase, Pitch, Gate };

// The text the agent tools write ("audio", "pitch"); nothing for Any, whose field is left out.
std::optional<std::string_view> signal_text(Signal s);

// The curve from knob travel (0..1) to value.
enum class Taper : uint8_t {
  Linear,
  Log,
  Stepped,    // whole steps only
  LogToZero,  // linear from min to a knee over the bottom tenth, logarithmic above
};

// "linear", "log", "stepped", "log_to_zero".
std::string_view taper_name(Taper t);

// The value at travel t (0..1) of a knob ranging min..max; `param` is the knee of LogToZero.
float taper_value(Taper taper, float param, float travel, float min, float max);

// The travel (0..1) at which a knob shows `value`; the value is clamped into min..max first.
float taper_invert(Taper taper, float param, float value, float min, float max);

// The part of both maps that depends on the knob alone: log2(max / min) for Log, log2(max / knee)
// for LogToZero, 0 for the others. Callers that map many values of one knob compute it once and
// pass it to the forms below, which give exactly what the forms above give.
float taper_span(Taper taper, float param, float min, float max);
float taper_value(Taper taper, float param, float travel, float min, float max, float span);
float taper_invert(Taper taper, float param, float value, float min, float max, float span);

// How many frames a kind must process at a time.
struct Granularity {
  enum class Kind : uint8_t { Any, WholeBlock, AtLeast };
  Kind kind = Kind::Any;
  uint32_t frames = 0;  // AtLeast only

  static constexpr Granularity any() { return {Kind::Any, 0}; }
  static constexpr Granularity whole_block() { return {Kind::WholeBlock, 0}; }
  static constexpr Granularity at_least(uint32_t n) { return {Kind::AtLeast, n}; }

  // "at any block size", "once per block, on the whole block", "on at least 64 frames at a time".
  std::string describe() const;
  bool operator==(const Granularity&) const = default;
};

// Whether a knob is also a cable socket.
enum class Modulation : uint8_t {
  Modulatable,  // a knob and a socket: cables move it around its authored value
  Fixed,        // a knob only
  Structural,   // a knob only; changing it rebuilds the patch
};

// How far one unit of a modulating cable moves a knob.
struct ModScale {
  enum class Kind : uint8_t {
    Travel,   // the amount is a fraction of the knob's whole travel
    Natural,  // the amount is in the knob's own musical scale (octaves for pitch knobs)
  };
  Kind kind = Kind::Travel;
  float amount = 1.0f;

  static constexpr ModScale travel(float x) { return {Kind::Travel, x}; }
  static constexpr ModScale natural(float x) { return {Kind::Natural, x}; }
  bool operator==(const ModScale&) const = default;
};

}  // namespace vesk
