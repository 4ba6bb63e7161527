// Recompiles: which edits a plan takes in place, and a recompiled plan taking over the running
// plan's modules, voices, notes, mutes, launches and clock without a jump in the sound.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "graph_fixture.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/runtime/block.hpp"
#include "vesk_engine/runtime/callback.hpp"
#include "vesk_engine/runtime/inplace.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/probe.hpp"
#include "vesk_engine/runtime/wire.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"
#include "vesk_engine/runtime/voices.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_node/sample/buffer.hpp"

namespace vesk {
namespace {

using test::Patch;

// A keyboard playing an oscillator (pitch and pressure), summed into a mixer with an echo behind
// it; an lfo reaches the mixer through a cable at 0.5, a sequencer holds an array.
struct Rig {
  Patch p;
  NodeId out, kb, osc, sum, mixer, lfo, seq, echo;
  // `depth` is the lfo's cable at 0.5 and `direct` the one from the echo to the output at 1.0; the
  // amounts decide whether the plan has a gain to change.
  Edge depth, direct;
  Rig(float voices = 4) {
    out = p.output();
    kb = p.add("keyboard", "kb");
    p.set_param(kb, "voices", voices);
    osc = p.add("sine_osc", "osc");
    sum = p.add("voice_sum", "sum");
    p.wire(kb, osc, "pitch", "pitch");
    p.wire(kb, osc, "pressure", "fm");
    p.wire(osc, sum);
    mixer = p.add("mixer", "mixer");
    p.wire(sum, mixer, "out", "in 1");
    lfo = p.add("sine_osc", "lfo");
    depth = p.cable(p.out(lfo), p.in(mixer, "in 1"), 0.5f);
    seq = p.add("sequencer", "seq");
    p.wire(seq, osc, "cv", "fm");
    echo = p.add("delay", "echo");
    p.wire(mixer, echo);
    direct = p.wire(echo, out);
  }
  // Compiles the document as it stands at the call, so a test gets the old and the new plan by
  // editing `p` between two calls.
  Plan compile(float rate = 48000) {
    auto plan = compile::compile(p.doc, p.reg, {.sample_rate = rate});
    EXPECT_TRUE(plan) << plan.error().text();
    return std::move(*plan);
  }
};

// Sums modules per voice times voices over the sets: three modules for voices 0 to 4, end
// excluded, make 12 objects. Tests add this to the shared nodes to know what a full takeover
// carries.
size_t voiced_objects(const Plan& plan) {
  size_t n = 0;
  for (const VoiceSet& s : plan.voice_sets) n += size_t{s.nodes_per_voice} * (s.end_voice - s.first_voice);
  return n;
}

float slot_last(const Plan& plan, uint32_t ref, size_t voice) {
  // One reference serves all voices; the voice's base turns it into that voice's own slot.
  const uint32_t slot = slot_ref::resolve(ref, plan.voice_bases[voice]);
  // The last frame is the value the slot was left with at the end of a block, which is what a
  // takeover has to hand on.
  return plan.pool.slot_data(slot)[plan.pool.slot_frames - 1];
}

TEST(InPlace, AnswersByWhatThePlanBinds) {
  Rig r;
  Plan plan = r.compile();
  const InPlace index = plan.in_place();
  const ParamRef steps{r.seq, ControlId{r.p.reg.arrays("sequencer")[0].control}};
  // Taken from the index, so the two array cases sit exactly at the limit and one element past it.
  const uint64_t capacity = index.arrays.at(steps);
  const ParamRef any_param = plan.params.begin()->first;
  struct Case {
    const char* what;
    EditCommand command;
    bool answer;
  };
  // A cable can change in place when the plan holds a gain for it and the new amount is finite. A
  // rename is accepted even for an unknown node, while edits that alter the structure are refused.
  const Case cases[] = {
      {"known cable", cmd::SetEdgeAmount{r.depth, 0.25f}, true},
      {"NaN on a known cable", cmd::SetEdgeAmount{r.depth, NAN}, false},
      {"infinity on a known cable", cmd::SetEdgeAmount{r.depth, INFINITY}, false},
      {"direct cable at 1.0", cmd::SetEdgeAmount{r.direct, 0.5f}, false},
      {"array at capacity", cmd::SetArray{steps, std::vector<float>(capacity, 0.5f)}, true},
      {"array past capacity", cmd::SetArray{steps, std::vector<float>(capacity + 1, 0.5f)}, false},
      {"sequence of a bound control", cmd::SetSequence{steps, {}}, true},
      {"knob", cmd::SetParam{any_param, 0.5f}, true},
      {"knob not tested for finite", cmd::SetParam{any_param, NAN}, true},
      {"unknown knob", cmd::SetParam{{NodeId{999, 0}, ControlId{0}}, 0.5f}, false},
      {"mute without a target", cmd::SetMuted{NodeId{999, 0}, true}, false},
      {"pattern without a target", cmd::SelectPattern{NodeId{999, 0}, "a"}, false},
      {"rename", cmd::Rename{r.osc, "x"}, true},
      {"rename of an unknown node", cmd::Rename{NodeId{999, 0}, "x"}, true},
      {"notes", cmd::SetNotes{steps, {}}, false},
      {"remove", cmd::RemoveNode{r.osc}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(index.can_apply(c.command), c.answer) << c.what;
  // Whether the oscillator can be muted depends on the plan, so the expected answer is read from
  // its targets.
  EXPECT_TRUE(index.can_apply(cmd::SetMuted{r.osc, true}) == plan.mute_targets.contains(r.osc));

  // A plan with no knobs knows no `SetParam`.
  EXPECT_FALSE(Plan{}.in_place().can_apply(cmd::SetParam{any_param, 0.5f}));

  // The direct cable gets a gain once recompiled with another amount.
  r.p.doc.set_edge_amount(r.direct, 0.5f);
  // At 1.0 the cable was bound without a gain; at 0.5 it needs one, and from then on its amount
  // can move in place.
  EXPECT_TRUE(r.compile().in_place().can_apply(cmd::SetEdgeAmount{r.direct, 0.25f}));
}

TEST(Adopt, AnUnchangedPatchCarriesEveryObjectWhole) {
  Rig r;
  Plan old = r.compile();
  Plan next = r.compile();
  // The addresses are noted before the takeover, because afterwards `old` no longer holds these
  // objects.
  std::vector<Node*> before;
  for (auto& n : old.nodes) before.push_back(n.get());
  std::vector<Node*> voiced;
  for (auto& n : old.voice_nodes) voiced.push_back(n.get());
  ASSERT_GT(voiced.size(), 0u);
  // Starts after the vectors are filled, so it counts what the takeover does and not the test's
  // own allocations.
  dorvek::testkit::AllocGuard guard;
  const uint64_t carried = next.adopt_from(old);
  EXPECT_EQ(guard.allocations(), 0u);
  EXPECT_EQ(guard.frees(), 0u);
  guard.release();
  // All shared nodes plus all voiced objects: nothing in an unchanged patch may start afresh.
  EXPECT_EQ(carried, old.nodes.size() + voiced_objects(next));
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(next.nodes[i].get(), before[i]) << i;
  for (size_t i = 0; i < voiced.size(); ++i) EXPECT_EQ(next.voice_nodes[i].get(), voiced[i]) << i;
}

TEST(Adopt, AStructuralKnobGivesOnlyThatNodeAFreshObject) {
  Rig r;
  Plan old = r.compile();
  std::vector<Node*> before;
  for (auto& n : old.nodes) before.push_back(n.get());
  // Changing this knob alters what the echo is built as, so the running object cannot serve the
  // new plan.
  r.p.set_param(r.echo, "sync", 1);
  Plan next = r.compile();
  size_t fresh = 0;
  // The edit adds and removes no module, so position i means the same node in both plans.
  for (size_t i = 0; i < next.nodes.size(); ++i)
    if (next.identities[i].id == r.echo) {
      EXPECT_NE(next.nodes[i].get(), before[i]);
      ++fresh;
    }
  // Makes sure the echo was found, and once; otherwise the check in the loop could pass without
  // having run.
  ASSERT_EQ(fresh, 1u);
  // One short of a full takeover, the missing one being the echo.
  EXPECT_EQ(next.adopt_from(old), old.nodes.size() - 1 + voiced_objects(next));
  for (size_t i = 0; i < next.nodes.size(); ++i)
    if (next.identities[i].id != r.echo) { EXPECT_EQ(next.nodes[i].get(), before[i]) << i; }
}

TEST(Adopt, AnotherSampleRateCarriesOnlyTheClock) {
  Rig r;
  Plan old = r.compile();
  old.transport->set_bpm(97);
  old.transport->advance(4800, 48000);
  const uint64_t frames = old.transport->frames();
  // A second handle on the clock, kept to show that the new plan ends up with this very object and
  // not a copy of its values.
  const auto transport = old.transport;
  Plan next = r.compile(44100);
  Node* own = next.nodes[0].get();
  // Objects built for 48000 do not fit a plan at 44100, so none moves, and the plan's own first
  // node is still in place below.
  EXPECT_EQ(next.adopt_from(old), 0u);
  EXPECT_EQ(next.transport, transport);
  EXPECT_EQ(next.transport->frames(), frames);
  EXPECT_EQ(next.transport->bpm(), 97);
  EXPECT_EQ(next.nodes[0].get(), own);
}

TEST(Adopt, AShrinkingVoiceSetKeepsItsFirstVoices) {
  Rig r(8);
  Plan old = r.compile();
  // Seven notes for eight voices, so none is stolen: voice v plays key 60 + v, up to key 66 on
  // voice 6.
  for (uint8_t k = 0; k < 7; ++k) start_note(old, NoteOn{.velocity = 0.5f, .key = uint8_t(60 + k)});
  ASSERT_TRUE(old.voices[6].sounding);
  r.p.set_param(r.kb, "voices", 4);
  Plan next = r.compile();
  ASSERT_EQ(next.voices.size(), 4u);
  next.adopt_from(old);
  for (size_t v = 0; v < 4; ++v) {
    EXPECT_TRUE(next.voices[v].sounding) << v;
    EXPECT_EQ(next.voices[v].note.key, 60 + v);
  }
  // Key 66 sounded on a voice that no longer exists, and it must not turn up on one of the four
  // that remain.
  for (const VoiceState& v : next.voices) EXPECT_NE(v.note.key, 66);
}

TEST(Adopt, NotesMutesLaunchesAndCountersCarry) {
  Rig r;
  const NodeId gone = r.p.add("sine_osc", "gone");
  const Edge gone_cable = r.p.wire(gone, r.mixer, "out", "in 1");
  r.p.doc.node_mut(r.lfo)->muted = true;
  Plan old = r.compile();
  ASSERT_TRUE(old.mute_targets.contains(r.lfo) && old.mute_targets.contains(r.echo) && old.mute_targets.contains(gone));
  start_note(old, NoteOn{.velocity = 0.75f, .key = 64});
  note_expression(old, NoteMatch::of_key(64), expression::kPressure, 0.3f);
  // Written straight into the plan as recognisable values, so a plan that starts its counters
  // afresh cannot match them by chance.
  old.voice_sets[0].arp.running = true;
  old.voice_sets[0].arp.last_step = 5;
  old.voice_serial = 41;
  // Both switches are set against the document. After the recompile the live state has to win, or
  // the lfo would fall silent and the echo come back.
  seed_muted(old, r.lfo, false);  // live: the document says muted
  seed_muted(old, r.echo, true);  // live: the document says not muted
  // One launch waits for a node about to be removed and one for a node that stays, so the takeover
  // has to drop the first and keep the second.
  old.pending_launches.push_back({.kind = 1, .node = gone, .period = 4});
  old.pending_launches.push_back({.kind = 0, .node = r.echo, .period = 4});
  const VoiceSet& was = old.voice_sets[0];
  // Copied out as a number before the takeover, to compare with the new plan's slot later.
  const float pitch = slot_last(old, was.pitch_slots[0], 0);

  // The lfo cable and this one end at the same input, so removing it leaves that port connected.
  r.p.doc.remove_edge(gone_cable);
  r.p.doc.remove_node(gone);
  Plan next = r.compile();
  next.adopt_from(old);
  EXPECT_FALSE(next.mute_targets.at(r.lfo).muted);
  EXPECT_TRUE(next.mute_targets.at(r.echo).muted);
  // The launch without a node is gone, not kept as an entry that could never fire.
  ASSERT_EQ(next.pending_launches.size(), 1u);
  EXPECT_EQ(next.pending_launches[0].node, r.echo);
  EXPECT_EQ(next.voice_serial, 41u);
  const VoiceSet& set = next.voice_sets[0];
  EXPECT_EQ(set.held.size(), 1u);
  EXPECT_TRUE(set.arp.running);
  EXPECT_EQ(set.arp.last_step, 5u);
  ASSERT_TRUE(next.voices[0].sounding && next.voices[0].gate);
  // No block has been rendered since the compile, so these values can only have come from the old
  // plan's slots.
  EXPECT_EQ(slot_last(next, set.pitch_slots[0], 0), pitch);
  EXPECT_EQ(slot_last(next, set.gate_slots.at(0), 0), 1.0f);
  ASSERT_FALSE(set.pressure_slots.empty());
  EXPECT_EQ(slot_last(next, set.pressure_slots[0], 0), 0.3f);
  EXPECT_EQ(slot_last(next, set.pitch_slots[0], 1), *was.last_pitch);  // a silent voice rests there
}

// Every sample reference gets a buffer of its own that only the plan holds.
class FreshBuffers final : public samples::SampleSource {
 public:
  // A new buffer on each call, so two compiles never share one, and the count of its holders tells
  // exactly who still has it.
  SampleBufferRef buffer(const SampleRef&) const override {
    return SampleBuffer::make(std::vector<float>(256, 0.5f), {}, 48000);
  }
  const samples::Resolved* resolved(const SampleRef&) const override { return nullptr; }
};

TEST(Adopt, ACarriedSamplerTakesTheNewSampleAndReleasesNothing) {
  Patch p;
  const NodeId out = p.output();
  const NodeId smp = p.add("sampler", "smp");
  // The same control is bound to "a" for the first plan and "b" for the second; the sampler itself
  // is unchanged and so can be carried.
  p.doc.node_mut(smp)->samples = {{ControlId{7}, "sample", SampleRef{.name = "a"}}};
  p.wire(smp, out);
  const FreshBuffers source;
  auto old = compile::compile_with(p.doc, p.reg, {}, nullptr, source);
  p.doc.node_mut(smp)->samples = {{ControlId{7}, "sample", SampleRef{.name = "b"}}};
  auto next = compile::compile_with(p.doc, p.reg, {}, nullptr, source);
  ASSERT_TRUE(old && next);
  const ParamRef key{smp, ControlId{7}};
  // Plain pointers, since another counted reference would spoil the count checked at the end.
  const SampleBuffer* was = old->samples.at(key).buffer.get();
  const SampleBuffer* now = next->samples.at(key).buffer.get();
  // Without two distinct buffers the rest of the test would prove nothing.
  ASSERT_NE(was, now);
  {
    dorvek::testkit::AllocGuard guard;
    // Shared nodes alone make up the total, as the patch has no voices.
    EXPECT_EQ(next->adopt_from(*old), next->nodes.size());
    EXPECT_EQ(guard.frees(), 0u);  // the old plan still holds the sample the sampler gave back
  }
  EXPECT_EQ(old->samples.at(key).buffer.get(), was);
  // The binding, the carried sampler, and the fresh sampler that leaves with the old plan.
  EXPECT_EQ(next->samples.at(key).buffer.use_count(), 3);
}

TEST(Adopt, ACarriedClipTakesTheNewLaneWithoutAllocating) {
  Patch p;
  const NodeId out = p.output();
  const NodeId clip = p.add("clip", "clip");
  const NodeId osc = p.add("sine_osc", "osc");
  p.wire(clip, osc, "pitch", "pitch");
  p.wire(osc, out);
  // Looks the control up by the kind of its array, so the test does not depend on its number.
  uint16_t notes = 0;
  for (const ArraySpec& a : p.reg.arrays("clip"))
    if (a.kind == ArrayKind::Notes) notes = a.control;
  NoteLane lane;
  lane.resolution = 16;
  lane.positions = Positions::Free;
  lane.notes.push_back({0.0f, 0.25f, 0.0f, {}, {}});
  p.doc.node_mut(clip)->notes = {{ControlId{notes}, "notes", lane}};
  auto old = compile::compile(p.doc, p.reg, {});
  // The second plan gets a lane of two notes where the running clip has one.
  lane.notes.push_back({0.5f, 0.25f, 0.0f, {}, {}});
  p.doc.node_mut(clip)->notes = {{ControlId{notes}, "notes", lane}};
  auto next = compile::compile(p.doc, p.reg, {});
  ASSERT_TRUE(old && next);
  ASSERT_EQ(next->prepared.size(), 1u);
  // The position in `nodes` of the clip that the prepared lane is meant for.
  const uint32_t object = next->prepared[0].object;
  Node* running = old->nodes.at(object).get();
  const Prepared* fresh = next->prepared[0].content.get();
  // Equal identities are what lets the clip be carried; the notes are not part of them, and so
  // need a way of their own into the running object.
  ASSERT_EQ(next->identities.at(object), old->identities.at(object));
  uint64_t carried = 0;
  {
    dorvek::testkit::AllocGuard guard;
    carried = next->adopt_from(*old);
    // Read out before the guard is released, and checked after it, so that reporting a failure
    // cannot disturb the counts.
    const size_t allocations = guard.allocations(), frees = guard.frees();
    guard.release();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
  }
  // Everything is carried, the clip included, even though its notes changed.
  EXPECT_EQ(carried, next->nodes.size() + next->voice_nodes.size());
  EXPECT_EQ(next->nodes[object].get(), running);
  // The new lane went into the carried clip; what it replaced leaves with the old plan.
  ASSERT_EQ(old->prepared.size(), 1u);
  // The new plan's prepared object now sits in the old plan, so it is freed together with that
  // plan and not in the middle of the takeover.
  EXPECT_EQ(old->prepared[0].content.get(), fresh);
}

// Records the left master channel block by block, giving one continuous signal across several
// renders.
class Last final : public BlockSink {
 public:
  void after(const Plan& plan, size_t, size_t frames) noexcept override {
    const auto [left, right] = master(plan, frames);
    for (size_t i = 0; i < frames; ++i) out.push_back(left[i]);
  }
  std::vector<float> out;
};

TEST(Adopt, ARecompiledPlanGoesOnWithoutAJump) {
  Patch p;
  const NodeId out = p.output();
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId filter = p.add("ladder", "filter");
  p.wire(osc, filter);
  p.wire(filter, out);
  auto first = compile::compile(p.doc, p.reg, {});
  ASSERT_TRUE(first);
  CallbackRings rings;
  CallbackCore core(rings, std::make_unique<Plan>(std::move(*first)));
  Last sink;
  // Room for more than the 20 × 256 = 5120 frames recorded, so the vector does not grow while
  // rendering.
  sink.out.reserve(48000);
  for (int i = 0; i < 10; ++i) core.render(256, nullptr, sink);
  p.add("sine_osc", "unrelated");
  auto second = compile::compile(p.doc, p.reg, {});
  ASSERT_TRUE(second);
  // Queued here and picked up by the following renders, as in a running callback.
  rings.new_plans.push(std::make_unique<Plan>(std::move(*second)));
  // The position of the first sample after the handover.
  const size_t swap = sink.out.size();
  for (int i = 0; i < 10; ++i) core.render(256, nullptr, sink);
  EXPECT_EQ(rings.retired_plans.size(), 1u);
  float slope = 0;
  // The steepest step between neighbouring samples before the swap is the measure of what this
  // sound does by itself. A restarted oscillator or an emptied filter could show as a larger step
  // at the seam.
  for (size_t i = 1; i < swap; ++i) slope = std::max(slope, std::fabs(sink.out[i] - sink.out[i - 1]));
  // A silent signal would have no slope, and the comparison below would then say little.
  ASSERT_GT(slope, 0.0f);
  EXPECT_LE(std::fabs(sink.out[swap] - sink.out[swap - 1]), slope * 1.01f);
  drain_returns(rings);
}

// Counts the master's frames that are not finite, without allocating.
class CountsNonFinite final : public BlockSink {
 public:
  void after(const Plan& plan, size_t, size_t frames) noexcept override {
    const auto [left, right] = master(plan, frames);
    for (size_t i = 0; i < frames; ++i) {
      // A frame counts once, even if both channels are bad.
      bad += !std::isfinite(left[i]) || !std::isfinite(right[i]);
      // A NaN leaves `loud` as it was, because the comparison inside std::max is false for it;
      // `bad` is what reports it.
      loud = std::max(loud, std::fabs(left[i]));
    }
    seen += frames;
  }
  size_t bad = 0, seen = 0;
  float loud = 0;
};

// The whole callback on one thread under the allocation guard: a compiled patch of four voices
// played with more notes than voices (so voices are stolen), knob writes on a voiced and a shared
// knob, cable-depth writes, a launch quantised to the beat, and two recompiles taken over while
// notes sound, their predecessors handed back; every port of every block probed, as a window that
// shows everything probes them, with a scope, a spectrum, a trace and the cable trace besides. The
// rendering thread neither allocates nor frees, every frame is finite, and the probes read sound.
TEST(CallbackCore, AVoicedPatchThroughNotesEditsLaunchesAndRecompilesNeitherAllocatesNorFrees) {
  Patch p;
  const NodeId out = p.output();
  const NodeId kb = p.add("keyboard", "kb");
  p.set_param(kb, "voices", 4);
  const NodeId osc = p.add("saw_osc", "osc");
  const NodeId env = p.add("adsr_env", "env");
  const NodeId filter = p.add("svf", "filter");
  const NodeId amp = p.add("vca", "amp");
  const NodeId sum = p.add("voice_sum", "sum");
  const NodeId lfo = p.add("lfo", "lfo");
  const NodeId echo = p.add("delay", "echo");
  p.wire(kb, osc, "pitch", "pitch");
  p.wire(kb, env, "gate", "gate");
  p.wire(osc, filter);
  p.wire(filter, amp, "lp", "in");
  p.wire(env, amp, "out", "cv");
  p.wire(amp, sum);
  const Edge sweep = p.cable(p.out(lfo), p.in(filter, "cutoff"), 0.3f);
  p.wire(sum, echo);
  p.wire(echo, out);
  // Set up before the first compile, because the plans are compiled with this registry to know
  // what to probe.
  ProbeRegistry probes;
  probes.trace_wires(kWireBuckets);
  // The handles are kept so that their status can be read at the end.
  std::vector<ProbeHandle> watched;
  for (const auto& [id, record] : p.doc.nodes)
    for (const PortEntry& port : record.ports.entries) watched.push_back(probes.subscribe(port.id, telemetry::shape::Scalar{}));
  ProbeHandle scope = probes.subscribe(p.out(sum), telemetry::shape::Scope{20});
  ProbeHandle spectrum = probes.subscribe(p.out(echo), telemetry::shape::Spectrum{1024});
  ProbeHandle trace = probes.subscribe(p.out(osc), telemetry::shape::Trace{ProbeChannel::Left, 4, 4096});
  probes.watch_wire(WireWatch{p.out(amp), 2});
  // Reads the patch by reference, so each call compiles the edits made so far.
  const auto compiled = [&] {
    auto plan = compile::compile_with(p.doc, p.reg, {}, &probes, samples::NoSamples{});
    EXPECT_TRUE(plan) << plan.error().text();
    return plan ? std::make_unique<Plan>(std::move(*plan)) : nullptr;
  };
  // All three plans are built before the guard starts, since compiling allocates; the loop only
  // hands them over.
  auto first = compiled();
  p.set_param(filter, "resonance", 0.6f);  // the same structure: every object carries over
  auto second = compiled();
  const NodeId drone = p.add("sine_osc", "drone");  // a new block: the structure changes
  p.wire(drone, echo);
  auto third = compiled();
  ASSERT_TRUE(first && second && third);
  ASSERT_TRUE(first->mute_targets.contains(lfo));
  // Noted before the plan is moved away, to recognise it at the end.
  const Plan* last = third.get();

  CallbackRings rings;
  CallbackCore core(rings, std::move(first), telemetry::LoadTap::create().first);
  CountsNonFinite sink;
  const ParamRef cutoff{filter, ControlId{0}}, time{echo, ControlId{0}};
  size_t stolen = 0;
  {
    dorvek::testkit::AllocGuard guard;
    for (int i = 0; i < 600; ++i) {
      if (i % 5 == 0) {  // about six keys held at a time over four voices
        size_t held = 0;
        // Looks at the voices before the new note is sent; four sounding voices with open gates
        // leave none free.
        for (const VoiceState& v : core.plan().voices) held += v.sounding && v.gate;
        stolen += held == 4;  // every voice holds a key: this note takes one
        NoteCommand on;
        // Five iterations add 35, which is one less than 36, so the keys run 40, 75, 74, 73 and so
        // on, and repeat only after 36 notes.
        on.note = NoteOn{.velocity = 0.8f, .key = static_cast<uint8_t>(40 + (i * 7) % 36)};
        rings.notes.push(on);
      }
      if (i % 5 == 3 && i >= 30) {
        NoteCommand off;
        off.kind = NoteCommand::Kind::Off;
        // Releases the key struck 28 iterations earlier: i = 33 gives 40 + 35 = 75, the key of i =
        // 5. At one note every five iterations that leaves about six held.
        off.note.key = static_cast<uint8_t>(40 + ((i - 28) * 7) % 36);
        rings.notes.push(off);
      }
      // The first swap keeps the structure and the second one adds a block, and both fall where
      // notes are sounding.
      if (i == 150) rings.new_plans.push(std::move(second));
      if (i == 350) rings.new_plans.push(std::move(third));
      if (i == 100) rings.launches.push(LaunchCommand{launch_kind::kToggle, 0, lfo, 1.0, false});
      rings.params.push(ParamWrite{cutoff, 200.0f + static_cast<float>((i * 37) % 5000)});
      if (i % 3 == 0) rings.params.push(ParamWrite{time, 10.0f + static_cast<float>(i % 400)});
      // The depth runs from -0.5 to 0.5, so the cable also passes through zero and changes sign.
      if (i % 4 == 0) rings.amounts.push(AmountWrite{sweep, static_cast<float>(i % 11) / 10.0f - 0.5f});
      core.render(700, nullptr, sink);
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
    guard.release();
  }
  // The third plan is in use by address, so both handovers took place.
  EXPECT_EQ(&core.plan(), last);
  size_t bound = 0;
  for (const ProbeHandle& h : watched) bound += h.status() == ProbeStatus::Bound;
  // A port may have nothing to probe, so the check asks for at least as many bound probes as there
  // are cables.
  EXPECT_GE(bound, p.doc.edges.size());
  EXPECT_GT(spectrum.peak(), 0.01f);
  EXPECT_TRUE(scope.frame() != nullptr);
  std::vector<MinMax> points;
  EXPECT_GT(trace.trace(points), 0u);
  EXPECT_EQ(sink.bad, 0u);
  EXPECT_EQ(sink.seen, 600u * 700u);
  EXPECT_GT(sink.loud, 0.01f);
  // Shows that the notes really outran the voices; without this the stealing could go untested
  // unnoticed.
  EXPECT_GT(stolen, 0u);
  EXPECT_TRUE(core.plan().mute_targets.at(lfo).muted);  // the launch fired on its beat and carried over
  EXPECT_EQ(rings.retired_plans.size(), 2u);
  // The first and second plans come back here, outside the guard, where freeing them is allowed.
  EXPECT_EQ(drain_returns(rings), 2u);
}

}  // namespace
}  // namespace vesk
