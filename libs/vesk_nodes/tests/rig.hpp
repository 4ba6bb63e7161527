#pragma once
// The node rig by position: a node run block by block with sources fed into its inputs by index
// and its outputs recorded frame by frame, for building blocks of no kind and the kind table.

#include <cstddef>
#include <functional>
#include <string>
#include <memory>
#include <string_view>
#include <vector>

#include "vesk_node/node.hpp"
#include "vesk_node/spec.hpp"
#include "vesk_node_testkit/rig.hpp"

namespace vesk::nodes::test {

// The value of an input at an absolute frame and channel (0 left, 1 right).
using Source = rig::Feed;

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

class Rig {
 public:
  // A rig for a node with this many input and output ports.
  Rig(Node& node, size_t inputs, size_t outputs, float sample_rate = 48000, size_t stride = 512)
      : rig_(node, inputs, outputs, stride, sample_rate), sample_rate_(sample_rate) {}

  // Binds an input to a source; an input left unbound reads the silence slot.
  void feed(size_t input, Source source) { rig_.feed(std::to_string(input), std::move(source)); }
  // One value into an input, marked as held through every block (as the runtime marks a knob).
  void constant(size_t input, float value) { rig_.hold(std::to_string(input), value); }
  void unfeed(size_t input) { rig_.unfeed(std::to_string(input)); }

  // Runs `frames` more frames in blocks of at most `block`, recording every output. With
  // `guard` every `process` call runs under an allocation guard.
  void run(size_t frames, size_t block = 64, bool guard = false) { rig_.run(frames, block, guard); }

  Stereo out(size_t i = 0) const {
    return {rig_.recorded_left(std::to_string(i)), rig_.recorded_right(std::to_string(i))};
  }
  // Whether a block so far returned with the vector registers' upper halves in use.
  bool left_upper_halves_in_use() const noexcept { return rig_.left_upper_halves_in_use(); }
  // Whether the node marked output i's two channels as alike in the last block.
  bool twinned(size_t i) const { return rig_.twinned(std::to_string(i)); }
  // Whether the node is told which inputs hold one value through each block (on at first).
  void set_held_marks(bool on) noexcept { rig_.set_held_marks(on); }
  // Forgets the recorded output and starts the frame count again at 0.
  void rewind() { rig_.rewind(); }

  Node& node() { return rig_.node(); }
  float sample_rate() const { return sample_rate_; }

 private:
  rig::NodeRig rig_;
  float sample_rate_;
};

// A node of a kind with a rig whose knob inputs read their knob defaults.
struct KindRig {
  std::unique_ptr<Node> node;
  std::unique_ptr<Rig> rig;
};
KindRig rig_for(const ModuleSpec& spec, size_t extra_inputs = 0, size_t extra_outputs = 0,
                float sample_rate = 48000);
// The input position of a port, by name.
size_t input_index(const ModuleSpec& spec, std::string_view name);

// Common sources.
Source sine(float hz, float amplitude = 1.0f, float sample_rate = 48000);
Source stereo(float left, float right);

}  // namespace vesk::nodes::test
