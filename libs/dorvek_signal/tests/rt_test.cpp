/*
 * Tests the planned FFT and the window fills against values known in closed form. The transform
 * cases cover scaling, the scratch shared between sizes, moves and sizes that were not planned.
 * The allocation case pairs AllocGuard with the C-level counter, and a separate test shows that
 * this counter really counts.
 */
#include "dorvek_signal/rt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <complex>
#include <numbers>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "malloc_count.hpp"

namespace {

using dorvek::rt::RealtimeFft;
using cf = std::complex<float>;

// A real cosine with `bin` cycles over n samples. A fractional `bin` spreads energy over the whole
// spectrum.
std::vector<cf> tone(std::size_t n, double bin, double amplitude) {
  std::vector<cf> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = 2.0 * std::numbers::pi * bin * static_cast<double>(i) / static_cast<double>(n);
    v[i] = {static_cast<float>(amplitude * std::cos(x)), 0.0f};
  }
  return v;
}

TEST(RealtimeFft, ForwardFindsTheToneAndInverseScalesBySize) {
  auto fft = RealtimeFft::with_sizes({256, 2048});
  for (std::size_t n : {256u, 2048u}) {
    std::vector<cf> v = tone(n, 10, 0.5);
    // The transform overwrites its buffer, so the round trip needs a copy to compare with.
    const std::vector<cf> original = v;
    fft.forward(v);
    // A real cosine of amplitude a on bin k gives a·n/2 in bins k and n − k, nothing elsewhere.
    EXPECT_NEAR(v[10].real(), 0.25 * n, 1e-3 * n);
    EXPECT_NEAR(v[n - 10].real(), 0.25 * n, 1e-3 * n);
    EXPECT_NEAR(std::abs(v[11]), 0.0, 1e-3);
    fft.inverse(v);
    for (std::size_t i = 0; i < n; ++i) {
      // Neither direction divides, so the round trip returns n times the input, and the tolerance
      // grows with n as well.
      ASSERT_NEAR(v[i].real(), original[i].real() * static_cast<float>(n), 1e-3f * n) << i;
      ASSERT_NEAR(v[i].imag(), 0.0f, 1e-3f * n) << i;
    }
  }
}

TEST(RealtimeFft, SameResultForEverySizeSetAndEveryRun) {
  // The scratch is shared by every size: a run of another size between two runs changes nothing.
  auto a = RealtimeFft::with_sizes({512, 1024});
  RealtimeFft b(1024);
  // A tone at bin 3.3 falls between bins, so the comparison has more than one or two significant
  // values to check.
  std::vector<cf> x = tone(1024, 3.3, 0.7);
  std::vector<cf> y = x;
  a.forward(x);
  std::vector<cf> other(512, cf{1.0f, 2.0f});
  a.forward(other);
  b.forward(y);
  // Exact equality: 1024 planned beside 512 must compute just what 1024 planned alone does.
  EXPECT_EQ(x, y);
}

TEST(RealtimeFft, RunsWithoutAllocating) {
  auto fft = RealtimeFft::with_sizes({256, 512, 1024, 2048, 4096});
  std::vector<std::vector<cf>> buffers;
  // The buffers are built before counting starts, so the measured part holds nothing but
  // transforms.
  for (std::size_t n : {256u, 512u, 1024u, 2048u, 4096u}) buffers.push_back(tone(n, 5, 1.0));
  const std::size_t c_calls = dorvek::signal_test::thread_malloc_calls();
  {
    dorvek::testkit::AllocGuard guard;
    for (auto& b : buffers) {
      fft.forward(b);
      fft.inverse(b);
    }
  }
  if (dorvek::signal_test::malloc_counting_available()) {
    EXPECT_EQ(dorvek::signal_test::thread_malloc_calls(), c_calls);
  }
}

// Without this, a counter stuck at zero would let the test above pass. One malloc and one free
// make the 2.
TEST(RealtimeFft, MallocCountSeesCAllocations) {
  if (!dorvek::signal_test::malloc_counting_available()) GTEST_SKIP() << "sanitizer build";
  const std::size_t before = dorvek::signal_test::thread_malloc_calls();
  void* volatile p = std::malloc(16);  // volatile: the pair must not be optimised away
  std::free(p);
  EXPECT_EQ(dorvek::signal_test::thread_malloc_calls(), before + 2);
}

TEST(RealtimeFft, MovedFftKeepsWorking) {
  RealtimeFft a(64);
  RealtimeFft b = std::move(a);
  std::vector<cf> v(64, cf{1.0f, 0.0f});
  b.forward(v);
  // Bin 0 is the plain sum of the input, here 64 ones.
  EXPECT_NEAR(v[0].real(), 64.0f, 1e-4f);
  ASSERT_EQ(b.plans().size(), 1u);
  EXPECT_EQ(b.plans()[0].size, 64u);
}

// Each statement runs in a child process that must die with the given message. Lengths 100 and 32
// lie on either side of the planned 64: a size must match exactly, with no padding or truncation.
TEST(RealtimeFftDeath, ProgrammingFaults) {
  EXPECT_DEATH(RealtimeFft::with_sizes(std::span<const std::size_t>{}), "a transform needs at least one size");
  EXPECT_DEATH(
      {
        RealtimeFft fft(64);
        std::vector<cf> v(100);
        fft.forward(v);
      },
      "that size was not planned; ask for it in `with_sizes`");
  EXPECT_DEATH(
      {
        RealtimeFft fft(64);
        std::vector<cf> v(32);
        fft.inverse(v);
      },
      "that size was not planned; ask for it in `with_sizes`");
}

TEST(PeriodicHann, Values) {
  std::vector<float> w(4);
  dorvek::rt::fill_periodic_hann(w);
  // Exact values work here because rounding to float removes the tiny error of cos(π/2).
  EXPECT_EQ(w, (std::vector<float>{0.0f, 0.5f, 1.0f, 0.5f}));
  // The 7 shows that the single value is really written.
  std::vector<float> one(1, 7.0f);
  dorvek::rt::fill_periodic_hann(one);
  EXPECT_EQ(one[0], 1.0f);
  std::vector<float> none;
  dorvek::rt::fill_periodic_hann(none);  // does nothing
  std::vector<float> big(2048);
  {
    dorvek::testkit::AllocGuard guard;
    dorvek::rt::fill_periodic_hann(big);
  }
  EXPECT_EQ(big[0], 0.0f);
  EXPECT_EQ(big[1024], 1.0f);
  EXPECT_FLOAT_EQ(big[512], 0.5f);
}

TEST(PeriodicBlackmanHarris, Values) {
  // Quarter points of n = 4: cos(2πi/4) is 1, 0, -1, 0.
  std::vector<float> w(4);
  dorvek::rt::fill_periodic_blackman_harris(w);
  EXPECT_FLOAT_EQ(w[0], float(0.35875 - 0.48829 + 0.14128 - 0.01168));
  // At i = 1 the first and third cosines are 0 and the second is -1. At i = 2 their signs make the
  // four coefficients add up, to 1.
  EXPECT_FLOAT_EQ(w[1], float(0.35875 - 0.14128));
  EXPECT_FLOAT_EQ(w[2], 1.0f);
  EXPECT_FLOAT_EQ(w[3], w[1]);  // periodic: symmetric about n/2, w[n] would equal w[0]
  std::vector<float> big(4096);
  {
    dorvek::testkit::AllocGuard guard;
    dorvek::rt::fill_periodic_blackman_harris(big);
  }
  double sum = 0;
  for (float x : big) sum += x;
  // Each cosine sums to zero over its whole periods, which leaves the constant term as the mean.
  EXPECT_NEAR(sum / 4096, 0.35875, 1e-7);  // the coherent gain is the first coefficient
  EXPECT_EQ(big[1], big[4095]);
}

}  // namespace
