/*
 * Turns real samples into one-sided spectra and measures them. Samples are weighted by a window,
 * transformed in double precision and scaled by the sum of the weights, so that a bin reads as the
 * amplitude of a sine centred on it. The single-shot functions plan a transform per call, while
 * the frame loop plans once and reuses the plan, the weights and one output spectrum. Peak picking
 * and the centroid work on the finished magnitudes, whatever produced them.
 */
#include "dorvek_signal/spectral.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "dorvek_serial/fatal.hpp"
#include "fftw.hpp"

namespace dorvek::spectral {

namespace {

bool usable_rate(float sr) { return std::isfinite(sr) && sr > 0.0f; }

// Symmetric windows: dividing by n - 1 puts both end points at the same value, so Hann over 3
// samples is 0, 1, 0. A single sample gets weight 1, which also avoids dividing by zero. A window
// that is neither rectangular nor Hann takes the last formula.
double weight(Window window, std::size_t i, std::size_t n) {
  if (window == kRectangular || n == 1) return 1.0;
  const double x = static_cast<double>(i) / static_cast<double>(n - 1);
  const double two_pi = 2.0 * std::numbers::pi;
  if (window == kHann) return 0.5 - 0.5 * std::cos(two_pi * x);
  return 0.42 - 0.5 * std::cos(two_pi * x) + 0.08 * std::cos(2.0 * two_pi * x);
}

Spectrum magnitudes(const ComplexSpectrum& c) {
  Spectrum s;
  s.bin_hz = c.bin_hz;
  s.bins.reserve(c.bins.size());
  for (const ComplexBin& b : c.bins) {
    s.bins.push_back({b.frequency_hz, static_cast<float>(std::hypot(static_cast<double>(b.re),
                                                                    static_cast<double>(b.im)))});
  }
  return s;
}

// Key of the IEEE total order: larger key, larger value (−NaN < −inf < … < +inf < +NaN).
std::int32_t total_order_key(float f) {
  // For a negative float the arithmetic shift gives all ones, and the unsigned shift turns that
  // into 0x7FFFFFFF, so every bit but the sign is flipped and larger magnitudes get smaller keys.
  // Non-negative floats keep their bits. -0 maps to -1, just below +0 at 0.
  const auto bits = std::bit_cast<std::int32_t>(f);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

}  // namespace

PlannedTransform::PlannedTransform(std::size_t size) : plan_(std::make_unique<fftw::Plan64>(size)) {}
// Defined here, where fftw::Plan64 is a complete type, as the unique_ptr needs in order to delete
// it. A moved-from object holds no plan, so size() must not be called on it.
PlannedTransform::~PlannedTransform() = default;
PlannedTransform::PlannedTransform(PlannedTransform&&) noexcept = default;
PlannedTransform& PlannedTransform::operator=(PlannedTransform&&) noexcept = default;
std::size_t PlannedTransform::size() const { return plan_->size(); }

ComplexSpectrum complex_spectrum(std::span<const float> samples, Window window, float sample_rate_hz) {
  // Without samples or a finite positive rate the result is a default spectrum, and nothing is
  // planned.
  if (samples.empty() || !usable_rate(sample_rate_hz)) return {};
  PlannedTransform transform(samples.size());
  return windowed_spectrum(transform, samples, window, sample_rate_hz);
}

// The transform is const, yet its input and output arrays are overwritten here, so calls that
// share one must not overlap.
ComplexSpectrum windowed_spectrum(const PlannedTransform& transform, std::span<const float> samples,
                                  Window window, float sample_rate_hz) {
  const std::size_t n = transform.size();
  DORVEK_ASSERT(samples.size() == n, "a windowed spectrum needs exactly as many samples as its transform");
  const fftw::Plan64& plan = *transform.plan_;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = weight(window, i, n);
    sum += w;
    plan.in()[i] = {static_cast<double>(samples[i]) * w, 0.0};
  }
  plan.execute();
  ComplexSpectrum out;
  out.bin_hz = sample_rate_hz / static_cast<float>(n);
  const std::size_t last = n / 2;
  out.bins.reserve(last + 1);
  for (std::size_t k = 0; k <= last; ++k) {
    double c = 0.0;
    // Real input splits a tone evenly between bins k and n - k, so the kept half is doubled. Bin 0
    // and, for even n, bin n/2 have no partner: n = 8 doubles bins 1 to 3, n = 7 also 1 to 3, its
    // last. Weights that sum to zero, as Hann over 2 samples does, give zero bins instead of a
    // division by zero.
    if (sum > 0.0) c = (k == 0 || (n % 2 == 0 && k == last)) ? 1.0 / sum : 2.0 / sum;
    const std::complex<double> x = plan.out()[k];
    out.bins.push_back({static_cast<float>(k) * out.bin_hz, static_cast<float>(x.real() * c),
                        static_cast<float>(x.imag() * c)});
  }
  return out;
}

Spectrum spectrum(std::span<const float> samples, Window window, float sample_rate_hz) {
  return magnitudes(complex_spectrum(samples, window, sample_rate_hz));
}

std::size_t frame_count(std::size_t samples, std::size_t frame_size, std::size_t hop, float sample_rate_hz) {
  // Testing frame_size against samples first keeps the unsigned subtraction below from wrapping.
  // With 10 samples, frames of 4 and a hop of 3, the count is 6 / 3 + 1 = 3, starting at 0, 3 and
  // 6.
  if (frame_size == 0 || frame_size > samples || hop == 0 || !usable_rate(sample_rate_hz)) return 0;
  return (samples - frame_size) / hop + 1;
}

// The callback gets a reference to one spectrum that the next frame overwrites, so it must copy
// what it wants to keep.
void for_each_frame(std::span<const float> samples, std::size_t frame_size, std::size_t hop,
                    float sample_rate_hz, const std::function<void(const Spectrum&)>& each) {
  // This also keeps out a hop of 0, with which the loop below would not end.
  if (frame_count(samples.size(), frame_size, hop, sample_rate_hz) == 0) return;
  // `spectrum` of each frame, with the window's weights and scale worked out once for all frames.
  PlannedTransform transform(frame_size);
  const fftw::Plan64& plan = *transform.plan_;
  std::vector<double> weights(frame_size);
  double sum = 0.0;
  for (std::size_t i = 0; i < frame_size; ++i) {
    weights[i] = weight(kHann, i, frame_size);
    sum += weights[i];
  }
  const float bin_hz = sample_rate_hz / static_cast<float>(frame_size);
  const std::size_t last = frame_size / 2;
  Spectrum s;
  s.bin_hz = bin_hz;
  s.bins.reserve(last + 1);
  // Samples left over after the last whole frame are not analysed, in line with `frame_count`.
  for (std::size_t start = 0; start + frame_size <= samples.size(); start += hop) {
    for (std::size_t i = 0; i < frame_size; ++i) plan.in()[i] = {static_cast<double>(samples[start + i]) * weights[i], 0.0};
    plan.execute();
    s.bins.clear();
    for (std::size_t k = 0; k <= last; ++k) {
      double c = 0.0;
      if (sum > 0.0) c = (k == 0 || (frame_size % 2 == 0 && k == last)) ? 1.0 / sum : 2.0 / sum;
      const std::complex<double> x = plan.out()[k];
      // Rounded to float before the magnitude is taken, as `complex_spectrum` and `magnitudes` do,
      // so both routes round at the same points.
      const auto re = static_cast<float>(x.real() * c);
      const auto im = static_cast<float>(x.imag() * c);
      s.bins.push_back({static_cast<float>(k) * bin_hz,
                        static_cast<float>(std::hypot(static_cast<double>(re), static_cast<double>(im)))});
    }
    each(s);
  }
}

std::vector<Spectrum> spectrogram(std::span<const float> samples, std::size_t frame_size,
                                  std::size_t hop, float sample_rate_hz) {
  std::vector<Spectrum> frames;
  frames.reserve(frame_count(samples.size(), frame_size, hop, sample_rate_hz));
  for_each_frame(samples, frame_size, hop, sample_rate_hz, [&](const Spectrum& s) { frames.push_back(s); });
  return frames;
}

// Finds local maxima, keeps those that stand out enough from their surroundings, refines their
// frequency and height between bins, and returns the strongest first.
std::vector<Peak> peaks(const Spectrum& spectrum, std::size_t most, float min_prominence) {
  const std::vector<Bin>& bins = spectrum.bins;
  const std::size_t count = bins.size();
  std::vector<Peak> found;
  if (count < 3) return found;
  for (std::size_t j = 1; j + 1 < count; ++j) {
    const float m = bins[j].magnitude;
    // Strict on the left and loose on the right, so a flat top is taken once, at its first bin. A
    // NaN on either side fails the test.
    if (!(m > bins[j - 1].magnitude && m >= bins[j + 1].magnitude)) continue;
    float left_base = m;
    // Each walk goes outwards until a higher bin or the end and notes the lowest value passed. In
    // 0, 5, 2, 3, 1 the peak 3 has bases 2 and 1, and its prominence is 3 - 2 = 1.
    for (std::size_t i = j; i-- > 0;) {
      if (bins[i].magnitude > m) break;
      left_base = std::min(left_base, bins[i].magnitude);
    }
    float right_base = m;
    for (std::size_t i = j + 1; i < count; ++i) {
      if (bins[i].magnitude > m) break;
      right_base = std::min(right_base, bins[i].magnitude);
    }
    const float prominence = m - std::max(left_base, right_base);
    // Written as a negation so that a NaN threshold keeps no peak.
    if (!(prominence >= min_prominence)) continue;
    const auto ln = [](float v) { return std::log(std::max(static_cast<double>(v), 1e-20)); };
    const double a = ln(bins[j - 1].magnitude);
    const double b = ln(m);
    const double c = ln(bins[j + 1].magnitude);
    // Fits a parabola through the three log magnitudes. With a = 0, b = 1, c = 0.5, d is -1.5 and
    // delta 1/6 of a bin towards the larger neighbour, and the log height becomes about 1.02. A
    // nearly straight line has no usable vertex, so delta stays 0.
    const double d = a - 2.0 * b + c;
    const double delta = std::abs(d) > 1e-12 ? std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
    found.push_back({static_cast<float>(static_cast<double>(spectrum.bin_hz) * (static_cast<double>(j) + delta)),
                     static_cast<float>(std::exp(b - 0.25 * (a - c) * delta))});
  }
  // The integer key keeps the ordering valid even if a magnitude is NaN; equal peaks stay in order
  // of frequency.
  std::stable_sort(found.begin(), found.end(), [](const Peak& x, const Peak& y) {
    return total_order_key(x.magnitude) > total_order_key(y.magnitude);
  });
  if (found.size() > most) found.resize(most);
  return found;
}

// Mean frequency weighted by magnitude: 100 Hz at 1 and 300 Hz at 3 give 1000 / 4 = 250 Hz. Empty
// or silent spectra give 0.
float spectral_centroid(const Spectrum& spectrum) {
  double weighted = 0.0;
  double total = 0.0;
  for (const Bin& b : spectrum.bins) {
    weighted += static_cast<double>(b.frequency_hz) * static_cast<double>(b.magnitude);
    total += static_cast<double>(b.magnitude);
  }
  return total > 0.0 ? static_cast<float>(weighted / total) : 0.0f;
}

float rms(std::span<const float> samples) {
  if (samples.empty()) return 0.0f;
  double sum = 0.0;
  // Squares are summed in double, where the square of a finite float cannot overflow.
  for (float x : samples) sum += static_cast<double>(x) * static_cast<double>(x);
  return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

bool all_finite(std::span<const float> samples) {
  return std::all_of(samples.begin(), samples.end(), [](float x) { return std::isfinite(x); });
}

}  // namespace dorvek::spectral
