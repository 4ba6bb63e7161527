#include "vesk_contract/telemetry/frame.hpp"

#include <cmath>

namespace vesk::telemetry {

namespace {
// Rounded half away from zero and clamped to 0..top; NaN and negatives give 0.
size_t setting_index(float setting, size_t top) noexcept {
  const float r = std::round(setting);
  if (!(r > 0.0f)) return 0;
  if (r >= static_cast<float>(top)) return top;
  return static_cast<size_t>(r);
}
}  // namespace

uint32_t scope_millis_at(float setting) noexcept {
  static constexpr uint32_t kMillis[] = {5, 10, 20, 50, 100};
  return kMillis[setting_index(setting, 4)];
}

uint32_t size_at(float setting) noexcept {
  static constexpr uint32_t kSizes[] = {512, 1024, 2048, 4096};
  return kSizes[setting_index(setting, 3)];
}

}  // namespace vesk::telemetry
