// The typed value field's commit operations: seeds, plain and percent commits, knob commits
// across units and sync modes, refusals that keep the entry open, and the faults of a caller.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vesk_editor/controls/field.hpp"

namespace vesk::editor::controls::field {
namespace {

// The tests give typed text to the commit functions and check the value or the refusal that comes
// back. A commit parses the text in the field's unit, converts it where needed and clamps it into
// the range. A refusal returns a message, raises the entry's focus_request and leaves its text
// alone. This helper starts every entry with focus_request false, so a true afterwards can only
// come from the commit. Knob commits return a list of control writes instead of one value, and
// impossible ranges end the program.
OpenEntry typed(std::string text) {
  OpenEntry entry;
  entry.text = std::move(text);
  entry.focus_request = false;
  return entry;
}

TEST(FieldSeed, FewestDecimalsThatReadBack) {
  const float third = 1.0f / 3.0f;
  // Whole numbers keep one decimal, as in "1.0". Infinities and NaN seed "0", so the field never
  // opens on text that isn't a number.
  const std::vector<std::pair<float, std::string>> cases{
      {1.0f, "1.0"},   {0.5f, "0.5"},    {0.1f, "0.1"},    {2.0f, "2.0"},   {-0.25f, "-0.25"},
      {440.0f, "440.0"}, {0.001f, "0.001"}, {third, fmt::format("{}", third)},
      {std::numeric_limits<float>::infinity(), "0"}, {-std::numeric_limits<float>::infinity(), "0"},
      {std::nanf(""), "0"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(seed_number(value), want) << value;
  // With six decimals, 0.333333 is a different float, so the seed falls back to the shortest text
  // that gives back exactly the same value.
  EXPECT_EQ(seed_number(third), "0.33333334");  // no text of six decimals reads back as a third
}

TEST(FieldCommit, ParsesInTheUnitAndClamps) {
  const FieldSpec tempo{"tempo", std::pair{20.0f, 300.0f}, Unit::None};
  struct Case {
    std::string text;
    float want;
  };
  // Surrounding blanks are ignored, and a value out of range is clamped, not refused: 1000 becomes
  // 300 and -4 becomes 20.
  for (const Case& c : std::vector<Case>{{"120", 120}, {"  96.5 ", 96.5f}, {"1000", 300}, {"-4", 20}}) {
    OpenEntry entry = typed(c.text);
    const auto v = commit(entry, tempo, 120);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v.value(), c.want) << c.text;
    EXPECT_FALSE(entry.focus_request) << c.text;
  }
  // A unit the text converts from: a quarter-note at 120 BPM is half a second.
  OpenEntry quarter = typed("1/4");
  // The tempo argument matters only for conversions like this one: one beat lasts 60 / 120 = 0.5
  // seconds. The spec has no range, so nothing is clamped.
  const auto seconds = commit(quarter, FieldSpec{"time", std::nullopt, Unit::Seconds}, 120);
  ASSERT_TRUE(seconds);
  EXPECT_FLOAT_EQ(seconds.value(), 0.5f);
}

TEST(FieldCommit, ARefusalNamesTheLabelAndAsksForFocusAgain) {
  struct Case {
    std::string text;
    FieldSpec spec;
    std::string message;
  };
  // "1e39" is a well-formed number but exceeds the largest float, about 3.4e38, so it is refused
  // as not finite and not as unreadable. Empty text has a message of its own.
  const std::vector<Case> cases{
      {"fast", {"tempo", std::nullopt, Unit::None}, "tempo: can't read \"fast\" as a value"},
      {"", {"tempo", std::nullopt, Unit::None}, "tempo: empty"},
      {"1e39", {"gain", std::nullopt, Unit::None}, "gain: not a finite value"},
  };
  for (const Case& c : cases) {
    OpenEntry entry = typed(c.text);
    const auto v = commit(entry, c.spec, 120);
    // The error may only be read when the commit failed, hence the assertion first.
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error(), c.message);
    EXPECT_TRUE(entry.focus_request) << c.text;
    EXPECT_EQ(entry.text, c.text) << "the typed text stays";
  }
}

TEST(FieldCommit, PercentReadsABareNumberAsPercent) {
  struct Case {
    std::string text;
    float want;
  };
  // The result is a fraction clamped to 0..1, so 150 gives 1 and -5 gives 0. The percent sign is
  // optional, "PCT" works in capitals, and blanks beyond ASCII, here a no-break space and an
  // ideographic one, are trimmed too.
  const std::vector<Case> cases{{"50", 0.5f}, {"50%", 0.5f},  {" 50 % ", 0.5f}, {"25 PCT", 0.25f},
                                {"150", 1.0f}, {"-5", 0.0f}, {"\u00a012.5\u3000", 0.125f}};
  for (const Case& c : cases) {
    OpenEntry entry = typed(c.text);
    const auto v = commit_percent(entry, "depth");
    ASSERT_TRUE(v) << c.text;
    EXPECT_FLOAT_EQ(v.value(), c.want) << c.text;
  }
  OpenEntry bad = typed("lots");
  const auto v = commit_percent(bad, "depth");
  ASSERT_FALSE(v);
  // The user typed "lots" but the message quotes "lots%": a percent sign is added to text that
  // lacks one before it is parsed.
  EXPECT_EQ(v.error(), "depth: can't read \"lots%\" as a value");
  EXPECT_TRUE(bad.focus_request);
}

// A rate knob in Hz (control 4) with a synced range in beats (switch control 9).
KnobSpec rate_knob() {
  KnobSpec k;
  k.name = "rate";
  k.control = 4;
  k.min = 0.01f;
  k.max = 50.0f;
  k.unit = Unit::Hz;
  // In order: the synced range's minimum and maximum, the control of the switch, and the unit of
  // the range. The main range above stays in Hz, so the same control holds Hz or beats depending
  // on the switch.
  k.sync = KnobSync{0.25f, 16.0f, 9, Unit::Beats};
  return k;
}

// Leaves sync at its default, so the knob has one range and a commit can't produce a switch write.
KnobSpec plain_knob(std::string_view name, Unit unit, float min, float max) {
  KnobSpec k;
  k.name = name;
  k.control = 2;
  k.min = min;
  k.max = max;
  k.unit = unit;
  return k;
}

TEST(FieldCommit, KnobValuesAcrossUnitsAndSyncModes) {
  using Kind = units::Quantity::Kind;
  // These must match the control numbers set in rate_knob, as the expected writes are built from
  // them.
  const ControlId main{4}, sync{9};
  struct Case {
    const char* what;
    KnobSpec knob;
    bool synced;
    float tempo;
    std::string text;
    KnobCommit want;
  };
  // The typed unit picks the mode, and the switch is written only when the mode changes. For
  // example, 100 ms on a synced knob is 1 / 0.1 = 10 Hz plus switch 0. Between rates and beats the
  // tempo converts: at 120 BPM, 2 Hz has a period of 0.5 s, which is 1 beat, and 3 beats last 1.5
  // s. Tempos under 1 BPM count as 1, so 0.5 s over a 60 s beat gives 1/120. The last member
  // records the kind the user typed, not the unit written, and is empty for plain units such as
  // dB.
  const std::vector<Case> cases{
      {"beats on a free knob switch it to synced", rate_knob(), false, 120, "2 beats",
       {{{main, 2.0f}, {sync, 1.0f}}, Kind::Beats}},
      {"beats clamp into the synced range", rate_knob(), false, 120, "64 beats", {{{main, 16.0f}, {sync, 1.0f}}, Kind::Beats}},
      {"beats on a synced knob write no switch", rate_knob(), true, 120, "4 beats", {{{main, 4.0f}}, Kind::Beats}},
      {"a time on a synced knob switches it back to free", rate_knob(), true, 120, "100 ms",
       {{{main, 10.0f}, {sync, 0.0f}}, Kind::Seconds}},
      {"a rate on a free knob", rate_knob(), false, 120, "2 Hz", {{{main, 2.0f}}, Kind::Hz}},
      {"a bare number on a synced knob reads as beats", rate_knob(), true, 120, "8", {{{main, 8.0f}}, Kind::Beats}},
      {"a rate into a beats range", plain_knob("len", Unit::Beats, 0, 64), false, 120, "2 Hz",
       {{{ControlId{2}, 1.0f}}, Kind::Hz}},
      {"below 1 BPM a beat lasts 60 s", plain_knob("len", Unit::Beats, 0, 64), false, 0.5f, "2 Hz",
       {{{ControlId{2}, 1.0f / 120.0f}}, Kind::Hz}},
      {"beats without a synced range land in the main one", plain_knob("time", Unit::Seconds, 0, 10), false, 120,
       "3 beats", {{{ControlId{2}, 1.5f}}, Kind::Beats}},
      {"a unit that is no rate or time commits plainly", plain_knob("gain", Unit::Decibels, -60, 12), false, 120,
       "30 dB", {{{ControlId{2}, 12.0f}}, std::nullopt}},
  };
  for (const Case& c : cases) {
    OpenEntry entry = typed(c.text);
    const auto got = commit_knob(entry, c.knob, c.synced, c.tempo);
    // The error is streamed only when the assertion fails, so it is not read from a successful
    // result.
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    // An extra or missing switch write shows up as a wrong count, and the loop below relies on
    // equal sizes.
    ASSERT_EQ(got.value().writes.size(), c.want.writes.size()) << c.what;
    for (size_t i = 0; i < c.want.writes.size(); ++i) {
      // Order counts: the main control's value comes first and the switch second.
      EXPECT_EQ(got.value().writes[i].first, c.want.writes[i].first) << c.what;
      EXPECT_FLOAT_EQ(got.value().writes[i].second, c.want.writes[i].second) << c.what;
    }
    EXPECT_EQ(got.value().typed, c.want.typed) << c.what;
  }
}

TEST(FieldCommit, KnobRefusalsNameTheKnob) {
  struct Case {
    KnobSpec knob;
    std::string text;
    std::string message;
  };
  // "0 Hz" on a knob in seconds would be a period of 1 / 0. It is refused as not finite and not
  // clamped to the knob's 10 second maximum.
  const std::vector<Case> cases{
      {plain_knob("time", Unit::Seconds, 0, 10), "0 Hz", "time: not a finite value"},
      {rate_knob(), "quickly", "rate: can't read \"quickly\" as a value"},
      {plain_knob("gain", Unit::Decibels, -60, 12), "loud", "gain: can't read \"loud\" as a value"},
  };
  for (const Case& c : cases) {
    OpenEntry entry = typed(c.text);
    const auto got = commit_knob(entry, c.knob, false, 120);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.message);
    EXPECT_TRUE(entry.focus_request) << c.text;
  }
}

// GoogleTest runs suites whose name ends in DeathTest before the others, so the suffix is more
// than a label.
TEST(FieldCommitDeathTest, ACallersFaultsStopTheProgram) {
  // One entry can serve several cases, because each death statement runs in a child process and
  // leaves this object unchanged.
  OpenEntry entry = typed("5");
  // The text "5" is valid, so the reversed range alone must stop the program. The NaN bound in the
  // next case must be caught too, although NaN compares false with everything.
  EXPECT_DEATH((void)commit(entry, FieldSpec{"x", std::pair{1.0f, 0.0f}, Unit::None}, 120), "minimum up to its maximum");
  EXPECT_DEATH((void)commit(entry, FieldSpec{"x", std::pair{std::nanf(""), 1.0f}, Unit::None}, 120),
               "minimum up to its maximum");
  EXPECT_DEATH((void)commit_knob(entry, plain_knob("rate", Unit::Hz, 10, 1), false, 120), "minimum up to its maximum");
  // Beats typed into a rate knob whose synced range is in no rate or time unit.
  KnobSpec odd = rate_knob();
  // The knob is free, but typed beats go to the synced range, so its unit is the one consulted.
  // Percent has no conversion from beats.
  odd.sync->unit = Unit::Percent;
  OpenEntry beats = typed("2 beats");
  EXPECT_DEATH((void)commit_knob(beats, odd, false, 120), "a rate or a time");
}

TEST(FieldTarget, EqualityOverEveryVariant) {
  using T = Target;
  // The two edges share their first port and differ in the second, so a comparison that looked at
  // one end only would call them equal.
  const Edge a{PortId{1, 0}, PortId{2, 0}}, b{PortId{1, 0}, PortId{3, 0}};
  // Pairs of targets of each variant: equal, then different in one field (where it has one).
  const std::vector<std::pair<T, std::optional<T>>> variants{
      {{T::Knob{ControlId{3}}}, T{T::Knob{ControlId{4}}}},
      {{T::ModDepth{ControlId{3}, a}}, T{T::ModDepth{ControlId{3}, b}}},
      {{T::ArrayStep{ControlId{3}, 4}}, T{T::ArrayStep{ControlId{3}, 5}}},
      {{T::CableAmount{a}}, T{T::CableAmount{b}}},
      {{T::ExprValue{ExprDest::Pan, ControlId{1}, 2, 3}}, T{T::ExprValue{ExprDest::Pan, ControlId{1}, 2, 4}}},
      {{T::CurveValue{ControlId{3}, 1}}, T{T::CurveValue{ControlId{3}, 2}}},
      {{T::Tempo{}}, std::nullopt},
      {{T::Signature{}}, std::nullopt},
      {{T::Position{}}, std::nullopt},
      {{T::Macro{2}}, T{T::Macro{3}}},
      {{T::ArmOn{}}, std::nullopt},
      {{T::ArmGrid{}}, std::nullopt},
      {{T::ArmBars{}}, std::nullopt},
      {{T::MuteOn{}}, std::nullopt},
      {{T::ClipVelocity{ControlId{1}, 2}}, T{T::ClipVelocity{ControlId{2}, 2}}},
      {{T::NodeName{}}, std::nullopt},
      {{T::BindingSpan{false}}, T{T::BindingSpan{true}}},
      {{T::BindingSource{}}, std::nullopt},
  };
  // Requires a row for every alternative of the variant. The index check in the loop then keeps
  // the rows in declaration order.
  ASSERT_EQ(variants.size(), std::variant_size_v<decltype(T::what)>);
  std::set<std::string> texts;
  for (size_t i = 0; i < variants.size(); ++i) {
    const T& t = variants[i].first;
    EXPECT_EQ(t.what.index(), i);
    EXPECT_EQ(t, T(t)) << t.debug();
    // Inserting fails on a repeated text, so no two variants may print alike, not even those
    // without fields.
    EXPECT_TRUE(texts.insert(t.debug()).second) << t.debug();
    // Variants without fields have no second target, as two of them can't differ.
    if (variants[i].second) {
      EXPECT_NE(t, *variants[i].second) << t.debug();
      EXPECT_NE(t.debug(), variants[i].second->debug());
    }
    // Running over all the other rows for each target compares every pair in both directions,
    // which also covers variants with the same field types, such as ArrayStep and CurveValue.
    for (size_t j = 0; j < variants.size(); ++j) {
      if (j != i) {
        EXPECT_NE(t, variants[j].first) << t.debug() << " vs " << variants[j].first.debug();
      }
    }
  }
  // The flag is printed as a word: false reads as "low".
  EXPECT_EQ(T{T::BindingSpan{false}}.debug(), "BindingSpan(low)");
  EXPECT_EQ((T{T::ArrayStep{ControlId{3}, 4}}.debug()), "ArrayStep(ControlId(3), 4)");
}

}  // namespace
}  // namespace vesk::editor::controls::field
