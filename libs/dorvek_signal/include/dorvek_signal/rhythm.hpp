#pragma once
// Where sounds start and how fast a recording moves: an onset envelope from the rise of the log
// spectrum between frames, onsets at sample positions, a tempo estimate by autocorrelation that
// prefers moderate tempos, a beat grid fitted to the onsets, and zero crossings around a position.
// Pure functions that allocate freely; off the audio thread. Empty input gives empty results.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace dorvek::rhythm {

inline constexpr std::size_t kOnsetHop = 256;    // samples between envelope values
inline constexpr std::size_t kOnsetSize = 1024;  // samples per analysis frame

// One value per analysis frame; frame i is centred on sample hop × i of the analysed buffer.
struct OnsetEnvelope {
  std::vector<float> values;
  std::size_t hop = kOnsetHop;
  std::size_t size = kOnsetSize;
  float sample_rate_hz = 0;
};

struct Onset {
  std::size_t frame = 0;  // sample position in the analysed buffer
  float strength = 0;     // 0 … 1, relative to the strongest onset
};

// All zero means no estimate.
struct TempoEstimate {
  float bpm = 0;
  float confidence = 0;     // 0 … 1: the autocorrelation at the chosen lag
  double period_s = 0;      // seconds per beat
};

struct BeatGrid {
  std::vector<std::size_t> beats;  // sample positions
  std::size_t downbeat = 0;        // index into beats of the first downbeat, 0 … 3
  float period = 0;                // samples per beat
};

struct Crossing {
  double position = 0;  // fractional sample index
  bool rising = false;
};

// Spectral-flux envelope: Σ of the rises of ln(1 + 100·magnitude) between Hann frames of 1024
// samples every 256 samples over the signal padded by 512 zeros on both sides.
OnsetEnvelope onset_envelope(std::span<const float> samples, float sample_rate_hz);

// Peaks of the envelope above 1.5 × their local mean plus 5 % of the largest value, at least 50 ms
// apart, each placed on the sample where short-time energy rises most; in time order.
std::vector<Onset> onsets(std::span<const float> samples, float sample_rate_hz);
// The same onsets from the samples' envelope when the caller has it already.
std::vector<Onset> onsets(const OnsetEnvelope& envelope, std::span<const float> samples);

// Normalised autocorrelation of the mean-removed values at one lag: 1 at lag 0, 0 at or beyond the
// length or for a constant signal.
float autocorrelation(std::span<const float> values, std::size_t lag);

// The beat period between lowest_bpm and highest_bpm whose autocorrelation, weighted towards 120 bpm
// by octaves, scores best; refined by a parabola.
TempoEstimate tempo(const OnsetEnvelope& envelope, float lowest_bpm, float highest_bpm);

// Beats spaced by the tempo's period, phased and snapped to the onsets (within 15 % of a period),
// with the downbeat among the first four chosen by onset strength.
BeatGrid beat_grid(std::span<const Onset> onsets, const TempoEstimate& tempo, float sample_rate_hz,
                   std::size_t length);

// The nearest zero crossings before and after position, looking at most radius samples away.
std::pair<std::optional<Crossing>, std::optional<Crossing>> zero_crossings_near(
    std::span<const float> samples, std::size_t position, std::size_t radius);

}  // namespace dorvek::rhythm
