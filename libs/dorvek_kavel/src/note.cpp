/*
 * Turns a note given as a number or a name into a MIDI number 0..127. read_note_pitch hands its
 * node to deserialize_note_pitch, which checks numbers itself and passes strings to
 * parse_note_name. Refusals travel back as text until read_note_pitch reports them against the
 * node.
 */
#include "dorvek_kavel/note.hpp"

#include <cstdint>
#include <fmt/format.h>

#include "text_util.hpp"

namespace dorvek::kavel {

namespace {

// The length of the UTF-8 character that begins with byte c (1 for a stray byte).
size_t utf8_length(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  // 0xF8..0xFF also get here, having failed the test above, and count as one stray byte.
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

// The MIDI number of the letter in octave 0, or -1 for any other character.
int letter_base(char upper) {
  switch (upper) {
    case 'C': return 24;
    case 'D': return 26;
    case 'E': return 28;
    case 'F': return 29;
    case 'G': return 31;
    case 'A': return 33;
    case 'B': return 35;
    default: return -1;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Result<uint8_t, std::string> parse_note_name(std::string_view text) {
  const std::string_view name = detail::trim(text);
  if (name.empty()) return unexpected(std::string("empty note name"));

  // Takes the whole character so that the error below quotes it unbroken; the min covers a
  // sequence cut off by the end of the text.
  const size_t letter_len = std::min(utf8_length(static_cast<unsigned char>(name[0])), name.size());
  std::string letter(name.substr(0, letter_len));
  if (letter_len == 1 && letter[0] >= 'a' && letter[0] <= 'z') letter[0] = char(letter[0] - 'a' + 'A');
  const int base = letter_len == 1 ? letter_base(letter[0]) : -1;
  if (base < 0) return unexpected(fmt::format("invalid note letter '{}' in '{}'", letter, name));

  // Sharps and flats; a "b" after a sharp only flattens when the octave follows it.
  int64_t accidental = 0;
  size_t i = 1;
  for (; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '#') {
      ++accidental;
      continue;
    }
    if (c == 'b' || c == 'B') {
      // "C#b3" takes the b because a digit follows: 24 + 1 - 1 + 36 = 60.
      const bool octave_next = i + 1 < name.size() && (is_digit(name[i + 1]) || name[i + 1] == '-');
      if (octave_next || accidental == 0) {
        --accidental;
        continue;
      }
    }
    break;
  }

  const std::string_view octave_text = name.substr(i);
  if (octave_text.empty()) return unexpected(fmt::format("missing octave in note '{}'", name));
  const std::optional<int32_t> octave = detail::parse_i32(octave_text);
  if (!octave) return unexpected(fmt::format("invalid octave '{}' in '{}'", octave_text, name));

  // 64 bits: twelve times any 32-bit octave, plus any run of accidentals, never wraps.
  const int64_t number = 12 * int64_t{*octave} + base + accidental;
  // "C-2" is 24 - 24 = 0 and "G8" is 31 + 96 = 127, the two ends; "G#8" gives 128 and is refused.
  if (number < 0 || number > 127)
    return unexpected(fmt::format("note '{}' out of MIDI range 0..127 (calculated {})", name, number));
  return static_cast<uint8_t>(number);
}

Result<uint8_t, std::string> deserialize_note_pitch(const serial::JNode& value) {
  using Kind = serial::JNode::Kind;
  // 128..255 get the specific message; 256 and above fall through to the general one at the end.
  if (value.kind == Kind::UInt && value.u <= 255) {
    if (value.u > 127) return unexpected(fmt::format("MIDI note {} exceeds 127", value.u));
    return static_cast<uint8_t>(value.u);
  }
  if (value.kind == Kind::String) return parse_note_name(value.s);
  return unexpected(std::string("data did not match any variant of untagged enum NoteValue"));
}

uint8_t read_note_pitch(serial::In in) {
  auto note = deserialize_note_pitch(in.node);
  // fail_on must not return, since the dereference below needs a value.
  if (!note) serial::fail_on(in.node, note.error());
  return *note;
}

}  // namespace dorvek::kavel
