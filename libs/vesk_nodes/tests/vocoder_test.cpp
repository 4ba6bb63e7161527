// The phase vocoder: reproduction at ratio 1, pitch shift by bins, freezing, jumps and real time.
#include "vesk_nodes/vocoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dorvek_signal/spectral.hpp"
#include "dorvek_testkit/alloc_guard.hpp"

namespace vesk::nodes::vocoder {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// A source held in memory; positions outside it read 0. Counts its reads.
class Memory final : public Source {
 public:
  std::vector<float> left, right;
  // Counts calls to read(), including those outside the vector, so a frame hanging over either end
  // still adds its full N.
  size_t reads = 0;
  float read(size_t channel, int64_t position) noexcept override {
    ++reads;
    // Channel 1 falls back to left while right is empty, which makes a source with only left
    // filled act as mono.
    const std::vector<float>& v = channel == 1 && !right.empty() ? right : left;
    if (position < 0 || position >= static_cast<int64_t>(v.size())) return 0;
    return v[static_cast<size_t>(position)];
  }
};

// Passing k / n as cycles_per_frame fits k whole cycles into n samples, so the peak sits on bin k
// of an n-sample spectrum.
std::vector<float> sine(size_t frames, double cycles_per_frame, float amplitude = 0.5f) {
  std::vector<float> v(frames);
  for (size_t i = 0; i < frames; ++i)
    v[i] = amplitude * static_cast<float>(std::sin(kTwoPi * cycles_per_frame * double(i)));
  return v;
}

// The strongest bin of a Hann spectrum of `frames` samples.
size_t loudest_bin(const std::vector<float>& x) {
  const auto s = dorvek::spectral::spectrum(x, dorvek::spectral::kHann, 1.0f);
  size_t best = 0;
  // The strict comparison keeps the lowest bin on a tie.
  for (size_t k = 1; k < s.bins.size(); ++k)
    if (s.bins[k].magnitude > s.bins[best].magnitude) best = k;
  return best;
}

TEST(PhaseVocoder, FrameSizesAndHop) {
  EXPECT_EQ(PhaseVocoder(1024).frame_size(), 1024u);
  EXPECT_EQ(PhaseVocoder(4096).hop(), 1024u);
  // An unsupported size is not rounded to its nearest neighbour: 1000 gives 2048, not 1024.
  EXPECT_EQ(PhaseVocoder(1000).frame_size(), 2048u);
  // Out-of-range indices clamp to the ends: -3 gives the smallest window, 7 the largest.
  EXPECT_EQ(window_frames(-3), 1024u);
  EXPECT_EQ(window_frames(1), 2048u);
  EXPECT_EQ(window_frames(7), 4096u);
}

TEST(PhaseVocoder, RatioOneReproducesTheSource) {
  for (size_t n : {1024u, 2048u, 4096u}) {
    Memory src;
    src.left = sine(8 * n, 0.0123, 0.4f);
    const auto second = sine(8 * n, 0.0871, 0.3f);
    for (size_t i = 0; i < src.left.size(); ++i) src.left[i] += second[i];
    PhaseVocoder pv(n);
    double worst = 0;
    for (size_t t = 0; t < 6 * n; ++t) {
      const StereoSample s = pv.next_sample(1, src, double(t), 1.0f);
      // The first N samples are left out of the error, since the overlapping frames have not built
      // up to full level yet.
      if (t >= n) worst = std::max(worst, double(std::fabs(s.left - src.left[t])));
      EXPECT_EQ(s.left, s.right);
    }
    EXPECT_LT(worst, 1e-3) << "N " << n;
  }
}

TEST(PhaseVocoder, RatioTwoMovesBin100ToBin200) {
  const size_t n = 2048;
  Memory src;
  src.left = sine(20 * n, 100.0 / n);
  PhaseVocoder pv(n);
  std::vector<float> out;
  for (size_t t = 0; t < 12 * n; ++t) out.push_back(pv.next_sample(1, src, double(t), 2.0f).left);
  // Exactly n samples are kept, so bin numbers here match the 100.0 / n used for the source.
  const std::vector<float> tail(out.end() - n, out.end());
  EXPECT_EQ(loudest_bin(tail), 200u);
  // Energy that would land above N/2 is dropped: bin 700 at ratio 2 leaves silence.
  Memory high;
  // Bin 700 doubled is 1400, past N/2 = 1024.
  high.left = sine(20 * n, 700.0 / n);
  PhaseVocoder pv2(n);
  double energy = 0;
  for (size_t t = 0; t < 12 * n; ++t) {
    const float y = pv2.next_sample(1, high, double(t), 2.0f).left;
    // A sum over nearly 8 * n samples, not a mean, so the limit below is strict. The start is
    // skipped to let the onset die away.
    if (t > 4 * n) energy += double(y) * y;
  }
  EXPECT_LT(energy, 1e-3);
}

TEST(PhaseVocoder, AFrozenPositionKeepsSounding) {
  const size_t n = 2048;
  Memory src;
  src.left = sine(8 * n, 60.0 / n);
  PhaseVocoder pv(n);
  std::vector<float> out;
  // The position stays at 3000 for every call, so sound in the last n samples must come from
  // phases that keep advancing between hops.
  for (size_t t = 0; t < 20 * n; ++t) out.push_back(pv.next_sample(1, src, 3000.0, 1.0f).left);
  const std::vector<float> tail(out.end() - n, out.end());
  // A full-level sine of amplitude 0.5 has an RMS of about 0.354, so 0.2 leaves room for some
  // loss.
  EXPECT_GT(dorvek::spectral::rms(tail), 0.2f);
  EXPECT_EQ(loudest_bin(tail), 60u);
}

TEST(PhaseVocoder, AJumpReanalysesTheFrameBefore) {
  const size_t n = 1024, hop = n / 4;
  Memory src;
  src.left = sine(40 * n, 0.01);
  PhaseVocoder pv(n);
  // The first hop analyses two frames, each following hop one.
  pv.next_sample(1, src, 5000, 1);
  EXPECT_EQ(src.reads, 2 * n);
  // With n = 1024 the hop is 256. The opening call was number 0, so the last call here is number
  // 256 and starts the second hop.
  for (size_t t = 1; t <= hop; ++t) pv.next_sample(1, src, 5000.0 + double(t), 1);
  EXPECT_EQ(src.reads, 3 * n);
  // A jump: the frame a hop before the new position is analysed again.
  for (size_t t = 1; t <= hop; ++t) pv.next_sample(1, src, 20000.0 + double(t), 1);
  EXPECT_EQ(src.reads, 5 * n);
  // Standing still re-analyses nothing.
  for (size_t t = 1; t <= 3 * hop; ++t) pv.next_sample(1, src, 20000.0 + double(hop), 1);
  EXPECT_EQ(src.reads, 5 * n);
}

TEST(PhaseVocoder, TwoChannelsOfAMonoSourceAreEqual) {
  Memory src;
  src.left = sine(16384, 0.02);
  PhaseVocoder pv(2048);
  for (size_t t = 0; t < 8192; ++t) {
    const StereoSample s = pv.next_sample(2, src, double(t), 1.5f);
    ASSERT_EQ(s.left, s.right) << t;
  }
}

TEST(PhaseVocoder, ResetStartsOverAndNothingAllocates) {
  Memory src;
  src.left = sine(16384, 0.013);
  src.right = sine(16384, 0.021);
  PhaseVocoder pv(2048);
  // Sized before the guard starts, because growing the vector inside the guarded scope would
  // itself allocate.
  std::vector<float> first(6000), second;
  {
    dorvek::testkit::AllocGuard guard;
    for (size_t t = 0; t < 6000; ++t) first[t] = pv.next_sample(2, src, double(t), 0.75f).right;
  }
  pv.reset();
  for (size_t t = 0; t < 6000; ++t) second.push_back(pv.next_sample(2, src, double(t), 0.75f).right);
  // Exact equality: any phase, overlap or hop count surviving reset() would show up. Comparing the
  // right output covers the second channel's state.
  EXPECT_EQ(first, second);
}

TEST(PhaseVocoder, ABadRatioCountsAsOne) {
  Memory src;
  src.left = sine(16384, 0.013);
  // Two instances, because each carries its own state from call to call.
  PhaseVocoder a(1024), b(1024);
  for (size_t t = 0; t < 5000; ++t) {
    const float x = a.next_sample(1, src, double(t), std::nanf("")).left;
    const float y = b.next_sample(1, src, double(t), 1.0f).left;
    // A NaN leaking into the output would fail here too, as NaN never equals anything.
    ASSERT_EQ(x, y);
  }
}

}  // namespace
}  // namespace vesk::nodes::vocoder
