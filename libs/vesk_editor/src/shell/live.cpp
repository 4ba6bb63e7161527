// A port's live reading and its rising edges.

#include "vesk_editor/shell/live.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vesk_engine/runtime/probe.hpp"

namespace vesk::editor::shell {

namespace {

constexpr float kHigh = 0.5f;

// The larger of the two; a NaN never wins.
float larger(float best, float v) { return std::isnan(v) || v <= best ? best : v; }

}  // namespace

// Copies one reading out of the probe. A per-voice port fills `voices` and leaves rms alone; any
// other port does the reverse.
PortLive PortLive::of(const ProbeHandle& probe) {
  PortLive live;
  live.per_voice = probe.is_per_voice();
  live.last = probe.last();
  if (live.per_voice) {
    for (const ProbeHandle::Voice& v : probe.voices())
      live.voices.push_back(VoiceReading{v.index, v.last, v.peak, false});
    // burst() takes the peak from the voices here, not from this field.
    live.peak = 0;
  } else {
    live.rms = probe.rms();
    live.peak = probe.peak();
  }
  return live;
}

// Starts from the first voice that is not NaN, not from 0, so voices at -3 and -1 give -1. No
// voices, or only NaN ones, give 0.
float PortLive::level_now() const {
  if (!per_voice) return last;
  float best = 0;
  bool any = false;
  for (const VoiceReading& v : voices) {
    if (std::isnan(v.last)) continue;
    best = any ? larger(best, v.last) : v.last;
    any = true;
  }
  return best;
}

float PortLive::burst() const {
  if (!per_voice) return peak;
  float best = 0;
  bool any = false;
  for (const VoiceReading& v : voices) {
    if (std::isnan(v.peak)) continue;
    best = any ? larger(best, v.peak) : v.peak;
    any = true;
  }
  return best;
}

// Follows a clear rise at once, but falls only after kQuiet lower readings in a row, and then to
// the largest of them rather than the latest.
float PeakHold::take(float level) noexcept {
  const float now = level > kFloor ? level : 0.0f;  // NaN too
  if (!held_ || now > *held_ * kRise) {  // the first reading, or a rise (also from 0)
    held_ = now;
    quiet_ = 0;
    quiet_peak_ = 0;
    return now;
  }
  // Close enough to the held value: the run of quiet readings starts over, and the shown value
  // does not flicker.
  if (!(now * kFall < *held_)) {
    quiet_ = 0;
    quiet_peak_ = 0;
    return *held_;
  }
  quiet_peak_ = std::max(quiet_peak_, now);
  if (++quiet_ < kQuiet) return *held_;
  held_ = quiet_peak_;
  quiet_ = 0;
  quiet_peak_ = 0;
  return *held_;
}

void PortLive::hold_shown(const PortLive* previous) {
  // Copies the earlier hold with its counters, so a quiet run goes on across readings.
  shown = previous && previous->shown ? *previous->shown : PeakHold{};
  shown->take(burst());
}

void PortLive::mark_rising(const PortLive* previous, Instant now) {
  // Only the earlier level decides whether the port was high, but a peak alone can make it rise:
  // level 0.1 before, then level 0.2 with peak 0.9, is an edge.
  const bool was_high = previous && previous->level_now() > kHigh;
  const bool rose = !was_high && (level_now() > kHigh || burst() > kHigh);
  const uint32_t before = previous ? previous->edges : 0;
  // Stops at the largest count instead of wrapping to 0.
  edges = rose && before < std::numeric_limits<uint32_t>::max() ? before + 1 : before;
  rose_at = rose ? std::optional<Instant>(now) : (previous ? previous->rose_at : std::nullopt);

  // Filled before flag() runs, which compares its key and peak with those of the earlier reading.
  if (!per_voice) {
    single.key = 0;
    single.last = last;
    single.peak = peak;
  }
  std::vector<VoiceReading>* mine = per_voice ? &voices : nullptr;
  auto flag = [&](VoiceReading& v) {
    if (!previous) {
      v.peak_rose = true;
      return;
    }
    const VoiceReading* match = nullptr;
    if (previous->per_voice) {
      for (const VoiceReading& p : previous->voices)
        if (p.key == v.key) {
          match = &p;
          break;
        }
    } else if (previous->single.key == v.key) {
      match = &previous->single;
    }
    // A key not seen before counts as risen; a known one needs a strictly higher peak.
    v.peak_rose = !match || v.peak > match->peak;
  };
  if (mine)
    for (VoiceReading& v : *mine) flag(v);
  else
    flag(single);
}

}  // namespace vesk::editor::shell
