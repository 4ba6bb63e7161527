/*
 * Plans complex single-precision FFTs for a fixed set of sizes, runs them in place on the caller's
 * buffer, and fills two kinds of window table. Planning makes one forward and one inverse plan per
 * size, each over the same two halves of a single scratch allocation. A run copies the buffer into
 * the first half, transforms into the second and copies back, so one object must not run on two
 * threads at once. Neither direction is scaled: forward then inverse multiplies the data by its
 * size.
 */
#include "dorvek_signal/rt.hpp"

#include <fftw3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <numbers>

#include "dorvek_serial/fatal.hpp"
#include "fftw.hpp"
#include "fftw_lock.hpp"

namespace dorvek::rt {

class Transform {
 public:
  Transform(std::size_t size, int sign, std::complex<float>* in, std::complex<float>* out) {
    // FFTW's planner is not thread-safe, and destroying a plan counts as planner work, so both
    // take this lock; executing needs none.
    std::lock_guard lock(fftw::planner_lock());
    plan_ = fftwf_plan_dft_1d(static_cast<int>(size), reinterpret_cast<fftwf_complex*>(in),
                              reinterpret_cast<fftwf_complex*>(out), sign, fftw::kFlags);
    DORVEK_ASSERT(plan_ != nullptr, "FFTW could not plan a transform");
  }
  ~Transform() {
    std::lock_guard lock(fftw::planner_lock());
    fftwf_destroy_plan(plan_);
  }
  // A copy would destroy the same plan twice.
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  // Runs on any arrays aligned like the planning ones (all come from fftwf_malloc).
  void execute(std::complex<float>* in, std::complex<float>* out) const noexcept {
    fftwf_execute_dft(plan_, reinterpret_cast<fftwf_complex*>(in), reinterpret_cast<fftwf_complex*>(out));
  }

 private:
  fftwf_plan plan_;
};

RealtimeFft RealtimeFft::with_sizes(std::span<const std::size_t> sizes) {
  DORVEK_ASSERT(!sizes.empty(), "a transform needs at least one size");
  RealtimeFft fft;
  const std::size_t largest = *std::max_element(sizes.begin(), sizes.end());
  DORVEK_ASSERT(largest > 0 && largest <= static_cast<std::size_t>(INT_MAX),
                "a transform size must be between 1 and 2^31 - 1");
  // One half holds the input and the other the output: sizes {256, 2048} give 4096 elements, with
  // `out` starting at 2048.
  fft.scratch_len_ = 2 * largest;
  fft.scratch_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(fft.scratch_len_));
  if (!fft.scratch_) fatal("out of memory planning a transform");
  std::fill(fft.scratch_, fft.scratch_ + fft.scratch_len_, std::complex<float>{});
  std::complex<float>* in = fft.scratch_;
  std::complex<float>* out = fft.scratch_ + largest;
  fft.plans_.reserve(sizes.size());
  for (std::size_t n : sizes) {
    // The check on the largest size lets {0, 256} through, so each size is tested for zero here.
    DORVEK_ASSERT(n > 0, "a transform size must be between 1 and 2^31 - 1");
    fft.plans_.push_back(SizePlan{n, std::make_shared<const Transform>(n, FFTW_FORWARD, in, out),
                                  std::make_shared<const Transform>(n, FFTW_BACKWARD, in, out)});
  }
  // Planning may have used the arrays; leave the scratch zeroed.
  std::fill(fft.scratch_, fft.scratch_ + fft.scratch_len_, std::complex<float>{});
  return fft;
}

RealtimeFft RealtimeFft::with_sizes(std::initializer_list<std::size_t> sizes) {
  return with_sizes(std::span<const std::size_t>(sizes.begin(), sizes.size()));
}

RealtimeFft::RealtimeFft(std::size_t size) : RealtimeFft(with_sizes({size})) {}

RealtimeFft::RealtimeFft(RealtimeFft&& o) noexcept
    : plans_(std::move(o.plans_)), scratch_(o.scratch_), scratch_len_(o.scratch_len_) {
  // The source must give up the pointer, or both destructors would free it.
  o.scratch_ = nullptr;
  o.scratch_len_ = 0;
}

RealtimeFft& RealtimeFft::operator=(RealtimeFft&& o) noexcept {
  if (this != &o) {
    plans_ = std::move(o.plans_);
    if (scratch_) fftwf_free(scratch_);
    scratch_ = o.scratch_;
    scratch_len_ = o.scratch_len_;
    o.scratch_ = nullptr;
    o.scratch_len_ = 0;
  }
  return *this;
}

RealtimeFft::~RealtimeFft() {
  plans_.clear();
  if (scratch_) fftwf_free(scratch_);
}

void RealtimeFft::run(std::span<std::complex<float>> buffer, bool forward) noexcept {
  const SizePlan* plan = nullptr;
  for (const SizePlan& p : plans_) {
    if (p.size == buffer.size()) {
      plan = &p;
      break;
    }
  }
  if (!plan) fatal("that size was not planned; ask for it in `with_sizes`");
  std::complex<float>* in = scratch_;
  // Half the length is the largest size, so this is the same pointer the plans were made with and
  // its alignment matches.
  std::complex<float>* out = scratch_ + scratch_len_ / 2;
  std::copy(buffer.begin(), buffer.end(), in);
  (forward ? plan->forward : plan->inverse)->execute(in, out);
  std::copy(out, out + buffer.size(), buffer.begin());
}

void RealtimeFft::forward(std::span<std::complex<float>> buffer) noexcept { run(buffer, true); }
void RealtimeFft::inverse(std::span<std::complex<float>> buffer) noexcept { run(buffer, false); }

void fill_periodic_hann(std::span<float> out) noexcept {
  const std::size_t n = out.size();
  if (n == 0) return;
  // The formula below would give 0 for a single value, which would silence a one-sample frame.
  if (n == 1) {
    out[0] = 1.0f;
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Dividing by n rather than n - 1 leaves out the repeat of the first value: n = 4 gives 0,
    // 0.5, 1, 0.5.
    const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    out[i] = static_cast<float>(0.5 - 0.5 * std::cos(x));
  }
}

// Unlike the Hann fill, n = 1 has no special case and gives about 0.00006; an empty span is left
// alone.
void fill_periodic_blackman_harris(std::span<float> out) noexcept {
  const std::size_t n = out.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    out[i] = static_cast<float>(0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2.0 * x) -
                                0.01168 * std::cos(3.0 * x));
  }
}

}  // namespace dorvek::rt
