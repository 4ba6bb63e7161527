// A JACK server that goes away at any moment of a stream's life, through the device layer and
// through the application: each client is closed once, the stream's owner never waits on a dead
// server's client without bound, and the program carries on without audio, its patch intact.
//
// libjack's open, activation and close are seamed here: this executable's definitions stand in
// front of libjack's (RtAudio, underneath the device layer, reaches them through the dynamic
// linker), run a test's step at a chosen client's call, and go on to libjack's.
#include <dlfcn.h>
#include <signal.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "dorvek_audio_device/device.hpp"
#include "gui_fixture.hpp"
#include "jack_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"

namespace vesk::gui::jack_close_tests {

enum class At : uint8_t { Open, Activate, Close };

// What the seams saw of each client (by the name it was opened with), and what they are to do.
// Made once and never freed: a close left held by a failed test stays held to the end.
class Seams {
 public:
  static Seams& get() {
    static Seams* seams = new Seams();
    return *seams;
  }

  // Nothing armed, nothing counted. A close still held stays held (letting it go on beside another
  // close of its client would meet that close inside libjack).
  void reset() {
    std::lock_guard lock(mutex_);
    steps_.clear();
    counts_.clear();
    hold_.reset();
  }
  // The next call `at` of the client named `client` runs `step` (before libjack's open and close,
  // after libjack's activation), on the caller's thread.
  void arm(At at, std::string client, std::function<void()> step) {
    std::lock_guard lock(mutex_);
    steps_[{at, std::move(client)}] = std::move(step);
  }
  // Every close of the client named `client` from now on waits at the seam until `release`.
  void hold_closes(std::string client) {
    std::lock_guard lock(mutex_);
    hold_ = std::make_shared<Hold>();
    hold_->client = std::move(client);
  }
  void release() {
    std::shared_ptr<Hold> hold;
    {
      std::lock_guard lock(mutex_);
      hold = std::exchange(hold_, nullptr);
    }
    if (!hold) return;
    std::lock_guard lock(hold->mutex);
    hold->released = true;
    hold->cv.notify_all();
  }

  struct Counts {
    int opened = 0, closes = 0, closed = 0;
  };
  Counts of(const std::string& client) {
    std::lock_guard lock(mutex_);
    auto at = counts_.find(client);
    return at == counts_.end() ? Counts{} : at->second;
  }

  // The seams' side.
  std::function<void()> take(At at, const std::string& client) {
    std::lock_guard lock(mutex_);
    auto found = steps_.find({at, client});
    if (found == steps_.end()) return {};
    std::function<void()> step = std::move(found->second);
    steps_.erase(found);
    return step;
  }
  void opened(jack_client_t* client, std::string name) {
    std::lock_guard lock(mutex_);
    ++counts_[name].opened;
    names_[client] = std::move(name);
  }
  std::string name_of(jack_client_t* client) {
    std::lock_guard lock(mutex_);
    auto at = names_.find(client);
    return at == names_.end() ? std::string() : at->second;
  }
  // A close begins; a held one waits here.
  void closing(const std::string& name) {
    std::shared_ptr<Hold> hold;
    {
      std::lock_guard lock(mutex_);
      ++counts_[name].closes;
      if (hold_ && hold_->client == name) hold = hold_;
    }
    if (!hold) return;
    std::unique_lock lock(hold->mutex);
    hold->cv.wait(lock, [&] { return hold->released; });
  }
  void closed(jack_client_t* client, const std::string& name) {
    std::lock_guard lock(mutex_);
    ++counts_[name].closed;
    names_.erase(client);
  }

 private:
  struct Hold {
    std::string client;
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
  };
  std::mutex mutex_;
  std::map<std::pair<At, std::string>, std::function<void()>> steps_;
  std::map<std::string, Counts> counts_;
  std::map<jack_client_t*, std::string> names_;
  std::shared_ptr<Hold> hold_;
};

}  // namespace vesk::gui::jack_close_tests

// The seams: libjack's own functions, found past this executable.
extern "C" {

jack_client_t* jack_client_open(const char* client_name, jack_options_t options, jack_status_t* status, ...) {
  using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
  static const auto real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "jack_client_open"));
  const char* server = nullptr;
  if ((options & JackServerName) != 0) {
    va_list rest;
    va_start(rest, status);
    server = va_arg(rest, const char*);
    va_end(rest);
  }
  auto& seams = vesk::gui::jack_close_tests::Seams::get();
  const std::string name = client_name ? client_name : "";
  if (auto step = seams.take(vesk::gui::jack_close_tests::At::Open, name)) step();
  jack_client_t* client =
      (options & JackServerName) != 0 ? real(client_name, options, status, server) : real(client_name, options, status);
  if (client != nullptr) seams.opened(client, name);
  return client;
}

int jack_activate(jack_client_t* client) {
  using Activate = int (*)(jack_client_t*);
  static const auto real = reinterpret_cast<Activate>(::dlsym(RTLD_NEXT, "jack_activate"));
  auto& seams = vesk::gui::jack_close_tests::Seams::get();
  const int result = real(client);
  if (auto step = seams.take(vesk::gui::jack_close_tests::At::Activate, seams.name_of(client))) step();
  return result;
}

int jack_client_close(jack_client_t* client) {
  using Close = int (*)(jack_client_t*);
  static const auto real = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "jack_client_close"));
  auto& seams = vesk::gui::jack_close_tests::Seams::get();
  const std::string name = seams.name_of(client);
  seams.closing(name);
  if (auto step = seams.take(vesk::gui::jack_close_tests::At::Close, name)) step();
  const int result = real(client);
  seams.closed(client, name);
  return result;
}

}  // extern "C"

namespace vesk::gui::jack_close_tests {
namespace {

using namespace std::chrono_literals;
using dorvek::audio::Stream;
using dorvek::audio::StreamInstants;
using testing::JackServer;
using testing::ScratchHome;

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

// Lets a stream go on a thread of its own, as its owner would; whether that returned.
bool let_go(std::unique_ptr<Stream> stream) {
  auto gone = std::make_shared<std::atomic<bool>>(false);
  std::thread owner([s = stream.release(), gone] {
    delete s;
    *gone = true;
  });
  if (!eventually([&] { return gone->load(); })) {
    owner.detach();
    return false;
  }
  owner.join();
  return true;
}

// The closes meet on purpose: once the server went, a close of the stream's client is held at its
// seam while the stream's owner lets the stream go. The owner must come back, and no second close
// of the client begin.
TEST(JackClose, AStreamWhoseServerDiedGoesWhileItsClientsOneCloseIsHeld) {
  JackServer jack;
  if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
  jack.take([&] {
    Seams& seams = Seams::get();
    seams.reset();
    Opened opened = open_default_output();
    ASSERT_TRUE(opened.stream) << opened.stream.error();
    std::unique_ptr<Stream> stream = std::move(*opened.stream);
    ASSERT_TRUE(stream->start());
    ASSERT_EQ(seams.of("vesk").opened, 1) << "libjack's calls did not pass the seams";
    ASSERT_TRUE(eventually([&] { return opened.heard->buffers.load() > 4; })) << "the stream never ran";
    seams.hold_closes("vesk");
    jack.stop();
    // The server's end reaches the layer: its stream stops, or a close of its client begins.
    ASSERT_TRUE(eventually([&] { return seams.of("vesk").closes > 0 || !stream->running(); }))
        << "the layer never heard the server go";
    auto gone = std::make_shared<std::atomic<bool>>(false);
    std::thread owner([s = stream.release(), gone] {
      delete s;
      *gone = true;
    });
    ASSERT_TRUE(eventually([&] { return gone->load() || seams.of("vesk").closes > 1; }));
    EXPECT_LE(seams.of("vesk").closes, 1) << "two closes of one client";
    EXPECT_TRUE(gone->load()) << "the stream's owner waits on the dead server's client";
    if (!gone->load() || seams.of("vesk").closes > 1) {
      owner.detach();  // the closes stay held: let on, they would meet inside libjack
      return;
    }
    owner.join();
    seams.release();
    EXPECT_TRUE(eventually([&] { return seams.of("vesk").closed == seams.of("vesk").closes; }))
        << "the client's close never ended";
    // The layer answers on: with the server gone it lists no JACK device (libjack closes the dead
    // client itself at this listing's open).
    auto none = dorvek::audio::select_output(std::nullopt);
    if (none) {
      EXPECT_FALSE(none->name.starts_with("JACK: ")) << none->name;
    }
  });
  Seams::get().reset();
}

// A server that goes at any moment of one stream's life: the stream refuses to open or to start, or
// stops running and says so once; letting it go returns; its client is closed once at most (a
// client whose server went first is libjack's to close).
struct Moment {
  const char* what;
  // Arms a seam to end the server at the moment, where `die` says nothing.
  std::function<void(JackServer&, Seams&)> arm;
  enum class Die : uint8_t { BeforeOpen, AfterOpen, AfterStart, Never } die;
  bool opens;   // whether a JACK stream is built
  bool starts;  // whether it runs before it stops (false: its start is refused)
};

TEST(JackClose, AServerThatGoesAtAnyMomentOfAStreamsLifeLeavesEveryCallAnswered) {
  const Moment moments[] = {
      {"before the stream opens", {}, Moment::Die::BeforeOpen, false, false},
      {"while its client opens",
       [](JackServer& jack, Seams& seams) { seams.arm(At::Open, "vesk", [&jack] { jack.stop(); }); },
       Moment::Die::Never, false, false},
      {"between opening and starting", {}, Moment::Die::AfterOpen, true, false},
      {"while the stream starts",
       [](JackServer& jack, Seams& seams) { seams.arm(At::Activate, "vesk", [&jack] { jack.stop(); }); },
       Moment::Die::Never, true, false},
      {"while the stream runs", {}, Moment::Die::AfterStart, true, true},
      // Crashed: a server stopped in order sends its clients its last notices, and libjack's close
      // ends the thread taking them in wherever it is, with the lock it holds (which then hangs the
      // close for good, and every later open of the process's: libjack's own fault).
      {"while the stream closes",
       [](JackServer& jack, Seams& seams) { seams.arm(At::Close, "vesk", [&jack] { jack.stop(SIGKILL); }); },
       Moment::Die::Never, true, true},
  };
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.what);
    JackServer jack;
    if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
    jack.take([&] {
      Seams& seams = Seams::get();
      seams.reset();
      if (moment.arm) moment.arm(jack, seams);
      if (moment.die == Moment::Die::BeforeOpen) jack.stop();
      Opened opened = open_default_output();
      if (!moment.opens) {
        // Refused, or (with no JACK server) another API's device, which is not this test's.
        if (opened.stream) {
          EXPECT_FALSE(opened.device.starts_with("JACK: ")) << opened.device;
        }
        EXPECT_EQ(seams.of("vesk").opened, 0);
        return;
      }
      ASSERT_TRUE(opened.stream) << opened.stream.error();
      std::unique_ptr<Stream> stream = std::move(*opened.stream);
      if (moment.die == Moment::Die::AfterOpen) jack.stop();
      auto started = stream->start();
      if (moment.starts) {
        ASSERT_TRUE(started) << started.error();
        ASSERT_TRUE(eventually([&] { return opened.heard->buffers.load() > 4; })) << "the stream never ran";
      }
      if (moment.die == Moment::Die::AfterStart) {
        jack.stop();
        ASSERT_TRUE(eventually([&] { return !stream->running(); })) << "the stream runs on without its server";
        EXPECT_FALSE(stream->running());
        EXPECT_EQ(opened.heard->errors.load(), 1);  // reported once
      }
      if (!moment.starts) {
        EXPECT_TRUE(!started || eventually([&] { return !stream->running(); }));
      }
      EXPECT_TRUE(let_go(std::move(stream))) << "letting the stream go never returned";
      EXPECT_TRUE(eventually([&] { return seams.of("vesk").closed == seams.of("vesk").closes; }));
      EXPECT_LE(seams.of("vesk").closes, 1);
      if (moment.arm && moment.die == Moment::Die::Never && moment.starts) {
        EXPECT_EQ(seams.of("vesk").closes, 1);  // a live stream's client, closed by the layer
      }
      // With the server gone, the layer answers at once.
      jack.stop();
      auto none = dorvek::audio::select_output(std::nullopt);
      if (none) {
        EXPECT_FALSE(none->name.starts_with("JACK: ")) << none->name;
      }
    });
  }
  Seams::get().reset();
}

// An audio input into the output, in an application whose audio runs on the machine's layer.
struct InputApp {
  ScratchHome home;
  editor::shell::SharedEditor shared{std::make_unique<editor::Editor>(patch(), nodes::shared_registry(), home.storage)};
  std::unique_ptr<App> app = App::base(shared, std::make_shared<GestureDeck>(), std::make_shared<Transport>(),
                                       nodes::shared_registry(), OpenPatch{});

  static GraphBuilder patch() {
    GraphBuilder b(nodes::shared_registry());
    const NodeId in = *b.add("audio_in");
    const NodeId out = *b.add("audio_out");
    EXPECT_TRUE(b.connect_in(kRootId, {in, "out"}, {out, "in"}).has_value());
    return b;
  }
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
// input then closes: the window's frame and the restart answer, the restart ends without audio, and
// the patch and its history are what they were.
TEST(JackClose, AServerThatGoesWhileTheInputOpensOrClosesLeavesTheWindowAnsweringAndThePatchIntact) {
  enum class When : uint8_t { InputOpens, InputCloses, BothRun };
  const std::pair<When, const char*> cases[] = {
      {When::InputOpens, "while the input opens"},
      {When::InputCloses, "while the input closes"},
      {When::BothRun, "while both streams run, the input closed after"},
  };
  for (const auto& [when, what] : cases) {
    SCOPED_TRACE(what);
    JackServer jack;
    if (std::string skip = jack.start(); !skip.empty()) GTEST_SKIP() << skip;
    jack.take([&, when = when] {
      Seams& seams = Seams::get();
      seams.reset();
      InputApp play;
      if (when == When::InputOpens) seams.arm(At::Open, "vesk-in", [&jack] { jack.stop(); });
      start_playing(*play.app);
      ASSERT_NE(play.app->audio(), nullptr) << play.app->status().text;
      if (when == When::InputOpens) {
        EXPECT_EQ(play.app->audio()->input_name(), std::nullopt);
        EXPECT_TRUE(play.app->audio()->input_status().starts_with("no audio input ("))
            << play.app->audio()->input_status();
      } else {
        ASSERT_EQ(play.app->audio()->input_name(), "JACK: system") << play.app->audio()->input_status();
      }
      // Crashed, for the reason the moment table gives.
      if (when == When::InputCloses) seams.arm(At::Close, "vesk-in", [&jack] { jack.stop(SIGKILL); });
      if (when == When::BothRun) jack.stop();
      if (when != When::InputOpens) {
        play.remove_input_block();
        EXPECT_EQ(play.app->audio()->input_name(), std::nullopt);
        EXPECT_EQ(play.app->audio()->input_status(), audio::kNoAudioIn);
      }
      // The frames tell of the stopped stream.
      ASSERT_TRUE(eventually([&] {
        play.app->frame();
        return play.app->status().text.starts_with("audio stopped (");
      })) << play.app->status().text;
      const auto before = play.patch_state();
      play.app->restart_audio();
      EXPECT_EQ(play.app->audio(), nullptr);
      EXPECT_TRUE(shows_no_audio(play.app->status().text)) << play.app->status().text;
      play.app->frame();
      EXPECT_EQ(play.patch_state(), before);
      EXPECT_LE(seams.of("vesk").closes, 1);
      EXPECT_LE(seams.of("vesk-in").closes, 1);
      EXPECT_TRUE(eventually([&] {
        return seams.of("vesk").closed == seams.of("vesk").closes &&
               seams.of("vesk-in").closed == seams.of("vesk-in").closes;
      }));
    });
  }
  Seams::get().reset();
}

}  // namespace
}  // namespace vesk::gui::jack_close_tests
