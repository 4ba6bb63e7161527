// The OSC input's tables and their lock order.

#include "vesk_midi/osc_router.hpp"

#include "dorvek_serial/fatal.hpp"

namespace vesk::midi {

namespace {
// The router whose table this thread holds, to catch a sink that calls back in.
thread_local const OscRouter* tls_holding = nullptr;
}  // namespace

OscRouter::OscRouter(std::shared_ptr<BindingPulse> pulse) : pulse_(std::move(pulse)) {
  if (pulse_) pulse_->adopt_osc(table_.hits);
}

// The check comes before the lock so that a sink calling back in meets the message rather than
// waiting on a lock its own thread holds.
void OscRouter::lock_table() {
#ifndef NDEBUG
  DORVEK_ASSERT(tls_holding != this, "the OSC sink took the OSC table's lock while firing");
#endif
  table_mutex_.lock();
}

void OscRouter::set_pulse(std::shared_ptr<BindingPulse> pulse) {
  lock_table();
  std::lock_guard lock(table_mutex_, std::adopt_lock);
  // The first pulse stays for good; a later one or a null one is ignored.
  if (pulse_ || !pulse) return;
  pulse_ = std::move(pulse);
  pulse_->adopt_osc(table_.hits);
}

void OscRouter::replace(OscTable table) {
  // Taken before the swap, after which `table` holds the old contents.
  std::shared_ptr<OscHits> hits = table.hits;
  std::shared_ptr<BindingPulse> pulse;
  lock_table();
  {
    std::lock_guard lock(table_mutex_, std::adopt_lock);
    std::swap(table_, table);
    pulse = pulse_;
  }
  // Runs on copies made earlier, so the pulse is not called with the table locked.
  if (pulse) pulse->adopt_osc(std::move(hits));
  // The old table is dropped here, outside the lock.
}

bool OscRouter::handle(const dorvek::osc::Message& message, OscSink& sink, std::uint64_t now, double seen_time) {
  lock_table();
  std::lock_guard lock(table_mutex_, std::adopt_lock);
  struct Holding {
    explicit Holding(const OscRouter* r) { tls_holding = r; }
    // Cleared in a destructor so that a throwing sink cannot leave the thread marked as holding.
    ~Holding() { tls_holding = nullptr; }
  };
  bool matched = false;
  {
    Holding holding(this);
    matched = table_.dispatch(message, sink, now);
  }
  if (!matched) {
    // The table lock is still held here, so the order is table first, then seen; taking them the
    // other way round elsewhere could deadlock.
    std::lock_guard seen(seen_mutex_);
    seen_.observe(message.address, message_value(message), seen_time);
  }
  return matched;
}

std::vector<OscSeen> OscRouter::ranked(double now) const {
  std::lock_guard seen(seen_mutex_);
  return seen_.ranked(now);
}

void OscRouter::clear_seen() {
  std::lock_guard seen(seen_mutex_);
  seen_.clear();
}

}  // namespace vesk::midi
