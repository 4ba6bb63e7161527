// What the probe pass reads from a slot, against the plain frame-by-frame walk: slots the executor
// marked as holding one value or as twin channels (read from one value, or from the left channel
// alone), NaN and infinity in every form, blocks that read what the cells already hold (left
// alone), a closed gate, voice cells a fresh binding finds open; then every port of the compared
// A64 patch and of a small voiced patch, block after block through the callback core, and the
// whole callback with every port probed, across a list hand-over and a plan hand-over, without
// allocating, freeing or locking.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "graph_fixture.hpp"
#include "runtime_probe_rig.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/runtime/callback.hpp"
#include "vesk_engine/runtime/executor.hpp"
#include "vesk_engine/runtime/probe.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"
#include "vesk_format/migrate.hpp"
#include "vesk_library/files.hpp"
#include "vesk_library/patch_file.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk {
namespace {

using test::ProbeRig;
namespace shape = telemetry::shape;

constexpr float kReadNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kReadInf = std::numeric_limits<float>::infinity();

// A block's reading walked frame by frame: the peak from 0 (a NaN never wins), the RMS of both
// channels from a double sum, the left channel's last frame.
struct Walked {
  float peak = 0, rms = 0, last = 0;
};
Walked walk(const float* l, const float* r, size_t n) {
  Walked want;
  double squares = 0;
  for (size_t i = 0; i < n; ++i) {
    if (std::fabs(l[i]) > want.peak) want.peak = std::fabs(l[i]);
    if (std::fabs(r[i]) > want.peak) want.peak = std::fabs(r[i]);
    squares += double{l[i]} * double{l[i]} + double{r[i]} * double{r[i]};
  }
  want.rms = static_cast<float>(std::sqrt(squares / (2.0 * static_cast<double>(n))));
  want.last = l[n - 1];
  return want;
}

uint32_t bits_of(float x) { return std::bit_cast<uint32_t>(x); }

// The peak and last exactly; the RMS within four float steps of the walk, NaN where it is NaN.
void expect_reads(const Walked& want, float peak, float rms, float last) {
  EXPECT_EQ(bits_of(peak), bits_of(want.peak)) << peak << " for " << want.peak;
  EXPECT_EQ(bits_of(last), bits_of(want.last)) << last << " for " << want.last;
  if (std::isnan(want.rms))
    EXPECT_TRUE(std::isnan(rms)) << rms;
  else
    EXPECT_FLOAT_EQ(rms, want.rms);
}

// ---- Marked slots on the rig ----------------------------------------------------------------------

enum class Mark { None, Held, Twin };

// Writes a block into a slot and marks it as the executor would have.
void write_marked(ProbeRig& rig, uint32_t slot, Mark mark, const std::vector<float>& l, const std::vector<float>& r) {
  rig.write(slot, l, mark == Mark::None ? r : l);
  rig.plan.pool.set_mark(slot, kMarkHeld, mark == Mark::Held);
  rig.plan.pool.set_mark(slot, kMarkTwin, mark != Mark::None);
}

// Held, twin and unmarked blocks of every length around the lane widths, at four and eight lanes,
// with and without the executor's marks in use, plain and with NaN, infinities, signed zeros,
// subnormals and the largest floats; each block twice, so the second reads what the cells hold.
TEST(ProbeReads, MarkedSlotsReadAsTheFrameByFrameWalk) {
  const bool avx2 = probe_avx2, marks = held_marks;
  std::mt19937 random(77);
  const float held_values[] = {0.0f, -0.0f, 0.5f, -3.0f, 1e-40f, -3.4e38f, kReadInf, -kReadInf, kReadNaN, 0.125f};
  for (const bool wide : {false, avx2}) {
    for (const bool marked : {true, false}) {
      probe_avx2 = wide, held_marks = marked;
      ProbeRig rig;
      ProbeHandle shared = rig.registry.subscribe(ProbeRig::kA, shape::Scalar{});
      ProbeHandle voiced = rig.registry.subscribe(ProbeRig::kVoiced, shape::Scalar{});
      rig.bind();
      rig.plan.voices[2].sounding = true;
      const uint32_t voice_slot = rig.slot_of(rig.voiced, 2);
      size_t round = 0;
      for (const size_t n : {1, 2, 5, 8, 13, 16, 31, 64, 100, 512}) {
        for (const Mark mark : {Mark::Held, Mark::Twin, Mark::None}) {
          for (int odd = 0; odd < 4; ++odd, ++round) {  // 0 plain, 1 a NaN, 2 an infinity, 3 both
            SCOPED_TRACE(testing::Message() << n << " frames, mark " << int(mark) << ", case " << odd
                                            << (wide ? ", AVX2" : "") << (marked ? "" : ", marks off"));
            std::vector<float> l(n), r(n);
            if (mark == Mark::Held) {
              const float v = held_values[round % std::size(held_values)];
              l.assign(n, v), r.assign(n, v);
            } else {
              std::uniform_real_distribution<float> value(-1.0f, 1.0f);
              const float scale = std::pow(10.0f, float(random() % 9) - 4.0f);
              for (size_t i = 0; i < n; ++i) l[i] = value(random) * scale, r[i] = value(random) * scale;
              if (odd & 1) l[random() % n] = kReadNaN;
              if (odd & 2) (random() % 2 ? l : r)[random() % n] = random() % 2 ? kReadInf : -kReadInf;
              if (mark == Mark::Twin) r = l;
            }
            write_marked(rig, rig.a, mark, l, r);
            write_marked(rig, voice_slot, mark, l, r);
            const Walked want = walk(l.data(), r.data(), n);
            for (int again = 0; again < 2; ++again) {
              rig.pass(n);
              expect_reads(want, shared.peak(), shared.rms(), shared.last());
              ASSERT_EQ(voiced.voices().size(), 1u);
              EXPECT_EQ(bits_of(voiced.voices()[0].peak), bits_of(want.peak));
              EXPECT_EQ(bits_of(voiced.voices()[0].last), bits_of(want.last));
            }
          }
        }
      }
    }
  }
  probe_avx2 = avx2, held_marks = marks;
}

// The cells hold what was written last while the gate was open: a block read while it is closed
// writes nothing, and the first block after it opens writes what it reads, even when the binding
// read that same value while closed. Voice cells and the resting last value alike.
TEST(ProbeReads, AClosedGateWritesNothingAndTheNextOpenBlockWritesAgain) {
  ProbeRig rig;
  ProbeHandle h = rig.registry.subscribe(ProbeRig::kA, shape::Scalar{});
  ProbeHandle voiced = rig.registry.subscribe(ProbeRig::kVoiced, shape::Scalar{});
  rig.bind();
  const auto held = [&](uint32_t slot, float v) { write_marked(rig, slot, Mark::Held, {v, v, v, v}, {}); };
  // The gate, through the cells the plan's binding shares with the handle.
  const auto open = [&](const ProbeHandle& of, bool on) {
    for (const ProbeBinding& b : rig.plan.probes)
      if (b.id == of.id()) b.shared->enabled.set_enabled(on);
  };
  held(rig.a, 0.5f);
  held(rig.slot_of(rig.voiced, 0), 0.25f);
  rig.pass(4);
  EXPECT_EQ(h.peak(), 0.5f);
  EXPECT_EQ(voiced.last(), 0.25f);  // no voice sounds: the set's first voice at rest

  open(h, false);
  open(voiced, false);
  held(rig.a, -2.0f);
  held(rig.slot_of(rig.voiced, 0), 0.75f);
  rig.pass(4);
  rig.pass(4);
  EXPECT_EQ(h.last(), 0.5f);
  EXPECT_EQ(voiced.last(), 0.25f);
  open(h, true);
  open(voiced, true);
  rig.pass(4);
  EXPECT_EQ(h.peak(), 2.0f);
  EXPECT_EQ(h.rms(), 2.0f);
  EXPECT_EQ(h.last(), -2.0f);
  EXPECT_EQ(voiced.last(), 0.75f);

  // A block of no frames zeroes the peak alone, once and again after a closed spell.
  rig.pass(0);
  EXPECT_EQ(h.peak(), 0.0f);
  EXPECT_EQ(h.last(), -2.0f);
  rig.pass(4);
  EXPECT_EQ(h.peak(), 2.0f);
  open(h, false);
  rig.pass(0);
  open(h, true);
  rig.pass(0);
  EXPECT_EQ(h.peak(), 0.0f);
}

// A probe on a slot that nothing read until then marks it read and leaves its cells alone for
// that block, which may have left the slot unwritten, and reads it from the next block on; a slot
// marked read already is read at once. Shared and voice-relative slots, at both widths.
TEST(ProbeReads, AProbeClaimsASlotNothingReadAndReadsItFromTheNextBlock) {
  const bool avx2 = probe_avx2;
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "eight lanes" : "four lanes");
    probe_avx2 = wide;
    ProbeRig rig(2);
    ProbeHandle on_a = rig.registry.subscribe(ProbeRig::kA, shape::Scalar{});
    ProbeHandle on_b = rig.registry.subscribe(ProbeRig::kB, shape::Scalar{});
    ProbeHandle voiced = rig.registry.subscribe(ProbeRig::kVoiced, shape::Scalar{});
    rig.bind();
    BufferPool& pool = rig.plan.pool;
    const auto read = [&](uint32_t s) { return pool.marked(s, kMarkRead); };
    pool.set_mark(rig.a, kMarkRead, false);
    for (uint32_t v = 0; v < 2; ++v) pool.set_mark(rig.slot_of(rig.voiced, v), kMarkRead, false);
    const auto fill = [&] {
      rig.write(rig.a, {0.5f, -0.25f});
      rig.write(rig.b, {0.125f, 0.75f});
      rig.write(rig.slot_of(rig.voiced, 0), {0.0f, 0.375f});
    };
    fill();
    rig.pass(2);
    EXPECT_TRUE(read(rig.a));
    EXPECT_TRUE(read(rig.slot_of(rig.voiced, 1)));
    EXPECT_EQ(on_a.peak(), 0.0f);
    EXPECT_EQ(on_a.last(), 0.0f);
    EXPECT_EQ(voiced.last(), 0.0f);
    EXPECT_EQ(on_b.peak(), 0.75f);
    EXPECT_EQ(on_b.last(), 0.75f);
    fill();
    rig.pass(2);
    EXPECT_EQ(on_a.peak(), 0.5f);
    EXPECT_EQ(on_a.last(), -0.25f);
    EXPECT_EQ(on_a.rms(), static_cast<float>(std::sqrt(0.625 / 4.0)));
    EXPECT_EQ(voiced.last(), 0.375f);  // no voice sounds: the set's first voice at rest
  }
  probe_avx2 = avx2;
}

// Ports without a cable read the silence slot, which nothing writes: a binding that has written its
// cells from it leaves them alone, but a fresh binding (the port moved there from a sounding slot)
// writes its zeros once, and a binding with a trace is fed every block.
TEST(ProbeReads, APortOnTheSilenceSlotReadsZerosAndItsTraceRunsEveryBlock) {
  ProbeRig rig;
  ProbeHandle h = rig.registry.subscribe(ProbeRig::kA, shape::Scalar{});
  ProbeHandle traced = rig.registry.subscribe(ProbeRig::kA, shape::Trace{ProbeChannel::Left, 4, 64});
  rig.bind();
  write_marked(rig, rig.a, Mark::Held, {0.5f, 0.5f, 0.5f, 0.5f}, {});
  rig.pass(4);
  ASSERT_EQ(h.last(), 0.5f);
  ASSERT_EQ(traced.peak(), 0.5f);

  auto silent = *rig.map.port_slots;
  silent[ProbeRig::kA] = slot_ref::kSilence;
  rig.map.port_slots = std::make_shared<const std::map<PortId, uint32_t>>(std::move(silent));
  rig.bind();  // the next plan: the port lost its cable
  std::vector<MinMax> pairs;
  for (size_t frames : {4u, 4u, 0u, 8u}) {
    rig.pass(frames);
    for (const ProbeHandle* p : {&h, &traced}) {
      EXPECT_EQ(p->peak(), 0.0f);
      EXPECT_EQ(p->rms(), 0.0f);
      EXPECT_EQ(p->last(), 0.0f);
    }
  }
  traced.trace(pairs);
  // One pair per 4 samples of the 16 fed since the port moved, each a flat zero.
  ASSERT_EQ(pairs.size(), 4u);
  for (const MinMax& m : pairs) EXPECT_TRUE(m.min == 0.0f && m.max == 0.0f);
}

// A binding of a new plan does not know which voice cells the old plan's binding left open: it
// closes every cell of a voice that does not sound, and from then on touches only those it opens.
TEST(ProbeReads, AFreshBindingClosesTheVoiceCellsAnEarlierOneLeftOpen) {
  ProbeRig rig(8);
  ProbeHandle h = rig.registry.subscribe(ProbeRig::kVoiced, shape::Scalar{});
  rig.bind();
  for (uint32_t v : {1u, 4u, 6u}) rig.plan.voices[v].sounding = true;
  rig.pass(4);
  ASSERT_EQ(h.voices().size(), 3u);
  rig.bind();  // the next plan's binding, the cells as the old one left them
  rig.plan.voices[4].sounding = false;
  rig.pass(4);
  std::vector<uint32_t> live;
  for (const ProbeHandle::Voice& v : h.voices()) live.push_back(v.index);
  EXPECT_EQ(live, (std::vector<uint32_t>{1, 6}));
  rig.plan.voices[1].sounding = false;
  rig.plan.voices[4].sounding = true;
  rig.pass(4);
  rig.pass(4);
  live.clear();
  for (const ProbeHandle::Voice& v : h.voices()) live.push_back(v.index);
  EXPECT_EQ(live, (std::vector<uint32_t>{4, 6}));
}

// ---- Compiled patches -----------------------------------------------------------------------------

struct ReadDiscard final : BlockSink {
  void after(const Plan&, size_t, size_t) noexcept override {}
};

// A patch of bench/patches, migrated as the application opens it.
Document bench_patch(const char* name) {
  DiskFiles files;
  auto decoded = read_patch_file(files, std::filesystem::path(VESK_SOURCE_DIR) / "bench/patches" / name);
  EXPECT_TRUE(decoded) << decoded.error();
  if (!decoded) return Document::create();
  migrate_document(nodes::shared_registry(), decoded->document);
  return std::move(decoded->document);
}

// Four voices of a saw through a filter, summed, beside a shared oscillator ring-modulated by a
// constant: voice-relative slots that move, that hold and that are twins.
test::Patch voiced_patch() {
  test::Patch p;
  const NodeId out = p.output();
  const NodeId kb = p.add("keyboard", "kb");
  p.set_param(kb, "voices", 4);
  const NodeId osc = p.add("saw_osc", "osc");
  const NodeId lp = p.add("svf", "lp");
  const NodeId sum = p.add("voice_sum", "sum");
  p.wire(kb, osc, "pitch", "pitch");
  p.wire(osc, lp);
  p.wire(lp, sum, "lp", "in");
  const NodeId lfo = p.add("sine_osc", "lfo");
  const NodeId one = p.add("bias", "one");
  const NodeId ring = p.add("multiply", "ring");
  p.wire(lfo, ring, "out", "a");
  p.wire(one, ring, "out", "b");
  const NodeId mixer = p.add("mixer", "mixer");
  p.wire(sum, mixer, "out", "in 1");
  p.wire(ring, mixer, "out", "in 1");
  p.wire(mixer, out);
  return p;
}

// Every port of every block subscribed, a few of them with pictures and traces as well.
std::vector<ProbeHandle> subscribe_every_port(const Document& doc, ProbeRegistry& probes) {
  std::vector<ProbeHandle> handles;
  const ProbeShape extra[] = {shape::Scope{5}, shape::Levels{}, shape::Spectrum{512}, shape::Xy{},
                              shape::Trace{ProbeChannel::Right, 3, 4096}};
  size_t k = 0;
  for (const auto& [id, node] : doc.nodes)
    for (const PortEntry& port : node.ports.entries) {
      handles.push_back(probes.subscribe(port.id, shape::Scalar{}));
      if (++k % 50 == 0) handles.push_back(probes.subscribe(port.id, extra[(k / 50) % std::size(extra)]));
    }
  return handles;
}

std::unique_ptr<Plan> compile_probed(const Document& doc, ProbeRegistry& probes) {
  auto plan = compile::compile_with(doc, nodes::shared_registry(), {}, &probes, samples::NoSamples{});
  EXPECT_TRUE(plan) << plan.error().text();
  return plan ? std::make_unique<Plan>(std::move(*plan)) : nullptr;
}

// The kinds of slot the bindings of a block read, so a test can tell it saw each.
struct Seen {
  size_t held = 0, twin = 0, moving = 0, voices = 0, odd = 0;  // odd: NaN or infinity inside
};

// Every binding's cells against the walk over its slot as the block left it.
void expect_plan_reads(const Plan& plan, size_t n, const std::map<ProbeId, const ProbeHandle*>& by_id, Seen& seen) {
  const BufferPool& pool = plan.pool;
  for (const ProbeBinding& b : plan.probes) {
    const ProbeHandle& h = *by_id.at(b.id);
    SCOPED_TRACE(testing::Message() << "probe " << b.id << " on port " << h.port().index << ", slot " << b.slot);
    if (!slot_ref::is_voice(b.slot)) {
      const float* l = pool.slot_data(b.slot);
      const float* r = l + pool.stride;
      const Walked want = walk(l, r, n);
      expect_reads(want, h.peak(), h.rms(), h.last());
      (pool.marked(b.slot, kMarkHeld) ? seen.held : pool.marked(b.slot, kMarkTwin) ? seen.twin : seen.moving)++;
      if (!std::isfinite(want.rms)) seen.odd++;
      continue;
    }
    ASSERT_TRUE(b.voice_set && *b.voice_set < plan.voice_sets.size());
    const VoiceSet& set = plan.voice_sets[*b.voice_set];
    std::map<uint32_t, ProbeHandle::Voice> cells;
    for (const ProbeHandle::Voice& v : h.voices()) cells[v.index] = v;
    for (uint32_t v = 0; v < plan.voices.size() && v < telemetry::kProbeVoices; ++v) {
      const bool sounding = plan.voices[v].sounding && v >= set.first_voice && v < set.end_voice;
      ASSERT_EQ(cells.contains(v), sounding) << "voice " << v;
      if (!sounding) continue;
      const uint32_t at = slot_ref::resolve(b.slot, plan.voice_bases[v]);
      const float* l = pool.slot_data(at);
      const Walked want = walk(l, l + pool.stride, n);
      EXPECT_EQ(bits_of(cells[v].peak), bits_of(want.peak)) << "voice " << v;
      EXPECT_EQ(bits_of(cells[v].last), bits_of(want.last)) << "voice " << v;
      seen.voices++;
    }
  }
}

// Plays a patch with every port probed: knob moves now and then (a block later, once the ramp has
// settled, every probe is compared), some knobs' slots holding NaN or infinity as a module could
// leave them, blocks of several lengths.
void play_and_compare(const Document& doc, bool notes, Seen& seen) {
  ProbeRegistry probes;
  std::vector<ProbeHandle> handles = subscribe_every_port(doc, probes);
  std::map<ProbeId, const ProbeHandle*> by_id;
  for (const ProbeHandle& h : handles) by_id[h.id()] = &h;
  CallbackRings rings;
  CallbackCore core(rings, compile_probed(doc, probes));
  ReadDiscard sink;
  Plan& plan = core.plan();
  ASSERT_FALSE(plan.probes.empty());
  std::vector<uint32_t> knob_slots;
  std::vector<ParamRef> knobs;
  for (const auto& [param, binding] : plan.params) knob_slots.push_back(binding.slot), knobs.push_back(param);
  std::mt19937 random(5);
  for (int i = 0; i < 4; ++i) core.render(64, nullptr, sink);  // every slot claimed by its reader
  const size_t sizes[] = {64, 64, 128, 37, 512, 64, 256};
  for (int block = 0; block < 120; ++block) {
    const size_t n = sizes[size_t(block) % std::size(sizes)];
    if (notes && block % 9 == 0) {
      NoteCommand on;
      on.note.key = static_cast<uint8_t>(48 + block % 12);
      on.note.note_id = static_cast<uint32_t>(block);
      rings.notes.push(on);
    }
    if (block % 10 == 3 && !knobs.empty()) {
      rings.params.push(ParamWrite{knobs[random() % knobs.size()], 0.25f + 0.01f * float(block)});
      core.render(n, nullptr, sink);  // the ramp's block: its slot settles after the probes read it
      continue;
    }
    if (block == 40 || block == 80) {
      const float odd[] = {kReadNaN, kReadInf, -kReadInf};
      for (size_t k = 0; k < knob_slots.size(); k += 7) plan.pool.fill_slot(knob_slots[k], odd[(k / 7 + block) % 3]);
    }
    core.render(n, nullptr, sink);
    SCOPED_TRACE(testing::Message() << "block " << block << " of " << n << " frames");
    expect_plan_reads(plan, n, by_id, seen);
    if (testing::Test::HasFailure()) return;
  }
}

TEST(ProbeReads, EveryPortOfTheA64PatchReadsAsTheWalkOverItsSlot) {
  Seen seen;
  play_and_compare(bench_patch("A64.veskpatch"), false, seen);
  EXPECT_GT(seen.held, 0u);
  EXPECT_GT(seen.twin, 0u);
  EXPECT_GT(seen.moving, 0u);
  EXPECT_GT(seen.odd, 0u);
}

TEST(ProbeReads, EveryPortOfAVoicedPatchReadsAsTheWalkOverItsSlot) {
  Seen seen;
  play_and_compare(voiced_patch().doc, true, seen);
  EXPECT_GT(seen.voices, 0u);
  EXPECT_GT(seen.held, 0u);
}

// The whole callback with every port of the A64 patch probed (more than the window watches) and
// the cable trace on: busy callbacks of several sizes with knob writes, a new binding list taken
// over between them (its placeholders inheriting the live payloads), then a recompiled plan with
// bindings of its own; the rendering thread neither allocates, frees nor locks.
TEST(CallbackCore, BusyCallbacksWithEveryPortOfA64ProbedNeitherAllocateNorFreeNorLock) {
  const Document doc = bench_patch("A64.veskpatch");
  ProbeRegistry probes;
  probes.trace_wires(kWireBuckets);
  std::vector<ProbeHandle> handles = subscribe_every_port(doc, probes);
  CallbackRings rings;
  CallbackCore core(rings, compile_probed(doc, probes));
  ASSERT_GT(core.plan().probes.size(), 700u);
  const PortId watched = handles[core.plan().probes.front().id].port();
  probes.watch_wire(WireWatch{watched, 16});
  const ParamRef param = core.plan().params.begin()->first;
  ReadDiscard sink;
  const auto busy = [&](int from) {
    const size_t locks = dorvek::testkit::thread_mutex_locks();
    dorvek::testkit::AllocGuard guard;
    for (int i = from; i < from + 150; ++i) {
      rings.params.push(ParamWrite{param, 0.1f + 0.001f * float(i % 300)});
      core.render(i % 3 == 0 ? 700 : i % 3 == 1 ? 64 : 128, nullptr, sink);
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
    guard.release();
    if (dorvek::testkit::counts_mutex_locks()) {
      EXPECT_EQ(dorvek::testkit::thread_mutex_locks(), locks);
    }
  };
  busy(0);
  // The interface side between callbacks: one subscription dropped and a scope added, as a list.
  const size_t bound = core.plan().probes.size();
  probes.unsubscribe(core.plan().probes[3].id);
  ProbeHandle scope = probes.subscribe(watched, shape::Scope{5});
  ASSERT_TRUE(probes.publish());
  busy(150);
  EXPECT_EQ(core.plan().probes.size(), bound);
  EXPECT_NE(scope.frame(), nullptr);
  rings.new_plans.push(compile_probed(doc, probes));
  busy(300);
  EXPECT_EQ(drain_returns(rings), 1u);
  std::vector<MinMax> drained;
  probes.drain_wire(drained);
  EXPECT_FALSE(drained.empty());
}

}  // namespace
}  // namespace vesk
