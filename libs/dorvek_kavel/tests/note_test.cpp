/*
 * Checks the conversion of note names and JSON values to MIDI numbers, including the exact wording
 * of refusals. Both tests are tables, and outcome_of turns a result into a single string so that
 * accepted and refused inputs fit in one list.
 */
#include <gtest/gtest.h>

#include "dorvek_kavel/note.hpp"
#include "dorvek_serial/json_value.hpp"

namespace dorvek::kavel {
namespace {

std::string outcome_of(const Result<uint8_t, std::string>& r) {
  return r ? std::to_string(*r) : "error: " + r.error();
}

TEST(NoteNames, ReadAsMidiNumbersWithC3At60) {
  // The number is (octave + 2) * 12 plus the letter's step and accidentals: G#8 is 120 + 8 = 128,
  // and B-3 is -12 + 11 = -1. Two accidentals at most are taken, so "C#bb3" leaves "bb3" as its
  // octave. In "BB3" the second B is a flat. C357913941 would wrap to 20 in 32 bits, hence the
  // full figure in its refusal.
  const std::pair<const char*, const char*> cases[] = {
      {"C3", "60"}, {"c3", "60"}, {" C3 ", "60"}, {"\tC3\n", "60"}, {"\u00a0C3\u3000", "60"},
      {"C+3", "60"}, {"A3", "69"}, {"C-2", "0"}, {"G8", "127"}, {"C4", "72"}, {"C#3", "61"},
      {"Db3", "61"}, {"C##3", "62"}, {"Bb3", "70"}, {"BB3", "70"}, {"Cb3", "59"},
      {"Cbb3", "58"}, {"Cb-1", "11"}, {"C#b3", "60"}, {"e2", "52"},
      {"C#bb3", "error: invalid octave 'bb3' in 'C#bb3'"},
      {"C#b", "error: invalid octave 'b' in 'C#b'"},
      {"Cb", "error: missing octave in note 'Cb'"},
      {"C#", "error: missing octave in note 'C#'"},
      {"", "error: empty note name"},
      {"   ", "error: empty note name"},
      {"H3", "error: invalid note letter 'H' in 'H3'"},
      {" h3", "error: invalid note letter 'H' in 'h3'"},
      {"\u00e93", "error: invalid note letter '\u00e9' in '\u00e93'"},
      {"C3.5", "error: invalid octave '3.5' in 'C3.5'"},
      {"C 3", "error: invalid octave ' 3' in 'C 3'"},
      {"C+", "error: invalid octave '+' in 'C+'"},
      {"C-", "error: invalid octave '-' in 'C-'"},
      {"C2147483648", "error: invalid octave '2147483648' in 'C2147483648'"},
      {"G#8", "error: note 'G#8' out of MIDI range 0..127 (calculated 128)"},
      {"B-3", "error: note 'B-3' out of MIDI range 0..127 (calculated -1)"},
      // Twelve octaves of a 32-bit octave do not wrap back into range.
      {"C400000000", "error: note 'C400000000' out of MIDI range 0..127 (calculated 4800000024)"},
      {"C357913941", "error: note 'C357913941' out of MIDI range 0..127 (calculated 4294967316)"},
      {"C-2147483648", "error: note 'C-2147483648' out of MIDI range 0..127 (calculated -25769803752)"},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(outcome_of(parse_note_name(name)), expected) << '"' << name << '"';
}

TEST(NoteNames, JsonValuesAreNumbersOrNames) {
  const std::string untagged = "error: data did not match any variant of untagged enum NoteValue";
  // An integer must first fit a byte: 128 and 255 do and get the range message, while 256 and -1
  // match neither form and get the untagged one. A string is taken as a name, so "X1" keeps the
  // name parser's own refusal.
  const std::pair<const char*, std::string> cases[] = {
      {"60", "60"},
      {"0", "0"},
      {"127", "127"},
      {R"("E2")", "52"},
      {"128", "error: MIDI note 128 exceeds 127"},
      {"255", "error: MIDI note 255 exceeds 127"},
      {"256", untagged},
      {"-1", untagged},
      {"60.0", untagged},
      {"true", untagged},
      {"null", untagged},
      {"[60]", untagged},
      {R"({"note":60})", untagged},
      {R"("X1")", "error: invalid note letter 'X' in 'X1'"},
  };
  for (const auto& [text, expected] : cases) {
    const serial::JNode node = serial::to_node(nlohmann::json::parse(text));
    EXPECT_EQ(outcome_of(deserialize_note_pitch(node)), expected) << text;
  }
}

}  // namespace
}  // namespace dorvek::kavel
