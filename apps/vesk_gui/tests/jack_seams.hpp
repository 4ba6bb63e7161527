#pragma once
// The JACK backend's seam as the tests use it (dorvek_audio_device/jack_seam.hpp): a step armed
// for the next time the backend's thread reaches a point (ending the server there, or holding the
// thread until released), a count of the points reached, and a bound on calls that must answer.
// Made once and never freed: a thread held or left behind by a failed test may reach it later.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "dorvek_audio_device/jack_seam.hpp"

namespace vesk::gui::testing {

using JackPoint = dorvek::audio::jack_seam::Point;

class JackSeams {
 public:
  // Installed in the backend, nothing armed, nothing counted, nothing held.
  static JackSeams& reset() {
    static JackSeams* seams = [] {
      auto* made = new JackSeams();
      dorvek::audio::jack_seam::set([made](JackPoint point) { made->reached(point); });
      return made;
    }();
    seams->release();
    std::lock_guard lock(seams->mutex_);
    seams->steps_.clear();
    seams->counts_.clear();
    return *seams;
  }

  // The next time the backend reaches `point`, `step` runs there (on the backend's thread).
  void arm(JackPoint point, std::function<void()> step) {
    std::lock_guard lock(mutex_);
    steps_[point] = std::move(step);
  }
  // Every time the backend reaches `point` from now on, its thread waits there until `release`.
  void hold(JackPoint point) {
    std::lock_guard lock(mutex_);
    held_ = point;
    holding_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    cv_.notify_all();
  }
  int count(JackPoint point) {
    std::lock_guard lock(mutex_);
    auto at = counts_.find(point);
    return at == counts_.end() ? 0 : at->second;
  }

 private:
  void reached(JackPoint point) {
    std::function<void()> step;
    {
      std::unique_lock lock(mutex_);
      ++counts_[point];
      if (auto at = steps_.find(point); at != steps_.end()) {
        step = std::move(at->second);
        steps_.erase(at);
      }
      cv_.wait(lock, [&] { return !holding_ || held_ != point; });
    }
    if (step) step();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<JackPoint, std::function<void()>> steps_;
  std::map<JackPoint, int> counts_;
  JackPoint held_ = JackPoint::ClientOpen;
  bool holding_ = false;
};

// Waits (a bounded time) until no backend thread is left but the one in use: a test's step that
// ended a server on the backend's thread can keep that thread past its caller's wait on a busy
// machine, and the next take is then told that JACK does not answer.
inline bool jack_settled(std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (dorvek::audio::jack_seam::threads() > 1) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Whether `call` returned within `limit` (run on a thread of its own; one that does not return is
// left running, and the test fails on the answer).
inline bool returns_within(std::chrono::milliseconds limit, std::function<void()> call) {
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  std::thread runner([done, call = std::move(call)] {
    call();
    std::lock_guard lock(done->mutex);
    done->done = true;
    done->cv.notify_all();
  });
  std::unique_lock lock(done->mutex);
  if (!done->cv.wait_for(lock, limit, [&] { return done->done; })) {
    lock.unlock();
    runner.detach();
    return false;
  }
  lock.unlock();
  runner.join();
  return true;
}

}  // namespace vesk::gui::testing
