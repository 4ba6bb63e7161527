// The application's audio through a real stream: a JACK server of the test's own (`jackd -d
// dummy`), the tone patch played through the default device, the output recorded with jack_rec.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "gui_fixture.hpp"
#include "jack_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_gui/app.hpp"

namespace vesk::gui {
namespace {

using namespace std::chrono_literals;
using testing::CallbackTally;
using testing::JackServer;
using testing::ScratchHome;
using testing::TonePatch;

constexpr double kRate = 48000;

// The tone patch in an application object whose audio runs on the machine's device layer.
struct PlayingApp {
  ScratchHome home;
  TonePatch patch;
  ParamRef gain = patch.gain();
  NodeId osc = patch.osc;
  editor::shell::SharedEditor shared{
      std::make_unique<editor::Editor>(std::move(patch.builder), nodes::shared_registry(), home.storage)};
  std::unique_ptr<App> app = App::base(shared, std::make_shared<GestureDeck>(), std::make_shared<Transport>(),
                                       nodes::shared_registry(), OpenPatch{});
};

// Starts the application's audio; a client of a JACK server that other servers on the machine
// keep busy is now and then refused, so a start is tried three times.
void start_playing(App& app) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    app.restart_audio();
    if (app.audio() != nullptr) return;
    std::this_thread::sleep_for(200ms);
  }
}

struct Reading {
  double hz = 0;
  double rms = 0;
};

// The frequency by rising zero crossings and the RMS level, after the first quarter second. A
// loaded machine may drop a period now and then, so both are medians: of the spans between
// crossings (each counted only after the signal went below a quarter of its peak), and of the RMS
// over windows of 110 whole cycles of 440 Hz.
Reading read_tone(const std::vector<float>& samples) {
  const size_t skip = static_cast<size_t>(kRate / 4);
  Reading r;
  if (samples.size() <= skip + 1) return r;
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  float peak = 0;
  for (size_t i = skip; i < samples.size(); ++i) peak = std::max(peak, std::abs(samples[i]));
  const float low = -0.25f * peak;
  std::vector<double> spans;
  std::optional<double> last;
  bool armed = false;
  for (size_t i = skip + 1; i < samples.size(); ++i) {
    if (samples[i] < low) armed = true;
    if (armed && samples[i - 1] < 0 && samples[i] >= 0) {
      const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
      if (last) spans.push_back(at - *last);
      last = at;
      armed = false;
    }
  }
  if (const double span = median(spans); span > 0) r.hz = kRate / span;
  constexpr size_t kWindow = 12000;  // 110 cycles of 440 Hz at 48 kHz
  std::vector<double> levels;
  for (size_t start = skip; start + kWindow <= samples.size(); start += kWindow) {
    double sum = 0;
    for (size_t i = start; i < start + kWindow; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    levels.push_back(std::sqrt(sum / kWindow));
  }
  r.rms = median(levels);
  return r;
}

TEST(JackStream, PlaysTheToneAndAKnobWriteThroughTheRingHalvesIt) {
  JackServer jack;
  if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
  jack.take([&] {
    PlayingApp play;
    start_playing(*play.app);
    ASSERT_NE(play.app->audio(), nullptr) << play.app->status().text;
    EXPECT_TRUE(play.app->status().text.starts_with("JACK: system @ 48000 Hz \u2014 ")) << play.app->status().text;
    const std::vector<std::string> ports = jack.ports("vesk:outport");
    ASSERT_EQ(ports.size(), 2u);

    const auto file = play.home.path / "full.wav";
    ASSERT_TRUE(jack.record(ports, 2.0, file));
    auto full = testing::read_wav(file);
    ASSERT_TRUE(full && full->size() == 2);
    const Reading left = read_tone((*full)[0]), right = read_tone((*full)[1]);
    EXPECT_NEAR(left.hz, 440.0, 1.0);
    EXPECT_NEAR(right.hz, 440.0, 1.0);
    EXPECT_NEAR(left.rms, 1.0 / std::sqrt(2.0), 0.01 / std::sqrt(2.0));
    EXPECT_NEAR(right.rms, left.rms, 0.01 * left.rms);

    ASSERT_TRUE(play.app->audio()->rings().params.push(ParamWrite{play.gain, 0.5f}));
    // Recorded once the callback has taken the write from the ring.
    for (int i = 0; i < 2000 && play.app->audio()->rings().params.size() > 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(play.app->audio()->rings().params.size(), 0u) << "the callback never took the knob write";
    const auto half_file = play.home.path / "half.wav";
    ASSERT_TRUE(jack.record(ports, 1.0, half_file));
    auto half = testing::read_wav(half_file);
    ASSERT_TRUE(half && half->size() == 2);
    const Reading halved = read_tone((*half)[0]);
    EXPECT_NEAR(halved.hz, 440.0, 1.0);
    EXPECT_NEAR(halved.rms / left.rms, 0.5, 0.005);
  });
}

// What the callback thread did between the entry and the exit of its callbacks.
std::atomic<size_t> g_callbacks{0};
CallbackTally g_tally;

void count_callback(bool entering) noexcept { testing::tally(entering, g_tally, g_callbacks); }
// The callbacks before the tally: the first ones set up what their thread keeps.
std::atomic<size_t> g_warm_callbacks{0};
void count_warm_callback(bool entering) noexcept { g_warm_callbacks += entering ? 0 : 1; }

TEST(JackStream, TheCallbackAllocatesFreesAndLocksNothingUnderLoad) {
  JackServer jack;
  if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
  jack.take([&] {
    g_callbacks = 0;
    g_tally.allocations = g_tally.frees = g_tally.locks = 0;
    PlayingApp play;
    start_playing(*play.app);
    audio::Audio* audio = play.app->audio();
    ASSERT_NE(audio, nullptr) << play.app->status().text;
    const Edge cable = play.shared.lock()->builder.doc().edges.front();
    auto osc_ring = audio->take_osc_ring();
    g_warm_callbacks = 0;
    audio::Audio::set_hook(&count_warm_callback);
    for (int i = 0; i < 1000 && g_warm_callbacks.load() < 4; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(g_warm_callbacks.load(), 4u) << "the callback never ran";  // past the first callbacks

    audio::Audio::set_hook(&count_callback);
    size_t swaps = 0, step = 0;
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end) {
      ++step;
      if (step % 10 == 0) {
        auto plan = testing::compile_at(play.shared.lock()->builder, 48000);
        swaps += audio->swap_plan(std::move(plan)) ? 1 : 0;
      }
      const float value = (step % 2) ? 0.5f : 0.75f;
      CallbackRings& rings = audio->rings();
      (void)rings.params.push(ParamWrite{play.gain, value});
      (void)rings.amounts.push(AmountWrite{cable, value});
      audio->launches().send(LaunchCommand{launch_kind::kOn, 0, play.osc, 0, false});
      NoteCommand on;
      on.note.key = static_cast<uint8_t>(60 + step % 12);
      NoteCommand off = on;
      off.kind = NoteCommand::Kind::Off;
      (void)rings.notes.push(on);
      (void)rings.notes.push(off);
      (void)audio->midi_actions().push(MidiAction::of_param({play.gain, value}));
      (void)osc_ring->push(MidiAction::of_note(on));
      (void)osc_ring->push(MidiAction::of_note(off));
      play.app->frame();  // frees what came back
      std::this_thread::sleep_for(2ms);
    }
    audio::Audio::set_hook(nullptr);
    std::this_thread::sleep_for(20ms);
    EXPECT_GT(swaps, 10u);
    EXPECT_GT(g_callbacks.load(), 50u);  // 2 s of 256-frame periods is 375
    EXPECT_EQ(g_tally.allocations.load(), 0u);
    EXPECT_EQ(g_tally.frees.load(), 0u);
    EXPECT_EQ(g_tally.locks.load(), 0u);
  });
}

TEST(JackStream, AServerThatDiesIsReportedOnceAndTheNextRestartRunsWithoutAudio) {
  JackServer jack;
  if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
  jack.take([&] {
    PlayingApp play;
    start_playing(*play.app);
    ASSERT_NE(play.app->audio(), nullptr) << play.app->status().text;
    jack.stop();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 40; ++i) {
      play.app->frame();
      std::this_thread::sleep_for(25ms);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    size_t reports = 0;
    for (size_t at = err.find("audio stream error: "); at != std::string::npos;
         at = err.find("audio stream error: ", at + 1))
      ++reports;
    EXPECT_EQ(reports, 1u) << err;
    EXPECT_NE(play.app->audio(), nullptr);  // the program keeps its audio until a restart
    play.app->restart_audio();
    EXPECT_EQ(play.app->audio(), nullptr);
    EXPECT_TRUE(play.app->status().text.starts_with("no audio (")) << play.app->status().text;
    EXPECT_TRUE(play.app->status().text.ends_with(") \u2014 UI only")) << play.app->status().text;
  });
}

}  // namespace
}  // namespace vesk::gui
