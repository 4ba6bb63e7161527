#pragma once
// The cable probe's data side: the small live scope shown while the pointer rests on a cable. One
// `Probe` per editor takes the traced pairs of the probed output every frame (each pair the low
// and high value of one trace step, oldest first), keeps a scrolling min/max history, smooths the
// level, holds the peak and, for audio, finds a steady period and cuts the last few periods out
// of its window, aligned on a rising zero crossing, so that a periodic tone stands still.
//
// Bad input never poisons it: pairs that are not finite are dropped from the push, a time step
// that is not a finite positive number counts as no time elapsed (and 1e-9 s where it divides;
// such a push leaves the lock and the view as they were), and an RMS that is not finite counts as
// none.
//
// Sizes: the history keeps 202 points (0.5 s of audio at one bucket per 1/404 s, 3 s of control,
// 2 s of gate at their trace strides); the window 4,096 pairs, of which the last 1,024 are
// analysed over 512 lags. Storage is taken on the first push and kept: later pushes and `clear`
// allocate nothing.
//
// GUI thread only; nothing here is shared with the audio thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vesk_contract/id.hpp"
#include "vesk_node/vocab.hpp"

namespace vesk::editor::cables {

// One trace step: its lowest and highest value.
struct TracePair {
  float lo = 0;
  float hi = 0;
  bool operator==(const TracePair&) const = default;
};

// One point of the period-locked picture: `u` across the view, 0 … 1.
struct ViewPoint {
  float u = 0;
  float lo = 0;
  float hi = 0;
  bool operator==(const ViewPoint&) const = default;
};

inline constexpr size_t kHistoryPoints = 202;
inline constexpr size_t kWindowPairs = 4096;
inline constexpr size_t kAnalysisPairs = 1024;
inline constexpr size_t kLags = 512;
// A push of more pairs than this empties the window (the frame was long; the tone starts afresh).
inline constexpr size_t kMaxAnalysedPush = 807;
inline constexpr double kBucketSeconds = 0.0024752475;  // 202 buckets in 0.5 s

// A fixed-capacity queue, oldest first; pushing onto a full one drops the oldest. Storage is
// taken on the first push.
class PairRing {
 public:
  explicit PairRing(size_t capacity) : capacity_(capacity) {}
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  // The i-th oldest.
  const TracePair& operator[](size_t i) const { return slots_[(head_ + i) % capacity_]; }
  void push(TracePair pair);
  void clear() {
    head_ = 0;
    size_ = 0;
  }

 private:
  std::vector<TracePair> slots_;
  size_t capacity_;
  size_t head_ = 0;
  size_t size_ = 0;
};

struct Bucket {
  bool active = false;
  float min = 0;
  float max = 0;
  uint64_t count = 0;  // pairs merged so far
};

class Probe {
 public:
  Bucket bucket;
  PairRing window{kWindowPairs};       // the raw recent trace the period is looked for in
  std::vector<ViewPoint> view;         // the period-locked picture, while `has_view`
  bool has_view = false;
  float view_span = 0;                 // seconds the view covers
  float period = 0;                    // seconds of one period
  float view_offset = 0;               // window pairs from the view's first crossing to the window's end
  float switch_timer = 0;              // seconds of disagreement with the periodic state
  bool periodic = false;
  bool periodic_set = false;           // the periodic state has been decided once
  PairRing history{kHistoryPoints};    // min/max points, newest last
  bool has_level = false;
  float level = 0;                     // the smoothed RMS
  std::optional<PortId> bound;         // the traced output
  float held = 0;                      // the decaying peak hold

  // One frame's new pairs of `port` (of signal `signal`), `dt` seconds apart, with the port's RMS
  // when it has a single reading. Another port than the bound one resets everything first.
  void push(PortId port, Signal signal, std::span<const TracePair> pairs, float dt, std::optional<float> rms);
  // The same with the pairs as low, high, low, high, … (a last odd value is dropped).
  void push_flat(PortId port, Signal signal, std::span<const float> values, float dt, std::optional<float> rms);
  // Unbound and empty, the hold at 0; the storage is kept.
  void clear();

  // The largest |lo| or |hi| in the history, 0 when empty.
  float history_peak() const;

 private:
  void take(PortId port, Signal signal, float dt, std::optional<float> rms);
  // The period of the window in pairs and its correlation, when one is found.
  std::optional<std::pair<double, double>> find_period();
  void build_view(double dt, double pairs_per_period);

  std::vector<TracePair> incoming_;  // this push's finite pairs
  std::vector<double> x_;            // the window's midpoints less the offset
  std::vector<double> energy_;       // cumulative energies of the analysed values
  std::vector<double> corr_;         // the normalised autocorrelation by lag
};

}  // namespace vesk::editor::cables
