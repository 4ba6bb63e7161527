#pragma once
// A gate that holds a worker thread at a point of its work until the test lets it through: the
// worker calls `pass` (counted, then held while the gate is shut), the test waits with `reached`
// until the worker got there and opens it with `release`.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dorvek::testkit {

class Gate {
 public:
  // On the worker: counts the arrival and waits while the gate is shut.
  void pass() {
    std::unique_lock lock(mutex_);
    ++arrivals_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // On the test: whether `count` arrivals came within 30 seconds.
  bool reached(int count = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrivals_ >= count; });
  }
  // Opens the gate for good.
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int arrivals_ = 0;
};

}  // namespace dorvek::testkit
