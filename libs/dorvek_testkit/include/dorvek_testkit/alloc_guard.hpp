#pragma once
// Proof that audio-thread code allocates nothing: inside an AllocGuard scope, any allocation or
// free on the guarding thread fails the current test (other threads are not counted). Mutex
// locks are counted beside them, for tests that check a real-time thread by hand.
//
//   {
//     dorvek::testkit::AllocGuard guard;
//     node.process(ctx);      // audio thread: no lock, no allocation
//   }                          // ADD_FAILURE when anything was allocated

#include <cstddef>

namespace dorvek::testkit {

class AllocGuard {
 public:
  AllocGuard();
  ~AllocGuard();
  AllocGuard(const AllocGuard&) = delete;
  AllocGuard& operator=(const AllocGuard&) = delete;

  // Allocations and frees seen on this thread since the guard began.
  std::size_t allocations() const;
  std::size_t frees() const;
  // Ends the guard early without failing; returns the allocation count.
  std::size_t release();

 private:
  std::size_t start_alloc_;
  std::size_t start_free_;
  bool active_ = true;
};

// Running counts of this thread's allocations and frees (for tests that check by hand).
std::size_t thread_allocations();
std::size_t thread_frees();
// The running count of this thread's `pthread_mutex_lock` calls made from code the test program
// links (std::mutex, and every library call that reaches the symbol by name; not the C library's
// own locks). Always 0 under ThreadSanitizer and AddressSanitizer, which own the symbol there
// (`counts_mutex_locks`).
std::size_t thread_mutex_locks();
bool counts_mutex_locks();

}  // namespace dorvek::testkit
