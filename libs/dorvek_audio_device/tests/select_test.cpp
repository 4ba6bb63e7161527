// Device selection over the scripted layer: names, defaults, configurations and the refusal texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dorvek_audio_device/device.hpp"
#include "dorvek_audio_device/fake.hpp"

namespace dorvek::audio {
namespace {

// Each test scripts a FakeLayer with devices, hands it to the selection functions and compares
// what comes back. One table checks refusals by their exact text. The other tests look at the
// fields of an error, repeated and absent names, how an input rate is met, and a stream driven by
// hand through last_output(). Every layer is local to its test or table row, so no devices carry
// over.
constexpr SampleFormat F32 = SampleFormat::F32;

// One table row: `rig` fills a fresh layer, then `run` queries that same layer, and the text it
// yields is compared with `refusal`.
struct SelectCase {
  const char* what;
  std::function<void(FakeLayer&)> rig;
  std::function<std::optional<std::string>(FakeLayer&)> run;  // the refusal's text, or none
  std::optional<std::string> refusal;
};

// Turns a success into nullopt, so a row that unexpectedly succeeds fails the comparison instead
// of reading an error that is not there. The overload below does the same for configurations,
// which lets both result types share one table.
std::optional<std::string> refusal_of(const Result<Selected, Error>& r) {
  if (r) return std::nullopt;
  return r.error().text();
}
std::optional<std::string> refusal_of(const Result<StreamConfig, Error>& r) {
  if (r) return std::nullopt;
  return r.error().text();
}

// Rows that go on to a configuration dereference the selection at once, so their rig must add a
// device that the selection finds.
TEST(Select, RefusalsAndPicks) {
  const SelectCase cases[] = {
      {"a name differing only in case", [](FakeLayer& l) { l.add({.name = "out"}, true); },
       [](FakeLayer& l) { return refusal_of(select_output("Out", l)); }, "output device \"Out\" not found"},
      {"a name with an extra space", [](FakeLayer& l) { l.add({.name = "Out"}, true); },
       [](FakeLayer& l) { return refusal_of(select_output("Out ", l)); }, "output device \"Out \" not found"},
      {"no output at all", [](FakeLayer&) {}, [](FakeLayer& l) { return refusal_of(select_output(std::nullopt, l)); },
       "no default audio output device"},
      {"no input at all", [](FakeLayer& l) { l.add({.name = "Out"}, true); },
       [](FakeLayer& l) { return refusal_of(select_input(std::nullopt, l)); }, "no default audio input device"},
      {"an input name among outputs only", [](FakeLayer& l) { l.add({.name = "Out"}, true); },
       [](FakeLayer& l) { return refusal_of(select_input("Out", l)); }, "input device \"Out\" not found"},
      {"the layer throws while listing", [](FakeLayer& l) { l.refuse_listing("backend gone"); },
       [](FakeLayer& l) { return refusal_of(select_output(std::nullopt, l)); }, "audio device error: backend gone"},
      {"the default output is I16",
       [](FakeLayer& l) { l.add({.name = "Out", .default_output = StreamConfig{2, 48000, SampleFormat::I16}}, true); },
       [](FakeLayer& l) { return refusal_of(default_f32_output_config(*select_output(std::nullopt, l)->device)); },
       "unsupported sample format I16"},
      {"the layer throws asking the output configuration",
       [](FakeLayer& l) { l.add({.name = "Out", .refuse_config = "device busy"}, true); },
       [](FakeLayer& l) { return refusal_of(default_f32_output_config(*select_output("Out", l)->device)); },
       "audio device error: device busy"},
      {"an input offering only I16",
       [](FakeLayer& l) {
         // The I16 range covers 48000, so the rate is not the obstacle and the refusal has to name
         // the format. The trailing `false, true` makes this the default input, not the default
         // output.
         l.add({.name = "Mic", .output = false, .input = true, .default_input = StreamConfig{1, 48000, SampleFormat::I16},
                .input_ranges = {{1, 8000, 96000, SampleFormat::I16}}},
               false, true);
       },
       [](FakeLayer& l) { return refusal_of(f32_input_config(*select_input(std::nullopt, l)->device, 48000)); },
       "unsupported sample format I16"},
      {"an input with float ranges not covering the rate",
       [](FakeLayer& l) {
         // The format is right here, but both the default and the only range sit at 44100, so the
         // refusal names the rate instead.
         l.add({.name = "Mic", .output = false, .input = true, .default_input = StreamConfig{2, 44100, F32},
                .input_ranges = {{2, 44100, 44100, F32}}},
               false, true);
       },
       [](FakeLayer& l) { return refusal_of(f32_input_config(*select_input("Mic", l)->device, 48000)); },
       "the device cannot run at 48000 Hz"},
      {"an input without a default configuration or ranges",
       [](FakeLayer& l) { l.add({.name = "Mic", .output = false, .input = true}, false, true); },
       [](FakeLayer& l) { return refusal_of(f32_input_config(*select_input("Mic", l)->device, 48000)); },
       "unsupported sample format I16"},
      {"the layer throws listing input ranges",
       [](FakeLayer& l) {
         // The default runs at 44100, not the requested 48000, so it cannot answer alone and the
         // error from listing the ranges surfaces.
         l.add({.name = "Mic", .output = false, .input = true, .default_input = StreamConfig{2, 44100, F32},
                .refuse_ranges = "no ranges"},
               false, true);
       },
       [](FakeLayer& l) { return refusal_of(f32_input_config(*select_input("Mic", l)->device, 48000)); },
       "audio device error: no ranges"},
  };
  for (const SelectCase& c : cases) {
    // The expectation sits in a loop, so the trace is what tells which row failed.
    SCOPED_TRACE(c.what);
    FakeLayer layer;
    c.rig(layer);
    EXPECT_EQ(c.run(layer), c.refusal);
  }
}

TEST(Select, NoDefaultInputIsTheInputVariant) {
  FakeLayer layer;
  auto r = select_input(std::nullopt, layer);
  // Stops the test on a success, since error() may only be read from a refusal.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::NoDefaultDevice);
  EXPECT_EQ(r.error().direction(), Direction::Input);
}

TEST(Select, ExactNameFirstMatchAndDefaultNames) {
  FakeLayer layer;
  layer.add({.name = "Speakers", .default_output = StreamConfig{6, 44100, F32}});
  layer.add({.name = std::nullopt}, true);
  layer.add({.name = "Speakers", .default_output = StreamConfig{2, 96000, F32}});
  layer.add({.name = "Mic", .output = false, .input = true}, false, false);
  // Repeated names are both kept, while the unnamed default output and the input-only device are
  // left out.
  EXPECT_EQ(output_device_names(layer), (std::vector<std::string>{"Speakers", "Speakers"}));
  EXPECT_EQ(input_device_names(layer), (std::vector<std::string>{"Mic"}));

  auto named = select_output("Speakers", layer);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "Speakers");
  EXPECT_EQ(default_f32_output_config(*named->device)->channels, 6);  // the first of that name

  auto fallback = select_output(std::nullopt, layer);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->name, "output");  // a default the layer cannot name
}

TEST(Select, InputConfigurations) {
  FakeLayer layer;
  // The default runs at 44,100; a float range covering 48,000 opens at 48,000 with its channels.
  layer.add({.name = "Interface", .output = false, .input = true, .default_input = StreamConfig{2, 44100, F32},
             .input_ranges = {{1, 8000, 32000, F32}, {4, 44100, 96000, F32}, {8, 8000, 192000, F32}}},
            false, true);
  auto device = select_input(std::nullopt, layer);
  ASSERT_TRUE(device);
  auto at48 = f32_input_config(*device->device, 48000);
  ASSERT_TRUE(at48);
  // The first range ends at 32000. The 4 and 8 channel ranges both cover 48000, and the one listed
  // earlier supplies the channels.
  EXPECT_EQ(*at48, (StreamConfig{4, 48000, F32}));
  // The default itself when it already runs at the rate.
  auto at44 = f32_input_config(*device->device, 44100);
  ASSERT_TRUE(at44);
  // Two ranges also cover 44100, with 4 and 8 channels, yet the default's 2 channels win.
  EXPECT_EQ(*at44, (StreamConfig{2, 44100, F32}));
}

TEST(FakeStreams, RenderReachesTheStepAndErrorsReachTheirs) {
  FakeLayer layer;
  layer.add({.name = "Out", .default_output = StreamConfig{2, 48000, F32}}, true);
  auto out = select_output(std::nullopt, layer);
  ASSERT_TRUE(out);
  // The callbacks capture `seen` and `error` by reference, so both are declared before the stream
  // and outlive it.
  size_t seen = 0;
  std::string error;
  auto stream = out->device->open_output(
      {2, 48000, F32}, [&](std::span<float> buf, size_t frames, const StreamInstants&) { seen += frames; buf[0] = 1; },
      [&](const std::string& text) { error = text; });
  ASSERT_TRUE(stream);
  layer.last_output()->render(64);
  EXPECT_EQ(seen, 0u);  // not started
  ASSERT_TRUE((*stream)->start());
  layer.last_output()->render(64);
  // Exactly 64, not 128: the render before start() added nothing.
  EXPECT_EQ(seen, 64u);
  EXPECT_EQ(layer.last_output()->buffer()[0], 1.0f);
  layer.last_output()->fail("xrun", true);
  EXPECT_EQ(error, "xrun");
  EXPECT_FALSE((*stream)->running());
  // Resets the pointer held inside the result, not the result itself. The layer then reports no
  // last output, so a pointer taken from last_output() must not be kept past this.
  stream->reset();
  EXPECT_EQ(layer.last_output(), nullptr);
}

}  // namespace
}  // namespace dorvek::audio
