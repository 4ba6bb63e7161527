/*
 * Turns mono samples into onsets, a tempo and a beat grid, and separately finds zero crossings.
 * The envelope feeds both the onset picker and the tempo search, and beat_grid joins their
 * results, so the envelope comes first and the grid last. Envelope indexes count steps of 256
 * samples, while onsets and beats are sample positions. No state is kept between calls.
 */
#include "dorvek_signal/rhythm.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dorvek_signal/spectral.hpp"

namespace dorvek::rhythm {

namespace {

// Rounds halves away from zero.
double round_half_away(double x) { return std::round(x); }

// A double to a machine word: saturating, not-a-number and negatives become 0.
std::size_t to_index(double x) {
  if (!(x > 0.0)) return 0;
  // The cast is undefined for values that do not fit; this literal rounds to 2^64 as a double, so
  // whatever passes is in range.
  if (x >= 18446744073709551615.0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(x);
}

// Maps a float to an integer that sorts in the same order, by flipping the low 31 bits of
// negatives. -0.0 becomes -1, just below +0.0 at 0, and not-a-number gets a fixed place too.
std::int32_t total_order_key(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// The first onset nearest to u, with its distance.
const Onset* nearest(std::span<const Onset> list, double u, double* distance) {
  const Onset* best = nullptr;
  double best_d = 0.0;
  for (const Onset& o : list) {
    const double d = std::abs(static_cast<double>(o.frame) - u);
    if (!best || d < best_d) {
      best = &o;
      best_d = d;
    }
  }
  *distance = best_d;
  // Null for an empty list, with distance 0, so callers must test the pointer before using the
  // distance.
  return best;
}

}  // namespace

OnsetEnvelope onset_envelope(std::span<const float> samples, float sample_rate_hz) {
  OnsetEnvelope env;
  env.sample_rate_hz = sample_rate_hz;
  if (samples.empty() || !std::isfinite(sample_rate_hz) || !(sample_rate_hz > 0.0f)) return env;
  const std::size_t pad = kOnsetSize / 2;
  // The padding puts frame i's centre on sample 256·i and lets even a single sample fill one whole
  // frame.
  std::vector<float> padded(samples.size() + 2 * pad, 0.0f);
  std::copy(samples.begin(), samples.end(), padded.begin() + static_cast<std::ptrdiff_t>(pad));
  // A frame at a time: each frame's spectrum is reduced to one value as it comes, so that a long
  // file's frames are never held together (they would be several times the file's own size).
  std::vector<double> previous;
  std::vector<double> current;
  env.values.reserve(spectral::frame_count(padded.size(), kOnsetSize, kOnsetHop, sample_rate_hz));
  spectral::for_each_frame(padded, kOnsetSize, kOnsetHop, sample_rate_hz, [&](const spectral::Spectrum& frame) {
    current.clear();
    for (const spectral::Bin& b : frame.bins) {
      current.push_back(std::log(1.0 + 100.0 * static_cast<double>(b.magnitude)));
    }
    double value = 0.0;
    // The first frame has no predecessor and is measured against silence, so a sound that starts
    // at sample 0 still shows as a rise.
    if (env.values.empty()) {
      for (double l : current) value += l;
    } else {
      const std::size_t common = std::min(current.size(), previous.size());
      for (std::size_t k = 0; k < common; ++k) value += std::max(current[k] - previous[k], 0.0);
    }
    env.values.push_back(static_cast<float>(value));
    // Swapping keeps both allocations; the stale values now in current are cleared when the next
    // frame arrives.
    std::swap(previous, current);
  });
  return env;
}

std::vector<Onset> onsets(std::span<const float> samples, float sample_rate_hz) {
  return onsets(onset_envelope(samples, sample_rate_hz), samples);
}

std::vector<Onset> onsets(const OnsetEnvelope& env, std::span<const float> samples) {
  std::vector<Onset> out;
  const std::vector<float>& e = env.values;
  if (e.empty()) return out;
  const float largest = *std::max_element(e.begin(), e.end());
  if (!(largest > 0.0f)) return out;
  const double f = std::max(static_cast<double>(env.hop) / static_cast<double>(env.sample_rate_hz),
                            1.1920929e-7);
  // Window and gap in envelope frames: at 48 kHz a frame step is 5.33 ms, giving w = 19 (from
  // 18.75) and gap = 9 (from 9.375). Neither drops below 1.
  const std::size_t w = std::max<std::size_t>(to_index(round_half_away(0.1 / f)), 1);
  const std::size_t gap = std::max<std::size_t>(to_index(round_half_away(0.05 / f)), 1);
  const double floor_level = 0.05 * static_cast<double>(largest);

  // Prefix sums of x² for the energy-rise search (index q holds Σ x² over 0 … q − 1).
  const auto len = static_cast<std::int64_t>(samples.size());
  std::vector<double> energy(samples.size() + 1, 0.0);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    energy[i + 1] = energy[i] + static_cast<double>(samples[i]) * static_cast<double>(samples[i]);
  }
  const auto energy_sum = [&](std::int64_t from, std::int64_t to) {  // Σ over from … to − 1
    // Clamping makes samples outside the buffer count as silence, which the search needs near both
    // ends.
    from = std::clamp<std::int64_t>(from, 0, len);
    to = std::clamp<std::int64_t>(to, 0, len);
    return to > from ? energy[static_cast<std::size_t>(to)] - energy[static_cast<std::size_t>(from)] : 0.0;
  };

  std::optional<std::size_t> last_onset;
  for (std::size_t i = 0; i < e.size(); ++i) {
    const std::size_t lo = i >= w ? i - w : 0;
    const std::size_t hi = std::min(i + w, e.size() - 1);
    double mean = 0.0;
    for (std::size_t j = lo; j <= hi; ++j) mean += static_cast<double>(e[j]);
    mean /= static_cast<double>(hi - lo + 1);
    const double v = static_cast<double>(e[i]);
    if (!(v > 1.5 * mean + floor_level)) continue;
    // With >= on the left and > on the right, a plateau yields one peak, its last frame: 2, 5, 5,
    // 1 picks the second 5. The first and last frames can be peaks as well.
    if (i > 0 && !(e[i] >= e[i - 1])) continue;
    if (i + 1 < e.size() && !(e[i] > e[i + 1])) continue;
    // Within the gap the earlier peak wins, even if the later one is stronger.
    if (last_onset && i - *last_onset < gap) continue;
    last_onset = i;

    // c is the frame's first sample in unpadded positions, negative for the first two frames. The
    // search runs from 512 samples before it to the frame's last sample.
    const std::int64_t c = static_cast<std::int64_t>(kOnsetHop * i) - static_cast<std::int64_t>(kOnsetSize / 2);
    std::int64_t best_q = c - 512;
    double best_rise = -std::numeric_limits<double>::infinity();
    for (std::int64_t q = c - 512; q <= c + 1023; ++q) {
      const double rise = energy_sum(q, q + 32) - energy_sum(q - 32, q);
      // Ties go to the latest position. A lone click at sample 1000 gives an equal rise for q from
      // 969 to 1000, and 1000, the click itself, wins.
      if (rise >= best_rise) {
        best_rise = rise;
        best_q = q;
      }
    }
    const std::int64_t frame = std::clamp<std::int64_t>(best_q, 0, len - 1);
    out.push_back({static_cast<std::size_t>(frame), e[i] / largest});
  }
  return out;
}

float autocorrelation(std::span<const float> values, std::size_t lag) {
  if (lag == 0) return 1.0f;
  const std::size_t n = values.size();
  if (lag >= n) return 0.0f;
  double mean = 0.0;
  for (float v : values) mean += static_cast<double>(v);
  mean /= static_cast<double>(n);
  double s = 0.0;
  for (float v : values) s += (static_cast<double>(v) - mean) * (static_cast<double>(v) - mean);
  // A constant signal has no variation to divide by.
  if (!(s > 0.0)) return 0.0f;
  double acc = 0.0;
  for (std::size_t i = 0; i + lag < n; ++i) {
    acc += (static_cast<double>(values[i]) - mean) * (static_cast<double>(values[i + lag]) - mean);
  }
  // The divisor covers all n values while the sum has only n − lag terms, so long lags read lower:
  // 1, 0, 1, 0 gives 0.5 at lag 2, not 1.
  return static_cast<float>(acc / s);
}

TempoEstimate tempo(const OnsetEnvelope& envelope, float lowest_bpm, float highest_bpm) {
  const std::vector<float>& e = envelope.values;
  const std::size_t n = e.size();
  const double t = static_cast<double>(envelope.hop) / static_cast<double>(envelope.sample_rate_hz);
  // Lags stop at n − 2, so fewer than four values leave no range to search, and n − 2 would wrap
  // below two.
  if (!(t > 0.0) || n < 4) return {};
  const double lo = std::max(static_cast<double>(lowest_bpm), 1.0);
  double hi = static_cast<double>(highest_bpm);
  if (!(hi >= lo + 1.0)) hi = lo + 1.0;
  // Fast tempos mean short lags, so the highest tempo sets the first lag. Rounding outwards keeps
  // both limits inside: at 48 kHz, 60 to 200 bpm gives lags 56 to 188.
  const std::size_t first_lag = std::max<std::size_t>(to_index(std::floor(60.0 / hi / t)), 1);
  const std::size_t last_lag = std::min<std::size_t>(to_index(std::ceil(60.0 / lo / t)), n - 2);
  if (first_lag >= last_lag) return {};

  // Smoothing over three frames lets beats that fall a frame early or late still overlap when the
  // envelope is shifted.
  std::vector<float> s(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double before = j > 0 ? static_cast<double>(e[j - 1]) : 0.0;
    const double after = j + 1 < n ? static_cast<double>(e[j + 1]) : 0.0;
    s[j] = static_cast<float>(0.25 * before + 0.5 * static_cast<double>(e[j]) + 0.25 * after);
  }
  std::vector<double> r;
  r.reserve(last_lag - first_lag + 1);
  for (std::size_t lag = first_lag; lag <= last_lag; ++lag) r.push_back(autocorrelation(s, lag));

  std::optional<std::size_t> best;
  double best_score = 0.0;
  for (std::size_t k = 0; k < r.size(); ++k) {
    const bool left_ok = k == 0 || r[k] >= r[k - 1];
    const bool right_ok = k + 1 == r.size() || r[k] > r[k + 1];
    if (!left_ok || !right_ok || !(r[k] > 0.0)) continue;
    const double lag = static_cast<double>(first_lag + k);
    // j is the distance from 120 bpm in octaves; the weight is 1 at 120 and about 0.61 at 60 or
    // 240, which helps choose between half and double tempo.
    const double j = std::log2((60.0 / (lag * t)) / 120.0);
    const double score = r[k] * std::exp(-j * j / 2.0);
    if (!best || score > best_score) {
      best = k;
      best_score = score;
    }
  }
  if (!best) return {};
  const std::size_t k = *best;
  double delta = 0.0;
  if (k > 0 && k + 1 < r.size()) {
    // The vertex of the parabola through three neighbours gives a fraction of a lag: 0.5, 0.8, 0.7
    // gives den = −0.4 and delta = 0.25. At the ends of the range the whole lag stands.
    const double den = r[k - 1] - 2.0 * r[k] + r[k + 1];
    if (std::abs(den) > 1e-12) delta = std::clamp(0.5 * (r[k - 1] - r[k + 1]) / den, -0.5, 0.5);
  }
  TempoEstimate est;
  est.period_s = t * (static_cast<double>(first_lag + k) + delta);
  est.bpm = static_cast<float>(60.0 / est.period_s);
  est.confidence = static_cast<float>(std::clamp(r[k], 0.0, 1.0));
  return est;
}

BeatGrid beat_grid(std::span<const Onset> list, const TempoEstimate& tempo, float sample_rate_hz,
                   std::size_t length) {
  BeatGrid grid;
  const double p = static_cast<double>(sample_rate_hz) * tempo.period_s;
  grid.period = static_cast<float>(p);
  // An all-zero estimate stops here with no beats. A period of at least one sample also ensures
  // that the loops below advance.
  if (length == 0 || !(p >= 1.0) || !std::isfinite(p)) return grid;
  const double n = static_cast<double>(length);
  const double tolerance = 0.15 * p;

  double best_phase = 0.0;
  double best_score = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < 100; ++i) {
    const double phase = static_cast<double>(i) * p / 100.0;
    double score = 0.0;
    for (std::size_t k = 0;; ++k) {
      const double u = phase + static_cast<double>(k) * p;
      if (!(u < n)) break;
      double d = 0.0;
      const Onset* o = nearest(list, u, &d);
      // An onset counts in full on the beat and fades to nothing at the tolerance: with p = 24000
      // the tolerance is 3600, so strength 0.8 at 900 samples adds 0.6.
      if (o && d <= tolerance) score += (1.0 - d / tolerance) * static_cast<double>(o->strength);
    }
    // Ties go to the later phase, so without onsets the grid starts at 0.99 of a period.
    if (score >= best_score) {
      best_score = score;
      best_phase = phase;
    }
  }

  for (double u = best_phase; u < n; u += p) {
    double d = 0.0;
    const Onset* o = nearest(list, u, &d);
    if (o && d <= tolerance) {
      // Moving u itself makes the next beat step from this onset, so the grid follows drift. A
      // snap goes back at most 0.15 p, so u still gains about 0.85 p a beat.
      u = static_cast<double>(o->frame);
    } else if (n - u <= tolerance) {
      break;
    }
    // Rounding can reach length itself, hence the limit.
    grid.beats.push_back(std::min(to_index(round_half_away(u)), length - 1));
  }

  float buckets[4] = {0, 0, 0, 0};
  for (std::size_t k = 0; k < grid.beats.size(); ++k) {
    double d = 0.0;
    const Onset* o = nearest(list, static_cast<double>(grid.beats[k]), &d);
    if (o && d <= tolerance) buckets[k % 4] += o->strength;
  }
  std::size_t down = 0;
  for (std::size_t b = 1; b < 4; ++b) {
    // Ties go to the later bucket; the limit below keeps the index inside a grid of fewer than
    // four beats.
    if (total_order_key(buckets[b]) >= total_order_key(buckets[down])) down = b;
  }
  grid.downbeat = grid.beats.empty() ? 0 : std::min(down, grid.beats.size() - 1);
  return grid;
}

std::pair<std::optional<Crossing>, std::optional<Crossing>> zero_crossings_near(
    std::span<const float> x, std::size_t position, std::size_t radius) {
  const std::size_t len = x.size();
  if (len < 2) return {};
  // Tests the pair j − 1 and j, so j must be at least 1. Touching zero counts, a run of zeros does
  // not; −0.25 then 0.75 crosses 0.25 past the first sample.
  const auto crossing_at = [&](std::size_t j) -> std::optional<Crossing> {
    const float a = x[j - 1];
    const float b = x[j];
    const bool rising = (a <= 0.0f && b > 0.0f) || (a < 0.0f && b >= 0.0f);
    const bool falling = (a >= 0.0f && b < 0.0f) || (a > 0.0f && b <= 0.0f);
    if (!rising && !falling) return std::nullopt;
    double pos = static_cast<double>(j - 1);
    if (a != b) {
      pos += std::clamp(-static_cast<double>(a) / (static_cast<double>(b) - static_cast<double>(a)), 0.0, 1.0);
    }
    return Crossing{pos, rising};
  };
  const std::size_t c = std::min(position, len - 1);
  std::optional<Crossing> after;
  // Comparing radius with the room left avoids overflow in c + radius.
  const std::size_t after_end = radius > len - 1 - c ? len - 1 : c + radius;
  // Starting at the pair that ends on c lets a zero exactly on c count as after; the backward
  // search starts one pair earlier, so no pair is tested twice.
  for (std::size_t j = std::max<std::size_t>(c, 1); j <= after_end; ++j) {
    if ((after = crossing_at(j))) break;
  }
  std::optional<Crossing> before;
  const std::size_t limit = std::max<std::size_t>(c >= radius ? c - radius : 0, 1);
  // Checked first because c − 1 would wrap at c = 0.
  if (c >= 1 && c - 1 >= limit) {
    for (std::size_t j = c - 1; j >= limit; --j) {
      if ((before = crossing_at(j))) break;
      if (j == limit) break;
    }
  }
  return {before, after};
}

}  // namespace dorvek::rhythm
