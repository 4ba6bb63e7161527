// Probes: the registry's lifecycle (pending, bound, missing, placeholders, full rings), locating
// ports, the scalar and per-voice measures, traces, the cable trace, a compiled patch probed
// through the callback core, and the whole probe pass without allocation.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <atomic>
#include <limits>
#include <random>
#include <thread>
#include <memory>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "graph_fixture.hpp"
#include "runtime_probe_rig.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/runtime/block.hpp"
#include "vesk_engine/runtime/callback.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_node_testkit/vector_state.hpp"

namespace vesk {
namespace {

using telemetry::DisplayFrame;
using telemetry::LevelsFrame;
using telemetry::ScopeFrame;
using test::ProbeRig;
namespace shape = telemetry::shape;

// Computes each sample from its index rather than by repeated addition, so rounding errors do not
// build up. ramp_samples(100, -1.0f, 0.01f) runs from -1 to about -0.01 and stays below zero.
std::vector<float> ramp_samples(size_t n, float from, float step) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = from + step * float(i);
  return v;
}

// Follows one subscription through its whole life. The registry accepts it before any plan exists,
// and binding a plan already delivers it, so the publish right after the bind has nothing to send.
TEST(ProbeRegistry, PendingThenBoundThenPublishedOnlyWhenChanged) {
  ProbeRig rig;
  ProbeHandle h = rig.registry.subscribe(ProbeRig::kA, shape::Scalar{});
  EXPECT_EQ(h.status(), ProbeStatus::Pending);
  EXPECT_FALSE(rig.registry.publish());  // no plan yet
  rig.bind();
  EXPECT_EQ(h.status(), ProbeStatus::Bound);
  ASSERT_EQ(rig.plan.probes.size(), 1u);
  EXPECT_FALSE(rig.registry.publish());  // nothing changed since the plan was bound
  rig.write(rig.a, {0.5f, -1.0f, 0.25f});
  rig.pass(3);
  // The peak is taken from absolute values, so -1.0 wins over 0.5.
  EXPECT_EQ(h.peak(), 1.0f);
  // The rig copies the left samples to the right channel here, so the mean over six squares equals
  // the mean over these three.
  EXPECT_FLOAT_EQ(h.rms(), std::sqrt((0.25f + 1.0f + 0.0625f) / 3.0f));
  EXPECT_EQ(h.last(), 0.25f);
  EXPECT_FALSE(h.is_per_voice());

  // Unsubscribing an unknown id changes nothing; a known one sends a list without it.
  rig.registry.unsubscribe(77);
  EXPECT_FALSE(rig.registry.publish());
  rig.registry.unsubscribe(h.id());
  EXPECT_TRUE(rig.registry.publish());
  // publish only queued the shorter list. The plan keeps its old probes until a pass takes the new
  // list, so the check for an empty list has to follow a pass.
  rig.pass(3);
  EXPECT_TRUE(rig.plan.probes.empty());
}

TEST(ProbeRegistry, AFullSetsRingKeepsTheChangeForTheNextFrame) {
  ProbeRig rig;
  rig.bind();
  std::vector<ProbeHandle> handles;
  // No pass runs inside this loop, so nothing takes the lists off the ring: each publish adds one
  // more until four are waiting.
  for (int i = 0; i < 4; ++i) {
    handles.push_back(rig.registry.subscribe(ProbeRig::kA, shape::Scalar{}));
    EXPECT_TRUE(rig.registry.publish()) << i;
  }
  handles.push_back(rig.registry.subscribe(ProbeRig::kB, shape::Scalar{}));
  EXPECT_FALSE(rig.registry.publish());  // four lists wait: full
  EXPECT_EQ(handles.back().status(), ProbeStatus::Pending);
  rig.pass(1);  // the audio side takes all four, handing four back
  EXPECT_EQ(rig.plan.probes.size(), 4u);
  // Nothing was subscribed since the refused publish, so a true result here shows that the
  // registry remembered the unsent change. The pass before it made the room.
  EXPECT_TRUE(rig.registry.publish());  // frees them and sends the fifth subscription
  rig.write(rig.b, {0.75f});
  rig.pass(1);
  ASSERT_EQ(rig.plan.probes.size(), 5u);
  EXPECT_EQ(handles.back().status(), ProbeStatus::Bound);
  EXPECT_EQ(handles.back().last(), 0.75f);
  // Strictly rising ids mean the list is sorted and holds no subscription twice, even after
  // several lists were taken in one pass.
  for (size_t i = 1; i < rig.plan.probes.size(); ++i) EXPECT_LT(rig.plan.probes[i - 1].id, rig.plan.probes[i].id);
}

// Changing the list while a scope is halfway through its sweep must not restart the sweep. The
// scope's state has to pass from the old list's entry to the new one's for the same subscription.
TEST(ProbeRegistry, ANewSubscriptionLeavesARunningScopeSweepAlone) {
  ProbeRig rig;
  ProbeHandle scope = rig.registry.subscribe(ProbeRig::kA, shape::Scope{5});  // 240 samples
  rig.bind();
  ASSERT_NE(scope.frame(), nullptr);
  std::vector<float> first = ramp_samples(100, -1.0f, 0.01f);
  // The rest of the ramp stays negative, so this is the one place where the signal rises through
  // zero, from -1.0 at sample 0 to 0.5 at sample 1.
  first[1] = 0.5f;  // a rising crossing: the sweep starts at sample 1
  rig.write(rig.a, first);
  rig.pass(100);

  ProbeHandle levels = rig.registry.subscribe(ProbeRig::kB, shape::Levels{});
  ASSERT_TRUE(rig.registry.publish());
  ASSERT_TRUE(rig.plan.probes.front().picture);  // still the bind's picture until the next block
  // The first block gave the sweep 99 samples (1 to 99), and these 141 complete the 240. A sweep
  // that began again in this block would start on this ramp, which stays at or below 0.14, and
  // could not show 0.5 in its first column.
  rig.write(rig.a, ramp_samples(141, 0.0f, 0.001f));
  rig.write(rig.b, std::vector<float>(141, 0.5f));
  rig.pass(141);  // the placeholder takes over the sweep, which ends at 240 samples
  ASSERT_EQ(rig.plan.probes.size(), 2u);
  const ScopeFrame* f = scope.frame()->as<ScopeFrame>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->count, 240u);
  EXPECT_EQ(f->triggered, 1);
  EXPECT_EQ(f->columns[0].min, 0.5f);
  // The new subscription alone got a channel.
  const LevelsFrame* l = levels.frame()->as<LevelsFrame>();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->valid, 1);
  EXPECT_EQ(l->left.peak, 0.5f);
}

// A port the map does not know costs only its own subscription: the bind still succeeds, and the
// other probes stay in the plan.
TEST(ProbeRegistry, APortWithoutASlotIsMissingAndDropped) {
  ProbeRig rig;
  ProbeHandle kept = rig.registry.subscribe(ProbeRig::kA, shape::Scalar{});
  ProbeHandle gone = rig.registry.subscribe(ProbeRig::kGone, shape::Scalar{});
  rig.bind();
  EXPECT_EQ(gone.status(), ProbeStatus::Missing);
  ASSERT_EQ(rig.plan.probes.size(), 1u);
  EXPECT_EQ(rig.plan.probes[0].id, kept.id());
  ProbeHandle later = rig.registry.subscribe(ProbeRig::kGone, shape::Scalar{});
  // Ids keep rising after a subscription was dropped, so the old handle and the new one cannot be
  // confused.
  EXPECT_GT(later.id(), gone.id());
  EXPECT_TRUE(rig.registry.publish());
  EXPECT_EQ(later.status(), ProbeStatus::Missing);  // publish drops it too
  // The returned handle is discarded at once, yet the subscription lives on: the pass below finds
  // two probes, this one and `kept`. Ending a subscription takes an explicit unsubscribe.
  rig.registry.subscribe(ProbeRig::kB, shape::Scalar{});
  EXPECT_TRUE(rig.registry.publish());
  rig.pass(1);
  EXPECT_EQ(rig.plan.probes.size(), 2u);
}

TEST(ProbeRegistry, ADeletedModuleIsMissingAfterTheNextCompile) {
  test::Patch p;
  const NodeId out = p.output();
  const NodeId osc = p.add("sine_osc", "osc");
  const Edge cable = p.wire(osc, out);
  const PortId probed = p.out(osc);
  ProbeRegistry probes;
  ProbeHandle h = probes.subscribe(probed, shape::Scalar{});
  // Passing the registry makes the compile bind the plan to it, so a handle's status changes
  // during the compile, before any block has run.
  auto compile = [&] { return compile::compile_with(p.doc, p.reg, {}, &probes, samples::NoSamples{}); };
  ASSERT_TRUE(compile());
  EXPECT_EQ(h.status(), ProbeStatus::Bound);
  p.doc.remove_edge(cable);
  ASSERT_TRUE(p.doc.remove_node(osc));
  auto plan = compile();
  ASSERT_TRUE(plan);
  EXPECT_EQ(h.status(), ProbeStatus::Missing);
  EXPECT_TRUE(plan->probes.empty());
  // The same port can be subscribed again, but that gives a new subscription with its own id; it
  // does not revive the old handle.
  ProbeHandle again = probes.subscribe(probed, shape::Scalar{});
  EXPECT_NE(again.id(), h.id());
}

TEST(ProbeMap, LocateFollowsAliasesAndReportsArenaErrors) {
  ProbeRig rig;
  // The two aliases form a chain from port 5 to kA to kB. Looking up port 5 must stop at kA's own
  // slot instead of following kA's alias on to kB.
  rig.map.aliases = {{PortId{5, 0}, ProbeRig::kA}, {ProbeRig::kA, ProbeRig::kB}};
  auto at = rig.map.locate(PortId{5, 0});
  ASSERT_TRUE(at && *at);
  EXPECT_EQ((*at)->slot, rig.a);  // one alias step only
  at = rig.map.locate(ProbeRig::kA);
  EXPECT_EQ((*at)->slot, rig.b);
  at = rig.map.locate(ProbeRig::kVoiced);
  // For a per-voice port the map gives the voice-relative reference, not an absolute slot. It has
  // to be resolved against a voice's base before samples can be read, as the rig's slot_of does.
  EXPECT_EQ((*at)->slot, rig.voiced);
  EXPECT_EQ((*at)->index, 0u);
  EXPECT_EQ((*at)->voice_set, 0u);
  // The outer result is a success holding an empty optional: an unknown port is an ordinary
  // answer, while a slot outside the arena is an error.
  EXPECT_FALSE(*rig.map.locate(ProbeRig::kGone));

  // Each case spoils one part of a good map and names the exact message expected. The limits are
  // exclusive: with two shared slots, 0 and 1 are valid, and kA's slot 2 is already outside.
  struct Case {
    const char* what;
    void (*spoil)(ProbeMap&);
    const char* text;
  };
  const Case cases[] = {
      {"overflowed", [](ProbeMap& m) { m.overflowed = true; }, "more voice sets or per-voice slots than fit"},
      {"shared slot outside", [](ProbeMap& m) { m.shared_slots = 2; }, "slot 2 is outside the arena (limit 2)"},
      {"voice slot outside", [](ProbeMap& m) { m.set_sizes = {}; },
       "voice-relative slot 0 is outside the arena (limit 0)"},
  };
  for (const Case& c : cases) {
    // The size of a voice set matters only to a per-voice port, so that case probes kVoiced, while
    // the other two can use the shared kA.
    const PortId port = std::string_view(c.what) == "voice slot outside" ? ProbeRig::kVoiced : ProbeRig::kA;
    ProbeRig failing;
    c.spoil(failing.map);
    const auto error = failing.map.locate(port);
    ASSERT_FALSE(error) << c.what;
    EXPECT_EQ(error.error().message(), c.text) << c.what;
    // bind_plan fails on it ...
    failing.registry.subscribe(port, shape::Scalar{});
    const auto bound = failing.registry.bind_plan(failing.map);
    ASSERT_FALSE(bound) << c.what;
    EXPECT_EQ(bound.error().message(), c.text) << c.what;
    // ... while publish counts it as missing.
    ProbeRig dropping;
    // The map is spoiled before the bind because the registry locates later subscriptions in the
    // map it was bound with.
    c.spoil(dropping.map);
    dropping.bind();  // nothing subscribed yet: nothing to locate
    ProbeHandle h = dropping.registry.subscribe(port, shape::Scalar{});
    EXPECT_TRUE(dropping.registry.publish()) << c.what;
    EXPECT_EQ(h.status(), ProbeStatus::Missing) << c.what;
  }
}


TEST(ProbeMeasures, AnEmptyBlockZeroesThePeakOnlyAndNaNNeverWins) {
  ProbeRig rig;
  ProbeHandle h = rig.registry.subscribe(ProbeRig::kA, shape::Scalar{});
  rig.bind();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The NaN sits on the left and the largest number on the right, so the peak of 0.75 shows both
  // that NaN is passed over and that the right channel counts.
  rig.write(rig.a, {0.5f, nan, -0.25f}, {0.0f, 0.75f, 0.0f});
  rig.pass(3);
  EXPECT_EQ(h.peak(), 0.75f);
  EXPECT_EQ(h.last(), -0.25f);
  const float rms = h.rms();
  // A block of zero frames has no samples to average and no last sample, so RMS and last keep
  // their earlier readings while the peak falls to zero.
  rig.pass(0);
  EXPECT_EQ(h.peak(), 0.0f);
  EXPECT_TRUE(std::isnan(rms) && std::isnan(h.rms()));
  EXPECT_EQ(h.last(), -0.25f);
}

// Random blocks of every length around the lane widths, some with NaN or infinity in them, at
// four and eight lanes: the peak and last as the frame-by-frame walk gives them, the RMS within a
// few float steps of the frame-by-frame double sum (a NaN anywhere makes it NaN); a sounding
// voice's cell reads the same peak.
TEST(ProbeMeasures, BlocksMeasuredInLanesReadAsTheFrameByFrameWalk) {
  struct Reading {
    float peak = 0, rms = 0, last = 0;
  };
  // The plain reference to compare with. A comparison with NaN is false, so NaN cannot become the
  // peak, but it does spread through the sum. The square of a float is exact in double, which
  // leaves rounding to the additions, the division and the root. The blocks must not be empty,
  // because of back().
  const auto by_frames = [](const std::vector<float>& l, const std::vector<float>& r) {
    Reading want;
    double squares = 0;
    for (size_t i = 0; i < l.size(); ++i) {
      if (std::fabs(l[i]) > want.peak) want.peak = std::fabs(l[i]);
      if (std::fabs(r[i]) > want.peak) want.peak = std::fabs(r[i]);
      squares += double{l[i]} * double{l[i]} + double{r[i]} * double{r[i]};
    }
    want.rms = static_cast<float>(std::sqrt(squares / (2.0 * static_cast<double>(l.size()))));
    want.last = l.back();
    return want;
  };
  // The switch is global, so its value is kept here and put back after the loops. Where it starts
  // out false, both rounds of the loop run the narrow path.
  const bool avx2 = probe_avx2;
  std::mt19937 random(2024);
  for (const bool wide : {false, avx2}) {
    probe_avx2 = wide;
    ProbeRig rig;
    ProbeHandle shared = rig.registry.subscribe(ProbeRig::kA, shape::Scalar{});
    ProbeHandle voiced = rig.registry.subscribe(ProbeRig::kVoiced, shape::Scalar{});
    rig.bind();
    // With exactly one voice sounding, the per-voice probe has a single cell, whose peak can be
    // checked against the same samples as the shared slot.
    rig.plan.voices[1].sounding = true;
    for (const size_t n : {1, 3, 4, 7, 8, 9, 15, 16, 17, 63, 64, 65, 127, 500, 512}) {
      for (int odd = 0; odd < 4; ++odd) {  // 0: plain, 1: a NaN, 2: an infinity, 3: both
        SCOPED_TRACE(testing::Message() << n << " frames, case " << odd << (wide ? ", AVX2" : ""));
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        // Gives a power of ten from 0.001 to 1000, so the lanes are checked on quiet and loud
        // blocks alike.
        const float scale = std::pow(10.0f, float(random() % 7) - 3.0f);
        std::vector<float> l(n), r(n);
        for (size_t i = 0; i < n; ++i) l[i] = value(random) * scale, r[i] = value(random) * scale;
        if (odd & 1) (random() % 2 ? l : r)[random() % n] = std::numeric_limits<float>::quiet_NaN();
        // In case 3 the infinity may land on the NaN and replace it, as it must at one frame when
        // both pick the same channel. The expected reading is therefore worked out from the
        // finished arrays, not from the case number.
        if (odd & 2) (random() % 2 ? l : r)[random() % n] = -std::numeric_limits<float>::infinity();
        rig.write(rig.a, l, r);
        rig.write(rig.slot_of(rig.voiced, 1), l, r);
        rig.pass(n);
        // Upper register halves left in use can slow later SSE code on some processors. An empty
        // answer skips the check.
        if (const std::optional<bool> dirty = rig::upper_halves_in_use()) {
          EXPECT_FALSE(*dirty) << "the probe pass left the registers' upper halves in use";
        }
        const Reading want = by_frames(l, r);
        EXPECT_EQ(shared.peak(), want.peak);
        // Compared as bits because the last sample may itself be NaN, which is unequal even to
        // itself.
        EXPECT_EQ(std::bit_cast<uint32_t>(shared.last()), std::bit_cast<uint32_t>(want.last));
        if (std::isnan(want.rms)) EXPECT_TRUE(std::isnan(shared.rms()));
        else EXPECT_FLOAT_EQ(shared.rms(), want.rms);
        ASSERT_EQ(voiced.voices().size(), 1u);
        EXPECT_EQ(voiced.voices()[0].peak, want.peak);
      }
    }
  }
  probe_avx2 = avx2;
}

TEST(ProbeMeasures, PerVoiceCellsFollowTheSoundingVoices) {
  // Forty voices, so that voice 35 exists in the plan and can sound although it has no cell.
  ProbeRig rig(40);
  ProbeHandle h = rig.registry.subscribe(ProbeRig::kVoiced, shape::Trace{ProbeChannel::Left, 1, 64});
  rig.bind();
  EXPECT_TRUE(h.is_per_voice());
  std::vector<MinMax> trace;

  // No voice sounds: last follows the set's first voice, no cell is live, the trace runs flat.
  rig.write(rig.slot_of(rig.voiced, 0), {0.1f, 0.2f, 0.3f});
  rig.write(rig.slot_of(rig.voiced, 1), {0.9f, 0.9f, 0.9f});
  rig.pass(3);
  EXPECT_EQ(h.last(), 0.3f);
  EXPECT_TRUE(h.voices().empty());
  EXPECT_EQ(h.trace(trace), 3u);
  // At rest, each of the three one-sample windows repeats the block's last value, 0.3, instead of
  // showing the 0.1, 0.2, 0.3 that stand in the slot.
  EXPECT_EQ(trace, (std::vector<MinMax>(3, MinMax{0.3f, 0.3f})));

  // Voices 2, 5 and 35 sound: cells 2 and 5 (35 is past the cells); the trace follows voice 2.
  for (uint32_t v : {2u, 5u, 35u}) {
    rig.plan.voices[v].sounding = true;
    // Voice v gets v and then -2v on the left: voice 2 holds 2 and -4, so its cell reads a peak of
    // 4 and a last of -4.
    rig.write(rig.slot_of(rig.voiced, v), {float(v), -float(v) * 2}, {0.0f, 0.0f});
  }
  rig.pass(2);
  EXPECT_EQ(h.voices(), (std::vector<ProbeHandle::Voice>{{2, 4.0f, -4.0f}, {5, 10.0f, -10.0f}}));
  trace.clear();
  h.trace(trace);
  EXPECT_EQ(trace, (std::vector<MinMax>{{2.0f, 2.0f}, {-4.0f, -4.0f}}));
  rig.plan.voices[2].sounding = false;
  // The slots still hold the same samples. Voice 2's cell goes away because the voice no longer
  // sounds, not because its signal changed.
  rig.pass(2);
  EXPECT_EQ(h.voices().size(), 1u);
  EXPECT_EQ(h.voices()[0].index, 5u);
}

TEST(ProbeMeasures, ARightChannelTraceLeavesLastOnTheLeft) {
  ProbeRig rig;
  // Two samples a window and room for two windows, so a block of seven frames both overfills the
  // ring and leaves half a window over.
  ProbeHandle h = rig.registry.subscribe(ProbeRig::kA, shape::Trace{ProbeChannel::Right, 2, 2});
  rig.bind();
  rig.write(rig.a, {1, 2, 3, 4, 5, 6, 7}, {-1, -2, -3, -4, -5, -6, -7});
  rig.pass(7);
  EXPECT_EQ(h.last(), 7.0f);
  std::vector<MinMax> trace;
  EXPECT_EQ(h.trace(trace), 2u);  // windows of two; the third did not fit in the ring
  EXPECT_EQ(trace, (std::vector<MinMax>{{-2, -1}, {-4, -3}}));
  rig.pass(1);  // the seventh sample with the eighth (its first frame again: -1)
  trace.clear();
  h.trace(trace);
  // The window of -5 and -6 is lost for good, but the half window begun with -7 survived the full
  // ring and the block boundary.
  EXPECT_EQ(trace, (std::vector<MinMax>{{-7, -1}}));
}

// ---- Cable trace ----------------------------------------------------------------------------------

TEST(CableTrace, OffUntilTurnedOn) {
  ProbeRig rig;
  // Watching a cable is allowed while tracing is off. It has no effect: the bound plan gets no
  // wire channel, and draining reports no port.
  rig.registry.watch_wire(WireWatch{ProbeRig::kA, 1});
  rig.bind();
  EXPECT_FALSE(rig.plan.inlet->wire);
  std::vector<MinMax> out;
  EXPECT_FALSE(rig.registry.drain_wire(out));
  EXPECT_TRUE(out.empty());
}

TEST(CableTrace, ANewWatchDropsTheOldBuckets) {
  ProbeRig rig;
  // Tracing is turned on before the bind, since the bind is what puts the wire channel into the
  // plan's inlet.
  rig.registry.trace_wires(kWireBuckets);
  rig.bind();
  ASSERT_TRUE(rig.plan.inlet->wire);
  std::vector<MinMax> out;
  EXPECT_FALSE(rig.registry.drain_wire(out));  // nothing watched
  rig.write(rig.a, {1, 2, 3, 4});
  rig.write(rig.b, {-1, -2, -3, -4});
  rig.registry.watch_wire(WireWatch{ProbeRig::kA, 2});
  rig.pass(4);
  rig.registry.watch_wire(WireWatch{ProbeRig::kB, 4});
  // The drain answers for the new watch even before a pass has seen it, so the two buckets the
  // first watch filled from kA are not mistaken for kB's.
  EXPECT_EQ(rig.registry.drain_wire(out), ProbeRig::kB);
  EXPECT_TRUE(out.empty());  // the first watch's buckets are dropped
  rig.pass(4);
  EXPECT_EQ(rig.registry.drain_wire(out), ProbeRig::kB);
  EXPECT_EQ(out, (std::vector<MinMax>{{-4, -1}}));
}

TEST(CableTrace, AVoicePortAtRestGivesFlatBuckets) {
  ProbeRig rig;
  rig.registry.trace_wires(kWireBuckets);
  rig.registry.watch_wire(WireWatch{ProbeRig::kVoiced, 2});
  rig.bind();  // the plan starts on the watch
  rig.write(rig.slot_of(rig.voiced, 0), {0.1f, 0.2f, 0.3f, 0.25f});
  rig.pass(4);
  std::vector<MinMax> out;
  EXPECT_EQ(rig.registry.drain_wire(out), ProbeRig::kVoiced);
  // As with a trace at rest, both buckets hold the block's last left sample, 0.25, rather than the
  // ranges of the samples in them.
  EXPECT_EQ(out, (std::vector<MinMax>(2, MinMax{0.25f, 0.25f})));
  rig.plan.voices[1].sounding = true;  // now the first sounding voice
  rig.write(rig.slot_of(rig.voiced, 1), {5, 6, 7, 8});
  rig.pass(4);
  out.clear();
  rig.registry.drain_wire(out);
  EXPECT_EQ(out, (std::vector<MinMax>{{5, 6}, {7, 8}}));
}

TEST(CableTrace, AFullCommandRingLeavesTheWatchPending) {
  ProbeRig rig;
  rig.registry.trace_wires(kWireBuckets);
  rig.bind();
  rig.write(rig.a, {1, 2, 3, 4});
  // Eight watches fill the ring; the ninth (two samples a bucket) stays pending.
  for (uint32_t i = 0; i <= kWireCommands; ++i)
    rig.registry.watch_wire(WireWatch{ProbeRig::kA, i == kWireCommands ? 2 : 100 + i});
  // That watch takes 107 samples a bucket (100 + 7), so four frames cannot finish one and the
  // drain below finds nothing.
  rig.pass(4);  // the audio side follows the eighth watch
  std::vector<MinMax> out;
  rig.registry.drain_wire(out);
  EXPECT_TRUE(out.empty());
  rig.registry.watch_wire(WireWatch{ProbeRig::kA, 2});  // unchanged: sent now
  rig.pass(4);
  rig.registry.drain_wire(out);
  // The buckets cover just the second pass: the four samples seen under the eighth watch are not
  // carried over into the new one.
  EXPECT_EQ(out, (std::vector<MinMax>{{1, 2}, {3, 4}}));
}

// ---- Through the compiler and the callback core ---------------------------------------------------

class Discard final : public BlockSink {
 public:
  // The core needs a sink for its blocks, but these checks read the probes instead of the rendered
  // audio.
  void after(const Plan&, size_t, size_t) noexcept override {}
};

TEST(ProbePass, ACompiledPatchIsProbedAcrossARecompile) {
  test::Patch p;
  const NodeId out = p.output();
  const NodeId osc = p.add("sine_osc", "osc");
  p.wire(osc, out);
  ProbeRegistry probes;
  probes.trace_wires(kWireBuckets);
  ProbeHandle level = probes.subscribe(p.out(osc), shape::Scalar{});
  ProbeHandle scope = probes.subscribe(p.in(out), shape::Scope{5});
  auto compile = [&] {
    auto plan = compile::compile_with(p.doc, p.reg, {}, &probes, samples::NoSamples{});
    // This lambda returns a value, so it cannot use ASSERT_TRUE, which needs a function returning
    // void.
    EXPECT_TRUE(plan) << plan.error().text();
    return std::make_unique<Plan>(std::move(*plan));
  };
  CallbackRings rings;
  CallbackCore core(rings, compile());
  probes.watch_wire(WireWatch{p.out(osc), 64});
  Discard sink;
  core.render(1024, nullptr, sink);
  EXPECT_GT(level.peak(), 0.5f);
  EXPECT_GT(level.rms(), 0.3f);
  const ScopeFrame* f = scope.frame()->as<ScopeFrame>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->count, 240u);
  std::vector<MinMax> wire;
  probes.drain_wire(wire);
  EXPECT_EQ(wire.size(), 1024u / 64u);

  // An unrelated module changes the patch while the probed ports stay, so the next compile has to
  // bind the same subscriptions to a fresh plan.
  p.add("sine_osc", "unrelated");
  rings.new_plans.push(compile());
  core.render(1024, nullptr, sink);
  drain_returns(rings);
  EXPECT_EQ(level.status(), ProbeStatus::Bound);
  wire.clear();
  probes.drain_wire(wire);
  // The watch was not set again after the recompile. The 16 new buckets of 64 samples come from
  // the plan taking over the registry's current watch.
  EXPECT_EQ(wire.size(), 1024u / 64u);  // the new plan follows the watch too
  EXPECT_GT(level.peak(), 0.5f);
}

TEST(ProbePass, AllocatesNothingWith64SubscriptionsOfEveryShape) {
  ProbeRig rig(8);
  rig.registry.trace_wires(kWireBuckets);
  const ProbeShape shapes[] = {shape::Scalar{}, shape::Spectrum{1024}, shape::Scope{5},
                               shape::Xy{},     shape::Levels{},       shape::Trace{ProbeChannel::Right, 4, 256}};
  const PortId ports[] = {ProbeRig::kA, ProbeRig::kB, ProbeRig::kVoiced};
  std::vector<ProbeHandle> handles;
  // Six is a multiple of three, so each shape stays with one port: Scalar and Xy on kA, Spectrum
  // and Levels on kB, Scope and Trace on the per-voice port.
  for (size_t i = 0; i < 64; ++i) handles.push_back(rig.registry.subscribe(ports[i % 3], shapes[i % 6]));
  rig.bind();
  rig.registry.watch_wire(WireWatch{ProbeRig::kVoiced, 16});
  for (uint32_t v : {1u, 3u, 6u}) rig.plan.voices[v].sounding = true;
  std::vector<MinMax> trace;
  for (int round = 0; round < 10; ++round) {
    // The interface side between rounds: a changed subscription, the lists back, frames, traces.
    rig.registry.unsubscribe(handles[size_t(round)].id());
    // One subscription out and one in keeps 64 live, yet changes the list in every round.
    handles.push_back(rig.registry.subscribe(ports[round % 3], shapes[round % 6]));
    ASSERT_TRUE(rig.registry.publish());
    rig.registry.watch_wire(WireWatch{ports[round % 3], uint32_t(8 + round)});
    // The guard starts after the interface side's work, which may allocate, and before the first
    // block. The measured blocks therefore include the one that takes over the new list and the
    // new watch.
    dorvek::testkit::AllocGuard guard;
    for (int block = 0; block < 100; ++block) {
      const PoolView view = rig.plan.view(512);
      for (uint32_t slot = 0; slot < rig.plan.sealed_slots; ++slot)
        for (size_t i = 0; i < 512; ++i) view.left(slot)[i] = view.right(slot)[i] = std::sin(float(block * 512 + i) * 0.05f);
      process_block(rig.plan, 512);
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
    // Released before the results are read, because `trace` may have to grow.
    guard.release();
    for (ProbeHandle& h : handles) {
      h.frame();
      h.trace(trace);
    }
    rig.registry.drain_wire(trace);
  }
  // The last handle comes from round 9, an Xy probe on kA, so this also shows that the peak is
  // measured for a shape other than Scalar.
  EXPECT_GT(handles.back().peak(), 0.0f);
}

TEST(ProbePass, PublishedWhileAnotherThreadRenders) {
  ProbeRig rig;
  rig.registry.trace_wires(kWireBuckets);
  const ProbeShape shapes[] = {shape::Scope{5}, shape::Spectrum{64}, shape::Trace{ProbeChannel::Left, 8, 64}};
  std::vector<ProbeHandle> handles;
  handles.push_back(rig.registry.subscribe(ProbeRig::kA, shape::Levels{}));
  rig.bind();
  rig.registry.watch_wire(WireWatch{ProbeRig::kA, 4});
  std::atomic<bool> rendering = true;
  // From here until the join, this thread alone touches the plan. The main thread works through
  // the registry and the handles, and they meet in the rings and published readings.
  std::thread audio([&] {
    for (int block = 0; block < 4000; ++block) {
      const PoolView view = rig.plan.view(64);
      // Whole blocks alternate between -3 and 3, so the signal crosses zero at block boundaries
      // and a scope has something to trigger on. The absolute peak is 3 in either kind of block.
      for (size_t i = 0; i < 64; ++i) view.left(rig.a)[i] = view.right(rig.a)[i] = block % 2 ? 3.0f : -3.0f;
      process_block(rig.plan, 64);
    }
    rendering = false;
  });
  std::vector<MinMax> out;
  for (int round = 0; rendering; ++round) {
    // The cap of 40 bounds the lists, however many rounds the main thread gets through while the
    // other renders.
    if (handles.size() < 40) handles.push_back(rig.registry.subscribe(ProbeRig::kA, shapes[round % 3]));
    // The result is ignored because a full ring is normal here: the change stays pending and a
    // later round tries again.
    rig.registry.publish();
    // The bucket size cycles through 4, 5 and 6, so each round sends a watch that differs from the
    // one before.
    rig.registry.watch_wire(WireWatch{ProbeRig::kA, uint32_t(4 + round % 3)});
    rig.registry.drain_wire(out);
    for (ProbeHandle& h : handles) {
      h.frame();
      h.trace(out);
    }
  }
  audio.join();
  // The first subscription was there from the bind on, so a valid frame shows that it kept its
  // channel through the list changes made during the render.
  EXPECT_EQ(handles.front().frame()->as<LevelsFrame>()->valid, 1);
  EXPECT_EQ(handles.front().peak(), 3.0f);
}

}  // namespace
}  // namespace vesk
