#pragma once
// A page source over a made-up file whose every frame is known, recording what it is asked for.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vesk_node/sample/stream.hpp"

namespace vesk::sample::test {

// Frame f of the made-up file: values spread over −1 … 1, the right channel a scaled mirror.
inline float fake_left(std::uint64_t f) { return static_cast<float>((f * 7919u) % 2001u) / 1000.0f - 1.0f; }
inline float fake_right(std::uint64_t f) { return -0.5f * fake_left(f); }

// What the reader asked, shared with the test (the source itself belongs to the reader).
struct SourceLog {
  std::mutex lock;
  std::vector<std::pair<std::uint64_t, std::size_t>> reads;  // first frame, count
  std::thread::id thread;
  std::string thread_name;
  std::atomic<bool> destroyed{false};

  std::vector<std::int64_t> page_reads() {
    std::lock_guard g(lock);
    std::vector<std::int64_t> pages;
    for (auto [first, count] : reads) {
      if (count == kPageFrames && first % kPageFrames == 0) pages.push_back(static_cast<std::int64_t>(first / kPageFrames));
    }
    return pages;
  }
  void clear() {
    std::lock_guard g(lock);
    reads.clear();
  }
};

class FakeSource final : public PageSource {
 public:
  FakeSource(std::shared_ptr<SourceLog> log, std::uint64_t frames, bool mono)
      : log_(std::move(log)), frames_(frames), mono_(mono) {}
  ~FakeSource() override { log_->destroyed = true; }

  void read_engine(std::uint64_t first, std::span<float> left, std::span<float> right,
                   std::vector<float>&, std::vector<float>&) override {
    {
      std::lock_guard g(log_->lock);
      log_->reads.emplace_back(first, left.size());
      log_->thread = std::this_thread::get_id();
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      log_->thread_name = name;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
      const std::uint64_t f = first + i;
      left[i] = f < frames_ ? fake_left(f) : 0.0f;
      if (!mono_) right[i] = f < frames_ ? fake_right(f) : 0.0f;
    }
  }

 private:
  std::shared_ptr<SourceLog> log_;
  std::uint64_t frames_;
  bool mono_;
};

// The made-up file's channels, whole.
inline std::pair<std::vector<float>, std::vector<float>> fake_file(std::size_t frames, bool mono) {
  std::vector<float> l(frames), r;
  for (std::size_t f = 0; f < frames; ++f) l[f] = fake_left(f);
  if (!mono) {
    r.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) r[f] = fake_right(f);
  }
  return {l, r};
}

}  // namespace vesk::sample::test
