/*
 * Turns per-note lanes, single per-note events and channel-wide bends and pressure into one list
 * of expression events ordered by frame. Lanes are matched to a note and emitted at once, while
 * single events are only collected until finish sorts them and splits them by note. emit samples
 * the curves, adds the channel-wide value and records which notes are covered. finish must
 * therefore come last and runs its channel-wide pass after the per-note one. Points that hit no
 * note and channels without notes end up as messages in the result.
 */
#include "vesk_mcp/render/expressions.hpp"

#include <algorithm>
#include <compare>
#include <iterator>

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "vesk_engine/runtime/gesture.hpp"
#include "vesk_contract/sampling.hpp"

namespace vesk::mcp {

namespace kv = dorvek::kavel;

Curve curve_of(kv::InterpolationMode mode) {
  switch (mode) {
    case kv::InterpolationMode::None: return Curve::Step;
    case kv::InterpolationMode::Linear: return Curve::Lin;
    case kv::InterpolationMode::Exp: return Curve::Exp;
    case kv::InterpolationMode::Log: return Curve::Log;
  }
  return Curve::Step;
}

std::string_view expression_name(ExprDest dest) {
  switch (dest) {
    case ExprDest::Pressure: return "pressure";
    case ExprDest::Timbre: return "timbre";
    case ExprDest::Tuning: return "pitch bend";
    case ExprDest::Pan: return "pan";
    case ExprDest::Volume: return "volume";
  }
  return "volume";
}

// Stores pitch in octaves, not semitones: a bend of 4096 is one semitone and becomes 1/12, about
// 0.083. Pressure 127 becomes 1.0, and events of other kinds are ignored.
void add_channel_point(ChannelPoints& points, const kv::KavelEvent& event, double beat) {
  if (const auto* bend = std::get_if<kv::PitchBend>(&event.kind)) {
    // The full bend (±8192) is two semitones.
    const float semitones = static_cast<float>(bend->value) * 2.0f / 8192.0f;
    points[{ExprDest::Tuning, bend->channel}].emplace_back(beat, semitones / 12.0f);
  } else if (const auto* press = std::get_if<kv::Pressure>(&event.kind)) {
    points[{ExprDest::Pressure, press->channel}].emplace_back(beat, static_cast<float>(press->value) / 127.0f);
  }
}

namespace {

// Beats compared in the IEEE total order.
bool beat_before(double a, double b) { return std::strong_order(a, b) < 0; }

}  // namespace

// step_ divides frame distances in lane_bound and emit, so control_frames must yield at least 1.
Expressions::Expressions(std::span<const NoteSpan> spans, double seconds_per_beat, float sample_rate,
                         ChannelPoints channel_wide, size_t max_events)
    : max_events_(max_events),
      spans_(spans),
      seconds_per_beat_(seconds_per_beat),
      step_(control_frames(sample_rate)),
      sample_rate_(sample_rate),
      channel_wide_(std::move(channel_wide)) {
  // Indices are added in ascending order for each key, and match relies on that to break ties.
  // Channel 2, note 60 has the key 2 * 256 + 60 = 572.
  for (uint32_t i = 0; i < spans_.size(); ++i)
    by_key_[static_cast<uint16_t>(spans_[i].channel << 8 | spans_[i].note)].push_back(i);
}

uint64_t Expressions::frame_of(double beat) const noexcept {
  const float seconds = static_cast<float>(beat * seconds_per_beat_);
  return frames_from_seconds(static_cast<double>(seconds * sample_rate_), 1.0);
}

// Both ends of a note count as inside it. Where one note on a key ends at beat 1 and the next
// starts there, beat 1 belongs to the next, because a note still sounding wins over one that has
// just ended.
std::optional<uint32_t> Expressions::match(uint8_t channel, uint8_t key, double beat) const {
  const auto it = by_key_.find(static_cast<uint16_t>(channel << 8 | key));
  if (it == by_key_.end()) return std::nullopt;
  std::optional<uint32_t> best;
  for (const uint32_t i : it->second) {
    const NoteSpan& s = spans_[i];
    if (!(s.start <= beat && beat <= s.end)) continue;
    if (!best) {
      best = i;
      continue;
    }
    const NoteSpan& held = spans_[*best];
    const bool sounding = s.end > beat;
    if (sounding != (held.end > beat)) {
      if (sounding) best = i;
      continue;
    }
    // The later start wins, then the later note (indices ascend here).
    if (std::strong_order(s.start, held.start) >= 0) best = i;
  }
  return best;
}

// A lane adds its full point count but just its first beat, so the total can exceed the number of
// beats listed.
void Expressions::miss(ExprDest dest, uint8_t channel, uint8_t key, uint64_t count, double beat) {
  auto& [total, beats] = misses_[{expression_name(dest), channel, key}];
  total += count;
  beats.push_back(beat);
}

// The first point alone picks the note, and the whole lane goes to it, including points past the
// note's end. Tuning values arrive in semitones and are divided by 12; a point's own curve
// overrides the lane's interpolation.
void Expressions::lane(ExprDest dest, const kv::PerNoteLane& lane, double offset) {
  if (lane.points.empty()) return;
  std::vector<ExpressionPoint> points;
  points.reserve(lane.points.size());
  for (const kv::PerNotePoint& p : lane.points)
    points.push_back({p.beat + offset, dest == ExprDest::Tuning ? p.value / 12.0f : p.value,
                      curve_of(p.curve.value_or(lane.interpolation))});
  if (const auto note = match(lane.channel, lane.note, points.front().beat))
    emit(dest, *note, points);
  else
    miss(dest, lane.channel, lane.note, points.size(), points.front().beat);
}

// Collects without matching: points may come in any beat order here, because finish sorts them per
// key before it looks for their notes.
void Expressions::point(const kv::KavelEvent& event, double beat) {
  if (const auto* e = std::get_if<kv::PolyPressure>(&event.kind))
    per_note_[{ExprDest::Pressure, e->channel, e->note}].push_back(
        {beat, static_cast<float>(e->value) / 127.0f, Curve::Step});
  else if (const auto* e = std::get_if<kv::PerNotePitchBend>(&event.kind))
    per_note_[{ExprDest::Tuning, e->channel, e->note}].push_back(
        {beat, e->semitones / 12.0f, curve_of(e->interpolation)});
  else if (const auto* e = std::get_if<kv::PerNotePressure>(&event.kind))
    per_note_[{ExprDest::Pressure, e->channel, e->note}].push_back({beat, e->pressure, curve_of(e->interpolation)});
}

void Expressions::reserve(size_t events) { events_.reserve(events_.size() + events); }

// Estimates the events a lane can give: grid frames, the lane's own points and one more for the
// note's start. Points at frames 0 and 1000 with a step of 64 count 16 + 2 + 1 = 19.
size_t Expressions::lane_bound(const kv::PerNoteLane& lane, double offset) const {
  if (lane.points.empty()) return 0;
  const uint64_t first = frame_of(lane.points.front().beat + offset), last = frame_of(lane.points.back().beat + offset);
  const uint64_t grid = last > first ? (last - first) / step_ + 1 : 0;
  return static_cast<size_t>(std::min<uint64_t>(grid, uint64_t{1} << 32)) + lane.points.size() + 1;
}

// Gathers the frames worth sampling, then stores an event where the summed value changes. An empty
// point list means channel-wide values alone. The work buffers are members, so their capacity
// carries over from note to note.
void Expressions::emit(ExprDest dest, uint32_t note, std::span<const ExpressionPoint> points) {
  if (overflowed_) return;
  const NoteSpan& span = spans_[note];
  std::vector<Point>& breakpoints = breakpoints_;
  std::vector<uint64_t>& frames = frames_;  // the control grid, then every sample frame, ascending
  std::vector<uint64_t>& extra = extra_;    // every other sample frame
  breakpoints.clear();
  frames.clear();
  extra.clear();
  for (const ExpressionPoint& p : points) {
    const uint64_t f = frame_of(p.beat);
    breakpoints.push_back(Point::curved(static_cast<float>(f), p.value, p.curve));
    extra.push_back(f);
  }
  if (!points.empty()) {
    // Makes finish leave this note and destination out of its channel-wide pass, which would
    // otherwise write the held values a second time.
    covered_.insert({dest, note});
    // The control grid between the first and the last breakpoint (in the order given).
    const uint64_t first = extra.front(), last = extra.back();
    if (last > first) {
      frames.reserve((last - first) / step_ + 1);
      for (uint64_t g = first;; g += step_) {
        frames.push_back(g);
        // Stops at the last grid frame before the final breakpoint, which is already in extra.
        // From 0 to 128 with a step of 64 this gives 0 and 64.
        if (last - g <= step_) break;
      }
    }
  }
  // The held channel-wide values over the note's span.
  std::vector<std::pair<uint64_t, float>>& held = held_;
  held.clear();
  if (const auto it = channel_wide_.find({dest, span.channel}); it != channel_wide_.end() && !it->second.empty()) {
    for (const auto& [beat, value] : it->second) held.emplace_back(frame_of(beat), value);
    std::stable_sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const uint64_t start = frame_of(span.start), end = frame_of(span.end);
    // The start is sampled even without a change there, so the note takes up the value already in
    // force. Changes at frames 100 and 5000 on a note from 1000 to 6000 give frames 1000 and 5000.
    extra.push_back(start);
    for (const auto& h : held)
      if (start <= h.first && h.first <= end) extra.push_back(h.first);
  }
  std::sort(extra.begin(), extra.end());
  if (!extra.empty()) {
    merged_.clear();
    merged_.reserve(frames.size() + extra.size());
    std::merge(frames.begin(), frames.end(), extra.begin(), extra.end(), std::back_inserter(merged_));
    // frames is a reference to frames_, so after the swap it names the merged list.
    std::swap(frames_, merged_);
  }
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());

  // Breakpoints that go back in time can't be followed with an advancing segment index, so in that
  // case sample_points gets the whole list for each frame.
  const bool in_order = std::is_sorted(breakpoints.begin(), breakpoints.end(),
                                       [](const Point& a, const Point& b) { return a.t < b.t; });
  const std::span<const Point> all(breakpoints);
  size_t segment = 0;  // in-order lists: the last breakpoint at or before the frame
  size_t next_held = 0;
  float held_value = 0;
  float last = 0;
  bool first_frame = !points.empty();
  for (const uint64_t f : frames) {
    const float t = static_cast<float>(f);
    float value = 0;
    // Before the first breakpoint the per-note value is 0, which leaves the channel-wide part
    // alone.
    if (!breakpoints.empty() && !(t < breakpoints.front().t)) {
      if (in_order) {
        while (segment + 1 < breakpoints.size() && breakpoints[segment + 1].t <= t) ++segment;
        // Sampling from a breakpoint strictly before t finds the segment a scan from the start
        // finds.
        size_t from = segment;
        while (from > 0 && !(breakpoints[from].t < t)) --from;
        value = sample_points(all.subspan(from), Curve::Lin, t);
      } else {
        value = sample_points(all, Curve::Lin, t);
      }
    }
    while (next_held < held.size() && held[next_held].first <= f) held_value = held[next_held++].second;
    value += held_value;
    // With per-note points the first frame is stored even when its value is 0. With channel-wide
    // values alone, leading zeros are dropped, because last starts at 0.
    if (first_frame || !(value == last)) {
      // Events stored so far are kept, later calls return at once, and finish passes the flag on.
      if (events_.size() >= max_events_) {
        overflowed_ = true;
        return;
      }
      // Tracks whether events arrived in frame order, which can spare finish the sort.
      in_order_ = in_order_ && (events_.empty() || events_.back().frame <= f);
      events_.push_back({static_cast<uint32_t>(dest), value, f, note});
      last = value;
      first_frame = false;
    }
  }
}

FinishedExpressions Expressions::finish() && {
  // Collected per-note points, key by key, in runs of consecutive points on one note.
  for (auto& [key, points] : per_note_) {
    const auto [dest, channel, key_number] = key;
    std::stable_sort(points.begin(), points.end(),
                     [](const ExpressionPoint& a, const ExpressionPoint& b) { return beat_before(a.beat, b.beat); });
    std::optional<uint32_t> open;
    std::vector<ExpressionPoint> run;
    for (const ExpressionPoint& p : points) {
      const auto note = match(channel, key_number, p.beat);
      // Notes at beats 0 to 1 and 2 to 3 on one key, with points at 0.5, 0.7 and 2.5, give two
      // runs. A point that hits no note closes the open run too.
      if (note && open == note) {
        run.push_back(p);
        continue;
      }
      if (open) emit(dest, *open, run);
      run.clear();
      open = note;
      if (note)
        run.push_back(p);
      else
        miss(dest, channel, key_number, 1, p.beat);
    }
    if (open) emit(dest, *open, run);
  }

  // Channel-wide values on the notes that received no per-note points.
  for (const auto& [key, points] : channel_wide_) {
    const auto [dest, channel] = key;
    bool any = false;
    for (uint32_t i = 0; i < spans_.size(); ++i) {
      if (spans_[i].channel != channel) continue;
      any = true;
      // Coverage is per destination: a note with its own pressure points still gets the channel's
      // pitch bend here.
      if (!covered_.contains({dest, i})) emit(dest, i, {});
    }
    if (!any) silent_[{expression_name(dest), channel}] = points.size();
  }

  FinishedExpressions out;
  // The sort is stable, so events on the same frame keep the order in which they were emitted.
  if (!in_order_)
    std::stable_sort(events_.begin(), events_.end(),
                     [](const ExpressionEvent& a, const ExpressionEvent& b) { return a.frame < b.frame; });
  out.events = std::move(events_);
  out.overflowed = overflowed_;
  for (const auto& [key, count] : silent_)
    out.silent_channels.push_back(fmt::format(
        "{} channel {} event(s) on channel {} shape nothing \u2014 no note sounds on that channel; a channel-wide "
        "expression bends or presses the notes sounding on its channel while it is in force",
        count, key.first, key.second));
  for (const auto& [key, miss] : misses_) {
    std::string beats;
    for (const double b : miss.second) {
      if (!beats.empty()) beats += ", ";
      beats += dorvek::serial::display_f64(b);
    }
    out.missed_points.push_back(fmt::format(
        "{} per-note {} point(s) for note {} on channel {} address no sounding note (at beat(s) {}) and are "
        "skipped \u2014 an expression needs a note to land on",
        miss.first, std::get<0>(key), std::get<2>(key), std::get<1>(key), beats));
  }
  return out;
}

}  // namespace vesk::mcp
