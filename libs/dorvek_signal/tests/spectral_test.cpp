#include "dorvek_signal/spectral.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

namespace sp = dorvek::spectral;

std::vector<float> sine(std::size_t n, double hz, double rate, double amplitude) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return v;
}

sp::Spectrum from_magnitudes(std::vector<float> m, float bin_hz = 10.0f) {
  sp::Spectrum s;
  s.bin_hz = bin_hz;
  for (std::size_t i = 0; i < m.size(); ++i) s.bins.push_back({static_cast<float>(i) * bin_hz, m[i]});
  return s;
}

TEST(Spectrum, BinsOfA1024PointSpectrumAt48k) {
  const auto s = sp::spectrum(sine(1024, 468.75, 48000, 0.5), sp::kRectangular, 48000.0f);
  ASSERT_EQ(s.bins.size(), 513u);
  EXPECT_EQ(s.bin_hz, 46.875f);
  EXPECT_EQ(s.bins[512].frequency_hz, 24000.0f);
  // A sine of amplitude 0.5 exactly on bin 10 reads 0.5 there and nothing elsewhere.
  EXPECT_EQ(s.bins[10].frequency_hz, 468.75f);
  EXPECT_NEAR(s.bins[10].magnitude, 0.5f, 1e-6f);
  for (std::size_t k = 0; k < s.bins.size(); ++k) {
    if (k != 10) {
      ASSERT_LT(s.bins[k].magnitude, 1e-6f) << k;
    }
  }
}

TEST(Spectrum, WindowsKeepTheAmplitudeOfABinCentredSine) {
  // The coherent gain is divided out: any window reads a full-scale bin-centred sine as about 1.
  for (sp::Window w : {sp::kRectangular, sp::kHann, sp::kBlackman, sp::Window{7}}) {
    const auto s = sp::spectrum(sine(4096, 48000.0 * 64 / 4096, 48000, 1.0), w, 48000.0f);
    EXPECT_NEAR(s.bins[64].magnitude, 1.0f, 2e-3f) << w;
  }
  // DC reads with weight 1/S, an odd length has no Nyquist bin of its own.
  const std::vector<float> dc(9, 0.25f);
  const auto c = sp::complex_spectrum(dc, sp::kHann, 900.0f);
  ASSERT_EQ(c.bins.size(), 5u);
  EXPECT_NEAR(c.bins[0].re, 0.25f, 1e-6f);
  EXPECT_EQ(c.bin_hz, 100.0f);
  const std::vector<float> one{0.75f};
  const auto single = sp::complex_spectrum(one, sp::kBlackman, 100.0f);
  ASSERT_EQ(single.bins.size(), 1u);
  EXPECT_EQ(single.bins[0].re, 0.75f);  // one sample is used unchanged
}

TEST(Spectrum, UnusableInputIsEmpty) {
  const std::vector<float> x(64, 1.0f);
  const std::vector<float> none;
  for (float rate : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity()}) {
    const auto s = sp::spectrum(x, sp::kHann, rate);
    EXPECT_TRUE(s.bins.empty());
    EXPECT_EQ(s.bin_hz, 0.0f);
    EXPECT_TRUE(sp::spectrogram(x, 16, 8, rate).empty());
  }
  EXPECT_TRUE(sp::spectrum(none, sp::kHann, 48000.0f).bins.empty());
}

TEST(Spectrogram, FrameCount) {
  struct Case {
    std::size_t samples, size, hop, frames;
  };
  for (const Case& c : {Case{1000, 1024, 256, 0}, Case{2048, 1024, 256, 5}, Case{1024, 1024, 256, 1},
                        Case{2048, 0, 256, 0}, Case{2048, 1024, 0, 0}, Case{2047, 1024, 1023, 2}}) {
    const std::vector<float> x(c.samples, 0.1f);
    EXPECT_EQ(sp::spectrogram(x, c.size, c.hop, 48000.0f).size(), c.frames) << c.samples << " " << c.size;
  }
  // Each frame is the Hann spectrum of its own samples.
  const auto x = sine(2048, 48000.0 * 8 / 1024, 48000, 1.0);
  const auto frames = sp::spectrogram(x, 1024, 256, 48000.0f);
  const auto third = sp::spectrum(std::span<const float>(x).subspan(512, 1024), sp::kHann, 48000.0f);
  ASSERT_EQ(frames[2].bins.size(), third.bins.size());
  for (std::size_t k = 0; k < third.bins.size(); ++k) EXPECT_EQ(frames[2].bins[k].magnitude, third.bins[k].magnitude);
}

TEST(Peaks, LargestFirstWithProminenceAndInterpolation) {
  // Five qualifying peaks at bins 2, 5, 8, 11, 14.
  const auto s = from_magnitudes({0, 1, 3, 1, 0.5, 5, 0.5, 0.2, 4, 0.2, 0.1, 2, 0.1, 0.1, 6, 0.1, 0});
  const auto top = sp::peaks(s, 3, 0.0f);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_FLOAT_EQ(top[0].frequency_hz, 140.0f);  // symmetric neighbours: no offset
  EXPECT_GT(top[0].magnitude, top[1].magnitude);
  EXPECT_FLOAT_EQ(top[1].frequency_hz, 50.0f);
  EXPECT_FLOAT_EQ(top[2].frequency_hz, 80.0f);
  EXPECT_EQ(sp::peaks(s, 10, 0.0f).size(), 5u);
  // Prominence: the peak at bin 2 (3 over bases 0 and 0.5) has 2.5; the one at 11 has 1.9.
  const auto prominent = sp::peaks(s, 10, 2.5f);
  ASSERT_EQ(prominent.size(), 4u);
  for (const auto& p : prominent) EXPECT_NE(p.frequency_hz, 110.0f);
  // On a plateau only the first bin is a peak: it rises above its left and is not below its right.
  EXPECT_TRUE(sp::peaks(from_magnitudes({0, 2, 2, 2, 0}), 5, 0.0f).size() == 1);
  EXPECT_TRUE(sp::peaks(from_magnitudes({1, 2}), 5, 0.0f).empty());
}

TEST(Peaks, InterpolationFindsAnOffBinSine) {
  const double hz = 1000.0;
  const auto s = sp::spectrum(sine(8192, hz, 48000, 0.8), sp::kHann, 48000.0f);
  const auto top = sp::peaks(s, 1, 0.0f);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_NEAR(top[0].frequency_hz, hz, 0.1 * s.bin_hz);
  EXPECT_NEAR(top[0].magnitude, 0.8f, 0.02f);
}

TEST(Levels, CentroidRmsAndFiniteness) {
  EXPECT_EQ(sp::spectral_centroid(from_magnitudes({0, 0, 0, 0})), 0.0f);
  EXPECT_FLOAT_EQ(sp::spectral_centroid(from_magnitudes({0, 1, 0, 1})), 20.0f);
  const std::vector<float> none;
  EXPECT_EQ(sp::rms(none), 0.0f);
  EXPECT_NEAR(sp::rms(sine(48000, 100, 48000, 1.0)), std::sqrt(0.5f), 1e-6f);
  const std::vector<float> square{1, -1, 1, -1};
  EXPECT_EQ(sp::rms(square), 1.0f);
  EXPECT_TRUE(sp::all_finite(none));
  EXPECT_TRUE(sp::all_finite(square));
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    const std::vector<float> v{0.0f, bad};
    EXPECT_FALSE(sp::all_finite(v));
  }
}

}  // namespace
