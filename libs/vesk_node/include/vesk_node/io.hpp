#pragma once
// What a node sees of the runtime during one `process` call: its slots in the buffer pool
// (`NodeIo`) and the read-only facts of the block (`BlockContext`).
//
// Slot layout: slot s occupies 2 × stride floats from pool + s × stride × 2, the left channel
// first (stride: `slot_stride` of the pool's width). Slot 0 is the shared silence slot: an input that nothing feeds is bound to it, no output
// ever is. A node reads and writes only the first `frames` floats of each channel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk {

namespace io_detail {
// The fatal stops of `NodeIo`'s checks, out of line.
[[noreturn, gnu::cold]] void output_taken_twice(size_t i) noexcept;
[[noreturn, gnu::cold]] void out_of_bounds(const char* what, size_t i, size_t len) noexcept;
}  // namespace io_detail

// The two channels of one slot, `frames` long.
struct SlotOut {
  std::span<float> left;
  std::span<float> right;
};
struct SlotIn {
  std::span<const float> left;
  std::span<const float> right;
};

// The floats from one channel's start to the next for slots `frames` wide: the width rounded up
// to whole cache lines, plus one more line. Without the extra line every slot of a 512-frame pool
// starts on a multiple of 4 KiB, so a kernel reading and writing the same frame of many slots
// finds them all in one set of the first-level cache and keeps evicting its own lines.
constexpr size_t slot_stride(size_t frames) noexcept { return frames == 0 ? 0 : (frames + 15) / 16 * 16 + 16; }

// A node's view of the slot pool for one `process` call. Built on the stack per step.
struct NodeIo {
  std::span<const uint32_t> inputs;   // slot of each input port, in the kind's input order
  std::span<const uint32_t> outputs;  // slot of each output port, in the kind's output order
  const float* pool_read = nullptr;   // base of the pool, for reading inputs
  float* pool_write = nullptr;        // the same base, for handing out outputs
  size_t stride = 0;                  // frames per channel in one slot
  size_t frames = 0;                  // frames in this block (never more than stride)
  uint32_t taken = 0;                 // bit i set once output i was handed out
  // Bit i set when input i holds one value through every frame of both channels, as a knob
  // between its moves does: the runtime sets it for inputs bound to slots that only its own fills
  // write, and to outputs that the module writing them marked as holding this block (`hold`). A
  // kind may then skip looking for movement; a clear bit says nothing.
  uint32_t held = 0;
  // Bit i set when nothing reads output i after this block (no cable, meter, scope or recording):
  // a kind may then leave it unwritten. A clear bit: write it.
  uint32_t unread = 0;
  // Bit i set by the kind when it wrote output i as one value through every frame of both
  // channels (a constant, a level at rest): the modules reading it see it held. A clear bit says
  // nothing.
  uint32_t holding = 0;
  // Bit i set when output i's slot holds, from before this call, one value in every frame of
  // both channels, the frames past this block's too (the runtime knows it from the output's
  // earlier holds). A kind that would fill the output with those very bits may leave it as it is
  // (`fill_output`). A clear bit says nothing.
  uint32_t kept = 0;
  // Bit i set by the kind when it wrote output i's two channels with the same bits in every frame
  // of the block (a mono source): a mix of such outputs sums one channel and copies it. A clear
  // bit says nothing.
  uint32_t twin = 0;
  // Bit i set when input i's two channels hold the same bits in every frame of the block (a mono
  // signal): the runtime sets it for inputs bound to slots whose writer marked them `twin`, mixes of
  // such slots and held values. A kind may then compute one channel for both without comparing
  // them. A clear bit says nothing.
  uint32_t alike = 0;

  // Whether input i is marked as holding one value (see `held`).
  bool holds(size_t i) const noexcept { return i < 32 && ((held >> i) & 1u) != 0; }
  // Whether input i is marked as the same on both channels (see `alike`).
  bool both_alike(size_t i) const noexcept { return i < 32 && ((alike >> i) & 1u) != 0; }
  // Whether output i is to be written (see `unread`).
  bool wanted(size_t i) const noexcept { return i >= 32 || ((unread >> i) & 1u) == 0; }
  // Whether output i's slot holds one value throughout from before this call (see `kept`).
  bool keeps(size_t i) const noexcept { return i < 32 && ((kept >> i) & 1u) != 0; }
  // Whether every input of `mask` (bit i for input i) is marked as holding one value.
  bool holds_all(uint32_t mask) const noexcept { return (held & mask) == mask; }
  // Marks output i as written with one value through every frame of both channels (see `holding`).
  void hold(size_t i) noexcept {
    if (i < 32) holding |= uint32_t{1} << i;
  }
  // Marks output i as written with the same bits in both channels (see `twin`).
  void twins(size_t i) noexcept {
    if (i < 32) twin |= uint32_t{1} << i;
  }

  // Marks output i taken and returns its two channels. Taking an output twice in one call
  // ("output {} taken twice") or past the outputs list is fatal.
  // audio thread: no lock, no allocation
  SlotOut output(size_t i) noexcept {
    if (i >= outputs.size() || i >= 32) io_detail::out_of_bounds("output", i, outputs.size());
    const uint32_t bit = uint32_t{1} << i;
    if (taken & bit) io_detail::output_taken_twice(i);
    taken |= bit;
    float* base = pool_write + size_t{outputs[i]} * stride * 2;
    return {{base, frames}, {base + stride, frames}};
  }

  // The two channels of input i (fatal past the inputs list).
  // audio thread: no lock, no allocation
  SlotIn input(size_t i) const noexcept {
    if (i >= inputs.size()) io_detail::out_of_bounds("input", i, inputs.size());
    const float* base = pool_read + size_t{inputs[i]} * stride * 2;
    return {{base, frames}, {base + stride, frames}};
  }

  // True when input i is fed (bound to a slot other than the silence slot).
  // audio thread: no lock, no allocation
  bool fed(size_t i) const noexcept {
    if (i >= inputs.size()) io_detail::out_of_bounds("input", i, inputs.size());
    return inputs[i] != 0;
  }
};

// Read-only facts of one block or sub-block.
struct BlockContext {
  size_t frames = 0;
  double beat = 0;                   // transport position at the block's first frame
  std::array<float, 16> macros{};    // eight macro values at the start, then eight at the end
  float sample_rate = 48000;
  float tempo = 120;                 // beats per minute, the transport's rate applied
  float beats_per_bar = 4;           // quarter-note beats per bar
  bool playing = false;

  // Transport position at frame i of the block (the block's beat when stopped).
  // audio thread: no lock, no allocation
  double beat_at(size_t i) const noexcept;
  // Macro `slot` (0..7) at frame i counted from 1: a linear ramp whose last frame is the end value.
  // audio thread: no lock, no allocation
  float macro_at(size_t slot, size_t i) const noexcept;
};

}  // namespace vesk
