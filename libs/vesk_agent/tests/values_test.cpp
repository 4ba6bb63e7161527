// The value operations: knobs and their ranges, the sync companion, selectors by label, macros,
// step arrays, note lanes, the step-lane roll, the transport and the launch grid, and what every
// refusal leaves alone.

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "agent_rig.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_agent/quantize.hpp"
#include "vesk_agent/sequences.hpp"
#include "vesk_editor/editor/randomize.hpp"
#include "vesk_node/macro_bank.hpp"

namespace vesk::agent {
namespace {

using testing::AgentRig;

// NaN is false in every ordered comparison, so a check for "below min or above max" does not catch
// it. The refusal cases pass it separately from the infinities.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The node must exist and hold a value for this control, since both pointers are followed
// unchecked. The number is copied out before the document it came from goes away.
float knob(const AgentRig& rig, NodeId node, uint16_t control) {
  return *rig.doc().node(node)->param(ControlId{control});
}
// The document is kept in a local because the array pointer leads into it. A control with no array
// gives an empty vector, which looks the same as an array with nothing in it.
std::vector<float> array_of(const AgentRig& rig, NodeId node, uint16_t control) {
  const Document doc = rig.doc();
  const std::vector<float>* a = doc.node(node)->array(ControlId{control});
  return a ? *a : std::vector<float>{};
}
// An accepted call gives a fixed text instead of reading an error that is not there, so a
// comparison with an expected refusal fails with a readable message.
std::string refusal(const Served<dorvek::Ok>& r) { return r ? std::string("(accepted)") : r.error().message; }

// ---- set_param ----

TEST(SetParam, ChecksTheKnobsRangeInclusiveAndLabelsTheEntry) {
  AgentRig rig;
  const NodeId lfo = rig.add("lfo", "lfo 1");
  rig.service->set_current_request(JsonText{R"({"tool":"set_param"})"});
  ASSERT_TRUE(rig.service->set_param(lfo.text(), "offset", 0)) << "min";
  ASSERT_TRUE(rig.service->set_param(lfo.text(), "offset", 1)) << "max";
  EXPECT_EQ(rig.last_label(), "set_param lfo 1.offset = 1");
  EXPECT_EQ(rig.entry()->provenance, JsonText{R"({"tool":"set_param"})"});
  EXPECT_EQ(author_str(rig.entry()->author), "agent:mcp");
  rig.service->clear_current_request();
  // Taken after the two accepted edits. The difference of one at the end therefore covers five
  // refusals that added nothing and the one edit by control number.
  const size_t position = rig.position();
  // The first case is the nearest float above 1, so even the smallest step past the maximum is
  // refused. The message prints enough digits to tell it from 1.
  const struct {
    float value;
    std::string shown;
  } refused[] = {{1.0000001f, "1.0000001"}, {-0.0001f, "-0.0001"}, {kNaN, "NaN"}, {kInf, "inf"}, {-kInf, "-inf"}};
  for (const auto& c : refused)
    EXPECT_EQ(refusal(rig.service->set_param(lfo.text(), "offset", c.value)),
              "value " + c.shown + " out of range [0, 1] for param \"offset\" of lfo 1");
  // By control number, the label names the declared parameter.
  ASSERT_TRUE(rig.service->set_param(lfo.text(), "+3", 0.5f));
  // "+3" is read as control 3, which is the offset knob, so the entry reads the same as one made
  // by name.
  EXPECT_EQ(rig.last_label(), "set_param lfo 1.offset = 0.5");
  EXPECT_EQ(rig.position(), position + 1);
}

TEST(SetParam, PassesOnTheResolversRefusals) {
  AgentRig rig;
  const NodeId lfo = rig.add("lfo", "lfo 1");
  EXPECT_EQ(refusal(rig.service->set_param("lfo 1", "offset", 0)),
            "malformed node id \"lfo 1\" (expected \"index:generation\", e.g. \"3:0\")");
  // This id is well formed but names nothing, so it gets past the syntax check and fails at the
  // lookup, with a different message from the one above.
  EXPECT_EQ(refusal(rig.service->set_param("9:0", "offset", 0)), "no node 9:0 in the graph (see get_graph)");
  EXPECT_EQ(refusal(rig.service->set_param(lfo.text(), "wobble", 0)),
            "node lfo 1 has no param \"wobble\"; its params are: shape, rate, sync, offset, bipolar");
}

// The range that applies depends on the current state of the sync knob, so the same number can be
// accepted or refused without the time knob's declaration changing.
TEST(SetParam, ASyncedKnobIsHeldToItsSyncedRange) {
  AgentRig rig;
  const NodeId echo = rig.add("delay", "echo 1");
  ASSERT_TRUE(rig.service->set_param(echo.text(), "time", 500)) << "free: milliseconds";
  ASSERT_TRUE(rig.service->set_param(echo.text(), "sync", 1));
  // The lower limit is one twelfth as a float. While the block was free 500 was accepted, and now
  // 10 is already too much.
  EXPECT_EQ(refusal(rig.service->set_param(echo.text(), "time", 10)),
            "value 10 out of range [0.083333336, 6] for param \"time\" of echo 1");
  EXPECT_TRUE(rig.service->set_param(echo.text(), "time", 6));
}

// The rate is in Hz when free and in cycles per beat when synced. Going to synced multiplies by 60
// / BPM and going back multiplies by BPM / 60, so the speed heard stays the same.
TEST(SetParam, TurningSyncOnCarriesTheRateAcrossInTheSameEntry) {
  AgentRig rig;
  const NodeId lfo = rig.add("lfo", "lfo 1");
  ASSERT_TRUE(rig.service->set_param(lfo.text(), "rate", 4));
  // The conversion reads the tempo of the offline transport, so it is set before sync is switched.
  // It is not part of the history.
  rig.service->offline_transport().set_bpm(60);
  const size_t position = rig.position();
  ASSERT_TRUE(rig.service->set_param(lfo.text(), "sync", 1));
  // The sync value and the converted rate share one entry, so the position moves by one.
  EXPECT_EQ(rig.position(), position + 1);
  EXPECT_EQ(rig.last_label(), "set_param lfo 1.sync = 1");
  EXPECT_FLOAT_EQ(knob(rig, lfo, 1), 4.0f) << "4 Hz at 60 BPM is 4 per beat";
  ASSERT_TRUE(rig.service->set_param(lfo.text(), "rate", 2));
  ASSERT_TRUE(rig.service->set_param(lfo.text(), "sync", 1));
  EXPECT_FLOAT_EQ(knob(rig, lfo, 1), 2.0f) << "the same state writes no companion";
  ASSERT_TRUE(rig.service->set_param(lfo.text(), "sync", 0));
  EXPECT_FLOAT_EQ(knob(rig, lfo, 1), 2.0f) << "2 per beat at 60 BPM is 2 Hz";
  rig.service->offline_transport().set_bpm(120);
  ASSERT_TRUE(rig.service->set_param(lfo.text(), "sync", 1));
  // The tempo is now 120, so 2 Hz becomes 2 * 60 / 120 = 1 cycle per beat.
  EXPECT_FLOAT_EQ(knob(rig, lfo, 1), 1.0f);
  // Control 1 is the rate and control 2 is sync. Undoing only one of them would leave a number
  // stored under the wrong unit.
  ASSERT_TRUE(rig.undo());
  EXPECT_FLOAT_EQ(knob(rig, lfo, 1), 2.0f) << "one undo restores both";
  EXPECT_FLOAT_EQ(knob(rig, lfo, 2), 0.0f);
}

TEST(SetParam, AControlWithNoDeclarationHasNoRangeButTheEditLayerRefusesInfinity) {
  AgentRig rig;
  const NodeId gain = rig.add("gain", "gain 1");
  {
    // The extra parameter is put straight into the node's record, past the builder's commands,
    // because no declaration in the registry names control 40.
    auto guard = rig.host->document();
    NodeRecord& record = *guard->builder_mut().doc_mut().node_mut(gain);
    record.params.push_back(ParamValue{ControlId{40}, "extra", 0});
  }
  ASSERT_TRUE(rig.service->set_param(gain.text(), "extra", 1e9f));
  // With no declared name to show, the label falls back to the control number although the call
  // used "extra".
  EXPECT_EQ(rig.last_label(), "set_param gain 1.40 = 1000000000");
  // No range exists to stop the infinity at the service, so it gets as far as the edit layer,
  // whose refusal carries the "edit rejected" prefix.
  EXPECT_EQ(refusal(rig.service->set_param(gain.text(), "40", kInf)),
            "edit rejected: a value must be finite (node " + gain.text() + ", control 40)");
}

// The service resolves the block in one access and edits it in another, so a human's edit can land
// between the two. The command then has to fail on its own.
TEST(SetParam, ABlockTheHumanRemovedBeforeTheTransactionIsAnEditRejection) {
  AgentRig rig;
  const NodeId lfo = rig.add("lfo", "lfo 1");
  const size_t position = rig.position();
  rig.host->human_after(1, [lfo](GraphBuilder& b) { ASSERT_TRUE(b.apply(cmd::RemoveNode{lfo})); });
  const std::string why = refusal(rig.service->set_param(lfo.text(), "offset", 0.5f));
  // Searching backwards from position 0 can only match at the start, so this checks the prefix. A
  // failed lookup would have said "no node" instead.
  EXPECT_EQ(why.rfind("edit rejected: ", 0), 0u) << why;
  EXPECT_EQ(rig.position(), position + 1) << "the human's removal is the only new entry";
}

// ---- set_enum ----

TEST(SetEnum, FindsALabelTrimmedAndInAnyAsciiCase) {
  AgentRig rig;
  const NodeId lfo = rig.add("lfo", "lfo 1");
  for (std::string_view label : {" SAW ", "Saw", "saw"}) {
    auto r = rig.service->set_enum(lfo.text(), "shape", label);
    ASSERT_TRUE(r) << r.error().message;
    // The value is the range's minimum plus the label's place in the list: saw comes third, so 0 +
    // 2 = 2.
    EXPECT_EQ(*r, 2.0f);
  }
  EXPECT_EQ(rig.last_label(), "set_param lfo 1.shape = 2") << "the entry carries set_param's label";
  EXPECT_EQ(rig.service->set_enum(lfo.text(), "shape", "zig").error().message,
            "lfo 1 has no variant \"zig\" for \"shape\"; valid names are: sine, triangle, saw, square");
  EXPECT_EQ(rig.service->set_enum(lfo.text(), "offset", "saw").error().message,
            "param \"offset\" of lfo 1 is not a labelled selector \u2014 use set_param with a number");
}

// A selector whose range starts at 1 and whose labels have a letter outside ASCII.
constexpr std::string_view kSizes[] = {"größe", "klein"};
// Two labels over the range 1 to 2, so the first one stands for 1 and the second for 2. Counting
// from 0 would give a value below the minimum.
constexpr PortSpec kPickerPorts[] = {
    PortSpec{.knob = KnobSpec{.taper = Taper::Stepped, .name = "size", .labels = kSizes, .default_value = 1,
                              .min = 1, .max = 2, .control = 0},
             .name = "size"},
};
// Repeats the knob's name, default, range and control, so the port and the parameter describe the
// same control 0.
constexpr ParamSpec kPickerParams[] = {{.name = "size", .default_value = 1, .min = 1, .max = 2, .control = 0}};
const ModuleSpec kPicker{.id = "picker", .ports = kPickerPorts, .params = kPickerParams};

TEST(SetEnum, ARangeFrom1GivesTheFirstLabel1AndOnlyAsciiCaseIsIgnored) {
  // Static, so the registry is built once and outlives the host and the service that are given it.
  static const Registry reg = [] {
    Registry r;
    r.register_with_arrays(kPicker);
    return r;
  }();
  // Declared ahead of the host and the service, so it is destroyed after them and the folder lasts
  // as long as the storage opened on it.
  testing::ScratchHome home;
  auto host = std::make_shared<HeadlessHost>(reg);
  auto service = GridService::on(host, storage::Storage(std::make_shared<storage::Fs>(home.path)), reg);
  NodeId picker;
  {
    auto guard = host->document();
    picker = *guard->builder_mut().add_node_at(kRootId, "picker", Pos{});
  }
  // The plain letters are folded, while ö and ß have to match as they are.
  auto first = service->set_enum(picker.text(), "size", "GRößE");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, 1.0f);
  EXPECT_EQ(*service->set_enum(picker.text(), "size", "KLEIN"), 2.0f);
  // SS is the usual capital form of ß, but matching works letter by letter on ASCII and never
  // expands one letter into two.
  EXPECT_FALSE(service->set_enum(picker.text(), "size", "GRÖSSE"));
  EXPECT_FALSE(service->set_enum(picker.text(), "size", "grÖße")) << "Ö is not ö";
}

// ---- set_macro ----

TEST(SetMacro, ClampsIntoTheBankAndRefusesWhatIsNoSlotOrNoNumber) {
  // Finite values are clamped, so 1.5 is stored as 1 and -0.2 as 0. A bad slot or a NaN has no
  // nearest valid choice and is refused.
  AgentRig rig;
  EXPECT_EQ(rig.service->set_macro(8, 0.5f).error().message, "slot must name one of the 8 host macros, 0-7, got 8");
  auto top = rig.service->set_macro(7, 1.5f);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->macros[7], 1.0f);
  EXPECT_EQ(rig.service->set_macro(0, -0.2f)->macros[0], 0.0f);
  ASSERT_TRUE(rig.service->set_macro(3, 0.25f));
  EXPECT_EQ(rig.service->set_macro(3, kNaN).error().message,
            "value must be a finite number in 0..1 (a value outside that range is clamped into it), got NaN");
  // Slot 3 still holds 0.25 after the NaN, and the slots that were never set are still 0.
  EXPECT_EQ(rig.service->transport_view().macros, (std::array<float, 8>{0, 0, 0, 0.25f, 0, 0, 0, 1}));
}

TEST(SetMacro, AMorphRidingTheSlotWritesItsKnobsWithNoEntry) {
  AgentRig rig;
  const NodeId lfo = rig.add("lfo", "lfo 1");
  const ParamRef offset{lfo, ControlId{3}};
  {
    // The morph is written straight into the document: the offset knob goes from 0 at one end to 1
    // at the other, driven by macro slot 2.
    auto guard = rig.host->document();
    Morph& morph = guard->builder_mut().doc_mut().morph;
    morph.a = {MorphValue{offset, 0}};
    morph.b = {MorphValue{offset, 1}};
    morph.slot = 2;
  }
  const size_t position = rig.position();
  ASSERT_TRUE(rig.service->set_macro(2, 0.5f));
  // Halfway along the macro gives 0 + 0.5 * (1 - 0) = 0.5.
  EXPECT_FLOAT_EQ(knob(rig, lfo, 3), 0.5f);
  ASSERT_TRUE(rig.service->set_macro(1, 1.0f));
  EXPECT_FLOAT_EQ(knob(rig, lfo, 3), 0.5f) << "another slot leaves the morph alone";
  // The knob moved but the history did not, so an undo afterwards would not take this macro move
  // back.
  EXPECT_EQ(rig.position(), position);
}

// ---- resolve_array, set_array ----

TEST(SetArray, ResolvesByExactNameOrDecimalControl) {
  AgentRig rig;
  const NodeId seq = rig.add("sequencer", "seq 1");
  const Document doc = rig.doc();
  // Folds both outcomes into one string, the array's name or the error text, so each case below is
  // one comparison.
  const auto name_of = [&](std::string_view text) -> std::string {
    auto r = resolve_array(rig.reg, doc, seq, text, "set_array");
    return r ? std::string((*r)->name) : r.error();
  };
  EXPECT_EQ(name_of("cv"), "cv");
  EXPECT_EQ(name_of("6"), "cv");
  EXPECT_EQ(name_of("+6"), "cv");
  // The whole text has to be a number: the leading 6 is not enough to pick control 6.
  EXPECT_EQ(name_of("6a"), "node seq 1 has no array \"6a\"; its arrays are: pitch, gate, cv");
  EXPECT_EQ(name_of("Cv"), "node seq 1 has no array \"Cv\"; its arrays are: pitch, gate, cv");
  EXPECT_EQ(name_of("+"), "node seq 1 has no array \"+\"; its arrays are: pitch, gate, cv");
  // 65542 is 65536 + 6, so cutting it down to 16 bits would give 6 and wrongly find "cv". Numbers
  // too large for a control are refused instead.
  EXPECT_EQ(name_of("65542"), "node seq 1 has no array \"65542\"; its arrays are: pitch, gate, cv");

  // Blocks with no arrays split into two cases: one that holds curves is pointed to set_sequence,
  // and a plain one to set_param.
  const NodeId curve = rig.add("cv_curve", "curve 1");
  const NodeId gain = rig.add("gain", "gain 1");
  EXPECT_EQ(resolve_array(rig.reg, rig.doc(), curve, "x", "set_array").error(),
            "node curve 1 (cv_curve) holds drawn curves, not arrays \u2014 its lanes are lane 1, and each one takes a "
            "shape through set_sequence (set_arity changes how many there are)");
  // The last argument is the name of the calling tool, and the message repeats it, so it has to
  // match the operation the caller asked for.
  EXPECT_EQ(resolve_array(rig.reg, rig.doc(), gain, "x", "set_notes").error(),
            "node gain 1 (gain) has no array controls \u2014 set_notes is for sequencer patterns and tables; use "
            "set_param for a knob");
}

TEST(SetArray, ChecksTheCountThenFinitenessAndStoresOutOfRangeValues) {
  AgentRig rig;
  const NodeId seq = rig.add("step_seq", "seq 1");
  const std::string id = seq.text();
  const size_t position = rig.position();
  const std::string counts = "array \"steps\" of seq 1 takes 1..=64";
  EXPECT_EQ(refusal(rig.service->set_array(id, "steps", {})), "0 value(s), but " + counts);
  // These values are all NaN as well, yet the message is about the count, which shows that the
  // count is checked first.
  EXPECT_EQ(refusal(rig.service->set_array(id, "steps", std::vector<float>(65, kNaN))), "65 value(s), but " + counts);
  // Values are checked in order and the first bad one is named, so NaN is reported and the
  // infinity after it is not.
  EXPECT_EQ(refusal(rig.service->set_array(id, "steps", {1, kNaN, kInf})),
            "array \"steps\" of seq 1 cannot hold NaN \u2014 every value must be finite");
  EXPECT_EQ(rig.position(), position);
  // Arrays are held to a count and to finite numbers only. Unlike a knob, a value outside the
  // lane's range is neither refused nor clamped.
  ASSERT_TRUE(rig.service->set_array(id, "steps", {99}));
  EXPECT_EQ(array_of(rig, seq, 0), std::vector<float>{99}) << "values outside the range are stored";
  // The array is named by control number 0, and the entry's label still shows its name.
  ASSERT_TRUE(rig.service->set_array(id, "0", std::vector<float>(64, -20)));
  EXPECT_EQ(rig.last_label(), "set_array seq 1.steps");
  EXPECT_FLOAT_EQ(knob(rig, seq, 4), 64.0f) << "the cycle knob follows in the same entry";
  // One undo takes back the 64 values and the knob together. The knob returns to 1 because the
  // earlier one-value array had set it to that.
  ASSERT_TRUE(rig.undo());
  EXPECT_EQ(array_of(rig, seq, 0), std::vector<float>{99});
  EXPECT_FLOAT_EQ(knob(rig, seq, 4), 1.0f);
}

// ---- set_notes ----

TEST(SetNotes, WritesTheLaneInTheCallersOrderAndLeavesItsChecksToTheEditLayer) {
  AgentRig rig;
  const NodeId seq = rig.add("step_seq", "seq 1");
  const NodeId notes = rig.add("note_seq", "notes 1");
  // The note at tick 8 comes before the one at tick 0, so a lane stored in time order would differ
  // from this one.
  NoteLane lane{.resolution = 16, .notes = {{.at = 8, .len = 2, .pitch = 0}, {.at = 0, .len = 4, .pitch = 0.5f}}};
  const size_t position = rig.position();
  // A step array and a note lane are both reached by array name, so the kind is checked before
  // anything is written.
  EXPECT_EQ(refusal(rig.service->set_notes(seq.text(), "steps", lane)),
            "array \"steps\" of seq 1 holds step values, not notes \u2014 set_notes writes a score and the cycle it "
            "loops on; repaint a step pattern with set_array");
  EXPECT_EQ(rig.position(), position);
  ASSERT_TRUE(rig.service->set_notes(notes.text(), "notes", lane));
  EXPECT_EQ(rig.last_label(), "set_notes notes 1.notes");
  const Document doc = rig.doc();
  // The control number is taken from the registry's first array of this block, the one called
  // "notes" above.
  const NoteLane* stored = doc.node(notes)->note_lane(ControlId{rig.reg.arrays("note_seq")[0].control});
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(*stored, lane) << "nothing sorts the notes";

  // The service passes the lane on unchecked, and the edit layer refuses it because a length of 0
  // lies below the 1 to 64 ticks the array plays.
  NoteLane empty{.resolution = 0};
  EXPECT_EQ(refusal(rig.service->set_notes(notes.text(), "notes", empty)),
            "edit rejected: the lane is 0 ticks long and \"notes\" plays 1..=64 \u2014 give it a resolution in that range");
  NoteLane free = lane;
  free.positions = Positions::Free;
  const std::string why = refusal(rig.service->set_notes(notes.text(), "notes", free));
  EXPECT_EQ(why.rfind("edit rejected: ", 0), 0u) << why;
  // Only the accepted lane added an entry; neither of the two refused ones did.
  EXPECT_EQ(rig.position(), position + 1);
}

// ---- randomize_array ----

TEST(Randomize, TheStreamIsSplitMix64TakingTheTop24Bits) {
  // Saved seeds depend on this exact sequence, so a change to the generator would make an old seed
  // roll a different pattern.
  editor::randomize::Stream s{0};
  EXPECT_EQ(s.next(), 0xE220A8397B1DCDAFull);
  // A second stream is needed because the first has already moved on. A float holds 24 significant
  // bits, so dividing the top 24 by 2^24 is exact and the result stays below 1.
  editor::randomize::Stream t{0};
  EXPECT_EQ(t.fraction(), static_cast<float>(0xE220A8u) / 16777216.0f);
}

TEST(Randomize, TheSameSeedRollsTheSameValues) {
  AgentRig rig;
  const NodeId seq = rig.add("step_seq", "seq 1");
  auto first = rig.service->randomize_array(seq.text(), std::string_view("steps"), false, 42);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(rig.last_label(), "randomize seq 1.steps");
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*first)[0].name, "steps");
  EXPECT_EQ(array_of(rig, seq, 0), (*first)[0].values);
  // Undone so that the second roll starts from the same document as the first.
  ASSERT_TRUE(rig.undo());
  // This block has a single step lane, so leaving the name out picks the same lane and uses the
  // same draws. Only the label differs.
  auto again = rig.service->randomize_array(seq.text(), std::nullopt, false, 42);
  ASSERT_TRUE(again);
  EXPECT_EQ(rig.last_label(), "randomize seq 1");
  EXPECT_EQ((*again)[0].values, (*first)[0].values);
  EXPECT_NE((*rig.service->randomize_array(seq.text(), std::nullopt, false, 43))[0].values, (*first)[0].values);
}

TEST(Randomize, OnlyThePlayingStepsChange) {
  AgentRig rig;
  const NodeId seq = rig.add("step_seq", "seq 1");
  std::vector<float> ramp(16);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 4;
  ASSERT_TRUE(rig.service->set_array(seq.text(), "steps", ramp));
  // This has to come after the array is written, because set_array moves the cycle knob to the
  // array's length, here 16. In the other order all sixteen steps would be playing.
  ASSERT_TRUE(rig.service->set_param(seq.text(), "steps", 4));
  auto rolled = rig.service->randomize_array(seq.text(), std::nullopt, false, 7);
  ASSERT_TRUE(rolled);
  const std::vector<float>& v = (*rolled)[0].values;
  ASSERT_EQ(v.size(), 16u);
  // The twelve steps past the cycle keep their ramp values, so a longer cycle later brings the old
  // pattern back.
  EXPECT_TRUE(std::equal(v.begin() + 4, v.end(), ramp.begin() + 4));
  EXPECT_NE(std::vector<float>(v.begin(), v.begin() + 4), std::vector<float>(ramp.begin(), ramp.begin() + 4));
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(v[i] >= 0 && v[i] <= 0.75f) << "within the lane's reach: " << v[i];
  {
    auto guard = rig.host->document();
    // Control 4 is the cycle knob, written here with a command instead of through set_param.
    ASSERT_TRUE(guard->builder_mut().apply(cmd::SetParam{ParamRef{seq, ControlId{4}}, 0}));
  }
  // The cycle counts as at least one step, so only the first value may change and the other
  // fifteen must match the roll before.
  auto one = rig.service->randomize_array(seq.text(), std::nullopt, false, 8);
  EXPECT_TRUE(std::equal(one->front().values.begin() + 1, one->front().values.end(), v.begin() + 1))
      << "a steps knob at 0 still rolls one step";
}

TEST(Randomize, OneStreamRunsOverEveryLaneInOrder) {
  AgentRig rig;
  const NodeId seq = rig.add("sequencer", "seq 1");
  // With no lane named, one stream seeded with 5 supplies pitch first, then gate, then the
  // remaining lane.
  auto all = rig.service->randomize_array(seq.text(), std::nullopt, true, 5);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].name, "pitch");
  EXPECT_EQ((*all)[1].name, "gate");
  for (float g : (*all)[1].values) EXPECT_TRUE(g == 0 || g == 1);
  // Pitch moves in twelfths, so p * 12 has to be a whole number: 7/12 gives 7. The comparison
  // allows for rounding, since most twelfths are not exact in a float.
  for (float p : (*all)[0].values) EXPECT_FLOAT_EQ(std::round(p * 12), p * 12) << "pitch lands on semitones";
  ASSERT_TRUE(rig.undo());
  // Naming the lane gives it the first draws of seed 5. In the full roll those went to pitch, so
  // the same seed gives different gates.
  auto gate = rig.service->randomize_array(seq.text(), std::string_view("gate"), true, 5);
  ASSERT_TRUE(gate);
  EXPECT_NE(gate->front().values, (*all)[1].values) << "the second lane draws on after the first";
}

// Three different refusals: a named array that is no step lane, a block with arrays but no step
// lane among them, and a block with no arrays at all.
TEST(Randomize, RefusesWhatDrawsNoStepPattern) {
  AgentRig rig;
  const NodeId sampler = rig.add("sampler", "smp 1");
  const NodeId notes = rig.add("note_seq", "notes 1");
  const NodeId gain = rig.add("gain", "gain 1");
  const size_t position = rig.position();
  EXPECT_EQ(rig.service->randomize_array(sampler.text(), std::string_view("slices"), false, 1).error().message,
            "array \"slices\" of smp 1 is not a step pattern \u2014 randomize_array rolls the lanes a sequencer draws "
            "(steps, pitch, gate, cv, gates, values)");
  EXPECT_EQ(rig.service->randomize_array(notes.text(), std::nullopt, false, 1).error().message,
            "node notes 1 (note_seq) draws no step pattern \u2014 randomize_array is for sequencer blocks");
  EXPECT_EQ(rig.service->randomize_array(gain.text(), std::string_view("x"), false, 1).error().message,
            "node gain 1 (gain) has no array controls \u2014 randomize_array is for sequencer patterns and tables; "
            "use set_param for a knob");
  EXPECT_EQ(rig.position(), position);
}

// ---- set_transport, read_quantize ----

using Change = GridService::TransportChange;

TEST(SetTransport, NothingOnlyReadsAndTheTempoHasAFloor) {
  AgentRig rig;
  // Every field of the change is optional, and an unset one is left alone, so an empty change
  // returns the current view.
  auto view = rig.service->set_transport({});
  ASSERT_TRUE(view);
  EXPECT_EQ(view->bpm, 120.0f);
  EXPECT_EQ(view->time_signature, "4/4");
  EXPECT_EQ(view->launch_quantize, "now");
  EXPECT_TRUE(view->playing);
  // 0.5 is positive and therefore accepted, then raised to the floor of 1. Zero and NaN are
  // refused outright.
  EXPECT_EQ(rig.service->set_transport(Change{.bpm = 0.5f})->bpm, 1.0f);
  EXPECT_EQ(rig.service->set_transport(Change{.bpm = 0.0f}).error().message, "bpm must be a positive number, got 0");
  EXPECT_EQ(rig.service->set_transport(Change{.bpm = kNaN}).error().message, "bpm must be a positive number, got NaN");
  EXPECT_EQ(rig.service->transport_view().bpm, 1.0f);
}

// This call is not a transaction. Each part takes effect as it is reached, so a caller who gets an
// error should read the view again to see what was changed.
TEST(SetTransport, StepsRunInOrderAndEarlierOnesStandAfterARefusal) {
  AgentRig rig;
  auto both = rig.service->set_transport(Change{.bpm = 140.0f, .bar_beats = 3.0f, .time_signature = "3/4"});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message,
            "give either bar_beats or time_signature, not both \u2014 the bar length is derived from the signature "
            "(\"7/8\" is 3.5 beats)");
  // The tempo comes before the bar length, so 140 stands while the signature is still the old one.
  EXPECT_EQ(rig.service->transport_view().bpm, 140.0f);
  EXPECT_EQ(rig.service->transport_view().time_signature, "4/4");
  // The length is in quarter notes. 3.5 is not a whole number of them, so it is written as seven
  // eighths, while 3 can stay 3/4.
  EXPECT_EQ(rig.service->set_transport(Change{.bar_beats = 3.5f})->time_signature, "7/8");
  EXPECT_EQ(rig.service->set_transport(Change{.bar_beats = 3.5f})->bar_beats, 3.5f);
  EXPECT_EQ(rig.service->set_transport(Change{.bar_beats = 3.0f})->time_signature, "3/4");
  EXPECT_EQ(rig.service->set_transport(Change{.bar_beats = -1.0f}).error().message,
            "bar_beats must be a positive number, got -1");
  EXPECT_EQ(rig.service->set_transport(Change{.time_signature = "7-8"}).error().message,
            "time_signature \"7-8\": " + std::string(time_signature_error_text(TimeSignatureError::Malformed)));
  EXPECT_EQ(rig.service->set_transport(Change{.playing = false, .beats = std::nan("")}).error().message,
            "beats must be a finite number, got NaN");
  // The stop was carried out before the bad beat position was reached, so playback stays stopped.
  EXPECT_FALSE(rig.service->transport_view().playing);
}

TEST(SetTransport, OfflineTheBarLineIsRederivedFromTheTop) {
  AgentRig rig;
  // In 4/4, beat 10 falls in the bar that starts at 8.
  ASSERT_TRUE(rig.service->set_transport(Change{.beats = 10.0}));
  auto view = rig.service->set_transport(Change{.time_signature = "3/4"});
  ASSERT_TRUE(view);
  // Bars of three counted from beat 0 start at 0, 3, 6 and 9. Beat 10 is therefore one beat into
  // the bar at 9, which has index 3 because bars count from 0.
  EXPECT_EQ(view->bar_start, 9.0);
  EXPECT_EQ(view->bar, 3);
  EXPECT_EQ(view->beat_in_bar, 1.0);
}

TEST(SetTransport, TheLaunchGridMustDivideTheBar) {
  AgentRig rig;
  // The signature stays for the calls that follow, so each grid below is checked against a bar of
  // 3.5 beats.
  ASSERT_TRUE(rig.service->set_transport(Change{.time_signature = "7/8"}));
  EXPECT_EQ(rig.service->set_transport(Change{.launch_quantize = "1/8"})->launch_quantize, "1/8");
  // A quarter is one beat and fits 3.5 times, so its lines would drift against the bar. An eighth
  // is half a beat and fits exactly seven times.
  auto quarter = rig.service->set_transport(Change{.launch_quantize = "1/4"});
  ASSERT_FALSE(quarter);
  EXPECT_EQ(quarter.error().message, check_expressible("1/4", 3.5f).error());
  EXPECT_EQ(rig.service->transport_view().launch_quantize, "1/8");
  // A grid of whole bars fits any signature, so it needs no division.
  EXPECT_EQ(rig.service->set_transport(Change{.launch_quantize = "2 bars"})->launch_quantize, "2 bars");
  // The prefix is 23 bytes and not 21, because the dash takes three bytes in UTF-8.
  EXPECT_EQ(rig.service->set_transport(Change{.launch_quantize = "Bar"}).error().message.substr(0, 23),
            "\"Bar\" is not a grid \u2014");
}

TEST(ReadQuantize, ReadsTheLaunchVocabularyAndRefusesTheRest) {
  // Both the letter x and the multiplication sign are read between count and grid, with or without
  // spaces around the sign.
  for (std::string_view text : {"bar", "bars", "now", "immediate", "1/4", "2 bars", "4 x 1/8", "3\u00d71/16"})
    EXPECT_TRUE(read_quantize(text)) << text;
  EXPECT_EQ(*read_quantize("4 x 1/8"), LaunchQuantize::grid("1/8", 4));
  EXPECT_EQ(*read_quantize("2 bars", 3u), LaunchQuantize::bars(3)) << "a count given replaces the text's";
  // Launching at once has no length to multiply, so the count is ignored instead of refused.
  EXPECT_EQ(*read_quantize("now", 3u), LaunchQuantize::immediate());
  // Ordered from longest to shortest, with dotted lengths 1.5 times and triplets two thirds of the
  // plain one. In beats the list starts 6, 4, 3, 2.67, 2.
  const std::string labels =
      "1/1., 1/1, 1/2., 1/1t, 1/2, 1/4., 1/2t, 1/4, 1/8., 1/4t, 1/8, 1/16., 1/8t, 1/16, 1/32., 1/16t, 1/32, 1/32t";
  EXPECT_EQ(*read_quantize("3 \u00d7 1/16"), LaunchQuantize::grid("1/16", 3));
  // Covers wrong case, a count of zero, a length outside the list, empty text, a quote that has to
  // be escaped, a missing grid and a doubled sign.
  for (std::string_view text : {"Bar", "0 bars", "1/5", "", "a\"b", "2 x", "2 xx 1/4", "0 x 1/4"}) {
    auto r = read_quantize(text);
    ASSERT_FALSE(r) << text;
    // The rejected text is quoted and escaped in the message, so a quote inside it cannot be
    // mistaken for the closing one.
    EXPECT_EQ(r.error(), dorvek::serial::debug_str(text) +
                             " is not a grid \u2014 say \"bar\", \"immediate\", or one of " + labels);
  }
}

// ---- Every refusal leaves everything alone ----

TEST(ValueRefusals, LeaveDocumentHistoryTransportAndBankUntouched) {
  AgentRig rig;
  const NodeId lfo = rig.add("lfo", "lfo 1");
  const NodeId seq = rig.add("step_seq", "seq 1");
  const NodeId notes = rig.add("note_seq", "notes 1");
  const std::string l = lfo.text(), s = seq.text(), n = notes.text();
  // Gives one macro a value other than the default, so a refusal that reset the bank would show up
  // in the comparison.
  ASSERT_TRUE(rig.service->set_macro(1, 0.5f));
  // Each case returns true when the call was refused. They share one rig and run in turn, so a
  // case that leaked a change would also upset the ones after it.
  const std::function<bool()> refused[] = {
      [&] { return !rig.service->set_param(l, "offset", 2); },
      [&] { return !rig.service->set_param(l, "x", 0); },
      [&] { return !rig.service->set_enum(l, "shape", "zig"); },
      [&] { return !rig.service->set_enum(l, "offset", "saw"); },
      [&] { return !rig.service->set_macro(9, 0); },
      [&] { return !rig.service->set_macro(1, kInf); },
      [&] { return !rig.service->set_array(s, "steps", {}); },
      [&] { return !rig.service->set_array(s, "steps", {kNaN}); },
      [&] { return !rig.service->set_notes(s, "steps", NoteLane{.resolution = 16}); },
      [&] { return !rig.service->set_notes(n, "notes", NoteLane{.resolution = 0}); },
      [&] { return !rig.service->randomize_array(l, std::nullopt, false, 1); },
      [&] { return !rig.service->set_transport(Change{.bpm = -1.0f}); },
      [&] { return !rig.service->set_transport(Change{.launch_quantize = "1/5"}); },
  };
  // Taken once, after the setup, and compared after every case, so the first case number reported
  // is the one that made the change.
  const std::string doc = rig.text();
  const size_t position = rig.position();
  const api::TransportView clock = rig.service->transport_view();
  for (size_t i = 0; i < std::size(refused); ++i) {
    EXPECT_TRUE(refused[i]()) << "case " << i;
    EXPECT_EQ(rig.text(), doc) << "case " << i;
    EXPECT_EQ(rig.position(), position) << "case " << i;
    const api::TransportView now = rig.service->transport_view();
    // Macros and tempo live outside the document and its history, so the text and the position
    // would not show a change in them.
    EXPECT_TRUE(now.bpm == clock.bpm && now.beats == clock.beats && now.time_signature == clock.time_signature &&
                now.macros == clock.macros && now.launch_quantize == clock.launch_quantize)
        << "case " << i;
  }
}

}  // namespace
}  // namespace vesk::agent
