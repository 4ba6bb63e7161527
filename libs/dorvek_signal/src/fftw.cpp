/*
 * Creates, runs and destroys 64-bit forward transforms, each bound to its own buffers: a caller
 * fills in(), calls execute() and reads out(). Since execute() writes to those buffers, one plan
 * must not run on two threads at once.
 */
#include "fftw.hpp"

#include <cstring>
#include <mutex>

#include "dorvek_serial/fatal.hpp"
#include "fftw_lock.hpp"

namespace dorvek::fftw {

std::mutex& planner_lock() {
  static std::mutex m;
  return m;
}

Plan64::Plan64(std::size_t size) : size_(size) {
  DORVEK_ASSERT(size > 0, "a transform needs a size above 0");
  in_ = reinterpret_cast<std::complex<double>*>(fftw_alloc_complex(size));
  out_ = reinterpret_cast<std::complex<double>*>(fftw_alloc_complex(size));
  if (!in_ || !out_) fatal("out of memory planning a transform");
  std::lock_guard lock(planner_lock());
  plan_ = fftw_plan_dft_1d(static_cast<int>(size), reinterpret_cast<fftw_complex*>(in_),
                           reinterpret_cast<fftw_complex*>(out_), FFTW_FORWARD, kFlags);
  DORVEK_ASSERT(plan_ != nullptr, "FFTW could not plan a transform");
  std::memset(static_cast<void*>(in_), 0, sizeof(std::complex<double>) * size);
}

Plan64::~Plan64() {
  {
    // The inner block ends the lock before the buffers are freed, so freeing does not hold up
    // other planners.
    std::lock_guard lock(planner_lock());
    fftw_destroy_plan(plan_);
  }
  fftw_free(in_);
  fftw_free(out_);
}

void Plan64::execute() const { fftw_execute(plan_); }

}  // namespace dorvek::fftw
