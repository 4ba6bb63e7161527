#include "vesk_node/node.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_node/denormal.hpp"
#include "vesk_node/fill.hpp"
#include "test_kinds.hpp"

namespace vesk {
namespace {

// A pool of slots laid out as the runtime lays them out.
struct Pool {
  size_t stride;
  std::vector<float> data;
  Pool(size_t slots, size_t stride_) : stride(stride_), data(slots * stride_ * 2, 0.0f) {}
  float* slot(uint32_t s) { return data.data() + s * stride * 2; }
};

// Copies its input to output 0 doubled and writes the beat into output 1.
class Doubler : public Node {
 public:
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    const SlotIn in = io.input(0);
    SlotOut out = io.output(0);
    for (size_t i = 0; i < io.frames; ++i) {
      out.left[i] = 2 * in.left[i];
      out.right[i] = 2 * in.right[i];
    }
    SlotOut beat = io.output(1);
    for (size_t i = 0; i < io.frames; ++i) beat.left[i] = beat.right[i] = static_cast<float>(ctx.beat_at(i));
  }
  int value = 0;
  void adopt_structure(Node& previous) noexcept override {
    if (previous.type_id() == type_id()) value = static_cast<Doubler&>(previous).value;
  }
};

TEST(NodeIo, SlotsLayoutAndTakeMask) {
  Pool pool(4, 8);
  for (size_t i = 0; i < 8; ++i) {
    pool.slot(1)[i] = static_cast<float>(i);      // left
    pool.slot(1)[8 + i] = -static_cast<float>(i);  // right
  }
  const uint32_t inputs[] = {1};
  const uint32_t outputs[] = {2, 3};
  NodeIo io{inputs, outputs, pool.data.data(), pool.data.data(), pool.stride, 6, 0};
  BlockContext ctx;
  ctx.frames = 6;
  ctx.beat = 4;
  ctx.playing = true;
  ctx.tempo = 120;
  ctx.sample_rate = 2;  // one beat per frame
  Doubler node;
  {
    dorvek::testkit::AllocGuard guard;
    node.process(io, ctx);
  }
  EXPECT_EQ(io.taken, 0b11u);
  EXPECT_EQ(pool.slot(2)[5], 10.0f);
  EXPECT_EQ(pool.slot(2)[8 + 5], -10.0f);
  EXPECT_EQ(pool.slot(2)[6], 0.0f);  // past `frames` nothing is written
  EXPECT_EQ(pool.slot(3)[0], 4.0f);
  EXPECT_EQ(pool.slot(3)[3], 7.0f);
  EXPECT_TRUE(io.fed(0));
  const uint32_t unfed[] = {0};
  NodeIo quiet{unfed, {}, pool.data.data(), pool.data.data(), pool.stride, 6, 0};
  EXPECT_FALSE(quiet.fed(0));
  EXPECT_EQ(quiet.taken, 0u);  // a kind with no outputs takes nothing
}

// One value into runs of every length, short and long (32-byte stores where the processor has
// them), and not a frame past the run.
TEST(FillFrames, EveryFrameOfTheRunAndNoMore) {
  for (const size_t n : {size_t{0}, size_t{1}, size_t{5}, size_t{63}, size_t{64}, size_t{100}, size_t{512}}) {
    std::vector<float> x(n + 9, 7.0f);
    fill_frames(x.data() + 1, n, -0.25f);
    EXPECT_EQ(x[0], 7.0f) << n;
    for (size_t i = 1; i <= n; ++i) ASSERT_EQ(x[i], -0.25f) << n << " " << i;
    for (size_t i = n + 1; i < x.size(); ++i) ASSERT_EQ(x[i], 7.0f) << n << " " << i;
  }
}

TEST(NodeIoDeathTest, TakingAnOutputTwice) {
  Pool pool(5, 4);
  const uint32_t outputs[] = {1, 2, 3, 4};
  NodeIo io{{}, outputs, pool.data.data(), pool.data.data(), pool.stride, 4, 0};
  io.output(3);
  EXPECT_DEATH(io.output(3), ::testing::HasSubstr("fatal: output 3 taken twice\n"));
  // The next call starts with nothing taken.
  NodeIo next{{}, outputs, pool.data.data(), pool.data.data(), pool.stride, 4, 0};
  next.output(3);
  EXPECT_EQ(next.taken, 0b1000u);
  EXPECT_DEATH(next.output(4), "fatal: output index 4 is out of bounds");
  EXPECT_DEATH(next.input(0), "fatal: input index 0 is out of bounds");
}

TEST(BlockContext, BeatsAndMacroRamps) {
  BlockContext ctx;
  ctx.frames = 4;
  ctx.beat = 2;
  ctx.tempo = 120;
  ctx.sample_rate = 4;
  ctx.macros[0] = 0.2f;
  ctx.macros[8] = 0.6f;
  EXPECT_EQ(ctx.beat_at(3), 2.0);  // stopped: the transport stands still
  ctx.playing = true;
  EXPECT_DOUBLE_EQ(ctx.beat_at(2), 3.0);
  EXPECT_FLOAT_EQ(ctx.macro_at(0, 1), 0.3f);
  EXPECT_FLOAT_EQ(ctx.macro_at(0, 4), 0.6f);  // the last frame carries the end value
  EXPECT_FLOAT_EQ(ctx.macro_at(1, 2), 0.0f);
}

TEST(NoteOutbox, FixedCapacityDropsWhenFull) {
  NoteOutbox box = NoteOutbox::with_capacity(2);
  const NoteMessage a = NoteMessage::start(0, 1, 60, 0.8f, 0.01f);
  const NoteMessage b = NoteMessage::expression(3, 1, 60, 2, 0.5f);
  const NoteMessage c = NoteMessage::end(7, 1, 60);
  {
    dorvek::testkit::AllocGuard guard;
    box.push(a);
    box.push(b);
    box.push(c);
  }
  ASSERT_EQ(box.len(), 2u);
  EXPECT_EQ(box.messages()[0], a);
  EXPECT_EQ(box.messages()[1], b);
  EXPECT_EQ(box.messages()[0].velocity(), 0.8f);
  EXPECT_EQ(box.messages()[1].destination(), 2u);
  EXPECT_EQ(box.messages()[1].kind, NoteMessage::kExpression);
  box.clear();
  EXPECT_EQ(box.len(), 0u);
  EXPECT_EQ(box.capacity(), 2u);
  NoteOutbox none = NoteOutbox::with_capacity(0);
  none.push(a);
  EXPECT_EQ(none.len(), 0u);
}

TEST(NoteSource, KindsAndPorts) {
  EXPECT_EQ(note_source_from_kind("gate_in"), NoteSource::Gate);
  EXPECT_EQ(note_source_from_kind("timbre_in"), NoteSource::Timbre);
  EXPECT_EQ(note_source_from_kind("pitch"), std::nullopt);
  EXPECT_EQ(note_source_from_kind("Pitch_in"), std::nullopt);
  EXPECT_EQ(note_source_from_port("pitch"), NoteSource::Pitch);
  EXPECT_EQ(note_source_from_port("velocity"), NoteSource::Velocity);
  EXPECT_EQ(note_source_from_port("pitch_in"), std::nullopt);
}

// The default batched entry point runs each voice's own `process` over its own slots.
TEST(Node, ProcessVoicesDefaultRunsEachVoiceOnItsSlots) {
  Pool pool(7, 8);
  for (size_t i = 0; i < 16; ++i) pool.slot(1)[i] = 1.0f, pool.slot(2)[i] = 3.0f;
  const uint32_t in_a[] = {1}, out_a[] = {3, 4};
  const uint32_t in_b[] = {2}, out_b[] = {5, 6};
  NodeIo ios[] = {{in_a, out_a, pool.data.data(), pool.data.data(), pool.stride, 8, 0},
                  {in_b, out_b, pool.data.data(), pool.data.data(), pool.stride, 8, 0}};
  Doubler a, b;
  Node* const voices[] = {&a, &b};
  BlockContext ctx;
  ctx.frames = 8;
  {
    dorvek::testkit::AllocGuard guard;
    a.process_voices(voices, ios, ctx);
  }
  EXPECT_EQ(ios[0].taken, 0b11u);
  EXPECT_EQ(ios[1].taken, 0b11u);
  EXPECT_EQ(pool.slot(3)[7], 2.0f);
  EXPECT_EQ(pool.slot(5)[8 + 7], 6.0f);
}

TEST(Node, DefaultsAcceptEverythingAndAdoptionChecksTheType) {
  auto made = test::kSvf.make();
  ASSERT_NE(made, nullptr);
  Node& node = *made;
  const float values[] = {1, 2};
  const uint32_t slots[] = {0, 1};
  node.reset();
  node.set_array(3, values);
  std::shared_ptr<const SampleBuffer> none;
  node.set_sample(7, none);
  node.configure_patterns(0, slots);
  node.set_pattern_array(1, 3, values);
  node.select_pattern(1);
  node.configure(2, 0.5f);
  EXPECT_EQ(node.notes_out(), nullptr);

  Doubler old_node;
  old_node.value = 42;
  Doubler fresh;
  fresh.adopt_structure(old_node);
  EXPECT_EQ(fresh.value, 42);
  Doubler other;
  other.adopt_structure(node);  // another concrete type: left as built
  EXPECT_EQ(other.value, 0);
  EXPECT_EQ(fresh.type_id(), old_node.type_id());
  EXPECT_NE(fresh.type_id(), node.type_id());
}

}  // namespace
}  // namespace vesk

// The guard flushes subnormal results and inputs to zero inside its scope, nests, and restores the
// thread's previous modes when it ends.
TEST(DenormalGuard, FlushesInsideItsScopeAndRestoresAfter) {
  volatile float tiny = std::numeric_limits<float>::min();  // smallest normal number
  volatile float half = 0.5f;
  volatile float subnormal = std::numeric_limits<float>::denorm_min();
  const bool was_active = vesk::DenormalGuard::active();
  ASSERT_FALSE(was_active);
  EXPECT_NE(tiny * half, 0.0f);
  EXPECT_NE(subnormal + 0.0f, 0.0f);
  {
    vesk::DenormalGuard guard;
    EXPECT_TRUE(vesk::DenormalGuard::active());
    EXPECT_EQ(tiny * half, 0.0f);          // a subnormal result is flushed
    EXPECT_EQ(subnormal * 1.0f, 0.0f);     // a subnormal input reads as zero
    {
      vesk::DenormalGuard inner;
      EXPECT_EQ(tiny * half, 0.0f);
    }
    EXPECT_TRUE(vesk::DenormalGuard::active());
  }
  EXPECT_FALSE(vesk::DenormalGuard::active());
  EXPECT_NE(tiny * half, 0.0f);
}
