#include "vesk_node/sample/resample.hpp"

#include <cmath>
#include <numbers>
#include <numeric>

namespace vesk::sample {

namespace {

bool whole(float x) { return std::floor(x) == x; }

std::size_t saturate_round(double x) {
  if (!(x > 0.0)) return 0;
  const double r = std::round(x);  // halves away from zero
  if (r >= 18446744073709551615.0) return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(r);
}

// Output frame k without a table: `weight` frame by frame with its two angles turned rather than
// taken afresh: the window's (x + 1)π by π / m and the sinc's 2π × cutoff × d by 2π × cutoff from
// one input frame to the next, so that a frame costs a few multiplications where `weight` calls
// three trigonometric functions (a rate that shares no factor with the engine's, 44101 or 767999
// Hz, has no table). The turns start at the kernel's first frame whatever part of it the input
// holds, so that pieces still equal the whole bit for bit. Adds to `sum` and `weights`. Out of line:
// inlined into `convert`, it slowed the table's loop beside it by a tenth.
[[gnu::noinline]] void turned_frame(const Converter& conv, std::span<const float> input, std::int64_t in_first, std::int64_t in_last,
                  std::uint64_t k, double& sum, double& weights) {
  const double pi = std::numbers::pi;
  const auto m = static_cast<std::int64_t>(conv.half_width);
  const double half = static_cast<double>(conv.half_width);
  const double cutoff = conv.cutoff;
  const double window_turn_cos = std::cos(pi / half), window_turn_sin = std::sin(pi / half);
  const double sinc_turn_cos = std::cos(2.0 * pi * cutoff), sinc_turn_sin = std::sin(2.0 * pi * cutoff);
  const double g = static_cast<double>(k) * conv.step;
  const auto c = static_cast<std::int64_t>(std::floor(g));
  const std::int64_t lo = std::max(c - m, in_first);
  const std::int64_t hi = std::min(c + m, in_last);
  const double d0 = static_cast<double>(c - m) - g;
  double window_cos = std::cos((d0 / half + 1.0) * pi), window_sin = std::sin((d0 / half + 1.0) * pi);
  double sinc_cos = std::cos(pi * 2.0 * cutoff * d0), sinc_sin = std::sin(pi * 2.0 * cutoff * d0);
  for (std::int64_t i = c - m; i <= hi; ++i) {
    if (i >= lo) {
      const double d = static_cast<double>(i) - g;
      double w = 0.0;
      if (std::abs(d / half) <= 1.0) {
        const double window = 0.42 - 0.5 * window_cos + 0.08 * (2.0 * window_cos * window_cos - 1.0);
        const double a = 2.0 * cutoff * d;
        const double sinc = std::abs(a) < 1e-12 ? 1.0 : sinc_sin / (pi * a);
        w = window * sinc * 2.0 * cutoff;
      }
      sum += static_cast<double>(input[static_cast<std::size_t>(i - in_first)]) * w;
      weights += w;
    }
    const double wc = window_cos * window_turn_cos - window_sin * window_turn_sin;
    window_sin = window_sin * window_turn_cos + window_cos * window_turn_sin;
    window_cos = wc;
    const double sc = sinc_cos * sinc_turn_cos - sinc_sin * sinc_turn_sin;
    sinc_sin = sinc_sin * sinc_turn_cos + sinc_cos * sinc_turn_sin;
    sinc_cos = sc;
  }
}

}  // namespace

std::optional<Converter> Converter::make(float input_rate_hz, float output_rate_hz) {
  if (!(input_rate_hz > 0.0f) || !(output_rate_hz > 0.0f)) return std::nullopt;
  if (std::abs(input_rate_hz - output_rate_hz) < 1.1920929e-7f) return std::nullopt;
  if (!std::isfinite(input_rate_hz) || !std::isfinite(output_rate_hz)) return std::nullopt;
  Converter c;
  c.step = static_cast<double>(input_rate_hz) / static_cast<double>(output_rate_hz);
  c.cutoff = std::min(1.0 / c.step, 1.0) * 0.5;
  c.half_width = static_cast<std::size_t>(std::ceil(32.0 / (2.0 * c.cutoff)));
  c.taps = 2 * c.half_width + 1;
  if (whole(input_rate_hz) && whole(output_rate_hz)) {
    const auto in = static_cast<std::uint64_t>(input_rate_hz);
    const auto out = static_cast<std::uint64_t>(output_rate_hz);
    const std::uint64_t g = std::gcd(in, out);
    c.phases = out / g;
    c.advance = in / g;
    std::size_t size = 0;
    if (!__builtin_mul_overflow(c.phases, c.taps, &size) && size <= kMaxTableCoefficients) {
      std::vector<double> table(size);
      for (std::size_t i = 0; i < c.phases; ++i) {
        const double phi = static_cast<double>((c.advance * i) % c.phases) / static_cast<double>(c.phases);
        for (std::size_t j = 0; j < c.taps; ++j) {
          table[i * c.taps + j] =
              c.weight(static_cast<double>(j) - static_cast<double>(c.half_width) - phi);
        }
      }
      c.table = std::move(table);
    }
  }
  return c;
}

double Converter::weight(double d) const {
  const double m = static_cast<double>(half_width);
  const double x = d / m;
  if (std::abs(x) > 1.0) return 0.0;
  const double pi = std::numbers::pi;
  const double w = 0.42 - 0.5 * std::cos((x + 1.0) * pi) + 0.08 * std::cos(2.0 * (x + 1.0) * pi);
  const double a = 2.0 * cutoff * d;
  const double s = std::abs(a) < 1e-12 ? 1.0 : std::sin(pi * a) / (pi * a);
  return w * s * 2.0 * cutoff;
}

void Converter::convert(std::span<const float> input, std::uint64_t first_input, std::uint64_t first_output,
                        std::span<float> output) const {
  const auto m = static_cast<std::int64_t>(half_width);
  const auto in_first = static_cast<std::int64_t>(first_input);
  const std::int64_t in_last = in_first + static_cast<std::int64_t>(input.size()) - 1;
  for (std::size_t j = 0; j < output.size(); ++j) {
    const std::uint64_t k = first_output + j;
    double sum = 0.0;
    double weights = 0.0;
    if (table) {
      // The centre frame in whole numbers: k × M / L exactly, so that rows and frames never drift apart.
      const auto c = static_cast<std::int64_t>(static_cast<unsigned __int128>(k) * advance / phases);
      const double* row = table->data() + (k % phases) * taps;
      const std::int64_t first = c - m;
      const std::int64_t lo = std::max(first, in_first);
      const std::int64_t hi = std::min(c + m, in_last);
      for (std::int64_t i = lo; i <= hi; ++i) {
        const double w = row[i - first];
        sum += static_cast<double>(input[static_cast<std::size_t>(i - in_first)]) * w;
        weights += w;
      }
    } else {
      turned_frame(*this, input, in_first, in_last, k, sum, weights);
    }
    output[j] = std::abs(weights) > 1e-12 ? static_cast<float>(sum / weights) : 0.0f;
  }
}

std::vector<float> resample(std::span<const float> input, float input_rate_hz, float output_rate_hz) {
  const std::optional<Converter> c = Converter::make(input_rate_hz, output_rate_hz);
  if (!c) return std::vector<float>(input.begin(), input.end());
  std::vector<float> out(saturate_round(static_cast<double>(input.size()) / c->step), 0.0f);
  c->convert(input, 0, 0, out);
  return out;
}

}  // namespace vesk::sample
