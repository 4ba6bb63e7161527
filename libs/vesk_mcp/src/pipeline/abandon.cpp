/*
 * Runs registered callbacks once when a call is abandoned, and passes the signal for a call that
 * is about to start from one function to another on the same thread. An Abandon starts open and
 * gathers callbacks. Firing runs them, while settling drops them unrun. The mutex m_ guards the
 * flags, the ticket counter and the list, but callbacks run with it released. The hand-over uses a
 * per-thread slot instead of a lock, so starting_call() and take_starting_call() must run on the
 * same thread, in that order.
 */
#include "vesk_mcp/pipeline/abandon.hpp"

#include <utility>

namespace vesk::mcp {

namespace {
// One slot per thread, so calls starting on different threads can't pick up each other's signal,
// and no lock is needed. It shares ownership, which keeps the signal alive until it is taken or
// replaced.
thread_local std::shared_ptr<Abandon> t_starting;
}  // namespace

// Moves the callback list into a local under the lock, then runs it unlocked on the calling
// thread. Only the first call gets past the flag; later or concurrent calls return at once,
// possibly while the first is still running callbacks. After settle() the list has been emptied,
// so firing still sets the flag but runs nothing that was registered before.
void Abandon::fire() {
  std::vector<std::pair<uint64_t, std::function<void()>>> run;
  {
    std::lock_guard lk(m_);
    if (fired_) return;
    // Set under the same lock that takes the list. An on_fire() running at the same time therefore
    // either gets its callback into the list before the swap or sees the flag and runs it itself,
    // so none falls between the two.
    fired_ = true;
    run.swap(callbacks_);
  }
  // Runs in registration order, outside the lock, so a callback can call fired(), on_fire() or
  // forget() on this object without waiting for a mutex its own thread holds.
  for (auto& [ticket, f] : run) f();
}

// Becomes true before the callbacks run, so a true result means that firing has begun, not that
// every callback has finished. It never goes back to false here.
bool Abandon::fired() const {
  std::lock_guard lk(m_);
  return fired_;
}

// Registers f for a later fire(), or runs it at once when firing has already begun, so a late
// registration isn't missed. The caller must be ready for f to run on its own thread before this
// returns. f must hold a callable, since invoking an empty std::function throws.
uint64_t Abandon::on_fire(std::function<void()> f) {
  {
    std::lock_guard lk(m_);
    if (!fired_) {
      // The counter only grows, so forgetting one callback never frees its ticket for another.
      // With next_ at 5, two registrations get 5 and 6; after forget(5) the next one gets 7.
      callbacks_.emplace_back(next_, std::move(f));
      return next_++;
    }
  }
  // Reached only after the inner block has released the lock, for the same reason that fire()
  // calls its list unlocked. Nothing was stored, so the 0 returned below stands for no pending
  // entry.
  f();
  return 0;
}

// Withdraws a callback that is still waiting; an unknown ticket changes nothing. Once fire() has
// swapped the list out, the entry is no longer here to remove, so returning from this doesn't
// prove that the callback won't run or isn't running. What the callback uses must outlive that
// case.
void Abandon::forget(uint64_t ticket) {
  std::lock_guard lk(m_);
  std::erase_if(callbacks_, [ticket](const auto& c) { return c.first == ticket; });
}

// Marks the call as over and releases the pending callbacks along with whatever they captured. It
// doesn't set fired_, so fired() still tells an abandoned call from one that simply ended. The
// captures are destroyed while m_ is held, so their destructors must not call back into this
// object.
void Abandon::settle() {
  std::lock_guard lk(m_);
  settled_ = true;
  callbacks_.clear();
}

// Independent of fired(): both can be true, for example when a call is abandoned and then ends.
// take_starting_call() uses this to turn away a signal whose call is already over.
bool Abandon::settled() const {
  std::lock_guard lk(m_);
  return settled_;
}

// Leaves the signal for the next take_starting_call() on this thread. A second call before that
// replaces the first signal, and a null pointer empties the slot.
void starting_call(std::shared_ptr<Abandon> signal) { t_starting = std::move(signal); }

// Takes the signal out of the slot and gives ownership to the caller. The result is null when
// nothing was left, when it was already taken, or when the signal has settled, so callers must
// test it before use.
std::shared_ptr<Abandon> take_starting_call() {
  // Empties the slot in the same step as reading it, so a signal is handed out at most once and
  // can't be picked up by a later call that reuses this thread.
  std::shared_ptr<Abandon> s = std::exchange(t_starting, nullptr);
  // The slot is already empty here, so a settled signal is dropped for good instead of being found
  // again by the next take. A signal that has fired but not settled is still returned, and the
  // taker then sees fired() as true or has its callback run at once by on_fire().
  if (s && s->settled()) return nullptr;
  return s;
}

}  // namespace vesk::mcp
