#pragma once
// The one door to FFTW. Its planner is not thread-safe, so planning and destroying plans take one
// process-wide lock; executing a plan is thread-safe and takes none. Plans use the portable scalar
// kernels (no SIMD) so that results are bit-identical across machines, and are out of place because
// FFTW's in-place plans allocate while running.

#include <fftw3.h>

#include <complex>
#include <cstddef>
#include <memory>

namespace dorvek::fftw {

inline constexpr unsigned kFlags = FFTW_ESTIMATE | FFTW_NO_SIMD;

// A 64-bit forward complex transform of one size, out of place, with its own aligned buffers.
class Plan64 {
 public:
  explicit Plan64(std::size_t size);
  ~Plan64();
  Plan64(const Plan64&) = delete;
  Plan64& operator=(const Plan64&) = delete;

  std::size_t size() const { return size_; }
  std::complex<double>* in() const { return in_; }
  std::complex<double>* out() const { return out_; }
  // Transforms in() into out().
  void execute() const;

 private:
  std::size_t size_;
  std::complex<double>* in_;
  std::complex<double>* out_;
  fftw_plan plan_;
};

}  // namespace dorvek::fftw
