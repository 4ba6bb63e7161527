/*
 * Walks the host's event list in order and moves audio between the host's buffers and the plan,
 * one stretch of frames at a time. A caller reads the time of the next event, renders up to it and
 * then applies it, which advances the list.
 */
#include "vesk_clap/render.hpp"

#include <algorithm>

#include "vesk_engine/runtime/block.hpp"

namespace vesk::clap {

HostEvents::HostEvents(const abi::InputEvents* list, EventTargets& to) noexcept
    : list_(list && list->size && list->get ? list : nullptr), to_(&to) {
  if (list_) size_ = list_->size(list_);
}

std::optional<uint64_t> HostEvents::next() noexcept {
  if (at_ >= size_) return std::nullopt;
  // The fetched event is kept until apply_next consumes it, so asking for its time again does not
  // call the host again.
  if (!next_) {
    next_ = list_->get(list_, at_);
    if (!next_) {
      size_ = at_;  // the list ends where the host gave nothing
      return std::nullopt;
    }
  }
  return next_->time;
}

void HostEvents::apply_next(Plan& plan) noexcept {
  if (!next()) return;
  apply_event(plan, *to_, *next_);
  next_ = nullptr;
  ++at_;
}

std::optional<InputBlock> HostInput::block(size_t offset, size_t frames) noexcept {
  // With 512 samples a side, offset 448 and 128 frames would need 576, so the answer is nullopt.
  if (offset + frames > left_.size() || offset + frames > right_.size()) return std::nullopt;
  return InputBlock{left_.subspan(offset, frames), right_.subspan(offset, frames)};
}

void HostOutput::after(const Plan& plan, size_t offset, size_t frames) noexcept {
  if (plan.outputs.empty()) {  // nothing to play: silence
    std::fill_n(left_ + offset, frames, 0.0f);
    if (right_) std::fill_n(right_ + offset, frames, 0.0f);
    return;
  }
  const auto [left, right] = master(plan, frames);
  std::copy_n(left.data(), frames, left_ + offset);
  if (right_) std::copy_n(right.data(), frames, right_ + offset);
}

}  // namespace vesk::clap
