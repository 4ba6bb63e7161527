#pragma once
// Note names and numbers as people and agents write them. C3 is 60 (so A3 is 69 and C-2 is 0):
// a letter A–G (either case), sharps "#" and flats "b"/"B", then a signed octave.

#include <cstdint>
#include <string>
#include <string_view>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/result.hpp"

namespace dorvek::kavel {

// A note name such as "C3", "F#2" or "Bb-1" as a MIDI note 0..127, or one sentence:
//   "empty note name", "invalid note letter 'H' in 'H3'", "missing octave in note 'Cb'",
//   "invalid octave 'bb3' in 'C#bb3'", "note 'G#8' out of MIDI range 0..127 (calculated 128)".
// White space around the name is ignored and the messages quote the name without it. A "b" after
// the letter is a flat when a digit or "-" follows it or when no sharp came before; else it begins
// the octave.
Result<uint8_t, std::string> parse_note_name(std::string_view text);

// A note given as a JSON value: an integer 0..127 or a note name. Integers 128..255 give
// "MIDI note 128 exceeds 127"; anything else that is no name gives
// "data did not match any variant of untagged enum NoteValue".
Result<uint8_t, std::string> deserialize_note_pitch(const serial::JNode& value);

// The same as a field reader: a refusal ends the read with its sentence.
uint8_t read_note_pitch(serial::In in);

}  // namespace dorvek::kavel
