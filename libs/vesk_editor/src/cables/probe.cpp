// The cable probe: history, level, hold, and the period lock of audio traces.

#include "vesk_editor/cables/probe.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesk::editor::cables {

namespace {

// Floor for the time step where it divides, so a zero step still gives finite quotients.
constexpr double kMinDt = 1e-9;
constexpr double kSilentEnergy = 1e-18;
constexpr double kSwitchSeconds = 0.15;
constexpr double kSteadySeconds = 0.24;
constexpr double kSegmentSeconds = 0.01;
constexpr double kViewSeconds = 0.02;
constexpr float kLoud = 0.001f;
constexpr double kFitSlack = 0.01;

bool finite_pair(TracePair p) { return std::isfinite(p.lo) && std::isfinite(p.hi); }

float magnitude(TracePair p) { return std::max(std::fabs(p.lo), std::fabs(p.hi)); }

// A count from a real number: rounded half away from zero, clamped to 0 … `cap`; not a number
// gives 0. Never an undefined conversion.
size_t checked_count(double x, size_t cap) {
  // Written as a negated test so that NaN fails it too and returns 0.
  if (!(x > 0)) return 0;
  const double r = std::round(x);
  // Compared before the cast: an infinite or oversized value returns here and is never converted.
  if (r >= static_cast<double>(cap)) return cap;
  return static_cast<size_t>(r);
}

// The same for a floor.
size_t checked_floor(double x, size_t cap) {
  if (!(x > 0)) return 0;
  const double r = std::floor(x);
  if (r >= static_cast<double>(cap)) return cap;
  return static_cast<size_t>(r);
}

// These kinds go through buckets and period analysis in `take`; the others go straight to the
// history.
bool periodic_kind(Signal s) { return s == Signal::Any || s == Signal::Audio; }

}  // namespace

// Storage is allocated on the first push. Once full, the pair at `head_` is overwritten and the
// head steps on: with capacity 4 and head 1, slot 1 is replaced and the head becomes 2.
void PairRing::push(TracePair pair) {
  if (slots_.empty()) slots_.resize(capacity_);
  if (size_ < capacity_) {
    slots_[(head_ + size_) % capacity_] = pair;
    ++size_;
  } else {
    slots_[head_] = pair;
    head_ = (head_ + 1) % capacity_;
  }
}

// Leaves `incoming_` alone: `take` calls this after the push has filled it, and clearing it here
// would lose the first pairs of a newly bound port.
void Probe::clear() {
  bucket = Bucket{};
  window.clear();
  view.clear();
  has_view = false;
  view_span = period = view_offset = 0;
  switch_timer = 0;
  periodic = periodic_set = false;
  history.clear();
  has_level = false;
  level = 0;
  bound.reset();
  held = 0;
}

float Probe::history_peak() const {
  float peak = 0;
  for (size_t i = 0; i < history.size(); ++i) peak = std::max(peak, magnitude(history[i]));
  return peak;
}

// Pairs that are not finite are dropped before `take`, so they add nothing to the elapsed time
// either, which is counted from the pairs kept.
void Probe::push(PortId port, Signal signal, std::span<const TracePair> pairs, float dt, std::optional<float> rms) {
  incoming_.clear();
  for (const TracePair p : pairs)
    if (finite_pair(p)) incoming_.push_back(p);
  take(port, signal, dt, rms);
}

void Probe::push_flat(PortId port, Signal signal, std::span<const float> values, float dt,
                      std::optional<float> rms) {
  incoming_.clear();
  // Values alternate lo, hi; an odd one left at the end is ignored.
  for (size_t i = 0; i + 1 < values.size(); i += 2) {
    const TracePair p{values[i], values[i + 1]};
    if (finite_pair(p)) incoming_.push_back(p);
  }
  take(port, signal, dt, rms);
}

// Works on the pairs in `incoming_`: smooths the level, feeds history and window, judges the lock,
// then decays the hold. A port other than the bound one starts from a cleared probe.
void Probe::take(PortId port, Signal signal, float dt_in, std::optional<float> rms) {
  if (!bound || *bound != port) {
    clear();
    bound = port;
  }
  // An unusable step counts as no elapsed time, so level, hold and switch timer do not advance on
  // it.
  const double elapsed_dt = std::isfinite(dt_in) && dt_in > 0 ? static_cast<double>(dt_in) : 0.0;
  const double dt = std::max(elapsed_dt, kMinDt);  // where it divides
  const size_t fresh = incoming_.size();
  const double span = elapsed_dt * static_cast<double>(fresh);

  if (rms && std::isfinite(*rms)) {
    const double r = *rms;
    if (!has_level) {
      level = static_cast<float>(r);
    } else {
      // Averages squares with a half-life of 0.2 s: from level 0, an rms of 1 over 0.2 s gives
      // sqrt(0.5), about 0.71. The first reading, or one after a push without rms, is taken as it
      // is.
      const double a = std::exp2(-span / 0.2);
      const double old = level;
      level = static_cast<float>(std::sqrt(std::max((1.0 - a) * r * r + a * old * old, 0.0)));
    }
    has_level = true;
  } else {
    has_level = false;
  }

  if (fresh > 0 && !periodic_kind(signal)) {
    for (const TracePair p : incoming_) history.push(p);
  } else if (fresh > 0) {
    const uint64_t size = std::max<uint64_t>(checked_count(kBucketSeconds / dt, std::numeric_limits<uint32_t>::max()), 1);
    for (const TracePair p : incoming_) {
      // A bucket may stay open across pushes; it closes into one history pair once it holds enough
      // pairs.
      if (!bucket.active) {
        bucket = Bucket{true, p.lo, p.hi, 0};
      } else {
        bucket.min = std::min(bucket.min, p.lo);
        bucket.max = std::max(bucket.max, p.hi);
      }
      if (++bucket.count >= size) {
        history.push(TracePair{bucket.min, bucket.max});
        bucket = Bucket{};
      }
    }
    if (fresh > kMaxAnalysedPush) {
      window.clear();
    } else {
      for (const TracePair p : incoming_) window.push(p);
    }

    // Without a usable time step there is no time scale to judge a period by: the pairs are kept,
    // the lock and the view stay as they were.
    const size_t n = window.size();
    // The length test also keeps the subtraction `n - kAnalysisPairs` in `find_period` from
    // wrapping.
    if (n >= kAnalysisPairs && elapsed_dt > 0) {
      // Must run before `build_view`, which reads the `x_` filled here.
      const std::optional<std::pair<double, double>> found = find_period();
      const double pairs = found ? found->first : 0.0;

      // Loud: the last 0.24 s (or the whole window) peaks at 0.001 or more.
      const size_t recent = std::min(n, checked_count(kSteadySeconds / dt, n));
      float loudest = 0;
      for (size_t i = n - recent; i < n; ++i) loudest = std::max(loudest, magnitude(window[i]));
      const bool loud = loudest >= kLoud;

      // Steady: the peaks of whole-period segments of at least 10 ms over the last 0.24 s.
      const double segment =
          found ? std::max(std::ceil(kSegmentSeconds / (dt * pairs)), 1.0) * pairs : kSegmentSeconds / dt;
      const double reach = kSteadySeconds / dt;
      float top = 0;
      float bottom = std::numeric_limits<float>::infinity();
      size_t segments = 0;
      // Segments count back from the newest pair. At 12000 pairs a second and a period of 50
      // pairs, 10 ms needs 2.4 periods, so a segment is 3 periods or 150 pairs, and 19 fit into
      // 0.24 s.
      for (size_t k = 0;; ++k) {
        const double start = static_cast<double>(n) - static_cast<double>(k + 1) * segment;
        // The test on `segment` prevents an endless loop at length 0, where `start` would never
        // fall below 0.
        if (start < 0 || static_cast<double>(k + 1) * segment > reach || !(segment > 0)) break;
        const size_t from = static_cast<size_t>(std::floor(start));
        // The same floored edge as the start of the segment before it in this loop, so fractional
        // lengths leave no gap or overlap.
        const size_t to = std::min(n, static_cast<size_t>(std::floor(static_cast<double>(n) - static_cast<double>(k) * segment)));
        float peak = 0;
        for (size_t i = from; i < to; ++i) peak = std::max(peak, magnitude(window[i]));
        top = std::max(top, peak);
        bottom = std::min(bottom, peak);
        ++segments;
      }
      // Loudest against quietest segment in decibels. No segment, or a silent one, counts as
      // infinitely uneven; peaks of 0.5 and 0.25 give 6.02 dB, just too much even to stay locked.
      const double spread = segments == 0 || !(bottom > 0) || !std::isfinite(bottom)
                                ? std::numeric_limits<double>::infinity()
                                : 20.0 * std::log10(static_cast<double>(top) / bottom);

      // Hysteresis: a lock is harder to gain (0.9 and 3 dB) than to keep (0.75 and 6 dB), so a
      // borderline tone does not flicker.
      const bool candidate = found && found->second >= (periodic ? 0.75 : 0.9) && spread <= (periodic ? 6.0 : 3.0) && loud;
      if (!periodic_set) {
        periodic = candidate;
        periodic_set = true;
        switch_timer = 0;
      } else if (candidate == periodic) {
        // Agreement restarts the timer, so only an unbroken disagreement switches: with pushes of
        // 0.04 s the fourth one, at 0.16 s, does it.
        switch_timer = 0;
      } else {
        switch_timer += static_cast<float>(span);
        if (switch_timer >= kSwitchSeconds) {
          periodic = candidate;
          switch_timer = 0;
        }
      }

      // While locked, a push without a found period leaves the last view in place until the timer
      // gives up the lock.
      if (!periodic) {
        has_view = false;
      } else if (found) {
        build_view(dt, pairs);
      }
    }
  }

  // The hold halves every 0.5 s but never falls below the peak still in the history.
  held = std::max(static_cast<float>(std::exp2(-2.0 * span)) * held, history_peak());
}

// Normalised autocorrelation of the pair midpoints over the newest `kAnalysisPairs`. Returns the
// period in pairs, with a fraction, and the correlation at its whole lag; needs at least that many
// pairs in the window.
std::optional<std::pair<double, double>> Probe::find_period() {
  const size_t n = window.size();
  const size_t first = n - kAnalysisPairs;
  double offset = 0;
  for (size_t i = first; i < n; ++i) offset += (static_cast<double>(window[i].lo) + window[i].hi) * 0.5;
  offset /= static_cast<double>(kAnalysisPairs);
  // Covers the whole window, not just the analysed end, because `build_view` looks for zero
  // crossings further back.
  x_.resize(n);
  for (size_t i = 0; i < n; ++i) x_[i] = (static_cast<double>(window[i].lo) + window[i].hi) * 0.5 - offset;

  const double* y = x_.data() + first;
  // Running sums of squares, so the energy of a stretch is one subtraction.
  energy_.resize(kAnalysisPairs + 1);
  energy_[0] = 0;
  for (size_t i = 0; i < kAnalysisPairs; ++i) energy_[i + 1] = energy_[i] + y[i] * y[i];
  if (energy_[kAnalysisPairs] <= kSilentEnergy) return std::nullopt;

  corr_.resize(kLags);
  for (size_t t = 0; t < kLags; ++t) {
    const size_t overlap = kAnalysisPairs - t;
    double sum = 0;
    for (size_t i = 0; i < overlap; ++i) sum += y[i] * y[i + t];
    // Divides by the energies of the two overlapping stretches, so an exact repeat scores 1
    // although long lags overlap less.
    const double root = std::sqrt((energy_[overlap] - energy_[0]) * (energy_[kAnalysisPairs] - energy_[t]));
    corr_[t] = root > kSilentEnergy ? sum / root : 0.0;
  }
  double best = -std::numeric_limits<double>::infinity();
  for (size_t t = 2; t < kLags; ++t) best = std::max(best, corr_[t]);
  if (!(best > 0)) return std::nullopt;
  // Takes the first peak within 90% of the best, not the best itself: a period of 60 also peaks at
  // 120 and 180, and the shortest is wanted.
  for (size_t t = 2; t + 1 < kLags; ++t) {
    const double r = corr_[t];
    if (r < 0.9 * best || r < corr_[t - 1] || r < corr_[t + 1]) continue;
    const double below = corr_[t - 1];
    const double above = corr_[t + 1];
    const double denominator = below - 2.0 * r + above;
    // Vertex of the parabola through three lags: 0.96, 1.0, 0.98 gives -0.01 / -0.06, a shift of
    // 0.17 towards the higher neighbour. A flat top keeps the whole lag.
    double d = std::fabs(denominator) <= 1e-9 ? 0.0 : (below - above) / 2.0 / denominator;
    d = std::clamp(d, -0.5, 0.5);
    return std::pair{static_cast<double>(t) + d, r};
  }
  return std::nullopt;
}

void Probe::build_view(double dt, double p) {
  const size_t n = window.size();
  // Periods that fit into 20 ms; a period a hair longer than a whole fraction of it (a 200 Hz
  // tone's refined period of 60.01 pairs) still counts as fitting.
  size_t k = checked_floor(kViewSeconds / std::max(dt * p, kMinDt) + kFitSlack, 1000);
  // Three to six periods are shown, whatever fits: 100 Hz fits two and shows three, 1 kHz fits
  // twenty and shows six.
  if (k < 4) k = 3;
  k = std::min<size_t>(k, 6);
  const double length = static_cast<double>(k) * p;
  // The start is sought within one period, ending at the latest place from which the full length
  // still fits. A window too short for that keeps the previous view.
  const double lo = static_cast<double>(n) - length - p;
  const double hi = static_cast<double>(n) - length;
  if (lo < 0) return;

  std::optional<double> crossing;
  double steepest = -std::numeric_limits<double>::infinity();
  const size_t from = static_cast<size_t>(std::floor(lo));
  const size_t to = std::min(n - 1, static_cast<size_t>(std::ceil(hi)) + 1);
  for (size_t j = from; j < to; ++j) {
    const double a = x_[j];
    const double b = x_[j + 1];
    if (!(a < 0 && b >= 0)) continue;
    // Linear interpolation between samples: -1 at 10 and 3 at 11 cross at 10.25.
    const double z = static_cast<double>(j) - a / (b - a);
    if (z < lo || z > hi) continue;
    // The steepest rise anchors the trace at the same phase when a wave crosses zero several times
    // a period; among equals the newest wins.
    if (b - a >= steepest) {
      steepest = b - a;
      crossing = z;
    }
  }
  if (!crossing) return;
  const double z = *crossing;

  view.clear();
  if (length > static_cast<double>(kHistoryPoints)) {
    const double per = length / static_cast<double>(kHistoryPoints);
    for (size_t m = 0; m < kHistoryPoints; ++m) {
      // Floor and ceiling make neighbouring columns share a pair rather than miss one.
      const size_t a = std::min(n, checked_floor(z + static_cast<double>(m) * per, n));
      const size_t b = std::min(n, static_cast<size_t>(std::ceil(z + static_cast<double>(m + 1) * per)));
      ViewPoint point{(static_cast<float>(m) + 0.5f) / static_cast<float>(kHistoryPoints),
                      std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
      for (size_t i = a; i < b; ++i) {
        point.lo = std::min(point.lo, window[i].lo);
        point.hi = std::max(point.hi, window[i].hi);
      }
      if (a >= b) point.lo = point.hi = 0;
      view.push_back(point);
    }
  } else {
    const size_t a = checked_floor(z, n);
    const size_t b = std::min(n, static_cast<size_t>(std::ceil(z + length)));
    for (size_t i = a; i < b; ++i) {
      // Position of the pair's centre; a first pair lying mostly before the crossing would come
      // out negative, hence the clamp.
      const float u = static_cast<float>(std::clamp((static_cast<double>(i) + 0.5 - z) / length, 0.0, 1.0));
      view.push_back(ViewPoint{u, window[i].lo, window[i].hi});
    }
  }
  has_view = true;
  view_span = static_cast<float>(dt * length);
  period = static_cast<float>(dt * p);
  // In pairs back from the newest end, unlike the span and period, which are in seconds.
  view_offset = static_cast<float>(static_cast<double>(n) - z);
}

}  // namespace vesk::editor::cables
