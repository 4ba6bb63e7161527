#pragma once
// Conversion of one channel from a file's sample rate to the engine's with a windowed-sinc (Blackman)
// interpolator. Whole-number rate pairs use a polyphase coefficient table when it stays within
// 2,000,000 coefficients; other pairs work each weight out as they go, the kernel's two angles
// turned from one input frame to the next. The sum of the weights actually used divides each
// output, so the gain stays 1 at the ends of the input too.
// Runs on loading and sample-reader threads; it allocates.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk::sample {

inline constexpr std::size_t kMaxTableCoefficients = 2000000;

struct Converter {
  std::optional<std::vector<double>> table;  // phases × taps coefficients; absent in direct mode
  std::size_t taps = 0;                      // 2 × half_width + 1
  std::size_t phases = 0;                    // L: output frames per period of the rate ratio (0 when
                                             // a rate has a fractional part)
  double step = 0;                           // input frames per output frame
  double cutoff = 0;                         // fraction of the input rate: min(1 / step, 1) × 0.5
  std::size_t half_width = 0;                // input frames on each side of the centre
  std::uint64_t advance = 0;                 // M: input frames per L output frames (whole rates)

  // None when either rate is not above 0 or the two differ by less than 2^−23 (no conversion needed).
  static std::optional<Converter> make(float input_rate_hz, float output_rate_hz);

  // The kernel weight of an input frame at distance d input frames from the output position.
  double weight(double d) const;

  // Fills every element of output: output frame k (absolute index first_output + j) sits at input
  // position k × step and sums the input frames present in input, which starts at absolute index
  // first_input. Outputs converted in pieces equal one whole conversion when each piece is given the
  // input its kernels reach.
  void convert(std::span<const float> input, std::uint64_t first_input, std::uint64_t first_output,
               std::span<float> output) const;
};

// A whole channel converted: a copy when no conversion is needed; otherwise round(frames / step)
// frames (halves away from zero) from one convert over the whole input.
std::vector<float> resample(std::span<const float> input, float input_rate_hz, float output_rate_hz);

}  // namespace vesk::sample
