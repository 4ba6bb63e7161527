#pragma once
// Value-only changes to a running plan, without a recompile: a knob's value, a cable's amount, an
// array control's contents and the sample of a sample control. The plan's live bindings (built with
// it) lead from the document's address to the slot, gains or module objects that realise it.
//
// A knob's new value waits in `pending_params` and ramps over exactly the next block (a stepped knob
// jumps at once); a cable amount regains every mix gain whose chain passes through the cable; an
// array reaches the module, or every voice's copy of a voiced one; a sample buffer is swapped in
// and the replaced one goes back to the caller, to be released off the audio thread.
//
// Everything but `ArrayEdit::make` runs on the audio thread: no lock, no allocation, no release.
// A write to something the plan does not know is dropped and answers false.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "vesk_contract/id.hpp"
#include "vesk_engine/runtime/plan.hpp"

namespace vesk {

// Writes a knob's value: false when the plan has no such knob or the value is not finite.
bool set_param(Plan& plan, const ParamRef& param, float value) noexcept;
// Writes a cable's amount: false when the plan has no gain on that cable or the amount is not
// finite. Every gain depending on the cable becomes the product of the amounts along its chain.
bool set_edge_amount(Plan& plan, const Edge& edge, float amount) noexcept;
// Writes an array control's contents: false for an unknown control, a "notes" control, or more
// values than the control holds.
bool set_array(Plan& plan, const ParamRef& param, std::span<const float> values) noexcept;
// Swaps a sample control's buffer in. Gives back the buffer the caller must release off the audio
// thread: the previous one when the swap happened, `buffer` itself when the plan has no such control.
SampleBufferRef set_sample(Plan& plan, const ParamRef& param, SampleBufferRef buffer) noexcept;
// Whether the plan has the knob.
bool knows_param(const Plan& plan, const ParamRef& param) noexcept;

// Block processing's share of the knob ramps: `start_ramps` at the start of a block ramps every
// pending slot from the value it holds to its target over the block's frames; `settle_ramps` at
// its end fills every pending slot with its target and empties the list.
void start_ramps(Plan& plan, size_t frames) noexcept;
void settle_ramps(Plan& plan) noexcept;

// New array contents on their way to the audio thread: a fixed-size value that travels through a
// ring without allocating.
struct ArrayEdit {
  static constexpr size_t kCapacity = 64;

  std::array<float, kCapacity> data{};  // past `len`: zeros
  size_t len = 0;
  ParamRef key;

  // The message for `values`, or nothing when they are more than 64. Interface thread.
  static std::optional<ArrayEdit> make(const ParamRef& key, std::span<const float> values) noexcept;
  // The first `len` values (`len` above 64 is fatal).
  std::span<const float> values() const noexcept;
};

}  // namespace vesk
