#pragma once
// A block's identity mark: the 22 kinds the canvas draws by a mark of their own (the arithmetic
// and comparison operators, the delays, audio in and out, the mixer, the voice sum), else whether
// the block shows a body. The canvas asks for a body only for blocks whose identity is `Body` or
// `Plain`: a block with a named identity shows no body.
//
// Pure; any thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vesk_view/body/body.hpp"

namespace vesk::editor::paint::identity {

// The named identities 0 … 21, each standing for the kind id in its comment; then `Body` and `Plain`.
enum class Identity : uint8_t {
  Add = 0,          // "add"
  Subtract = 1,     // "subtract"
  Multiply = 2,     // "multiply"
  Divide = 3,       // "divide"
  Mod = 4,          // "mod"
  Invert = 5,       // "invert"
  Abs = 6,          // "abs"
  Sqrt = 7,         // "sqrt"
  Square = 8,       // "square"
  Reciprocal = 9,   // "reciprocal"
  Integrator = 10,  // "integrator"
  Floor = 11,       // "floor"
  Round = 12,       // "round"
  Comparator = 13,  // "comparator"
  Min = 14,         // "min"
  Max = 15,         // "max"
  UnitDelay = 16,   // "unit_delay"
  BlockDelay = 17,  // "block_delay"
  AudioIn = 18,     // "audio_in"
  AudioOut = 19,    // "audio_out"
  Mixer = 20,       // "mixer"
  VoiceSum = 21,    // "voice_sum"
  Body = 22,        // no named identity; the block shows a body, or the kind's glyph is the keyboard
  Plain = 23,       // neither
};

// The named identity whose kind id is `id`, or none.
std::optional<Identity> named(std::string_view id);

// The kind id's named identity, else `Body` when `body_for` answers a body or the kind's glyph is
// the keyboard glyph, else `Plain`.
Identity identity_of(const ModuleSpec& spec, const body::BlockContent& content);

}  // namespace vesk::editor::paint::identity
