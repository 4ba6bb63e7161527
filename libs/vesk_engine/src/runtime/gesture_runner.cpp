#include "vesk_engine/runtime/gesture_runner.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "dorvek_serial/fatal.hpp"

namespace vesk {

GestureRunner::GestureRunner(double sample_rate) : control_(control_frames(sample_rate)) {
  gestures_.reserve(kCapacity);
}

std::unique_ptr<CompiledGesture> GestureRunner::queue(std::unique_ptr<CompiledGesture> gesture) noexcept {
  if (!gesture) return nullptr;
  if (full()) {
    gesture->ended = true;
    gesture->progress->finished.store(true, std::memory_order_release);
    return gesture;
  }
  gestures_.push_back(std::move(gesture));  // within the reserved room: no allocation
  return nullptr;
}

void GestureRunner::cancel(uint64_t id, Plan& plan) noexcept {
  for (auto& g : gestures_) {
    if (g->id != id) continue;
    g->end(plan);
    return;
  }
}

void GestureRunner::release_all(Plan& plan) noexcept {
  for (auto& g : gestures_) g->end(plan);
}

void GestureRunner::apply(uint64_t start, uint64_t len, Plan& plan) noexcept {
  for (auto& g : gestures_) g->apply(start, len, plan);
}

namespace {

constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// How far a sub-block starting at `start` may run before the gesture's next event.
uint64_t gesture_limit(const CompiledGesture& g, uint64_t start, uint64_t control) noexcept {
  const int64_t first = static_cast<int64_t>(start);
  if (first < g.start) return static_cast<uint64_t>(g.start - first) + 1;  // end on its first frame

  const CompiledGesture::Position at = g.locate(first);
  if (at.ends) return kNoLimit;  // it ends at the start of this sub-block
  const int64_t m = at.start;
  const bool entered = at.entered;  // the sub-block opens a repetition `apply` has not stepped into yet
  const uint64_t rel = first > m ? static_cast<uint64_t>(first - m) : 0;
  uint64_t limit = std::max<uint64_t>(g.length, 1) - rel;

  // The next note edge after the first frame.
  for (size_t i = entered ? 0 : g.note_cursor; i < g.notes.size(); ++i) {
    if (g.notes[i].frame > rel) {
      limit = std::min(limit, g.notes[i].frame - rel);
      break;
    }
  }

  for (const CompiledLane& lane : g.lanes) {
    if (lane.released && !entered) continue;
    if (rel >= lane.end) continue;
    uint64_t l = 0;
    if (rel <= lane.start) {
      l = lane.start + 1 - rel;  // end on the lane's first frame
    } else {
      l = std::min(control, lane.end - rel);
      if (const auto* s = std::get_if<SegmentsMotion>(&lane.motion); s && !s->segments.empty()) {
        size_t i = entered ? 0 : std::min<size_t>(s->cursor, s->segments.size() - 1);
        while (i + 1 < s->segments.size() && rel > s->segments[i].end) ++i;
        if (s->segments[i].end >= rel) l = std::min(l, s->segments[i].end + 1 - rel);  // land on the breakpoint
      }
    }
    limit = std::min(limit, std::max<uint64_t>(l, 1));
  }
  return std::max<uint64_t>(limit, 1);
}

}  // namespace

uint64_t GestureRunner::next_split(uint64_t start, uint64_t len) const noexcept {
  if (len < 2 || gestures_.empty()) return len;
  uint64_t f = len;
  for (const auto& g : gestures_) {
    if (g->ended) continue;
    f = std::min(f, gesture_limit(*g, start, control_));
  }
  return std::min(len, std::max<uint64_t>(f, 1));
}

std::unique_ptr<CompiledGesture> GestureRunner::take_finished() noexcept {
  const auto it = std::find_if(gestures_.begin(), gestures_.end(), [](const auto& g) { return g->ended; });
  if (it == gestures_.end()) return nullptr;
  std::unique_ptr<CompiledGesture> out = std::move(*it);
  gestures_.erase(it);  // shifts the rest down: no allocation
  return out;
}

namespace {

// Sends a gesture back to be freed elsewhere; the caller made sure there is room.
void hand_back(GestureRings& rings, std::unique_ptr<CompiledGesture> gesture) noexcept {
  if (!gesture) return;
  const bool sent = rings.finished.push(gesture);
  DORVEK_ASSERT(sent, "a start is taken only while the finished ring has room for what it returns");
}

}  // namespace

void gesture_step(GestureRunner& runner, GestureRings& rings, Plan& plan) noexcept {
  while (!rings.finished.full()) {
    std::unique_ptr<CompiledGesture> done = runner.take_finished();
    if (!done) break;
    const bool sent = rings.finished.push(done);
    (void)sent;
  }
  while (GestureMsg* next = rings.commands.front()) {
    // A start sends at most one gesture back (an ended one that leaves to make room, or itself
    // when the runner stays full), so it waits in its ring until the way back has a place: nothing
    // is ever freed here.
    if (next->kind == GestureMsg::Kind::Start && rings.finished.full()) break;
    std::optional<GestureMsg> msg = rings.commands.pop();
    switch (msg->kind) {
      case GestureMsg::Kind::Start: {
        // A full runner first lets an ended gesture leave, so a cancel followed by a start in one
        // callback finds room.
        if (runner.full()) hand_back(rings, runner.take_finished());
        hand_back(rings, runner.queue(std::move(msg->gesture)));
        break;
      }
      case GestureMsg::Kind::Cancel: runner.cancel(msg->id, plan); break;
      case GestureMsg::Kind::Clear: runner.release_all(plan); break;
    }
  }
}

size_t drain_finished(GestureRings& rings) {
  size_t freed = 0;
  while (auto g = rings.finished.pop()) {
    g->reset();
    ++freed;
  }
  return freed;
}

}  // namespace vesk
