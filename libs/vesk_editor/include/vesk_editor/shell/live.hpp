#pragma once
// One port's live reading for one frame, as the shell takes it from an engine probe and hands it
// to the editor (`Editor::set_live_at`, editor/live.hpp). `mark_rising` compares a reading with
// the same port's reading of the frame before: it counts rising edges, so that a gate light blinks
// even for a pulse that started and ended between two frames, and flags the voices whose peak
// rose. `hold_shown` holds the peak a level display shows as a peak meter would (`PeakHold`).

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace vesk {
class ProbeHandle;
}

namespace vesk::editor::shell {

// The editor's clock for live readings: monotonic, so a wall-clock jump changes nothing.
using LiveClock = std::chrono::steady_clock;
using Instant = LiveClock::time_point;

// One voice of a reading (or the single channel, key 0).
struct VoiceReading {
  uint64_t key = 0;
  float last = 0;
  float peak = 0;  // since the previous reading
  bool peak_rose = false;
  bool operator==(const VoiceReading&) const = default;
};

// A level as a peak meter holds it, reading by reading. A probe reads one audio block's peak, so a
// steady sound below a few hundred hertz reads anywhere from a third of its peak to all of it from
// frame to frame; held, what a display draws from it stays as it is while the sound holds. The held
// level rises at once to a reading more than `kRise` above it; it falls only after `kQuiet`
// readings in a row all more than `kFall` below it, to the largest of them. A reading at or under
// `kFloor` (or NaN) counts as 0; the first reading is taken as it is.
class PeakHold {
 public:
  static constexpr float kRise = 1.1885022f;  // 1.5 dB
  static constexpr float kFall = 1.9952623f;  // 6 dB
  static constexpr uint8_t kQuiet = 8;
  static constexpr float kFloor = 1e-5f;  // -100 dB: silence to a display

  // Takes the next reading; answers the level held.
  float take(float level) noexcept;
  float held() const noexcept { return held_.value_or(0.0f); }

 private:
  std::optional<float> held_;
  uint8_t quiet_ = 0;      // readings in a row well under the held level
  float quiet_peak_ = 0;   // the largest of them
};

struct PortLive {
  std::vector<VoiceReading> voices;  // per-voice probes only, in the probe's voice order
  std::optional<float> rms;          // single-channel readings only
  VoiceReading single;               // the single channel, key 0
  float last = 0;
  float peak = 0;
  uint32_t edges = 0;  // rising edges seen so far, saturating
  bool per_voice = false;
  std::optional<Instant> rose_at;  // the frame of the last rising edge
  std::optional<PeakHold> shown;    // the burst a level display shows, once `hold_shown` ran

  // A fresh reading of the probe: per voice, its voices (flags down), its last value and peak 0,
  // no RMS; otherwise its RMS, last value and peak. No edges yet.
  static PortLive of(const ProbeHandle& probe);

  // Completes this reading against the same port's previous one (or none): the edge count (a rise
  // above 0.5 of the level, or a peak above 0.5 while the port was not high, counts one; a rise is
  // stamped `now`) and the peak-rose flags (all set without a previous reading; else set for a
  // voice key the previous reading lacked or a peak greater than its previous one).
  void mark_rising(const PortLive* previous, Instant now);
  // Completes `shown`: the previous reading's hold (a new one without it) takes this burst.
  void hold_shown(const PortLive* previous);

  // The largest last value of the voices (0 without any) per voice, else the last value.
  float level_now() const;
  // The largest voice peak per voice, else the peak.
  float burst() const;
  // The burst a level display shows: as held (`hold_shown`), else the burst itself.
  float shown_burst() const { return shown ? shown->held() : burst(); }
  // The level a meter shows, when the reading has one: the RMS.
  std::optional<float> level() const { return rms; }
  // Some voice sounded this frame.
  bool sounding() const { return !voices.empty(); }
};

}  // namespace vesk::editor::shell
