#pragma once
// A small stand-in for the runtime: a slot pool, input sources, a node run block by block, and
// its outputs recorded frame by frame.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "vesk_node/node.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::nodes::test {

// The value of an input at an absolute frame and channel (0 left, 1 right).
using Source = std::function<float(size_t frame, size_t channel)>;

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

class Rig {
 public:
  // A rig for a node with this many input and output ports.
  Rig(Node& node, size_t inputs, size_t outputs, float sample_rate = 48000, size_t stride = 512);

  // Binds an input to a source; an input left unbound reads the silence slot.
  void feed(size_t input, Source source);
  void constant(size_t input, float value);
  void unfeed(size_t input);

  // Runs `frames` more frames in blocks of at most `block`, recording every output. With
  // `guard` every `process` call runs under an allocation guard.
  void run(size_t frames, size_t block = 64, bool guard = false);

  const Stereo& out(size_t i = 0) const { return outputs_[i]; }
  // Forgets the recorded output and starts the frame count again at 0.
  void rewind();

  Node& node() { return node_; }
  float sample_rate() const { return sample_rate_; }

 private:
  Node& node_;
  float sample_rate_;
  size_t stride_;
  std::vector<Source> sources_;
  std::vector<uint32_t> input_slots_;
  std::vector<uint32_t> output_slots_;
  std::vector<float> pool_;
  std::vector<Stereo> outputs_;
  size_t position_ = 0;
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
