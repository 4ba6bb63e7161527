/*
 * Remembers recently played note edges while the transport runs and turns the last whole bars into
 * a lane of notes. note appends edges and trims old ones, keeping edges_ in beat order; last_bars
 * reads them, pairs each note-on with a note-off and scales the result to the captured span. All
 * access to edges_ goes through mutex_.
 */
#include "vesk_engine/edit/rolling.hpp"

#include <array>
#include <cmath>

namespace vesk {

namespace {

// The bar length the memory and the capture measure with: at least one beat.
double bar_length(float bar_beats) noexcept { return bar_beats > 1 ? static_cast<double>(bar_beats) : 1.0; }

std::string span_name(uint32_t bars) {
  return bars == 1 ? std::string("the last bar") : "the last " + std::to_string(bars) + " bars";
}

}  // namespace

void RollingNotes::note(const TransportSnapshot& t, uint8_t key, bool on, uint8_t channel, float velocity) {
  // The key and channel bounds also keep the slot index in last_bars inside its table.
  if (key >= 128 || channel >= 16 || !t.playing || !std::isfinite(t.beats)) return;
  std::lock_guard lock(mutex_);
  // The transport went back: what was held belongs to another pass.
  if (!edges_.empty() && edges_.back().beats > t.beats) edges_.clear();
  // Edges are in beat order, so trimming from the front until one is young enough removes all that
  // are too old.
  const double oldest = t.beats - kMaxBars * bar_length(t.bar_beats);
  while (!edges_.empty() && edges_.front().beats < oldest) edges_.pop_front();
  if (edges_.size() >= kMaxEdges) edges_.pop_front();
  edges_.push_back(rolling::Edge{t.beats, t.frame, velocity, key, channel, on});
}

dorvek::Result<CapturedBars, std::string> RollingNotes::last_bars(const TransportSnapshot& t, uint32_t bars,
                                                                  std::optional<uint8_t> channel) const {
  if (!t.playing) {
    return dorvek::unexpected(std::string(
        "the transport is stopped, so there is no bar line to capture up to — start the transport, play, then capture"));
  }
  if (bars == 0) return dorvek::unexpected(std::string("a capture is at least one bar long, not zero"));
  const double bar = bar_length(t.bar_beats);
  // The last bar line at or before the position, so the unfinished bar is left out. With the bar
  // at 8, the position at 9.5, 4-beat bars and two bars asked for, the span is 0 to 8.
  const double end = t.bar_start + std::floor((t.beats - t.bar_start) / bar) * bar;
  const double span = bars * bar;
  const double start = end - span;

  CapturedBars out;
  out.lane.resolution = kResolution;
  out.lane.positions = Positions::Free;
  out.start = start;
  out.end = end;
  out.bars = bars;
  out.channel = channel;
  size_t elsewhere = 0;
  {
    std::lock_guard lock(mutex_);
    // Walking back from the newest edge, the beat of the next note-off of each key and channel.
    constexpr double kNone = INFINITY;
    std::array<double, 128 * 16> next_off;
    next_off.fill(kNone);
    std::vector<double> ends(edges_.size(), kNone);
    for (size_t i = edges_.size(); i-- > 0;) {
      const auto& e = edges_[i];
      // One slot for each key and channel: key 60 on channel 2 is slot 962 of 2048.
      const size_t slot = size_t{e.key} * 16 + e.channel;
      if (e.on) {
        // Walking backwards, the slot holds the nearest later note-off, or infinity while the key
        // is still down.
        ends[i] = next_off[slot];
      } else {
        next_off[slot] = e.beats;
      }
    }
    for (size_t i = 0; i < edges_.size(); ++i) {
      const auto& e = edges_[i];
      // Only notes that begin inside the span count; one held over from before it is left out.
      if (!e.on || !(e.beats >= start && e.beats < end)) continue;
      if (channel && e.channel != *channel) {
        ++elsewhere;
        continue;
      }
      // A note still sounding at the end of the span is cut there, which also covers the infinite
      // end.
      const double note_end = ends[i] < end ? ends[i] : end;
      // Times become fractions of the whole span: over 8 beats, a note from beat 2 to 4 has at
      // 0.25 and len 0.25. A note of zero length is skipped.
      const auto len = static_cast<float>((note_end - e.beats) / span);
      if (!(len > 0)) continue;
      NoteEvent n;
      n.at = static_cast<float>((e.beats - start) / span);
      n.len = len;
      // Pitch is in octaves from key 69: key 81 gives 1 and key 60 gives -0.75.
      n.pitch = (static_cast<float>(e.key) - 69.0f) / 12.0f;
      n.velocity = e.velocity;
      out.lane.notes.push_back(std::move(n));
    }
  }
  if (!out.lane.notes.empty()) return out;
  if (!channel) return dorvek::unexpected("nothing played in " + span_name(bars) + " — nothing to capture");
  // Channels are stored from 0 and shown from 1.
  const std::string head = "nothing played on channel " + std::to_string(*channel + 1) + " in " + span_name(bars);
  if (elsewhere > 0) {
    return dorvek::unexpected(head + " — " + std::to_string(elsewhere) +
                              " note(s) arrived on other channels; set the keyboard's channel to the one you are "
                              "playing, or to any");
  }
  return dorvek::unexpected(head + " — nothing to capture");
}

void RollingNotes::clear() {
  std::lock_guard lock(mutex_);
  edges_.clear();
}

std::vector<rolling::Edge> RollingNotes::edges() const {
  std::lock_guard lock(mutex_);
  return {edges_.begin(), edges_.end()};
}

}  // namespace vesk
