#pragma once
// The vocabularies the body choice reads: the waves a wave body can draw, the operators of the
// schematic body and a kind's symbol, the glyphs of input, utility and routing kinds, and the
// portrait families. Every name is compared whole and byte for byte (case matters).
//
// Pure functions of their arguments; any thread.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "vesk_node/spec.hpp"

namespace vesk::editor::body {

namespace wave {

enum class Wave : uint8_t { Sine, Triangle, Saw, Square, Pulse, Ramp, Noise };

// "sin" and "sine" → Sine; "tri", "triangle" → Triangle; "saw", "sawtooth", "supersaw" → Saw;
// "sqr", "square" → Square; "pulse" → Pulse; "ramp" → Ramp; "noise", "random", "white_noise" → Noise.
std::optional<Wave> named(std::string_view text);

}  // namespace wave

namespace glyph {

// The sixteen pictures, in order.
enum class Glyph : uint8_t {
  GateIn, PitchIn, VelocityIn, PressureIn, TimbreIn, Keyboard, Selector, Split, Merge, Invert,
  Exponential, Logarithm, DcBlock, Die, PortIn, PortOut,
};

// The glyph whose names list `name` ("gate_in", "aftertouch", "mux", "negate", "dice", …).
std::optional<Glyph> named(std::string_view name);
// A kind's glyph: only kinds of Note I/O, Filter, Level, Mix, Random, Pitch and Structure have
// one; their id's glyph, else the first keyword naming one ("flip", "invert" and "negate" skipped:
// they name a glyph only as a kind's own id).
std::optional<Glyph> glyph(const ModuleSpec& spec);

}  // namespace glyph

namespace schematic {

// The operators, in order (also the order the schematic body draws them in).
enum class Op : uint8_t {
  And, Or, Xor, Not, ClockDivide, ClockMult, Toggle, GateLength, Latch, Ratchet, Comparator,
  SampleHold, Euclid, Add, Subtract, Multiply, Divide, Modulo, Abs, Sqrt, Square, Reciprocal, Floor,
  Round, Integrator, Clamp, Lerp, Max, Min,
};

// The operator a name selects ("and", "flip-flop", "s&h", "x²", "1/x", …).
std::optional<Op> named(std::string_view name);

// What a block shows: an operator or a glyph.
using Symbol = std::variant<Op, glyph::Glyph>;

// A kind's symbol: for Math and Logic kinds the operator its id names, else the first its
// keywords name; otherwise (or when none does) its glyph, except the keyboard glyph; else none.
std::optional<Symbol> symbol(const ModuleSpec& spec);

}  // namespace schematic

}  // namespace vesk::editor::body

namespace vesk::editor::paint::portrait {

// The portrait families, in order.
enum class Portrait : uint8_t {
  Gain, Vca, Pan, Mix, Width, Attenuvert, Average, Bias, Compressor, Limiter, Expander, NoiseGate,
  Delay, Comb, Allpass, Chorus, Flanger, Phaser, ModDelay, LagDelay, Clock, Walk, Chance, Transpose,
  Octaver, Lag, MacroIn,
};

// The family of a kind id (keywords are not consulted): "gain" → Gain, "pan_cv" → Pan, "crossfade" → Mix, ….
std::optional<Portrait> named(std::string_view kind_id);

}  // namespace vesk::editor::paint::portrait
