#include "dorvek_testkit/alloc_guard.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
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
