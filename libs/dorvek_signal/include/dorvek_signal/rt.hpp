#pragma once
// Real-time spectral building blocks: a complex FFT planned up front for a fixed set of sizes, so that
// running it on the audio thread plans nothing and allocates nothing, and the periodic Hann and
// Blackman–Harris windows.
//
//   auto fft = dorvek::rt::RealtimeFft::with_sizes({1024, 2048});   // control thread: plans, allocates
//   fft.forward(frame);                                              // audio thread: frame.size() == 2048
//
// Results are the same on every x86-64 machine: the transforms use FFTW's portable scalar kernels.

#include <complex>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

namespace dorvek::rt {

// One planned complex transform of 32-bit values (an FFTW plan); shared by the plans that hold it.
class Transform;

// The forward and inverse transforms of one size.
struct SizePlan {
  std::size_t size = 0;
  std::shared_ptr<const Transform> forward;
  std::shared_ptr<const Transform> inverse;
};

// A complex FFT usable on the audio thread. One owner at a time: all sizes share one scratch area.
class RealtimeFft {
 public:
  // Plans a forward and an inverse transform for each size and allocates the scratch. Control thread.
  // An empty list is a programming fault.
  static RealtimeFft with_sizes(std::span<const std::size_t> sizes);
  static RealtimeFft with_sizes(std::initializer_list<std::size_t> sizes);
  // with_sizes of one size.
  explicit RealtimeFft(std::size_t size);

  RealtimeFft(RealtimeFft&&) noexcept;
  RealtimeFft& operator=(RealtimeFft&&) noexcept;
  RealtimeFft(const RealtimeFft&) = delete;
  RealtimeFft& operator=(const RealtimeFft&) = delete;
  ~RealtimeFft();

  // Transforms the buffer in place with the first plan of its length; a length that was not planned
  // is a programming fault. The inverse is unnormalised: forward then inverse scales by the size.
  // audio thread: no lock, no allocation
  void forward(std::span<std::complex<float>> buffer) noexcept;
  // audio thread: no lock, no allocation
  void inverse(std::span<std::complex<float>> buffer) noexcept;

  // The planned sizes, in the order asked for.
  const std::vector<SizePlan>& plans() const { return plans_; }

 private:
  RealtimeFft() = default;
  void run(std::span<std::complex<float>> buffer, bool forward) noexcept;

  std::vector<SizePlan> plans_;
  std::complex<float>* scratch_ = nullptr;  // 2 × the largest size, aligned for the transforms
  std::size_t scratch_len_ = 0;
};

// w[i] = 0.5 − 0.5·cos(2πi / n), computed in 64-bit; n = 1 gives [1]; n = 0 does nothing.
// audio thread: no lock, no allocation
void fill_periodic_hann(std::span<float> out) noexcept;

// The periodic four-term Blackman–Harris window, computed in 64-bit:
// w[i] = 0.35875 − 0.48829·cos(2πi/n) + 0.14128·cos(4πi/n) − 0.01168·cos(6πi/n); n = 0 does nothing.
// audio thread: no lock, no allocation
void fill_periodic_blackman_harris(std::span<float> out) noexcept;

}  // namespace dorvek::rt
