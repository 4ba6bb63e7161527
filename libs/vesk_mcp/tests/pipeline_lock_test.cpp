// The service lock's admission order and abandonment, the render slots, and the render protocol
// over a fake service whose jobs the test holds and releases.

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "vesk_mcp/pipeline/guarded.hpp"
#include "vesk_mcp/pipeline/lock.hpp"

namespace {

using vesk::mcp::Abandon;
using vesk::mcp::AdmissionLock;
using Mode = AdmissionLock::Mode;

// Records the order in which waiters enter.
struct EntryLog {
  // Guards `order`, since callbacks may add entries from pool threads while the test reads them.
  std::mutex m;
  std::vector<std::string> order;
  void add(std::string s) {
    std::lock_guard lk(m);
    order.push_back(std::move(s));
  }
  // Returns a copy made under the mutex, so the caller can compare it while waiters go on
  // entering.
  std::vector<std::string> get() {
    std::lock_guard lk(m);
    return order;
  }
};

TEST(AdmissionLock, AdmitsInArrivalOrderSoAWriterQueuedBehindReadersGoesBeforeLaterReaders) {
  asio::thread_pool pool(4);
  AdmissionLock lock(pool.get_executor());
  EntryLog log;
  // Two readers inside, held by the test.
  std::vector<AdmissionLock::Held> held;
  // With nobody in the way the callback runs before acquire returns. The test counts on this: it
  // reads `readers()` right after the two calls and touches `held` without a mutex.
  lock.acquire(Mode::read, nullptr, [&](AdmissionLock::Held h) { log.add("r1"); held.push_back(std::move(h)); }, {});
  lock.acquire(Mode::read, nullptr, [&](AdmissionLock::Held h) { log.add("r2"); held.push_back(std::move(h)); }, {});
  ASSERT_EQ(lock.readers(), 2u);

  // Carries the writer's Held out of its callback, so the writer stays inside until the test
  // releases it; a Held left in the callback would free the lock on return.
  std::promise<AdmissionLock::Held> writer_in;
  std::latch later_readers_in(2);
  lock.acquire(Mode::write, nullptr, [&](AdmissionLock::Held h) { log.add("w"); writer_in.set_value(std::move(h)); }, {});
  // Readers arriving after the writer wait behind it although only readers are inside.
  lock.acquire(Mode::read, nullptr, [&](AdmissionLock::Held) { log.add("r3"); later_readers_in.count_down(); }, {});
  // The later readers don't keep their Held: it is destroyed when the callback ends, so each
  // leaves as soon as it has been logged.
  lock.acquire(Mode::read, nullptr, [&](AdmissionLock::Held) { log.add("r4"); later_readers_in.count_down(); }, {});
  EXPECT_EQ(lock.queued(), 3u);
  EXPECT_EQ(log.get(), (std::vector<std::string>{"r1", "r2"}));

  held.clear();  // the first readers leave: the writer enters alone
  // Waits until the writer's callback has run on the pool, so the state checks below don't race
  // with its entry.
  AdmissionLock::Held w = writer_in.get_future().get();
  EXPECT_TRUE(lock.writing());
  EXPECT_EQ(lock.queued(), 2u);
  EXPECT_EQ(log.get(), (std::vector<std::string>{"r1", "r2", "w"}));

  w.release();  // both later readers enter together
  later_readers_in.wait();
  const auto order = log.get();
  // r3 and r4 run on pool threads and may log in either order, so the test checks the count and
  // the writer's place, not the whole list.
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[2], "w");
  // Joining here lets the pool's tasks finish before the locals that the callbacks hold by
  // reference are destroyed.
  pool.join();
}

TEST(AdmissionLock, AnAbandonedWaiterLeavesTheQueueAndTheOnesBehindItMoveUp) {
  asio::thread_pool pool(2);
  AdmissionLock lock(pool.get_executor());
  std::optional<AdmissionLock::Held> reader;
  lock.acquire(Mode::read, nullptr, [&](AdmissionLock::Held h) { reader.emplace(std::move(h)); }, {});

  auto abandon = std::make_shared<Abandon>();
  std::atomic<bool> writer_ran{false};
  std::promise<void> dropped;
  // The last two arguments are the two ways out of the queue: the first callback runs on entry,
  // the second when the signal takes the waiter away. Here the reader inside keeps the writer
  // queued until the signal fires.
  lock.acquire(Mode::write, abandon, [&](AdmissionLock::Held) { writer_ran = true; }, [&] { dropped.set_value(); });
  std::promise<void> late_reader;
  lock.acquire(Mode::read, nullptr, [&](AdmissionLock::Held) { late_reader.set_value(); }, {});
  EXPECT_EQ(lock.queued(), 2u);

  abandon->fire();  // the queued writer goes: the reader behind it joins the one inside
  dropped.get_future().get();
  // Becomes ready although the first reader is still inside: with the writer gone, nothing stands
  // between two readers.
  late_reader.get_future().get();
  EXPECT_FALSE(writer_ran);
  EXPECT_EQ(lock.queued(), 0u);

  // A signal that fired before the call came never waits at all.
  bool dropped_at_once = false;
  lock.acquire(Mode::write, abandon, [&](AdmissionLock::Held) { writer_ran = true; }, [&] { dropped_at_once = true; });
  // The flag is a plain bool read straight after the call, so the drop callback has to run inside
  // acquire and not on the pool.
  EXPECT_TRUE(dropped_at_once);
  EXPECT_FALSE(writer_ran);
  reader.reset();
  pool.join();
}

// Once a waiter has entered, its Held alone decides when the lock is freed. A later signal neither
// calls the drop callback nor takes the lock back.
TEST(AdmissionLock, AnAbandonAfterEntryDisturbsNothing) {
  asio::thread_pool pool(2);
  AdmissionLock lock(pool.get_executor());
  auto abandon = std::make_shared<Abandon>();
  std::optional<AdmissionLock::Held> held;
  bool dropped = false;
  lock.acquire(Mode::write, abandon, [&](AdmissionLock::Held h) { held.emplace(std::move(h)); }, [&] { dropped = true; });
  abandon->fire();
  EXPECT_FALSE(dropped);
  EXPECT_TRUE(lock.writing());
  held.reset();
  EXPECT_FALSE(lock.writing());
  pool.join();
}

TEST(RenderSlots, TheCeilingIsTheCoresLessTwoClampedToOneToEight) {
  // Pairs of cores and expected slots. 6 cores give 6 - 2 = 4; 16 give 14, cut to 8. With 0 or 1
  // the unsigned subtraction would wrap to a huge number, so these cases pin the lower bound of 1.
  const std::pair<size_t, size_t> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2},
                                              {6, 4}, {8, 6}, {10, 8}, {16, 8}, {64, 8}};
  for (auto [cores, slots] : cases) EXPECT_EQ(vesk::mcp::max_concurrent_renders(cores), slots) << cores << " cores";
}

TEST(RenderSlots, WithSixteenCoresEightRenderAndTheNinthWaits) {
  asio::thread_pool pool(2);
  vesk::mcp::RenderSlots slots(vesk::mcp::max_concurrent_renders(16), pool.get_executor());
  std::vector<vesk::mcp::RenderSlots::Permit> held;
  std::mutex m;
  std::promise<void> ninth;
  for (int i = 0; i < 8; ++i)
    slots.acquire(nullptr, [&](vesk::mcp::RenderSlots::Permit p) { std::lock_guard lk(m); held.push_back(std::move(p)); }, {});
  // The ninth doesn't store its permit, so its slot is given back when the callback returns.
  slots.acquire(nullptr, [&](vesk::mcp::RenderSlots::Permit) { ninth.set_value(); }, {});
  auto started = ninth.get_future();
  EXPECT_EQ(slots.in_use(), 8u);
  // That something does not happen can be watched only for a while; 50 ms keeps the test short,
  // while the wait for the real start below allows 5 seconds.
  EXPECT_EQ(started.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  {
    std::lock_guard lk(m);
    // One freed slot is enough to start the ninth; the other seven permits stay in `held` until
    // the clear below.
    held.front().release();
  }
  EXPECT_EQ(started.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  {
    std::lock_guard lk(m);
    held.clear();
  }
  pool.join();
}

// A service whose "render" reads its value under the lock.
struct FakeService {
  int value = 0;
};

// A job that holds a latch the test opens.
struct HeldJob {
  // Copied from the service when the job is built, so later edits to the service don't reach it.
  int value;
  std::shared_ptr<std::promise<void>> started;
  // Shared, so that the job can carry its own copy through the copyable build lambda.
  std::shared_future<void> go;
};

TEST(RenderProtocol, WithOneSlotTwoRendersRunOneAfterTheOtherWhileEditsGoOn) {
  // Two pools, because a held render blocks its thread in `go.wait()`. That happens on `blocking`,
  // leaving `workers` free for the lock and the slots.
  asio::thread_pool workers(4);
  asio::thread_pool blocking(4);
  vesk::mcp::Runtime rt{workers.get_executor(), blocking.get_executor(),
                        std::make_shared<vesk::mcp::RenderSlots>(1, workers.get_executor())};
  vesk::mcp::Guarded<FakeService> grid(std::make_unique<FakeService>(), rt);

  std::promise<void> go1, go2;
  std::shared_future<void> f1 = go1.get_future().share(), f2 = go2.get_future().share();
  auto started1 = std::make_shared<std::promise<void>>();
  auto started2 = std::make_shared<std::promise<void>>();
  auto s1 = started1->get_future();
  auto s2 = started2->get_future();
  std::promise<int> done1, done2;
  auto render = [&](std::shared_ptr<std::promise<void>> started, std::shared_future<void> go, std::promise<int>& done) {
    // The four arguments are the abandon signal (none here), the builder that reads the service
    // under the lock, the job run off the lock, and the reply. An error reply becomes -1, which no
    // expected value matches.
    grid.off_the_lock<HeldJob, int>(
        nullptr,
        [started, go](const FakeService& s) -> dorvek::Result<HeldJob, std::string> { return HeldJob{s.value, started, go}; },
        [](HeldJob& j) {
          j.started->set_value();
          j.go.wait();
          return j.value;
        },
        [&done](dorvek::Result<int, vesk::mcp::ApiError> r) { done.set_value(r ? *r : -1); });
  };
  render(started1, f1, done1);
  // The first render must hold the single slot before the second is asked for, or the second might
  // take it.
  s1.wait();
  render(started2, f2, done2);
  // The second render waits for the slot, not for the lock: an edit goes through meanwhile.
  std::promise<void> edited;
  // The Held is taken by value and dies with the callback, so the write lock is free again once
  // the edit is done.
  grid.write<int>(nullptr, [&](FakeService& s, AdmissionLock::Held) { s.value = 7; edited.set_value(); }, {});
  edited.get_future().get();
  EXPECT_EQ(s2.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "the second render started beside the first";
  go1.set_value();
  EXPECT_EQ(done1.get_future().get(), 0);
  s2.wait();
  go2.set_value();
  // The second job read 0 under the lock and then waited for the slot; the edit to 7 came in
  // between. Building the job after the wait would give 7.
  EXPECT_EQ(done2.get_future().get(), 0) << "the second job was built before the edit";
  blocking.join();
  workers.join();
}

TEST(RenderProtocol, AThrowingJobFailsWithItsTextAndGivesItsSlotBack) {
  asio::thread_pool workers(2);
  asio::thread_pool blocking(2);
  auto slots = std::make_shared<vesk::mcp::RenderSlots>(1, workers.get_executor());
  vesk::mcp::Runtime rt{workers.get_executor(), blocking.get_executor(), slots};
  vesk::mcp::Guarded<FakeService> grid(std::make_unique<FakeService>(), rt);
  // The second round is the proof that the slot comes back: there is one slot, so a throw that
  // kept it would leave the next render waiting and `get()` would never return.
  for (int round = 0; round < 2; ++round) {
    std::promise<dorvek::Result<int, vesk::mcp::ApiError>> out;
    grid.off_the_lock<int, int>(
        nullptr, [](const FakeService&) -> dorvek::Result<int, std::string> { return 1; },
        [](int&) -> int { throw std::runtime_error("the plan would not compile"); },
        [&](dorvek::Result<int, vesk::mcp::ApiError> r) { out.set_value(std::move(r)); });
    auto r = out.get_future().get();
    ASSERT_FALSE(r);
    // The exception's text follows a fixed prefix, which sets a job that threw apart from one that
    // could not be built.
    EXPECT_EQ(r.error().message, "render task failed: the plan would not compile");
    EXPECT_EQ(r.error().kind, 2);
  }
  // A job that cannot be built fails with its own text, unchanged.
  std::promise<dorvek::Result<int, vesk::mcp::ApiError>> out;
  // The builder returns an error, so there is no job to hand to the next lambda, and the reply
  // gets the builder's string.
  grid.off_the_lock<int, int>(
      nullptr, [](const FakeService&) -> dorvek::Result<int, std::string> { return dorvek::unexpected(std::string("no audio_out")); },
      [](int& j) { return j; }, [&](dorvek::Result<int, vesk::mcp::ApiError> r) { out.set_value(std::move(r)); });
  auto r = out.get_future().get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no audio_out");
  blocking.join();
  // Read after `blocking` has drained, so no job can still be holding the slot.
  EXPECT_EQ(slots->in_use(), 0u);
  workers.join();
}

}  // namespace
