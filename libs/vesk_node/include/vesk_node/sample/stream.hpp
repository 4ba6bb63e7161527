#pragma once
// Streamed sample data: a long file keeps only its first frames (the head) in memory; a reader thread,
// "vesk-sample-reader", pages the rest in through a PageSource into a ring of fixed-size pages around
// the positions where players report they are playing. The audio thread reads frames with a seqlock
// over atomics and counts a miss when a page is absent; it never waits. The reader also reduces the
// file to min/max columns for waveform views.
//
// Threads: `frame` and `report_cursor` run on the audio thread; `reduce` on the interface thread;
// destroying a Streamed stops and joins its reader, so it must not happen on the audio thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "vesk_node/sample/reduce.hpp"

namespace vesk::sample {

inline constexpr std::size_t kPageFrames = 16384;     // frames per ring page
inline constexpr std::size_t kMinRingPages = 16;
inline constexpr std::size_t kMaxRingPages = 16384;
inline constexpr std::size_t kCursors = 32;           // play positions remembered
inline constexpr std::size_t kProbes = 8;             // ring places a page may live in
inline constexpr std::size_t kMaxResults = 32;        // finished reductions kept
inline constexpr std::size_t kScanFrames = 65536;     // frames read per reduction step
// The reader thread's name. Linux keeps 15 bytes of a thread name, so the thread shows as
// "vesk-sample-rea".
inline constexpr std::string_view kReaderThreadName = "vesk-sample-reader";

// One stereo frame.
struct StereoFrame {
  float left = 0;
  float right = 0;
  bool operator==(const StereoFrame&) const = default;
};

// Where a streamed buffer's pages come from; the persistence layer implements it over a decoded file.
class PageSource {
 public:
  virtual ~PageSource() = default;
  // Fills left, and right unless the source is mono, with exactly left.size() frames (right.size() is
  // the same) at the engine's sample rate starting at first_frame, with zeros past the end of the
  // file. The scratch lists belong to the caller and may be grown and reused freely.
  // Called only on the sample-reader thread.
  virtual void read_engine(std::uint64_t first_frame, std::span<float> left, std::span<float> right,
                           std::vector<float>& scratch_a, std::vector<float>& scratch_b) = 0;
};

// One ring place. The reader is its only writer; `version` is odd while it writes.
struct Slot {
  explicit Slot(bool mono);  // an empty place: zeroed frames, page −1, stamp 0, version 0
  std::unique_ptr<std::atomic<float>[]> left;   // kPageFrames
  std::unique_ptr<std::atomic<float>[]> right;  // kPageFrames, or none for mono
  std::atomic<std::int64_t> page{-1};           // the page held, −1 for none
  std::uint64_t stamp = 0;                      // the reader pass that last wanted it (reader only)
  std::atomic<std::uint32_t> version{0};
};

// The frames [first, end) of the file reduced to `columns` columns.
struct ReduceKey {
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t columns = 0;
  bool operator==(const ReduceKey&) const = default;
};

// State shared by the reader thread, the players and the views.
struct Shared {
  Shared(std::size_t ring_pages, bool mono);

  // The ring place holding page, probing kProbes places from page mod ring size; none when absent.
  // audio thread: no lock, no allocation
  const Slot* find(std::int64_t page) const noexcept;
  Slot* find(std::int64_t page) noexcept;

  std::vector<std::unique_ptr<Slot>> slots;                 // the ring, fixed at creation
  std::array<std::atomic<std::int64_t>, kCursors> cursor_positions;   // frames, −1 = none
  std::array<std::atomic<std::int64_t>, kCursors> cursor_directions;  // negative = backwards
  std::atomic<std::uint64_t> cursor_counter{0};
  std::atomic<std::uint64_t> misses{0};
  std::vector<Range> overview;                              // written once by the reader, then...
  std::atomic<bool> overview_ready{false};                  // ...published here
  std::mutex request_lock;
  std::optional<ReduceKey> request;                         // under request_lock
  std::mutex results_lock;
  std::deque<std::pair<ReduceKey, std::vector<Range>>> results;  // under results_lock, oldest first
  std::atomic<bool> stop{false};
};

// Ring size: ceil(max(ring_seconds, 0) × rate / kPageFrames) pages wanted and ceil((frames − head) /
// kPageFrames) pages available, each at least 16; the smaller of the two, at most 16,384.
std::size_t ring_pages(std::size_t frames, std::size_t head_frames, float sample_rate_hz,
                       double ring_seconds);

class Reader;

class Streamed {
 public:
  // Creates the shared state and starts the reader thread. head_right is empty for mono and as long as
  // head_left otherwise; frames is the whole file's length at the engine's rate.
  static Streamed spawn(std::unique_ptr<PageSource> source, std::size_t frames, float sample_rate_hz,
                        bool mono, std::vector<float> head_left, std::vector<float> head_right,
                        double ring_seconds);

  Streamed(Streamed&&) noexcept;
  Streamed& operator=(Streamed&&) = delete;
  Streamed(const Streamed&) = delete;
  ~Streamed();  // sets stop and joins the reader (blocks: never on the audio thread)

  // The frame at index: (0, 0) past the end, the head from memory, a cached page under its version
  // check; none, counting a miss, when the page is absent or being rewritten. Mono reads left twice.
  // audio thread: no lock, no allocation
  std::optional<StereoFrame> frame(std::size_t index) const noexcept;

  // A player says where it plays: the next of the 32 cursor entries gets the position (truncated,
  // at least 0, saturating) and the direction (negative when playing backwards).
  // audio thread: no lock, no allocation
  void report_cursor(double position_frames, std::int64_t direction) const noexcept;

  // Columns from fraction `from` to fraction `to` of the file. Answers from the overview or a finished
  // result when it can (complete); otherwise asks the reader and answers what it has (not complete).
  // Interface thread.
  Reduction reduce(std::size_t columns, double from, double to) const;

  std::size_t frames() const { return frames_; }
  float sample_rate_hz() const { return sample_rate_hz_; }
  bool mono() const { return mono_; }
  std::size_t head_frames() const { return head_left_.size(); }
  std::size_t ring_size() const { return shared_->slots.size(); }
  std::uint64_t misses() const { return shared_->misses.load(std::memory_order_relaxed); }

 private:
  friend struct StreamedParts;
  Streamed() = default;

  std::vector<float> head_left_;
  std::vector<float> head_right_;
  std::shared_ptr<Shared> shared_;
  std::size_t frames_ = 0;
  std::thread reader_;
  float sample_rate_hz_ = 0;
  bool mono_ = false;
};

}  // namespace vesk::sample
