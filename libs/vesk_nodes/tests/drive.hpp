#pragma once
// Drives one node with raw input values (no knob clamping), block by block, recording its outputs:
// what a plan does once input resolution has filled the slots. For inputs a knob cannot reach
// (a time of 0, a window past its range) and for exact sample-level checks. A view of the node
// rig: knob inputs start fed their knob defaults as raw values.

#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

#include "vesk_node/spec.hpp"
#include "vesk_node_testkit/rig.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::nodes::test {

// The value of an input at an absolute frame and channel (0 left, 1 right).
using Feed = rig::Feed;

inline Feed constant(float v) {
  return [v](size_t, size_t) { return v; };
}
inline Feed impulse(float left = 1, float right = 1, size_t at = 0) {
  return [=](size_t f, size_t c) { return f == at ? (c == 0 ? left : right) : 0.0f; };
}

class Drive {
 public:
  explicit Drive(const ModuleSpec& spec, float sample_rate = 48000, size_t stride = 512)
      : rig_(shared_registry(), spec.id, 0, stride, sample_rate) {
    for (const PortSpec& p : spec.ports)
      if (p.dir == PortDir::Input && p.knob) rig_.feed(p.name, constant(p.knob->default_value));
  }

  Node& node() { return rig_.node(); }
  BlockContext& context() { return rig_.context(); }

  // Feeds an input (by port name) raw values.
  void feed(std::string_view input, Feed f) { rig_.feed(input, std::move(f)); }

  // Runs `frames` frames in blocks of at most `block` (at most the stride); with `guard` every
  // process call runs under an allocation guard.
  void run(size_t frames, size_t block = 64, bool guard = false) { rig_.run(frames, block, guard); }

  const std::vector<float>& left(std::string_view output = "out") const { return rig_.recorded_left(output); }
  const std::vector<float>& right(std::string_view output = "out") const { return rig_.recorded_right(output); }
  size_t position() const { return rig_.position(); }

 private:
  rig::NodeRig rig_;
};

// Index of the largest |value|.
inline size_t loudest(const std::vector<float>& v) {
  size_t best = 0;
  for (size_t i = 1; i < v.size(); ++i)
    if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
  return best;
}

}  // namespace vesk::nodes::test
