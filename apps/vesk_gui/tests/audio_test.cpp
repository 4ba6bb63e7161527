// The running audio over the scripted device layer: the rings it makes, the callback's sub-blocks
// and channel routing, plan swaps and sample swaps against full rings, and the input status.
#include "vesk_gui/audio.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_engine/runtime/block.hpp"

namespace vesk::gui::audio {
namespace {

using dorvek::audio::FakeLayer;
using testing::compile_at;
using testing::one_output;
using testing::TonePatch;

// Owns what a running Audio is given by address: the builder, the samples and the device layer.
// Members are destroyed in reverse order, so audio stays last in order to go first, while the
// things it was started with are still alive.
struct Running {
  TonePatch patch;
  FakeLayer layer;
  samples::NoSamples samples;
  std::unique_ptr<Audio> audio;

  // A constructor cannot use ASSERT, which returns from the function, so a failed start is
  // recorded by EXPECT and leaves audio null. That is why each test asserts run.audio before it
  // touches it.
  explicit Running(uint32_t rate = 48000, uint16_t channels = 2) {
    one_output(layer, "Out", rate, channels);
    StartInputs in;
    in.builder = &patch.builder;
    in.registry = &nodes::shared_registry();
    in.samples = &samples;
    in.devices = &layer;
    auto started = Audio::start(in);
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
    if (started) audio = std::move(*started);
  }
  // Plays the part of the device asking for frames. Tests that fill a ring rely on nothing
  // draining it until they call this. It needs a started stream, as last_output() is null
  // otherwise.
  void render(size_t frames) { layer.last_output()->render(frames); }
};

TEST(Audio, StartMakesEveryRingWithItsCapacity) {
  Running run;
  ASSERT_TRUE(run.audio);
  CallbackRings& r = run.audio->rings();
  // Actual capacity first, expected second; the index printed on failure counts through these
  // pairs from 0, left to right and then down.
  const std::pair<size_t, size_t> capacities[] = {
      {r.new_plans.capacity(), 8},        {r.retired_plans.capacity(), 8},
      {r.params.capacity(), 1024},        {r.amounts.capacity(), 1024},
      {r.arrays.capacity(), 128},         {r.launches.capacity(), 1024},
      {r.samples.capacity(), 64},         {r.sample_returns.capacity(), 64},
      {r.notes.capacity(), 256},          {r.gestures.commands.capacity(), 64},
      {r.gestures.finished.capacity(), 64}, {run.audio->midi_actions().capacity(), 1024},
      {run.audio->clock_events().capacity(), 256},
  };
  for (size_t i = 0; i < std::size(capacities); ++i) EXPECT_EQ(capacities[i].first, capacities[i].second) << i;
  auto osc = run.audio->take_osc_ring();
  ASSERT_TRUE(osc);
  EXPECT_EQ(osc->capacity(), 1024u);
  EXPECT_FALSE(run.audio->take_osc_ring());  // one producer only
  EXPECT_EQ(run.audio->device_name(), "Out");
  EXPECT_EQ(run.audio->sample_rate(), 48000.0f);
  EXPECT_EQ(run.audio->input_status(), kNoAudioIn);
}

// Records what the MIDI clock is told.
struct ClockLog final : ClockTap {
  std::vector<ClockChunk> chunks;
  void chunk(const ClockChunk& c) noexcept override { chunks.push_back(c); }
};

// Builds the Callback directly, without a device, so the clock tap can be attached and the buffer
// size chosen freely. 512 + 512 + 276 = 1300: the last sub-block takes the remainder and is not
// padded.
TEST(Audio, ABufferOf1300FramesRendersAs512And512And276) {
  TonePatch patch;
  CallbackRings rings;
  auto [tap, cell] = telemetry::LoadTap::create();
  Callback cb(rings, compile_at(patch.builder, 48000), std::move(tap), std::make_shared<link::LinkTiming>(4.0, 0.0));
  auto routes = std::make_shared<routing::RouteTable>();
  cb.routes = routes;
  ClockLog log;
  // Room is reserved ahead so that recording the three expected chunks does not allocate in the
  // middle of the callback.
  log.chunks.reserve(8);
  cb.clock = &log;
  std::vector<float> out(1300 * 2);
  // The second sub-block starts 512 frames in: 512 / 48000 s is 10,666,666.7 ns, rounded to
  // 10,666,667 and added to the 1'000'000'000 given here.
  cb(out, 1300, {1'000'000'000, 1'000'000'000});
  ASSERT_EQ(log.chunks.size(), 3u);
  EXPECT_EQ(log.chunks[0].frames, 512u);
  EXPECT_EQ(log.chunks[1].frames, 512u);
  EXPECT_EQ(log.chunks[2].frames, 276u);
  // Each sub-block is heard its offset later; the beats run on.
  EXPECT_EQ(log.chunks[1].instant_ns, 1'000'000'000 + 10'666'667);
  // Compared exactly, not nearly: a gap or overlap between chunks would make a clock that follows
  // them lose or repeat part of a beat.
  EXPECT_EQ(log.chunks[1].beats_before, log.chunks[0].beats_after);
  EXPECT_GT(cell.read().current, 0.0f);
}

TEST(Audio, TheMasterGoesToThePairOfSlotZero) {
  TonePatch patch;
  auto plan = compile_at(patch.builder, 48000);
  // A master whose left and right differ.
  auto [l, r] = master(*plan, 4);
  // Writes known samples straight into the plan's master, through const_cast because the views are
  // read-only. Left becomes 1, 2, 3, 4 and right -1, -2, -3, -4, so swapped sides or a shifted
  // frame show up as a wrong number.
  for (size_t i = 0; i < 4; ++i) {
    const_cast<float*>(l.data())[i] = 1.0f + static_cast<float>(i);
    const_cast<float*>(r.data())[i] = -1.0f - static_cast<float>(i);
  }
  struct Case {
    uint16_t slot0;
    uint16_t channels;
    size_t left, right;  // channels the master lands on; right == channels: none
  };
  // The slot's number is the channel for the left side, and the right goes to the next one. If the
  // pair does not fit, it falls back to channels 0 and 1: slot 5 on 6 channels would need channel
  // 6, and slot 6 on 4 is past the end. On one channel just the left is heard, not a mix of both.
  const Case cases[] = {{6, 4, 0, 1}, {0, 2, 0, 1}, {2, 6, 2, 3}, {4, 6, 4, 5}, {5, 6, 0, 1}, {0, 1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "slot " << c.slot0 << " on " << c.channels);
    routing::RouteTable table;
    routing::Routing routed;
    routed.routes = {c.slot0};
    table.set(routed);
    std::vector<float> out(4 * c.channels + 3, 9.0f);  // one frame of offset, and a tail left alone
    DeviceSink sink(std::span<float>(out.data(), out.size()), c.channels, table, nullptr, 0, 48000);
    // Starts at output frame 1 and covers 3 frames, so master frames 0 to 2 land on output frames
    // 1 to 3; that is the f - 1 below. The 9.0 fill tells an untouched sample from one cleared to
    // 0, which is what unrouted channels must be.
    sink.after(*plan, 1, 3);
    for (size_t f = 0; f < 4; ++f) {
      for (size_t ch = 0; ch < c.channels; ++ch) {
        const float got = out[f * c.channels + ch];
        if (f == 0) EXPECT_EQ(got, 9.0f);  // before the offset
        else if (ch == c.left) EXPECT_EQ(got, 1.0f + static_cast<float>(f - 1));
        else if (ch == c.right) EXPECT_EQ(got, -1.0f - static_cast<float>(f - 1));
        else EXPECT_EQ(got, 0.0f);
      }
    }
  }
}

TEST(Audio, TheNinthPlanBeforeACallbackIsRefusedAndNothingIsFreedOnTheAudioThread) {
  Running run;
  ASSERT_TRUE(run.audio);
  // Nothing takes plans out before the first render, so eight fill the ring and the ninth is
  // refused.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(run.audio->swap_plan(compile_at(run.patch.builder, 48000))) << i;
  EXPECT_FALSE(run.audio->swap_plan(compile_at(run.patch.builder, 48000)));
  run.render(64);  // warm: the stream's buffer is made
  {
    // The guard covers this render alone. Its scope ends before drain_retired, which belongs to
    // the control side, and before the test compiles another plan.
    dorvek::testkit::AllocGuard guard;
    run.render(256);
  }
  EXPECT_EQ(run.audio->rings().new_plans.size(), 0u);
  // Nine plans were accepted, counting the one from start. One stays in use, so eight come back.
  EXPECT_EQ(run.audio->drain_retired(), 8u);
  EXPECT_TRUE(run.audio->swap_plan(compile_at(run.patch.builder, 48000)));
}

// A swap gives back one buffer, so the callback may take a swap only while the returns ring has
// room for it. The first 64 fill that ring, and the 65th stays queued until the ring is drained.
TEST(Audio, SampleSwapsWaitWhileTheReturnsRingIsFull) {
  Running run;
  ASSERT_TRUE(run.audio);
  CallbackRings& r = run.audio->rings();
  const ParamRef nowhere{run.patch.osc, ControlId{0}};  // no sampler: the offered buffer comes back
  for (size_t i = 0; i < 64; ++i) ASSERT_TRUE(r.samples.push(SampleSwap{nowhere, SampleBuffer::empty()}));
  run.render(64);
  EXPECT_TRUE(r.sample_returns.full());
  ASSERT_TRUE(r.samples.push(SampleSwap{nowhere, SampleBuffer::empty()}));
  {
    dorvek::testkit::AllocGuard guard;
    run.render(64);
  }
  EXPECT_EQ(r.samples.size(), 1u);  // waits
  // drain_retired counts returned sample buffers along with plans. No plan was swapped here, so
  // all 64 are buffers.
  EXPECT_EQ(run.audio->drain_retired(), 64u);
  run.render(64);
  EXPECT_EQ(r.samples.size(), 0u);
  EXPECT_EQ(r.sample_returns.size(), 1u);
}

TEST(Audio, KnobWritesAndMidiActionsReachThePlan) {
  Running run;
  ASSERT_TRUE(run.audio);
  run.render(512);
  auto peak = [&] {
    float p = 0;
    // The buffer is interleaved stereo, hence 512 * 2 samples. A block of 512 frames at 48000 Hz
    // holds about 4.7 cycles of the 440 Hz tone, so it contains full crests whatever the phase and
    // the peak can stand for the level.
    for (float v : run.layer.last_output()->buffer().first(512 * 2)) p = std::max(p, std::abs(v));
    return p;
  };
  run.render(512);
  const float full = peak();
  EXPECT_GT(full, 0.5f);
  ASSERT_TRUE(run.audio->rings().params.push(ParamWrite{run.patch.gain(), 0.5f}));
  // The write is taken in the first block and the peak is read from the second, so a change of
  // level part way through the first does not disturb the measurement.
  run.render(512);
  run.render(512);
  EXPECT_NEAR(peak(), full / 2, 0.02f);
  auto osc = run.audio->take_osc_ring();
  ASSERT_TRUE(run.audio->midi_actions().push(MidiAction::of_param({run.patch.gain(), 0.25f})));
  run.render(512);
  ASSERT_TRUE(osc->push(MidiAction::of_param({run.patch.gain(), 0.0f})));  // the OSC ring comes second
  run.render(512);
  run.render(512);
  // A level still at 0.25 would peak above 0.125, since full is above 0.5, so this limit shows
  // that the 0.0 from the OSC ring arrived.
  EXPECT_LT(peak(), 0.01f);
}

TEST(Audio, StartRefusals) {
  TonePatch patch;
  samples::NoSamples none;
  struct Case {
    const char* what;
    std::function<void(FakeLayer&)> rig;
    std::optional<std::string> device;
    std::string error;
  };
  // A device of nullopt asks for the default one. A named device that is missing is refused even
  // though a default exists: "Gone" does not fall back to "Out". The last two rows fail at
  // different stages, one on opening the stream and one on starting it after it was opened.
  const Case cases[] = {
      {"no device", [](FakeLayer&) {}, std::nullopt, "no default audio output device"},
      {"a missing named device", [](FakeLayer& l) { one_output(l); }, "Gone", "output device \"Gone\" not found"},
      {"an I16 device",
       [](FakeLayer& l) {
         l.add({.name = "Out", .default_output = dorvek::audio::StreamConfig{2, 48000, dorvek::audio::SampleFormat::I16}},
               true);
       },
       std::nullopt, "unsupported sample format I16"},
      {"a stream that cannot be built", [](FakeLayer& l) { l.add({.name = "Out", .refuse_open = "busy"}, true); },
       std::nullopt, "audio device error: busy"},
      {"a stream that cannot start", [](FakeLayer& l) { l.add({.name = "Out", .refuse_start = "xrun"}, true); },
       std::nullopt, "audio device error: xrun"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeLayer layer;
    c.rig(layer);
    StartInputs in;
    in.builder = &patch.builder;
    in.registry = &nodes::shared_registry();
    in.samples = &none;
    in.devices = &layer;
    in.output_device = c.device;
    auto started = Audio::start(in);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.error);
    EXPECT_EQ(layer.last_output(), nullptr);  // nothing keeps running
  }
  // A patch that does not compile.
  GraphBuilder silent(nodes::shared_registry());
  FakeLayer layer;
  one_output(layer);
  StartInputs in;
  in.builder = &silent;
  in.registry = &nodes::shared_registry();
  in.samples = &none;
  in.devices = &layer;
  auto started = Audio::start(in);
  ASSERT_FALSE(started);
  // The builder has no nodes, so there is no audio output to compile. Just the word "audio" is
  // looked for, which leaves the compiler's wording free to change.
  EXPECT_NE(started.error().find("audio"), std::string::npos) << started.error();
}

TEST(Audio, StreamErrorsGoToStandardError) {
  Running run;
  ASSERT_TRUE(run.audio);
  ::testing::internal::CaptureStderr();
  run.layer.last_output()->fail("device unplugged");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "audio stream error: device unplugged\n");
}

TEST(Audio, InputStatusChangesOnlyOnce) {
  Running run;
  ASSERT_TRUE(run.audio);
  // The status is already kNoAudioIn after start, but that does not count as a change, so there is
  // no notice to take.
  EXPECT_EQ(run.audio->take_input_notice(), std::nullopt);  // the first status is the start's
  run.audio->set_input_status("listening to Mic");
  run.audio->set_input_status("listening to Mic");
  // Taking the notice also clears it, so the next call gives nullopt until the status changes
  // again.
  EXPECT_EQ(run.audio->take_input_notice(), "listening to Mic");
  EXPECT_EQ(run.audio->take_input_notice(), std::nullopt);
}

}  // namespace
}  // namespace vesk::gui::audio
