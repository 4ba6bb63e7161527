// The audio tap: frame-exact starts and stops, late bindings, full rings, takes that run across
// recompiles in plan order, voiced ports summed with pan and volume, a port that leaves the patch
// and comes back, and a tap pumped on one thread while another renders and swaps plans.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "graph_fixture.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/runtime/block.hpp"
#include "vesk_engine/runtime/callback.hpp"
#include "vesk_engine/runtime/tap.hpp"
#include "vesk_engine/runtime/voices.hpp"
#include "vesk_library/samples/source.hpp"

namespace vesk {
namespace {

using test::Patch;

// Blocks of `n` frames from `pos` whose samples are their own frame numbers (right: negated).
void feed(TapBinding& b, uint64_t pos, uint64_t end, size_t n = 64) {
  // The loop steps whole blocks, so end should lie a multiple of n past pos; otherwise the last
  // block runs beyond it.
  std::vector<float> l(n), r(n);
  for (; pos < end; pos += n) {
    // A lost, repeated or shifted frame shows up as a wrong value. Floats hold whole numbers
    // exactly up to 2^24, which lets the tests compare with EXPECT_EQ.
    for (size_t i = 0; i < n; ++i) l[i] = float(pos + i), r[i] = -float(pos + i);
    b.finish_block(l, r, pos);
  }
}

TEST(AudioTap, StartsStopsAndCountsByFrame) {
  struct Case {
    const char* what;
    uint64_t start, bind_at, end;
    std::optional<uint64_t> stop;
    uint64_t first, lead, frames;
    bool done;
  };
  // The stop frame is exclusive: with start 100 and stop 130, the blocks at 64 and 128 are each
  // cut and frames 100 to 129 remain, 30 in all. Lead counts the requested frames that passed
  // before recording began: bound at 256 for a start of 100, it is 156.
  const Case cases[] = {
      {"a future start", 100, 0, 512, {}, 100, 0, 412, false},
      {"a late binding", 100, 256, 512, {}, 256, 156, 256, false},
      {"a block straddling the stop", 100, 0, 512, 130, 100, 0, 30, true},
      {"a stop before the start", 100, 0, 512, 50, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    AudioTap tap;
    ASSERT_TRUE(tap.arm(PortId{1, 0}, c.start, c.stop));
    // A second arm is refused while a take is in progress, and the first port stays armed.
    EXPECT_FALSE(tap.arm(PortId{2, 0}, 0)) << c.what;
    EXPECT_EQ(tap.armed(), (PortId{1, 0}));
    TapBinding b = TapBinding::bind(*tap.request(), 0, {}, 64);
    feed(b, c.bind_at, c.end);
    // Nothing has pumped the tap, so finish itself has to collect what the binding recorded.
    const auto take = tap.finish();
    ASSERT_TRUE(take) << c.what;
    EXPECT_FALSE(tap.armed());
    EXPECT_EQ(take->left.size(), c.frames) << c.what;
    EXPECT_EQ(take->lead_frames(), c.lead) << c.what;
    if (c.frames) {
      EXPECT_EQ(take->first, c.first) << c.what;
      EXPECT_EQ(take->left.front(), float(c.first)) << c.what;
      EXPECT_EQ(take->right.back(), -float(c.first + c.frames - 1)) << c.what;
    } else {
      EXPECT_FALSE(take->first) << c.what;
    }
  }
  // On a tap that was never armed, finish and request come back empty, and pump and set_stop must
  // be harmless.
  AudioTap idle;
  EXPECT_FALSE(idle.finish());
  EXPECT_FALSE(idle.request());
  idle.pump();
  idle.set_stop(5);
}

TEST(AudioTap, AFullRingCountsDroppedFrames) {
  AudioTap tap;
  tap.arm(PortId{1, 0}, 0);
  TapBinding b = TapBinding::bind(*tap.request(), 0, {}, 512);
  // One block more than the ring holds, with no pump in between, so the last 512 frames find no
  // room. The pump that follows makes space for the next block.
  feed(b, 0, TapRing::kFrames + 512, 512);
  tap.pump();
  feed(b, TapRing::kFrames + 512, TapRing::kFrames + 1024, 512);
  const auto take = tap.finish();
  EXPECT_EQ(take->dropped, 512u);
  ASSERT_EQ(take->left.size(), TapRing::kFrames + 512);
  EXPECT_EQ(take->left[TapRing::kFrames], float(TapRing::kFrames + 512));  // after the gap
}

TEST(AudioTap, RingsDrainInPlanOrder) {
  AudioTap tap;
  tap.arm(PortId{1, 0}, 0);
  auto old = std::make_unique<TapBinding>(TapBinding::bind(*tap.request(), 0, {}, 64));
  TapBinding next = TapBinding::bind(*tap.request(), 0, {}, 64);
  feed(*old, 0, 640);
  tap.pump();
  // Frames 640 to 1023 are still unpumped when the next binding starts at 1024. The following pump
  // finds both with data and must empty the older one first, or the take would be out of order.
  feed(*old, 640, 1024);
  feed(next, 1024, 2048);  // the new plan runs while the old one waits to be freed
  tap.pump();
  old.reset();
  const auto take = tap.finish();
  ASSERT_EQ(take->left.size(), 2048u);
  for (size_t i = 0; i < 2048; ++i) ASSERT_EQ(take->left[i], float(i)) << i;
}

// Keeps the left channel of the master output after each block, as the reference a take is
// compared with.
class Recorder final : public BlockSink {
 public:
  void after(const Plan& plan, size_t, size_t frames) noexcept override {
    const auto [left, right] = master(plan, frames);
    out.insert(out.end(), left.begin(), left.end());
  }
  std::vector<float> out;
};

// The tap request reaches the plan through the registry, so set_tap has to come before this call.
std::unique_ptr<Plan> compiled(const Patch& p, ProbeRegistry& probes) {
  auto plan = compile::compile_with(p.doc, p.reg, {}, &probes, samples::NoSamples{});
  EXPECT_TRUE(plan) << plan.error().text();
  return std::make_unique<Plan>(std::move(*plan));
}

// A sine straight to the output, its output tapped from frame 0, playing through a callback core.
struct SineTap {
  // Members initialise in declaration order, and the node ids and the cable are made from the
  // patch, so it must stay first. The callback is built in the constructor body because its plan
  // needs the tap armed and registered.
  Patch p;
  NodeId out = p.output();
  NodeId osc = p.add("sine_osc", "osc");
  Edge cable = p.wire(osc, out);
  AudioTap tap;
  ProbeRegistry probes;
  CallbackRings rings;
  std::unique_ptr<CallbackCore> callback;
  SineTap() {
    tap.arm(p.out(osc), 0);
    probes.set_tap(tap.request());
    callback = std::make_unique<CallbackCore>(rings, compiled(p, probes));
  }
};

TEST(AudioTap, ATakeRunsOnAcrossARecompileAndAVanishedPort) {
  SineTap t;
  // These names bind to the fields by position, so reordering or adding fields in SineTap means
  // changing this line too.
  auto& [p, out, osc, cable, tap, probes, rings, callback] = t;
  CallbackCore& core = *callback;
  ASSERT_TRUE(core.plan().tap);
  Recorder sink;
  for (int i = 0; i < 4; ++i) core.render(300, nullptr, sink);
  p.add("sine_osc", "unrelated");
  rings.new_plans.push(compiled(p, probes));
  for (int i = 0; i < 4; ++i) core.render(300, nullptr, sink);
  // The replaced plan is drained before the first pump, and its 1,200 frames must still reach the
  // take.
  drain_returns(rings);
  tap.pump();
  EXPECT_EQ(tap.finish()->left, sink.out);  // the old plan's frames, then the new plan's

  // The port leaves: that plan records nothing and says so; it comes back and recording resumes.
  ASSERT_TRUE(tap.arm(p.out(osc), 0));
  probes.set_tap(tap.request());
  // The port id is saved before its node is removed, to rewire the same port later.
  const PortId tapped = p.out(osc);
  p.doc.remove_edge(cable);
  std::optional<NodeRecord> record = p.doc.remove_node(osc);
  ASSERT_TRUE(record);
  auto gone = compiled(p, probes);
  EXPECT_FALSE(gone->tap);
  EXPECT_TRUE(tap.request()->progress->missing.load());
  // Going back in under its old id, the node gives its port the id the tap was armed with.
  p.doc.insert_node(osc, std::move(*record));
  p.cable(tapped, p.in(out));
  rings.new_plans.push(gone);
  Recorder later;
  core.render(300, nullptr, later);  // nothing recorded
  rings.new_plans.push(compiled(p, probes));
  core.render(300, nullptr, later);
  drain_returns(rings);
  const auto take = tap.finish();
  // The missing mark stays on the take even though the port came back. Of the 600 frames rendered
  // only the second 300 are recorded, hence the offset into the reference.
  EXPECT_TRUE(take->missing);
  ASSERT_EQ(take->left.size(), 300u);
  EXPECT_TRUE(std::equal(take->left.begin(), take->left.end(), later.out.begin() + 300));
}

TEST(AudioTap, AVoicedPortRecordsTheSoundingVoicesWithPanAndVolume) {
  Patch p;
  const NodeId out = p.output();
  const NodeId kb = p.add("keyboard", "kb");
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId sum = p.add("voice_sum", "sum");
  p.wire(kb, osc, "pitch", "pitch");
  p.wire(osc, sum);
  p.wire(sum, out);
  AudioTap tap;
  tap.arm(p.out(osc), 0);
  ProbeRegistry probes;
  probes.set_tap(tap.request());
  auto plan = compiled(p, probes);
  ASSERT_TRUE(plan->tap && plan->tap->voice_set());
  start_note(*plan, NoteOn{.velocity = 1, .key = 60});
  start_note(*plan, NoteOn{.velocity = 1, .key = 67});
  note_expression(*plan, NoteMatch::of_key(67), expression::kVolume, 0.5f);
  // Volume and pan go to different notes, so the tap has to apply each voice's own settings before
  // summing to match the master.
  note_expression(*plan, NoteMatch::of_key(60), expression::kPan, 0.8f);
  {
    // Covers only the block itself: rendering with a voiced tap must neither allocate nor free.
    dorvek::testkit::AllocGuard guard;
    process_block(*plan, 256);
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
  }
  const auto take = tap.finish();
  ASSERT_EQ(take->left.size(), 256u);
  const auto [left, right] = master(*plan, 256);
  float loud = 0;
  for (size_t i = 0; i < 256; ++i) {
    EXPECT_NEAR(take->left[i], left[i], 1e-6f) << i;
    EXPECT_NEAR(take->right[i], right[i], 1e-6f) << i;
    loud = std::max(loud, std::fabs(take->left[i]));
  }
  // Two silent buffers would also match, so this proves that something sounded.
  EXPECT_GT(loud, 0.1f);
}

TEST(AudioTap, PumpedWhileAnotherThreadRendersAndSwapsPlans) {
  SineTap t;
  auto& [p, out, osc, cable, tap, probes, rings, callback] = t;
  CallbackCore& core = *callback;
  std::vector<std::unique_ptr<Plan>> next;
  for (int i = 0; i < 4; ++i) next.push_back(compiled(p, probes));
  for (auto& plan : next) rings.new_plans.push(plan);
  std::atomic<bool> rendering = true;
  std::thread audio([&] {
    Recorder sink;
    // Room for all 16,384 frames up front keeps the recorder from reallocating while it renders.
    sink.out.reserve(64 * 256);
    for (int i = 0; i < 64; ++i) core.render(256, nullptr, sink);
    rendering = false;
  });
  while (rendering) tap.pump();
  // The join comes before the final drain and finish, so rendering is over when the remaining
  // frames are collected.
  audio.join();
  drain_returns(rings);
  EXPECT_EQ(tap.finish()->left.size(), 64u * 256u);
}

}  // namespace
}  // namespace vesk
