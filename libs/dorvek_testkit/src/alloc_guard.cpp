#include "dorvek_testkit/alloc_guard.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t t_allocs = 0;
thread_local std::size_t t_frees = 0;
thread_local int t_guards = 0;

void* counted_alloc(std::size_t n, std::size_t align) {
  ++t_allocs;
  if (n == 0) n = 1;
  void* p = nullptr;
  if (align > alignof(std::max_align_t)) {
    const std::size_t rounded = (n + align - 1) / align * align;
    p = std::aligned_alloc(align, rounded);
  } else {
    p = std::malloc(n);
  }
  if (!p) throw std::bad_alloc();
  return p;
}
void counted_free(void* p) {
  if (!p) return;
  ++t_frees;
  std::free(p);
}
}  // namespace

// Every pthread_mutex_lock of the program passes through here and is counted per thread, then
// taken by the C library's own entry point (its versioned alias, which this definition does not
// hide). The sanitizers intercept the symbol themselves, so it is left alone there: under
// ThreadSanitizer the interceptor is the symbol, and AddressSanitizer's interceptor of the alias
// finds no unversioned alias to forward to in this C library and jumps to address 0.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define DORVEK_TESTKIT_COUNTS_LOCKS 1
#endif
#if DORVEK_TESTKIT_COUNTS_LOCKS
namespace {
thread_local std::size_t t_locks = 0;
}
extern "C" int dorvek_testkit_real_mutex_lock(pthread_mutex_t* mutex);
__asm__(".symver dorvek_testkit_real_mutex_lock,__pthread_mutex_lock@GLIBC_2.2.5");
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  ++t_locks;
  return dorvek_testkit_real_mutex_lock(mutex);
}
#endif

void* operator new(std::size_t n) { return counted_alloc(n, 0); }
void* operator new[](std::size_t n) { return counted_alloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try { return counted_alloc(n, 0); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try { return counted_alloc(n, 0); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

namespace dorvek::testkit {

std::size_t thread_allocations() { return t_allocs; }
std::size_t thread_frees() { return t_frees; }
#if DORVEK_TESTKIT_COUNTS_LOCKS
std::size_t thread_mutex_locks() { return t_locks; }
bool counts_mutex_locks() { return true; }
#else
std::size_t thread_mutex_locks() { return 0; }
bool counts_mutex_locks() { return false; }
#endif

AllocGuard::AllocGuard() : start_alloc_(t_allocs), start_free_(t_frees) { ++t_guards; }

AllocGuard::~AllocGuard() {
  if (!active_) return;
  const std::size_t a = allocations();
  const std::size_t f = frees();
  --t_guards;
  active_ = false;
  if (a != 0 || f != 0) {
    ADD_FAILURE() << "allocation inside an AllocGuard scope: " << a << " allocation(s), " << f
                  << " free(s)";
  }
}

std::size_t AllocGuard::allocations() const { return t_allocs - start_alloc_; }
std::size_t AllocGuard::frees() const { return t_frees - start_free_; }

std::size_t AllocGuard::release() {
  const std::size_t a = allocations();
  if (active_) {
    --t_guards;
    active_ = false;
  }
  return a;
}

}  // namespace dorvek::testkit
