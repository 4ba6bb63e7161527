// The kind table as a whole: rows, registration, side tables, and the contract every kind keeps
// (it constructs, renders finite output, gives the same output in one block as in eight, renders
// without allocating, and starts over on reset).

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "dorvek_serial/text.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "mono.hpp"
#include "rig.hpp"
#include "vesk_node/sample/buffer.hpp"
#include "vesk_nodes/blep.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_nodes/wave.hpp"

namespace vesk::nodes {
namespace table_test {

using test::rig_for;

// One row per kind of the table. Kinds whose node has ports the compiler binds beside the
// declared ones say how many; kinds with a growable tail say how many tail ports to give it.
struct KindCase {
  // Matched against the spec's id, so it must name a declared kind.
  std::string_view id;
  size_t extra_inputs = 0;   // `audio_in`: the plan's input slot
  size_t extra_outputs = 0;  // `audio_out`: the patch's output slot
  // Tail ports come after the declared inputs and before the extra ones; rig_of feeds them in that
  // order.
  size_t tail_ports = 0;     // ports of the variadic tail, within its bounds
  bool by_block = false;     // `block_delay`: its output is the previous block, by design
  bool terminal = false;     // a note terminal: the runtime writes its slots, it never runs
};

// Rows written without field names fill the fields in order, so the 3 of the mixer is its tail
// ports and the true of block_delay is by_block. A kind added to the table needs a row here:
// without one the helpers give it no extra ports and no tail.
const KindCase kCases[] = {
    // Note I/O
    {"clip"}, {.id = "gate_in", .terminal = true}, {.id = "keyboard", .terminal = true}, {"macro_in"},
    {.id = "pitch_in", .terminal = true}, {.id = "pressure_in", .terminal = true}, {.id = "timbre_in", .terminal = true},
    {.id = "velocity_in", .terminal = true},
    // Oscillator
    {"pulse_osc"}, {"sampler"}, {"saw_osc"}, {"sine_osc"}, {"sub_osc"}, {"swarm_osc"},
    {"triangle_osc"},
    // Phase
    {"phase_bend"}, {"phase_mirror"}, {"phase_scaler"}, {"phase_shift"}, {"phase_to_saw"},
    {"phase_to_sine"}, {"phase_to_triangle"}, {"phase_wrap"}, {"phasor"},
    // LFO
    {"clock"}, {.id = "cv_curve", .tail_ports = 2}, {"cv_steps"}, {"gate_steps"}, {"lfo"}, {"note_seq"}, {"pitch_steps"},
    {"sequencer"}, {"step_seq"},
    // Envelope
    {"ad_env"}, {"adsr_env"},
    // Filter
    {"acid_filter"}, {"dc_block"}, {"dj_filter"}, {"eq_bell"}, {"eq_shelf"}, {"ladder"}, {"lag"},
    {"notch"}, {"one_pole"}, {"svf"},
    // Shaper
    {"chebyshev"}, {"curve"}, {"drive"}, {"hard_clip"}, {"quantize_bits"}, {"rectify"},
    {"wavefold"},
    // Delay
    {"allpass"}, {"block_delay", 0, 0, 0, true}, {"chorus"}, {"comb"}, {"delay"}, {"flanger"},
    {"lag_delay"}, {"mod_delay"}, {"phaser"}, {"unit_delay"},
    // Level
    {"attenuvert"}, {"average"}, {"bias"}, {"compressor"}, {"db_to_lin"}, {"expander"}, {"gain"},
    {"invert"}, {"limiter"}, {"noise_gate"}, {"vca"},
    // Mix
    {"crossfade"}, {"mix2"}, {"mixer", 0, 0, 3}, {"pan"}, {"pan_cv"}, {"select2"}, {"stereo_merge"},
    {"stereo_split"}, {"switch", 0, 0, 3}, {"voice_sum"}, {"width"},
    // Math
    {"abs"}, {"add"}, {"clamp"}, {"divide"}, {"floor"}, {"integrator"}, {"lerp"}, {"max"},
    {"min"}, {"mod"}, {"multiply"}, {"reciprocal"}, {"round"}, {"sqrt"}, {"square"},
    {"subtract"},
    // Pitch
    {"freq_to_pitch"}, {"octaver"}, {"pitch_quantize"}, {"pitch_to_freq"}, {"transpose"},
    // Logic
    {"and"}, {"clock_divide"}, {"clock_mult"}, {"comparator"}, {"euclid"}, {"flip_flop"},
    {"gate_length"}, {"latch"}, {"not"}, {"or"}, {"ratchet"}, {"sample_hold"}, {"xor"},
    // Random
    {"chance"}, {"dice"}, {"walk"}, {"white_noise"},
    // Display
    {"scope"}, {"spectrum"}, {"vu"}, {"xy"},
    // I/O
    {"audio_in", 1, 0}, {"audio_out", 0, 1},
    // Structure
    {"port_in"}, {"port_out"},
};

const KindCase* case_of(std::string_view id) {
  for (const KindCase& c : kCases)
    if (c.id == id) return &c;
  // Null means the kind has no row; most helpers then fall back to the ports its spec declares.
  return nullptr;
}

std::vector<const KindEntry*> all_entries(const KindTable& table) {
  std::vector<const KindEntry*> out;
  // The pointers lead into the table's rows, so the table must outlive the result. Callers keep it
  // in a named variable for that reason.
  for (const KindRow& row : table.rows)
    for (const KindEntry& e : row.entries) out.push_back(&e);
  return out;
}

// The kinds that run a step (every kind but the note terminals).
std::vector<const KindEntry*> running_entries(const KindTable& table) {
  std::vector<const KindEntry*> out;
  for (const KindEntry* e : all_entries(table)) {
    const KindCase* c = case_of(e->spec->id);
    // A kind without a case row is still included, so forgetting the row does not take it out of
    // the contract tests.
    if (!c || !c->terminal) out.push_back(e);
  }
  return out;
}

// A test signal for an input without a knob, chosen by what the port carries; every kind reads
// the same signal at the same absolute frame however the blocks are cut.
test::Source signal_for(Signal s) {
  switch (s) {
    case Signal::Phase:
      return [](size_t i, size_t c) {
        // The left channel takes 500 frames per cycle and the right about 333, so a kind that
        // mixes up its channels shows it.
        return wave::wrap(static_cast<float>(i) * (c ? 0.003f : 0.002f));
      };
    case Signal::Gate:
      // Both gates start low. The left one flips every 70 frames and the right every 90, neither
      // of which lines up with a block of 64.
      return [](size_t i, size_t c) { return ((i / (c ? 90 : 70)) % 2) ? 1.0f : 0.0f; };
    case Signal::Pitch:
      // Held at 0 on both channels: the other inputs do the moving.
      return [](size_t, size_t) { return 0.0f; };
    default:
      // A sine of about 203 frames per cycle at a level of 0.7, with the right channel one radian
      // ahead.
      return [](size_t i, size_t c) {
        return 0.7f *
               static_cast<float>(std::sin(0.031 * static_cast<double>(i) + (c ? 1.0 : 0.0)));
      };
  }
}

const Registry& table_registry() {
  // Built at the first call and kept for the whole run, so pointers and references the helpers
  // take from it stay valid.
  static const Registry registry = builtin_registry();
  return registry;
}

size_t input_tail_ports(const ModuleSpec& spec) {
  const VariadicSpec* tail = table_registry().variadic(spec.id);
  const KindCase* c = case_of(spec.id);
  // Zero for a kind without a tail, with its tail on the output side, or without a case row.
  return tail && tail->dir == PortDir::Input && c ? c->tail_ports : 0;
}

size_t outputs_of(const ModuleSpec& spec) {
  const VariadicSpec* tail = table_registry().variadic(spec.id);
  const KindCase* c = case_of(spec.id);
  if (!c) return spec.output_count();
  // The declared outputs, then those bound beside them, then an output tail. For audio_out this is
  // one more than its spec declares.
  return spec.output_count() + c->extra_outputs +
         (tail && tail->dir == PortDir::Output ? c->tail_ports : 0);
}

// A source whose right channel repeats the left before frame `mono_until`.
test::Source mono_before(test::Source source, size_t mono_until) {
  if (mono_until == 0) return source;
  // Only the channel index is replaced, so both channels read the left signal of the same frame.
  // With mono_until at 1600, frame 1599 is alike on both sides and frame 1600 is the first that
  // may differ.
  return [source, mono_until](size_t i, size_t c) { return source(i, i < mono_until ? 0 : c); };
}

// A node built and configured in the compiler's order (array defaults, the empty sample in every
// sample slot, structural knobs at their defaults), its knob inputs at their defaults and every
// other input fed a moving signal (the same on both channels before frame `mono_until`).
test::KindRig rig_of(const ModuleSpec& spec, size_t mono_until = 0) {
  const Registry& registry = table_registry();
  const KindCase* c = case_of(spec.id);
  const size_t tail_in = input_tail_ports(spec);
  // The rig takes counts beyond the declared ports, so the declared outputs are subtracted again
  // from the total.
  test::KindRig k = rig_for(spec, (c ? c->extra_inputs : 0) + tail_in,
                            outputs_of(spec) - spec.output_count());
  for (const ArraySpec& a : registry.arrays(spec.id))
    if (a.kind == ArrayKind::Steps) k.node->set_array(a.control, a.default_values);
  for (const SampleDecl& s : registry.samples(spec.id)) {
    // set_sample hands the replaced buffer back through its argument, so it needs a variable of
    // its own here.
    SampleBufferRef empty = SampleBuffer::empty();
    k.node->set_sample(s.control, empty);
  }
  // Structural knobs reach the node through configure, so a value on their input would not be
  // enough.
  for (const PortSpec& p : spec.ports)
    if (p.knob && p.knob->modulation == Modulation::Structural)
      k.node->configure(p.knob->control, p.knob->default_value);
  // Counts input ports only, and runs on through the tail and the extra inputs. The three loops
  // below must keep this order, or a signal lands on the wrong input.
  size_t input = 0;
  for (const PortSpec& p : spec.ports) {
    if (p.dir != PortDir::Input) continue;
    // Inputs with a knob are skipped here but still counted; they keep the default the rig gave
    // them.
    if (!p.knob) k.rig->feed(input, mono_before(signal_for(p.signal), mono_until));
    ++input;
  }
  const VariadicSpec* tail = registry.variadic(spec.id);
  for (size_t t = 0; t < tail_in; ++t, ++input) {
    // A tail lane may have a fader, which is then held at its default like any other knob; without
    // one the lane carries a moving signal.
    const KnobSpec* fader = tail->lane_knob(t);
    if (fader)
      k.rig->constant(input, fader->default_value);
    else
      k.rig->feed(input, mono_before(signal_for(tail->signal), mono_until));
  }
  for (size_t extra = 0; c && extra < c->extra_inputs; ++extra, ++input)
    k.rig->feed(input, mono_before(signal_for(Signal::Audio), mono_until));
  return k;
}

TEST(KindTable, EveryKindHasACaseRowAndEveryRowAKind) {
  const KindTable table = builtin_table();
  std::set<std::string_view> declared;
  for (const KindEntry* e : all_entries(table)) {
    declared.insert(e->spec->id);
    const KindCase* c = case_of(e->spec->id);
    // An expectation and not an assertion, so one run names all the kinds that lack a row.
    EXPECT_NE(c, nullptr) << "kind " << e->spec->id << " has no case row";
    const VariadicSpec* tail = table_registry().variadic(e->spec->id);
    if (c && tail) {
      // The tail size chosen in the case row must be one the kind accepts, or the other tests
      // would run it in a shape it does not allow.
      EXPECT_GE(c->tail_ports, tail->min_count) << e->spec->id;
      EXPECT_LE(c->tail_ports, tail->max_count) << e->spec->id;
    }
  }
  // The other direction: a row left behind by a renamed or removed kind would otherwise go
  // unnoticed.
  for (const KindCase& c : kCases)
    EXPECT_TRUE(declared.contains(c.id)) << "case row " << c.id << " names no declared kind";
}

TEST(KindTable, RowsAreInCategoryOrderWithTheirKindsSortedById) {
  const KindTable table = builtin_table();
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const KindRow& row = table.rows[r];
    // A category's number is its row's index. The death test below relies on this when it picks
    // the Math row.
    EXPECT_EQ(static_cast<size_t>(row.category), r);
    // Strictly less, so a duplicate id within a row fails as well.
    for (size_t i = 1; i < row.entries.size(); ++i)
      EXPECT_LT(row.entries[i - 1].spec->id, row.entries[i].spec->id);
  }
}

TEST(KindTable, EveryDeclaredKindResolvesUnderItsRowsCategory) {
  const KindTable table = builtin_table();
  const Registry registry = build_registry(table);
  for (const KindRow& row : table.rows) {
    for (const KindEntry& e : row.entries) {
      // The lookup goes by id and also finds the retired kinds, which the list of specs counted at
      // the end leaves out.
      const ModuleSpec* spec = registry.get(e.spec->id);
      ASSERT_NE(spec, nullptr) << e.spec->id;
      EXPECT_EQ(spec->category, row.category) << e.spec->id;
    }
  }
  // Every kind but the five retired note terminals is listed.
  EXPECT_EQ(registry.specs().size(), all_entries(table).size() - 5);
}

TEST(KindTable, TheRowsDeclaredSoFarHoldTheirKinds) {
  const Registry registry = builtin_registry();
  std::map<Category, std::vector<std::string_view>> rows;
  for (const auto& [category, specs] : registry.specs_by_category())
    for (const ModuleSpec* s : specs) rows[category].push_back(s->id);
  using V = std::vector<std::string_view>;
  // The table's note row has eight kinds; the listing shows three because the five retired ones
  // are left out.
  EXPECT_EQ(rows[Category::NoteIo], (V{"clip", "keyboard", "macro_in"}));
  EXPECT_EQ(rows[Category::Lfo], (V{"clock", "cv_curve", "cv_steps", "gate_steps", "lfo", "note_seq",
                                    "pitch_steps", "sequencer", "step_seq"}));
  EXPECT_EQ(rows[Category::Pitch],
            (V{"freq_to_pitch", "octaver", "pitch_quantize", "pitch_to_freq", "transpose"}));
  EXPECT_EQ(rows[Category::Oscillator],
            (V{"pulse_osc", "sampler", "saw_osc", "sine_osc", "sub_osc", "swarm_osc",
               "triangle_osc"}));
  EXPECT_EQ(rows[Category::Phase],
            (V{"phase_bend", "phase_mirror", "phase_scaler", "phase_shift", "phase_to_saw",
               "phase_to_sine", "phase_to_triangle", "phase_wrap", "phasor"}));
  EXPECT_EQ(rows[Category::Envelope], (V{"ad_env", "adsr_env"}));
  EXPECT_EQ(rows[Category::Filter],
            (V{"acid_filter", "dc_block", "dj_filter", "eq_bell", "eq_shelf", "ladder", "lag", "notch",
               "one_pole", "svf"}));
  EXPECT_EQ(rows[Category::Level],
            (V{"attenuvert", "average", "bias", "compressor", "db_to_lin", "expander", "gain", "invert",
               "limiter", "noise_gate", "vca"}));
  EXPECT_EQ(rows[Category::Mix],
            (V{"crossfade", "mix2", "mixer", "pan", "pan_cv", "select2", "stereo_merge", "stereo_split",
               "switch", "voice_sum", "width"}));
  EXPECT_EQ(rows[Category::Shaper], (V{"chebyshev", "curve", "drive", "hard_clip",
                                       "quantize_bits", "rectify", "wavefold"}));
  EXPECT_EQ(rows[Category::Delay],
            (V{"allpass", "block_delay", "chorus", "comb", "delay", "flanger", "lag_delay",
               "mod_delay", "phaser", "unit_delay"}));
  EXPECT_EQ(rows[Category::Math],
            (V{"abs", "add", "clamp", "divide", "floor", "integrator", "lerp", "max", "min", "mod",
               "multiply", "reciprocal", "round", "sqrt", "square", "subtract"}));
  EXPECT_EQ(rows[Category::Logic],
            (V{"and", "clock_divide", "clock_mult", "comparator", "euclid", "flip_flop", "gate_length",
               "latch", "not", "or", "ratchet", "sample_hold", "xor"}));
  EXPECT_EQ(rows[Category::Random], (V{"chance", "dice", "walk", "white_noise"}));
  EXPECT_EQ(rows[Category::Display], (V{"scope", "spectrum", "vu", "xy"}));
  EXPECT_EQ(rows[Category::Io], (V{"audio_in", "audio_out"}));
  EXPECT_EQ(rows[Category::Structure], (V{"port_in", "port_out"}));
}

TEST(KindTable, SideTablesHoldExactlyTheirKinds) {
  const Registry registry = builtin_registry();
  // A kind absent from one of these maps is expected to have the default, so an entry nobody
  // listed here fails just as a missing one does.
  const std::map<std::string_view, Timing> timing = {
      {"block_delay", Timing{Granularity::whole_block(), 0}},
      {"unit_delay", Timing{Granularity::any(), 1}},
      {"integrator", Timing{Granularity::any(), 1}},
  };
  // unit_delay and integrator share a timing of one frame but are cut in different ways, so
  // neither table can be derived from the other.
  const std::map<std::string_view, Cut> cuts = {
      {"block_delay", Cut::BlockDelay}, {"unit_delay", Cut::UnitDelay}, {"integrator", Cut::Delay}};
  const std::set<std::string_view> summing = {"delay",     "mod_delay", "chorus",     "flanger",
                                              "phaser",    "comb",      "allpass",    "lag_delay",
                                              "limiter",   "compressor", "expander", "noise_gate",
                                              "voice_sum"};
  // Latency of a record without params: the timing's delay, or lag_delay's default window.
  const std::map<std::string_view, uint32_t> latency = {
      {"unit_delay", 1}, {"integrator", 1}, {"lag_delay", 2047}};
  for (const ModuleSpec* spec : registry.specs()) {
    const auto t = timing.find(spec->id);
    EXPECT_EQ(registry.timing_of(spec->id), t == timing.end() ? Timing{} : t->second) << spec->id;
    const auto c = cuts.find(spec->id);
    EXPECT_EQ(registry.cut_of(spec->id), c == cuts.end() ? Cut::None : c->second) << spec->id;
    EXPECT_EQ(registry.sums_voices(spec->id), summing.contains(spec->id)) << spec->id;
    // The kinds that hold a bank of patterns to switch between.
    const bool banks = spec->id == "sequencer" || spec->id == "note_seq" || spec->id == "clip";
    EXPECT_EQ(registry.banks(spec->id), banks) << spec->id;
    const auto l = latency.find(spec->id);
    // Asked with no params, so the answer has to come from the defaults.
    EXPECT_EQ(registry.latency_of(spec->id, {}), l == latency.end() ? 0u : l->second) << spec->id;
    EXPECT_EQ(registry.samples(spec->id).size(), spec->id == "sampler" ? 1u : 0u) << spec->id;
  }
  const SampleDecl* slot = registry.sample_spec("sampler", 7);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->name, "sample");
  EXPECT_EQ(slot->description, "the audio file this sampler plays, referenced by shelf name");
  EXPECT_EQ(slot->cache_knob, std::optional<uint16_t>(9));
}

TEST(KindTable, ParamsAreExactlyTheKnobs) {
  const Registry registry = builtin_registry();
  for (const ModuleSpec* spec : registry.specs()) {
    size_t knobs = 0;
    for (const PortSpec& p : spec->ports) {
      if (!p.knob) continue;
      ++knobs;
      const ParamSpec* param = spec->param(p.knob->control);
      // Asserted, because the lines below read through the pointer.
      ASSERT_NE(param, nullptr) << spec->id << "." << p.name;
      EXPECT_EQ(param->name, p.knob->name);
      EXPECT_EQ(param->default_value, p.knob->default_value);
      EXPECT_EQ(param->min, p.knob->min);
      EXPECT_EQ(param->max, p.knob->max);
      // The default must lie within the range, ends included.
      EXPECT_LE(p.knob->min, p.knob->default_value) << spec->id << "." << p.name;
      EXPECT_LE(p.knob->default_value, p.knob->max) << spec->id << "." << p.name;
    }
    // Each knob has found its param by now, so equal counts catch a param that no knob declares.
    EXPECT_EQ(spec->params.size(), knobs) << spec->id;
  }
}

TEST(KindTableDeathTest, AKindInAnotherCategorysDirectoryStops) {
  KindTable table = KindTable::empty();
  const Registry registry = builtin_registry();
  // The spec is a real one taken from the built registry; only the row it is added to is wrong, so
  // the mismatch of category is what has to stop the build.
  table.rows[static_cast<size_t>(Category::Math)].add(*registry.get("saw_osc"));
  // The statement runs in a child process, so its end does not take the other tests with it.
  EXPECT_DEATH(build_registry(table),
               "module \"saw_osc\" declares Oscillator but sits in the Math directory");
}

TEST(KindTable, BuildingTheRegistryTwiceBuildsTheStepTablesOnce) {
  (void)builtin_registry();
  (void)builtin_registry();
  // The count covers the whole process, including registries that earlier tests built, and must
  // still be 1.
  EXPECT_EQ(blep::shared_builds(), 1u);
  // Two calls give the same object, not two equal ones.
  EXPECT_EQ(&shared_registry(), &shared_registry());
}

// ---- The contract every kind keeps ----

constexpr size_t kFrames = 512;

TEST(EveryKind, ConstructsAndRendersFiniteOutput) {
  const KindTable table = builtin_table();
  for (const KindEntry* e : running_entries(table)) {
    test::KindRig k = rig_of(*e->spec);
    // Four blocks of 512, so state carried from one block to the next is covered too.
    k.rig->run(kFrames * 4, 512);
    // Vector code that leaves the upper halves of the AVX registers in use can slow the SSE code
    // that runs after it, so each step must clear them before it returns.
    EXPECT_FALSE(k.rig->left_upper_halves_in_use()) << e->spec->id << " returns to SSE code with the upper halves in use";
    for (size_t o = 0; o < outputs_of(*e->spec); ++o) {
      const auto& out = k.rig->out(o);
      const bool finite = std::all_of(out.left.begin(), out.left.end(), [](float v) { return std::isfinite(v); }) &&
                          std::all_of(out.right.begin(), out.right.end(), [](float v) { return std::isfinite(v); });
      EXPECT_TRUE(finite) << e->spec->id << " output " << o;
    }
  }
}

TEST(EveryKind, OneBlockOf512EqualsEightBlocksOf64) {
  const KindTable table = builtin_table();
  for (const KindEntry* e : running_entries(table)) {
    // Two separate nodes, because one would carry its state from the first run into the second.
    // Their inputs depend on the absolute frame alone, so a difference can come only from how the
    // blocks are cut.
    test::KindRig whole = rig_of(*e->spec);
    test::KindRig cut = rig_of(*e->spec);
    // An output that is the previous block depends on the block length by definition, so such a
    // kind has nothing to compare.
    if (case_of(e->spec->id)->by_block) continue;
    whole.rig->run(kFrames, 512);
    cut.rig->run(kFrames, 64);
    for (size_t o = 0; o < outputs_of(*e->spec); ++o) {
      // Exact equality without a tolerance: a coefficient updated once per block, for example,
      // would show here.
      EXPECT_EQ(whole.rig->out(o).left, cut.rig->out(o).left) << e->spec->id << " output " << o;
      EXPECT_EQ(whole.rig->out(o).right, cut.rig->out(o).right) << e->spec->id << " output " << o;
    }
  }
}

// A voice with the same signal on both channels, then different ones: every kind gives the same
// bits whether it computes a mono block once (the shortcut) or both channels.
TEST(EveryKind, MonoShortcutIsBitIdentical) {
  const KindTable table = builtin_table();
  // 1600 frames, which is 25 blocks of 64, so the channels part exactly at a block's start and
  // both the mono and the stereo path run.
  constexpr size_t kMonoFrames = 3 * 512 + 64;
  for (const KindEntry* e : running_entries(table)) {
    test::KindRig once = rig_of(*e->spec, kMonoFrames);
    test::KindRig twice = rig_of(*e->spec, kMonoFrames);
    // The switch is global, so it is set before each run and turned back on afterwards for the
    // tests that follow.
    mono::set_enabled(true);
    once.rig->run(kMonoFrames + 1024, 64);
    mono::set_enabled(false);
    twice.rig->run(kMonoFrames + 1024, 64);
    mono::set_enabled(true);
    for (size_t o = 0; o < outputs_of(*e->spec); ++o) {
      const test::Stereo& a = once.rig->out(o);
      const test::Stereo& b = twice.rig->out(o);
      // Asserted, because the comparison below reads the first vector's length from both.
      ASSERT_EQ(a.left.size(), b.left.size());
      // Bytes are compared and not values: 0 and −0 count as different, and two identical NaNs as
      // equal.
      EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float)), 0)
          << e->spec->id << " output " << o << " left";
      EXPECT_EQ(std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)), 0)
          << e->spec->id << " output " << o << " right";
    }
  }
}

// A kind that marks an output's channels as alike (so that the mixes reading it sum one channel and
// the kinds reading it compute one) wrote the same bits into both, block after block: through a
// mono voice, and on after its channels part.
TEST(EveryKind, TwinMarksAreTrue) {
  const KindTable table = builtin_table();
  constexpr size_t kMonoFrames = 3 * 512 + 64, kBlock = 64;
  for (const KindEntry* e : running_entries(table)) {
    test::KindRig k = rig_of(*e->spec, kMonoFrames);
    for (size_t at = 0; at < kMonoFrames + 1024; at += kBlock) {
      // One block at a time, because the mark is asked for after each block and speaks of that
      // block alone.
      k.rig->run(kBlock, kBlock);
      for (size_t o = 0; o < outputs_of(*e->spec); ++o) {
        // Only a mark that is set makes a promise. Channels that happen to be alike without one
        // are no error.
        if (!k.rig->twinned(o)) continue;
        const test::Stereo s = k.rig->out(o);
        // The output grows with each run, so the block just rendered starts at this offset.
        EXPECT_EQ(std::memcmp(s.left.data() + at, s.right.data() + at, kBlock * sizeof(float)), 0)
            << e->spec->id << " output " << o << ", block at frame " << at;
      }
    }
  }
}

// Told which inputs hold one value through each block (as the runtime tells it), or left to find
// out, every kind gives the same bits: with every knob still, and with each knob in turn moving
// (so that a kind reading the wrong input's mark would skip a knob that moves).
TEST(EveryKind, HeldMarksChangeNoBits) {
  const KindTable table = builtin_table();
  for (const KindEntry* e : running_entries(table)) {
    std::vector<std::pair<size_t, float>> knobs;  // input position, default
    size_t input = 0;
    for (const PortSpec& p : e->spec->ports) {
      if (p.dir != PortDir::Input) continue;
      // The position counts the inputs with and without knobs, since that is how the rig numbers
      // them.
      if (p.knob) knobs.emplace_back(input, p.knob->default_value);
      ++input;
    }
    // One pass more than there are knobs: in the last, moving equals the count, no knob is fed,
    // and all of them stand still.
    for (size_t moving = 0; moving <= knobs.size(); ++moving) {
      test::KindRig told = rig_of(*e->spec);
      test::KindRig looks = rig_of(*e->spec);
      // This rig withholds the marks, so its kinds have to look at the inputs themselves.
      looks.rig->set_held_marks(false);
      if (moving < knobs.size()) {
        const float d = knobs[moving].second;
        const test::Source wander = [d](size_t i, size_t) {
          // Steps through ten levels, seven frames each, so the value changes inside every block
          // of 64. The step grows with the default: around 1 the knob runs from 1 to 1.018, around
          // 0 from 0 to 0.009.
          return d + 0.001f * static_cast<float>((i / 7) % 10) * (1.0f + std::fabs(d));
        };
        told.rig->feed(knobs[moving].first, wander);
        looks.rig->feed(knobs[moving].first, wander);
      }
      told.rig->run(kFrames * 3, 64);
      looks.rig->run(kFrames * 3, 64);
      for (size_t o = 0; o < outputs_of(*e->spec); ++o) {
        const test::Stereo& a = told.rig->out(o);
        const test::Stereo& b = looks.rig->out(o);
        ASSERT_EQ(a.left.size(), b.left.size());
        // The bits must match even for the moving knob, whose input may not be taken as held.
        EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float)), 0)
            << e->spec->id << " output " << o << " left, moving knob " << moving;
        EXPECT_EQ(std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)), 0)
            << e->spec->id << " output " << o << " right, moving knob " << moving;
      }
    }
  }
}

// With flush-to-zero on, as on every rendering thread, a filter fed one full-scale impulse and
// then 10 s of silence has decayed to exactly 0 on every output.
TEST(EveryFilter, AnImpulseThenTenSecondsOfSilenceEndsAtExactlyZero) {
  const KindTable table = builtin_table();
  for (const KindEntry* e : running_entries(table)) {
    if (e->spec->category != Category::Filter) continue;
    test::KindRig k = rig_of(*e->spec);
    size_t input = 0;
    for (const PortSpec& p : e->spec->ports) {
      if (p.dir != PortDir::Input) continue;
      // Audio inputs without a knob get the impulse on frame 0 of both channels, the others
      // silence. This replaces the moving signals rig_of fed, while the knobs keep their defaults.
      if (!p.knob && p.signal == Signal::Audio)
        k.rig->feed(input, [](size_t i, size_t) { return i == 0 ? 1.0f : 0.0f; });
      else if (!p.knob)
        k.rig->feed(input, [](size_t, size_t) { return 0.0f; });
      // Counted for each input port, knobs included, to stay in step with the rig's numbering.
      ++input;
    }
    k.rig->run(48000 * 10, 512);
    for (size_t o = 0; o < outputs_of(*e->spec); ++o) {
      const test::Stereo& out = k.rig->out(o);
      // Only the last 512 frames are looked at, and compared with exactly 0: a tail stuck at a
      // tiny value would pass a tolerance but fails here.
      for (const std::vector<float>* ch : {&out.left, &out.right})
        EXPECT_TRUE(std::all_of(ch->end() - 512, ch->end(), [](float v) { return v == 0.0f; }))
            << e->spec->id << " output " << o << " ends at " << ch->back();
    }
  }
}

// The ends of every range: each kind with all its knobs (structural ones and faders too) at their
// minimum, then at their maximum, and its other inputs held through a block of 512 frames at 0, ±1
// and ±1000: all at the value, and every other one at the value with the rest silent (so that a
// silent signal meets an extreme control). No finite input may give a NaN or an infinity.
TEST(EveryKind, KnobsAtTheirEndsAndInputsHeldAtExtremesGiveFiniteOutput) {
  const KindTable table = builtin_table();
  const Registry& registry = table_registry();
  const float held[] = {0.0f, 1.0f, -1.0f, 1000.0f, -1000.0f};
  for (const KindEntry* e : running_entries(table)) {
    const ModuleSpec& spec = *e->spec;
    const KindCase* c = case_of(spec.id);
    const VariadicSpec* tail = registry.variadic(spec.id);
    const size_t tail_in = input_tail_ports(spec);
    // Two ends, five held values and three patterns make 30 runs per kind, each on a freshly built
    // node, so a bad state cannot leak into the next case.
    for (const bool top : {false, true}) {
      const auto end_of = [top](const KnobSpec& k) { return top ? k.max : k.min; };
      for (const float v : held)
      for (const int pattern : {0, 1, 2}) {  // all inputs at v; the even ones; the odd ones
        size_t fed = 0;
        // Each call takes the next number, so it must be made once per input without a knob, in
        // order; knobs do not count. With three such inputs at 1000, pattern 1 gives 1000, 0, 1000
        // and pattern 2 gives 0, 1000, 0.
        const auto value = [&] { const size_t i = fed++; return pattern == 0 || i % 2 == size_t(pattern - 1) ? v : 0.0f; };
        // The set-up repeats rig_of's steps because that helper puts structural knobs at their
        // defaults, while here they go to the end of their range.
        test::KindRig k = rig_for(spec, (c ? c->extra_inputs : 0) + tail_in, outputs_of(spec) - spec.output_count());
        for (const ArraySpec& a : registry.arrays(spec.id))
          if (a.kind == ArrayKind::Steps) k.node->set_array(a.control, a.default_values);
        for (const SampleDecl& s : registry.samples(spec.id)) {
          SampleBufferRef empty = SampleBuffer::empty();
          k.node->set_sample(s.control, empty);
        }
        for (const PortSpec& p : spec.ports)
          if (p.knob && p.knob->modulation == Modulation::Structural) k.node->configure(p.knob->control, end_of(*p.knob));
        size_t input = 0;
        for (const PortSpec& p : spec.ports) {
          if (p.dir != PortDir::Input) continue;
          // The counter moves on for each input port, but value() is called only where there is no
          // knob, which keeps its numbering to the free inputs.
          k.rig->constant(input++, p.knob ? end_of(*p.knob) : value());
        }
        for (size_t t = 0; t < tail_in; ++t, ++input) {
          const KnobSpec* fader = tail->lane_knob(t);
          // A lane's fader goes to its end with the other knobs; a lane without one counts as a
          // free input.
          k.rig->constant(input, fader ? end_of(*fader) : value());
        }
        for (size_t extra = 0; c && extra < c->extra_inputs; ++extra, ++input) k.rig->constant(input, value());
        k.rig->run(kFrames, kFrames);
        for (size_t o = 0; o < outputs_of(spec); ++o) {
          const test::Stereo out = k.rig->out(o);
          const auto bad = [](const std::vector<float>& ch) {
            // The index of the first sample that is not finite, or the channel's length if there
            // is none.
            return std::find_if(ch.begin(), ch.end(), [](float x) { return !std::isfinite(x); }) - ch.begin();
          };
          const auto l = bad(out.left), r = bad(out.right);
          // Both indices at the length means both channels are finite. Otherwise the smaller one
          // is the first bad frame, and the failure prints it.
          EXPECT_TRUE(l == static_cast<ptrdiff_t>(out.left.size()) && r == static_cast<ptrdiff_t>(out.right.size()))
              << spec.id << " output " << o << " with knobs at their " << (top ? "maximum" : "minimum")
              << " and inputs held at " << v << (pattern == 0 ? "" : pattern == 1 ? " (even ones)" : " (odd ones)")
              << ": frame " << std::min(l, r) << " is "
              << (l < static_cast<ptrdiff_t>(out.left.size()) ? out.left[l] : out.right[r]);
        }
      }
    }
  }
}

TEST(EveryKind, RendersAThousandBlocksWithoutAllocating) {
  const KindTable table = builtin_table();
  for (const KindEntry* e : running_entries(table)) {
    test::KindRig k = rig_of(*e->spec);
    // The guard is switched on for the run alone; building the node and its rig may allocate.
    k.rig->run(1000 * 64, 64, /*guard=*/true);
  }
}

TEST(EveryKind, ResetStartsOverAsConstructed) {
  const KindTable table = builtin_table();
  for (const KindEntry* e : running_entries(table)) {
    test::KindRig k = rig_of(*e->spec);
    k.rig->run(kFrames, 64);
    std::vector<test::Stereo> first;
    // Copied before the rig is rewound, because the second run writes its own output there.
    for (size_t o = 0; o < outputs_of(*e->spec); ++o) first.push_back(k.rig->out(o));
    // Both have to go back. The inputs follow the absolute frame, so resetting only the node would
    // feed it the signal from frame 512 on, and even a correct kind would differ.
    k.rig->rewind();
    // The rerun must match exactly, so a kind with random output has to restart its sequence as
    // well.
    k.node->reset();
    k.rig->run(kFrames, 64);
    for (size_t o = 0; o < outputs_of(*e->spec); ++o) {
      EXPECT_EQ(first[o].left, k.rig->out(o).left) << e->spec->id << " output " << o;
      EXPECT_EQ(first[o].right, k.rig->out(o).right) << e->spec->id << " output " << o;
    }
  }
}

// Every call the audio thread makes on a node, made on a running node of every kind with content
// prepared on the control side: adoption of a running node of the same kind, array edits, sample
// swaps, prepared lanes and shapes, pattern launches, the outbox and reset. None allocates or
// frees (the guard counts both); what was replaced comes back to the caller.
TEST(EveryKind, AudioThreadCallsNeitherAllocateNorFree) {
  const KindTable table = builtin_table();
  const Registry& registry = table_registry();
  const uint32_t slots[] = {0, 1};
  for (const KindEntry* e : running_entries(table)) {
    // Two nodes of the same kind: the first runs for a while so that there is real state to adopt.
    test::KindRig previous = rig_of(*e->spec), k = rig_of(*e->spec);
    previous.rig->run(kFrames, 64);
    Node& node = *k.node;
    // Slots 0 and 1 are marked as filled with 0 selected, so the launches below have a pattern to
    // go to and one to come back to. It is done before the guard because it may allocate.
    node.configure_patterns(0, slots);
    k.rig->run(kFrames, 64);
    // Declared outside the guarded scope on purpose: what the node gives back in exchange ends up
    // here and is freed only after the guard is gone.
    std::vector<std::unique_ptr<Prepared>> prepared;
    for (const ArraySpec& a : registry.arrays(e->spec->id)) {
      // Note lanes and step lanes are prepared by different calls, so the array's kind decides.
      if (a.kind == ArrayKind::Notes) prepared.push_back(node.prepare_notes(a.control, a.default_lane()));
      else prepared.push_back(node.prepare_sequence(a.control, Sequence{}));
    }
    std::vector<SampleBufferRef> samples;
    // One small buffer for each sample slot; kinds without a slot get none.
    for (size_t i = 0; i < registry.samples(e->spec->id).size(); ++i)
      samples.push_back(SampleBuffer::make(std::vector<float>(100, 0.25f), {}, 48000));
    {
      dorvek::testkit::AllocGuard guard;
      node.adopt_structure(previous.rig->node());
      for (const ArraySpec& a : registry.arrays(e->spec->id))
        if (a.kind == ArrayKind::Steps) node.set_array(a.control, a.default_values);
      for (size_t i = 0; i < samples.size(); ++i) node.set_sample(registry.samples(e->spec->id)[i].control, samples[i]);
      // Passed by reference, so the replaced content can return in the same object.
      for (auto& p : prepared) node.apply_prepared(p);
      // Away and back again, so content moves both into the bank and out of it.
      node.select_pattern(1);
      node.select_pattern(0);
      (void)node.notes_out();
      node.reset();
    }
    // The node held the shared empty buffer from its set-up, so that very object must have come
    // back. The comparison by address works because empty() returns one and the same buffer.
    for (const SampleBufferRef& b : samples) EXPECT_EQ(b.get(), SampleBuffer::empty().get()) << e->spec->id;
    // After the swaps and the reset the node must still render, and still without allocating.
    k.rig->run(kFrames, 64, /*guard=*/true);
  }
}

// ---- The golden listing of every declaration ----

std::string f(float v) { return dorvek::serial::display_f32(v); }

std::string quoted(std::string_view s) { return dorvek::serial::debug_str(s); }

std::string joined(std::span<const std::string_view> words) {
  std::string out;
  // The separator goes before each word but the first, so an empty list gives an empty string.
  for (size_t i = 0; i < words.size(); ++i) out += (i ? ", " : "") + quoted(words[i]);
  return out;
}

std::string knob_text(const KnobSpec& k) {
  std::string s = fmt::format("knob {} id {} default {} range {}..{} unit {} taper {}", quoted(k.name),
                              k.control, f(k.default_value), f(k.min), f(k.max), unit_name(k.unit),
                              taper_name(k.taper));
  // From here on most facts are written only when they are set, so a knob's line shows just what
  // departs from the plain case.
  if (k.taper_param != 0) s += fmt::format(" knee {}", f(k.taper_param));
  s += fmt::format(" mod {} {}", k.mod_scale.kind == ModScale::Kind::Natural ? "natural" : "travel",
                   f(k.mod_scale.amount));
  s += fmt::format(" role {}", k.role);
  // Two of the modulation kinds are named; a knob with neither word has the ordinary one.
  if (k.modulation == Modulation::Fixed) s += " fixed";
  if (k.modulation == Modulation::Structural) s += " structural";
  if (k.group) s += fmt::format(" group {}", quoted(*k.group));
  if (k.section) s += fmt::format(" section {}", quoted(*k.section));
  if (!k.labels.empty()) s += fmt::format(" labels [{}]", joined(k.labels));
  if (k.aux) s += fmt::format(" aux {}", f(*k.aux));
  if (k.voice) s += " voice";
  if (k.sync)
    s += fmt::format(" sync {}..{} switch {} unit {}", f(k.sync->min), f(k.sync->max),
                     k.sync->switch_control, unit_name(k.sync->unit));
  return s;
}

std::string listing(const KindTable& table) {
  std::string out;
  // Follows the table's own order, which another test holds to category and id, so the text is the
  // same on each run. Going through the table and not the registry keeps the retired kinds in the
  // listing.
  for (const KindRow& row : table.rows) {
    for (const KindEntry& e : row.entries) {
      const ModuleSpec& s = *e.spec;
      out += fmt::format("{} · {} · {}×{} · primary {} / {}\n", s.id, category_debug(s.category),
                         s.width, s.height, s.primary_in.value_or("none"),
                         s.primary_out.value_or("none"));
      out += fmt::format("  description {}\n", quoted(s.description));
      out += fmt::format("  keywords [{}]\n", joined(s.keywords));
      for (const PortSpec& p : s.ports) {
        // A signal without a text of its own is listed as "any".
        out += fmt::format("  {} {} {}", p.dir == PortDir::Input ? "in " : "out", p.name,
                           signal_text(p.signal).value_or("any"));
        if (p.needs_feed) out += " needs-feed";
        if (p.switches_mode) out += " switches-mode";
        if (p.reading) out += " reading";
        if (p.unfed != 0) out += fmt::format(" unfed {}", f(p.unfed));
        if (p.channels) out += fmt::format(" channels {}", *p.channels);
        if (!p.aliases.empty()) out += fmt::format(" aliases [{}]", joined(p.aliases));
        out += fmt::format(" {}\n", quoted(p.description));
        if (p.knob) out += fmt::format("      {}\n", knob_text(*p.knob));
      }
      for (const ParamSpec& p : s.params)
        out += fmt::format("  param {} id {} default {} range {}..{}\n", quoted(p.name), p.control,
                           f(p.default_value), f(p.min), f(p.max));
      // Arrays are declared on the table's entry and not in the spec, unlike ports and params.
      for (const ArraySpec& a : e.arrays)
        out += fmt::format("  array {} id {} len {}..{}\n", quoted(a.name), a.control, a.min_len,
                           a.max_len);
    }
  }
  return out;
}

TEST(KindTable, DeclarationsMatchTheGoldenListing) {
  const std::string path = std::string(VESK_NODES_GOLDEN_DIR) + "/kinds.txt";
  const std::string actual = listing(builtin_table());
  // In update mode the golden file is overwritten and the test reports itself as skipped, so such
  // a run does not pass for a comparison.
  if (std::getenv("VESK_UPDATE_GOLDEN")) {
    std::ofstream(path) << actual;
    GTEST_SKIP() << "wrote " << path;
  }
  // If the file cannot be opened the expected text stays empty, and the comparison fails instead
  // of passing.
  std::ifstream in(path);
  std::stringstream expected;
  expected << in.rdbuf();
  if (expected.str() != actual) {
    // Written to the working directory, so the golden file stays as it was and the two can be
    // compared.
    std::ofstream("kinds.actual.txt") << actual;
    FAIL() << "the kind declarations differ from " << path
           << "; the listing as built is in kinds.actual.txt (run with VESK_UPDATE_GOLDEN=1 to "
              "accept it)";
  }
}

// The side facts of the whole table in one place: tails, companions and the retired kinds.
TEST(KindTable, TailsCompanionsAndRetiredKinds) {
  const Registry registry = builtin_registry();
  struct Tail {
    const char* kind;
    uint64_t min, max;
    // Set only for cv_curve, whose tail lanes have control ids to check.
    std::optional<uint16_t> first_control;
  };
  for (const Tail& t : {Tail{"mixer", 2, 16, std::nullopt}, Tail{"switch", 2, 16, std::nullopt},
                        Tail{"cv_curve", 1, 8, uint16_t{16}}}) {
    const VariadicSpec* tail = registry.variadic(t.kind);
    ASSERT_NE(tail, nullptr) << t.kind;
    EXPECT_EQ(tail->min_count, t.min) << t.kind;
    EXPECT_EQ(tail->max_count, t.max) << t.kind;
    if (t.first_control) {
      EXPECT_EQ(tail->control_id(0), t.first_control) << t.kind;
      // The tail's ids run on without gaps: lane 0 has 16, so the eighth and last lane has 23.
      EXPECT_EQ(tail->control_id(7), uint16_t(*t.first_control + 7)) << t.kind;
    }
  }
  const auto companions = registry.companions("vca");
  // Asserted, because the lines below read the first element.
  ASSERT_EQ(companions.size(), 1u);
  EXPECT_EQ(companions[0].kind, "adsr_env");
  EXPECT_EQ(companions[0].offset_x, -5.0f);
  EXPECT_EQ(companions[0].offset_y, 0.0f);
  size_t retired = 0;
  // Counted over the raw table, since the registry's own list leaves the retired kinds out. The
  // loop runs over a member of the returned table, which keeps that table alive until the loop
  // ends.
  for (const KindRow& row : builtin_table().rows)
    for (const KindEntry& e : row.entries) retired += registry.is_retired(e.spec->id) ? 1 : 0;
  EXPECT_EQ(retired, 5u);
}

}  // namespace table_test
}  // namespace vesk::nodes
