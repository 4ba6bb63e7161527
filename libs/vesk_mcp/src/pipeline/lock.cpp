/*
 * Admits work under two kinds of limit: a first-come read/write lock and a fixed count of permits.
 * Both take callbacks instead of blocking until admitted: work that fits runs at once on the
 * caller's thread, and the rest queues until a leaving holder posts it to the `wake` executor.
 * Admission is held by a move-only token whose destruction gives it back and may admit the next
 * waiter. Counters and queues sit in a shared state guarded by its mutex, and callbacks are run or
 * posted only after that mutex is released.
 */
#include "vesk_mcp/pipeline/lock.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <asio/post.hpp>

#include "dorvek_serial/fatal.hpp"

namespace vesk::mcp {

// ---- AdmissionLock ---------------------------------------------------------------------------

struct AdmissionLock::Held::State {
  struct Waiter {
    // Lets an abandon callback find this entry again after the queue has shifted.
    uint64_t id;
    Mode mode;
    std::function<void(Held)> run;
    std::function<void()> dropped;
  };
  explicit State(asio::any_io_executor e) : wake(std::move(e)) {}

  asio::any_io_executor wake;
  mutable std::mutex m;
  size_t readers = 0;
  bool writer = false;
  std::deque<Waiter> queue;
  uint64_t next_id = 1;

  // Looks only at who is inside. Fairness comes from the callers, which also respect the queue
  // order.
  bool fits(Mode mode) const { return mode == Mode::write ? (!writer && readers == 0) : !writer; }

  // Takes every waiter the head of the queue lets in, marking them inside. Under `m`.
  std::vector<Waiter> admit_locked() {
    // With nobody inside and read, read, write, read queued, this takes the first two readers and
    // stops at the writer. The last reader stays behind it, so a stream of readers can't starve a
    // writer.
    std::vector<Waiter> in;
    while (!queue.empty() && fits(queue.front().mode)) {
      Waiter w = std::move(queue.front());
      queue.pop_front();
      if (w.mode == Mode::write) {
        writer = true;
      } else {
        ++readers;
      }
      in.push_back(std::move(w));
    }
    return in;
  }

  // The waiters are already counted as inside, so each posted task only wraps that admission in a
  // `Held`. The captured `self` keeps the state alive until the task has run.
  static void start_later(const std::shared_ptr<State>& self, std::vector<Waiter> in) {
    for (Waiter& w : in) {
      asio::post(self->wake, [self, mode = w.mode, run = std::move(w.run)]() mutable { run(Held(self, mode)); });
    }
  }

  static void release(const std::shared_ptr<State>& self, Mode mode) {
    std::vector<Waiter> in;
    {
      std::lock_guard lk(self->m);
      if (mode == Mode::write) {
        DORVEK_ASSERT(self->writer, "a released writer was inside");
        self->writer = false;
      } else {
        DORVEK_ASSERT(self->readers > 0, "a released reader was inside");
        --self->readers;
      }
      in = self->admit_locked();
    }
    start_later(self, std::move(in));
  }
};

AdmissionLock::Held::Held(Held&& o) noexcept : state_(std::move(o.state_)), mode_(o.mode_) {}

AdmissionLock::Held& AdmissionLock::Held::operator=(Held&& o) noexcept {
  if (this != &o) {
    release();
    state_ = std::move(o.state_);
    mode_ = o.mode_;
  }
  return *this;
}

AdmissionLock::Held::~Held() { release(); }

void AdmissionLock::Held::release() {
  // Moving out of `state_` leaves it null, so a second release, or the destructor of a moved-from
  // token, does nothing.
  if (std::shared_ptr<State> s = std::move(state_)) State::release(s, mode_);
}

AdmissionLock::AdmissionLock(asio::any_io_executor wake) : state_(std::make_shared<Held::State>(std::move(wake))) {}

AdmissionLock::~AdmissionLock() = default;

void AdmissionLock::acquire(Mode mode, std::shared_ptr<Abandon> abandon, std::function<void(Held)> run,
                            std::function<void()> dropped) {
  if (abandon && abandon->fired()) {
    if (dropped) dropped();
    return;
  }
  uint64_t id = 0;
  {
    std::unique_lock lk(state_->m);
    // Even a reader that fits must queue if others are waiting, or it would overtake a writer.
    if (state_->queue.empty() && state_->fits(mode)) {
      if (mode == Mode::write) {
        state_->writer = true;
      } else {
        ++state_->readers;
      }
      // `run` may drop its `Held` before returning, which locks `m` again; the mutex is not
      // recursive.
      lk.unlock();
      run(Held(state_, mode));
      return;
    }
    id = state_->next_id++;
    state_->queue.push_back({id, mode, std::move(run), std::move(dropped)});
  }
  if (!abandon) return;
  // A weak pointer keeps a registered callback from prolonging the life of the lock's state.
  std::weak_ptr<Held::State> weak = state_;
  abandon->on_fire([weak, id] {
    std::shared_ptr<Held::State> s = weak.lock();
    if (!s) return;
    std::function<void()> dropped;
    std::vector<Held::State::Waiter> in;
    {
      std::lock_guard lk(s->m);
      const auto it = std::ranges::find(s->queue, id, &Held::State::Waiter::id);
      if (it == s->queue.end()) return;  // already inside
      dropped = std::move(it->dropped);
      s->queue.erase(it);
      in = s->admit_locked();  // a writer leaving the head may let readers in
    }
    Held::State::start_later(s, std::move(in));
    if (dropped) dropped();
  });
}

size_t AdmissionLock::readers() const {
  std::lock_guard lk(state_->m);
  return state_->readers;
}

bool AdmissionLock::writing() const {
  std::lock_guard lk(state_->m);
  return state_->writer;
}

size_t AdmissionLock::queued() const {
  std::lock_guard lk(state_->m);
  return state_->queue.size();
}

// ---- RenderSlots -----------------------------------------------------------------------------

struct RenderSlots::Permit::State {
  struct Waiter {
    uint64_t id;
    std::function<void(Permit)> run;
    std::function<void()> dropped;
  };
  State(size_t n, asio::any_io_executor e) : wake(std::move(e)), permits(n) {}

  asio::any_io_executor wake;
  const size_t permits;
  mutable std::mutex m;
  size_t in_use = 0;
  std::deque<Waiter> queue;
  uint64_t next_id = 1;

  // A permit goes straight to the oldest waiter without lowering `in_use`. With 2 permits taken
  // and one waiter, the count stays at 2, so a newcomer can't slip in between.
  static void give_back(const std::shared_ptr<State>& self) {
    std::function<void(Permit)> run;
    {
      std::lock_guard lk(self->m);
      DORVEK_ASSERT(self->in_use > 0, "a permit given back was taken");
      if (self->queue.empty()) {
        --self->in_use;
        return;
      }
      run = std::move(self->queue.front().run);  // the permit passes on
      self->queue.pop_front();
    }
    asio::post(self->wake, [self, run = std::move(run)]() mutable { run(Permit(self)); });
  }
};

RenderSlots::Permit::Permit(Permit&& o) noexcept : state_(std::move(o.state_)) {}

RenderSlots::Permit& RenderSlots::Permit::operator=(Permit&& o) noexcept {
  if (this != &o) {
    release();
    state_ = std::move(o.state_);
  }
  return *this;
}

RenderSlots::Permit::~Permit() { release(); }

void RenderSlots::Permit::release() {
  if (std::shared_ptr<State> s = std::move(state_)) State::give_back(s);
}

// Zero permits is raised to one; otherwise every request would queue with no holder to ever wake
// it.
RenderSlots::RenderSlots(size_t permits, asio::any_io_executor wake)
    : state_(std::make_shared<Permit::State>(std::max<size_t>(permits, 1), std::move(wake))) {}

RenderSlots::~RenderSlots() = default;

void RenderSlots::acquire(std::shared_ptr<Abandon> abandon, std::function<void(Permit)> run,
                          std::function<void()> dropped) {
  if (abandon && abandon->fired()) {
    if (dropped) dropped();
    return;
  }
  uint64_t id = 0;
  {
    std::unique_lock lk(state_->m);
    if (state_->queue.empty() && state_->in_use < state_->permits) {
      ++state_->in_use;
      lk.unlock();
      run(Permit(state_));
      return;
    }
    id = state_->next_id++;
    state_->queue.push_back({id, std::move(run), std::move(dropped)});
  }
  if (!abandon) return;
  std::weak_ptr<Permit::State> weak = state_;
  abandon->on_fire([weak, id] {
    std::shared_ptr<Permit::State> s = weak.lock();
    if (!s) return;
    std::function<void()> dropped;
    {
      std::lock_guard lk(s->m);
      const auto it = std::ranges::find(s->queue, id, &Permit::State::Waiter::id);
      // The waiter has already been handed a permit, so `run` gets it and `dropped` is not called.
      if (it == s->queue.end()) return;
      dropped = std::move(it->dropped);
      // Nobody else needs waking here: removing a waiter frees no permit, and waiters all want the
      // same thing.
      s->queue.erase(it);
    }
    if (dropped) dropped();
  });
}

size_t RenderSlots::permits() const { return state_->permits; }

size_t RenderSlots::in_use() const {
  std::lock_guard lk(state_->m);
  return state_->in_use;
}

size_t max_concurrent_renders(size_t cores) {
  // The comparison keeps the unsigned subtraction from wrapping on small machines. 2 cores give 0,
  // raised to 1; 8 give 6; 16 give 14, capped at 8.
  const size_t spare = cores > 2 ? cores - 2 : 0;
  return std::clamp<size_t>(spare, 1, 8);
}

// `hardware_concurrency` may return 0 when the count is unknown; that is treated as one core,
// giving one render.
size_t max_concurrent_renders() { return max_concurrent_renders(std::max(1u, std::thread::hardware_concurrency())); }

}  // namespace vesk::mcp
