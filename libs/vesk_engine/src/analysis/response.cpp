/*
 * Measures a module by running it alone: Rig::build makes the object with a buffer slot for each
 * port, and the analyses put a test signal on its primary input and read its primary output.
 * magnitude_response sends an impulse, sweep a list of levels, harmonic_of_input a sine; the first
 * and last read frequencies out of the samples through goertzel_powers. The order is build, hold
 * or feed, run, then out, since run processes whatever the input slot holds and out is a view into
 * the same pool.
 */
#include "vesk_engine/analysis/response.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dorvek_serial/fatal.hpp"
#include "vesk_node/denormal.hpp"

namespace vesk::analysis {

namespace {

constexpr size_t kResponseWidth = 256;
// Eight whole periods of kHarmonicPeriod, so the sine can be fed window after window without a
// jump at the seam, and harmonic k fits 8k whole cycles into the window.
constexpr size_t kHarmonicWidth = 2048;
constexpr size_t kHarmonicPeriod = 256;
constexpr uint32_t kHarmonics = 64;
constexpr int kWarmUpBlocks = 4;
constexpr int kMaxResponseBlocks = 32;
// The impulse response ends at the first block whose absolute sum falls below this share of the
// sum so far.
constexpr double kDecayShare = 1.0 / 1024.0;

// Two doubles side by side: each operation on a pair is the same IEEE operation on each double
// (the build contracts nothing into fused operations), so each lane's sums are the ones it would
// make alone.
using Pair = double __attribute__((vector_size(16)));
constexpr size_t kPairs = 8;
constexpr size_t kLanes = 2 * kPairs;  // frequencies summed side by side

// The powers of `x` at each of `cycles` (frequency ÷ sample rate), by the Goertzel recurrence. Each
// frequency's sums depend only on its own last two: run a group of frequencies at once, every
// sample advancing each of the group's sums, they overlap in the processor where one frequency's
// would wait on its own; each is summed exactly as alone. Two samples a step, so that the last
// two sums trade places without moves.
void goertzel_powers(std::span<const float> x, std::span<const double> cycles, std::span<double> powers) {
  // Takes the frequencies sixteen at a time; 20 of them make a group of 16 and a group of 4.
  for (size_t first = 0; first < cycles.size(); first += kLanes) {
    const size_t n = std::min(kLanes, cycles.size() - first);
    double cs[kLanes] = {};  // lanes past the list sum with 0 and are not read
    for (size_t k = 0; k < n; ++k) cs[k] = 2.0 * std::cos(2.0 * std::numbers::pi * cycles[first + k]);
    Pair c[kPairs], s1[kPairs], s2[kPairs];
    for (size_t p = 0; p < kPairs; ++p) {
      c[p] = Pair{cs[2 * p], cs[2 * p + 1]};
      s1[p] = s2[p] = Pair{0.0, 0.0};
    }
    size_t i = 0;
    for (; i + 2 <= x.size(); i += 2) {
      const double d0 = static_cast<double>(x[i]), d1 = static_cast<double>(x[i + 1]);
      const Pair in0 = {d0, d0}, in1 = {d1, d1};
#pragma GCC unroll 8
      for (size_t p = 0; p < kPairs; ++p) {
        // `b` needs both the new `a` and the old s1, so s1 is overwritten last. After the step s1
        // holds the newest sum and s2 the one before it, as the tail loop and the final power
        // expect.
        const Pair a = in0 + c[p] * s1[p] - s2[p];
        const Pair b = in1 + c[p] * a - s1[p];
        s2[p] = a;
        s1[p] = b;
      }
    }
    // Runs at most once, for the last sample of an odd-length input.
    for (; i < x.size(); ++i) {
      const double d = static_cast<double>(x[i]);
      const Pair in = {d, d};
      for (size_t p = 0; p < kPairs; ++p) {
        const Pair s = in + c[p] * s1[p] - s2[p];
        s2[p] = s1[p];
        s1[p] = s;
      }
    }
    for (size_t k = 0; k < n; ++k) {
      // Lane k sits in pair k / 2 at position k % 2: k = 5 is the second double of pair 2.
      const double c1 = cs[k], a = s1[k / 2][k % 2], b = s2[k / 2][k % 2];
      // Rounding can leave a tiny negative value where the power is near zero, and the callers
      // take a square root. With 0.0 as the first argument, std::max also gives 0 for a NaN.
      powers[first + k] = std::max(0.0, a * a + b * b - c1 * a * b);
    }
  }
}

// The knob values a node record holds.
KnobValues stored(const NodeRecord& node) {
  // The function refers to `node` rather than copying it, so it must not outlive the record.
  // Rig::build calls it only while building.
  return [&node](uint16_t control) { return node.param(ControlId{control}); };
}

}  // namespace

// Gives nullopt when the spec names no primary input or output, names one that is not among its
// ports, or has no maker. `knob_default` decides what a knob without a value gets: its own
// default, or 0.
std::optional<Rig> Rig::build(const ModuleSpec& spec, const KnobValues& knob_value, bool knob_default, size_t width,
                              float sample_rate) {
  if (!spec.primary_in || !spec.primary_out || !spec.make) return std::nullopt;
  std::vector<const PortSpec*> inputs;
  std::vector<const PortSpec*> outputs;
  // Splits the ports by direction but keeps their order, so an index into `inputs` or `outputs` is
  // also the port's place within its part of the binding.
  for (const PortSpec& p : spec.ports) (p.dir == PortDir::Input ? inputs : outputs).push_back(&p);
  const auto find = [](const std::vector<const PortSpec*>& ports, std::string_view name) -> std::optional<size_t> {
    for (size_t i = 0; i < ports.size(); ++i)
      if (ports[i]->name == name) return i;
    return std::nullopt;
  };
  const auto input = find(inputs, *spec.primary_in);
  const auto output = find(outputs, *spec.primary_out);
  if (!input || !output) return std::nullopt;

  Rig rig;
  Arena arena;
  std::vector<uint32_t> refs;
  // One reference per port, inputs first. Ports in, out, cutoff give inputs {in, cutoff} at 0 and
  // 1, and the output at 2.
  for (size_t i = 0; i < inputs.size() + outputs.size(); ++i) refs.push_back(arena.shared++);
  const auto binding = arena.bind(refs, 0, static_cast<uint32_t>(inputs.size()), static_cast<uint32_t>(inputs.size()),
                                  static_cast<uint32_t>(outputs.size()));
  if (!binding) return std::nullopt;
  auto slots = arena.table(refs, 0);
  if (!slots) return std::nullopt;
  rig.layout_ = arena.seal({}, width);
  rig.pool_ = BufferPool(rig.layout_.slots, width);
  rig.binding_ = *binding;
  rig.slots_ = std::move(*slots);
  rig.input_ = *input;
  rig.output_ = *output;
  rig.width_ = width;

  for (size_t i = 0; i < inputs.size(); ++i) {
    const PortSpec& port = *inputs[i];
    // A port without a knob rests at its unfed value. With a knob, that value is not used: the
    // given value wins, then the default if allowed, then 0.
    float value = port.unfed;
    if (port.knob) {
      const std::optional<float> set = knob_value ? knob_value(port.knob->control) : std::nullopt;
      value = set.value_or(knob_default ? port.knob->default_value : 0.0f);
    }
    rig.pool_.fill_slot(rig.slots_[i], value);
  }

  rig.module_ = spec.make();
  // Structural knobs are settings of the object itself, given as a compile gives them.
  for (const PortSpec* port : inputs)
    if (port->knob && port->knob->modulation == Modulation::Structural) {
      const std::optional<float> set = knob_value ? knob_value(port->knob->control) : std::nullopt;
      rig.module_->configure(port->knob->control, set.value_or(knob_default ? port->knob->default_value : 0.0f));
    }

  // A fixed, stopped transport. run() does not advance it, so every window is processed at beat 0.
  rig.context_.frames = width;
  rig.context_.beat = 0;
  rig.context_.macros = {};
  rig.context_.sample_rate = sample_rate;
  rig.context_.tempo = 120.0f;
  rig.context_.beats_per_bar = 4.0f;
  rig.context_.playing = false;
  return rig;
}

// The value stays in the slot over later runs until the next hold or feed.
void Rig::hold(float value) noexcept { pool_.fill_slot(slots_[input_], value); }

// Writes the same values to both channels. A list shorter than the window is continued with its
// last value, a longer one is cut, and an empty one gives zeros.
void Rig::feed(std::span<const float> values) noexcept {
  const SlotOut slot = pool_.channels(slots_[input_], width_);
  const size_t n = std::min(values.size(), width_);
  const float last = values.empty() ? 0.0f : values[n - 1];
  for (size_t i = 0; i < width_; ++i) slot.left[i] = slot.right[i] = i < n ? values[i] : last;
}

void Rig::run() noexcept {
  if (width_ > pool_.slot_frames)
    dorvek::fatal(fmt::format("window of {} inside a {}-frame view", width_, pool_.slot_frames));
  DenormalGuard guard;
  NodeIo io;
  io.inputs = std::span<const uint32_t>(slots_).subspan(binding_.inputs_start, binding_.inputs_count);
  io.outputs = std::span<const uint32_t>(slots_).subspan(binding_.outputs_start, binding_.outputs_count);
  io.pool_read = pool_.data.data();
  io.pool_write = pool_.data.data();
  io.stride = pool_.stride;
  io.frames = width_;
  module_->process(io, context_);
}

// A view into the pool, not a copy: the next run writes over it, and it ends with the rig.
std::span<const float> Rig::out() const noexcept {
  DORVEK_ASSERT(width_ <= pool_.slot_frames, "assertion failed: frames <= self.slot_frames");
  const uint32_t slot = slots_[binding_.outputs_start + output_];
  return std::span<const float>(pool_.slot_data(slot), width_);
}

// Lets the module settle on silence, sends one impulse, collects blocks until the output has
// decayed, and takes the spectrum of all of them together.
std::optional<std::vector<float>> magnitude_response(const ModuleSpec& spec, const NodeRecord& node,
                                                     std::span<const float> freqs, float sample_rate) {
  auto rig = Rig::build(spec, stored(node), true, kResponseWidth, sample_rate);
  if (!rig) return std::nullopt;
  rig->hold(0.0f);
  for (int i = 0; i < kWarmUpBlocks; ++i) rig->run();
  // The trailing zero matters: feed repeats the last value, so {0.25} alone would be a step held
  // for the whole window.
  const float impulse[] = {0.25f, 0.0f};
  rig->feed(impulse);

  std::vector<float> response;
  double total = 0;
  for (int block = 0; block < kMaxResponseBlocks; ++block) {
    rig->run();
    const std::span<const float> out = rig->out();
    response.insert(response.end(), out.begin(), out.end());
    // The impulse must sound once; left in the slot, it would be fed again with each block.
    if (block == 0) rig->hold(0.0f);
    double s = 0;
    // A non-finite sample is left out, since one NaN in `total` would make the decay test below
    // false for good.
    for (float v : out)
      if (std::isfinite(v)) s += std::fabs(static_cast<double>(v));
    total += s;
    // With sums of 1.0 and then 0.0005, the limit is about 0.00098 and the second block ends the
    // loop. A silent module never passes (0 < 0 is false) and runs all 32 blocks.
    if (s < total * kDecayShare) break;
  }

  std::vector<float> magnitudes(freqs.size(), 0.0f);
  if (response.empty()) return magnitudes;
  std::vector<double> cycles(freqs.size()), powers(freqs.size());
  for (size_t i = 0; i < freqs.size(); ++i) cycles[i] = static_cast<double>(freqs[i]) / static_cast<double>(sample_rate);
  goertzel_powers(response, cycles, powers);
  // The factor 4 undoes the 0.25 impulse: a module that passes its input through gives 0.25 · 4 =
  // 1 at every frequency.
  for (size_t i = 0; i < freqs.size(); ++i) magnitudes[i] = static_cast<float>(4.0 * std::sqrt(powers[i]));
  return magnitudes;
}

// One level per frame: the window is as wide as the list, and result i is the output at frame i. A
// knob without a value counts as 0 here, not as its default.
std::optional<std::vector<float>> sweep(const ModuleSpec& spec, const KnobValues& knobs, std::span<const float> levels,
                                        float sample_rate) {
  if (levels.empty()) return std::vector<float>{};
  auto rig = Rig::build(spec, knobs, false, levels.size(), sample_rate);
  if (!rig) return std::nullopt;
  // Warming up on the first level keeps the jump from rest to that level out of the result.
  rig->hold(levels.front());
  for (int i = 0; i < kWarmUpBlocks; ++i) rig->run();
  rig->feed(levels);
  rig->run();
  const std::span<const float> out = rig->out();
  return std::vector<float>(out.begin(), out.end());
}

Harmonic harmonic_of_input(const ModuleSpec& spec, const NodeRecord& node, float sample_rate) {
  if (!spec.primary_in) return {};
  const auto primary = std::find_if(spec.ports.begin(), spec.ports.end(), [&spec](const PortSpec& p) {
    return p.dir == PortDir::Input && p.name == *spec.primary_in;
  });
  if (primary == spec.ports.end() || primary->signal != Signal::Audio) return {};
  auto rig = Rig::build(spec, stored(node), true, kHarmonicWidth, sample_rate);
  if (!rig) return {};

  std::vector<float> sine(kHarmonicWidth);
  for (size_t n = 0; n < kHarmonicWidth; ++n)
    sine[n] = static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(n % kHarmonicPeriod) /
                                          static_cast<double>(kHarmonicPeriod)));
  rig->feed(sine);
  // Only the last of the five windows is measured; the earlier ones let the start of the sine
  // pass.
  for (int i = 0; i < 5; ++i) rig->run();
  const std::span<const float> out = rig->out();

  double sum = 0;
  for (float v : out) sum += static_cast<double>(v) * static_cast<double>(v);
  const double power = sum / static_cast<double>(kHarmonicWidth);
  // The negated test also catches NaN, and silence would otherwise make the share test below 0 >=
  // 0, which is true.
  if (!(power > 0.0) || !std::isfinite(power)) return {};

  double cycles[kHarmonics], powers[kHarmonics];
  for (uint32_t k = 1; k <= kHarmonics; ++k) cycles[k - 1] = static_cast<double>(k) / kHarmonicPeriod;
  goertzel_powers(out, cycles, powers);
  double best = -1;
  uint32_t best_k = 1;
  for (uint32_t k = 1; k <= kHarmonics; ++k) {
    // Scales the sum back to a sine's amplitude: a full-scale sine sums to 1024 over 2048 samples,
    // and 2 · 1024 / 2048 = 1.
    const double amplitude = 2.0 * std::sqrt(powers[k - 1]) / static_cast<double>(kHarmonicWidth);
    // On equal amplitudes the higher harmonic wins.
    if (amplitude >= best) {
      best = amplitude;
      best_k = k;
    }
  }
  // A sine of amplitude A has power A²/2. The flag is true when the strongest harmonic carries at
  // least 90% of the whole output power, in which a constant offset counts too.
  return {best * best / 2.0 >= 0.9 * power, best_k};
}

// Evenly spaced in the logarithm, both ends included: 3 from 20 to 2000 gives 20, 200, 2000. Ends
// at or below zero are raised to 0.001, which has a logarithm.
std::vector<float> log_freqs(size_t count, float low, float high) {
  if (count == 0) return {};
  if (count == 1) return {low};
  const double a = std::log(std::max(static_cast<double>(low), 0.001));
  const double b = std::log(std::max(static_cast<double>(high), 0.001));
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<float>(std::exp(a + static_cast<double>(i) * (b - a) / static_cast<double>(count - 1)));
  return out;
}

std::vector<float> ramp(size_t count, float from, float to) {
  if (count == 0) return {};
  // A single point would divide by count - 1 = 0 below.
  if (count == 1) return {from};
  std::vector<float> out(count);
  const double a = from;
  const double b = to;
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<float>(a + static_cast<double>(i) * (b - a) / static_cast<double>(count - 1));
  return out;
}

}  // namespace vesk::analysis
