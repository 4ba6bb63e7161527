/*
 * Shifts pitch by a ratio while the read position moves independently, giving one stereo sample
 * per call. Once per quarter frame, next_sample analyses a windowed frame of the source, advances
 * the synthesis phases, and has emit overlap-add a shifted spectrum into the channel's ring; the
 * calls in between only drain the rings. Both channels share work_ and phases_, so one channel's
 * transform, peak locking and emission finish before the other's start.
 */
#include "vesk_nodes/vocoder.hpp"

#include <algorithm>
#include <cmath>

#include "sig.hpp"
#include "vesk_nodes/util.hpp"
#include "vesk_node/dsp_math.hpp"

namespace vesk::nodes::vocoder {

namespace {

using sig::kPiF;
using sig::kTwoPiF;
// Phase that bin 1 gains over one hop: 2π/n times n/4, whatever the frame size.
constexpr float kHalfPiF = 1.57079633f;
constexpr float kTwoOverPi = 0.63661975f;

// A phase difference wrapped to [−π, π]: minus 2π times its turns rounded half away from zero.
float wrap_pi(float d) noexcept { return d - kTwoPiF * std::round(d / kTwoPiF); }

// With only these three sizes, n_ divides by four for the hop and the bin indices up to n_/2 fit
// uint16_t.
size_t valid_size(size_t n) { return n == 1024 || n == 2048 || n == 4096 ? n : 2048; }

}  // namespace

size_t window_frames(int32_t index) {
  if (index <= 0) return 1024;
  if (index == 1) return 2048;
  return 4096;
}

Channel::Channel(size_t n)
    : previous_phases(n / 2 + 1),
      synth(n / 2 + 1),
      magnitudes(n / 2 + 1),
      advance(n / 2 + 1),
      peak(n / 2 + 1),
      offset(n / 2 + 1),
      ring(n) {}

void Channel::clear() noexcept {
  analysed = 0;
  analysed_valid = false;
  previous = 0;
  previous_valid = false;
  synth_ready = false;
  std::fill(previous_phases.begin(), previous_phases.end(), 0.0f);
  std::fill(synth.begin(), synth.end(), 0.0f);
  std::fill(magnitudes.begin(), magnitudes.end(), 0.0f);
  std::fill(advance.begin(), advance.end(), 0.0f);
  std::fill(peak.begin(), peak.end(), uint16_t{0});
  std::fill(offset.begin(), offset.end(), 0.0f);
  std::fill(ring.begin(), ring.end(), 0.0f);
}

PhaseVocoder::PhaseVocoder(size_t frame_size)
    : n_(valid_size(frame_size)),
      hop_(n_ / 4),
      channels_{Channel(n_), Channel(n_)},
      fft_(n_),
      window_(n_),
      work_(n_),
      phases_(n_ / 2 + 1),
      peak_list_(n_ / 2 + 1) {
  dorvek::rt::fill_periodic_hann(window_);
}

void PhaseVocoder::reset() noexcept {
  for (Channel& ch : channels_) ch.clear();
  std::fill(work_.begin(), work_.end(), std::complex<float>{});
  std::fill(phases_.begin(), phases_.end(), 0.0f);
  countdown_ = 0;
  ring_pos_ = 0;
}

// position and ratio are read only when a hop begins; a change in between waits for the next one.
StereoSample PhaseVocoder::next_sample(size_t channels, Source& source, double position,
                                       float ratio) noexcept {
  const size_t count = channels == 0 ? 1 : std::min<size_t>(channels, 2);
  if (countdown_ > 0) {
    --countdown_;
  } else {
    const int64_t f = sig::round_i64(position);
    if (!(ratio > 0) || !std::isfinite(ratio)) ratio = 1.0f;
    const size_t half = n_ / 2;
    for (size_t c = 0; c < count; ++c) {
      Channel& ch = channels_[c];
      // A position that rounds to the frame already analysed skips both transforms and only the
      // synthesis phases move on, so a held position sustains its sound. With hop 512, going from
      // 1000 to 1512 needs one transform, as the phases at 1000 are still kept; going to 1600
      // needs two.
      if (!ch.analysed_valid || ch.analysed != f || !ch.synth_ready) {
        const int64_t before = f - static_cast<int64_t>(hop_);
        if (!ch.previous_valid || ch.previous != before) {
          transform(c, source, before);
          std::copy(phases_.begin(), phases_.end(), ch.previous_phases.begin());
        }
        transform(c, source, f);
        for (size_t k = 0; k <= half; ++k) {
          ch.magnitudes[k] = std::abs(work_[k]);
          const float expected = static_cast<float>(k) * kHalfPiF;
          // Only the deviation from the bin's own advance is wrapped, then the full advance is
          // restored: for bin 4, expecting 2π, a measured difference of 0.3 gives 2π + 0.3.
          const float d = wrap_pi(phases_[k] - ch.previous_phases[k] - expected);
          ch.advance[k] = d + expected;
        }
        lock_to_peaks(ch);
        std::copy(phases_.begin(), phases_.end(), ch.previous_phases.begin());
        ch.previous = f;
        ch.previous_valid = true;
        ch.analysed = f;
        ch.analysed_valid = true;
      }
      advance_phase(ch, ratio);
      emit(ch, ratio);
    }
    countdown_ = hop_ - 1;
  }
  const size_t i = ring_pos_;
  ring_pos_ = (i + 1) % n_;
  StereoSample out;
  out.left = channels_[0].ring[i];
  // Emptied once read, since later frames add into this slot for the sample n_ calls ahead.
  channels_[0].ring[i] = 0;
  if (count == 2) {
    out.right = channels_[1].ring[i];
    channels_[1].ring[i] = 0;
  } else {
    out.right = out.left;
  }
  return out;
}

// start can be negative: position 0 with hop 512 reads the earlier frame from −512.
void PhaseVocoder::transform(size_t channel, Source& source, int64_t start) noexcept {
  for (size_t i = 0; i < n_; ++i)
    work_[i] = {source.read(channel, start + static_cast<int64_t>(i)) * window_[i], 0.0f};
  fft_.forward(work_);
  for (size_t k = 0; k <= n_ / 2; ++k) phases_[k] = std::atan2(work_[k].imag(), work_[k].real());
}

void PhaseVocoder::advance_phase(Channel& ch, float ratio) noexcept {
  const size_t half = n_ / 2;
  if (!ch.synth_ready) {
    // The first hop starts from the analysis phases of the frame just analysed (kept as the
    // channel's previous phases).
    std::copy(ch.previous_phases.begin(), ch.previous_phases.end(), ch.synth.begin());
    ch.synth_ready = true;
    return;
  }
  for (size_t k = 0; k <= half; ++k) ch.synth[k] = wrap_pi(ch.synth[k] + ch.advance[k] * ratio);
}

void PhaseVocoder::lock_to_peaks(Channel& ch) noexcept {
  const size_t half = n_ / 2;
  const std::vector<float>& m = ch.magnitudes;
  size_t peaks = 0;
  for (size_t k = 1; k < half; ++k) {
    if (!(m[k] > m[k - 1] && m[k] > m[k + 1])) continue;
    if (k >= 2 && !(m[k] > m[k - 2])) continue;
    if (k + 2 <= half && !(m[k] > m[k + 2])) continue;
    peak_list_[peaks++] = static_cast<uint16_t>(k);
  }
  if (peaks == 0) {
    for (size_t k = 0; k <= half; ++k) ch.peak[k] = static_cast<uint16_t>(k);
  } else {
    size_t j = 0;  // the peak owning the bins up to the midpoint towards the next one
    for (size_t k = 0; k <= half; ++k) {
      while (j + 1 < peaks && k > (size_t{peak_list_[j]} + peak_list_[j + 1]) / 2) ++j;
      // With just two peaks, at 10 and 21, the midpoint is 15, so bins up to 15 follow 10 and the
      // rest follow 21.
      ch.peak[k] = peak_list_[j];
    }
  }
  for (size_t k = 0; k <= half; ++k) ch.offset[k] = wrap_pi(phases_[k] - phases_[ch.peak[k]]);
}

void PhaseVocoder::emit(Channel& ch, float ratio) noexcept {
  const size_t half = n_ / 2;
  std::fill(work_.begin(), work_.end(), std::complex<float>{});
  const float stretch = (ratio - 1.0f) * kTwoOverPi;
  for (size_t k = 0; k <= half; ++k) {
    const size_t p = ch.peak[k];
    // Each bin moves by its peak's shift, keeping a region together: a peak at bin 10 advancing 5π
    // with ratio 1.5 moves 5 bins, to 15.
    const int64_t s = util::round_i32(ch.advance[p] * stretch);
    const int64_t t = static_cast<int64_t>(k) + s;
    if (t < 0 || t > static_cast<int64_t>(half)) continue;
    const float theta = ch.synth[p] + ch.offset[k];
    // Added, because regions moving by different amounts can land on the same bin.
    work_[static_cast<size_t>(t)] +=
        std::complex<float>(ch.magnitudes[k] * dsp::cos(theta), ch.magnitudes[k] * dsp::sin(theta));
  }
  work_[0] = {work_[0].real(), 0.0f};
  work_[half] = {work_[half].real(), 0.0f};
  for (size_t k = half + 1; k < n_; ++k) work_[k] = std::conj(work_[n_ - k]);
  fft_.inverse(work_);
  // The Hann window, applied on analysis and again here, sums to 1.5 over four overlapping frames
  // (4 · 3/8).
  const float scale = 1.0f / (1.5f * static_cast<float>(n_));
  for (size_t l = 0; l < n_; ++l) {
    // Starts at the slot next_sample reads next, so emit has to run before ring_pos_ moves.
    float& slot = ch.ring[(ring_pos_ + l) % n_];
    slot += work_[l].real() * window_[l] * scale;
  }
}

}  // namespace vesk::nodes::vocoder
