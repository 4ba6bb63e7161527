/*
 * Maps beats to positions in a sound, given as fractions of its length, and proposes such a map
 * from the samples. `propose` turns detected beats into markers, `tables` flattens markers into
 * slices (start and length pairs) plus a list of beats, and `WarpMap::from_tables` reads those
 * back into a piecewise linear map. `snap` and `move_marker` adjust single positions. Inputs that
 * cannot be analysed give unchanged positions or a mostly empty analysis rather than an error.
 */
#include "dorvek_signal/warp.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <optional>

#include "dorvek_signal/rhythm.hpp"

namespace dorvek::warp {

namespace {

constexpr double kTiny = 2.220446049250313e-16;  // 2^-52

// NaN passes through both comparisons unchanged, so callers that may hold one must replace it
// first.
double clamp01(double x) noexcept { return x < 0 ? 0 : (x > 1 ? 1 : x); }
float clamp01f(float x) noexcept { return x > 0 ? (x < 1 ? x : 1.0f) : 0.0f; }  // NaN → 0

// The zero crossing at `point` (between the frame before it and it), else the nearest before it.
std::optional<double> crossing_near(std::span<const float> samples, size_t point, size_t radius) {
  const auto [before, after] = dorvek::rhythm::zero_crossings_near(samples, point, radius);
  if (after && after->position <= static_cast<double>(point)) return after->position;
  if (before) return before->position;
  return std::nullopt;
}

// Negative values become 0 before the cast, since converting them to an unsigned type is
// undefined.
size_t rounded(double v) { return v <= 0 ? 0 : static_cast<size_t>(std::round(v)); }

}  // namespace

// Reads the starts and ignores the lengths. A kept marker lies strictly after the last kept one in
// both file and beat, which keeps the slope division away from zero. Starts 0, 0.5, 0.4, 0.75 on
// beats 0, 2, 3, 4 lose the third pair.
WarpMap WarpMap::from_tables(std::span<const float> slices, std::span<const float> beats,
                             double beat_length) noexcept {
  WarpMap map;
  map.beat_length_ = beat_length;
  const size_t pairs = slices.size() / 2;
  for (size_t i = 0; i < pairs && i < beats.size() && i < kMaxMarkers; ++i) {
    const double b = beats[i];
    if (!std::isfinite(b)) continue;
    const double s = clamp01(slices[2 * i] > 0 ? slices[2 * i] : 0.0);  // NaN → 0
    if (map.count_ == 0 || (s > map.markers_[map.count_ - 1].file &&
                            b > map.markers_[map.count_ - 1].beat))
      map.markers_[map.count_++] = Marker{s, b};
  }
  return map;
}

// File fraction per beat from marker i onwards. The last marker starts no segment and borrows the
// slope before it; with fewer than two markers the given beat length stands in.
double WarpMap::slope_at(size_t i) const noexcept {
  if (count_ < 2) return beat_length_;
  const size_t seg = i + 1 < count_ ? i : count_ - 2;
  const Marker& a = markers_[seg];
  const Marker& b = markers_[seg + 1];
  return (b.file - a.file) / (b.beat - a.beat);
}

double WarpMap::file_pos(double x) const noexcept {
  if (count_ == 0) return clamp01(x * beat_length_);
  // Starting at 0 means a beat before the first marker extends the first segment backwards. With
  // markers (file 0, beat 0) and (0.5, 4), beat 2 gives 2 * 0.125 = 0.25.
  size_t i = 0;
  for (size_t k = 0; k < count_; ++k)
    if (markers_[k].beat <= x) i = k;
  return clamp01(markers_[i].file + (x - markers_[i].beat) * slope_at(i));
}

// The beat at which the last segment, extended, reaches the end of the file. Markers (0, 0) and
// (0.5, 4) give 4 + 0.5 / 0.125 = 8. The floor keeps the result above zero.
double WarpMap::loop_beats() const noexcept {
  double beats = 0;
  if (count_ == 0) {
    beats = beat_length_ > 0 ? 1.0 / beat_length_ : 0.0;
  } else {
    const Marker& last = markers_[count_ - 1];
    const double slope = slope_at(count_ - 1);
    beats = slope > 0 ? last.beat + (1.0 - last.file) / slope : last.beat;
  }
  return beats > kTiny ? beats : kTiny;
}

// Inverts `file_pos` by bisection, so it relies on that function not decreasing. The answer stays
// between 0 and `loop_beats`, and 48 halvings narrow 8 beats to about 3e-14.
double WarpMap::beat_of(double p) const noexcept {
  double lo = 0, hi = loop_beats();
  for (int i = 0; i < 48; ++i) {
    const double mid = (lo + hi) * 0.5;
    if (file_pos(mid) < p)
      lo = mid;
    else
      hi = mid;
  }
  return (lo + hi) * 0.5;
}

// Makes slices that cover the file from the first start to the end without gaps: {0.5, 0, 0.5}
// becomes 0, 0.5, 0.5, 0.5. Beyond kMaxMarkers the latest starts are dropped.
std::vector<float> tiled(std::span<const float> starts) {
  std::vector<float> s;
  for (float x : starts) s.push_back(clamp01f(x));
  std::sort(s.begin(), s.end());
  s.erase(std::unique(s.begin(), s.end()), s.end());
  if (s.size() > kMaxMarkers) s.resize(kMaxMarkers);
  std::vector<float> out;
  for (size_t i = 0; i < s.size(); ++i) {
    const float next = i + 1 < s.size() ? s[i + 1] : 1.0f;
    out.push_back(s[i]);
    out.push_back(next - s[i]);
  }
  return out;
}

std::pair<std::vector<float>, std::vector<float>> tables(std::span<const MarkerPair> markers) {
  std::vector<MarkerPair> sorted(markers.begin(), markers.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const MarkerPair& a, const MarkerPair& b) {
    // A total order even with NaN positions, which a plain `<` would not give the sort.
    return std::strong_order(a.file, b.file) < 0;
  });
  if (sorted.size() > kMaxMarkers) sorted.resize(kMaxMarkers);
  std::vector<float> starts, beats;
  for (const MarkerPair& m : sorted) {
    starts.push_back(m.file);
    beats.push_back(m.beat);
  }
  return {tiled(starts), beats};
}

std::pair<std::vector<float>, std::vector<float>> Analysis::tables() const {
  return warp::tables(markers);
}

// Returns whether the position changed, and the position to use. Without a crossing in range, or
// with an unusable rate, the input comes back as it was.
std::pair<bool, float> snap(std::span<const float> samples, float rate, float position) {
  if (samples.size() < 2 || !(rate > 0)) return {false, position};
  const double count = static_cast<double>(samples.size());
  // 5 ms either way: 240 samples at 48 kHz.
  const size_t radius = rounded(0.005 * rate);
  const size_t point = rounded(static_cast<double>(clamp01f(position)) * count);
  const std::optional<double> at = crossing_near(samples, point, radius);
  if (!at) return {false, position};
  const float moved = static_cast<float>(*at / count);
  return {moved != position, moved};
}

// Moves start `a` between its neighbours and refits the two lengths that touch it, so the slices
// still meet. Moving the second start of 0, 0.5, 0.5, 0.5 to 0.25 gives 0, 0.25, 0.25, 0.75. An
// index past the end changes nothing.
void move_marker(std::vector<float>& slices, size_t a, float x) {
  const size_t pairs = slices.size() / 2;
  if (a >= pairs) return;
  const float lo = a == 0 ? 0.0f : slices[2 * (a - 1)];
  const float hi = a + 1 < pairs ? slices[2 * (a + 1)] : 1.0f;
  // Neighbours out of order leave no room: the start stays at the previous one's.
  const float start = hi < lo ? lo : std::clamp(x, lo, hi);
  slices[2 * a] = start;
  slices[2 * a + 1] = hi - start;
  if (a > 0) slices[2 * (a - 1) + 1] = start - lo;
}

Analysis propose(std::span<const float> samples, bool snap_markers, float rate) {
  Analysis a;
  const size_t count = samples.size();
  a.sample_rate = rate;
  a.duration_s = rate > 0 ? static_cast<float>(static_cast<double>(count) / rate) : 0.0f;
  const auto envelope = dorvek::rhythm::onset_envelope(samples, rate);
  const auto onsets = dorvek::rhythm::onsets(envelope, samples);
  const dorvek::rhythm::TempoEstimate tempo = dorvek::rhythm::tempo(envelope, 60.0f, 200.0f);
  // Without onsets or a tempo the analysis carries just the rate and the duration; the negated
  // test also stops a NaN tempo.
  if (onsets.empty() || !(tempo.bpm > 0)) return a;
  a.tempo_bpm = tempo.bpm;
  a.confidence = tempo.confidence;
  const dorvek::rhythm::BeatGrid grid = dorvek::rhythm::beat_grid(onsets, tempo, rate, count);
  for (size_t k = 0; k < grid.beats.size(); ++k) {
    float position = static_cast<float>(static_cast<double>(grid.beats[k]) / double(count));
    bool moved = false;
    if (snap_markers && count > 1 && rate > 0) {
      const size_t radius = rounded(0.005 * rate);
      // The minimum keeps the point from passing the sample count.
      const size_t point = rounded(std::min(double(position), 1.0) * double(count));
      if (const std::optional<double> at = crossing_near(samples, point, radius)) {
        const float snapped = static_cast<float>(*at / double(count));
        moved = snapped != position;
        position = snapped;
      }
    }
    a.markers.push_back(MarkerPair{position, static_cast<float>(k)});
    a.snapped.push_back(moved);
  }
  for (const auto& o : onsets)
    a.hits.push_back(Hit{static_cast<float>(double(o.frame) / rate), o.strength});
  const auto [slices, beats] = a.tables();
  // Fraction of the file per beat: at 120 bpm in an 8 s file, 0.5 / 8 = 0.0625. The map falls back
  // on it when it has fewer than two markers.
  const double beat_length =
      a.duration_s > 0 ? (60.0 / double(a.tempo_bpm)) / double(a.duration_s) : 0.0;
  const WarpMap map = WarpMap::from_tables(slices, beats, beat_length);
  // Counts four beats to a bar, so 16 beats make 4 bars.
  a.bars = static_cast<float>(std::max(map.loop_beats(), kTiny) / 4.0);
  // The test also covers an empty grid, where index 0 has no beat.
  if (grid.downbeat < grid.beats.size())
    a.downbeat_s = static_cast<float>(double(grid.beats[grid.downbeat]) / rate);
  return a;
}

}  // namespace dorvek::warp
