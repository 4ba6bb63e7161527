#pragma once
// A file whose decode takes as long as a test says: `GatedFs` is the machine's storage, but every
// open of the one file a `Gate` names waits until the test opens the gate (`hold` waits there
// for any other step a test holds). While a loading thread
// waits there its load is provably under way; `answered_while_shut` then waits for another call's
// answer and fails the test (opening the gate, so that everything ends) when that call instead
// queues on the service lock behind a writer, as it would behind a load holding the write lock.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "vesk_library/storage.hpp"
#include "vesk_mcp/pipeline/lock.hpp"

namespace gated_storage {

class Gate {
 public:
  explicit Gate(std::string file) : file_(std::move(file)) {}

  // On the thread that opens `path`: waits while the gate is shut, when it names the gated file.
  void pass(const std::filesystem::path& path) {
    if (path.filename() == file_) hold();
  }
  // On a thread the test holds, whatever it does: waits while the gate is shut.
  void hold() {
    std::unique_lock lk(m_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lk, [&] { return open_; });
  }
  // Waits until a thread has come to the gate.
  void wait_arrived() {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return arrived_ > 0; });
  }
  void open() {
    std::lock_guard lk(m_);
    open_ = true;
    cv_.notify_all();
  }
  // Shuts the gate again, for the next opens (none counted as arrived yet).
  void close() {
    std::lock_guard lk(m_);
    open_ = false;
    arrived_ = 0;
  }
  bool shut() const {
    std::lock_guard lk(m_);
    return !open_;
  }
  // How many opens of the file came to the gate.
  size_t arrived() const {
    std::lock_guard lk(m_);
    return arrived_;
  }

 private:
  std::string file_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  size_t arrived_ = 0;
  bool open_ = false;
};

class GatedFs final : public vesk::storage::Fs {
 public:
  GatedFs(std::filesystem::path home, std::shared_ptr<Gate> gate) : Fs(std::move(home)), gate_(std::move(gate)) {}
  vesk::storage::IoOr<std::unique_ptr<vesk::storage::Source>> open(const std::filesystem::path& path) const override {
    gate_->pass(path);
    return Fs::open(path);
  }

 private:
  std::shared_ptr<Gate> gate_;
};

// The answer of a call made while the gate is shut (see the header).
template <class T>
T answered_while_shut(std::future<T>& answer, Gate& gate, const vesk::mcp::AdmissionLock& lock) {
  while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    if (lock.writing() && lock.queued() > 0) {
      ADD_FAILURE() << "the call waits on the service lock behind a writer while the file decodes or is heard";
      gate.open();
      return answer.get();
    }
  }
  EXPECT_TRUE(gate.shut()) << "answered while the load was still decoding";
  return answer.get();
}

}  // namespace gated_storage
