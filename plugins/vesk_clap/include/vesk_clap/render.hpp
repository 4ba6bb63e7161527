#pragma once
// The block loop's three ends in a process call, for the engine's block source: the host's event
// list as its timed events (`HostEvents`), the effect's input copied out of the host's buffers
// (`HostInput`), and the output port's first two channels as its sink (`HostOutput`).
//
// Events come from the list one at a time in list order; a `get` that answers null ends the list.
//
// Threads: the audio thread, inside the process call. audio thread: no lock, no allocation

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vesk_clap/clap_abi.hpp"
#include "vesk_clap/events.hpp"
#include "vesk_engine/runtime/source.hpp"

namespace vesk::clap {

class HostEvents final : public BlockEvents {
 public:
  // `list` may be null (no events).
  HostEvents(const abi::InputEvents* list, EventTargets& to) noexcept;
  std::optional<uint64_t> next() noexcept override;
  void apply_next(Plan& plan) noexcept override;

 private:
  const abi::InputEvents* list_;
  EventTargets* to_;
  uint32_t size_ = 0;
  uint32_t at_ = 0;
  const abi::EventHeader* next_ = nullptr;  // the event at `at_`, once read
};

// The input of a whole buffer, left and right of equal length, handed out sub-block by sub-block.
class HostInput final : public BlockInput {
 public:
  HostInput(std::span<const float> left, std::span<const float> right) noexcept : left_(left), right_(right) {}
  std::optional<InputBlock> block(size_t offset, size_t frames) noexcept override;

 private:
  std::span<const float> left_, right_;
};

// The master's left into `left` and, when there is one, its right into `right`, at each
// sub-block's offset.
class HostOutput final : public BlockSink {
 public:
  HostOutput(float* left, float* right) noexcept : left_(left), right_(right) {}
  void after(const Plan& plan, size_t offset, size_t frames) noexcept override;

 private:
  float* left_;
  float* right_;
};

}  // namespace vesk::clap
