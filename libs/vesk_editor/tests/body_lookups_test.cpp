// The vocabularies the body choice reads: waves, operators and symbols, glyphs, portraits.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk_editor/body/lookups.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::editor::body {
namespace {

// Each test runs a table of inputs through one lookup and compares the optional it returns, where
// an empty result means that the text names nothing. The plain lookups take a string and match it
// exactly. The lookups for glyphs and symbols take a whole module spec and weigh its category, id
// and keywords in a fixed order, so their tables vary one of these at a time. A new alias or kind
// belongs in the table of its lookup.
TEST(BodyLookups, WaveNamesAreExact) {
  using W = wave::Wave;
  const std::vector<std::pair<std::string, std::optional<W>>> cases{
      {"sin", W::Sine},       {"sine", W::Sine},     {"tri", W::Triangle},      {"triangle", W::Triangle},
      {"saw", W::Saw},        {"sawtooth", W::Saw},  {"supersaw", W::Saw},      {"sqr", W::Square},
      {"square", W::Square},  {"pulse", W::Pulse},   {"ramp", W::Ramp},         {"noise", W::Noise},
      {"random", W::Noise},   {"white_noise", W::Noise},
      {"Sine", std::nullopt}, {"SAW", std::nullopt}, {" saw", std::nullopt},  {"", std::nullopt},
      {"sawtooth2", std::nullopt},
  };
  // The text is printed in quotes so that a failing empty name or a leading space can be seen.
  for (const auto& [text, want] : cases) EXPECT_EQ(wave::named(text), want) << '"' << text << '"';
}

TEST(BodyLookups, OperatorNames) {
  using schematic::Op;
  // The superscript two is written as its two UTF-8 bytes, so the string is three bytes long with
  // the x. The size check makes sure the escapes were read that way.
  const std::string squared = "x\xC2\xB2";
  ASSERT_EQ(squared.size(), 3u);
  // The last rows are near misses: a plain digit in place of the superscript, the superscript cut
  // after its first byte, a capital letter and the empty string. None may match, so the lookup has
  // to compare whole strings.
  const std::vector<std::pair<std::string, std::optional<Op>>> cases{
      {"and", Op::And},           {"exclusive", Op::Xor},        {"inverter", Op::Not},
      {"flip-flop", Op::Toggle},  {"flip_flop", Op::Toggle},      {"one-shot", Op::GateLength},
      {"sr", Op::Latch},          {"stutter", Op::Ratchet},       {"schmitt", Op::Comparator},
      {"s&h", Op::SampleHold},    {"sample and hold", Op::SampleHold}, {"euclidean", Op::Euclid},
      {"plus", Op::Add},          {"difference", Op::Subtract},   {"product", Op::Multiply},
      {"quotient", Op::Divide},   {"remainder", Op::Modulo},      {"magnitude", Op::Abs},
      {"square root", Op::Sqrt},  {squared, Op::Square},          {"square", Op::Square},
      {"1/x", Op::Reciprocal},    {"truncate", Op::Floor},        {"nearest", Op::Round},
      {"integrate", Op::Integrator}, {"bound", Op::Clamp},        {"interpolate", Op::Lerp},
      {"maximum", Op::Max},       {"minimum", Op::Min},
      {"x2", std::nullopt},       {"x\xC2", std::nullopt},        {"And", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(schematic::named(text), want) << '"' << text << '"';
}

// Builds a spec with just the three fields these lookups weigh. The keywords come in as a span,
// which does not own its elements, so the arrays passed here are static and outlive the specs.
ModuleSpec made_kind(std::string_view id, Category category, std::span<const std::string_view> keywords = {}) {
  ModuleSpec spec;
  spec.id = id;
  spec.category = category;
  spec.keywords = keywords;
  return spec;
}

TEST(BodyLookups, GlyphsOnlyForTheirCategoriesAndNeverFromFlipInvertNegate) {
  using glyph::Glyph;
  // The order is the point: the first three words each name a glyph, but are passed over as
  // keywords, so the search has to go on to the fourth.
  static constexpr std::string_view kFlipThenDie[] = {"flip", "invert", "negate", "dice"};
  // With nothing after the skipped word, the result is empty and not the Invert glyph.
  static constexpr std::string_view kInvertOnly[] = {"invert"};
  // The first word names no glyph, so the second decides.
  static constexpr std::string_view kMux[] = {"tone", "mux"};
  struct Case {
    const char* what;
    ModuleSpec spec;
    std::optional<Glyph> want;
  };
  // The category is a gate in front of the names. "dice" yields the die as a keyword in Random but
  // nothing as an id in Oscillator, and Math and Shaper block ids that would otherwise match.
  const std::vector<Case> cases{
      {"its own id", made_kind("gate_in", Category::NoteIo), Glyph::GateIn},
      {"\"invert\" as the id", made_kind("invert", Category::Level), Glyph::Invert},
      {"\"invert\" only as a keyword", made_kind("flipper", Category::Level, kInvertOnly), std::nullopt},
      {"flip, invert, negate skipped for the next keyword", made_kind("thing", Category::Random, kFlipThenDie), Glyph::Die},
      {"the first keyword naming one", made_kind("router", Category::Structure, kMux), Glyph::Selector},
      {"\"dice\" in Oscillator", made_kind("dice", Category::Oscillator), std::nullopt},
      {"\"Keyboard\" with a capital", made_kind("Keyboard", Category::NoteIo), std::nullopt},
      {"\"keyboard\"", made_kind("keyboard", Category::NoteIo), Glyph::Keyboard},
      {"Filter", made_kind("dc_block", Category::Filter), Glyph::DcBlock},
      {"Pitch", made_kind("freq_to_pitch", Category::Pitch), Glyph::Logarithm},
      {"Mix", made_kind("stereo_merge", Category::Mix), Glyph::Merge},
      {"Math rules glyphs out", made_kind("db_to_lin", Category::Math), std::nullopt},
      {"Shaper rules glyphs out", made_kind("split", Category::Shaper), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(glyph::glyph(c.spec), c.want) << c.what;
  // The names, each once.
  const std::vector<std::pair<std::string, Glyph>> names{
      {"gate_in", Glyph::GateIn},         {"pitch_in", Glyph::PitchIn},        {"velocity_in", Glyph::VelocityIn},
      {"pressure_in", Glyph::PressureIn}, {"aftertouch", Glyph::PressureIn},   {"timbre_in", Glyph::TimbreIn},
      {"brightness", Glyph::TimbreIn},    {"slide", Glyph::TimbreIn},          {"keyboard", Glyph::Keyboard},
      {"voice_in", Glyph::Keyboard},      {"switch", Glyph::Selector},         {"mux", Glyph::Selector},
      {"select2", Glyph::Selector},       {"split", Glyph::Split},             {"stereo_split", Glyph::Split},
      {"merge", Glyph::Merge},            {"stereo_merge", Glyph::Merge},      {"flip", Glyph::Invert},
      {"invert", Glyph::Invert},          {"negate", Glyph::Invert},           {"pitch_to_freq", Glyph::Exponential},
      {"db_to_lin", Glyph::Exponential},  {"freq_to_pitch", Glyph::Logarithm}, {"dc_block", Glyph::DcBlock},
      {"blocker", Glyph::DcBlock},        {"dice", Glyph::Die},                {"die", Glyph::Die},
      {"port_in", Glyph::PortIn},         {"port_out", Glyph::PortOut},
  };
  // This lookup takes the bare name and knows no category, so "db_to_lin" and "split" match here
  // although the specs above gave nothing. "flip", "invert" and "negate" match too: the rule that
  // skips them as keywords belongs to the lookup by spec.
  for (const auto& [name, want] : names) EXPECT_EQ(glyph::named(name), want) << name;
  EXPECT_EQ(glyph::named(""), std::nullopt);
}

TEST(BodyLookups, SymbolsTakeTheIdThenKeywordsThenTheGlyph) {
  using schematic::Op;
  using schematic::Symbol;
  // Both words name an operator, which shows two rules. With the id "add" the id wins and gives
  // Add; with "combine", which names none, the first keyword gives Divide and "sum" is not
  // reached.
  static constexpr std::string_view kSumFirst[] = {"quotient", "sum"};
  // No word here names an operator. "dice" names a glyph, but the fallback still obeys the
  // category, and Math allows none.
  static constexpr std::string_view kNoOp[] = {"loud", "dice"};
  struct Case {
    const char* what;
    ModuleSpec spec;
    std::optional<Symbol> want;
  };
  // Outside Math and Logic the operators are not tried, so "add" in Mix gives nothing, while
  // "stereo_split" in the same category still gets its glyph. "voice_in" has the keyboard glyph by
  // name, yet the symbol lookup leaves that one out.
  const std::vector<Case> cases{
      {"a Math id", made_kind("add", Category::Math, kSumFirst), Symbol{Op::Add}},
      {"the first keyword of a Math kind", made_kind("combine", Category::Math, kSumFirst), Symbol{Op::Divide}},
      {"a Logic id", made_kind("flip_flop", Category::Logic), Symbol{Op::Toggle}},
      {"an operator name outside Math and Logic", made_kind("add", Category::Mix), std::nullopt},
      {"a glyph outside Math and Logic", made_kind("stereo_split", Category::Mix), Symbol{glyph::Glyph::Split}},
      {"a Math kind without an operator falls back to its glyph (none for Math)",
       made_kind("combine", Category::Math, kNoOp), std::nullopt},
      {"the keyboard glyph gives none", made_kind("voice_in", Category::NoteIo), std::nullopt},
      {"nothing at all", made_kind("thing", Category::Delay), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(schematic::symbol(c.spec), c.want) << c.what;

  // Every built-in Math and Logic kind is matched by its own id.
  int matched = 0;
  // This walks the real registry and not made-up specs, so a Math or Logic kind added later fails
  // here until its id names an operator.
  for (const ModuleSpec* spec : nodes::shared_registry().specs()) {
    if (spec->category != Category::Math && spec->category != Category::Logic) continue;
    if (spec->id == "invert") continue;  // an identity of its own, drawn through its glyph
    EXPECT_TRUE(schematic::named(spec->id).has_value()) << spec->id;
    ++matched;
  }
  // Without this check the loop would pass even if the registry held no kind of either category.
  EXPECT_GT(matched, 0);
}

TEST(BodyLookups, PortraitFamiliesByKindIdOnly) {
  using paint::portrait::Portrait;
  // Several ids may share one portrait: "pan" and "pan_cv" do, as do "mix2" and "crossfade". The
  // family's own name is not enough, since "mix" gives nothing. The lookup receives the id alone,
  // so category and keywords cannot sway it.
  const std::vector<std::pair<std::string, std::optional<Portrait>>> cases{
      {"gain", Portrait::Gain},         {"vca", Portrait::Vca},           {"pan", Portrait::Pan},
      {"pan_cv", Portrait::Pan},        {"mix2", Portrait::Mix},          {"crossfade", Portrait::Mix},
      {"width", Portrait::Width},       {"attenuvert", Portrait::Attenuvert}, {"average", Portrait::Average},
      {"bias", Portrait::Bias},         {"compressor", Portrait::Compressor}, {"limiter", Portrait::Limiter},
      {"expander", Portrait::Expander}, {"noise_gate", Portrait::NoiseGate}, {"delay", Portrait::Delay},
      {"comb", Portrait::Comb},         {"allpass", Portrait::Allpass},   {"chorus", Portrait::Chorus},
      {"flanger", Portrait::Flanger},   {"phaser", Portrait::Phaser},     {"mod_delay", Portrait::ModDelay},
      {"lag_delay", Portrait::LagDelay}, {"clock", Portrait::Clock},      {"walk", Portrait::Walk},
      {"chance", Portrait::Chance},     {"transpose", Portrait::Transpose}, {"octaver", Portrait::Octaver},
      {"lag", Portrait::Lag},           {"macro_in", Portrait::MacroIn},
      {"Gain", std::nullopt},           {"mix", std::nullopt},            {"", std::nullopt},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(paint::portrait::named(id), want) << id;
}

}  // namespace
}  // namespace vesk::editor::body
