#pragma once
// `lag_delay`'s memory and its latency, shared with the tests.
//
// Adoption without copying: when a rebuilt plan replaces a `lag_delay` whose history has the same
// length, the new node takes the old node's buffers by exchanging pointers. When the length differs
// (the `history` knob changed), the new node keeps its own empty buffers and links the old node's
// buffers as earlier material: positions written before the adoption are read from them, within
// the most recent min(old, new) frames, exactly as if they had been copied. Nothing is copied on
// the audio thread and nothing is freed there: the old node (and what it still owns) is freed with
// its plan, off the audio thread; linked material is freed with the node that holds it.

#include <cstdint>
#include <memory>
#include <vector>

#include "vesk_contract/node_record.hpp"

namespace vesk::nodes::delay::lag_delay {

// The input's recent past: C = floor(96,000 · seconds) + 4,096 frames per channel, whatever the
// running sample rate. Control thread (allocates up to about 23 MB).
struct History {
  explicit History(float seconds);

  float seconds = 0;
  size_t capacity = 0;
  std::vector<float> left;
  std::vector<float> right;
};

// Buffers of an adopted node still in reach: positions in [from, until) are read from them.
struct Earlier {
  std::unique_ptr<History> history;
  int64_t until = 0;
  int64_t from = 0;
  std::unique_ptr<Earlier> next;  // what that node itself still read from earlier buffers
};

// The history length of a `history` index: 0 → 2 s, 1 → 8 s, 2 and above → 30 s.
float history_seconds(int32_t index);

// The kind's latency in frames: N − 1 for the window N of the record's `window` param (1023, 2047
// or 4095; 2047 without the param).
uint32_t latency_frames(const NodeRecord& node);

}  // namespace vesk::nodes::delay::lag_delay
