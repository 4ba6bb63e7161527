#include "vesk_library/samples/loader.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vesk::samples {

struct Loader::Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<LoadJob, Landed>> waiting;
  bool stopping = false;
};

namespace {

// The loader's thread: one job at a time, the memory a decode left free given back once the queue is dry.
void serve_loads(std::mutex& mutex, std::condition_variable& wake, std::deque<std::pair<LoadJob, Loader::Landed>>& waiting,
                 const bool& stopping) {
  (void)pthread_setname_np(pthread_self(), "vesk-sample-io");
  for (;;) {
    std::optional<std::pair<LoadJob, Loader::Landed>> next;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return stopping || !waiting.empty(); });
      if (stopping) return;
      next.emplace(std::move(waiting.front()));
      waiting.pop_front();
    }
    if (!next->first.ran()) next->first.run();
    next->second(std::move(next->first));
    next.reset();
    bool dry = false;
    {
      std::lock_guard lock(mutex);
      dry = waiting.empty();
    }
#if defined(__GLIBC__)
    // A decode's scratch (the file's frames before resampling, the growing output) is freed by now,
    // and the audio of what was given back goes with it; glibc keeps such blocks for the thread's
    // arena unless asked.
    if (dry) (void)malloc_trim(0);
#else
    (void)dry;
#endif
  }
}

}  // namespace

Loader::Loader() : queue_(std::make_unique<Queue>()) {}

Loader::~Loader() {
  std::deque<std::pair<LoadJob, Landed>> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
    dropped.swap(queue_->waiting);
  }
  queue_->wake.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Loader::post(LoadJob job, Landed landed) {
  std::lock_guard lock(queue_->mutex);
  queue_->waiting.emplace_back(std::move(job), std::move(landed));
  if (!thread_.joinable()) {
    Queue* q = queue_.get();
    thread_ = std::thread([q] { serve_loads(q->mutex, q->wake, q->waiting, q->stopping); });
  }
  queue_->wake.notify_one();
}

void Ran::put(LoadJob job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
}

std::vector<LoadJob> Ran::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(jobs_, {});
}

}  // namespace vesk::samples
