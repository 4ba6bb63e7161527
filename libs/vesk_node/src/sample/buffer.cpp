/*
 * Holds a sample either whole in memory or behind a stream, and answers the same queries for both.
 * Each constructor sets one of `memory_` and `stream_`, and every later call picks its path by
 * which one is set. In-memory reductions read a coarse overview, built once on first need, when it
 * is fine enough, and otherwise scan the frames.
 */
#include "vesk_node/sample/buffer.hpp"

#include "dorvek_serial/fatal.hpp"

namespace vesk {

using namespace sample;

SampleBuffer::SampleBuffer(Private, InMemory memory) : memory_(std::make_unique<InMemory>(std::move(memory))) {}
SampleBuffer::SampleBuffer(Private, Streamed stream) : stream_(std::make_unique<Streamed>(std::move(stream))) {}
SampleBuffer::~SampleBuffer() = default;

// An empty `right` means mono; a stereo pair of unequal lengths is fatal.
SampleBufferRef SampleBuffer::make(std::vector<float> left, std::vector<float> right, float sample_rate_hz) {
  if (!right.empty() && right.size() != left.size()) {
    dorvek::fatal("a stereo buffer's channels must be the same length");
  }
  InMemory m;
  m.sample_rate_hz = sample_rate_hz;
  // Counted before `left` is moved from.
  m.frames = left.size();
  m.left = std::move(left);
  m.right = std::move(right);
  return std::make_shared<const SampleBuffer>(Private{}, std::move(m));
}

SampleBufferRef SampleBuffer::empty() {
  static const SampleBufferRef kEmpty = make({}, {}, 0.0f);
  return kEmpty;
}

SampleBufferRef SampleBuffer::streamed(Streamed stream) {
  return std::make_shared<const SampleBuffer>(Private{}, std::move(stream));
}

std::size_t SampleBuffer::frames() const { return memory_ ? memory_->frames : stream_->frames(); }
float SampleBuffer::sample_rate_hz() const {
  return memory_ ? memory_->sample_rate_hz : stream_->sample_rate_hz();
}
bool SampleBuffer::mono() const { return memory_ ? memory_->right.empty() : stream_->mono(); }
std::uint64_t SampleBuffer::misses() const { return memory_ ? 0 : stream_->misses(); }

// Only for in-memory buffers: `memory_` is dereferenced unchecked.
const std::vector<Range>& SampleBuffer::overview() const {
  // Const callers on several threads may arrive together; one builds, the others wait.
  std::call_once(overview_once_, [this] {
    const std::vector<float>& right = memory_->right.empty() ? memory_->left : memory_->right;
    overview_ = build_overview(memory_->left, right);
  });
  return overview_;
}

Reduction SampleBuffer::reduce(std::size_t columns, double from, double to) const {
  if (stream_) return stream_->reduce(columns, from, to);
  const std::size_t frames = memory_->frames;
  // Must precede `reduce_span`, whose `len - 1` would wrap at zero frames.
  if (columns == 0 || frames == 0) return {{}, true};
  const std::vector<Range>& ov = overview();
  // With 1000 entries and the range 0.25 to 0.75, up to 500 columns come from the overview; 501
  // need the frames.
  if (overview_suffices(ov.size(), columns, from, to)) return {reduce_overview(ov, columns, from, to), true};
  const ReduceSpan span = reduce_span(frames, columns, from, to);
  const std::vector<float>& right = memory_->right.empty() ? memory_->left : memory_->right;
  Reduction out;
  out.columns.reserve(span.columns);
  for (std::size_t i = 0; i < span.columns; ++i) {
    // Column bounds are relative to the span: 10 frames from 100 in 4 columns give column 1 frames
    // 102 to 104.
    const ColumnSpan c = column_span(i, span.columns, span.end - span.first);
    out.columns.push_back(extremes(memory_->left, right, span.first + c.first, span.first + c.end));
  }
  return out;
}

}  // namespace vesk
