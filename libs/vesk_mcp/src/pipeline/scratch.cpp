#include "vesk_mcp/pipeline/scratch.hpp"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vesk::mcp {

namespace {

std::atomic<uint64_t> scratch_returns{0};

}  // namespace

void give_back_scratch() {
#if defined(__GLIBC__)
  // Every arena's free pages, not only those at the top of its heap.
  (void)::malloc_trim(0);
#endif
  scratch_returns.fetch_add(1, std::memory_order_relaxed);
}

uint64_t scratch_given_back() { return scratch_returns.load(std::memory_order_relaxed); }

}  // namespace vesk::mcp
