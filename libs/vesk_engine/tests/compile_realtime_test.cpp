// A compiled plan runs on the audio thread without allocating: every step kind, voices, an island,
// samples and targets, with the live writes a running patch takes.

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <vector>

#include <sys/resource.h>

#include "dorvek_testkit/alloc_guard.hpp"
#include "graph_fixture.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/runtime/executor.hpp"
#include "vesk_engine/runtime/live.hpp"
#include "vesk_engine/runtime/voices.hpp"
#include "vesk_node/sample/buffer.hpp"

namespace vesk::compile {
namespace {

using test::Patch;

// Every sample reference plays one short buffer.
class OneBuffer final : public samples::SampleSource {
 public:
  SampleBufferRef buffer(const SampleRef&) const override { return buffer_; }
  const samples::Resolved* resolved(const SampleRef&) const override { return nullptr; }

 private:
  SampleBufferRef buffer_ = SampleBuffer::make(std::vector<float>(256, 0.5f), {}, 48000);
};

// One block as the runtime walks a plan: the shared steps, each set's sounding voices and the
// set's segment, then the last segment.
void run_block(Plan& plan, size_t frames) {
  Executor ex;
  ex.context = plan.node_context(frames);
  ex.islands = plan.islands;
  const PoolView view = plan.view(frames);
  StepContext shared = plan.shared_context();
  start_ramps(plan, frames);
  ex.run(view, plan.head, shared);
  for (uint32_t s : plan.sum_targets) {
    std::fill_n(view.left(s), frames, 0.0f);
    std::fill_n(view.right(s), frames, 0.0f);
  }
  for (size_t i = 0; i < plan.set_order.size(); ++i) {
    const VoiceSet& set = plan.voice_sets[plan.set_order[i]];
    const std::span<const std::unique_ptr<Node>> nodes(plan.voice_nodes);
    const std::span<const NodeState> states(plan.voice_node_states);
    for (uint32_t v = set.first_voice; v < set.end_voice; ++v) {
      VoiceState& voice = plan.voices[v];
      if (!voice.sounding) continue;
      float peak = 0;
      StepContext ctx{plan.voice_slot_tables[v],
                      plan.gains,
                      nodes.subspan(set.node_base + (v - set.first_voice) * set.nodes_per_voice, set.nodes_per_voice),
                      states.subspan(set.state_base, set.nodes_per_voice),
                      voice.gain_left,
                      voice.gain_right,
                      &peak,
                      plan.voice_bases[v],
                      true};
      ex.run(view, set.body, ctx);
      voice.peak = peak;
    }
    ex.run(view, plan.segments[i], shared);
  }
  ex.run(view, plan.segments.back(), shared);
  settle_ramps(plan);
  plan.transport->advance(frames, plan.sample_rate);
}

std::set<Step::Kind> kinds_of(const Plan& plan) {
  std::set<Step::Kind> k;
  const auto add = [&](const std::vector<Step>& steps) {
    for (const Step& s : steps) k.insert(s.kind());
  };
  add(plan.head);
  add(plan.islands);
  for (const auto& s : plan.segments) add(s);
  for (const VoiceSet& s : plan.voice_sets) add(s.body);
  return k;
}

TEST(CompileRealTime, ACompiledPlanRunsAndTakesLiveWritesWithoutAllocating) {
  Patch p;
  const NodeId out = p.output();
  // Voices: a keyboard playing an oscillator whose voices a voice_sum gathers.
  const NodeId kb = p.add("keyboard", "kb");
  p.set_param(kb, "voices", 4);
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId sum = p.add("voice_sum", "sum");
  p.wire(kb, osc, "pitch", "pitch");
  p.wire(osc, sum);
  // A mixer lane scales by its fader; an lfo moves a knob; two cables mix into one input.
  const NodeId mixer = p.add("mixer", "mixer");
  p.wire(sum, mixer, "out", "in 1");
  const NodeId lfo = p.add("sine_osc", "lfo");
  const NodeId seq = p.add("sequencer", "seq");
  p.wire(lfo, seq, "out", "transpose");
  const Edge depth = p.cable(p.out(lfo), p.in(mixer, "in 1"), 0.5f);
  // Islands: a loop closed by a unit delay.
  const NodeId fb = p.add("sine_osc", "fb");
  const NodeId ud = p.add("unit_delay", "ud");
  p.wire(fb, ud);
  p.wire(ud, fb, "out", "fm");
  p.wire(fb, mixer, "out", "in 1");
  // Another, closed by an integrator (a frame late), which runs into registers.
  const NodeId fb2 = p.add("sine_osc", "fb2");
  const NodeId line = p.add("integrator", "line");
  p.wire(fb2, line, "out", "rate");
  p.wire(line, fb2, "out", "fm");
  p.wire(fb2, mixer, "out", "in 1");
  // A sampler with its sample, and a muted module.
  const NodeId smp = p.add("sampler", "smp");
  p.doc.node_mut(smp)->samples = {{ControlId{7}, "sample", SampleRef{.name = "drums/kick"}}};
  p.wire(smp, mixer, "out", "in 1");
  const NodeId quiet = p.add("sine_osc", "quiet");
  p.doc.node_mut(quiet)->muted = true;
  p.wire(quiet, mixer, "out", "in 1");
  p.wire(seq, osc, "cv", "fm");
  p.cable(p.out(mixer), p.in(out), 0.5f);

  const OneBuffer source;
  auto compiled = compile_with(p.doc, p.reg, {}, nullptr, source);
  ASSERT_TRUE(compiled) << compiled.error().text();
  Plan plan = std::move(*compiled);
  const std::set<Step::Kind> all = {Step::Kind::Run,         Step::Kind::Mix,          Step::Kind::Knob,
                                    Step::Kind::ScaledMix,   Step::Kind::VoiceSum,     Step::Kind::Island,
                                    Step::Kind::RegisterRead, Step::Kind::RegisterWrite, Step::Kind::RegisterRun};
  std::set<Step::Kind> missing;
  const std::set<Step::Kind> found = kinds_of(plan);
  std::set_difference(all.begin(), all.end(), found.begin(), found.end(), std::inserter(missing, missing.end()));
  EXPECT_TRUE(missing.empty()) << "missing step kind " << int(*missing.begin());
  ASSERT_EQ(plan.voices.size(), 4u);
  ASSERT_FALSE(plan.samples.at({smp, ControlId{7}}).buffer == SampleBuffer::empty());

  // What the writes need, found before the guard.
  ASSERT_FALSE(plan.params.empty());
  const ParamRef any_param = plan.params.begin()->first;
  const ParamRef steps{seq, ControlId{p.reg.arrays("sequencer")[0].control}};
  const ParamRef sample{smp, ControlId{7}};
  const std::vector<float> values = {0.1f, 0.2f, 0.3f};
  SampleBufferRef a = SampleBuffer::make(std::vector<float>(64, 0.25f), {}, 48000);
  SampleBufferRef b = SampleBuffer::empty();
  const SampleBufferRef loaded = plan.samples.at(sample).buffer;  // the binding's, held here too

  dorvek::testkit::AllocGuard guard;
  for (int block = 0; block < 1000; ++block) {
    const size_t frames = block % 7 == 0 ? 512 : 128 + (block % 5) * 64;
    NoteOn note;
    note.key = static_cast<uint8_t>(48 + block % 24);
    note.note_id = static_cast<uint32_t>(block);
    if (block % 3 == 0) start_note_on(plan, 0, note);
    if (block % 3 == 2) note_off_matching(plan, NoteMatch::of_key(static_cast<uint8_t>(48 + (block - 2) % 24)));
    if (block % 4 == 0) start_note(plan, note);
    EXPECT_TRUE(set_param(plan, any_param, 0.25f + 0.001f * float(block % 100)));
    EXPECT_TRUE(set_edge_amount(plan, depth, 0.5f + 0.25f * float(block % 2)));
    EXPECT_TRUE(set_array(plan, steps, values));
    // Swapping between buffers the test holds: what comes back is never the last reference.
    set_sample(plan, sample, block % 2 ? a : b);
    run_block(plan, frames);
  }
  set_sample(plan, sample, loaded);
  EXPECT_EQ(guard.allocations(), 0u);
  EXPECT_EQ(guard.frees(), 0u);
  guard.release();
  EXPECT_GT(plan.transport->frames(), 0u);
}

// The minor page faults the calling thread has taken so far.
long thread_minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// The delay kinds' lines are made present where the plan is built: the audio thread takes no page
// fault as the write positions run through them, shared modules and voices alike, past the lines'
// whole length.
TEST(CompileRealTime, DelayLinesTakeNoPageFaultOnTheAudioThread) {
  Patch p;
  const NodeId kb = p.add("keyboard", "kb");
  p.set_param(kb, "voices", 4);
  const NodeId osc = p.add("saw_osc", "osc");
  const NodeId voice_comb = p.add("comb", "voice comb");
  const NodeId sum = p.add("voice_sum", "sum");
  p.wire(kb, osc, "pitch", "pitch");
  p.wire(osc, voice_comb);
  p.wire(voice_comb, sum);
  NodeId last = sum;
  for (const char* kind : {"comb", "delay", "allpass", "mod_delay", "chorus", "flanger", "phaser", "lag_delay"}) {
    const NodeId next = p.add(kind, std::string(kind) + " shared");
    p.wire(last, next);
    last = next;
  }
  p.wire(last, p.output());

  auto compiled = compile(p.doc, p.reg, {});
  ASSERT_TRUE(compiled) << compiled.error().text();
  Plan plan = std::move(*compiled);
  ASSERT_EQ(plan.voices.size(), 4u);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizer build: the sanitizer's shadow memory faults in as the lines are read";
#endif
  constexpr size_t kFrames = 512;
  const size_t blocks = size_t(5.0 * plan.sample_rate) / kFrames;  // past four seconds of line
  run_block(plan, kFrames);  // the executor's and the blocks' own first touches
  const long before = thread_minor_faults();
  for (size_t block = 0; block < blocks; ++block) {
    if (block % 50 == 0) {
      NoteOn note;
      note.key = static_cast<uint8_t>(48 + block % 24);
      note.note_id = static_cast<uint32_t>(block);
      start_note_on(plan, 0, note);
    }
    run_block(plan, kFrames);
  }
  // A few to spare for the kernel's own (a balancing scan unmapping a page, say): one line left to
  // fault in on this thread would take 188.
  EXPECT_LT(thread_minor_faults() - before, 16);
}

}  // namespace
}  // namespace vesk::compile
