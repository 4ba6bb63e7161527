#pragma once
// Test support, not product code: runs one node of a kind on its own, the way a compiled plan runs
// it, so that every kind can be tested before the compiler exists. The rig owns a slot pool laid
// out as the runtime's (slot 0 the silence slot), builds the `NodeIo` and `BlockContext` of each
// block, and fills the input slots as input resolution does:
//   - an input without cables reads silence (slot 0), or a constant slot when its unfed value is
//     not 0; a knob input reads its knob's value;
//   - cables sum, each times its amount; a knob input maps its value and that sum through the
//     knob's taper (`KnobMap`, vesk_node/input.hpp);
//   - the pitch inputs of a kind with a tracking knob take the cable sum times the tracking
//     input's value (the oscillators' effective frequency, the filters' key input);
//   - a tail input with a fader reads its cables times the lane's knob, and silence without one;
//   - an input given a raw feed reads the feed's values as they are (what resolution would have
//     produced), for values no knob reaches and exact sample-level checks.
// The node is built and configured in the compiler's order: arrays with their defaults, the empty
// sample in every sample slot, structural knobs with their values.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_node/node.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::rig {

// Raw values of an input at a frame counted from the rig's first and a channel (0 left, 1 right).
using Feed = std::function<float(size_t frame, size_t channel)>;

class NodeRig {
 public:
  // A node of `kind` with `tail_ports` ports in its growable tail, run in blocks of at most
  // `max_frames`. Knobs start at their defaults; the lane knobs of a fader tail at the template's.
  NodeRig(const Registry& registry, std::string_view kind, size_t tail_ports = 0,
          size_t max_frames = 512, float sample_rate = 48000);

  // A bare node, a building block of no kind: `inputs` inputs and `outputs` outputs, named by
  // their positions ("0", "1" …), without knobs; the node is the caller's and must outlive the rig.
  // Its outputs keep what was last written there (zero at first) instead of starting each block
  // as not-a-number.
  NodeRig(Node& node, size_t inputs, size_t outputs, size_t max_frames = 512, float sample_rate = 48000);

  Node& node() { return *node_; }
  // The kind (a rig of a kind only).
  const ModuleSpec& spec() const { return *spec_; }
  // The block facts; `frames` is set by `process`, `beat` advances while playing.
  BlockContext& context() { return ctx_; }

  // The authored value of a knob (or lane fader) by control. Structural knobs are passed on to
  // the node with `configure` at once, as a rebuild would.
  void set_knob(uint16_t control, float value);
  float knob(uint16_t control) const;

  // A cable into an input port: a constant, or per-frame values (the right channel repeats the
  // left when omitted). Cables into one input sum.
  void cable(std::string_view input, float value, float amount = 1.0f);
  void cable(std::string_view input, std::vector<float> left, std::vector<float> right = {},
             float amount = 1.0f);
  void clear_cables(std::string_view input);
  // Raw values into an input, past its knob, cables and tracking; `unfeed` returns the input to
  // them.
  void feed(std::string_view input, Feed feed);
  void unfeed(std::string_view input);
  // One value into an input, past its knob, cables and tracking, marked as held (as the runtime
  // marks a knob between its moves); `unfeed` ends it.
  void hold(std::string_view input, float value);

  // Renders one block of `frames` (at most `max_frames`): fills the input slots, runs `process`,
  // advances the transport. Allocates nothing.
  void process(size_t frames) noexcept;
  // Renders `total` frames in blocks of `block` (at most `max_frames`), appending each output's
  // frames to its record; with `guard` every block runs under an allocation guard.
  void run(size_t total, size_t block, bool guard = false);
  // Frames rendered since construction.
  size_t position() const { return position_; }

  // The channels an output (or an input, as the node read it) held in the last block.
  std::span<const float> left(std::string_view port) const;
  std::span<const float> right(std::string_view port) const;
  std::span<const float> input_left(std::string_view input) const;
  std::span<const float> input_right(std::string_view input) const;
  // Everything an output produced since construction or the last `clear_record` (after `run`).
  const std::vector<float>& recorded_left(std::string_view output) const;
  const std::vector<float>& recorded_right(std::string_view output) const;
  void clear_record();
  // Forgets the record and counts frames from 0 again (raw feeds start over).
  void rewind();

  // The note messages queued in the last block (the outbox is emptied after each block).
  const std::vector<NoteMessage>& notes() const { return notes_; }

  // Whether the node is told, as the runtime tells it, which inputs hold one value through the
  // block (`NodeIo::held`: the silent slot, knobs without cables, unfed defaults) and which are the
  // same on both channels (`NodeIo::alike`: here every input whose two channels carry the same
  // bits). On at first.
  void set_held_marks(bool on) noexcept { held_marks_ = on; }

  // Whether a `process` call so far returned with the vector registers' upper halves in use (see
  // vector_state.hpp; never where the processor cannot tell).
  bool left_upper_halves_in_use() const noexcept { return upper_dirty_; }
  // Whether the node marked an output's two channels as alike in the last block (`NodeIo::twins`).
  bool twinned(std::string_view output) const;

  // The slot of input i and output i as bound in the last block.
  uint32_t input_slot(size_t i) const { return input_slots_[i]; }
  uint32_t output_slot(size_t i) const { return output_slots_[i]; }

 private:
  struct Cable {
    std::vector<float> left, right;  // one value each when constant
    float amount = 1;
  };
  struct Input {
    std::string name;
    const PortSpec* spec = nullptr;     // nothing for a tail port
    const KnobSpec* knob = nullptr;     // a knob input
    const KnobSpec* fader = nullptr;    // a tail input with a lane knob
    uint32_t own_slot = 0;              // the slot this input uses when it is not silent
    std::vector<Cable> cables;
    Feed feed;                          // raw values, when given
    bool held = false;                  // the feed is one value (`hold`)
  };
  struct Output {
    std::string name;
    uint32_t slot = 0;
    std::vector<float> record_left, record_right;
  };

  float* slot(uint32_t s) { return pool_.data() + size_t{s} * stride_ * 2; }
  const float* slot(uint32_t s) const { return pool_.data() + size_t{s} * stride_ * 2; }
  size_t input_index(std::string_view name) const;
  size_t output_index(std::string_view name) const;
  void fill_input(size_t i, size_t frames, const float* scale) noexcept;
  void lay_out(uint32_t slots);

  const Registry* registry_ = nullptr;  // nothing for a bare node
  const ModuleSpec* spec_ = nullptr;
  const VariadicSpec* tail_ = nullptr;
  std::unique_ptr<Node> owned_;  // the node of a kind
  Node* node_ = nullptr;
  BlockContext ctx_;
  size_t stride_;
  std::vector<float> pool_;
  std::vector<float> sum_;   // scratch: two channels of cable sums
  std::vector<float> base_;  // scratch: a knob's authored value on every frame
  std::vector<Input> inputs_;
  std::vector<Output> outputs_;
  std::vector<uint32_t> input_slots_;
  uint32_t held_ = 0;  // the inputs filled with one value in the last block, bit per input
  uint32_t twin_ = 0;  // the outputs the node marked as alike in the last block, bit per output
  bool held_marks_ = true;
  bool upper_dirty_ = false;
  std::vector<uint32_t> output_slots_;
  std::vector<ParamEntry> knobs_;  // the authored knob values
  std::vector<NoteMessage> notes_;
  size_t position_ = 0;
};

}  // namespace vesk::rig
