#pragma once
// What one block does to a signal, measured away from the running patch: a fresh object of its
// kind runs alone in a `Rig` (a private slot pool with one slot per port, every input held at the
// node's setting, a test signal into the primary input, the primary output read back).
//   - `magnitude_response`: the magnitude at a list of frequencies, from an impulse response;
//   - `sweep`: the output for a ramp of input levels (a transfer curve);
//   - `harmonic_of_input`: which harmonic of a test sine the output is, if it is essentially one.
// Interface thread; every call builds its own rig and may allocate.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vesk_contract/node_record.hpp"
#include "vesk_engine/runtime/arena.hpp"
#include "vesk_engine/runtime/pool.hpp"
#include "vesk_node/node.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::analysis {

// The value an input with a knob holds in the rig, by the knob's control; nothing for the
// knob's default (or, for `sweep`, 0).
using KnobValues = std::function<std::optional<float>(uint16_t control)>;

// One object of a kind, alone, over slots `width` frames wide.
class Rig {
 public:
  // Nothing when the kind has no primary input or output, or its ports cannot be bound (more
  // outputs than a node can take). `knob_value` gives each knob input's value; `knob_default`
  // says whether an unanswered knob takes its default (else 0).
  static std::optional<Rig> build(const ModuleSpec& spec, const KnobValues& knob_value, bool knob_default,
                                  size_t width, float sample_rate);

  // The primary input, both channels, whole width.
  void hold(float value) noexcept;
  // The primary input takes the values, padded with the last (0 when empty); extra values ignored.
  void feed(std::span<const float> values) noexcept;
  // One `process` over the whole width.
  void run() noexcept;
  // The primary output's left channel over the width.
  std::span<const float> out() const noexcept;

  size_t width() const noexcept { return width_; }

 private:
  Rig() = default;

  SealedLayout layout_;
  BufferPool pool_;
  std::unique_ptr<Node> module_;
  NodeBinding binding_;
  std::vector<uint32_t> slots_;  // inputs then outputs
  BlockContext context_;
  size_t input_ = 0;   // the primary input among the inputs
  size_t output_ = 0;  // the primary output among the outputs
  size_t width_ = 0;
};

// Magnitudes at `freqs` (1.0 = unity gain), or nothing for a kind the rig cannot hold.
std::optional<std::vector<float>> magnitude_response(const ModuleSpec& spec, const NodeRecord& node,
                                                     std::span<const float> freqs, float sample_rate);

// One output value per level, or nothing for a kind the rig cannot hold.
std::optional<std::vector<float>> sweep(const ModuleSpec& spec, const KnobValues& knobs, std::span<const float> levels,
                                        float sample_rate);

struct Harmonic {
  bool yes = false;
  uint32_t number = 1;  // 1 … 64: 1 is the fundamental
  bool operator==(const Harmonic&) const = default;
};

// For a kind whose primary input is audio: whether its output is essentially one harmonic of a
// sine at sample rate ÷ 256, and which.
Harmonic harmonic_of_input(const ModuleSpec& spec, const NodeRecord& node, float sample_rate);

// `count` frequencies from `low` to `high`, evenly spaced in log frequency (bounds below 0.001
// count as 0.001).
std::vector<float> log_freqs(size_t count, float low, float high);
// `count` levels from `from` to `to`, evenly spaced.
std::vector<float> ramp(size_t count, float from, float to);

}  // namespace vesk::analysis
