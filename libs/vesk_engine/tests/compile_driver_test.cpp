// Whole compiles: documents through the driver into plans, the plans' voice sets, bindings,
// targets and reservations, the refusals in their order, and a compiled plan running without
// allocating.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compile_middle.hpp"
#include "fmt/format.h"
#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_engine/compile/assemble.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/compile/keys.hpp"
#include "vesk_engine/runtime/block.hpp"
#include "vesk_engine/runtime/live.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"
#include "vesk_engine/runtime/voices.hpp"
#include "vesk_node/sample/buffer.hpp"

namespace vesk::compile {
namespace {

using test::Patch;

// A refusal is recorded as a non-fatal failure with its text and answered with an empty Plan, so
// the test body runs on. Later lookups in that empty plan may then fail too; the first message is
// the one that tells why.
Plan compiled(const Patch& p, CompileOptions options = {}, ProbeRegistry* probes = nullptr) {
  static const samples::NoSamples kNone;
  auto r = compile_with(p.doc, p.reg, options, probes, kNone);
  if (!r) {
    ADD_FAILURE() << r.error().text();
    return Plan{};
  }
  return std::move(*r);
}

// The counterpart of `compiled`: success is the failure here. The NoAudioOut returned then only
// fills the return type; the failure is already recorded, so a test that happens to expect
// NoAudioOut does not pass by it.
CompileError refusal(const Patch& p) {
  auto r = compile(p.doc, p.reg, {});
  if (r) {
    ADD_FAILURE() << "the compile succeeded";
    return CompileError::NoAudioOut{};
  }
  return r.error();
}

// A keyboard of `voices` voices with `modules` per-voice modules: itself and oscillators its pitch
// plays into `out` (alone, its pitch goes into `out`).
NodeId keyboard(Patch& p, NodeId out, const std::string& name, float voices, size_t modules) {
  const NodeId kb = p.add("keyboard", name);
  p.set_param(kb, "voices", voices);
  if (modules == 1) p.wire(kb, out, "pitch", "in");
  // Starts at 1 because the keyboard itself counts as a module: `modules` = 3 adds two
  // oscillators, and 1 adds none. That is why the single-module case needs its own cable above,
  // since a keyboard nobody listens to gets no voices.
  for (size_t k = 1; k < modules; ++k) {
    const NodeId osc = p.add("sine_osc", name + " osc " + std::to_string(k));
    p.wire(kb, osc, "pitch", "pitch");
    p.wire(osc, out);
  }
  return kb;
}

// A note terminal of `kind` whose pitch plays an oscillator into `out`.
NodeId player(Patch& p, NodeId out, std::string_view kind, const std::string& name) {
  const NodeId t = p.add(kind, name);
  const NodeId osc = p.add("sine_osc", name + " osc");
  p.wire(t, osc, "pitch", "pitch");
  p.wire(osc, out);
  return t;
}

// The object index of a module's own target.
uint32_t object_of(const Plan& plan, NodeId n) {
  const MuteTarget& t = plan.mute_targets.at(n);
  // A per-voice module lists nothing in `nodes`, so its number comes from `voiced`. That number
  // counts per-voice modules across the sets, not objects across voices, so it indexes neither
  // `voice_nodes` nor shared arrays such as `node_states`. An unknown id throws from `at`.
  return t.nodes.empty() ? t.voiced.at(0) : t.nodes.at(0);
}

TEST(CompileVoices, PerVoiceModulesGetOneObjectPerVoiceAndOneKey) {
  Patch p;
  const NodeId out = p.output();
  keyboard(p, out, "kb", 4, 3);
  const Plan plan = compiled(p);
  ASSERT_EQ(plan.voice_sets.size(), 1u);
  // 4 voices times 3 modules make 12 objects, while identities and states are kept once per module
  // and so number 3: all copies of a module share one key.
  EXPECT_EQ(plan.voice_nodes.size(), 12u);
  EXPECT_EQ(plan.voice_identities.size(), 3u);
  EXPECT_EQ(plan.voices.size(), 4u);
  EXPECT_EQ(plan.voice_bases.size(), 4u);
  EXPECT_EQ(plan.voice_slot_tables.size(), 4u);
  EXPECT_EQ(plan.voice_node_states.size(), 3u);
  const VoiceSet& set = plan.voice_sets[0];
  // Objects lie voice by voice, so with 3 per voice, objects 0 to 2 belong to voice 0 and object 3
  // opens voice 1. The comparison of objects 0 and 3 below therefore sets two copies of the same
  // module side by side.
  EXPECT_EQ(set.nodes_per_voice, 3u);
  EXPECT_TRUE(set.live);
  for (const auto& n : plan.voice_nodes) EXPECT_NE(n, nullptr);
  // Every voice holds its own copies.
  EXPECT_NE(plan.voice_nodes[0].get(), plan.voice_nodes[3].get());
  // Each voice's table is as long as the shared slot list, so an index range into one fits the
  // other.
  for (size_t v = 0; v < 4; ++v) EXPECT_EQ(plan.voice_slot_tables[v].size(), plan.slot_list.size());
}

TEST(CompileVoices, SetsTakeConsecutiveVoicesAndObjectBlocks) {
  Patch p;
  const NodeId out = p.output();
  const NodeId a = keyboard(p, out, "a", 4, 3);
  const NodeId b = keyboard(p, out, "b", 2, 1);
  const Plan plan = compiled(p);
  ASSERT_EQ(plan.voice_sets.size(), 2u);
  const VoiceSet& sa = plan.voice_sets[0];
  const VoiceSet& sb = plan.voice_sets[1];
  EXPECT_EQ(sa.owner, a);
  EXPECT_EQ(sb.owner, b);
  EXPECT_EQ(std::pair(sa.first_voice, sa.end_voice), std::pair(0u, 4u));
  EXPECT_EQ(std::pair(sb.first_voice, sb.end_voice), std::pair(4u, 6u));
  // `node_base` counts objects and `first_node` counts modules. Set a takes 4 x 3 = 12 objects for
  // 3 modules, so b starts at object 12 but at module 3. With b's 2 x 1 objects the totals are 14
  // objects and 4 identities.
  EXPECT_EQ(sa.node_base, 0u);
  EXPECT_EQ(sb.node_base, 12u);
  EXPECT_EQ(sb.first_node, 3u);
  EXPECT_EQ(plan.voice_nodes.size(), 14u);
  EXPECT_EQ(plan.voice_identities.size(), 4u);
  EXPECT_EQ(plan.segments.size(), 3u);  // one after each set, one after all
}

TEST(CompileVoices, ASetWithoutVoicesTakesNoObjects) {
  // Nothing listens to the keyboard, so no port carries per-voice values: no voices anywhere.
  Patch p;
  const NodeId out = p.output();
  const NodeId kb = p.add("keyboard", "kb");
  const NodeId osc = p.add("sine_osc", "osc");
  p.wire(osc, out);
  (void)kb;
  const Plan plan = compiled(p);
  // The loop leaves open whether the idle keyboard gets a set at all; if it does, its voice range
  // must be empty and it must not push the object base forward.
  for (const VoiceSet& s : plan.voice_sets) {
    EXPECT_EQ(s.first_voice, s.end_voice);
    EXPECT_EQ(s.node_base, 0u);
  }
  EXPECT_TRUE(plan.voices.empty());
  EXPECT_TRUE(plan.voice_nodes.empty());
  EXPECT_TRUE(plan.voice_slot_tables.empty());
}

TEST(CompileVoices, KeyboardOutputsFillTheFiveSourcesAndRestOnMiddleC) {
  Patch p;
  const NodeId out = p.output();
  const NodeId kb = keyboard(p, out, "kb", 3, 1);
  const Plan plan = compiled(p);
  ASSERT_EQ(plan.voice_sets.size(), 1u);
  const VoiceSet& set = plan.voice_sets[0];
  const std::pair<const std::vector<uint32_t>*, std::string_view> lists[] = {{&set.pitch_slots, "pitch"},
                                                                             {&set.gate_slots, "gate"},
                                                                             {&set.velocity_slots, "velocity"},
                                                                             {&set.pressure_slots, "pressure"},
                                                                             {&set.timbre_slots, "timbre"}};
  // Each source list holds just the one slot reference that `ports` gives for the keyboard's
  // output of that name. Only pitch is cabled here, yet the other four outputs have their slots as
  // well.
  for (const auto& [list, name] : lists) EXPECT_EQ(*list, std::vector<uint32_t>{plan.ports->at(p.out(kb, name))}) << name;

  // The slot width follows the block size in the options, and `compiled` was called with the
  // defaults. The assertion stops the test before the loop reads `width` samples from each slot.
  const size_t width = plan.pool.slot_frames;
  ASSERT_EQ(width, 512u);
  for (size_t v = set.first_voice; v < set.end_voice; ++v) {
    // A per-voice reference is not yet a pool index: it has to be combined with the base of the
    // voice being looked at. The same reference thus leads to a different slot for each of the
    // three voices.
    const uint32_t slot = slot_ref::resolve(set.pitch_slots[0], plan.voice_bases[v]);
    // A slot holds two runs of samples, the second one `stride` floats after the first. Both must
    // carry the rest value over the whole width before any note has been played.
    for (const float* data : {plan.pool.slot_data(slot), plan.pool.slot_data(slot) + plan.pool.stride})
      EXPECT_TRUE(std::all_of(data, data + width, [](float f) { return f == -0.75f; })) << "voice " << v;
  }
}

TEST(CompileVoices, ANoteInputLandsInItsKindsSourceWhateverItsPortIsCalled) {
  Patch p;
  const NodeId out = p.output();
  const NodeId in = player(p, out, "pitch_in", "note");
  auto m = test::middle(p);
  ASSERT_TRUE(m.emitted);
  // The port renamed after the compile's middle: only the kind can tell what it carries.
  NodeRecord& record = *p.doc.node_mut(in);
  record.ports.entries.at(0).name = "note";
  const samples::NoSamples none;
  // Runs just the last stage on the results of the middle, which lets the document change in
  // between. The parts are moved in, so `m` is spent after this call.
  auto plan = plan::run(p.doc, p.reg, {}, nullptr, none, std::move(m.res->resolved), std::move(*m.taint),
                        std::move(m.laid->layout), std::move(*m.emitted));
  ASSERT_TRUE(plan) << plan.error().text();
  ASSERT_EQ(plan->voice_sets.size(), 1u);
  // The port is looked up under its new name, and its slot still lands in the pitch list. Matching
  // on the port's name would have left that list empty.
  EXPECT_EQ(plan->voice_sets[0].pitch_slots, std::vector<uint32_t>{plan->ports->at(p.out(in, "note"))});
  EXPECT_TRUE(plan->voice_sets[0].gate_slots.empty());
}

TEST(CompileTargets, MutesReachThroughSubgridsAndTheRootReachesEverything) {
  for (const bool shell_muted : {true, false}) {
    Patch p;
    const NodeId out = p.output();
    const NodeId top = p.add("sine_osc", "top");
    p.wire(top, out);
    const NodeId shell = p.shell("s");
    const NodeId plain = p.add("sine_osc", "plain", shell);
    const NodeId muted = p.add("sine_osc", "muted", shell);
    p.doc.node_mut(muted)->muted = true;
    // Both flags are set before the compile, so the counts and states below are worked out by the
    // compile itself and not by a later mute call.
    p.doc.node_mut(shell)->muted = shell_muted;
    const Plan plan = compiled(p);

    const auto state = [&](NodeId n) { return plan.node_states.at(object_of(plan, n)); };
    const auto count = [&](NodeId n) { return plan.mute_counts.at(object_of(plan, n)); };
    // A count is the number of muted levels above and including the module, and anything above
    // zero silences it. With the shell muted, `plain` has 1 and `muted` has 2; without it they
    // have 0 and 1, so unmuting the shell still leaves `muted` silent.
    EXPECT_EQ(state(plain), shell_muted ? NodeState::Silenced : NodeState::Running);
    EXPECT_EQ(count(plain), shell_muted ? 1 : 0);
    EXPECT_EQ(count(muted), shell_muted ? 2 : 1);
    EXPECT_EQ(state(muted), NodeState::Silenced);
    EXPECT_EQ(state(top), NodeState::Running);

    const MuteTarget& s = plan.mute_targets.at(shell);
    EXPECT_EQ(s.muted, shell_muted);
    // The shell has no object of its own: its target lists the two oscillators inside it.
    EXPECT_EQ(s.nodes.size(), 2u);
    const MuteTarget& root = plan.mute_targets.at(NodeId{0, 0});
    EXPECT_FALSE(root.muted);
    // The root's target lists every shared object: out, top, plain and muted. With 4 objects, the
    // count below comes to 6 targets, the extra two being the shell and the root.
    EXPECT_EQ(root.nodes.size(), plan.nodes.size());
    // A target per module, per shell, and the root.
    EXPECT_EQ(plan.mute_targets.size(), plan.nodes.size() + 2);
  }
}

TEST(CompileTargets, ACableFannedThroughASubgridPortScalesBothGains) {
  Patch p;
  const NodeId out = p.output();
  const NodeId src = p.add("sine_osc", "src");
  p.wire(src, out);
  const NodeId shell = p.shell("s");
  const auto [entry, port] = p.boundary("port_in", shell, "in");
  const NodeId a = p.add("sine_osc", "a", shell);
  const NodeId b = p.add("sine_osc", "b", shell);
  // Only this outer cable carries a depth. Flattening joins it with each of the two inner cables,
  // giving src to a and src to b, so one document edge ends up behind two gains.
  const Edge outer = p.cable(p.out(src), port, 0.5f);
  const Edge to_a = p.cable(p.out(entry), p.in(a, "fm"));
  p.cable(p.out(entry), p.in(b, "fm"));
  Plan plan = compiled(p);

  ASSERT_TRUE(plan.edges.contains(outer));
  const uint32_t e = plan.edges.at(outer);
  // Taken as a copy, so the list of gains to check stays put while the plan is changed further
  // down.
  const std::vector<uint32_t> gains = plan.edge_gains.at(e);
  ASSERT_EQ(gains.size(), 2u);
  EXPECT_EQ(plan.edge_amounts.at(e), 0.5f);
  EXPECT_EQ(plan.edge_amounts.at(plan.edges.at(to_a)), 1.0f);  // no depth stored
  // Each gain is the product along its chain of cables: 0.5 from the outer one times 1.0 from the
  // inner one.
  for (uint32_t g : gains) EXPECT_EQ(plan.gains[g], 0.5f);
  // Every listed gain has a chain; a gain on no cable is in no list.
  for (const auto& list : plan.edge_gains)
    for (uint32_t g : list) EXPECT_NE(plan.gain_chains[g], Plan::kNoChain);
  size_t chained = 0;
  for (uint32_t c : plan.gain_chains) chained += c != Plan::kNoChain;
  EXPECT_LT(chained, plan.gain_chains.size());

  // True means the edge was found. The products are worked out again for both chains, 0.25 times
  // 1.0, so one call moves both gains.
  EXPECT_TRUE(set_edge_amount(plan, outer, 0.25f));
  for (uint32_t g : gains) EXPECT_EQ(plan.gains[g], 0.25f);
}

TEST(CompileBindings, SamplersBindTheEmptyBufferWhenNoSampleCanBeHad) {
  Patch p;
  const NodeId out = p.output();
  const NodeId bare = p.add("sampler", "bare");
  const NodeId named = p.add("sampler", "named");
  // One sampler names a sample and the other names none. The binding is keyed by node and control,
  // so both are looked up under control 7.
  p.doc.node_mut(named)->samples = {{ControlId{7}, "sample", SampleRef{.name = "drums/kick"}}};
  p.wire(bare, out);
  p.wire(named, out);
  // A sample that cannot be had is no refusal: `compiled` would have recorded a failure here. The
  // two samplers end up with the same empty buffer.
  const Plan plan = compiled(p);  // no sample files
  for (NodeId n : {bare, named}) {
    const SampleBinding& b = plan.samples.at({n, ControlId{7}});
    EXPECT_EQ(b.buffer, SampleBuffer::empty());
    EXPECT_EQ(b.node, object_of(plan, n));
    EXPECT_FALSE(b.voiced);
  }
  // Every array control of every module is bound.
  EXPECT_TRUE(plan.arrays.contains({bare, ControlId{p.reg.arrays("sampler")[0].control}}));
}

TEST(CompileBindings, AKnoblessSequenceTailBindsOnlyItsLanes) {
  // The factory returns a null node, which does here because `bind_arrays` is called directly and
  // no object is ever run. Both specs are static and so outlive the registry they are given to.
  static const ModuleSpec kLanes{.id = "lanes", .make = [] { return std::unique_ptr<Node>(); }};
  // The tail covers controls 8 to 11: `control_base` 8 and at most 4 lanes. Of the four sequences
  // stored below, 7 lies just under the range and 12 just over it, while 8 and 11 are its two
  // ends.
  static const VariadicSpec kTail{.base = "lane", .min_count = 1, .max_count = 4, .control_base = 8,
                                  .dir = PortDir::Output};
  Registry reg;
  reg.register_with_arrays(kLanes);
  reg.register_variadic(kLanes, kTail);
  NodeRecord record;
  record.kind = "lanes";
  for (uint16_t c : {7, 8, 11, 12}) record.sequences.push_back({ControlId{c}, "lane", Sequence{}});
  Resolved resolved;
  const NodeId id{5, 0};
  resolved.flat.nodes.push_back({id, &record});
  ObjectMap objects;
  objects.voiced = {0};
  // Flat module 0 is mapped to object 3, so a binding that stored the flat index instead of the
  // object index would show 0 below.
  objects.index = {3};
  Plan plan;
  bind_arrays(plan, resolved, reg, objects);
  std::vector<uint16_t> bound;
  for (const auto& [ref, b] : plan.arrays) {
    bound.push_back(ref.control.value);
    // A lane is bound as a sequence only: no values and no capacity, unlike an array control with
    // a knob behind it.
    EXPECT_TRUE(b.sequence.has_value());
    EXPECT_TRUE(b.values.empty());
    EXPECT_EQ(b.capacity, 0u);
    EXPECT_EQ(b.node, 3u);
  }
  // Sorted first, so the test does not depend on the order in which `plan.arrays` is walked.
  std::sort(bound.begin(), bound.end());
  EXPECT_EQ(bound, (std::vector<uint16_t>{8, 11}));
}

TEST(CompileReservations, RoomForWhatTheAudioThreadFills) {
  struct Case {
    size_t modules;  // besides the output
    size_t launches;
  };
  // Both cases fit twice the number of targets with a floor of 64: no extra modules make 2
  // targets, where 4 would be too few and 64 is kept, and 38 modules make 40 targets and so 80.
  for (const Case c : {Case{0, 64}, Case{38, 80}}) {
    Patch p;
    const NodeId out = p.output();
    for (size_t i = 0; i < c.modules; ++i) p.add("sine_osc", "osc " + std::to_string(i));
    const Plan plan = compiled(p);
    // The two beyond the oscillators are the output module and the root. The oscillators are not
    // cabled, and still each has its target.
    EXPECT_EQ(plan.mute_targets.size(), c.modules + 2);
    // Capacity matters here, not size: a vector that is filled up to its capacity does not
    // allocate, so the room has to be there before the plan is run.
    EXPECT_EQ(plan.pending_launches.capacity(), c.launches);
    EXPECT_TRUE(plan.pending_launches.empty());
    EXPECT_EQ(plan.mute_replay.capacity(), plan.mute_targets.size());
    EXPECT_GE(plan.pending_params.capacity(), plan.params.size());
    (void)out;
  }

  // Three note players, each driving its own voices.
  Patch p;
  const NodeId out = p.output();
  for (int i = 0; i < 3; ++i) player(p, out, "clip", "clip " + std::to_string(i));
  const Plan plan = compiled(p);
  ASSERT_EQ(plan.note_routes.size(), 3u);
  EXPECT_EQ(plan.note_scratch.capacity(), 336u);
  for (size_t r = 0; r < 3; ++r) {
    // Routes and voice sets run in the same order, so route r drives set r. Sets played by clips
    // are not live, whereas a keyboard's set is.
    EXPECT_EQ(plan.note_routes[r].voice_set, r);
    EXPECT_FALSE(plan.voice_sets[r].live);
  }
  EXPECT_EQ(plan.voice_pairs.capacity(), plan.voices.size());
  EXPECT_EQ(plan.pending_params.capacity(), plan.params.size());
  // Keeps the equality above from passing with both sides at zero.
  EXPECT_GT(plan.params.size(), 0u);
}

TEST(CompilePlan, WithoutVoiceSetsAndWithAFreshTransport) {
  Patch p;
  const NodeId out = p.output();
  const NodeId osc = p.add("sine_osc", "osc");
  p.wire(osc, out);
  const Plan plan = compiled(p);
  EXPECT_TRUE(plan.voice_sets.empty());
  EXPECT_TRUE(plan.voices.empty());
  EXPECT_TRUE(plan.voice_bases.empty());
  EXPECT_TRUE(plan.voice_nodes.empty());
  EXPECT_TRUE(plan.voice_identities.empty());
  EXPECT_TRUE(plan.voice_slot_tables.empty());
  EXPECT_TRUE(plan.voice_owners.empty());
  // Voice sets add one segment each and one more follows them all, so a plan without sets is left
  // with that single one.
  EXPECT_EQ(plan.segments.size(), 1u);
  EXPECT_EQ(plan.outputs.size(), 1u);
  EXPECT_EQ(plan.output_names, std::vector<std::string>{"main"});
  EXPECT_EQ(plan.pool.slot_frames, 512u);
  EXPECT_EQ(plan.pool.slots(), plan.sealed_slots);

  const Transport& t = *plan.transport;
  EXPECT_EQ(t.bpm(), 120.0f);
  EXPECT_EQ(t.rate(), 1.0);
  EXPECT_EQ(t.time_signature(), (TimeSignature{4, 4}));
  EXPECT_TRUE(t.playing());
  EXPECT_EQ(t.frames(), 0u);
  EXPECT_EQ(t.beats(), 0.0);
  EXPECT_FALSE(t.loop_range());
  for (float v : plan.macros->values()) EXPECT_EQ(v, 0.0f);

  // No probe registry: no probes, no tap, no inlet; an empty registry binds nothing.
  EXPECT_TRUE(plan.probes.empty());
  EXPECT_FALSE(plan.tap);
  EXPECT_FALSE(plan.inlet);
  ProbeRegistry probes;
  // The inlet depends on a registry being passed at all, the probes and the tap on what is in it.
  // With the empty registry the inlet is there while the other two stay absent.
  const Plan with = compiled(p, {}, &probes);
  EXPECT_TRUE(with.probes.empty());
  EXPECT_FALSE(with.tap);
  EXPECT_TRUE(with.inlet);
}

TEST(CompilePlan, OptionsReachThePlan) {
  Patch p;
  const NodeId out = p.output();
  keyboard(p, out, "kb", 2, 2);
  CompileOptions o;
  // Chosen to differ from the default, which gives slots of 512 frames, so an option dropped on
  // the way would be seen.
  o.max_block = 64;
  o.sample_rate = 44100;
  const Plan plan = compiled(p, o);
  EXPECT_EQ(plan.max_block, 64u);
  EXPECT_EQ(plan.pool.slot_frames, 64u);
  EXPECT_EQ(plan.sample_rate, 44100.0f);
  ASSERT_EQ(plan.voice_owners.size(), 2u);  // the keyboard and its oscillator
  // The keyboard is listed as its own owner, so every entry names the same node.
  for (const auto& [node, owner] : plan.voice_owners) EXPECT_EQ(owner, plan.voice_sets[0].owner);
}

TEST(CompilePlan, VoiceOwnersComeInFlatOrder) {
  // The subgrid's oscillator is made first, so its id is the lowest; flattening puts the root's
  // own modules before a subgrid's contents, so it comes last.
  Patch p;
  const NodeId shell = p.shell("voice");
  // `boundary` gives two handles for one crossing: the module inside the shell, which inner cables
  // use, and the port on the shell, which outer cables use.
  const auto [entry, pitch_port] = p.boundary("port_in", shell, "pitch");
  const auto [exit, out_port] = p.boundary("port_out", shell, "out");
  const NodeId inner = p.add("sine_osc", "inner", shell);
  p.wire(entry, inner, "out", "pitch");
  p.wire(inner, exit);
  const NodeId kb = p.add("keyboard", "kb");
  const NodeId outer = p.add("sine_osc", "outer");
  const NodeId out = p.output();
  p.wire(kb, outer, "pitch", "pitch");
  p.cable(p.out(kb, "pitch"), pitch_port);
  p.wire(outer, out);
  p.cable(out_port, p.in(out));
  // The test rests on this: if the inner oscillator's id were not the lowest, sorting by id could
  // give the same list as flat order and the comparison below would prove nothing.
  ASSERT_LT(inner, kb);

  const Plan plan = compiled(p);
  const std::vector<std::pair<NodeId, NodeId>> flat_order{{kb, kb}, {outer, kb}, {inner, kb}};
  EXPECT_EQ(plan.voice_owners, flat_order);
  // Looked up by node whatever the order.
  EXPECT_EQ(set_voices_of(plan, inner), set_voices_of(plan, kb));
  // A module that runs once has no voices and answers with the empty range 0 to 0 rather than an
  // error.
  EXPECT_EQ(set_voices_of(plan, out), (std::pair<uint32_t, uint32_t>{0, 0}));
  // The annotation is written into a copy, so the patch's own document stays as it was compiled.
  Document doc = p.doc;
  annotate_poly(plan, doc);
  EXPECT_EQ(doc.voiced_by(inner), kb);
  EXPECT_EQ(doc.voiced_by(outer), kb);
  EXPECT_EQ(doc.voiced_by(out), std::nullopt);
}

TEST(CompilePlan, KeysAreTheModulesKeysAndRepeat) {
  Patch p;
  const NodeId out = p.output();
  keyboard(p, out, "kb", 2, 2);
  const NodeId d = p.add("delay", "d");
  p.set_param(d, "sync", 1.0f);
  const Plan a = compiled(p);
  const Plan b = compiled(p);
  EXPECT_EQ(a.identities, b.identities);
  EXPECT_EQ(a.voice_identities, b.voice_identities);
  // The key is worked out again from the document's record, apart from the compile, and compared
  // with what the plan stored at the module's object.
  const NodeKey k = node_key(d, *p.reg.get("delay"), p.reg, *p.doc.node(d));
  const NodeIdentity& id = a.identities.at(object_of(a, d));
  EXPECT_EQ(id, (NodeIdentity{k.node, k.kind, k.structure}));
  // The same numbers in every run of the program: SipHash-1-3 with the zero key.
  EXPECT_EQ(id.kind_fingerprint, 0xdedfbe74cf273428ull);  // "delay" FF
  // The literals catch what comparing two compiles cannot: if the hash or the bytes fed to it
  // changed, both compiles would still agree with each other but not with these numbers.
  EXPECT_EQ(id.structure_hash, 0x597816cd87ce8e3eull);    // 04 00, 1.0f
}

TEST(CompilePlan, LanesArePreparedForEveryObjectThatHoldsThem) {
  Patch p;
  const NodeId out = p.output();
  const NodeId clip = player(p, out, "clip", "clip");
  uint16_t notes = 0;
  // The control number is asked of the registry rather than written down, so the lane is stored
  // under whatever control the clip declares for notes.
  for (const ArraySpec& a : p.reg.arrays("clip"))
    if (a.kind == ArrayKind::Notes) notes = a.control;
  NoteLane lane;
  lane.resolution = 16;
  lane.positions = Positions::Free;
  lane.notes.push_back({0.0f, 0.25f, 0.0f, {}, {}});
  p.doc.node_mut(clip)->notes = {{ControlId{notes}, "notes", lane}};
  const Plan plan = compiled(p);
  ASSERT_EQ(plan.prepared.size(), 1u);
  // The clip drives voices but runs once itself, so its lane is prepared once and for a shared
  // object.
  EXPECT_FALSE(plan.prepared[0].voiced);
  EXPECT_EQ(plan.prepared[0].object, object_of(plan, clip));
  ASSERT_NE(plan.prepared[0].content, nullptr);
  EXPECT_EQ(plan.prepared[0].content->control(), notes);

  // A per-voice module holding a sequence: one prepared copy per voice, each at its own object.
  Patch v;
  const NodeId vout = v.output();
  const NodeId kb = v.add("keyboard", "kb");
  v.set_param(kb, "voices", 2);
  const NodeId seq = v.add("sequencer", "seq");
  v.wire(kb, seq, "gate", "clock");
  v.wire(seq, vout, "cv", "in");
  const uint16_t pitch = v.reg.arrays("sequencer")[0].control;
  v.doc.node_mut(seq)->sequences = {{ControlId{pitch}, "pitch", Sequence{}}};
  const Plan voiced = compiled(v);
  ASSERT_EQ(voiced.voices.size(), 2u);
  ASSERT_EQ(voiced.prepared.size(), 2u);
  const VoiceSet& set = voiced.voice_sets.at(0);
  // `voiced` counts modules over all sets; taking off the set's first one leaves the module's
  // place within a voice. With two modules per voice and j = 1, for example, the copies for voices
  // 0 and 1 belong to objects 1 and 3.
  const uint32_t j = voiced.mute_targets.at(seq).voiced.at(0) - set.first_node;
  for (uint32_t k = 0; k < 2; ++k) {
    EXPECT_TRUE(voiced.prepared[k].voiced);
    EXPECT_EQ(voiced.prepared[k].object, set.node_base + k * set.nodes_per_voice + j);
    ASSERT_NE(voiced.prepared[k].content, nullptr);
    EXPECT_EQ(voiced.prepared[k].content->control(), pitch);
  }
}

// A loop without a delay: oscillator "a" into mixer "b" and back into a's "fm"; "b" comes first
// in flat order. Returns b.
NodeId loop(Patch& p) {
  const NodeId b = p.add("mixer", "b");
  const NodeId a = p.add("sine_osc", "a");
  p.wire(a, b, "out", "in 1");
  p.wire(b, a, "out", "fm");
  return b;
}

TEST(CompileDriver, ALoopWithoutADelayIsACycle) {
  Patch p;
  // The two arguments may be evaluated in either order, so the output may be made before or after
  // the loop. Either way "b" is made before "a", and that is all the expected cycle depends on.
  p.wire(loop(p), p.output());
  const CompileError e = refusal(p);
  const auto* cycle = e.as<CompileError::Cycle>();
  ASSERT_NE(cycle, nullptr) << e.text();
  EXPECT_EQ(cycle->nodes, (std::vector<std::string>{"b", "a"}));  // by flat index, not by name
  EXPECT_EQ(e.text(), cycle->message);
  EXPECT_EQ(e.text(),
            "feedback cycle through [b, a] — every loop needs a delay in it: a unit_delay for one sample, "
            "so the loop runs per sample, or a block_delay for one block");
  // Compiling the same patch again must give an equal error.
  EXPECT_EQ(refusal(p), e);  // nothing of the failed compile stays behind
}

TEST(CompileDriver, RefusalsComeInOrder) {
  struct Case {
    std::string_view what;
    std::function<void(Patch&)> build;
    size_t discriminant;
  };
  // The module is added under a known kind and renamed afterwards in its record, which leaves the
  // compile as the one to meet the unknown kind.
  const auto unknown = [](Patch& p) { p.doc.node_mut(p.add("sine_osc", "x"))->kind = "no_such_kind"; };
  const auto dangling = [](Patch& p) {
    const NodeId a = p.add("sine_osc", "a");
    // Pushed straight into the edge list, to a port of a node that the patch does not have.
    p.doc.edges.push_back({p.out(a), PortId{9999, 0}});
  };
  // Each patch has at least two faults except the last, and the earlier one must win. The
  // discriminants name the kind of error and are not in checking order: the checks go kind,
  // output, cable, loop, which reads 0, 4, 2, 5.
  const Case cases[] = {
      {"an unknown kind before a missing output", [&](Patch& p) { unknown(p); }, 0},
      {"a missing output before a dangling cable", [&](Patch& p) { dangling(p); }, 4},
      {"a dangling cable before a loop",
       [&](Patch& p) {
         p.output();
         loop(p);
         dangling(p);
       },
       2},
      {"a loop before nothing", [&](Patch& p) { p.output(), loop(p); }, 5},
  };
  for (const Case& c : cases) {
    Patch p;
    c.build(p);
    const CompileError e = refusal(p);
    EXPECT_EQ(e.discriminant(), c.discriminant) << c.what << ": " << e.debug();
    EXPECT_EQ(refusal(p), e) << c.what;
  }
}

TEST(CompileDriver, AnUnresolvableSlotIsAnArenaError) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  p.wire(osc, p.output());
  auto m = test::middle(p);
  ASSERT_TRUE(m.emitted);
  const uint32_t limit = m.emitted->arena.shared;
  // Slots, gains and cables are parallel lists read with one index, so the extra entry needs a
  // value in each. Only the slot, three past the limit, is out of range.
  m.emitted->slots.push_back(limit + 3);
  m.emitted->gains.push_back(1);
  m.emitted->cables.push_back(kNoCable);
  const samples::NoSamples none;
  auto plan = plan::run(p.doc, p.reg, {}, nullptr, none, std::move(m.res->resolved), std::move(*m.taint),
                        std::move(m.laid->layout), std::move(*m.emitted));
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), CompileError(CompileError::Arena{ArenaError::outside(false, limit + 3, limit).message()}));
  const auto* arena = plan.error().as<CompileError::Arena>();
  ASSERT_NE(arena, nullptr);
  // Pins the wording itself, where the comparison above only shows that both sides build the same
  // message. With a limit of 10 it would read "slot 13 is outside the arena (limit 10)".
  EXPECT_EQ(arena->text, fmt::format("slot {} is outside the arena (limit {})", limit + 3, limit));
}

}  // namespace
}  // namespace vesk::compile
