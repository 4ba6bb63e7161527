// The program in its window, with an undo that brings back a sampler whose audio was given back:
// the file is read again off the window's thread, so that the frame loop keeps drawing while it is
// read, for the human's undo and the agent's alike, and another session's call is answered
// meanwhile; once the file is read, the sampler's slot holds it.

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "mcp_client.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/mcp.hpp"
#include "vesk_gui/window.hpp"
#include "vesk_library/wav.hpp"

// A namespace of the file's own: the window tests compile as one unit.
namespace vesk::gui::undo_window_tests {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool have_display() {
  const char* x11 = std::getenv("DISPLAY");
  return x11 != nullptr && *x11 != '\0';
}

// Whether `pred` came true within `limit`: a bound for a stuck window, never a time a step needs.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 20000ms) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

// Opens of one file wait while the hold is on: a read of it is provably under way while a test
// looks at everything else.
class Hold {
 public:
  explicit Hold(std::string file) : file_(std::move(file)) {}
  void pass(const fs::path& path) {
    if (path.filename() != file_) return;
    std::unique_lock lk(m_);
    if (!on_) return;
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lk, [&] { return !on_; });
  }
  void put_on() {
    std::lock_guard lk(m_);
    on_ = true;
    arrived_ = 0;
  }
  void release() {
    std::lock_guard lk(m_);
    on_ = false;
    cv_.notify_all();
  }
  bool arrived() const {
    std::lock_guard lk(m_);
    return arrived_ > 0;
  }
  bool on() const {
    std::lock_guard lk(m_);
    return on_;
  }

 private:
  std::string file_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  size_t arrived_ = 0;
  bool on_ = false;
};

class HeldFs final : public storage::Fs {
 public:
  HeldFs(std::optional<fs::path> home, std::shared_ptr<Hold> hold) : Fs(std::move(home)), hold_(std::move(hold)) {}
  storage::IoOr<std::unique_ptr<storage::Source>> open(const fs::path& path) const override {
    hold_->pass(path);
    return Fs::open(path);
  }

 private:
  std::shared_ptr<Hold> hold_;
};

bool succeeded(const dorvek::Result<nlohmann::json, std::string>& answer) {
  return answer && answer->contains("result") && !(*answer)["result"].value("isError", false);
}

// The human's undo (on the window's thread) and then the agent's (through the in-app server), each
// bringing back a sampler whose audio was given back when the agent removed it.
TEST(UndoWindow, AnUndoThatReadsASampleAgainKeepsTheWindowDrawingAndAnswersAnotherSessionAndTheSlotHoldsItOnceRead) {
  if (!have_display()) GTEST_SKIP() << "no display: these tests run under xvfb-run (scripts/setup.sh installs xvfb)";
  testing::ScratchHome home;
  const fs::path file = home.path / "long.wav";
  constexpr uint32_t kFrames = 48000;
  {
    const std::vector<float> frames(kFrames, 0.25f);
    const std::vector<uint8_t> bytes = wav::stereo_bytes(frames, frames, 48000);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  auto hold = std::make_shared<Hold>("long.wav");

  std::atomic<uint64_t> frames{0};
  std::atomic<bool> undo_now{false}, undone{false}, script_done{false};
  App* app_seen = nullptr;  // written on the first frame, before the script starts
  NodeId sampler;
  SampleRef reference;  // the sampler's sample as its slot keeps it
  bool loaded = false;
  std::optional<McpStatus> status;
  std::thread script;

  // The sampler's audio as the window's editor holds it now (0: none). Never called while the
  // window's thread may be held at the file.
  const auto held_frames = [&] {
    auto editor = app_seen->shared().lock();
    const SampleBufferRef audio = editor->sampler_audio(sampler);
    return audio ? audio->frames() : 0;
  };
  // Whether the window's editor gave the sampler's audio back.
  const auto given_back = [&] { return app_seen->shared().lock()->sample_store.entry(reference) == nullptr; };
  // Whether the window draws 5 frames more within a bound; when it does not, the hold is let go so
  // that the run can end.
  const auto keeps_drawing = [&] {
    const uint64_t from = frames.load();
    const bool drawing = eventually([&] { return frames.load() >= from + 5; }, 5000ms);
    if (!drawing) hold->release();
    return drawing;
  };

  RunnerHooks hooks;
  hooks.wait = 5ms;
  hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
    frames = n;
    if (n == 1) {
      app_seen = &app;
      if (app.mcp_host()) status = app.mcp_host()->status();
      {
        auto editor = app.shared().lock();
        // The editor reads its files through the held storage from here on.
        editor->storage = storage::Storage(std::make_shared<HeldFs>(home.path, hold));
        editor->sample_store = samples::SampleStore(editor->storage, editor->sample_store.sample_rate());
        sampler = *editor->builder.add_node_at(kRootId, "sampler", Pos{});
        loaded = editor->load_sample(sampler, file.string());
        const uint16_t slot = editor->registry->samples("sampler").front().control;
        if (const SampleRef* kept = editor->builder.doc().node(sampler)->sample(ControlId{slot})) reference = *kept;
      }
      script = std::thread([&] {
        if (!loaded || !status || status->state != "serving") {
          script_done = true;
          return;
        }
        testing::McpClient agent(testing::endpoint_port(status->endpoint));
        testing::McpClient other(testing::endpoint_port(status->endpoint));
        const nlohmann::json remove = {{"node", sampler.text()}};
        if (!agent.open() || !other.open()) {
          ADD_FAILURE() << "the sessions did not open";
          script_done = true;
          return;
        }
        EXPECT_EQ(held_frames(), kFrames);

        // The human's undo.
        EXPECT_TRUE(succeeded(agent.call("remove_node", remove)));
        EXPECT_TRUE(eventually(given_back)) << "the removed sampler's audio stayed";
        hold->put_on();
        undo_now = true;
        EXPECT_TRUE(eventually([&] { return hold->arrived(); })) << "the undo read nothing";
        EXPECT_TRUE(keeps_drawing()) << "the window stopped drawing while the human's undo read the file";
        EXPECT_TRUE(eventually([&] { return undone.load(); }));
        if (hold->on()) EXPECT_EQ(held_frames(), 0u) << "the slot held the sample before it was read";
        hold->release();
        EXPECT_TRUE(eventually([&] { return held_frames() == kFrames; })) << "the sample never landed in its slot";

        // The agent's undo, with another session reading the graph meanwhile.
        EXPECT_TRUE(succeeded(agent.call("remove_node", remove)));
        EXPECT_TRUE(eventually(given_back)) << "the removed sampler's audio stayed";
        hold->put_on();
        std::future<bool> agent_undo = std::async(std::launch::async, [&] { return succeeded(agent.call("undo", {})); });
        EXPECT_TRUE(eventually([&] { return hold->arrived(); })) << "the undo read nothing";
        // The undo is answered while its file is still being read (a bound for one that waits on it).
        const bool undo_answered = agent_undo.wait_for(5s) == std::future_status::ready;
        EXPECT_TRUE(undo_answered) << "the agent's undo waited on its file";
        if (!undo_answered) hold->release();
        EXPECT_TRUE(hold->on()) << "the agent's undo was answered only once its file was read";
        const auto asked = Clock::now();
        std::future<bool> graph = std::async(std::launch::async, [&] { return succeeded(other.call("get_graph", {})); });
        const bool answered = graph.wait_for(500ms) == std::future_status::ready;
        EXPECT_TRUE(answered) << "another session's graph read waited on the undo's file";
        if (!answered) hold->release();
        EXPECT_LT(Clock::now() - asked, 500ms);
        EXPECT_TRUE(keeps_drawing()) << "the window stopped drawing while the agent's undo read the file";
        if (hold->on()) EXPECT_EQ(held_frames(), 0u) << "the slot held the sample before it was read";
        hold->release();
        EXPECT_TRUE(graph.get());
        EXPECT_TRUE(agent_undo.get());
        EXPECT_TRUE(eventually([&] { return held_frames() == kFrames; })) << "the sample never landed in its slot";
        script_done = true;
      });
    }
    if (undo_now.exchange(false)) {
      app.shared().lock()->undo();
      undone = true;
    }
    if (script_done) platform.close();
  };
  const std::vector<std::string> args{"--mcp", "--port", "0", "--no-link", "--no-osc"};
  ::testing::internal::CaptureStderr();
  const int exit = run(args, glfw_runner(std::move(hooks)));
  (void)::testing::internal::GetCapturedStderr();
  hold->release();
  if (script.joinable()) script.join();

  EXPECT_EQ(exit, 0);
  EXPECT_TRUE(loaded) << "the sampler took the file";
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, "serving") << status->line();
}

}  // namespace
}  // namespace vesk::gui::undo_window_tests
