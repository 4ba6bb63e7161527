#pragma once
// Running a note player through the rig and reading its messages at absolute sample positions.

#include <cstddef>
#include <vector>

#include "vesk_node/note.hpp"
#include "vesk_node_testkit/rig.hpp"

namespace vesk::nodes::test {

struct Timed {
  size_t at = 0;  // absolute sample
  NoteMessage m;
};

// Renders `total` frames in blocks of `block` from the rig's current position `from`, collecting
// every message with its absolute sample.
inline std::vector<Timed> play(rig::NodeRig& r, size_t total, size_t block, size_t from = 0) {
  std::vector<Timed> out;
  for (size_t done = 0; done < total; done += block) {
    const size_t n = std::min(block, total - done);
    r.process(n);
    for (const NoteMessage& m : r.notes()) out.push_back({from + done + m.frame, m});
  }
  return out;
}

inline std::vector<Timed> of_kind(const std::vector<Timed>& all, uint32_t kind) {
  std::vector<Timed> out;
  for (const Timed& t : all)
    if (t.m.kind == kind) out.push_back(t);
  return out;
}

}  // namespace vesk::nodes::test
