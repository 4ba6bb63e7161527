/*
 * Checks the fixed table of note divisions, the launch quantize values built on its labels, and
 * time signatures derived from a bar length. A division is a row in a table sorted from the
 * longest note to the shortest, and lookups go by exact label, by row number or by a continuous
 * index. A bar length in beats then decides which rows fit it. Many tests are tables of cases that
 * pair ordinary input with NaN, infinite, zero and overflowing values, since those must end in a
 * defined row, an empty result or an error text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "dorvek_testkit/floats.hpp"
#include "vesk_contract/division.hpp"

namespace vesk {
namespace {

using dorvek::testkit::kNaN;
using dorvek::testkit::kInf;

// Copies the views into strings so that the result compares directly with a list of expected
// strings.
std::vector<std::string> labels(const std::vector<std::string_view>& v) { return {v.begin(), v.end()}; }

TEST(Divisions, TableAndBeatsPerPulse) {
  // Fatal, because the lines below index rows up to 17.
  ASSERT_EQ(kDivisions.size(), 18u);
  EXPECT_EQ(kDivisions[0].label, "1/1.");
  EXPECT_EQ(kDivisions[17].label, "1/32t");
  // Pulses per beat is the inverse of the note's length: a dotted whole note lasts 6 beats, so
  // 1/6. Row 11 is "1/16.", 0.375 beats, which gives 2.6666667.
  EXPECT_EQ(kDivisions[0].pulses_per_beat, 0.16666667f);
  EXPECT_EQ(kDivisions[11].pulses_per_beat, 2.6666667f);
  EXPECT_EQ(kDivisions[14].pulses_per_beat, 5.3333335f);
  // Longest note first.
  for (size_t i = 1; i < kDivisions.size(); ++i)
    EXPECT_LT(kDivisions[i - 1].pulses_per_beat, kDivisions[i].pulses_per_beat) << i;

  EXPECT_EQ(beats_per_pulse("1/4"), 1.0);
  EXPECT_EQ(beats_per_pulse("1/8t"), 0.3333333333333333);
  // Not exactly 6, because the table holds 1/6 as a float and the inverse is taken in double,
  // which makes the float's rounding visible.
  EXPECT_EQ(beats_per_pulse("1/1."), 5.999999821186071);
  // Labels match exactly: a blank in front or a capital T is enough for no result.
  EXPECT_EQ(beats_per_pulse(" 1/4"), std::nullopt);
  EXPECT_EQ(beats_per_pulse("1/5"), std::nullopt);
  EXPECT_EQ(beats_per_pulse("1/4T"), std::nullopt);
}

TEST(Divisions, RowsFromAContinuousIndex) {
  struct Case {
    float index;
    float ppb;
  };
  // The index is rounded to a row and held within 0 to 17. So 7.4 is row 7, "1/4", and 7.5 is row
  // 8, "1/8.", with 4/3 pulses per beat; 40 becomes row 17. NaN counts as row 0.
  const Case cases[] = {{-3, 1.0f / 6.0f}, {7.4f, 1}, {7.5f, 4.0f / 3.0f}, {40, 12}, {kNaN, 1.0f / 6.0f},
                        {kInf, 12},        {-kInf, 1.0f / 6.0f}};
  for (const auto& c : cases) EXPECT_EQ(ppb_at(c.index), c.ppb) << c.index;
}

TEST(Divisions, ExpressibleLabels) {
  // A label fits when the bar holds a whole number of its notes. In 4 beats "1/2t" lasts 4/3 and
  // fits three times, whereas "1/2." lasts 3 and leaves one beat over. In 3.5 beats "1/8" fits
  // seven times, but "1/8t" would need 10.5.
  EXPECT_EQ(labels(expressible_labels(4)),
            (std::vector<std::string>{"1/1", "1/2", "1/2t", "1/4", "1/4t", "1/8", "1/8t", "1/16", "1/16t",
                                      "1/32", "1/32t"}));
  EXPECT_EQ(labels(expressible_labels(3)),
            (std::vector<std::string>{"1/2.", "1/4.", "1/4", "1/8.", "1/8", "1/16.", "1/8t", "1/16", "1/32.",
                                      "1/16t", "1/32", "1/32t"}));
  EXPECT_EQ(labels(expressible_labels(3.5f)),
            (std::vector<std::string>{"1/8", "1/16", "1/16t", "1/32", "1/32t"}));
  // No division divides a 1/64-beat bar: the fallback.
  EXPECT_EQ(labels(expressible_labels(0.015625f)), std::vector<std::string>{"1/4"});
  EXPECT_EQ(labels(expressible_labels(kNaN)), std::vector<std::string>{"1/4"});
}

TEST(Divisions, CheckExpressible) {
  EXPECT_TRUE(check_expressible("1/8", 3.5f).has_value());
  EXPECT_TRUE(check_expressible("1/4", 0.015625f).has_value());  // the fallback passes
  struct Case {
    const char* label;
    float bar;
    const char* error;
  };
  // Two kinds of error: a known label that does not fit lists what this bar offers, and an unknown
  // label lists the whole grid. The unknown label is quoted, with a quote inside it escaped.
  const Case cases[] = {
      {"1/2.", 4,
       "a 4-beat bar cannot be divided evenly into 1/2. — it offers 1/1, 1/2, 1/2t, 1/4, 1/4t, 1/8, "
       "1/8t, 1/16, 1/16t, 1/32, 1/32t"},
      {"1/4", 3.5f, "a 3.5-beat bar cannot be divided evenly into 1/4 — it offers 1/8, 1/16, 1/16t, 1/32, 1/32t"},
      {"1/5", 4,
       "\"1/5\" is not a division — the grid is 1/1., 1/1, 1/2., 1/1t, 1/2, 1/4., 1/2t, 1/4, 1/8., "
       "1/4t, 1/8, 1/16., 1/8t, 1/16, 1/32., 1/16t, 1/32, 1/32t"},
      {"a\"b", 4,
       "\"a\\\"b\" is not a division — the grid is 1/1., 1/1, 1/2., 1/1t, 1/2, 1/4., 1/2t, 1/4, 1/8., "
       "1/4t, 1/8, 1/16., 1/8t, 1/16, 1/32., 1/16t, 1/32, 1/32t"},
  };
  for (const auto& c : cases) {
    const auto r = check_expressible(c.label, c.bar);
    ASSERT_FALSE(r.has_value()) << c.label;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(Divisions, NearestExpressible) {
  struct Case {
    size_t index;
    float bar;
    size_t expected;
  };
  // Nearness is measured in pulses per beat, not in rows or note length. "1/4." has 0.667, so in 4
  // beats "1/2t" at 0.75 beats "1/2" at 0.5, although both are one row away. "1/1t" at 0.375 is
  // equally far from 0.25 and 0.5, and the tie goes to the lower row. An index past the end, such
  // as 30, is first brought to row 17.
  const Case cases[] = {
      {1, 3, 2},   // a whole note in 3 beats → "1/2."
      {5, 4, 6},   // "1/4." in 4 beats → "1/2t"
      {3, 4, 1},   // "1/1t" → "1/1", tied with "1/2"; the longer note wins
      {9, 1, 7},   // "1/4t" in one beat → "1/4", tied with "1/8"
      {7, 4, 7},   // already expressible
      {30, 4, 17}, {30, 0.015625f, 17},
      {5, 0.015625f, 5},  // nothing divides the bar: unchanged
  };
  for (const auto& c : cases)
    EXPECT_EQ(nearest_expressible(c.index, c.bar), c.expected) << c.index << " in " << c.bar;
  // Index 5.2 rounds to row 5, "1/4.", which moves to "1/2t" at 0.75, the same step as in the
  // table above.
  EXPECT_EQ(nearest_expressible_ppb(5.2f, 4), 0.75f);
  EXPECT_EQ(nearest_expressible_ppb(kNaN, 3), 1.0f / 3.0f);  // row 0 → "1/2."
  EXPECT_EQ(nearest_expressible_ppb(99, 4), 12.0f);
}

TEST(Divisions, NumericLookupsDoNotAllocate) {
  const LaunchQuantize grid = LaunchQuantize::grid("1/16t", 3);
  const LaunchQuantize bars = LaunchQuantize::bars(2);
  // Created after the two quantize values, so that building them, labels included, stays outside
  // the guarded stretch. Moving it up would put their construction under the guard as well.
  dorvek::testkit::AllocGuard guard;
  float sum = ppb_at(7.5f) + nearest_expressible_ppb(3, 4) + static_cast<float>(nearest_expressible(9, 1));
  sum += static_cast<float>(beats_per_pulse("1/8t").value_or(0));
  sum += static_cast<float>(grid.interval_beats(4).value_or(0) + bars.interval_beats(3).value_or(0));
  EXPECT_GT(sum, 0);
}

TEST(LaunchQuantizeText, Parse) {
  struct Case {
    const char* text;
    std::optional<LaunchQuantize> q;
  };
  // The text is an optional count, a separator and a name. A blank separates the count from a
  // word, and "x" or "×" from a division. The count must be from 1 to 4294967295, so 0 and
  // 4294967296 are refused. A count before "now" is accepted and dropped.
  const Case cases[] = {
      {"2 bars", LaunchQuantize::bars(2)},
      {"bars", LaunchQuantize::bars(1)},
      {"bar", LaunchQuantize::bars(1)},
      {"2x1/4", LaunchQuantize::grid("1/4", 2)},
      {"3×1/8t", LaunchQuantize::grid("1/8t", 3)},
      {"  4x1/16 \t", LaunchQuantize::grid("1/16", 4)},
      {"1/16", LaunchQuantize::grid("1/16", 1)},
      {"now", LaunchQuantize::immediate()},
      {"immediate", LaunchQuantize::immediate()},
      {"3 now", LaunchQuantize::immediate()},
      {"+2 bars", LaunchQuantize::bars(2)},
      {"2  bars", LaunchQuantize::bars(2)},  // the name is trimmed
      {"0 bars", std::nullopt},
      {"2x", std::nullopt},
      {"x1/4", std::nullopt},
      {"-1 bar", std::nullopt},
      {"2 x 1/4", std::nullopt},  // the first blank separates; "x 1/4" is no name
      {"two bars", std::nullopt},
      {"1/5", std::nullopt},
      {"Bar", std::nullopt},
      {"Now", std::nullopt},
      {"2\tbars", std::nullopt},  // a tab is no separator
      {"4294967296 bars", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LaunchQuantize::parse(c.text), c.q) << c.text;
  // named() takes the count as it is, so 0 bars can be made here although parse() refuses the text
  // "0 bars".
  EXPECT_EQ(LaunchQuantize::named(" bar ", 0), LaunchQuantize::bars(0));
  EXPECT_EQ(LaunchQuantize::named("now", 5), LaunchQuantize::immediate());
}

TEST(LaunchQuantizeText, SpellReadsBack) {
  struct Case {
    LaunchQuantize q;
    const char* text;
  };
  const Case cases[] = {
      {LaunchQuantize::bars(1), "bar"},           {LaunchQuantize::bars(0), "0 bars"},
      {LaunchQuantize::bars(2), "2 bars"},        {LaunchQuantize::grid("1/8t", 1), "1/8t"},
      {LaunchQuantize::grid("1/8", 3), "3×1/8"},  {LaunchQuantize::immediate(), "now"},
  };
  // A count of 1 is left out of the spelling. Zero bars are spelled but not read back, because
  // parse() refuses a zero count.
  for (const auto& c : cases) {
    EXPECT_EQ(c.q.spell(), c.text);
    if (c.q != LaunchQuantize::bars(0)) {
      EXPECT_EQ(LaunchQuantize::parse(c.q.spell()), c.q) << c.text;
    }
  }
  // Every row is tried with a count of 1, small counts and the largest 32-bit one, so no label may
  // be mistaken for a count or the other way round.
  for (const auto& d : kDivisions)
    for (uint32_t n : {1u, 2u, 7u, 4294967295u}) {
      const auto q = LaunchQuantize::grid(std::string(d.label), n);
      EXPECT_EQ(LaunchQuantize::parse(q.spell()), q) << q.spell();
    }
  EXPECT_EQ(LaunchQuantize::immediate().debug(), "Immediate");
  EXPECT_EQ(LaunchQuantize::bars(2).debug(), "Bar { count: 2 }");
  EXPECT_EQ(LaunchQuantize::grid("1/8", 3).debug(), "Grid { div: \"1/8\", count: 3 }");
}

TEST(LaunchQuantizeText, IntervalAndReachable) {
  // The interval is the count times the length of one unit: 2 bars of 3 beats are 6, and 3 eighths
  // of 0.5 are 1.5. A bar length that is zero, infinite or NaN, an unknown label or a zero count
  // gives no interval.
  EXPECT_EQ(LaunchQuantize::bars(2).interval_beats(3), 6.0);
  EXPECT_EQ(LaunchQuantize::bars(2).interval_beats(0), std::nullopt);
  EXPECT_EQ(LaunchQuantize::bars(2).interval_beats(kInf), std::nullopt);
  EXPECT_EQ(LaunchQuantize::bars(2).interval_beats(kNaN), std::nullopt);
  EXPECT_EQ(LaunchQuantize::bars(0).interval_beats(4), std::nullopt);
  EXPECT_EQ(LaunchQuantize::grid("1/8", 3).interval_beats(4), 1.5);
  EXPECT_EQ(LaunchQuantize::grid("1/5", 1).interval_beats(4), std::nullopt);
  EXPECT_EQ(LaunchQuantize::grid("1/4", 0).interval_beats(4), std::nullopt);
  // Immediate does not look at the bar, so even NaN gives 0. That 0 means no waiting and is
  // distinct from the empty result above.
  EXPECT_EQ(LaunchQuantize::immediate().interval_beats(kNaN), 0.0);
  // With false, a grid launch turns into an immediate one; with true it is returned unchanged.
  EXPECT_EQ(LaunchQuantize::grid("1/8", 3).reachable(true), LaunchQuantize::grid("1/8", 3));
  EXPECT_EQ(LaunchQuantize::grid("1/8", 3).reachable(false), LaunchQuantize::immediate());
  EXPECT_EQ(LaunchQuantize{}, LaunchQuantize::bars(1));
}

TEST(TimeSignatures, FromBarBeats) {
  struct Case {
    float beats;
    uint16_t n, d;
  };
  // The denominator starts at 4 and doubles until the count is whole, up to 256: 3.5 beats give
  // 7/8, and 6 stays 6/4. A third of a beat never becomes whole, so 1/3 * 64 = 21.33 is rounded to
  // 21/256. The numerator is held within 1 to 65535, which covers 0.001, -5 and 100000. Values
  // that are not finite give 4/4.
  const Case cases[] = {
      {4, 4, 4},       {3, 3, 4},          {3.5f, 7, 8},     {2.25f, 9, 16}, {6, 6, 4},
      {0.75f, 3, 16},  {1.0f / 3.0f, 21, 256}, {0.001f, 1, 256}, {kInf, 4, 4},  {kNaN, 4, 4},
      {-kInf, 4, 4},   {100000, 65535, 4}, {-5, 1, 256},
  };
  for (const auto& c : cases) {
    const auto sig = TimeSignature::from_bar_beats(c.beats);
    EXPECT_EQ(sig, (TimeSignature{c.n, c.d})) << c.beats << " gave " << sig.text();
  }
}

TEST(TimeSignatures, TextForms) {
  const std::string malformed = "a time signature is written \"n/d\" — two whole numbers, e.g. \"7/8\"";
  const std::string range = "a time signature needs both halves at least 1, and a bar at least 1/64 beat long";
  EXPECT_EQ(time_signature_error_text(TimeSignatureError::Malformed), malformed);
  EXPECT_EQ(time_signature_error_text(TimeSignatureError::OutOfRange), range);

  struct Ok {
    const char* text;
    uint16_t n, d;
  };
  // Blanks around either half and a plus sign are accepted. 1/256 is 4/256 = 1/64 beat, exactly
  // the shortest bar allowed.
  for (const Ok& c : {Ok{"7/8", 7, 8}, Ok{" 7 / 8 ", 7, 8}, Ok{"+3/4", 3, 4}, Ok{"1/256", 1, 256},
                      Ok{"65535/1", 65535, 1}}) {
    const auto r = TimeSignature::parse(c.text);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(*r, (TimeSignature{c.n, c.d}));
  }
  struct Bad {
    const char* text;
    TimeSignatureError e;
  };
  // Malformed means that a half cannot be read as a 16-bit whole number, which is why 65536 lands
  // here and not under OutOfRange. 1/300 reads well but lasts 4/300, about 0.0133 beats, below the
  // limit of 1/64.
  for (const Bad& c : {Bad{"7-8", TimeSignatureError::Malformed}, Bad{"7/8/9", TimeSignatureError::Malformed},
                       Bad{"/8", TimeSignatureError::Malformed}, Bad{"7/", TimeSignatureError::Malformed},
                       Bad{"65536/4", TimeSignatureError::Malformed}, Bad{"-3/4", TimeSignatureError::Malformed},
                       Bad{"0/4", TimeSignatureError::OutOfRange}, Bad{"4/0", TimeSignatureError::OutOfRange},
                       Bad{"1/300", TimeSignatureError::OutOfRange}}) {
    const auto r = TimeSignature::parse(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.e) << c.text;
  }
  EXPECT_EQ((TimeSignature{7, 8}).text(), "7/8");
  EXPECT_EQ((TimeSignature{7, 8}).bar_beats(), 3.5f);
  // These lengths can all be written exactly as a signature, so they must return unchanged; a
  // third of a beat could not be in this list. The last two are the shortest bar, 1/256, and the
  // largest numerator over 4.
  for (float beats : {4.0f, 3.0f, 3.5f, 2.25f, 6.0f, 0.75f, 0.015625f, 65535.0f}) {
    const auto sig = TimeSignature::from_bar_beats(beats);
    EXPECT_EQ(TimeSignature::parse(sig.text()).value(), sig);
    EXPECT_EQ(sig.bar_beats(), beats);
  }
}

}  // namespace
}  // namespace vesk
