#pragma once
// Block processing: one sub-block of a `Plan` on the audio thread. In order: parameter ramps,
// released hold latches, arpeggiators, glides, macros and the node context, due launches, the
// shared steps, every sounding voice of every voice set with the set's segment, the last segment,
// then what settles for the next block (ramps, glides, module fade states), the notes modules
// emitted, and the transport's advance. Also feeding audio input into a plan and reading its
// master output.
//
// Everything here runs on the audio thread (or the thread that owns an offline plan): no lock, no
// allocation. A block above `max_block` is fatal ("block of {frames} exceeds max_block").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "vesk_engine/runtime/plan.hpp"

namespace vesk {

// Audio input for one sub-block: a left and a right channel of at least the block's length.
struct InputBlock {
  std::span<const float> left;
  std::span<const float> right;
};

// Renders one sub-block of `frames`.
void process_block(Plan& plan, size_t frames) noexcept;

// Feeds a sub-block's input: the first input slot receives it, every further input slot is
// cleared; without an input every input slot is cleared. A plan without input slots ignores it.
void feed_inputs(Plan& plan, size_t frames, const std::optional<InputBlock>& input) noexcept;
// Copies two channels of one length into input slot `index`.
void write_input(Plan& plan, size_t index, std::span<const float> left, std::span<const float> right) noexcept;
// The master output (the first output slot), `frames` long.
std::pair<std::span<const float>, std::span<const float>> master(const Plan& plan, size_t frames) noexcept;

// What `port_channels` added: the port's shared slot once, its slot once per sounding voice of
// the owning voice set (`voices` of them, possibly 0), nothing because the port has no slot, or
// nothing because the port was unread until now, so that its module may have left this block
// unwritten (the port is read, and written, from the next block on).
struct PortResult {
  enum class Kind : uint8_t { Shared, Voices, NoSlot, Unwritten };
  Kind kind = Kind::NoSlot;
  size_t voices = 0;
  bool operator==(const PortResult&) const = default;
};

// Adds a port's signal into two channels, over the shorter of `frames` and each channel's length.
PortResult port_channels(Plan& plan, NodeId node, PortId port, size_t frames, std::span<float> left,
                         std::span<float> right) noexcept;
// The voices (first, end) of the voice set that owns `node`; (0, 0) when none does.
std::pair<uint32_t, uint32_t> set_voices_of(const Plan& plan, NodeId node) noexcept;
// Whether some live voice set listens to one MIDI channel only (its channel knob at 1..16).
bool splits_streams(const Plan& plan) noexcept;

// The arpeggiator's step for one voice set in arpeggiator mode, at the transport's `beat`.
void arp_step(Plan& plan, size_t set, double beat, bool playing) noexcept;

}  // namespace vesk
