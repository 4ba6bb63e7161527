// The body choice: every built-in kind against its checked-in body, the rule's edge cases on
// small made-up kinds, each body's probes and height, the defaults of the interface, and the
// identity marks.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_view/body/choice.hpp"
#include "vesk_view/body/clip.hpp"
#include "vesk_view/body/curve.hpp"
#include "vesk_view/body/display.hpp"
#include "vesk_view/body/envelope.hpp"
#include "vesk_view/body/freq.hpp"
#include "vesk_view/paint/ink.hpp"
#include "vesk_view/body/sampler.hpp"
#include "vesk_view/body/schematic.hpp"
#include "vesk_view/body/steps.hpp"
#include "vesk_view/body/transfer.hpp"
#include "vesk_view/body/wave.hpp"
#include "vesk_view/body/pitchkeys.hpp"
#include "vesk_view/body/portrait.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_view/paint/identity.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::body {
namespace {

// The sixteen kinds by name, for readable tables.
const std::vector<std::pair<std::string, const Body*>>& all_bodies() {
  // Built once on the first call and shared by the tests. Bodies are told apart by address, so the
  // table stores pointers to the global objects, and its names are the vocabulary that the
  // expected strings in the tables below use.
  static const std::vector<std::pair<std::string, const Body*>> bodies{
      {"Curve", &curve::curve_body},
      {"Keyboard", &controls::pitchkeys::keyboard_body},
      {"Clip", &clip::clip_body},
      {"Notes", &steps::notes_body},
      {"Sampler", &sampler::sampler_body},
      {"Steps", &steps::steps_body},
      {"Envelope", &envelope::envelope_body},
      {"Transfer", &transfer::transfer_body},
      {"Freq", &freq::freq_body},
      {"Wave", &wave::wave_body},
      {"Schematic", &schematic::schematic_body},
      {"Portrait", &paint::portrait::portrait_body},
      {"Vu", &display::vu_body},
      {"Xy", &display::xy_body},
      {"Scope", &display::scope_body},
      {"Spectrum", &display::spectrum_body},
  };
  return bodies;
}

// A null pointer, meaning the rule chose no body, reads "none", which the tables use as an
// expected value. A body absent from all_bodies() reads "?", so it shows up as a mismatch instead
// of passing for "none".
std::string body_name(const Body* body) {
  if (body == nullptr) return "none";
  for (const auto& [name, b] : all_bodies())
    if (b == body) return name;
  return "?";
}

// A fresh block's content: the tail at its minimum count, the kind's arrays.
BlockContent fresh_content(const Registry& registry, const ModuleSpec& spec) {
  // Without a tail in the registry, the tail pointer and count keep their default values. With
  // one, the count starts at the tail's own minimum, so the rule sees the smallest content the
  // tail allows.
  BlockContent content;
  if (const VariadicSpec* tail = registry.variadic(spec.id)) {
    content.tail = tail;
    content.tail_count = tail->min_count;
  }
  content.arrays = registry.arrays(spec.id);
  return content;
}

// Every built-in kind's body, by kind id; a kind without a row, or a row without a kind, fails.
const std::map<std::string, std::string> kBuiltinBodies{
#include "body_choice_golden.inc"
};

// Both sides are maps sorted by id, so the order in which the registry lists its kinds does not
// matter. A changed body, an extra id and a missing id each make the maps differ.
TEST(BodyChoice, EveryBuiltinKindGetsItsCheckedInBody) {
  const Registry& registry = nodes::shared_registry();
  std::map<std::string, std::string> got;
  for (const ModuleSpec* spec : registry.specs())
    got[std::string(spec->id)] = body_name(body_for(*spec, fresh_content(registry, *spec)));
  // The failure message prints every current row as a braced pair in the form the map initializer
  // takes, so an intended change of the choice can be carried over to the checked-in rows.
  std::string listing;
  for (const auto& [id, body] : got) listing += "    {\"" + id + "\", \"" + body + "\"},\n";
  EXPECT_EQ(got, kBuiltinBodies) << "the choice as it stands now:\n" << listing;
}

// The choice runs several times per block per frame: it allocates nothing, for any built-in kind.
TEST(BodyChoice, TheChoiceAllocatesNothing) {
  const Registry& registry = nodes::shared_registry();
  // All contents are gathered before the guard opens, because growing this vector and its entries
  // allocates by itself and would be counted against the choice.
  std::vector<std::pair<const ModuleSpec*, BlockContent>> kinds;
  for (const ModuleSpec* spec : registry.specs()) kinds.emplace_back(spec, fresh_content(registry, *spec));
  size_t bodies = 0;
  {
    // The guard's scope holds only the loop with the two calls under test. It ends before the
    // expectation below, which is free to allocate.
    dorvek::testkit::AllocGuard guard;
    for (const auto& [spec, content] : kinds) {
      if (body_for(*spec, content) != nullptr) ++bodies;
      (void)paint::identity::identity_of(*spec, content);
    }
  }
  // More than half of the kinds must get a body. Without this, a rule that returned null for
  // everything would allocate nothing and pass.
  EXPECT_GT(bodies, kinds.size() / 2);
}

// ---- Made-up kinds for the rule's edge cases ----

constexpr float kTwelve[12] = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};

// The fake owns the strings, vectors and tail that describe one kind, and builds the spec and
// content from them on demand. Tests copy a fake and alter one field, which gives a variant that
// differs from its base in that point only.
struct FakeKind {
  std::string id = "thing";
  Category category = Category::Structure;
  std::vector<std::string_view> keywords;
  std::vector<PortSpec> ports;
  std::vector<ParamSpec> params;
  std::vector<ArraySpec> arrays;
  std::optional<std::string_view> primary_in, primary_out;
  VariadicSpec tail;
  // Unset means the kind has no tail at all. Zero is a different case: a tail that exists but has
  // no lanes yet, which the rule still treats as a curve tail.
  std::optional<size_t> tail_count;  // a tail with this many lanes

  ModuleSpec spec() const {
    ModuleSpec s;
    s.id = id;
    s.category = category;
    s.keywords = keywords;
    s.ports = ports;
    s.params = params;
    s.primary_in = primary_in;
    s.primary_out = primary_out;
    return s;
  }
  // The content points at this object's own tail, so the fake must outlive it. As it is built anew
  // on each call, a copied fake yields content that points at the copy's tail, not at the
  // original's.
  BlockContent content() const {
    BlockContent c;
    if (tail_count) {
      c.tail = &tail;
      c.tail_count = *tail_count;
    }
    c.arrays = arrays;
    return c;
  }
  // Goes through body_for like the tests of built-in kinds, so the made-up kinds exercise the same
  // rule with no shortcut.
  const Body* body() const {
    const ModuleSpec s = spec();
    return body_for(s, content());
  }
};

FakeKind kind_of(std::string id, Category category) {
  FakeKind k;
  k.id = std::move(id);
  k.category = category;
  return k;
}

PortSpec port(std::string_view name, PortDir dir, Signal signal) {
  PortSpec p;
  p.name = name;
  p.dir = dir;
  p.signal = signal;
  return p;
}

// The knob takes the port's name, so a lookup by name finds the same thing either way. The control
// number links it to a declared or stored param. Leaving out the labels gives a knob with an empty
// label list.
PortSpec knob_port(std::string_view name, Signal signal, uint16_t control,
                   std::span<const std::string_view> labels = {}) {
  PortSpec p = port(name, PortDir::Input, signal);
  KnobSpec k;
  k.name = name;
  k.control = control;
  k.labels = labels;
  p.knob = k;
  return p;
}

// The defaults give a lane of 1 to max_len values in [0, 1]. The maximum length matters to the
// rule: 16 makes a step lane, 1 does not.
ArraySpec steps_array(std::string_view name, uint16_t control, uint64_t max_len, float min = 0, float max = 1) {
  ArraySpec a;
  a.name = name;
  a.control = control;
  a.min_len = 1;
  a.max_len = max_len;
  a.min = min;
  a.max = max;
  return a;
}

// The positions argument decides the outcome: Free leads to the Clip body, Metrical to the Notes
// body.
ArraySpec note_lane(uint16_t control, Positions positions) {
  ArraySpec a;
  a.name = "notes";
  a.control = control;
  a.kind = ArrayKind::Notes;
  a.min_len = 1;
  a.max_len = 96;
  a.default_positions = positions;
  return a;
}

// Most variants start as a copy of a neighbour that gets a body and change one property, so a
// wrong result points at the condition that broke. Many also carry a step array, which makes
// "Steps" the visible fallback when the more specific body is refused.
TEST(BodyChoice, TheRuleOnItsEdgeCases) {
  struct Case {
    const char* what;
    FakeKind kind;
    std::string body;
  };
  // The tail has three lanes and no lane knob, and the kind also has a 16-long step array.
  // Expecting "Curve" therefore tests precedence as well as recognition of the tail.
  FakeKind curve_lanes;
  curve_lanes.tail.control_base = 100;
  curve_lanes.tail_count = 3;
  curve_lanes.arrays = {steps_array("steps", 1, 16)};
  FakeKind knobbed_lanes = curve_lanes;
  // A lane knob template, even a default one, stops the tail from counting as drawn lanes. The
  // inherited step array then wins, so the result moves from "Curve" to "Steps".
  knobbed_lanes.tail.lane_knob_template = LaneKnob{};
  FakeKind keys;
  keys.category = Category::Pitch;
  keys.ports = {port("in", PortDir::Input, Signal::Pitch)};
  // With min_len raised to 12 the length is fixed at twelve, and the range stays [0, 1]. Together
  // with the pitch input above, this is what yields the keyboard.
  ArraySpec scale = steps_array("scale", 1, 12);
  scale.min_len = 12;
  scale.default_values = kTwelve;
  keys.arrays = {scale};
  FakeKind keys_below_zero = keys;
  // The length is still twelve and the pitch port is still there; only the range becomes [-1, 1].
  // That alone loses the keyboard, and the array counts as an ordinary step lane.
  keys_below_zero.arrays[0].min = -1;
  FakeKind keys_without_pitch = keys;
  keys_without_pitch.ports = {port("in", PortDir::Input, Signal::Control)};
  FakeKind clip;
  // The step array comes first in the list and the note lane second, so the note lane wins by its
  // kind and not by its position.
  clip.arrays = {steps_array("steps", 1, 16), note_lane(2, Positions::Free)};
  FakeKind notes;
  notes.arrays = {steps_array("steps", 1, 16), note_lane(2, Positions::Metrical)};
  FakeKind one_step;
  one_step.arrays = {steps_array("steps", 1, 1)};
  FakeKind sampler;
  sampler.category = Category::Oscillator;
  // Begin and length carry knobs while scan is a bare input. The slices array is there so that a
  // refused sampler falls to "Steps" and not to "none".
  sampler.ports = {knob_port("begin", Signal::Phase, 1), knob_port("length", Signal::Phase, 2),
                   port("scan", PortDir::Input, Signal::Phase)};
  sampler.arrays = {steps_array("slices", 3, 64)};
  FakeKind sampler_scan_knob = sampler;
  sampler_scan_knob.ports[2] = knob_port("scan", Signal::Phase, 4);
  FakeKind envelope;
  envelope.category = Category::Envelope;
  envelope.ports = {knob_port("attack", Signal::Control, 1), knob_port("decay", Signal::Control, 2)};
  FakeKind envelope_no_knob = envelope;
  // The port keeps its name and signal and loses only its knob, which shows that a port named
  // decay is not enough for an envelope.
  envelope_no_knob.ports[1] = port("decay", PortDir::Input, Signal::Control);
  FakeKind shaper;
  shaper.category = Category::Shaper;
  // No ports are declared here, only the two primary names, and "Transfer" is still expected. For
  // a shaper the rule must not depend on finding the named ports.
  shaper.primary_in = "in";
  shaper.primary_out = "out";
  FakeKind phase_shaper;
  phase_shaper.id = "bend";
  phase_shaper.category = Category::Phase;
  phase_shaper.ports = {port("in", PortDir::Input, Signal::Phase), port("out", PortDir::Output, Signal::Phase)};
  phase_shaper.primary_in = "in";
  phase_shaper.primary_out = "out";
  FakeKind phase_no_input = phase_shaper;
  phase_no_input.primary_in.reset();
  FakeKind phase_audio_out = phase_shaper;
  // Both primary names still resolve to ports; only the output's signal changes. Unlike a shaper,
  // a phase kind is judged by the signal of its primary output.
  phase_audio_out.ports[1].signal = Signal::Audio;
  FakeKind filter;
  filter.category = Category::Filter;
  filter.ports = {port("in", PortDir::Input, Signal::Audio), port("out", PortDir::Output, Signal::Audio)};
  filter.primary_in = "in";
  filter.primary_out = "out";
  // The values are the name, default, minimum, maximum and control number. One param is enough
  // here, and the next variant clears the list to show that audio in and out alone give no body.
  filter.params = {ParamSpec{"cutoff", 1000, 20, 20000, 1}};
  FakeKind filter_without_params = filter;
  filter_without_params.params.clear();
  const std::vector<Case> cases{
      {"a curve tail beats step arrays", curve_lanes, "Curve"},
      {"a curve tail with no lanes yet", [&] { FakeKind k = curve_lanes; k.tail_count = 0; return k; }(), "Curve"},
      {"lanes with a knob are no curve tail", knobbed_lanes, "Steps"},
      {"a pitch port and twelve elements in [0, 1]", keys, "Keyboard"},
      {"a range below 0 falls through to steps", keys_below_zero, "Steps"},
      {"twelve elements without a pitch port", keys_without_pitch, "Steps"},
      {"a free note lane beats step arrays", clip, "Clip"},
      {"a tick note lane beats step arrays", notes, "Notes"},
      {"a one-element array is no step lane", one_step, "none"},
      {"begin, length and a bare scan port", sampler, "Sampler"},
      {"a scan port with a knob is no sampler", sampler_scan_knob, "Steps"},
      {"an envelope with attack and decay knobs", envelope, "Envelope"},
      {"a decay port without a knob", envelope_no_knob, "none"},
      {"a shaper with both primaries", shaper, "Transfer"},
      {"a phase kind whose primary output is phase", phase_shaper, "Transfer"},
      {"a phase kind without a primary input", phase_no_input, "none"},
      {"a phase kind with an audio primary output", phase_audio_out, "none"},
      {"a filter with audio in and out and a param", filter, "Freq"},
      {"a filter without params", filter_without_params, "none"},
      {"phase_to_saw", kind_of("phase_to_saw", Category::Phase), "Wave"},
      {"phasor", kind_of("phasor", Category::Phase), "Wave"},
      {"Display vu", kind_of("vu", Category::Display), "Vu"},
      {"Display xy", kind_of("xy", Category::Display), "Xy"},
      {"Display scope", kind_of("scope", Category::Display), "Scope"},
      {"Display meter", kind_of("meter", Category::Display), "Spectrum"},
      {"a portrait id", kind_of("gain", Category::Level), "Portrait"},
      {"a glyph kind", kind_of("stereo_split", Category::Mix), "Schematic"},
      {"the keyboard glyph is no symbol", kind_of("voice_in", Category::NoteIo), "none"},
      {"no symbol, no portrait", kind_of("nothing_known", Category::Delay), "none"},
  };
  // The description is printed with a mismatch, since the body names alone would not tell which of
  // the many "Steps" or "none" rows failed.
  for (const Case& c : cases) EXPECT_EQ(body_name(c.kind.body()), c.body) << c.what;
}

TEST(BodyChoice, WaveSources) {
  static constexpr std::string_view kWaves[] = {"sine", "tri", "saw"};
  static constexpr std::string_view kMixed[] = {"sine", "organ"};
  static constexpr std::string_view kOne[] = {"sine"};
  struct Case {
    const char* what;
    FakeKind kind;
    std::optional<WaveSource> want;
  };
  auto osc = [](std::string id, std::vector<std::string_view> keywords) {
    FakeKind k = kind_of(std::move(id), Category::Oscillator);
    k.keywords = std::move(keywords);
    return k;
  };
  const auto kind = kind_of;
  FakeKind wave_knob = osc("vco", {});
  // The level knob comes first and its single label "sine" is a wave too, yet the expected source
  // is "shape". A knob with just one label must be passed over, otherwise "level" would be
  // reported.
  wave_knob.ports = {knob_port("level", Signal::Control, 1, kOne), knob_port("shape", Signal::Control, 2, kWaves)};
  FakeKind mixed_knob = osc("vco", {});
  // "sine" is a wave and "organ" is not, and one such label disqualifies the whole knob. The id
  // "vco" offers no other source, so the result is empty.
  mixed_knob.ports = {knob_port("shape", Signal::Control, 2, kMixed)};
  using W = wave::Wave;
  auto fixed = [](W w) { return std::optional<WaveSource>{WaveSource{WaveSource::Fixed{w}}}; };
  const std::vector<Case> cases{
      {"a knob whose labels are all waves", wave_knob, WaveSource{WaveSource::Knob{"shape"}}},
      {"a label that is no wave", mixed_knob, std::nullopt},
      {"phasor", kind("phasor", Category::Phase), fixed(W::Ramp)},
      {"phase_to_saw", kind("phase_to_saw", Category::Phase), fixed(W::Saw)},
      {"phase_to_ (nine characters) is left whole", kind("phase_to_", Category::Phase), std::nullopt},
      {"a Random id naming a wave", kind("noise", Category::Random), fixed(W::Noise)},
      {"an LFO id naming a wave", kind("saw", Category::Lfo), std::nullopt},
      {"saw_osc", osc("saw_osc", {"bright"}), fixed(W::Saw)},
      {"sub_osc takes its first wave keyword", osc("sub_osc", {"bass", "square", "saw"}), fixed(W::Square)},
      {"sub_osc with no wave keyword", osc("sub_osc", {"bass", "octave"}), std::nullopt},
      {"an oscillator id without _osc", osc("supersaw", {"saw"}), std::nullopt},
  };
  for (const Case& c : cases) {
    const ModuleSpec s = c.kind.spec();
    EXPECT_EQ(wave_source(s), c.want) << c.what;
  }
  // An oscillator with no wave source gets no Wave body either, which ties the body choice to the
  // result of wave_source.
  EXPECT_EQ(body_name(osc("sub_osc", {"bass"}).body()), "none");
}

// Probe lists are compared as vectors, so their order counts as well as their names. Heights are
// asked for empty content: no tail and no arrays.
TEST(BodyChoice, ProbesAndHeights) {
  struct Case {
    std::string body;
    std::vector<std::string_view> probes;
    float height;
  };
  const std::vector<Case> cases{
      {"Keyboard", {"in"}, 36},
      {"Clip", {"phase"}, 55},
      {"Notes", {"phase", "clock"}, 71},
      {"Sampler", {"pos", "scan"}, 112},
      {"Steps", {"clock", "phase", "out", "pitch", "gate", "cv", "pitch_phase", "gate_phase", "cv_phase"}, 67},
      {"Envelope", {"out", "gate"}, 34},
      {"Transfer", {"in", "phase"}, 34},
      {"Freq", {}, 34},
      {"Wave", {"phase", "out"}, 34},
      {"Schematic", {"a", "b", "in", "out", "sel"}, 22},
      {"Portrait", {"pan", "mix"}, 34},
      {"Vu", {}, 88},
      {"Xy", {}, 88},
      {"Scope", {}, 68},
      {"Spectrum", {}, 68},
      {"Curve", {"phase", "clock"}, 36},
  };
  // Equal sizes make a newly listed body fail here until it has a row with its probes and height.
  ASSERT_EQ(cases.size(), all_bodies().size());
  for (const Case& c : cases) {
    // Stays null when no listed name matches, so a misspelled row stops at the assertion below
    // before the pointer is used.
    const Body* body = nullptr;
    for (const auto& [name, b] : all_bodies())
      if (name == c.body) body = b;
    ASSERT_NE(body, nullptr) << c.body;
    // Each object draws its own kind, and the kind hands out that object.
    EXPECT_EQ(&body_of(body->kind()), body) << c.body;
    const auto probes = body->probes();
    EXPECT_EQ(std::vector<std::string_view>(probes.begin(), probes.end()), c.probes) << c.body;
    EXPECT_EQ(body->height(BlockContent{}), c.height) << c.body;
    EXPECT_FALSE(body->fills_block(BlockContent{})) << c.body;
    // Of these bodies only the sampler reports an opaque band; each other row must answer false.
    EXPECT_EQ(body->opaque_band(), c.body == "Sampler") << c.body;
  }

  // The curve body is 36 points per lane of a drawn-lane tail, 36 with none.
  VariadicSpec lanes;
  lanes.control_base = 100;
  // Zero lanes and one lane give the same height, and three give 3 * 36 = 108, so the lane count
  // acts as if it were at least one.
  for (auto [count, height] : {std::pair<size_t, float>{0, 36}, {1, 36}, {3, 108}})
    EXPECT_EQ(curve::curve_body.height(BlockContent{&lanes, count}), height) << count << " lanes";
  VariadicSpec knobbed = lanes;
  knobbed.lane_knob_template = LaneKnob{};
  // Three lanes with a knob stay at 36 and not 108. The height must draw the same line as the body
  // choice, where such a tail is no curve tail.
  EXPECT_EQ(curve::curve_body.height(BlockContent{&knobbed, 3}), 36.0f);
}

// A kind with none of the optional operations answers every default.
TEST(BodyChoice, AKindWithoutTheOptionalOperationsAnswersTheDefaults) {
  paint::RecordingPainter painter;
  const ModuleSpec spec;
  const NodeRecord node;
  const std::map<PortId, shell::PortLive> live;
  Cx cx{.rect = {0, 0, 100, 40}, .painter = painter, .spec = spec, .node = node, .live = live};
  const Body& body = display::vu_body;
  // The handle names step 2 of control 1, which nothing in the empty spec declares. The calls
  // below must answer with an empty edit or no value for it.
  const HandleId handle = HandleId::step(ControlId{1}, 2);
  EXPECT_TRUE(body.handles(cx).empty());
  EXPECT_TRUE(body.drag(cx, handle, {10, 10}).none());
  EXPECT_TRUE(body.click(cx, handle).none());
  EXPECT_EQ(body.hit(cx, handle), std::nullopt);
  EXPECT_EQ(body.hint(cx, handle), std::nullopt);
  EXPECT_EQ(body.pitch_window(cx), std::nullopt);
  EXPECT_FALSE(body.opaque_band());
  EXPECT_TRUE(body.step_lanes(BlockContent{}).empty());
  // The band is compared again after the call, so a default that answered nothing but still
  // trimmed the band would fail.
  Rect band{1, 2, 3, 4};
  EXPECT_EQ(body.axis_band(band), std::nullopt);
  EXPECT_EQ(band, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(BodyEdit{}.tag(), 9);
}

// The rows follow the numeric order of the handle kinds, as the loop compares each kind with its
// row index: Knob is 0, Step is 1 and CurveField is 11. A new kind needs its row at the matching
// place.
TEST(BodyChoice, HandleDebugTexts) {
  using H = HandleId;
  const ControlId c3{3};
  const std::vector<std::pair<H, std::string>> cases{
      {H::knob(c3), "Knob(ControlId(3))"},
      {H::step(c3, 4), "Step(ControlId(3), 4)"},
      {H::length(c3), "Length(ControlId(3))"},
      {H::note(c3, 0), "Note(ControlId(3), 0)"},
      {H::note_end(c3, 7), "NoteEnd(ControlId(3), 7)"},
      {H::expr_pick(c3), "ExprPick(ControlId(3))"},
      {H::expr_point(c3, 2), "ExprPoint(ControlId(3), 2)"},
      {H::expr_field(c3), "ExprField(ControlId(3))"},
      {H::note_field(c3), "NoteField(ControlId(3))"},
      {H::curve_point(c3, 12), "CurvePoint(ControlId(3), 12)"},
      {H::clip_face(ControlId{0}), "ClipFace(ControlId(0))"},
      {H::curve_field(c3), "CurveField(ControlId(3))"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].first.debug(), cases[i].second);
    EXPECT_EQ(static_cast<size_t>(cases[i].first.kind), i) << cases[i].second;
  }
}

TEST(BodyChoice, IdentityMarks) {
  // The order is significant: each position is the number of that identity, from "add" at 0 to
  // "voice_sum" at 21. Moving a name or inserting one in the middle shifts every later
  // expectation.
  const std::vector<std::string> named{"add",        "subtract",   "multiply",   "divide",   "mod",
                                       "invert",     "abs",        "sqrt",       "square",   "reciprocal",
                                       "integrator", "floor",      "round",      "comparator", "min",
                                       "max",        "unit_delay", "block_delay", "audio_in", "audio_out",
                                       "mixer",      "voice_sum"};
  using paint::identity::Identity;
  for (size_t i = 0; i < named.size(); ++i) {
    // Only the id is set, with no ports, arrays or tail, so the mark can come from nothing but the
    // name.
    FakeKind k;
    k.id = named[i];
    EXPECT_EQ(static_cast<size_t>(paint::identity::identity_of(k.spec(), k.content())), i) << named[i];
  }
  // "mixer" keeps its mark whatever body its content would give.
  FakeKind mixer;
  mixer.id = "mixer";
  mixer.arrays = {steps_array("levels", 1, 8)};
  EXPECT_EQ(body_name(mixer.body()), "Steps");
  EXPECT_EQ(paint::identity::identity_of(mixer.spec(), mixer.content()), Identity::Mixer);

  FakeKind steps;
  steps.id = "seq";
  steps.arrays = {steps_array("steps", 1, 16)};
  // This kind has neither ports nor arrays, yet it is expected to take the Body mark, unlike the
  // plain kind below, which is just as empty.
  const FakeKind keyboard_glyph = kind_of("keyboard", Category::NoteIo);
  const FakeKind plain = kind_of("nothing_known", Category::Structure);
  for (auto [kind, want] : {std::pair{steps, Identity::Body}, {keyboard_glyph, Identity::Body}, {plain, Identity::Plain}})
    EXPECT_EQ(paint::identity::identity_of(kind.spec(), kind.content()), want) << kind.id;
}

// ---- The drawing context ----

struct CxRig {
  // The spec and content are made from this kind, and content points into it, so a rig has to
  // outlive the contexts it hands out.
  FakeKind kind;
  ModuleSpec spec;
  NodeRecord node;
  std::map<PortId, shell::PortLive> live;
  paint::RecordingPainter painter;
  // One shared array serves as the default of all three lanes, which lets a test recognise an
  // uncopied default by its address.
  static constexpr float kDefaults[4] = {0.1f, 0.2f, 0.3f, 0.4f};

  // The fixture sets up one example per lookup outcome. "rate" has a stored value and a default,
  // "depth" only a default, "bare" a knob without a param, and "spare" a param without a port.
  CxRig() {
    kind.ports = {knob_port("rate", Signal::Control, 1), knob_port("depth", Signal::Control, 2),
                  knob_port("bare", Signal::Control, 9)};
    kind.params = {ParamSpec{"rate", 2.0f, 0, 10, 1}, ParamSpec{"depth", 0.5f, 0, 1, 2}, ParamSpec{"spare", 7, 0, 9, 5}};
    // The three lanes differ in where their values come from: "steps" has only the defaults,
    // "held" has a stored array, and "drawn" has a stored sequence. Controls 4 and 6 must match
    // the entries put on the node below.
    for (auto [name, control] : {std::pair{"steps", 3}, {"held", 4}, {"drawn", 6}}) {
      ArraySpec a = steps_array(name, static_cast<uint16_t>(control), 16);
      a.default_values = kDefaults;
      kind.arrays.push_back(a);
    }
    // Has to follow the filling of ports and params, because spec() reads the fields as they are
    // at the time of the call.
    spec = kind.spec();
    node.params = {{ControlId{1}, "rate", 3.5f}};
    node.arrays = {{ControlId{4}, "held", {0.9f, 0.8f}}};
    node.sequences = {{ControlId{6}, "drawn", Sequence{Sequence::Points{{Point::plain(0, 0.25f), Point::plain(1, 0.75f)}}}}};
    // "out" appears twice, with the input listed first, so a lookup that simply took the first
    // match would return the wrong port.
    node.ports.entries = {{PortId{1, 0}, "out", PortDir::Input}, {PortId{2, 0}, "out", PortDir::Output},
                          {PortId{3, 0}, "gate", PortDir::Input}};
  }
  Cx cx() { return Cx{.painter = painter, .spec = spec, .node = node, .live = live, .content = kind.content()}; }
};

TEST(BodyCx, KnobsAndParamsReadStoredThenDeclaredThenNone) {
  CxRig rig;
  const Cx cx = rig.cx();
  // The declared default is 2.0, so reading 3.5 proves that the stored value wins.
  EXPECT_EQ(cx.knob("rate"), 3.5f);        // stored
  EXPECT_EQ(cx.knob("depth"), 0.5f);       // the declared default
  EXPECT_EQ(cx.knob("bare"), std::nullopt);  // a knob with no param declared
  EXPECT_EQ(cx.knob("missing"), std::nullopt);
  EXPECT_EQ(cx.param(ControlId{1}), 3.5f);
  // "spare" has no port or knob. A lookup by control number needs only the declared param, whereas
  // knob() starts from a name on a port.
  EXPECT_EQ(cx.param(ControlId{5}), 7.0f);
  EXPECT_EQ(cx.param(ControlId{42}), std::nullopt);
}

TEST(BodyCx, ArraysAreOwnedFromASequenceElseReferenced) {
  CxRig rig;
  const Cx cx = rig.cx();
  // A sequence stores points and not a plain run of floats, so its values have to be built and the
  // result must own them. The points 0.25 and 0.75 come out in order.
  const std::optional<ArrayValues> drawn = cx.array("drawn");
  ASSERT_TRUE(drawn);
  EXPECT_TRUE(drawn->owned());
  EXPECT_EQ(std::vector<float>(drawn->values().begin(), drawn->values().end()), (std::vector<float>{0.25f, 0.75f}));
  EXPECT_EQ(drawn->spec->control, 6);
  const std::optional<ArrayValues> held = cx.array("held");
  ASSERT_TRUE(held);
  EXPECT_FALSE(held->owned());
  // Equal addresses prove that nothing was copied. The values therefore belong to the node and are
  // usable only while its array stays in place.
  EXPECT_EQ(held->values().data(), rig.node.arrays[0].values.data());
  const std::optional<ArrayValues> steps = cx.array("steps");
  ASSERT_TRUE(steps);
  EXPECT_FALSE(steps->owned());
  EXPECT_EQ(steps->values().data(), CxRig::kDefaults);
  EXPECT_EQ(cx.array("missing").has_value(), false);
}

TEST(BodyCx, LiveReadsTheOutputPortFirst) {
  CxRig rig;
  // Each reading equals the number of its port, so the value returned tells which of the two "out"
  // ports was read.
  rig.live[PortId{1, 0}].last = 1;
  rig.live[PortId{2, 0}].last = 2;
  rig.live[PortId{3, 0}].last = 3;
  const Cx cx = rig.cx();
  ASSERT_NE(cx.live_at("out"), nullptr);
  EXPECT_EQ(cx.live_at("out")->last, 2);
  ASSERT_NE(cx.live_at("gate"), nullptr);
  // "gate" exists only as an input, so the preference for outputs must fall back to an input and
  // not give up.
  EXPECT_EQ(cx.live_at("gate")->last, 3);
  EXPECT_EQ(cx.live_at("missing"), nullptr);
  rig.live.erase(PortId{3, 0});
  EXPECT_EQ(rig.cx().live_at("gate"), nullptr);  // a port without a reading
}

TEST(BodyCx, KnobIntRoundsHalvesAwayAndSaturates) {
  struct Case {
    float value;
    int32_t want;
  };
  // 2.5 gives 3 where rounding to even would give 2, and -2.5 gives -3. Values of 3e10 in size
  // exceed the 32-bit range and stop at its ends. The minimum is written as a subtraction because
  // 2147483648 does not fit an int literal.
  const std::vector<Case> cases{{2.5f, 3},         {-2.5f, -3},         {2.49f, 2},
                                {3e10f, 2147483647}, {-3e10f, -2147483647 - 1}, {std::nanf(""), 0}};
  for (const Case& c : cases) {
    CxRig rig;
    rig.node.params = {{ControlId{1}, "rate", c.value}};
    // The fallback 99 matches none of the expected values, so a row cannot pass by falling back.
    // This matters for NaN, which is a stored value and must become 0.
    EXPECT_EQ(ink::knob_int(rig.cx(), "rate", 99), c.want) << c.value;
  }
  CxRig rig;
  EXPECT_EQ(ink::knob_int(rig.cx(), "missing", 99), 99);
  EXPECT_EQ(ink::knob_int(rig.cx(), "bare", -4), -4);  // a knob without any value
}

// ---- What the layout reports, and the probes over it ----

TEST(BodyChoice, ContentOfANode) {
  const Registry& registry = nodes::shared_registry();
  // A kind the registry does not know must give empty content rather than fail.
  NodeRecord unknown;
  unknown.kind = "no_such_kind";
  EXPECT_EQ(content_of(registry, unknown), BlockContent{});

  // A kind with sample slots and none holding a sample, and one with a tail at its minimum.
  bool saw_samples = false, saw_tail = false;
  for (const ModuleSpec* spec : registry.specs()) {
    NodeRecord node;
    node.kind = std::string(spec->id);
    const VariadicSpec* tail = registry.variadic(spec->id);
    // Ids run on from the fixed ports into the tail lanes, so no two entries of the node share
    // one.
    uint32_t next = 1;
    for (const PortSpec& p : spec->ports) node.ports.entries.push_back({PortId{next++, 0}, std::string(p.name), p.dir});
    // The lanes use the tail's own names and direction, which lets content_of recognise them among
    // the ports. Adding min_count of them is what the expected tail_count rests on.
    if (tail)
      for (size_t i = 0; i < tail->min_count; ++i)
        node.ports.entries.push_back({PortId{next++, 0}, tail->port_name(i), tail->dir});
    const BlockContent content = content_of(registry, node);
    // Comparing addresses checks that the content refers to the registry's arrays and does not
    // hold a copy.
    EXPECT_EQ(content.arrays.data(), registry.arrays(spec->id).data()) << spec->id;
    if (!registry.samples(spec->id).empty()) {
      saw_samples = true;
      EXPECT_TRUE(content.samples_missing) << spec->id;
    }
    if (tail) {
      saw_tail = true;
      EXPECT_EQ(content.tail, tail) << spec->id;
      EXPECT_EQ(content.tail_count, tail->min_count) << spec->id;
    }
  }
  // The checks above sit behind conditions. These two flags make the test fail if no kind had
  // sample slots or a tail, when it would otherwise pass without checking anything.
  EXPECT_TRUE(saw_samples);
  EXPECT_TRUE(saw_tail);
}

TEST(BodyChoice, LiveProbesFollowTheBody) {
  const Registry& registry = nodes::shared_registry();
  const BodyLive live(registry);
  std::set<std::string> with_probes;
  for (const ModuleSpec* spec : registry.specs()) {
    NodeRecord node;
    node.kind = std::string(spec->id);
    // The node carries only its kind and no ports. The expected body is chosen from the same node
    // that is handed to the live side, so both start from the same facts.
    const Body* body = body_for(*spec, content_of(registry, node));
    const std::vector<std::string> probes = live.probes(*spec, node);
    if (body == nullptr) {
      // No body means nothing would read a probe, so the list must be empty.
      EXPECT_TRUE(probes.empty()) << spec->id;
      continue;
    }
    const auto want = body->probes();
    EXPECT_EQ(probes, std::vector<std::string>(want.begin(), want.end())) << spec->id;
    if (!probes.empty()) with_probes.insert(std::string(spec->id));
  }
  // Guards against a pass in which each list compared was empty.
  EXPECT_FALSE(with_probes.empty());
}

}  // namespace
}  // namespace vesk::editor::body
