// A replay run: copied journal entries dispatched one after the other. The run lives on the heap
// from its start to its `done`; each completion either continues it on the completing thread or,
// when the operation answered inside its own call, hands back to the loop that started it, so a
// long journal of operations that answer at once runs in a loop, not in ever deeper calls.

#include <atomic>
#include <string>

#include "vesk_api/dispatch.hpp"

namespace vesk::api {

namespace {

thread_local bool t_replaying = false;

// Marks the calls a run starts, for as long as the operation is being entered.
class ReplayMark {
 public:
  ReplayMark() : before_(std::exchange(t_replaying, true)) {}
  ~ReplayMark() { t_replaying = before_; }
  ReplayMark(const ReplayMark&) = delete;
  ReplayMark& operator=(const ReplayMark&) = delete;

 private:
  bool before_;
};

struct Run {
  enum : int { kStarting, kWaiting, kCompleted };

  Run(std::vector<ReplayEntry> e, VeskApi& s, std::function<bool()> st, Done<ReplayCount> d)
      : entries(std::move(e)), service(s), stop(std::move(st)), done(std::move(d)) {}

  std::vector<ReplayEntry> entries;
  VeskApi& service;
  std::function<bool()> stop;
  Done<ReplayCount> done;
  size_t next = 0;
  uint64_t replayed = 0;
  uint64_t seq = 0;                 // of the entry in flight
  std::optional<ApiError> failure;  // the first error
  std::optional<Dispatch> current;
  std::atomic<int> phase{kStarting};
};

void finish(Run* run, dorvek::Result<ReplayCount, ApiError> result) {
  Done<ReplayCount> done = std::move(run->done);
  delete run;
  done(std::move(result));
}

void advance(Run* run);

void on_reply(Run* run, dorvek::Result<VeskResponse, ApiError> outcome) {
  if (outcome) {
    ++run->replayed;
  } else {
    run->failure = outcome.error();
  }
  if (run->phase.exchange(Run::kCompleted, std::memory_order_acq_rel) == Run::kWaiting) advance(run);
}

void advance(Run* run) {
  for (;;) {
    if (run->failure) {
      return finish(run, dorvek::unexpected(ApiError{"replay stopped at seq " + std::to_string(run->seq) +
                                                         ": " + run->failure->message,
                                                     ApiError::kFailed}));
    }
    if (run->next == run->entries.size()) return finish(run, ReplayCount{run->replayed, false});
    if (run->stop && run->stop()) return finish(run, ReplayCount{run->replayed, true});
    ReplayEntry& entry = run->entries[run->next++];
    run->seq = entry.seq;
    run->current.emplace(std::move(entry.request), run->service);
    run->phase.store(Run::kStarting, std::memory_order_relaxed);
    {
      ReplayMark mark;
      run->current->start([run](dorvek::Result<VeskResponse, ApiError> outcome) {
        on_reply(run, std::move(outcome));
      });
    }
    // Still waiting: the completion carries the run on.
    if (run->phase.exchange(Run::kWaiting, std::memory_order_acq_rel) != Run::kCompleted) return;
  }
}

}  // namespace

void replay_run(std::vector<ReplayEntry> entries, VeskApi& service, std::function<bool()> stop,
                Done<ReplayCount> done) {
  advance(new Run(std::move(entries), service, std::move(stop), std::move(done)));
}

bool dispatched_by_replay() { return t_replaying; }

}  // namespace vesk::api
