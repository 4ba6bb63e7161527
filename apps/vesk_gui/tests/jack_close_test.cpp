// A JACK server that dies or freezes at any moment of the program's JACK client's life, through the
// device layer and through the application: every call answers within its bound, the client is
// closed once, and the program carries on without audio, its patch intact, then plays again once a
// server is back.
//
// The moments are met on purpose, through the backend's seam (jack_seams.hpp): the server is ended
// on the backend's own thread just before the libjack calls of a listing, a stream's open, start or
// close, or the client's open.
#include <dirent.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "dorvek_audio_device/device.hpp"
#include "gui_fixture.hpp"
#include "input_app.hpp"
#include "jack_fixture.hpp"
#include "jack_seams.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/patch_file.hpp"

namespace vesk::gui::jack_close_tests {
namespace {

using namespace std::chrono_literals;
using dorvek::audio::Stream;
using dorvek::audio::StreamInstants;
using testing::JackPoint;
using testing::JackSeams;
using testing::JackServer;
using testing::returns_within;
using testing::ScratchHome;

// The bound every call must answer within.
constexpr auto kAnswer = 3000ms;

// Whether `done` came true within a bound far past anything but a hang.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// What a stream's steps saw; shared with the steps, which a stream left to the layer may keep.
struct Heard {
  std::atomic<size_t> buffers{0};
  std::atomic<int> errors{0};
};

// An output stream on the default device of the machine's layer (the test's JACK server), built.
struct Opened {
  std::string device;  // the selected device's name, or empty
  std::shared_ptr<Heard> heard = std::make_shared<Heard>();
  dorvek::Result<std::unique_ptr<Stream>, std::string> stream = dorvek::unexpected(std::string("not opened"));
};
Opened open_default_output() {
  Opened out;
  auto selected = dorvek::audio::select_output(std::nullopt);
  if (!selected) {
    out.stream = dorvek::unexpected(selected.error().text());
    return out;
  }
  out.device = selected->name;
  auto config = dorvek::audio::default_f32_output_config(*selected->device);
  if (!config) {
    out.stream = dorvek::unexpected(config.error().text());
    return out;
  }
  out.stream = selected->device->open_output(
      *config, [heard = out.heard](std::span<float>, size_t, const StreamInstants&) { ++heard->buffers; },
      [heard = out.heard](const std::string&) { ++heard->errors; });
  return out;
}

// Lets a stream go on a thread of its own, as its owner would; whether that returned in time.
bool let_go(std::unique_ptr<Stream> stream) {
  return returns_within(kAnswer, [s = std::shared_ptr<Stream>(std::move(stream))]() mutable { s.reset(); });
}

// The layer answers in time, and (with the server gone) with no JACK device.
void expect_no_jack_device_at_once() {
  std::optional<std::string> chosen;
  EXPECT_TRUE(returns_within(kAnswer, [&chosen] {
    auto none = dorvek::audio::select_output(std::nullopt);
    if (none) chosen = none->name;
  })) << "the layer did not answer";
  if (chosen) EXPECT_FALSE(chosen->starts_with("JACK: ")) << *chosen;
}

// The client's close is held on purpose once the server went: the stream's owner must come back,
// and no second close of the client begin.
TEST(JackClose, AStreamWhoseServerDiedGoesWhileItsClientsCloseIsHeld) {
  JackServer jack;
  if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
  jack.take([&] {
    JackSeams& seams = JackSeams::reset();
      ASSERT_TRUE(testing::jack_settled()) << "a JACK thread never came back";
    Opened opened = open_default_output();
    ASSERT_TRUE(opened.stream) << opened.stream.error();
    ASSERT_EQ(opened.device, "JACK: system");
    std::unique_ptr<Stream> stream = std::move(*opened.stream);
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(eventually([&] { return opened.heard->buffers.load() > 4; })) << "the stream never ran";
    seams.hold(JackPoint::ClientClose);
    jack.stop();
    // The server's end reaches the layer: the stream stops, and the client's close begins.
    ASSERT_TRUE(eventually([&] { return !stream->running(); })) << "the stream runs on without its server";
    ASSERT_TRUE(eventually([&] { return seams.count(JackPoint::ClientClose) > 0; })) << "the client is never closed";
    EXPECT_TRUE(let_go(std::move(stream))) << "the stream's owner waits on the dead server's client";
    // With the close still held, the layer answers (it waits for that close a bounded time).
    expect_no_jack_device_at_once();
    EXPECT_EQ(seams.count(JackPoint::ClientClose), 1) << "two closes of one client";
    seams.release();
    expect_no_jack_device_at_once();
    EXPECT_EQ(seams.count(JackPoint::ClientClose), 1);
  });
  JackSeams::reset();
}

// A server that goes at any moment of one stream's life: the stream refuses to open or to start, or
// stops running and says so once; letting it go returns; the client is closed once.
struct Moment {
  const char* what;
  std::optional<JackPoint> at;  // the server ends there; none: where `die` says
  enum class Die : uint8_t { BeforeOpen, AfterOpen, AfterStart, AtPoint } die;
  bool opens;   // whether a JACK stream is built
  bool starts;  // whether it runs before it stops (false: its start is refused)
  int signal = SIGTERM;
};

TEST(JackClose, AServerThatGoesAtAnyMomentOfAStreamsLifeLeavesEveryCallAnswered) {
  const Moment moments[] = {
      {"before the stream opens", std::nullopt, Moment::Die::BeforeOpen, false, false},
      {"while the client opens", JackPoint::ClientOpen, Moment::Die::AtPoint, false, false},
      {"while the devices are listed", JackPoint::Listing, Moment::Die::AtPoint, false, false},
      {"while the devices are listed, crashed", JackPoint::Listing, Moment::Die::AtPoint, false, false, SIGKILL},
      {"while the stream opens", JackPoint::OutputOpen, Moment::Die::AtPoint, false, false},
      {"between opening and starting", std::nullopt, Moment::Die::AfterOpen, true, false},
      {"while the stream starts", JackPoint::Start, Moment::Die::AtPoint, true, false},
      {"while the stream runs", std::nullopt, Moment::Die::AfterStart, true, true},
      {"while the stream closes", JackPoint::OutputClose, Moment::Die::AtPoint, true, true},
      {"while the stream closes, crashed", JackPoint::OutputClose, Moment::Die::AtPoint, true, true, SIGKILL},
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.what);
    JackServer jack;
    if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
    jack.take([&] {
      JackSeams& seams = JackSeams::reset();
      ASSERT_TRUE(testing::jack_settled()) << "a JACK thread never came back";
      // The program's client is up before the moment, but for the client's own open.
      if (moment.at != JackPoint::ClientOpen) {
        auto first = dorvek::audio::select_output(std::nullopt);
        ASSERT_TRUE(first && first->name == "JACK: system") << (first ? first->name : first.error().text());
      }
      if (moment.at) seams.arm(*moment.at, [&jack, signal = moment.signal] { jack.stop(signal); });
      if (moment.die == Moment::Die::BeforeOpen) jack.stop();
      Opened opened;
      ASSERT_TRUE(returns_within(kAnswer, [&] { opened = open_default_output(); })) << "opening never answered";
      if (!moment.opens) {
        // Refused, or (with no JACK server) another API's device, which is not this test's.
        if (opened.stream) EXPECT_FALSE(opened.device.starts_with("JACK: ")) << opened.device;
        expect_no_jack_device_at_once();
        return;
      }
      ASSERT_TRUE(opened.stream) << opened.stream.error();
      std::unique_ptr<Stream> stream = std::move(*opened.stream);
      if (moment.die == Moment::Die::AfterOpen) jack.stop();
      dorvek::Result<dorvek::Ok, std::string> started = dorvek::unexpected(std::string("not started"));
      ASSERT_TRUE(returns_within(kAnswer, [&] { started = stream->start(); })) << "starting never answered";
      if (moment.starts) {
        ASSERT_TRUE(started) << started.error();
        ASSERT_TRUE(eventually([&] { return opened.heard->buffers.load() > 4; })) << "the stream never ran";
      } else {
        EXPECT_TRUE(!started || eventually([&] { return !stream->running(); }));
      }
      if (moment.die == Moment::Die::AfterStart) {
        jack.stop();
        ASSERT_TRUE(eventually([&] { return !stream->running(); })) << "the stream runs on without its server";
        EXPECT_FALSE(stream->running());
        EXPECT_EQ(opened.heard->errors.load(), 1);  // reported once
      }
      EXPECT_TRUE(let_go(std::move(stream))) << "letting the stream go never returned";
      jack.stop();
      expect_no_jack_device_at_once();
      EXPECT_TRUE(eventually([&] { return seams.count(JackPoint::ClientClose) == 1; }))
          << "the client was closed " << seams.count(JackPoint::ClientClose) << " times";
    });
  }
  JackSeams::reset();
}

// A patch whose audio input feeds its output, in an application whose audio runs on the machine's
// layer.
struct InputApp : testing::InputApp {
  // Takes the input block out and recompiles (the input closes).
  void remove_input_block() {
    {
      auto editor = shared.lock();
      GraphBuilder& b = editor->builder;
      for (const auto& [id, node] : b.doc().nodes) {
        if (node.kind != "audio_in") continue;
        EXPECT_TRUE(b.apply(cmd::RemoveNode{id}));
        break;
      }
    }
    app->recompile_and_swap();
  }
  // The patch as its history knows it.
  std::pair<uint64_t, size_t> patch_state() {
    auto editor = shared.lock();
    return {editor->builder.changes(), editor->builder.doc().nodes.size()};
  }
};

void start_playing(App& app) {
  for (int attempt = 0; attempt < 3 && app.audio() == nullptr; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(200ms);
    app.restart_audio();
  }
}

bool shows_no_audio(const std::string& status) {
  return status.starts_with("no audio (") && status.ends_with(") \u2014 UI only");
}

// The server goes while the program's input opens, while it closes, or while both run and the
// input then closes: every call answers, the restart ends without audio, and the patch and its
// history are what they were.
TEST(JackClose, AServerThatGoesWhileTheInputOpensOrClosesLeavesTheWindowAnsweringAndThePatchIntact) {
  enum class When : uint8_t { InputOpens, InputCloses, BothRun };
  struct Case {
    When when;
    int signal;
    const char* what;
  };
  const Case cases[] = {
      {When::InputOpens, SIGTERM, "while the input opens"},
      {When::InputOpens, SIGKILL, "while the input opens, crashed"},
      {When::InputCloses, SIGTERM, "while the input closes"},
      {When::InputCloses, SIGKILL, "while the input closes, crashed"},
      {When::BothRun, SIGTERM, "while both streams run, the input closed after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JackServer jack;
    if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
    jack.take([&] {
      JackSeams& seams = JackSeams::reset();
      ASSERT_TRUE(testing::jack_settled()) << "a JACK thread never came back";
      InputApp play;
      if (c.when == When::InputOpens) seams.arm(JackPoint::InputOpen, [&jack, &c] { jack.stop(c.signal); });
      ASSERT_TRUE(returns_within(kAnswer * 3, [&] { start_playing(*play.app); }));
      if (c.when == When::InputOpens) {
        // The output stream was up before the input's open met the server's end.
        ASSERT_NE(play.app->audio(), nullptr) << play.app->status().text;
        EXPECT_EQ(play.app->audio()->input_name(), std::nullopt);
        EXPECT_TRUE(play.app->audio()->input_status().starts_with("no audio input ("))
            << play.app->audio()->input_status();
      } else {
        ASSERT_NE(play.app->audio(), nullptr) << play.app->status().text;
        ASSERT_EQ(play.app->audio()->input_name(), "JACK: system") << play.app->audio()->input_status();
      }
      if (c.when == When::InputCloses) seams.arm(JackPoint::InputClose, [&jack, &c] { jack.stop(c.signal); });
      if (c.when == When::BothRun) jack.stop(c.signal);
      if (c.when != When::InputOpens) {
        ASSERT_TRUE(returns_within(kAnswer, [&] { play.remove_input_block(); })) << "the recompile never answered";
        EXPECT_EQ(play.app->audio()->input_name(), std::nullopt);
        EXPECT_EQ(play.app->audio()->input_status(), audio::kNoAudioIn);
      }
      // The frames tell of the stopped stream.
      ASSERT_TRUE(eventually([&] {
        play.app->frame();
        return play.app->status().text.starts_with("audio stopped (");
      })) << play.app->status().text;
      const auto before = play.patch_state();
      ASSERT_TRUE(returns_within(kAnswer, [&] { play.app->restart_audio(); })) << "the restart never answered";
      EXPECT_EQ(play.app->audio(), nullptr);
      EXPECT_TRUE(shows_no_audio(play.app->status().text)) << play.app->status().text;
      play.app->frame();
      EXPECT_EQ(play.patch_state(), before);
      EXPECT_TRUE(eventually([&] { return seams.count(JackPoint::ClientClose) == 1; }))
          << "the client was closed " << seams.count(JackPoint::ClientClose) << " times";
    });
  }
  JackSeams::reset();
}

// The server killed while the restart lists the devices (as when a patch is opened): the restart
// answers, the program runs on without audio, and plays again once a server is back.
TEST(JackClose, AServerKilledWhileTheRestartListsTheDevicesLeavesTheRestartAnswering) {
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal == SIGKILL ? "crashed" : "stopped");
    JackServer jack;
    if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
    jack.take([&] {
      JackSeams& seams = JackSeams::reset();
      ASSERT_TRUE(testing::jack_settled()) << "a JACK thread never came back";
      InputApp play;
      start_playing(*play.app);
      ASSERT_NE(play.app->audio(), nullptr) << play.app->status().text;
      seams.arm(JackPoint::Listing, [&jack, signal] { jack.stop(signal); });
      const auto before = play.patch_state();
      ASSERT_TRUE(returns_within(kAnswer, [&] { play.app->restart_audio(); })) << "the restart never answered";
      EXPECT_EQ(seams.count(JackPoint::Listing) >= 1, true);
      EXPECT_EQ(play.app->audio(), nullptr);
      EXPECT_TRUE(shows_no_audio(play.app->status().text)) << play.app->status().text;
      ASSERT_TRUE(returns_within(kAnswer, [&] { play.app->frame(); }));
      EXPECT_EQ(play.patch_state(), before);
      // A server again: the next restart plays, on a client of its own.
      ASSERT_EQ(jack.start_again(), "");
      ASSERT_TRUE(returns_within(kAnswer * 3, [&] { start_playing(*play.app); }));
      ASSERT_NE(play.app->audio(), nullptr) << play.app->status().text;
      EXPECT_EQ(jack.ports("vesk:outport").size(), 2u);
    });
  }
  JackSeams::reset();
}

// A frozen server (SIGSTOP): the restart and a listing answer within the bound, the status says the
// server does not answer, and once it goes on the program plays again.
TEST(JackClose, AFrozenServerLeavesEveryCallAnsweringWithTheReason) {
  JackServer jack;
  if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
  jack.take([&] {
    JackSeams::reset();
    ASSERT_TRUE(testing::jack_settled()) << "a JACK thread never came back";
    InputApp play;
    start_playing(*play.app);
    ASSERT_NE(play.app->audio(), nullptr) << play.app->status().text;
    jack.freeze();
    ASSERT_TRUE(returns_within(kAnswer, [&] { play.app->restart_audio(); })) << "the restart never answered";
    EXPECT_EQ(play.app->audio(), nullptr);
    EXPECT_EQ(play.app->status().text,
              "no audio (audio device error: the JACK server does not answer) \u2014 UI only");
    std::vector<std::string> names{"not asked"};
    ASSERT_TRUE(returns_within(kAnswer, [&] { names = dorvek::audio::output_device_names(); }));
    EXPECT_EQ(names, std::vector<std::string>{});
    ASSERT_TRUE(returns_within(kAnswer, [&] { play.app->restart_audio(); })) << "the second restart never answered";
    EXPECT_EQ(play.app->audio(), nullptr);
    jack.thaw();
    ASSERT_TRUE(eventually([&] {
      play.app->restart_audio();
      return play.app->audio() != nullptr;
    })) << play.app->status().text;
    EXPECT_EQ(jack.ports("vesk:outport").size(), 2u);
  });
}

// ---- The server stopped and started again, the patch reopened each time ----

size_t entries_in(const char* dir) {
  size_t n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}
size_t threads_now() { return entries_in("/proc/self/task"); }
size_t fds_now() { return entries_in("/proc/self/fd") - 1; }  // less the one reading the folder

double peak_of(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

TEST(JackClose, AServerStartedAgainThirtyTimesPlaysEachTimeAndLeavesNoThreadOrFileBehind) {
  JackServer jack;
  if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
  // (A take the JACK side let down, a client thrown off on a busy machine, is the fixture's to take again.)
  jack.take([&] {
    JackSeams::reset();
    ScratchHome home;
    testing::TonePatch tone;
    const fs::path file = home.path / "tone.veskpatch";
    ASSERT_TRUE(patch_file::save(home.storage, file, tone.builder.doc(), tone.builder.history(), PatchMeta{}));
    editor::shell::SharedEditor shared{std::make_unique<editor::Editor>(GraphBuilder(nodes::shared_registry()),
                                                                        nodes::shared_registry(), home.storage)};
    auto app = App::base(shared, std::make_shared<GestureDeck>(), std::make_shared<Transport>(),
                         nodes::shared_registry(), OpenPatch{});
    std::optional<size_t> threads, fds;
    constexpr int kCycles = 30;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      SCOPED_TRACE("cycle " + std::to_string(cycle + 1));
      ASSERT_TRUE(returns_within(kAnswer * 3, [&] { app->react({EditorEvent::OpenPatch{file.string()}}); }));
      ASSERT_NE(app->audio(), nullptr) << app->status().text;
      EXPECT_EQ(app->status().text, "opened tone.veskpatch");
      const std::vector<std::string> outputs = jack.ports("vesk:outport");
      ASSERT_EQ(outputs.size(), 2u);
      // Recorded again where a loaded machine dropped what was recorded.
      double peak = 0;
      for (int take = 0; take < 3 && peak <= 0.1; ++take) {
        const auto recorded = home.path / ("cycle" + std::to_string(cycle) + "_" + std::to_string(take) + ".wav");
        if (!jack.record({outputs[0]}, 0.3, recorded)) continue;  // jack_rec itself let down: again
        auto heard = testing::read_wav(recorded);
        ASSERT_TRUE(heard && heard->size() == 1);
        peak = peak_of((*heard)[0]);
      }
      EXPECT_GT(peak, 0.1) << "no sound";
      if (cycle == 0) {
        threads = threads_now();
        fds = fds_now();
      } else {
        // Threads left by the last client end a moment after its close.
        EXPECT_TRUE(eventually([&] { return threads_now() <= *threads; }, 10s))
            << threads_now() << " threads, " << *threads << " after the first cycle";
        EXPECT_TRUE(eventually([&] { return fds_now() <= *fds; }, 10s))
            << fds_now() << " files open, " << *fds << " after the first cycle";
      }
      jack.stop();
      ASSERT_TRUE(eventually([&] {
        app->frame();
        return app->status().text.starts_with("audio stopped (");
      })) << app->status().text;
      ASSERT_EQ(jack.start_again(), "");
    }
  });
}

}  // namespace
}  // namespace vesk::gui::jack_close_tests
