// Audio restarts of the application object over the scripted device layer: the status line, the
// editor alone without a device, and what survives a restart.
#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "dorvek_midi/fake.hpp"
#include "gui_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_shipped/default_patch.hpp"

namespace vesk::gui {
namespace {

using dorvek::audio::FakeLayer;
using testing::one_output;
using testing::put;
using testing::ScratchHome;

// The application over a scripted device layer and a fake MIDI system. Members are destroyed in
// reverse order, so app, declared last, goes first, while the layer and the editor it was handed
// still exist.
struct RestartRig {
  ScratchHome home;
  editor::shell::SharedEditor shared{std::make_unique<editor::Editor>(
      default_patch::empty_grid(nodes::shared_registry()), nodes::shared_registry(), home.storage)};
  std::shared_ptr<GestureDeck> deck = std::make_shared<GestureDeck>();
  FakeLayer layer;
  std::shared_ptr<dorvek::midi::FakeMidiSystem> midi = std::make_shared<dorvek::midi::FakeMidiSystem>();
  std::unique_ptr<App> app;

  // Starts no audio, so a test can still add devices or write the config before it calls
  // restart_audio. Returning the member by reference lets that call be chained.
  std::unique_ptr<App>& make() {
    app = App::base(shared, deck, std::make_shared<Transport>(), nodes::shared_registry(), OpenPatch{});
    app->use_devices(layer);
    app->use_midi(midi);
    return app;
  }
};

TEST(Restart, StatusLines) {
  struct Case {
    const char* what;
    uint32_t rate;
    std::string config;
    std::string status;
  };
  // The expected line is built in a fixed order: device and rate, the MIDI part, a routing warning
  // if there is one, then the closing hint.
  const std::string tail = " \u2014 no MIDI input";
  const std::string end = " \u2014 drag knobs, drag nodes";
  const Case cases[] = {
      {"at 48 kHz", 48000, "", "Out @ 48000 Hz" + tail + end},
      {"at 44.1 kHz", 44100, "", "Out @ 44100 Hz" + tail + end},
      {"port 0 on a device that is not there", 48000, "[[audio_out]]\nport = \"0\"\ndevice = \"X\"\nchannel = 0\n",
       "Out @ 48000 Hz" + tail + " \u2014 port 0 \u2192 X: no such device; using the default" + end},
      {"a row for no port", 48000, "[[audio_out]]\nport = \"cue\"\ndevice = \"Out\"\nchannel = 0\n",
       "Out @ 48000 Hz" + tail + " \u2014 binding for port cue: no such root port" + end},
      {"the configured device", 48000, "output_device = \"Other\"\n", "Other @ 48000 Hz" + tail + end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestartRig rig;
    one_output(rig.layer, "Out", c.rate);
    // The second device is opened only by the last case, whose config names it. The other cases
    // show that its mere presence does not change the choice.
    one_output(rig.layer, "Other", c.rate, 2, false);
    put(rig.home.config(), c.config);
    rig.make()->restart_audio();
    ASSERT_NE(rig.app->audio(), nullptr);
    EXPECT_EQ(rig.app->status().text, c.status);
    // The opened rate has to reach the deck and the editor as well as the status line, which is
    // why the 44.1 kHz case matters here too.
    EXPECT_EQ(rig.deck->sample_rate(), static_cast<float>(c.rate));
    EXPECT_TRUE(rig.deck->tap().hosted());
    EXPECT_EQ(rig.shared.lock()->sample_rate, static_cast<float>(c.rate));
    const auto& rig_out = rig.shared.lock()->output_rig;
    ASSERT_TRUE(rig_out);
    EXPECT_EQ(rig_out->devices, (std::vector<std::string>{"Out", "Other"}));
    // The active entry pairs the name of the device that was really opened with its channel count,
    // 2.
    EXPECT_EQ(rig_out->active, std::make_optional(std::make_pair(rig.app->audio()->device_name(), 2u)));
  }
}

TEST(Restart, WithoutADeviceTheEditorRunsAlone) {
  RestartRig rig;
  rig.make()->host_link(false);
  rig.app->restart_audio();
  EXPECT_EQ(rig.app->audio(), nullptr);
  EXPECT_EQ(rig.app->status().text, "no audio (no default audio output device) \u2014 UI only");
  // Without a device the deck has neither a rate nor a transport, and its tap has no host, so
  // nothing in it refers to a stream that does not exist.
  EXPECT_EQ(rig.deck->sample_rate(), std::nullopt);
  EXPECT_EQ(rig.deck->transport(), nullptr);
  EXPECT_FALSE(rig.deck->tap().hosted());
  const FrameOut out = rig.app->frame();
  // A frame asks to be redrawn after 50 ms while no audio runs and after 33 ms once it does, as
  // the second half shows.
  EXPECT_EQ(out.redraw_after, std::chrono::milliseconds(50));
  EXPECT_EQ(rig.shared.lock()->gauges.audio_running, 0u);
  // A device that comes back is found by the next restart.
  one_output(rig.layer);
  rig.app->restart_audio();
  ASSERT_NE(rig.app->audio(), nullptr);
  EXPECT_EQ(rig.app->frame().redraw_after, std::chrono::milliseconds(33));
  EXPECT_EQ(rig.shared.lock()->gauges.audio_running, 1u);
}

TEST(Restart, TheTransportAndMacrosSurviveAndTheNewTransportReachesEveryHolder) {
  RestartRig rig;
  one_output(rig.layer);
  rig.make()->host_link(false);
  rig.app->restart_audio();
  ASSERT_NE(rig.app->audio(), nullptr);
  // This copy keeps the old transport alive across the restart, so the inequality below compares
  // two live objects and cannot be upset by a reused address.
  std::shared_ptr<Transport> before = rig.app->transport();
  before->set_bpm(97.0f);
  before->set_playing(false);
  ASSERT_TRUE(before->set_time_signature(7, 8));
  std::array<float, MacroBank::kSlots> macros{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  rig.shared.lock()->macros->set_values(macros);

  rig.app->restart_audio();
  ASSERT_NE(rig.app->audio(), nullptr);
  const std::shared_ptr<Transport>& after = rig.app->transport();
  EXPECT_NE(after, before);
  // A restart makes a new transport, carries tempo, play state and time signature over, and hands
  // the same object to the application, the audio side and the deck. A holder left with the old
  // one would follow a clock that nothing drives.
  EXPECT_EQ(after, rig.app->audio()->transport());
  EXPECT_EQ(after->tempo(), 97.0f);
  EXPECT_FALSE(after->playing());
  EXPECT_EQ(after->time_signature().numerator, 7);
  EXPECT_EQ(after->time_signature().denominator, 8);
  EXPECT_EQ(rig.deck->transport(), after);
  EXPECT_EQ(rig.shared.lock()->macros->values(), macros);

  // A failed start keeps the old transport and its settings.
  rig.layer.refuse_listing("gone");
  rig.app->restart_audio();
  EXPECT_EQ(rig.app->audio(), nullptr);
  EXPECT_EQ(rig.app->status().text, "no audio (audio device error: gone) \u2014 UI only");
  EXPECT_EQ(rig.app->transport(), after);
  EXPECT_EQ(rig.app->transport()->tempo(), 97.0f);
}

TEST(Restart, TheFrameFreesWhatTheAudioThreadGaveBack) {
  RestartRig rig;
  one_output(rig.layer);
  rig.make()->restart_audio();
  audio::Audio* audio = rig.app->audio();
  ASSERT_NE(audio, nullptr);
  // The new plan only waits in a queue at this point, and the old one stays in use until a
  // callback runs.
  EXPECT_TRUE(audio->swap_plan(testing::compile_at(rig.shared.lock()->builder, 48000)));
  // One rendered block takes up the new plan and puts the replaced one on the retired queue. The
  // next frame empties that queue, so the plan is freed away from the audio callback.
  rig.layer.last_output()->render(64);
  EXPECT_EQ(audio->rings().retired_plans.size(), 1u);
  rig.app->frame();
  EXPECT_EQ(audio->rings().retired_plans.size(), 0u);
}

}  // namespace
}  // namespace vesk::gui
