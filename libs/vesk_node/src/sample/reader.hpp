#pragma once
// The sample reader's work, one pass at a time, apart from its thread so that tests can drive it
// step by step. Only the reader thread (or a test standing in for it) calls these.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vesk_node/sample/stream.hpp"

namespace vesk::sample {

// A reduction in progress: one entry per column, filled a step of kScanFrames frames at a time.
struct Scan {
  explicit Scan(ReduceKey key);
  std::vector<Range> entries;  // starting empty: +inf, −inf
  ReduceKey key;
  std::size_t position = 0;    // next frame to read
  std::size_t next_column = 0;
  bool done() const { return position >= key.end; }
};

class Reader {
 public:
  Reader(std::unique_ptr<PageSource> source, std::shared_ptr<Shared> shared, std::size_t frames,
         std::size_t head_frames, bool mono);

  // One pass: load the pages the cursors want; when none was read, one step of the requested
  // reduction or of the overview. False when there was nothing at all to do.
  bool pass();

  // The pages the cursors want, in order, without repeats, inside the streamed part.
  void wanted_pages(std::vector<std::int64_t>& out) const;

  std::uint64_t passes() const { return pass_; }

 private:
  void load(std::int64_t page);
  void step(Scan& scan);

  std::unique_ptr<PageSource> source_;
  std::shared_ptr<Shared> shared_;
  std::size_t frames_;
  std::size_t head_frames_;
  bool mono_;
  std::uint64_t pass_ = 0;
  std::vector<std::int64_t> wanted_;
  std::vector<float> left_;
  std::vector<float> right_;
  std::vector<float> scratch_a_;
  std::vector<float> scratch_b_;
  Scan overview_;
  bool overview_done_ = false;
  std::optional<Scan> request_;
};

// A Streamed with its reader not yet running: spawn starts `reader` on its thread; tests drive it.
struct StreamedParts {
  static StreamedParts assemble(std::unique_ptr<PageSource> source, std::size_t frames,
                                float sample_rate_hz, bool mono, std::vector<float> head_left,
                                std::vector<float> head_right, double ring_seconds);
  Streamed streamed;
  std::unique_ptr<Reader> reader;
  std::shared_ptr<Shared> shared;
};

}  // namespace vesk::sample
