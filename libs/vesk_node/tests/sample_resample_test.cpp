#include "vesk_node/sample/resample.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dorvek_signal/spectral.hpp"

namespace {

using vesk::sample::Converter;
using vesk::sample::resample;

std::vector<float> sine(std::size_t n, double hz, double rate, double amplitude) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return v;
}

TEST(Converter, NoConversion) {
  EXPECT_FALSE(Converter::make(44100, 44100));
  EXPECT_FALSE(Converter::make(0, 48000));
  EXPECT_FALSE(Converter::make(48000, 0));
  EXPECT_FALSE(Converter::make(-44100, 48000));
  const std::vector<float> x{1, 2, 3};
  EXPECT_EQ(resample(x, 44100, 44100), x);
  EXPECT_EQ(resample(x, 0, 48000), x);
}

TEST(Converter, Shapes) {
  struct Case {
    float in, out;
    std::size_t phases, taps, half_width;
    double cutoff;
    bool table;
  };
  for (const Case& c : {Case{44100, 48000, 160, 65, 32, 0.5, true}, Case{48000, 44100, 147, 71, 35, 0.459375, true},
                        Case{48000, 24000, 1, 129, 64, 0.25, true}, Case{44100.5f, 48000, 0, 65, 32, 0.5, false}}) {
    const auto conv = Converter::make(c.in, c.out);
    ASSERT_TRUE(conv) << c.in;
    EXPECT_EQ(conv->phases, c.phases) << c.in;
    EXPECT_EQ(conv->taps, c.taps) << c.in;
    EXPECT_EQ(conv->half_width, c.half_width) << c.in;
    EXPECT_DOUBLE_EQ(conv->cutoff, c.cutoff) << c.in;
    EXPECT_EQ(conv->table.has_value(), c.table) << c.in;
    if (conv->table) {
      EXPECT_EQ(conv->table->size(), c.phases * c.taps);
    }
  }
  // 44.1 to 48 kHz: 160 × 65 = 10,400 coefficients.
  EXPECT_EQ(Converter::make(44100, 48000)->table->size(), 10400u);
  EXPECT_DOUBLE_EQ(Converter::make(48000, 24000)->step, 2.0);
  // A table past 2,000,000 coefficients falls back to direct mode.
  EXPECT_FALSE(Converter::make(44101, 48000)->table);
}

TEST(Converter, LengthsOfWholeConversions) {
  const std::vector<float> x(1000, 0.25f);
  EXPECT_EQ(resample(x, 48000, 24000).size(), 500u);
  EXPECT_EQ(resample(x, 44100, 48000).size(), 1088u);  // 1000 × 48000 / 44100 = 1088.4
  EXPECT_EQ(resample(std::vector<float>(3), 48000, 32000).size(), 2u);  // 2.0
  EXPECT_EQ(resample(std::vector<float>(1), 32000, 48000).size(), 2u);  // 1.5 rounds away from zero
  EXPECT_TRUE(resample({}, 44100, 48000).empty());
}

TEST(Converter, GainStaysOneUpToTheEnds) {
  // The kernel reaching past the input uses only the frames present, renormalised: a constant stays.
  for (auto [in, out] : {std::pair{44100.0f, 48000.0f}, std::pair{48000.0f, 22050.0f}, std::pair{44100.5f, 48000.0f}}) {
    const std::vector<float> x(500, 0.75f);
    for (float y : resample(x, in, out)) ASSERT_NEAR(y, 0.75f, 1e-6f) << in << " " << out;
  }
}

TEST(Converter, DirectAndTableAgree) {
  const auto x = sine(4000, 997.0, 44100.0, 0.9);
  const auto table = *Converter::make(44100, 48000);
  Converter direct = table;
  direct.table.reset();
  std::vector<float> a(4300), b(4300);
  table.convert(x, 0, 0, a);
  direct.convert(x, 0, 0, b);
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6f) << i;
  // Away from the ends both follow the sine itself, read at output frame k's input position k × step;
  // so does a fractional rate, which has no table.
  const auto frac = *Converter::make(44100.5f, 48000);
  EXPECT_FALSE(frac.table);
  std::vector<float> c(4300);
  frac.convert(x, 0, 0, c);
  for (const auto* conv : {&table, &frac}) {
    const std::vector<float>& y = conv == &table ? a : c;
    double worst = 0.0;
    for (std::size_t k = 100; k < 4200; ++k) {
      const double at = static_cast<double>(k) * conv->step;
      worst = std::max(worst, std::abs(y[k] - 0.9 * std::sin(2.0 * std::numbers::pi * 997.0 * at / 44100.0)));
    }
    EXPECT_LT(worst, 1e-5) << conv->step;
  }
}

// Without a table the weights are turned out frame by frame: they stay the kernel's own (`weight`
// taken afresh for every frame) over the widest kernels too, upward, downward from near the highest
// rate a file may have (1025 frames a kernel), and at a fractional rate.
TEST(Converter, DirectWeightsStayTheKernels) {
  for (auto [in, out] : {std::pair{44101.0f, 48000.0f}, std::pair{767999.0f, 48000.0f}, std::pair{48000.5f, 8000.0f}}) {
    const auto conv = *Converter::make(in, out);
    ASSERT_FALSE(conv.table) << in;
    const auto x = sine(static_cast<std::size_t>(in / 20), 997.0, in, 0.9);
    std::vector<float> y(static_cast<std::size_t>(static_cast<double>(x.size()) / conv.step));
    conv.convert(x, 0, 0, y);
    const auto m = static_cast<std::int64_t>(conv.half_width);
    for (std::size_t k = 0; k < y.size(); ++k) {
      const double g = static_cast<double>(k) * conv.step;
      const auto c = static_cast<std::int64_t>(std::floor(g));
      double sum = 0.0, weights = 0.0;
      for (std::int64_t i = std::max<std::int64_t>(c - m, 0); i <= std::min<std::int64_t>(c + m, x.size() - 1); ++i) {
        const double w = conv.weight(static_cast<double>(i) - g);
        sum += static_cast<double>(x[static_cast<std::size_t>(i)]) * w;
        weights += w;
      }
      ASSERT_NEAR(y[k], sum / weights, 1e-6) << in << " " << k;
    }
  }
}

TEST(Converter, PiecesEqualTheWhole) {
  // A page source converts pages on demand with absolute indices: given the input its kernels reach,
  // a piece equals the same frames of one whole conversion, bit for bit.
  const auto x = sine(20000, 3000.0, 44100.0, 0.5);
  for (auto [in, out] : {std::pair{44100.0f, 48000.0f}, std::pair{44100.5f, 48000.0f}, std::pair{48000.0f, 44100.0f},
                        std::pair{44101.0f, 48000.0f}}) {
    const auto conv = *Converter::make(in, out);
    std::vector<float> whole(15000);
    conv.convert(x, 0, 0, whole);
    const std::uint64_t first_out = 9000;
    std::vector<float> piece(2000);
    const auto centre = static_cast<std::uint64_t>(static_cast<double>(first_out) * conv.step);
    const std::uint64_t first_in = centre - conv.half_width - 2;
    const std::size_t count = static_cast<std::size_t>(2000 * conv.step) + 2 * conv.half_width + 8;
    conv.convert(std::span<const float>(x).subspan(first_in, count), first_in, first_out, piece);
    for (std::size_t i = 0; i < piece.size(); ++i) ASSERT_EQ(piece[i], whole[first_out + i]) << in << " " << i;
  }
}

TEST(Converter, SineKeepsItsFrequencyWithoutImages) {
  // 1 kHz at 44.1 kHz into 48 kHz: the tone stays at 1 kHz, and its images (at 44.1 kHz ± 1 kHz,
  // folding to 4.9 and 2.9 kHz at 48 kHz) stay below −90 dB.
  const auto x = sine(44100, 1000.0, 44100.0, 0.5);
  const auto y = resample(x, 44100, 48000);
  ASSERT_EQ(y.size(), 48000u);
  const std::span<const float> middle = std::span<const float>(y).subspan(8000, 32768);
  const auto spectrum = dorvek::spectral::spectrum(middle, dorvek::spectral::kBlackman, 48000.0f);
  const auto top = dorvek::spectral::peaks(spectrum, 1, 0.0f);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_NEAR(top[0].frequency_hz, 1000.0f, 0.05f * spectrum.bin_hz);
  EXPECT_NEAR(top[0].magnitude, 0.5f, 0.01f);
  float worst = 0.0f;
  for (const auto& bin : spectrum.bins) {
    if (std::abs(bin.frequency_hz - 1000.0f) > 100.0f) worst = std::max(worst, bin.magnitude);
  }
  EXPECT_LT(20.0 * std::log10(worst / top[0].magnitude), -90.0);
}

}  // namespace
