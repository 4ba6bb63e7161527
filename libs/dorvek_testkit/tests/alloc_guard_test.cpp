#include "dorvek_testkit/alloc_guard.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using dorvek::testkit::AllocGuard;

namespace {
// Keeps the compiler from eliding a new/delete pair.
void* volatile g_sink = nullptr;
}  // namespace

TEST(AllocGuard, SilentWhenNothingIsAllocated) {
  std::vector<float> buffer(512);
  AllocGuard guard;
  for (auto& x : buffer) x *= 0.5f;
  EXPECT_EQ(guard.allocations(), 0u);
}

TEST(AllocGuard, FailsTheTestOnAllocation) {
  EXPECT_NONFATAL_FAILURE(
      {
        AllocGuard guard;
        auto p = std::make_unique<int>(3);
        g_sink = p.get();
      },
      "allocation inside an AllocGuard scope");
}

TEST(AllocGuard, CountsOnlyTheGuardingThread) {
  AllocGuard guard;
  std::size_t other = 0;
  // The thread object itself allocates its state; count the worker's own allocations there.
  auto* t = new std::thread([&] {
    const std::size_t before = dorvek::testkit::thread_allocations();
    // Called as functions, not new-expressions, so no compiler may elide them.
    void* a = ::operator new(16);
    g_sink = a;
    void* b = ::operator new(400);
    g_sink = b;
    other = dorvek::testkit::thread_allocations() - before;
    ::operator delete(b);
    ::operator delete(a);
  });
  const std::size_t mine = guard.release();
  t->join();
  delete t;
  EXPECT_GE(mine, 1u);   // the new std::thread
  EXPECT_GE(other, 2u);  // the worker's two blocks, counted there
}

TEST(MutexLocks, CountedPerThread) {
  if (!dorvek::testkit::counts_mutex_locks()) GTEST_SKIP() << "the sanitizer owns pthread_mutex_lock here";
  std::mutex mu;
  const std::size_t before = dorvek::testkit::thread_mutex_locks();
  { std::lock_guard lock(mu); }
  { std::lock_guard lock(mu); }
  EXPECT_EQ(dorvek::testkit::thread_mutex_locks() - before, 2u);
  std::size_t other = 0;
  std::thread([&] { other = dorvek::testkit::thread_mutex_locks(); }).join();
  EXPECT_EQ(other, 0u);  // another thread's count starts at nothing
  { std::lock_guard lock(mu); }
  EXPECT_EQ(dorvek::testkit::thread_mutex_locks() - before, 3u);
}
