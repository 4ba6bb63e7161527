// The audio input through a real stream: a JACK server of the test's own, jack_metro's clicks
// into the application's input ports and out of its output through a patch whose audio input
// feeds the output, the input ports following the patch's input block, the output unbroken by a
// recompile, and the input and output callbacks allocating, freeing and locking nothing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "gui_fixture.hpp"
#include "input_app.hpp"
#include "jack_fixture.hpp"
#include "dorvek_audio_device/device.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"

// A namespace of the file's own: the tests compile as one unit, beside files with helpers of these names.
namespace vesk::gui::jack_input_tests {
namespace {

using namespace std::chrono_literals;
using testing::CallbackTally;
using testing::JackServer;
using testing::on_path;
using testing::ScratchHome;

// jack_metro at 120 BPM as the client "metro", stopped when the value goes.
class Metronome {
 public:
  std::string start() {
    if (!on_path("jack_metro") || !on_path("jack_connect")) return "jack_metro not found (jackd2)";
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) return "jack_metro could not be started (fork failed)";
    if (pid_ == 0) {
      (void)::freopen("/dev/null", "w", stdout);
      (void)::freopen("/dev/null", "w", stderr);
      ::execlp("jack_metro", "jack_metro", "-n", "metro", "-b", "120", "-A", "0.5", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return {};
  }
  ~Metronome() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// A patch in an application object whose audio runs on the machine's device layer: an audio
// input into the output, or (without) the output alone.
struct InputApp : testing::InputApp {
  NodeId block_of(std::string_view kind) {
    auto editor = shared.lock();
    for (const auto& [id, node] : editor->builder.doc().nodes)
      if (node.kind == kind) return id;
    return kRootId;
  }
  // Removes the input block, or adds it back into the output; then the recompile.
  void set_input_block(bool present) {
    {
      auto editor = shared.lock();
      GraphBuilder& b = editor->builder;
      if (present) {
        const NodeId in = *b.add("audio_in");
        EXPECT_TRUE(b.connect_in(kRootId, {in, "out"}, {block_of_in(b, "audio_out"), "in"}).has_value());
      } else {
        EXPECT_TRUE(b.apply(cmd::RemoveNode{block_of_in(b, "audio_in")}));
      }
    }
    app->recompile_and_swap();
  }
  static NodeId block_of_in(const GraphBuilder& b, std::string_view kind) {
    for (const auto& [id, node] : b.doc().nodes)
      if (node.kind == kind) return id;
    return kRootId;
  }
};

// Starts the application's audio; a client of a JACK server that other servers on the machine
// keep busy is now and then refused, so a start is tried three times.
void start_playing(App& app) {
  for (int attempt = 0; attempt < 3 && app.audio() == nullptr; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(200ms);
    app.restart_audio();
  }
}

// A loaded machine may drop a period of a recording now and then; a fault of the program shows
// in every take, so a check passes when one of three takes holds.
constexpr int kTakes = 3;

// Where each click begins: the first sample above the threshold after at least `quiet` frames
// below it.
std::vector<size_t> onsets(const std::vector<float>& samples, float threshold = 0.05f, size_t quiet = 4800) {
  std::vector<size_t> out;
  size_t below = quiet;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) > threshold) {
      if (below >= quiet) out.push_back(i);
      below = 0;
    } else {
      ++below;
    }
  }
  return out;
}

TEST(JackInput, TheMetronomesClicksComeOutWithinTheInputsDelay) {
  JackServer jack;
  if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
  jack.take([&] {
    Metronome metro;
    if (std::string skip = metro.start(); !skip.empty()) GTEST_SKIP() << skip;
    // jack_metro registers its port a moment after it starts (seconds on a busy machine).
    for (int i = 0; i < 500 && jack.ports("metro:").empty(); ++i) std::this_thread::sleep_for(20ms);
    const std::vector<std::string> clicks = jack.ports("metro:");
    ASSERT_EQ(clicks.size(), 1u);
    InputApp play;
    start_playing(*play.app);
    ASSERT_NE(play.app->audio(), nullptr) << play.app->status().text;
    ASSERT_EQ(play.app->audio()->input_name(), "JACK: system") << play.app->audio()->input_status();
    const std::vector<std::string> inputs = jack.ports("vesk:inport");
    ASSERT_EQ(inputs.size(), 2u);
    for (const std::string& port : inputs)
      ASSERT_EQ(std::system(("jack_connect " + testing::shell_quoted(clicks[0]) + " " + testing::shell_quoted(port) +
                             " >/dev/null 2>&1")
                                .c_str()),
                0);
    const std::vector<std::string> outputs = jack.ports("vesk:outport");
    ASSERT_EQ(outputs.size(), 2u) << play.app->status().text;
    constexpr size_t kBound = 1024 + 2 * 256;
    std::string missed;
    // Recorded again where a loaded machine dropped a period; a take whose client the server threw
    // off is the fixture's to take again.
    for (int take = 0; take < kTakes; ++take) {
      const auto file = play.home.path / ("clicks" + std::to_string(take) + ".wav");
      ASSERT_TRUE(jack.record({clicks[0], outputs[0], outputs[1]}, 2.5, file));
      auto heard = testing::read_wav(file);
      ASSERT_TRUE(heard && heard->size() == 3);
      const std::vector<size_t> put = onsets((*heard)[0]);
      ASSERT_GE(put.size(), 4u);  // a click every half second
      missed.clear();
      for (size_t side = 1; side <= 2; ++side) {
        const std::vector<size_t> got = onsets((*heard)[side]);
        for (size_t at : put) {
          if (at + kBound >= (*heard)[side].size()) continue;  // the recording ends first
          bool found = false;
          for (size_t g : got) found = found || (g >= at && g - at <= kBound);
          if (!found) missed += " " + std::to_string(at) + (side == 1 ? " (left)" : " (right)");
        }
      }
      if (missed.empty()) break;
    }
    EXPECT_EQ(missed, "") << "clicks not heard within " << kBound << " frames";
  });
}

TEST(JackInput, TheInputPortsFollowThePatchsInputBlock) {
  JackServer jack;
  if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
  // The input's ports at the start, the status line and the ports without the block, and both
  // again with it back. (A take whose client the server threw off is the fixture's to take again.)
  jack.take([&] {
    InputApp play;
    start_playing(*play.app);
    ASSERT_NE(play.app->audio(), nullptr) << play.app->status().text;
    EXPECT_EQ(jack.ports("vesk:inport").size(), 2u) << play.app->audio()->input_status();
    play.set_input_block(false);
    EXPECT_EQ(play.app->status().text, "no audio_in on the top grid \u2014 nothing is being captured");
    EXPECT_EQ(jack.ports("vesk:inport").size(), 0u);
    play.set_input_block(true);
    EXPECT_EQ(play.app->status().text, "listening to JACK: system") << play.app->audio()->input_status();
    EXPECT_EQ(jack.ports("vesk:inport").size(), 2u);
  });
}

TEST(JackInput, AStructuralEditMidRunLeavesNoGapInTheOutput) {
  JackServer jack;
  if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
  jack.take([&] {
    ScratchHome home;
    testing::TonePatch tone;
    editor::shell::SharedEditor shared{
        std::make_unique<editor::Editor>(std::move(tone.builder), nodes::shared_registry(), home.storage)};
    auto app = App::base(shared, std::make_shared<GestureDeck>(), std::make_shared<Transport>(),
                         nodes::shared_registry(), OpenPatch{});
    start_playing(*app);
    ASSERT_NE(app->audio(), nullptr) << app->status().text;
    const std::vector<std::string> outputs = jack.ports("vesk:outport");
    ASSERT_EQ(outputs.size(), 2u);
    const std::string status = app->status().text;
    size_t longest = 0;
    for (int take = 0; take < kTakes; ++take) {
      const auto file = home.path / ("edits" + std::to_string(take) + ".wav");
      std::thread record([&] { EXPECT_TRUE(jack.record({outputs[0]}, 1.5, file)); });
      std::this_thread::sleep_for(300ms);
      for (int i = 0; i < 5; ++i) {
        {
          auto editor = shared.lock();
          ASSERT_TRUE(editor->builder.add("sine_osc").has_value());
        }
        app->recompile_and_swap();
        app->frame();
        std::this_thread::sleep_for(150ms);
      }
      record.join();
      EXPECT_EQ(app->status().text, status);  // every edit compiled
      auto heard = testing::read_wav(file);
      ASSERT_TRUE(heard && heard->size() == 1);
      const std::vector<float>& left = (*heard)[0];
      ASSERT_GE(left.size(), 48000u);
      size_t run = 0;
      longest = 0;
      for (size_t i = 4800; i < left.size(); ++i) {  // past the recorder's own start
        run = left[i] == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      if (longest < 64) break;
    }
    EXPECT_LT(longest, 64u);
  });
}

using testing::connections;

// The program's own client among the devices of both directions (by name), if it is.
std::vector<std::string> own_devices() {
  std::vector<std::string> out;
  for (const std::vector<std::string>& names :
       {dorvek::audio::input_device_names(), dorvek::audio::output_device_names()})
    for (const std::string& name : names)
      if (name == "JACK: vesk") out.push_back(name);
  return out;
}

// A server whose only card plays: no default input, since the program's own output is no device.
// The input stays closed and says why, nothing feeds the program's input, and neither of the
// program's client is listed; a configured device that is another program's client is opened.
TEST(JackInput, OnAServerThatOnlyPlaysTheInputStaysClosedAndNothingFeedsIt) {
  JackServer jack;
  if (std::string skip = jack.start(48000, 256, 0); !skip.empty()) GTEST_SKIP() << skip;
  jack.take([&] {
    ASSERT_EQ(jack.ports("system:capture_").size(), 0u);
    InputApp play;
    start_playing(*play.app);
    ASSERT_NE(play.app->audio(), nullptr) << play.app->status().text;
    const std::string silent = "no audio input (no default audio input device) \u2014 the patch is silent";
    EXPECT_EQ(play.app->audio()->input_name(), std::nullopt) << play.app->audio()->input_status();
    EXPECT_EQ(play.app->audio()->input_status(), silent);
    EXPECT_NE(play.app->status().text.find(" \u2014 " + silent + " \u2014 "), std::string::npos)
        << play.app->status().text;
    EXPECT_EQ(jack.ports("vesk:inport").size(), 0u);
    for (const auto& [port, peer] : connections())
      EXPECT_TRUE(!port.starts_with("vesk:inport") && !peer.starts_with("vesk:inport"))
          << port << " is connected to " << peer;
    EXPECT_EQ(own_devices(), std::vector<std::string>{});

    // Another program's client, configured, is the user's choice.
    Metronome metro;
    if (std::string skip = metro.start(); !skip.empty()) GTEST_SKIP() << skip;
    for (int i = 0; i < 500 && jack.ports("metro:").empty(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(jack.ports("metro:").size(), 1u);
    play.app->audio()->change_input_device("JACK: metro");
    EXPECT_EQ(play.app->audio()->input_name(), "JACK: metro") << play.app->audio()->input_status();
    EXPECT_EQ(play.app->audio()->input_status(), "listening to JACK: metro");
    const std::vector<std::string> inputs = jack.ports("vesk:inport");
    ASSERT_EQ(inputs.size(), 1u);
    for (const auto& [port, peer] : connections()) {
      if (port != inputs[0]) continue;
      EXPECT_TRUE(peer.starts_with("metro:")) << port << " is connected to " << peer;
    }
    EXPECT_EQ(own_devices(), std::vector<std::string>{});  // with the program's input ports there too
  });
}

// What the callback threads did between the entry and the exit of their callbacks.
std::atomic<size_t> g_outputs{0}, g_inputs{0};
CallbackTally g_tally;

void count_output(bool entering) noexcept { testing::tally(entering, g_tally, g_outputs); }
void count_input(bool entering) noexcept { testing::tally(entering, g_tally, g_inputs); }
// The callbacks before the tally: the first ones set up what their thread keeps.
std::atomic<size_t> g_warm_outputs{0}, g_warm_inputs{0};
void count_warm_output(bool entering) noexcept { g_warm_outputs += entering ? 0 : 1; }
void count_warm_input(bool entering) noexcept { g_warm_inputs += entering ? 0 : 1; }

TEST(JackInput, TheInputAndTheReaderAllocateFreeAndLockNothingWhileTheInputComesAndGoes) {
  JackServer jack;
  if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
  jack.take([&] {
    g_outputs = 0;
    g_inputs = 0;
    g_tally.allocations = g_tally.frees = g_tally.locks = 0;
    InputApp play;
    start_playing(*play.app);
    ASSERT_NE(play.app->audio(), nullptr) << play.app->status().text;
    g_warm_outputs = 0;
    g_warm_inputs = 0;
    audio::Audio::set_hook(&count_warm_output);
    input::set_capture_hook(&count_warm_input);
    for (int i = 0; i < 1000 && (g_warm_outputs.load() < 4 || g_warm_inputs.load() < 4); ++i)
      std::this_thread::sleep_for(10ms);
    // Past the first callbacks.
    ASSERT_GE(g_warm_outputs.load(), 4u) << "the output's callback never ran";
    ASSERT_GE(g_warm_inputs.load(), 4u) << "the input's callback never ran: " << play.app->audio()->input_status();
    audio::Audio::set_hook(&count_output);
    input::set_capture_hook(&count_input);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(150ms);
      play.set_input_block(false);
      play.app->frame();
      std::this_thread::sleep_for(150ms);
      play.set_input_block(true);
      play.app->frame();
      EXPECT_EQ(play.app->audio()->input_name(), "JACK: system") << play.app->audio()->input_status();
    }
    while (std::chrono::steady_clock::now() < start + 2s) {
      play.app->frame();
      std::this_thread::sleep_for(20ms);
    }
    audio::Audio::set_hook(nullptr);
    input::set_capture_hook(nullptr);
    std::this_thread::sleep_for(20ms);
    EXPECT_GT(g_outputs.load(), 50u);  // 2 s of 256-frame periods is 375
    EXPECT_GT(g_inputs.load(), 50u);
    EXPECT_EQ(g_tally.allocations.load(), 0u);
    EXPECT_EQ(g_tally.frees.load(), 0u);
    EXPECT_EQ(g_tally.locks.load(), 0u);
  });
}

}  // namespace
}  // namespace vesk::gui::jack_input_tests
