// The binding activity lights.

#include "vesk_midi/pulse.hpp"

#include <chrono>
#include <utility>

namespace vesk::midi {

std::uint64_t pulse_clock() noexcept {
  using Clock = std::chrono::steady_clock;
  // Set by the first call and shared by later ones, so stamps are microseconds since then.
  static const Clock::time_point epoch = Clock::now();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - epoch).count();
  // The added 1 keeps real stamps above 0, which pulse_strength reads as never hit.
  return std::uint64_t(us < 0 ? 0 : us) + 1;
}

// stamps_ is sized from addresses_ after the move, so addresses_ must be declared before stamps_
// in the class.
OscHits::OscHits(std::vector<std::string> addresses)
    : addresses_(std::move(addresses)), stamps_(std::make_unique<PulseStamp[]>(addresses_.size())) {
  for (std::size_t i = 0; i < addresses_.size(); ++i) stamps_[i].store(0, std::memory_order_relaxed);
}

// No value means the address is not in the table; a stamp of 0 means it is there but has had no
// hit.
std::optional<std::uint64_t> OscHits::stamp_of(std::string_view address) const {
  for (std::size_t i = 0; i < addresses_.size(); ++i)
    if (addresses_[i] == address) return stamp_of(i);
  return std::nullopt;
}

BindingPulse::BindingPulse() : osc_(std::make_shared<OscHits>()) {
  for (PulseStamp& s : midi_) s.store(0, std::memory_order_relaxed);
}

std::shared_ptr<BindingPulse> BindingPulse::create() { return std::make_shared<BindingPulse>(); }

void BindingPulse::adopt_osc(std::shared_ptr<const OscHits> hits) {
  std::shared_ptr<const OscHits> old;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(osc_, std::move(hits));
  }
  // `old` is released outside the lock.
}

PulseFrame BindingPulse::read() const { return read_at(pulse_clock()); }

// shared_from_this needs an object owned by a shared_ptr, which create provides. The frame holds
// its own reference to the hits, so a later adopt_osc doesn't affect it.
PulseFrame BindingPulse::read_at(std::uint64_t now) const {
  std::shared_ptr<const OscHits> hits;
  {
    std::lock_guard lock(mutex_);
    hits = osc_;
  }
  return PulseFrame(shared_from_this(), std::move(hits), now);
}

float pulse_strength(std::uint64_t stamp, std::uint64_t now) noexcept {
  if (stamp == 0) return 0.0f;
  const double age = (double(now) - double(stamp)) * 0.000001;
  if (age >= 0.5) return 0.0f;
  // Fades over half a second along a squared curve: at 0.25 s f is 0.5 and the strength 0.25. A
  // stamp later than now counts as age 0.
  const float f = float(1.0 - 2.0 * (age > 0.0 ? age : 0.0));
  return f * f;
}

float PulseFrame::strength(RowInput input, RowAction action, std::optional<std::uint16_t> source,
                           std::string_view address) const {
  if (input == RowInput::Osc) {
    const auto stamp = osc_ ? osc_->stamp_of(address) : std::nullopt;
    return stamp ? pulse_strength(*stamp, now_) : 0.0f;
  }
  if (!source || *source >= kPulseSources) return 0.0f;
  PulseLane lane = PulseLane::Knob;
  switch (action) {
    case RowAction::Launch:
    case RowAction::Scene: lane = PulseLane::Launch; break;
    case RowAction::Randomize: lane = PulseLane::Randomize; break;
    case RowAction::Take: lane = PulseLane::Take; break;
    default: break;
  }
  // One flat array holds the lanes one after another, kPulseSources stamps apiece; the range check
  // above keeps the index inside its lane.
  const auto& slot = pulse_->midi_[std::size_t(lane) * kPulseSources + *source];
  return pulse_strength(slot.load(std::memory_order_relaxed), now_);
}

}  // namespace vesk::midi
