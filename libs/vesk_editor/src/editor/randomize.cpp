#include "vesk_editor/editor/randomize.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>

#include "dorvek_serial/siphash.hpp"
#include "vesk_contract/sampling.hpp"

namespace vesk::editor {

namespace {

struct DiceKeys {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
  DiceKeys() {
    std::random_device device;
    k0 = (uint64_t{device()} << 32) | device();
    k1 = (uint64_t{device()} << 32) | device();
  }
};

}  // namespace

uint64_t Dice::fresh() {
  static const DiceKeys keys;
  static std::atomic<uint64_t> counter{0};
  const uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  uint8_t bytes[sizeof n];
  std::memcpy(bytes, &n, sizeof n);
  return dorvek::siphash13(keys.k0, keys.k1, bytes);
}

namespace randomize {

uint64_t Stream::next() noexcept {
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

float Stream::fraction() noexcept { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }

std::vector<StepLane> lanes_of(const Registry& registry, std::string_view kind) {
  std::vector<StepLane> lanes;
  const ModuleSpec* spec = registry.get(kind);
  if (spec == nullptr || spec->category != Category::Lfo) return lanes;
  for (const ArraySpec& a : registry.arrays(kind)) {
    if (a.kind != ArrayKind::Steps) continue;
    StepLane lane{a.name, a.control, a.min, a.max, a.default_values, a.cycle_knob, LaneKind::Value};
    if (a.min >= 0 && a.max <= 1) lane.kind = LaneKind::Gate;
    else if (a.name == "pitch") lane.kind = LaneKind::Pitch;
    lanes.push_back(lane);
  }
  return lanes;
}

size_t playing_steps(const StepLane& lane, std::optional<float> steps_knob, size_t length) {
  if (!lane.steps_knob || !steps_knob || !std::isfinite(*steps_knob)) return length;
  const float whole = round_whole(*steps_knob);
  if (whole < 1) return std::min<size_t>(1, length);
  return std::min(static_cast<size_t>(whole), length);
}

namespace {

// The bounds a value or pitch lane draws between.
std::pair<float, float> reach(const StepLane& lane, std::span<const float> playing, bool full_range) {
  if (full_range) return {lane.min, lane.max};
  const auto [lo, hi] = std::minmax_element(playing.begin(), playing.end());
  if (*lo < *hi) return {*lo, *hi};
  const float quarter = (lane.max - lane.min) / 4;
  return {std::max(lane.min, *lo - quarter), std::min(lane.max, *lo + quarter)};
}

}  // namespace

std::vector<float> roll(const StepLane& lane, std::span<const float> current, size_t playing, bool full_range,
                        Stream& stream) {
  std::vector<float> out(current.begin(), current.end());
  const size_t n = std::min(playing, out.size());
  if (n == 0) return out;
  const std::span<const float> head = current.first(n);
  switch (lane.kind) {
    case LaneKind::Gate: {
      float density = 0;
      for (float v : head) density += v;
      density /= static_cast<float>(n);
      if (full_range || !(density > 0 && density < 1)) density = 0.5f;
      for (size_t i = 0; i < n; ++i) out[i] = stream.fraction() < density ? 1.0f : 0.0f;
      break;
    }
    case LaneKind::Value: {
      const auto [lo, hi] = reach(lane, head, full_range);
      for (size_t i = 0; i < n; ++i) out[i] = lo + stream.fraction() * (hi - lo);
      break;
    }
    case LaneKind::Pitch: {
      const auto [lo, hi] = reach(lane, head, full_range);
      // The semitones in reach; a reach between two semitones lands on the one nearest its middle.
      const double first = std::ceil(double{lo} * 12 - 1e-4);
      const double last = std::floor(double{hi} * 12 + 1e-4);
      const double count = last - first + 1;
      for (size_t i = 0; i < n; ++i) {
        const float u = stream.fraction();
        double semis;
        if (count < 1) semis = std::round((double{lo} + double{hi}) * 6);
        else semis = first + std::min(std::floor(u * count), count - 1);
        out[i] = static_cast<float>(semis / 12);
      }
      break;
    }
  }
  return out;
}

}  // namespace randomize
}  // namespace vesk::editor
