/*
 * Turns the time spent on a block of frames into a load figure and hands it from a writing tap to
 * a reading cell through shared relaxed atomics, with floats stored as their bit patterns.
 */
#include "vesk_contract/telemetry/load.hpp"

#include <bit>

namespace vesk::telemetry {

Elapsed Elapsed::of(std::chrono::nanoseconds d) noexcept {
  const int64_t ns = d.count() < 0 ? 0 : d.count();
  return {static_cast<uint64_t>(ns / 1'000'000'000), static_cast<uint32_t>(ns % 1'000'000'000)};
}

std::pair<LoadTap, LoadCell> LoadTap::create() {
  auto shared = std::make_shared<LoadShared>();
  return {LoadTap(shared), LoadCell(shared)};
}

LoadTap LoadTap::writing(const LoadCell& cell) { return LoadTap(cell.shared_); }

void LoadTap::record(Elapsed elapsed, uint64_t frames, float sample_rate_hz) noexcept {
  // The negated comparison also rejects a NaN rate; either condition would leave no usable budget
  // to divide by.
  if (frames == 0 || !(sample_rate_hz > 0.0f)) return;
  const float budget_s = static_cast<float>(frames) / sample_rate_hz;
  const float elapsed_s = static_cast<float>(elapsed.seconds) + static_cast<float>(elapsed.nanos) / 1e9f;
  // 480 frames at 48000 Hz allow 0.01 s, so 5 ms of work is a load of 0.5.
  const float load = elapsed_s / budget_s;

  smoothed_ = smoothed_ + (load - smoothed_) * 0.1f;
  shared_->current.store(std::bit_cast<uint32_t>(smoothed_), std::memory_order_relaxed);
  // The only writer of `peak`: load, compare, store; the reader takes it by exchange.
  if (load > std::bit_cast<float>(shared_->peak.load(std::memory_order_relaxed)))
    shared_->peak.store(std::bit_cast<uint32_t>(load), std::memory_order_relaxed);
  if (load >= 1.0f)
    shared_->overruns.store(shared_->overruns.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

LoadCell::Reading LoadCell::read() noexcept {
  Reading r;
  r.current = std::bit_cast<float>(shared_->current.load(std::memory_order_relaxed));
  // Bit pattern 0 is 0.0f, so reading restarts the peak while overruns keep adding up.
  r.peak = std::bit_cast<float>(shared_->peak.exchange(0, std::memory_order_relaxed));
  r.overruns = shared_->overruns.load(std::memory_order_relaxed);
  return r;
}

}  // namespace vesk::telemetry
