#pragma once
// SampleBuffer: the immutable stereo sample data a sample slot plays, shared by reference counting
// between the sample store, the running plans and the editor's views. Either held whole in memory or
// streamed from disk (stream.hpp). Decoding files is the persistence layer's job.
//
// The last reference to a streamed buffer joins its reader thread when dropped: hand replaced
// buffers off the audio thread for freeing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vesk_node/sample/reduce.hpp"
#include "vesk_node/sample/stream.hpp"

namespace vesk {

class SampleBuffer;
// The form the sample store, plans, nodes (`Node::set_sample`) and views hold a buffer in.
using SampleBufferRef = std::shared_ptr<const SampleBuffer>;

namespace sample {
// A buffer held whole in memory. right is empty for mono.
struct InMemory {
  float sample_rate_hz = 0;
  std::size_t frames = 0;
  std::vector<float> left;
  std::vector<float> right;
};
}  // namespace sample

class SampleBuffer {
  struct Private {};

 public:
  // A buffer held in memory; an empty right list makes it mono. A right list of another non-zero
  // length is a programming fault.
  static SampleBufferRef make(std::vector<float> left, std::vector<float> right, float sample_rate_hz);
  // A new reference to the one empty buffer (rate 0, no frames) that every "no sample" points to.
  static SampleBufferRef empty();
  // A streamed buffer.
  static SampleBufferRef streamed(sample::Streamed stream);

  SampleBuffer(Private, sample::InMemory memory);
  SampleBuffer(Private, sample::Streamed stream);
  ~SampleBuffer();

  // The in-memory data, or null for a streamed buffer.
  const sample::InMemory* memory() const { return memory_.get(); }
  // The stream, or null for a buffer in memory.
  const sample::Streamed* stream() const { return stream_.get(); }

  std::size_t frames() const;
  float sample_rate_hz() const;
  bool mono() const;

  // Frame reads that found their page missing (always 0 in memory).
  std::uint64_t misses() const;

  // Columns of min/max pairs from fraction `from` to fraction `to` of the whole length (clamped to
  // 0 … 1); never more columns than frames in the span. In memory the answer is always complete.
  sample::Reduction reduce(std::size_t columns, double from, double to) const;

 private:
  const std::vector<sample::Range>& overview() const;  // built once, on first use

  std::unique_ptr<sample::InMemory> memory_;
  std::unique_ptr<sample::Streamed> stream_;
  mutable std::once_flag overview_once_;
  mutable std::vector<sample::Range> overview_;
};

}  // namespace vesk
