#pragma once
// One port's live reading for one frame, as the shell takes it from an engine probe and hands it
// to the editor (`Editor::set_live_at`, editor/live.hpp). `mark_rising` compares a reading with
// the same port's reading of the frame before: it counts rising edges, so that a gate light blinks
// even for a pulse that started and ended between two frames, and flags the voices whose peak
// rose.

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

struct PortLive {
  std::vector<VoiceReading> voices;  // per-voice probes only, in the probe's voice order
  std::optional<float> rms;          // single-channel readings only
  VoiceReading single;               // the single channel, key 0
  float last = 0;
  float peak = 0;
  uint32_t edges = 0;  // rising edges seen so far, saturating
  bool per_voice = false;
  std::optional<Instant> rose_at;  // the frame of the last rising edge

  // A fresh reading of the probe: per voice, its voices (flags down), its last value and peak 0,
  // no RMS; otherwise its RMS, last value and peak. No edges yet.
  static PortLive of(const ProbeHandle& probe);

  // Completes this reading against the same port's previous one (or none): the edge count (a rise
  // above 0.5 of the level, or a peak above 0.5 while the port was not high, counts one; a rise is
  // stamped `now`) and the peak-rose flags (all set without a previous reading; else set for a
  // voice key the previous reading lacked or a peak greater than its previous one).
  void mark_rising(const PortLive* previous, Instant now);

  // The largest last value of the voices (0 without any) per voice, else the last value.
  float level_now() const;
  // The largest voice peak per voice, else the peak.
  float burst() const;
  // The level a meter shows, when the reading has one: the RMS.
  std::optional<float> level() const { return rms; }
  // Some voice sounded this frame.
  bool sounding() const { return !voices.empty(); }
};

}  // namespace vesk::editor::shell
