/*
 * Records the audio of one port while plans come and go. The interface side arms a tap and hands
 * out requests; each binding made from a request creates its own ring, queues it for the reader
 * and fills it block by block from the audio side. Pumping drains the rings in the order they were
 * queued, moving on from one only once its binding has abandoned it, and finishing turns what was
 * gathered into a take. Stop frame, progress and queue are shared pointers, so either side can
 * outlive the other.
 */
#include "vesk_engine/runtime/tap.hpp"

#include <algorithm>
#include <utility>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/pool.hpp"
#include "vesk_engine/runtime/slot_ref.hpp"

namespace vesk {

// ---- Ring -----------------------------------------------------------------------------------

size_t TapRing::free_frames() const noexcept {
  // For the writing side: its own counter can be read relaxed, while the acquire on the reader's
  // counter makes sure freed places have really been read. Both counters only grow, so their
  // difference is the number of frames waiting.
  const uint64_t used = written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire);
  return capacity_ - size_t(used);
}

void TapRing::push(const float* left, const float* right, size_t count) noexcept {
  // Does not check for room; the caller must keep count within free_frames(), or frames not yet
  // drained are overwritten.
  uint64_t at = written_.load(std::memory_order_relaxed);
  for (size_t i = 0; i < count; ++i, ++at) {
    // Frames are stored as left and right pairs: with a capacity of 4, frame 6 goes to values 4
    // and 5.
    const size_t place = size_t(at % capacity_) * 2;
    data_[place] = left[i];
    data_[place + 1] = right[i];
  }
  // Published after the samples are written, so a reader that sees the new count also sees the
  // data.
  written_.store(at, std::memory_order_release);
}

void TapRing::drain(std::vector<float>& left, std::vector<float>& right) {
  uint64_t at = read_.load(std::memory_order_relaxed);
  const uint64_t end = written_.load(std::memory_order_acquire);
  // Reserving first means an allocation failure happens before anything is consumed, and the read
  // counter moves only once all frames are copied.
  left.reserve(left.size() + size_t(end - at));
  right.reserve(right.size() + size_t(end - at));
  for (; at < end; ++at) {
    const size_t place = size_t(at % capacity_) * 2;
    left.push_back(data_[place]);
    right.push_back(data_[place + 1]);
  }
  read_.store(at, std::memory_order_release);
}

void TapQueue::push(std::shared_ptr<TapRing> ring) {
  std::lock_guard lock(mutex_);
  rings_.push_back(std::move(ring));
}

std::shared_ptr<TapRing> TapQueue::pop() {
  std::lock_guard lock(mutex_);
  if (rings_.empty()) return nullptr;
  std::shared_ptr<TapRing> ring = std::move(rings_.front());
  rings_.pop_front();
  return ring;
}

// ---- Binding ----------------------------------------------------------------------------------

TapBinding TapBinding::bind(const TapRequest& request, uint32_t slot, std::optional<uint64_t> voice_set,
                            size_t max_block, size_t ring_frames) {
  // Everything that needs memory is allocated here, sized for max_block, so that recording never
  // has to allocate.
  TapBinding b;
  b.voice_set_ = voice_set;
  b.scratch_left_.assign(max_block, 0.0f);
  b.scratch_right_.assign(max_block, 0.0f);
  b.ring_ = std::make_shared<TapRing>(ring_frames);
  b.stop_ = request.stop;
  b.progress_ = request.progress;
  b.start_ = request.start;
  b.slot_ = slot;
  b.port_ = request.port;
  if (request.queue) request.queue->push(b.ring_);
  return b;
}

TapBinding& TapBinding::operator=(TapBinding&& other) noexcept {
  if (this != &other) {
    // The ring being replaced gets no more frames from this binding, so it is abandoned first to
    // let the reader move on. Moving the other ring leaves that pointer null, and its destructor
    // then abandons nothing.
    if (ring_) ring_->abandon();
    voice_set_ = other.voice_set_;
    scratch_left_ = std::move(other.scratch_left_);
    scratch_right_ = std::move(other.scratch_right_);
    ring_ = std::move(other.ring_);
    stop_ = std::move(other.stop_);
    progress_ = std::move(other.progress_);
    start_ = other.start_;
    slot_ = other.slot_;
    port_ = other.port_;
  }
  return *this;
}

TapBinding::~TapBinding() {
  if (ring_) ring_->abandon();  // the plan is freed: what it wrote is all there will be
}

void TapBinding::record(Plan& plan, const PoolView& view, uint64_t pos) noexcept {
  const size_t n = view.frames;
  // A slot outside the voices is recorded straight from the pool. A voice slot exists once per
  // voice, so the sounding voices are summed into the scratch with their pan, expression pan and
  // volume applied.
  if (!slot_ref::is_voice(slot_)) {
    finish_block({view.left(slot_), n}, {view.right(slot_), n}, pos);
    return;
  }
  DORVEK_ASSERT(n <= scratch_left_.size(), "a tapped block longer than the tap's scratch");
  // Cleared even when no voice sounds, so that silence is recorded and the take keeps its timing.
  std::fill_n(scratch_left_.data(), n, 0.0f);
  std::fill_n(scratch_right_.data(), n, 0.0f);
  if (voice_set_ && *voice_set_ < plan.voice_sets.size()) {
    const VoiceSet& set = plan.voice_sets[*voice_set_];
    for (uint32_t v = set.first_voice; v < set.end_voice && v < plan.voices.size(); ++v) {
      const VoiceState& voice = plan.voices[v];
      if (!voice.sounding) continue;
      const uint32_t slot = slot_ref::resolve(slot_, plan.voice_bases[v]);
      const float gl = voice.pan_left * voice.expr_pan_left * voice.volume;
      const float gr = voice.pan_right * voice.expr_pan_right * voice.volume;
      const float* l = view.left(slot);
      const float* r = view.right(slot);
      for (size_t i = 0; i < n; ++i) {
        scratch_left_[i] += l[i] * gl;
        scratch_right_[i] += r[i] * gr;
      }
    }
  }
  finish_block({scratch_left_.data(), n}, {scratch_right_.data(), n}, pos);
}

void TapBinding::finish_block(std::span<const float> left, std::span<const float> right, uint64_t pos) noexcept {
  const uint64_t n = std::min(left.size(), right.size());
  const uint64_t stop = stop_->stop.load(std::memory_order_acquire);
  if (pos >= stop) {
    progress_->done.store(true, std::memory_order_release);
    return;
  }
  // Cuts the block to the range from start up to, but not including, stop. With pos 1000, 256
  // frames, start 1100 and stop 1200, skip is 100 and end is 200, so 100 frames are kept.
  const uint64_t skip = std::min(start_ > pos ? start_ - pos : 0, n);
  const uint64_t end = std::min(pos + n, stop) - pos;
  if (pos + n >= stop) progress_->done.store(true, std::memory_order_release);
  if (end <= skip) return;
  uint64_t count = end - skip;
  const uint64_t room = ring_->free_frames();
  // When the ring is too full, the head of the range is kept and its tail is counted as dropped.
  if (room < count) {
    progress_->dropped.fetch_add(count - room, std::memory_order_relaxed);
    count = room;
  }
  if (count == 0) return;
  const uint64_t at = pos + skip;
  // Keeps the lowest frame recorded by any binding sharing this progress. A failed exchange
  // reloads first, so the loop ends as soon as a lower or equal value is there.
  uint64_t first = progress_->first.load(std::memory_order_relaxed);
  while (at < first && !progress_->first.compare_exchange_weak(first, at, std::memory_order_relaxed)) {
  }
  ring_->push(left.data() + skip, right.data() + skip, size_t(count));
}

// ---- Interface side ------------------------------------------------------------------------------

bool AudioTap::arm(PortId port, uint64_t start, std::optional<uint64_t> stop) {
  std::lock_guard lock(mutex_);
  // Arming again is refused until finish or cancel. Each arming makes fresh shared objects, so a
  // binding left from an earlier one cannot write into the new take.
  if (state_) return false;
  State s;
  s.stop = std::make_shared<TapStop>();
  s.stop->stop.store(stop.value_or(kNoFrame));
  s.progress = std::make_shared<TapProgress>();
  s.queue = std::make_shared<TapQueue>();
  s.port = port;
  s.start = start;
  state_ = std::move(s);
  return true;
}

std::optional<TapRequest> AudioTap::request() const {
  std::lock_guard lock(mutex_);
  if (!state_) return std::nullopt;
  return TapRequest{state_->stop, state_->progress, state_->queue, state_->port, state_->start};
}

std::optional<PortId> AudioTap::armed() const {
  std::lock_guard lock(mutex_);
  if (!state_) return std::nullopt;
  return state_->port;
}

void AudioTap::set_stop(uint64_t frame) {
  std::lock_guard lock(mutex_);
  // Bindings load this value on every block, so a stop set during recording takes effect without a
  // new request.
  if (state_) state_->stop->stop.store(frame, std::memory_order_release);
}

void AudioTap::pump(State& s) {
  // The caller must either hold the mutex or own the state outright, as finish does.
  for (;;) {
    if (s.consumer) {
      // Seen gone before the last drain: nothing more can arrive after it.
      const bool gone = s.consumer->abandoned();
      s.consumer->drain(s.left, s.right);
      // While the current ring is still in use, later ones wait in the queue, which keeps the take
      // in ring order.
      if (!gone) return;
    }
    std::shared_ptr<TapRing> next = s.queue->pop();
    if (!next) return;  // an abandoned ring stays current until a later one arrives
    s.consumer = std::move(next);
  }
}

void AudioTap::pump() {
  std::lock_guard lock(mutex_);
  if (state_) pump(*state_);
}

std::optional<LiveTake> AudioTap::finish() {
  std::optional<State> s;
  {
    std::lock_guard lock(mutex_);
    // Taking the state out under the lock leaves the tap unarmed at once; the last drain then runs
    // on a private copy without holding up other callers.
    s.swap(state_);
  }
  if (!s) return std::nullopt;
  pump(*s);
  LiveTake take;
  const uint64_t first = s->progress->first.load(std::memory_order_acquire);
  // kNoFrame means that no frame was ever recorded, and the take's first frame is then left unset.
  if (first != kNoFrame) take.first = first;
  take.left = std::move(s->left);
  take.right = std::move(s->right);
  take.start = s->start;
  take.dropped = s->progress->dropped.load(std::memory_order_acquire);
  take.missing = s->progress->missing.load(std::memory_order_acquire);
  return take;
}

void AudioTap::cancel() {
  std::lock_guard lock(mutex_);
  state_.reset();
}

void AudioTap::set_hosted(bool hosted) {
  std::lock_guard lock(mutex_);
  hosted_ = hosted;
}

bool AudioTap::hosted() const {
  std::lock_guard lock(mutex_);
  return hosted_;
}

}  // namespace vesk
