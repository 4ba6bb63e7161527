/*
 * Replaces the C allocation functions with versions that bump a per-thread counter and forward to
 * glibc, so a test can compare the count before and after a piece of code. Sanitizer builds leave
 * the replacements out and report that counting is unavailable.
 */
#include "malloc_count.hpp"

#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DORVEK_NO_MALLOC_COUNT 1
#endif

namespace {
thread_local std::size_t t_calls = 0;  // constant-initialised: no allocation on first use
}

namespace dorvek::signal_test {
#ifdef DORVEK_NO_MALLOC_COUNT
bool malloc_counting_available() { return false; }
#else
bool malloc_counting_available() { return true; }
#endif
std::size_t thread_malloc_calls() { return t_calls; }
}  // namespace dorvek::signal_test

#ifndef DORVEK_NO_MALLOC_COUNT
// glibc's own entry points, which the replacements below forward to.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) {
  ++t_calls;
  return __libc_malloc(n);
}
void* calloc(std::size_t a, std::size_t b) {
  ++t_calls;
  return __libc_calloc(a, b);
}
void* realloc(void* p, std::size_t n) {
  ++t_calls;
  return __libc_realloc(p, n);
}
void* memalign(std::size_t align, std::size_t n) {
  ++t_calls;
  return __libc_memalign(align, n);
}
void* aligned_alloc(std::size_t align, std::size_t n) {
  ++t_calls;
  return __libc_memalign(align, n);
}
int posix_memalign(void** out, std::size_t align, std::size_t n) {
  ++t_calls;
  void* p = __libc_memalign(align, n);
  // posix_memalign reports failure through its return value, and `out` is left untouched.
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void free(void* p) {
  // Freeing null releases nothing and is not counted.
  if (p) ++t_calls;
  __libc_free(p);
}
}
#endif
