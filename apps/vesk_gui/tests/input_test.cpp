// The audio input: the input callback's frames into the capture ring, the reader on synthetic
// rings (queue bound, underrun, hand-overs and returns), and the device opened and closed with
// the plan over the scripted device layer.
#include "vesk_gui/input.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_gui/audio.hpp"

namespace vesk::gui::input {
namespace {

using dorvek::audio::ConfigRange;
using dorvek::audio::FakeLayer;
using dorvek::audio::SampleFormat;
using dorvek::audio::StreamConfig;

// A ring holding `frames` frames, frame i being (i, -i).
Capture filled(size_t frames, size_t capacity = kCaptureFrames) {
  auto ring = std::make_shared<CaptureRing>(capacity);
  for (size_t i = 0; i < frames; ++i) EXPECT_TRUE(ring->push(StereoFrame{float(i), -float(i)}));
  return ring;
}

std::vector<StereoFrame> drained(CaptureRing& ring) {
  std::vector<StereoFrame> out;
  while (auto f = ring.pop()) out.push_back(*f);
  return out;
}

TEST(Capture, TakesWholeFramesAndFeedsAMonoDeviceToBothSides) {
  struct Case {
    const char* what;
    std::vector<float> samples;
    size_t frames;  // as the device says
    uint16_t channels;
    size_t capacity;
    std::vector<std::pair<float, float>> ring;
  };
  const Case cases[] = {
      {"stereo", {1, 2, 3, 4}, 2, 2, 8, {{1, 2}, {3, 4}}},
      {"mono to both sides", {1, 2, 3}, 3, 1, 8, {{1, 1}, {2, 2}, {3, 3}}},
      {"no channels counts as one", {5, 6}, 2, 0, 8, {{5, 5}, {6, 6}}},
      {"four channels: the first two", {1, 2, 3, 4, 5, 6, 7, 8}, 2, 4, 8, {{1, 2}, {5, 6}}},
      {"a buffer ending inside a frame", {1, 2, 3, 4, 5}, 3, 2, 8, {{1, 2}, {3, 4}}},
      {"a full ring drops the rest", {1, 2, 3, 4, 5, 6}, 3, 2, 2, {{1, 2}, {3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureRing ring(c.capacity);
    size_t pushed = 0;
    {
      dorvek::testkit::AllocGuard guard;
      pushed = capture(ring, c.samples, c.frames, c.channels);
    }
    EXPECT_EQ(pushed, c.ring.size());
    const std::vector<StereoFrame> got = drained(ring);
    ASSERT_EQ(got.size(), c.ring.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].left, c.ring[i].first) << i;
      EXPECT_EQ(got[i].right, c.ring[i].second) << i;
    }
  }
}

TEST(InputReader, ReadsOneSubBlockBoundingTheQueue) {
  struct Case {
    const char* what;
    size_t waiting;
    size_t n;
    bool read;
    float first;        // frame index of the first sample read
    size_t zeros;       // trailing frames read as zeros
    size_t left_after;  // frames still queued
  };
  const Case cases[] = {
      {"3000 waiting: 1464 skipped, the next 512 read", 3000, 512, true, 1464, 0, 1024},
      {"1536 waiting: nothing skipped", 1536, 512, true, 0, 0, 1024},
      {"an underrun reads zeros", 100, 512, true, 0, 412, 0},
      {"an empty ring reads silence", 0, 64, true, 0, 64, 0},
      {"a short sub-block", 4096, 1, true, 3071, 0, 1024},
      {"513 frames: nothing", 3000, 513, false, 0, 0, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputRings rings;
    InputReader reader(rings);
    Capture ring = filled(c.waiting);
    Capture handed = ring;
    ASSERT_TRUE(rings.hand_over.push(handed));
    std::optional<InputBlock> got;
    {
      dorvek::testkit::AllocGuard guard;
      got = reader.block(0, c.n);
    }
    EXPECT_TRUE(reader.reading());
    EXPECT_EQ(ring->size(), c.left_after);
    ASSERT_EQ(got.has_value(), c.read);
    if (!got) continue;
    ASSERT_EQ(got->left.size(), c.n);
    ASSERT_EQ(got->right.size(), c.n);
    const size_t real = c.n - c.zeros;
    for (size_t i = 0; i < c.n; ++i) {
      const float want = i < real ? c.first + float(i) : 0.0f;
      ASSERT_EQ(got->left[i], want) << i;
      ASSERT_EQ(got->right[i], i < real ? -want : 0.0f) << i;
    }
  }
  // Without a ring there is nothing to read.
  InputRings rings;
  InputReader reader(rings);
  EXPECT_FALSE(reader.block(0, 64));
  EXPECT_FALSE(reader.reading());
}

TEST(InputReader, HandOversReplaceTheRingAndTheOldOneGoesBack) {
  InputRings rings;
  InputReader reader(rings);
  Capture a = filled(8), b = filled(8), c = filled(8);
  Capture push = a;
  ASSERT_TRUE(rings.hand_over.push(push));
  ASSERT_TRUE(reader.block(0, 4));
  EXPECT_EQ(a->size(), 4u);
  auto back = rings.returns.pop();  // what it replaced: none
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, nullptr);

  // A new ring replaces the current one, which goes back to the interface thread.
  push = b;
  ASSERT_TRUE(rings.hand_over.push(push));
  {
    dorvek::testkit::AllocGuard guard;
    ASSERT_TRUE(reader.block(0, 4));
  }
  EXPECT_EQ(a->size(), 4u);
  EXPECT_EQ(b->size(), 4u);
  back = rings.returns.pop();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get(), a.get());

  // None: reading stops and the ring goes back.
  ASSERT_TRUE(rings.hand_over.push(Capture{}));
  EXPECT_FALSE(reader.block(0, 4));
  EXPECT_FALSE(reader.reading());
  back = rings.returns.pop();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get(), b.get());
  EXPECT_EQ(b.use_count(), 2);  // here and in `back`: nothing else holds it

  // While the return ring is full, the hand-over waits in its ring and nothing is freed on the
  // audio thread; the next sub-block with room takes it.
  push = a;
  ASSERT_TRUE(rings.hand_over.push(push));
  ASSERT_TRUE(reader.block(0, 1));  // reads a again
  while (!rings.returns.full()) ASSERT_TRUE(rings.returns.push(Capture{}));
  push = c;
  ASSERT_TRUE(rings.hand_over.push(push));
  for (int i = 0; i < 3; ++i) {
    dorvek::testkit::AllocGuard guard;
    ASSERT_TRUE(reader.block(0, 1));
  }
  EXPECT_EQ(rings.hand_over.size(), 1u);
  EXPECT_EQ(a->size(), 0u);  // a is still the one read (3 frames left, 3 read)
  EXPECT_EQ(c->size(), 8u);
  ASSERT_TRUE(rings.returns.pop());
  ASSERT_TRUE(reader.block(0, 1));
  EXPECT_EQ(c->size(), 7u);
  EXPECT_TRUE(rings.hand_over.empty());
}

TEST(InputRate, IsTheOutputRateSaturating) {
  EXPECT_EQ(input_rate(48000.0f), 48000u);
  EXPECT_EQ(input_rate(44100.5f), 44100u);
  EXPECT_EQ(input_rate(0.0f), 0u);
  EXPECT_EQ(input_rate(-1.0f), 0u);
  EXPECT_EQ(input_rate(1e12f), UINT32_MAX);
}

}  // namespace
}  // namespace vesk::gui::input

namespace vesk::gui::audio {
namespace {

using dorvek::audio::ConfigRange;
using dorvek::audio::FakeDeviceSpec;
using dorvek::audio::FakeLayer;
using dorvek::audio::SampleFormat;
using dorvek::audio::StreamConfig;
using testing::compile_at;
using testing::one_output;

// audio_in → audio_out, or the output alone.
struct Through {
  GraphBuilder builder{nodes::shared_registry()};
  NodeId in, out;
  explicit Through(bool with_input = true) {
    out = *builder.add("audio_out");
    if (!with_input) return;
    in = *builder.add("audio_in");
    EXPECT_TRUE(builder.connect_in(kRootId, {in, "out"}, {out, "in"}).has_value());
  }
};

FakeDeviceSpec mic(std::string name, uint16_t channels = 2, uint32_t rate = 48000) {
  return {.name = std::move(name), .output = false, .input = true, .default_output = std::nullopt,
          .default_input = StreamConfig{channels, rate}};
}

struct InputRig {
  FakeLayer layer;
  samples::NoSamples samples;
  std::unique_ptr<Audio> audio;

  std::unique_ptr<Audio>& start(Through& patch, uint32_t rate = 48000,
                                std::optional<std::string> input = std::nullopt) {
    one_output(layer, "Out", rate);
    StartInputs in;
    in.builder = &patch.builder;
    in.registry = &nodes::shared_registry();
    in.samples = &samples;
    in.devices = &layer;
    in.input_device = std::move(input);
    auto started = Audio::start(in);
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
    if (started) audio = std::move(*started);
    return audio;
  }
  void render(size_t frames) { layer.last_output()->render(frames); }
  std::pair<float, float> out_frame(size_t i) const {
    auto b = layer.last_output()->buffer();
    return {b[2 * i], b[2 * i + 1]};
  }
};

TEST(AudioInput, OpensWithAnInputBlockAndCarriesItsFramesToTheOutput) {
  Through patch;
  InputRig rig;
  rig.layer.add(mic("Mic", 1), false, true);
  ASSERT_TRUE(rig.start(patch));
  EXPECT_EQ(rig.audio->input_status(), "listening to Mic");
  EXPECT_EQ(rig.audio->input_name(), "Mic");
  auto* stream = rig.layer.last_input();
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->running());
  EXPECT_EQ(stream->config().sample_rate, 48000u);
  // A mono device sounds on both sides of the output.
  std::vector<float> mono(64);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.01f * float(i + 1);
  stream->capture(mono);
  rig.render(64);
  for (size_t i = 0; i < 64; ++i) {
    const auto [l, r] = rig.out_frame(i);
    ASSERT_FLOAT_EQ(l, mono[i]) << i;
    ASSERT_FLOAT_EQ(r, mono[i]) << i;
  }
  // An underrun sounds as silence.
  rig.render(64);
  EXPECT_EQ(rig.out_frame(0).first, 0.0f);
}

TEST(AudioInput, FollowsThePlanAndTheDeviceSetting) {
  Through without(false), with;
  InputRig rig;
  rig.layer.add(mic("Mic"), false, true);
  rig.layer.add(mic("Mic 2", 1));
  ASSERT_TRUE(rig.start(without));
  EXPECT_EQ(rig.layer.last_input(), nullptr);
  EXPECT_EQ(rig.audio->input_status(), kNoAudioIn);

  // The first plan with an input block opens the default device.
  ASSERT_TRUE(rig.audio->swap_plan(compile_at(with.builder, 48000)));
  EXPECT_EQ(rig.audio->take_input_notice(), "listening to Mic");
  ASSERT_NE(rig.layer.last_input(), nullptr);
  rig.render(64);
  EXPECT_EQ(rig.audio->input_rings().hand_over.size(), 0u);

  // A new device setting closes the old stream and opens the new device at once.
  EXPECT_EQ(rig.layer.last_input()->config().channels, 2u);
  rig.audio->change_input_device("Mic 2");
  ASSERT_NE(rig.layer.last_input(), nullptr);
  EXPECT_EQ(rig.layer.last_input()->config().channels, 1u);  // Mic 2's stream
  EXPECT_EQ(rig.audio->input_name(), "Mic 2");
  EXPECT_EQ(rig.audio->take_input_notice(), "listening to Mic 2");
  EXPECT_EQ(rig.audio->input_rings().hand_over.size(), 2u);  // none, then the new ring
  rig.render(64);
  EXPECT_EQ(rig.audio->drain_retired() >= 1, true);  // the old ring came back and is freed here

  // The input block leaves: the input closes and says so.
  ASSERT_TRUE(rig.audio->swap_plan(compile_at(without.builder, 48000)));
  EXPECT_EQ(rig.layer.last_input(), nullptr);
  EXPECT_EQ(rig.audio->input_name(), std::nullopt);
  EXPECT_EQ(rig.audio->take_input_notice(), std::string(kNoAudioIn));
  // ... and a plan without one changes nothing further.
  ASSERT_TRUE(rig.audio->swap_plan(compile_at(without.builder, 48000)));
  EXPECT_EQ(rig.audio->take_input_notice(), std::nullopt);
  // It comes back with the next plan that has one.
  ASSERT_TRUE(rig.audio->swap_plan(compile_at(with.builder, 48000)));
  EXPECT_EQ(rig.audio->take_input_notice(), "listening to Mic 2");
}

TEST(AudioInput, RunsAtTheOutputRate) {
  Through patch;
  InputRig rig;
  // The device's default is 48 kHz; its float range covers the output's 44.1 kHz.
  FakeDeviceSpec spec = mic("Mic", 2, 48000);
  spec.input_ranges = {ConfigRange{2, 8000, 96000, SampleFormat::F32}};
  rig.layer.add(spec, false, true);
  ASSERT_TRUE(rig.start(patch, 44100));
  ASSERT_NE(rig.layer.last_input(), nullptr);
  EXPECT_EQ(rig.layer.last_input()->config().sample_rate, 44100u);
}

TEST(AudioInput, AFailedOpenSaysWhyAndLeavesTheInputClosed) {
  const std::string tail = ") \u2014 the patch is silent";
  struct Case {
    const char* what;
    std::vector<FakeDeviceSpec> devices;  // the first is the default input
    std::optional<std::string> configured;
    std::string status;
  };
  FakeDeviceSpec zero = mic("Mic", 0);
  FakeDeviceSpec denied = mic("Mic");
  denied.refuse_open = "Permission denied";
  FakeDeviceSpec no_start = mic("Mic");
  no_start.refuse_start = "device busy";
  FakeDeviceSpec slow = mic("Mic", 2, 22050);
  slow.input_ranges = {ConfigRange{2, 8000, 22050, SampleFormat::F32}};
  FakeDeviceSpec ints = mic("Mic");
  ints.default_input = StreamConfig{2, 48000, SampleFormat::I16};
  const Case cases[] = {
      {"no channels", {zero}, std::nullopt, "no audio input (the input device reports no channels" + tail},
      {"no input device", {}, std::nullopt, "no audio input (no default audio input device" + tail},
      {"a device that is not there", {mic("Mic")}, "USB", "no audio input (input device \"USB\" not found" + tail},
      {"permission denied", {denied}, std::nullopt, "no audio input (audio device error: Permission denied" + tail},
      {"a stream that cannot start", {no_start}, std::nullopt, "no audio input (audio device error: device busy" + tail},
      {"not at the output's rate", {slow}, std::nullopt, "no audio input (the device cannot run at 48000 Hz" + tail},
      {"no float samples", {ints}, std::nullopt, "no audio input (unsupported sample format I16" + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Through patch;
    InputRig rig;
    for (size_t i = 0; i < c.devices.size(); ++i) rig.layer.add(c.devices[i], false, i == 0);
    ASSERT_TRUE(rig.start(patch, 48000, c.configured));
    EXPECT_EQ(rig.audio->input_status(), c.status);
    EXPECT_EQ(rig.audio->input_name(), std::nullopt);
    EXPECT_EQ(rig.layer.last_input(), nullptr);
    EXPECT_TRUE(rig.audio->input_rings().hand_over.empty());
  }
}

TEST(AudioInput, AFullHandOverRingDropsTheNewStream) {
  Through without(false), with;
  InputRig rig;
  rig.layer.add(mic("Mic"), false, true);
  ASSERT_TRUE(rig.start(without));
  auto& hand_over = rig.audio->input_rings().hand_over;
  while (!hand_over.full()) ASSERT_TRUE(hand_over.push(input::Capture{}));
  ASSERT_TRUE(rig.audio->swap_plan(compile_at(with.builder, 48000)));
  EXPECT_EQ(rig.audio->take_input_notice(), "the audio thread did not take the input");
  EXPECT_EQ(rig.layer.last_input(), nullptr);
  EXPECT_EQ(rig.audio->input_name(), std::nullopt);
  // Once the audio thread took what waited, the next swap opens it.
  rig.render(64);
  rig.audio->drain_retired();
  ASSERT_TRUE(rig.audio->swap_plan(compile_at(with.builder, 48000)));
  EXPECT_EQ(rig.audio->take_input_notice(), "listening to Mic");
}

TEST(AudioInput, InputStreamErrorsGoToStandardError) {
  Through patch;
  InputRig rig;
  rig.layer.add(mic("Mic"), false, true);
  ASSERT_TRUE(rig.start(patch));
  ::testing::internal::CaptureStderr();
  rig.layer.last_input()->fail("overrun");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "audio input stream error: overrun\n");
}

}  // namespace
}  // namespace vesk::gui::audio
