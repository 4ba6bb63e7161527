#pragma once
// One-shot spectra of a mono buffer, spectrograms, spectral peaks, the centroid, RMS level and a
// finiteness test. Everything here allocates and runs off the audio thread (agent tools, offline
// render checks, warp analysis); empty or unusable input gives an empty result, never an error.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace dorvek::fftw {
class Plan64;
}

namespace dorvek::spectral {

// Window choice of the spectra: 0 rectangular, 1 Hann, any other value Blackman. The windows are
// symmetric (divided by N − 1), unlike rt::fill_periodic_hann.
using Window = std::uint32_t;
inline constexpr Window kRectangular = 0;
inline constexpr Window kHann = 1;
inline constexpr Window kBlackman = 2;

struct ComplexBin {
  float frequency_hz = 0;
  float re = 0;
  float im = 0;
};

// Bins 0 … N/2 scaled so that a full-scale sine on a bin centre reads as amplitude 1.
struct ComplexSpectrum {
  std::vector<ComplexBin> bins;
  float bin_hz = 0;
};

struct Bin {
  float frequency_hz = 0;
  float magnitude = 0;
};

struct Spectrum {
  std::vector<Bin> bins;
  float bin_hz = 0;
};

struct Peak {
  float frequency_hz = 0;
  float magnitude = 0;
};

// A 64-bit forward complex transform planned for one size, reusable across frames.
class PlannedTransform {
 public:
  explicit PlannedTransform(std::size_t size);  // size above 0
  ~PlannedTransform();
  PlannedTransform(PlannedTransform&&) noexcept;
  PlannedTransform& operator=(PlannedTransform&&) noexcept;
  std::size_t size() const;

 private:
  friend ComplexSpectrum windowed_spectrum(const PlannedTransform&, std::span<const float>, Window,
                                           float);
  friend void for_each_frame(std::span<const float>, std::size_t, std::size_t, float,
                             const std::function<void(const Spectrum&)>&);
  std::unique_ptr<fftw::Plan64> plan_;
};

// The spectrum of the whole buffer (one transform of its length); empty when there are no samples or
// the sample rate is not a finite number above 0.
ComplexSpectrum complex_spectrum(std::span<const float> samples, Window window, float sample_rate_hz);

// The spectrum of samples, whose length must equal the transform's size, under the window.
ComplexSpectrum windowed_spectrum(const PlannedTransform& transform, std::span<const float> samples,
                                  Window window, float sample_rate_hz);

// complex_spectrum with each bin's magnitude, hypot(re, im) in 64-bit.
Spectrum spectrum(std::span<const float> samples, Window window, float sample_rate_hz);

// Hann-windowed magnitude spectra of the frames starting at 0, hop, 2·hop, … that fit whole; empty
// when frame_size is 0 or longer than the samples, hop is 0, or the rate is unusable.
std::vector<Spectrum> spectrogram(std::span<const float> samples, std::size_t frame_size,
                                  std::size_t hop, float sample_rate_hz);

// The frames of `spectrogram`, one at a time: `each` is handed each frame's spectrum in order, in
// storage reused from frame to frame, so that the frames of a long buffer are never all held (a
// ten-minute file at a hop of 256 has over a hundred thousand). No call when `spectrogram` would
// be empty.
void for_each_frame(std::span<const float> samples, std::size_t frame_size, std::size_t hop,
                    float sample_rate_hz, const std::function<void(const Spectrum&)>& each);
// How many frames `spectrogram` makes of that many samples.
std::size_t frame_count(std::size_t samples, std::size_t frame_size, std::size_t hop, float sample_rate_hz);

// Interior local maxima with at least min_prominence, log-parabolically interpolated, largest first
// (equal magnitudes keep bin order); at most `most` of them.
std::vector<Peak> peaks(const Spectrum& spectrum, std::size_t most, float min_prominence);

// Σ(frequency × magnitude) ÷ Σ magnitude, or 0 when the magnitudes sum to nothing above 0.
float spectral_centroid(const Spectrum& spectrum);

// sqrt(Σx² ÷ n) with the sum in 64-bit; 0 for no samples.
float rms(std::span<const float> samples);

// True when no sample is infinite or not a number (true for no samples).
bool all_finite(std::span<const float> samples);

}  // namespace dorvek::spectral
