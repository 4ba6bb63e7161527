#pragma once
// Counts C-level allocations (malloc and friends) made on the calling thread, to prove that FFTW's
// kernels allocate nothing while they run; AllocGuard only sees operator new. Sanitizer builds own
// malloc themselves, so there the count is unavailable and the checks that need it are skipped.

#include <cstddef>

namespace dorvek::signal_test {

// False in sanitizer builds.
bool malloc_counting_available();
// malloc, calloc, realloc, the aligned forms and free calls made by this thread so far.
std::size_t thread_malloc_calls();

}  // namespace dorvek::signal_test
