/*
 * Checks how values become text and how text becomes values again. The formatting tests compare
 * exact strings, so digits, spaces and signs all count. The parsing tests go the other way,
 * through a tempo where a time, a rate and a note division have to be exchanged. Pitches are
 * counted from A4 throughout, as octaves or semitones above or below it. Most tests walk a table
 * and stream the failing unit and input into the message, so a new case is usually one more row.
 */
#include "vesk_node/units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "dorvek_testkit/floats.hpp"

namespace vesk::units {
namespace {

using dorvek::testkit::kNaN;
using dorvek::testkit::kInf;

// Hertz keep about three significant digits: 12.345 gives "12.3" and 1.2345 gives "1.23", while
// 1500 moves up to "1.5 kHz". An amplitude is shown in decibels, so 0.5 becomes 20·log10(0.5) =
// -6.02 and then "-6 dB"; zero and below read "-inf dB", but NaN must reach the dash instead.
// Beats use a note division when one fits (6 is a dotted whole, "1/1.") and otherwise a plain
// count, as for 5. Unit::None alone keeps its trailing zero, "3.0".
TEST(UnitsFormat, KnobValueTexts) {
  struct Case {
    Unit unit;
    float value;
    std::string text;
  };
  const Case cases[] = {
      {Unit::Hz, 440, "440 Hz"},
      {Unit::Hz, 1500, "1.5 kHz"},
      {Unit::Hz, 12.345f, "12.3 Hz"},
      {Unit::Hz, 1.2345f, "1.23 Hz"},
      {Unit::Hz, 100, "100 Hz"},
      {Unit::Seconds, 0.25f, "250 ms"},
      {Unit::Seconds, 2.5f, "2.5 s"},
      {Unit::Milliseconds, 1500, "1.5 s"},
      {Unit::Milliseconds, 12.5f, "12.5 ms"},
      {Unit::Percent, 0.5f, "50 %"},
      {Unit::Decibels, -6.02f, "-6 dB"},
      {Unit::Amplitude, 0, "-inf dB"},
      {Unit::Amplitude, -1, "-inf dB"},
      {Unit::Amplitude, 0.5f, "-6 dB"},
      {Unit::Amplitude, 1, "0 dB"},
      {Unit::Ratio, 1.5f, "×1.5"},
      {Unit::Ratio, 2, "×2"},
      {Unit::Semitones, 7, "7 st"},
      {Unit::Octaves, 0.5833333f, "0.58 oct"},
      {Unit::Cents, -12.34f, "-12.3 ct"},
      {Unit::Beats, 1, "1/4"},
      {Unit::Beats, 1.0f / 3.0f, "1/8t"},
      {Unit::Beats, 6, "1/1."},
      {Unit::Beats, 5, "5 beats"},
      {Unit::PerBeat, 3, "1/8t"},
      {Unit::PerBeat, 2, "1/8"},
      {Unit::PerBeat, 0.3f, "0.3 /beat"},
      {Unit::None, 3, "3.0"},
      {Unit::None, 0.25f, "0.2"},
      {Unit::Hz, kNaN, "—"},
      {Unit::None, kInf, "—"},
      {Unit::Amplitude, kNaN, "—"},
      {Unit::Beats, -kInf, "—"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format(c.unit, c.value), c.text) << unit_name(c.unit) << " " << c.value;
}

TEST(UnitsFormat, FormatAsChangesScaleOnlyForPositiveFiniteValues) {
  EXPECT_EQ(format_as(Unit::Seconds, Quantity::Kind::Hz, 0.5f), "2 Hz");
  EXPECT_EQ(format_as(Unit::Milliseconds, Quantity::Kind::Hz, 250), "4 Hz");
  EXPECT_EQ(format_as(Unit::Hz, Quantity::Kind::Seconds, 4), "250 ms");
  EXPECT_EQ(format_as(Unit::Hz, Quantity::Kind::Seconds, 0), "0 Hz");
  EXPECT_EQ(format_as(Unit::Seconds, Quantity::Kind::Hz, -1), "-1 s");
  // Beats would need a tempo, which this call does not take, so the value stays in hertz.
  EXPECT_EQ(format_as(Unit::Hz, Quantity::Kind::Beats, 4), "4 Hz");
  EXPECT_EQ(format_as(Unit::Seconds, Quantity::Kind::Hz, kNaN), "—");
}

// A delta is written without a unit, in the scale its base is shown in: 250 on a base of 1000 Hz
// is a quarter of a kHz, "+0.25", while on a base of 50 it would count in hertz. For amplitudes it
// is the distance in decibels from base to base + delta: 0.5 to 1 is +6, reaching 0 is "-inf" and
// leaving 0 is "+inf". A zero delta carries no sign.
TEST(UnitsFormat, Deltas) {
  struct Case {
    Unit unit;
    float base, delta;
    std::string text;
  };
  const Case cases[] = {
      {Unit::Hz, 1000, 250, "+0.25"},
      {Unit::Hz, 50, -0.5f, "-0.5"},
      {Unit::Hz, 50, 0, "0"},
      {Unit::Amplitude, 0.5f, 0, "0"},
      {Unit::Amplitude, 0.5f, 0.5f, "+6"},
      {Unit::Amplitude, 0.5f, -0.5f, "-inf"},
      {Unit::Amplitude, 0, 1, "+inf"},
      {Unit::Ratio, 1, -0.25f, "-0.25"},
      {Unit::Percent, 0.5f, 0.126f, "+13"},
      {Unit::Hz, 50, 123.45f, "+123"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_delta(c.unit, c.base, c.delta), c.text)
        << unit_name(c.unit) << " " << c.base << " " << c.delta;
}

// The first argument of trim is the number of decimals. Only zeros after the point are dropped, so
// 120 with no decimals keeps its last digit. compact answers only when there is a zero before the
// point to remove; nullopt means the text cannot be shortened that way.
TEST(UnitsFormat, TrimAndCompact) {
  EXPECT_EQ(trim(2, 1.5), "1.5");
  EXPECT_EQ(trim(2, 2.0), "2");
  EXPECT_EQ(trim(0, 120.0), "120");
  EXPECT_EQ(trim(1, 0.04), "0");
  EXPECT_EQ(compact("0.25 s"), ".25 s");
  EXPECT_EQ(compact("-0.5"), "-.5");
  EXPECT_EQ(compact("0.5 kHz extra"), ".5 kHz extra");
  EXPECT_EQ(compact("10 Hz"), std::nullopt);
  EXPECT_EQ(compact("0"), std::nullopt);
}

// Lengths are in beats, with a quarter note as 1. A 1/32 is 0.125 beats, so its dotted form is
// 0.125 × 1.5 = 0.1875 and its triplet 0.125 × 2/3 = 1/12. The pair 1.00005 and 1.0002 brackets
// the tolerance for float error around a division.
TEST(UnitsFormat, DivisionLabels) {
  EXPECT_EQ(division_label(4), "1/1");
  EXPECT_EQ(division_label(0.1875), "1/32.");
  EXPECT_EQ(division_label(1.0 / 12.0), "1/32t");
  EXPECT_EQ(division_label(1.00005), "1/4");
  EXPECT_EQ(division_label(1.0002), std::nullopt);
  EXPECT_EQ(division_label(0), std::nullopt);
  EXPECT_EQ(division_label(-1), std::nullopt);
  EXPECT_EQ(division_label(kNaN), std::nullopt);
  EXPECT_EQ(division_label(5), std::nullopt);
}

// Octave numbers change at C, not at A: four semitones above A4 is already C#5. A reading names
// the nearest semitone and adds the rest in cents.
TEST(UnitsNotes, NamesAndReadings) {
  EXPECT_EQ(note_name(0), "A4");
  EXPECT_EQ(note_name(-0.75f), "C4");
  EXPECT_EQ(note_name(4.0f / 12.0f), "C#5");
  EXPECT_EQ(note_name(-6.0f), "A-2");
  EXPECT_EQ(note_name(-70.0f / 12.0f), "B-2");
  EXPECT_EQ(pitch_reading(0), "A4");
  // 1/24 octave is 50 cents, an exact tie that goes to the upper note. The next case lies 1.2
  // cents past the lower tie, at -51.2, so it reads as G#4 (-100) plus 49.
  EXPECT_EQ(pitch_reading(1.0f / 24.0f), "A#4 -50¢");
  EXPECT_EQ(pitch_reading(-1.0f / 24.0f - 0.001f), "G#4 +49¢");
  EXPECT_EQ(pitch_reading(0.01f), "A4 +12¢");
  EXPECT_EQ(pitch_reading(kNaN), "NaN");
  EXPECT_EQ(pitch_reading(-kInf), "-inf");
}

// Case and outer or inner spaces do not matter, and a sharp may be "#" or "s". A "b" is a note as
// the first letter and a flat after it: Bb3 is 11 semitones below A4. The octave number is
// required, may carry a sign, and allows at most one accidental before it.
TEST(UnitsNotes, ParseNote) {
  struct Case {
    std::string_view text;
    std::optional<float> octaves;
  };
  const Case cases[] = {
      {"a4", 0.0f},          {"A#4", 1.0f / 12.0f}, {"As4", 1.0f / 12.0f},
      {"Eb4", -0.5f},        {"EB4", -0.5f},        {"C4", -0.75f},
      {"Bb3", -11.0f / 12.0f}, {" A 4 ", 0.0f},      {"C-1", -69.0f / 12.0f},
      {"C+5", 0.25f},        {"A", std::nullopt},   {"H4", std::nullopt},
      {"A#", std::nullopt},  {"A-", std::nullopt},  {"A4.5", std::nullopt},
      {"", std::nullopt},    {"A##4", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_note(c.text);
    // This has to stop the test on a mismatch, because the comparison below dereferences both
    // optionals after testing only one.
    ASSERT_EQ(got.has_value(), c.octaves.has_value()) << c.text;
    if (got) {
      EXPECT_FLOAT_EQ(*got, *c.octaves) << c.text;
    }
  }
}

// A bare number is taken in the stored scale of the unit, so "0.5" for Percent is 0.5, while "50%"
// is divided by 100. Divisions go through the tempo: at 120 a beat lasts 0.5 s, so "1/4" is 0.5 in
// Seconds and 2 in Hz. Tempo 0 still gives a finite answer, 60 s for one beat, as a tempo of 1
// would.
TEST(UnitsParse, Values) {
  struct Case {
    Unit unit;
    std::string_view text;
    float tempo;
    float value;
  };
  const Case cases[] = {
      {Unit::Hz, "A4", 120, 440},
      {Unit::Hz, "1.5k", 120, 1500},
      {Unit::Hz, "1.5 kHz", 120, 1500},
      {Unit::Hz, "250", 120, 250},
      {Unit::Hz, "0.5 s", 120, 2},
      {Unit::Hz, "1/4", 120, 2},
      {Unit::Milliseconds, "0.25 s", 120, 250},
      {Unit::Milliseconds, "40", 120, 40},
      {Unit::Milliseconds, "20 msec", 120, 20},
      {Unit::Seconds, "1/4", 120, 0.5f},
      {Unit::Seconds, "1/8.", 60, 0.75f},
      {Unit::Seconds, "1/8t", 60, 1.0f / 3.0f},
      {Unit::Seconds, "1 beat", 0, 60},
      {Unit::Seconds, "2 sec", 120, 2},
      {Unit::PerBeat, "1/8", 120, 2},
      {Unit::PerBeat, "4", 120, 4},
      {Unit::PerBeat, "4 ppb", 120, 4},
      {Unit::Beats, "2 hz", 120, 1},
      {Unit::Beats, "3 /beat", 120, 1.0f / 3.0f},
      {Unit::Beats, "3 beats", 120, 3},
      {Unit::Percent, "50%", 120, 0.5f},
      {Unit::Percent, "25 pct", 120, 0.25f},
      {Unit::Percent, "0.5", 120, 0.5f},
      {Unit::Amplitude, "-6 dB", 120, 0.50118723f},
      {Unit::Amplitude, "0.25", 120, 0.25f},
      {Unit::Decibels, " -3 db ", 120, -3},
      {Unit::Octaves, "7 st", 120, 7.0f / 12.0f},
      {Unit::Octaves, "12 semitones", 120, 1},
      {Unit::Octaves, "2 oct", 120, 2},
      {Unit::Octaves, "A5", 120, 1},
      {Unit::Semitones, "C5", 120, 3},
      {Unit::Semitones, "-5 st", 120, -5},
      {Unit::Cents, "12 cents", 120, 12},
      {Unit::Ratio, "x2", 120, 2},
      {Unit::Ratio, "2×", 120, 2},
      {Unit::Ratio, "× 1.5", 120, 1.5f},
      {Unit::None, "0.25", 120, 0.25f},
  };
  for (const auto& c : cases) {
    const auto got = parse(c.unit, c.text, c.tempo);
    ASSERT_TRUE(got.has_value()) << unit_name(c.unit) << " " << c.text << ": "
                                 << got.error().message();
    EXPECT_FLOAT_EQ(*got, c.value) << unit_name(c.unit) << " " << c.text;
  }
}

// Text that cannot be read and a number that is not finite are separate errors. "0 hz" reads well
// but its period is infinite, and "1e40" exceeds the float range. The quoted text is trimmed but
// keeps its capitals.
TEST(UnitsParse, Refusals) {
  struct Case {
    Unit unit;
    std::string_view text;
    std::string message;
  };
  const Case cases[] = {
      {Unit::Decibels, "", "empty"},
      {Unit::Decibels, "   ", "empty"},
      {Unit::Hz, " ", "empty"},
      {Unit::Hz, "fast", "can't read \"fast\" as a value"},
      {Unit::Hz, "1/0", "can't read \"1/0\" as a value"},
      {Unit::Hz, " Fast Hz ", "can't read \"Fast Hz\" as a value"},
      {Unit::Decibels, "inf", "not a finite value"},
      {Unit::Seconds, "0 hz", "not a finite value"},
      {Unit::Hz, "nan", "can't read \"nan\" as a value"},
      {Unit::Percent, "half", "can't read \"half\" as a value"},
      {Unit::Ratio, "x", "can't read \"x\" as a value"},
      {Unit::Amplitude, "loud db", "can't read \"loud db\" as a value"},
      {Unit::Cents, "1e40", "not a finite value"},
  };
  for (const auto& c : cases) {
    const auto got = parse(c.unit, c.text, 120);
    ASSERT_FALSE(got.has_value()) << unit_name(c.unit) << " " << c.text;
    EXPECT_EQ(got.error().message(), c.message) << unit_name(c.unit) << " " << c.text;
  }
  // The number is fine here; the unit itself is what parse_quantity refuses.
  const auto q = parse_quantity(Unit::Percent, "50");
  ASSERT_FALSE(q.has_value());
  EXPECT_EQ(q.error().message(), "Percent is not a rate or a time");
  EXPECT_EQ(finite(kInf).error().message(), "not a finite value");
  EXPECT_EQ(*finite(2.5f), 2.5f);
}

// The result keeps the kind the text was written in, so "1/4" for Seconds stays one beat and no
// tempo is needed. A rate per beat is stored as its length: 2 per beat is 0.5 beats.
TEST(UnitsParse, Quantities) {
  EXPECT_EQ(*parse_quantity(Unit::Hz, "2 hz"), Quantity::hz(2));
  EXPECT_EQ(*parse_quantity(Unit::Seconds, "250 ms"), Quantity::seconds(0.25f));
  EXPECT_EQ(*parse_quantity(Unit::Seconds, "1/4"), Quantity::beats(1));
  EXPECT_EQ(*parse_quantity(Unit::PerBeat, "2"), Quantity::beats(0.5f));
  EXPECT_EQ(*parse_quantity(Unit::Milliseconds, "20"), Quantity::seconds(0.02f));
  EXPECT_EQ(*parse_quantity(Unit::Beats, "2/beat"), Quantity::beats(0.5f));
}

TEST(UnitsParse, FormattedTextsReadBack) {
  // What a knob face shows is what a person can type back.
  struct Case {
    Unit unit;
    float value;
  };
  // The values are ones whose text loses no digits. 12.345 Hz would print as "12.3 Hz" and miss
  // the tolerance below.
  const Case cases[] = {{Unit::Hz, 440},          {Unit::Hz, 1500},        {Unit::Seconds, 0.25f},
                        {Unit::Seconds, 2.5f},     {Unit::Milliseconds, 1500}, {Unit::Percent, 0.5f},
                        {Unit::Ratio, 1.5f},       {Unit::Beats, 1},        {Unit::Beats, 0.75f},
                        {Unit::PerBeat, 3},        {Unit::Semitones, 7},    {Unit::Decibels, -6}};
  for (const auto& c : cases) {
    const std::string text = format(c.unit, c.value);
    const auto back = parse(c.unit, text, 120);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_NEAR(*back, c.value, 1e-5 * std::fabs(c.value)) << text;
  }
}

// 0.49999997f is the float just below one half: adding 0.5 in float arithmetic rounds to 1, so a
// plain add-and-floor would fail. Converting an out-of-range float to an integer is undefined in
// C++, hence the saturation cases, with NaN going to 0.
TEST(UnitsRounding, HalvesAwayFromZeroAndSaturation) {
  EXPECT_EQ(round_half_away(0.5f), 1);
  EXPECT_EQ(round_half_away(-0.5f), -1);
  EXPECT_EQ(round_half_away(0.49999997f), 0);
  EXPECT_EQ(round_half_away(2.5f), 3);
  EXPECT_EQ(round_to_i32(kNaN), 0);
  EXPECT_EQ(round_to_i32(1e20f), 2147483647);
  EXPECT_EQ(round_to_i32(-1e20f), -2147483647 - 1);
}

}  // namespace
}  // namespace vesk::units
