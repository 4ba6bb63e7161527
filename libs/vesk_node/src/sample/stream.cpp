/*
 * Serves a long sample from a ring of pages that one background thread keeps filled. `assemble`
 * builds the state both sides share, and `spawn` hands the reader to its thread. `frame` answers
 * from the head held in memory or from the ring without taking a lock, and `report_cursor` posts
 * playing positions that `pass` turns into pages to load. When no wanted page is missing, the same
 * thread scans the source for waveform ranges, which `reduce` returns from a small cache, takes
 * from the overview or requests.
 */
#include "vesk_node/sample/stream.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "dorvek_serial/fatal.hpp"
#include "reader.hpp"

namespace vesk::sample {

namespace {

// Rounds up, so 2.1 pages become 3. Not-a-number fails the first test, and the cap comes before
// the cast because converting an oversized double is undefined.
std::size_t ceil_pages(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= 1e18) return static_cast<std::size_t>(1e18);
  return static_cast<std::size_t>(std::ceil(x));
}

std::int64_t saturate_frames(double x) {
  if (!(x > 0.0)) return 0;  // negatives and not-a-number
  // As a double this literal is 2^63, one past INT64_MAX, so whatever is below it converts without
  // overflow.
  if (x >= 9223372036854775807.0) return INT64_MAX;
  return static_cast<std::int64_t>(x);
}

void run(std::unique_ptr<Reader> reader, std::shared_ptr<Shared> shared) {
  const std::string name(kReaderThreadName.substr(0, 15));  // Linux's limit
  pthread_setname_np(pthread_self(), name.c_str());
  while (!shared->stop.load(std::memory_order_acquire)) {
    // Sleeps only after a pass that found nothing to do. `stop` is looked at between passes, so a
    // pass under way is finished first.
    if (!reader->pass()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The reader's buffers and the page source go with it.
}

}  // namespace

// The trailing `()` zeroes the samples. A null `right` marks a mono slot, and both `load` and
// `frame` test for it.
Slot::Slot(bool mono)
    : left(new std::atomic<float>[kPageFrames]()),
      right(mono ? nullptr : new std::atomic<float>[kPageFrames]()) {}

Shared::Shared(std::size_t ring_pages, bool mono) {
  slots.reserve(ring_pages);
  for (std::size_t i = 0; i < ring_pages; ++i) slots.push_back(std::make_unique<Slot>(mono));
  // -1 means that no cursor was reported here; `report_cursor` stores nothing below 0.
  for (auto& p : cursor_positions) p.store(-1, std::memory_order_relaxed);
  for (auto& d : cursor_directions) d.store(0, std::memory_order_relaxed);
}

// `load` puts a page into one of these same `kProbes` slots, so the two must probe alike. With 8
// slots, page 14 starts at slot 6, and a probe past slot 7 wraps to 0. For a player the match is
// only a hint, as the slot may be refilled right after.
Slot* Shared::find(std::int64_t page) noexcept {
  if (page < 0 || slots.empty()) return nullptr;
  const std::size_t n = slots.size();
  const std::size_t start = static_cast<std::size_t>(page) % n;
  for (std::size_t i = 0; i < kProbes; ++i) {
    Slot* s = slots[(start + i) % n].get();
    if (s->page.load(std::memory_order_relaxed) == page) return s;
  }
  return nullptr;
}

const Slot* Shared::find(std::int64_t page) const noexcept {
  return const_cast<Shared*>(this)->find(page);
}

// Takes the pages that the requested seconds need, but no more than the frames beyond the head
// call for, nor more than `kMaxRingPages`. If a page held 1024 frames, one second at 48000 Hz
// would need 46.875 pages, so 47.
std::size_t ring_pages(std::size_t frames, std::size_t head_frames, float sample_rate_hz,
                       double ring_seconds) {
  // `fmax` also turns not-a-number into 0, which leaves the minimum ring.
  const double seconds = std::fmax(ring_seconds, 0.0);
  const std::size_t wanted = std::max(
      ceil_pages(seconds * static_cast<double>(sample_rate_hz) / static_cast<double>(kPageFrames)),
      kMinRingPages);
  const std::size_t streamed = frames > head_frames ? frames - head_frames : 0;
  const std::size_t available = std::max((streamed + kPageFrames - 1) / kPageFrames, kMinRingPages);
  return std::min({wanted, available, kMaxRingPages});
}

// Starts no thread: whoever takes the parts has to drive the reader's `pass`. Reader and stream
// both own `shared`, so it outlives whichever goes first.
StreamedParts StreamedParts::assemble(std::unique_ptr<PageSource> source, std::size_t frames,
                                      float sample_rate_hz, bool mono, std::vector<float> head_left,
                                      std::vector<float> head_right, double ring_seconds) {
  DORVEK_ASSERT(source != nullptr, "a streamed sample needs a page source");
  DORVEK_ASSERT(!mono || head_right.empty(), "a mono stream has no right channel");
  DORVEK_ASSERT(mono || head_right.size() == head_left.size(),
                "a stereo buffer's channels must be the same length");
  // Taken before `head_left` is moved into the stream below.
  const std::size_t head = head_left.size();
  auto shared = std::make_shared<Shared>(ring_pages(frames, head, sample_rate_hz, ring_seconds), mono);
  StreamedParts parts;
  parts.reader = std::make_unique<Reader>(std::move(source), shared, frames, head, mono);
  parts.streamed.head_left_ = std::move(head_left);
  parts.streamed.head_right_ = std::move(head_right);
  parts.shared = shared;
  parts.streamed.shared_ = std::move(shared);
  parts.streamed.frames_ = frames;
  parts.streamed.sample_rate_hz_ = sample_rate_hz;
  parts.streamed.mono_ = mono;
  return parts;
}

Streamed Streamed::spawn(std::unique_ptr<PageSource> source, std::size_t frames, float sample_rate_hz,
                         bool mono, std::vector<float> head_left, std::vector<float> head_right,
                         double ring_seconds) {
  StreamedParts parts = StreamedParts::assemble(std::move(source), frames, sample_rate_hz, mono,
                                                std::move(head_left), std::move(head_right), ring_seconds);
  parts.streamed.reader_ = std::thread(run, std::move(parts.reader), parts.streamed.shared_);
  // A member of a local is not moved implicitly, and the thread inside it cannot be copied.
  return std::move(parts.streamed);
}

// The source keeps no shared state and no joinable thread, so destroying it does not stop the
// reader. Apart from that it must not be used, since `frame` would reach through a null `shared_`.
Streamed::Streamed(Streamed&& o) noexcept
    : head_left_(std::move(o.head_left_)),
      head_right_(std::move(o.head_right_)),
      shared_(std::move(o.shared_)),
      frames_(o.frames_),
      reader_(std::move(o.reader_)),
      sample_rate_hz_(o.sample_rate_hz_),
      mono_(o.mono_) {}

Streamed::~Streamed() {
  // Has to come before the join, or the loop in `run` would never end.
  if (shared_) shared_->stop.store(true, std::memory_order_release);
  if (reader_.joinable()) reader_.join();
}

// Frames past the end are silence. An empty result means that the page is not in the ring or was
// being replaced during the read, and it counts as a miss.
std::optional<StereoFrame> Streamed::frame(std::size_t index) const noexcept {
  if (index >= frames_) return StereoFrame{0.0f, 0.0f};
  if (index < head_left_.size()) {
    const float l = head_left_[index];
    return StereoFrame{l, mono_ ? l : head_right_[index]};
  }
  const auto page = static_cast<std::int64_t>(index / kPageFrames);
  const std::size_t at = index % kPageFrames;
  if (const Slot* s = shared_->find(page)) {
    // An odd version means that `load` is rewriting the slot. The page is compared again because
    // it may have changed since `find`.
    const std::uint32_t v = s->version.load(std::memory_order_acquire);
    if ((v & 1u) == 0 && s->page.load(std::memory_order_relaxed) == page) {
      const float l = s->left[at].load(std::memory_order_relaxed);
      const float r = s->right ? s->right[at].load(std::memory_order_relaxed) : l;
      // Keeps the sample loads ahead of the second version load. An unchanged version then shows
      // that both samples belong to `page`.
      std::atomic_thread_fence(std::memory_order_acquire);
      if (s->version.load(std::memory_order_relaxed) == v) return StereoFrame{l, r};
    }
  }
  shared_->misses.fetch_add(1, std::memory_order_relaxed);
  return std::nullopt;
}

void Streamed::report_cursor(double position_frames, std::int64_t direction) const noexcept {
  // Cursor slots are used in turn, so a report replaces the one made `kCursors` reports earlier.
  const std::size_t k = shared_->cursor_counter.fetch_add(1, std::memory_order_relaxed) % kCursors;
  shared_->cursor_directions[k].store(direction, std::memory_order_relaxed);
  shared_->cursor_positions[k].store(saturate_frames(position_frames), std::memory_order_relaxed);
}

// The flag in the result is false while a better answer is still to come, so the same call can
// return more later.
Reduction Streamed::reduce(std::size_t columns, double from, double to) const {
  if (columns == 0 || frames_ == 0) return {{}, true};
  const ReduceSpan span = reduce_span(frames_, columns, from, to);
  const ReduceKey key{span.first, span.end, span.columns};
  {
    std::lock_guard lock(shared_->results_lock);
    auto& results = shared_->results;
    for (auto it = results.begin(); it != results.end(); ++it) {
      if (it->first == key) {
        // Moves the hit to the back. `pass` drops results from the front, so the least recently
        // used go first.
        auto found = std::move(*it);
        results.erase(it);
        results.push_back(std::move(found));
        return {results.back().second, true};
      }
    }
  }
  // Pairs with the release store in the reader. The overview is filled before that store and left
  // alone afterwards, so it is read here without a lock.
  const bool ready = shared_->overview_ready.load(std::memory_order_acquire);
  std::vector<Range> from_overview;
  if (ready) from_overview = reduce_overview(shared_->overview, columns, from, to);
  if (overview_suffices(std::min(frames_, kOverviewEntries), columns, from, to)) {
    return {std::move(from_overview), ready};
  }
  {
    std::lock_guard lock(shared_->request_lock);
    // There is room for one request, so a newer range replaces one still waiting.
    shared_->request = key;
  }
  return {std::move(from_overview), false};
}

// ---- the reader ----

Scan::Scan(ReduceKey k) : entries(k.columns), key(k), position(k.first) {}

// `load` and `step` share the sample buffers, hence the larger of the two sizes. An overview with
// nothing to scan is announced as ready at once.
Reader::Reader(std::unique_ptr<PageSource> source, std::shared_ptr<Shared> shared, std::size_t frames,
               std::size_t head_frames, bool mono)
    : source_(std::move(source)),
      shared_(std::move(shared)),
      frames_(frames),
      head_frames_(head_frames),
      mono_(mono),
      left_(std::max(kPageFrames, kScanFrames)),
      right_(std::max(kPageFrames, kScanFrames)),
      overview_(ReduceKey{0, frames, std::min(frames, kOverviewEntries)}) {
  // Six is the most pages one cursor can add in `wanted_pages`, with `d` running from -1 to 4.
  wanted_.reserve(kCursors * 6);
  overview_done_ = overview_.done();
  if (overview_done_) shared_->overview_ready.store(true, std::memory_order_release);
}

// Lists the page behind each cursor, its own page and four ahead, without duplicates. A cursor on
// page 10 wants 9 to 14 going forward and 11 down to 6 going backward; direction 0 counts as
// forward.
void Reader::wanted_pages(std::vector<std::int64_t>& out) const {
  out.clear();
  if (frames_ == 0) return;
  // Pages count from the start of the sample, so this one may still hold the last frames of the
  // head.
  const auto first_page = static_cast<std::int64_t>(head_frames_ / kPageFrames);
  const auto last_page = static_cast<std::int64_t>((frames_ - 1) / kPageFrames);
  for (std::size_t c = 0; c < kCursors; ++c) {
    const std::int64_t position = shared_->cursor_positions[c].load(std::memory_order_relaxed);
    if (position < 0) continue;
    const std::int64_t direction = shared_->cursor_directions[c].load(std::memory_order_relaxed);
    const std::int64_t p = position / static_cast<std::int64_t>(kPageFrames);
    for (std::int64_t d = -1; d <= 4; ++d) {
      const std::int64_t page = direction < 0 ? p - d : p + d;
      if (page < first_page || page > last_page) continue;
      if (std::find(out.begin(), out.end(), page) != out.end()) continue;
      out.push_back(page);
    }
  }
}

// Replaces the probed slot that has gone unwanted longest. Only the reader's thread touches
// `stamp`, so it needs no atomic.
void Reader::load(std::int64_t page) {
  auto& slots = shared_->slots;
  const std::size_t n = slots.size();
  const std::size_t start = static_cast<std::size_t>(page) % n;
  Slot* victim = nullptr;
  std::uint64_t lowest = 0;
  for (std::size_t i = 0; i < kProbes; ++i) {
    Slot* s = slots[(start + i) % n].get();
    // An empty slot gets 0 and a filled one at least 1, so empty slots are taken first.
    const std::uint64_t key =
        s->page.load(std::memory_order_relaxed) < 0 ? 0 : std::max<std::uint64_t>(s->stamp, 1);
    if (!victim || key < lowest) {
      victim = s;
      lowest = key;
    }
  }
  std::span<float> left(left_.data(), kPageFrames);
  std::span<float> right(right_.data(), kPageFrames);
  // The slow read happens before the version turns odd, so the old page stays playable until the
  // copy starts.
  source_->read_engine(static_cast<std::uint64_t>(page) * kPageFrames, left, right, scratch_a_, scratch_b_);

  // The version goes, say, from 6 to 7 during the copy and to 8 after it. The release fence makes
  // a player that sees a new sample also see the odd version, and so drop what it read.
  const std::uint32_t v = victim->version.load(std::memory_order_relaxed);
  victim->version.store(v + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  victim->page.store(-1, std::memory_order_relaxed);
  for (std::size_t i = 0; i < kPageFrames; ++i) victim->left[i].store(left[i], std::memory_order_relaxed);
  if (victim->right) {
    for (std::size_t i = 0; i < kPageFrames; ++i) victim->right[i].store(right[i], std::memory_order_relaxed);
  }
  victim->page.store(page, std::memory_order_relaxed);
  victim->stamp = pass_;
  victim->version.store(v + 2, std::memory_order_release);
}

// Reads one chunk and folds it into the columns it touches, so a long scan is spread over many
// passes.
void Reader::step(Scan& scan) {
  const std::size_t n = std::min(scan.key.end - scan.position, kScanFrames);
  std::span<float> left(left_.data(), n);
  std::span<float> right(right_.data(), n);
  source_->read_engine(scan.position, left, right, scratch_a_, scratch_b_);
  const std::span<const float> r = mono_ ? std::span<const float>(left) : std::span<const float>(right);
  const std::size_t len = scan.key.end - scan.key.first;
  const std::size_t read_end = scan.position + n;
  while (scan.next_column < scan.key.columns) {
    const ColumnSpan c = column_span(scan.next_column, scan.key.columns, len);
    const std::size_t a = std::max(scan.key.first + c.first, scan.position);
    const std::size_t b = std::min(scan.key.first + c.end, read_end);
    if (a < b) {
      Range& e = scan.entries[scan.next_column];
      // Combines instead of assigning because a column can span chunks. With chunks of 100 frames,
      // column 80 to 120 takes 80 to 100 from the first and 100 to 120 from the second.
      e = combine(e, extremes(left, r, a - scan.position, b - scan.position));
    }
    // The column goes on in the next chunk, so `next_column` must stay on it.
    if (scan.key.first + c.end > read_end) break;
    ++scan.next_column;
  }
  scan.position = read_end;
}

namespace {
// A column still at its default value got no samples and becomes a flat zero. The entries are
// moved out, so the scan is spent afterwards.
std::vector<Range> finished(Scan& scan) {
  for (Range& e : scan.entries) {
    if (e == Range{}) e = Range{0.0f, 0.0f};
  }
  return std::move(scan.entries);
}
}  // namespace

// Does one round of work and returns whether there was any. Missing pages come first, then one
// chunk of the requested range, then one chunk of the overview, so playback waits for at most one
// chunk of scanning.
bool Reader::pass() {
  ++pass_;
  wanted_pages(wanted_);
  bool read_any = false;
  for (std::int64_t page : wanted_) {
    if (Slot* s = shared_->find(page)) {
      // Refreshing the stamp keeps a page still in demand from looking like the oldest one in
      // `load`.
      s->stamp = pass_;
      continue;
    }
    load(page);
    read_any = true;
  }
  if (read_any) return true;

  std::optional<ReduceKey> request;
  {
    std::lock_guard lock(shared_->request_lock);
    // Copied out so that the scan below runs without holding the lock that `reduce` needs.
    request = shared_->request;
  }
  if (request) {
    // A different key drops the half-finished scan and starts over for the new range.
    if (!request_ || request_->key != *request) request_.emplace(*request);
    if (!request_->done()) step(*request_);
    if (request_->done()) {
      const ReduceKey key = request_->key;
      std::vector<Range> columns = finished(*request_);
      request_.reset();
      {
        std::lock_guard lock(shared_->results_lock);
        auto& results = shared_->results;
        // Keeps one result per key, since `reduce` stops at the first match.
        std::erase_if(results, [&](const auto& r) { return r.first == key; });
        results.emplace_back(key, std::move(columns));
        while (results.size() > kMaxResults) results.pop_front();
      }
      std::lock_guard lock(shared_->request_lock);
      // `reduce` may have stored another key during the scan, and that request must survive.
      if (shared_->request == key) shared_->request.reset();
    }
    return true;
  }
  if (!overview_done_) {
    step(overview_);
    if (overview_.done()) {
      shared_->overview = finished(overview_);
      overview_done_ = true;
      // Must follow the write to `overview`, because `reduce` reads it unlocked once it sees this
      // flag.
      shared_->overview_ready.store(true, std::memory_order_release);
    }
    return true;
  }
  return false;
}

}  // namespace vesk::sample
