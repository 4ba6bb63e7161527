// The name tables of waves, operators, glyphs and portraits.

#include "vesk_editor/body/lookups.hpp"

#include <array>
#include <utility>

namespace vesk::editor::body {

namespace {

// A name table indexed by first byte: the body choice asks several lookups per block per frame,
// mostly for names in no table, and the first byte turns nearly all of them away at once. Built
// at compile time; within one first byte the table's order is kept.
template <class T, size_t N>
struct NameIndex {
  std::array<std::pair<std::string_view, T>, N> entries{};
  // The 257th slot gives byte 255 an end of its own: find() reads start[256] for it, so no byte
  // needs a special case.
  std::array<uint16_t, 257> start{};  // entries[start[b] … start[b + 1]) begin with byte b

  // Sorts the table by first byte with a counting sort. Every name must be non-empty, since its
  // front() is read, and N must fit in uint16_t because the offsets are kept in that type.
  constexpr explicit NameIndex(const std::pair<std::string_view, T> (&table)[N]) {
    std::array<uint16_t, 256> fill{};
    // In this first use fill counts the names per first byte. For kWaveNames that gives n 1, p 1,
    // r 2, s 7, t 2, w 1.
    for (const auto& e : table) ++fill[static_cast<uint8_t>(e.first.front())];
    // A running sum turns the counts into offsets. With the wave counts, start['n'] is 0, 'p' 1,
    // 'r' 2, 's' 4, 't' 11 and 'w' 13, so the seven names in s fill entries 4 to 10. A byte that
    // begins no name gets an empty range.
    for (size_t b = 0; b < 256; ++b) start[b + 1] = static_cast<uint16_t>(start[b] + fill[b]);
    // From here fill is the next free slot of each byte. It has to be a copy, because the last
    // pass advances it while start must keep the range beginnings for find().
    for (size_t b = 0; b < 256; ++b) fill[b] = start[b];
    // Going through the table front to back keeps the order within one byte, so if a name were
    // listed twice, find() would return the earlier row.
    for (const auto& e : table) entries[fill[static_cast<uint8_t>(e.first.front())]++] = e;
  }

  // The entry whose name is `name`, byte for byte.
  constexpr std::optional<T> find(std::string_view name) const {
    // An empty name has no first byte to index by; block names and keywords may be passed in
    // without a check.
    if (name.empty()) return std::nullopt;
    const uint8_t b = static_cast<uint8_t>(name.front());
    // b + 1 is computed as int, so it reaches 256 for byte 255 instead of wrapping to 0.
    for (size_t i = start[b]; i < start[b + 1]; ++i)
      if (entries[i].first == name) return entries[i].second;
    return std::nullopt;
  }
};

using wave::Wave;
// Several names may share one wave. Matching is exact and case-sensitive, so "Sine" is not found
// while "sine" is.
constexpr std::pair<std::string_view, Wave> kWaveNames[] = {
    {"sin", Wave::Sine},       {"sine", Wave::Sine},          {"tri", Wave::Triangle},
    {"triangle", Wave::Triangle}, {"saw", Wave::Saw},         {"sawtooth", Wave::Saw},
    {"supersaw", Wave::Saw},   {"sqr", Wave::Square},         {"square", Wave::Square},
    {"pulse", Wave::Pulse},    {"ramp", Wave::Ramp},          {"noise", Wave::Noise},
    {"random", Wave::Noise},   {"white_noise", Wave::Noise},
};
// The element type and length are deduced from the array, so a new row in the table needs no
// change here.
constexpr NameIndex kWaveIndex{kWaveNames};

using glyph::Glyph;
// These names are matched against module ids and also against keywords, so a word added here can
// give a glyph to every module that carries it as a keyword, if the category allows one.
constexpr std::pair<std::string_view, Glyph> kGlyphNames[] = {
    {"gate_in", Glyph::GateIn},
    {"pitch_in", Glyph::PitchIn},
    {"velocity_in", Glyph::VelocityIn},
    {"pressure_in", Glyph::PressureIn},
    {"aftertouch", Glyph::PressureIn},
    {"timbre_in", Glyph::TimbreIn},
    {"brightness", Glyph::TimbreIn},
    {"slide", Glyph::TimbreIn},
    {"keyboard", Glyph::Keyboard},
    {"voice_in", Glyph::Keyboard},
    {"switch", Glyph::Selector},
    {"mux", Glyph::Selector},
    {"select2", Glyph::Selector},
    {"split", Glyph::Split},
    {"stereo_split", Glyph::Split},
    {"merge", Glyph::Merge},
    {"stereo_merge", Glyph::Merge},
    {"flip", Glyph::Invert},
    {"invert", Glyph::Invert},
    {"negate", Glyph::Invert},
    {"pitch_to_freq", Glyph::Exponential},
    {"db_to_lin", Glyph::Exponential},
    {"freq_to_pitch", Glyph::Logarithm},
    {"dc_block", Glyph::DcBlock},
    {"blocker", Glyph::DcBlock},
    {"dice", Glyph::Die},
    {"die", Glyph::Die},
    {"port_in", Glyph::PortIn},
    {"port_out", Glyph::PortOut},
};
constexpr NameIndex kGlyphIndex{kGlyphNames};

using schematic::Op;
// Close spellings differ in meaning: "divider" is a clock divider but "divide" is arithmetic, and
// "multiplier" and "multiply" split the same way. "square" is an operator here and a waveform in
// kWaveNames, which is why the tables stay separate.
constexpr std::pair<std::string_view, Op> kOpNames[] = {
    {"and", Op::And},
    {"or", Op::Or},
    {"xor", Op::Xor},
    {"exclusive", Op::Xor},
    {"not", Op::Not},
    {"inverter", Op::Not},
    {"divider", Op::ClockDivide},
    {"clock_divide", Op::ClockDivide},
    {"clock_mult", Op::ClockMult},
    {"multiplier", Op::ClockMult},
    {"toggle", Op::Toggle},
    {"flip_flop", Op::Toggle},
    {"flip-flop", Op::Toggle},
    {"gate_length", Op::GateLength},
    {"one-shot", Op::GateLength},
    {"latch", Op::Latch},
    {"sr", Op::Latch},
    {"roll", Op::Ratchet},
    {"ratchet", Op::Ratchet},
    {"stutter", Op::Ratchet},
    {"schmitt", Op::Comparator},
    {"comparator", Op::Comparator},
    {"s&h", Op::SampleHold},
    {"sample_hold", Op::SampleHold},
    {"sample and hold", Op::SampleHold},
    {"euclid", Op::Euclid},
    {"euclidean", Op::Euclid},
    {"add", Op::Add},
    {"sum", Op::Add},
    {"plus", Op::Add},
    {"minus", Op::Subtract},
    {"subtract", Op::Subtract},
    {"difference", Op::Subtract},
    {"multiply", Op::Multiply},
    {"product", Op::Multiply},
    {"divide", Op::Divide},
    {"quotient", Op::Divide},
    {"mod", Op::Modulo},
    {"modulo", Op::Modulo},
    {"remainder", Op::Modulo},
    {"abs", Op::Abs},
    {"absolute", Op::Abs},
    {"magnitude", Op::Abs},
    {"sqrt", Op::Sqrt},
    {"root", Op::Sqrt},
    {"square root", Op::Sqrt},
    {"x\xC2\xB2", Op::Square},
    {"square", Op::Square},
    {"1/x", Op::Reciprocal},
    {"reciprocal", Op::Reciprocal},
    {"floor", Op::Floor},
    {"truncate", Op::Floor},
    {"round", Op::Round},
    {"nearest", Op::Round},
    {"integrate", Op::Integrator},
    {"integrator", Op::Integrator},
    {"clamp", Op::Clamp},
    {"bound", Op::Clamp},
    {"lerp", Op::Lerp},
    {"interpolate", Op::Lerp},
    {"max", Op::Max},
    {"maximum", Op::Max},
    {"min", Op::Min},
    {"minimum", Op::Min},
};
constexpr NameIndex kOpIndex{kOpNames};

// Categories that can show a glyph. One not listed gets none, whatever its id or keywords say.
// Math and Logic are among those left out, so their modules get a symbol from the operator table
// or not at all.
bool may_have_glyph(Category c) {
  switch (c) {
    case Category::NoteIo:
    case Category::Filter:
    case Category::Level:
    case Category::Mix:
    case Category::Random:
    case Category::Pitch:
    case Category::Structure: return true;
    default: return false;
  }
}

}  // namespace

std::optional<Wave> wave::named(std::string_view text) { return kWaveIndex.find(text); }

std::optional<Glyph> glyph::named(std::string_view name) {
  return kGlyphIndex.find(name);
}

// The module's id is tried before its keywords, and the keywords in their declared order, so the
// first one found in the table decides the glyph.
std::optional<Glyph> glyph::glyph(const ModuleSpec& spec) {
  if (!may_have_glyph(spec.category)) return std::nullopt;
  if (std::optional<Glyph> own = named(spec.id)) return own;
  for (std::string_view keyword : spec.keywords) {
    // These three words give Invert only as a module id. As keywords they are passed over and the
    // search goes on: keywords "invert", "merge" give Merge, and "invert" alone gives no glyph.
    if (keyword == "flip" || keyword == "invert" || keyword == "negate") continue;
    if (std::optional<Glyph> found = named(keyword)) return found;
  }
  return std::nullopt;
}

std::optional<Op> schematic::named(std::string_view name) {
  return kOpIndex.find(name);
}

// Operators come first, but only for Math and Logic; a keyword such as "add" or "max" on a module
// of another category is not taken as an operator. Anything else falls through to the glyph
// lookup.
std::optional<schematic::Symbol> schematic::symbol(const ModuleSpec& spec) {
  if (spec.category == Category::Math || spec.category == Category::Logic) {
    if (std::optional<Op> op = named(spec.id)) return Symbol{*op};
    for (std::string_view keyword : spec.keywords)
      if (std::optional<Op> op = named(keyword)) return Symbol{*op};
  }
  const std::optional<Glyph> own = glyph::glyph(spec);
  // A module whose glyph is Keyboard has no schematic symbol, although glyph::glyph() still
  // reports the glyph itself.
  if (!own || *own == Glyph::Keyboard) return std::nullopt;
  return Symbol{*own};
}

}  // namespace vesk::editor::body

namespace vesk::editor::paint::portrait {

namespace {

// Matched against whole module ids, with no keyword fallback. Related ids may share a portrait, as
// "pan" and "pan_cv" do.
constexpr std::pair<std::string_view, Portrait> kPortraitIds[] = {
    {"gain", Portrait::Gain},
    {"vca", Portrait::Vca},
    {"pan", Portrait::Pan},
    {"pan_cv", Portrait::Pan},
    {"mix2", Portrait::Mix},
    {"crossfade", Portrait::Mix},
    {"width", Portrait::Width},
    {"attenuvert", Portrait::Attenuvert},
    {"average", Portrait::Average},
    {"bias", Portrait::Bias},
    {"compressor", Portrait::Compressor},
    {"limiter", Portrait::Limiter},
    {"expander", Portrait::Expander},
    {"noise_gate", Portrait::NoiseGate},
    {"delay", Portrait::Delay},
    {"comb", Portrait::Comb},
    {"allpass", Portrait::Allpass},
    {"chorus", Portrait::Chorus},
    {"flanger", Portrait::Flanger},
    {"phaser", Portrait::Phaser},
    {"mod_delay", Portrait::ModDelay},
    {"lag_delay", Portrait::LagDelay},
    {"clock", Portrait::Clock},
    {"walk", Portrait::Walk},
    {"chance", Portrait::Chance},
    {"transpose", Portrait::Transpose},
    {"octaver", Portrait::Octaver},
    {"lag", Portrait::Lag},
    {"macro_in", Portrait::MacroIn},
};
constexpr vesk::editor::body::NameIndex kPortraitIndex{kPortraitIds};

}  // namespace

std::optional<Portrait> named(std::string_view kind_id) {
  return kPortraitIndex.find(kind_id);
}

}  // namespace vesk::editor::paint::portrait
