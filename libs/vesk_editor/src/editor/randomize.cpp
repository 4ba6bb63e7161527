/*
 * Rolls new random contents for the step lanes of sequencer blocks, in a pure part and an editor
 * part. The pure part finds the lanes of a block kind, works out how many steps play and returns
 * new values, drawing from a Stream that the caller passes in. The editor part reads the stored
 * steps, rolls them and commits each lane inside one builder transaction. Because one Stream runs
 * through all the lanes and blocks of a command, its starting state and the order of the lanes
 * decide the result.
 */
#include "vesk_editor/editor/randomize.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <fmt/format.h>

#include "dorvek_serial/siphash.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_contract/sampling.hpp"
#include "vesk_node/pattern.hpp"

namespace vesk::editor {

namespace {

// Two 64-bit hash keys, each joined from two 32-bit draws of the system's random device.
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

// Hashes a process-wide counter under keys drawn once on first use. Both are function statics, so
// initialisation is thread safe and concurrent callers get different counter values.
uint64_t Dice::fresh() {
  static const DiceKeys keys;
  static std::atomic<uint64_t> counter{0};
  // Relaxed order is enough: only the uniqueness of n matters, and no other data is published
  // through the counter.
  const uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  uint8_t bytes[sizeof n];
  std::memcpy(bytes, &n, sizeof n);
  return dorvek::siphash13(keys.k0, keys.k1, bytes);
}

namespace randomize {

// Fully determined by state, so equal states give equal sequences. The added constant is odd, so
// state passes through all 2^64 values before it repeats; the shifts and multiplications then
// scramble it. Unsigned overflow is intended here.
uint64_t Stream::next() noexcept {
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 24 bits and divides by 2^24. A float holds 24 bits exactly, so nothing rounds up
// and the result stays in [0, 1), at most 16777215/16777216.
float Stream::fraction() noexcept { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }

// A name that is a known role decides alone. Only for other names are the block's output ports
// consulted, with a pitch output winning over a gate output.
LaneKind lane_kind(const ModuleSpec& spec, std::string_view name, float min, float max) {
  LaneKind kind = LaneKind::Value;
  if (const std::optional<Role> role = role_named(name)) {
    kind = *role == Role::Pitch ? LaneKind::Pitch : *role == Role::Gate ? LaneKind::Gate : LaneKind::Value;
  } else {
    const auto plays = [&](Signal signal) {
      return std::any_of(spec.ports.begin(), spec.ports.end(),
                         [&](const PortSpec& p) { return p.dir == PortDir::Output && p.signal == signal; });
    };
    if (plays(Signal::Pitch)) kind = LaneKind::Pitch;
    else if (plays(Signal::Gate)) kind = LaneKind::Gate;
  }
  // A gate roll writes only 0 and 1, so a lane whose range reaches outside 0..1 is rolled as plain
  // values instead; a gate-named lane of 0..5 becomes Value. The negated test also catches bounds
  // that are NaN.
  if (kind == LaneKind::Gate && !(min >= 0 && max <= 1)) kind = LaneKind::Value;
  return kind;
}

// Empty for an unknown kind and for any category other than Lfo. Of the kind's arrays only those
// of Steps kind become lanes.
std::vector<StepLane> lanes_of(const Registry& registry, std::string_view kind) {
  std::vector<StepLane> lanes;
  const ModuleSpec* spec = registry.get(kind);
  if (spec == nullptr || spec->category != Category::Lfo) return lanes;
  for (const ArraySpec& a : registry.arrays(kind)) {
    if (a.kind != ArrayKind::Steps) continue;
    lanes.push_back(StepLane{a.name, a.control, a.min, a.max, a.default_values, a.cycle_knob,
                             lane_kind(*spec, a.name, a.min, a.max)});
  }
  return lanes;
}

// Without a usable knob value the whole lane plays. With 16 stored steps a knob at 8 gives 8, at
// 20 gives 16 and at 0 gives 1; an empty lane always gives 0.
size_t playing_steps(const StepLane& lane, std::optional<float> steps_knob, size_t length) {
  if (!lane.steps_knob || !steps_knob || !std::isfinite(*steps_knob)) return length;
  const float whole = round_whole(*steps_knob);
  // Handled before the cast below, since converting a negative float to size_t is undefined.
  if (whole < 1) return std::min<size_t>(1, length);
  return std::min(static_cast<size_t>(whole), length);
}

namespace {

// The bounds a value or pitch lane draws between.
std::pair<float, float> reach(const StepLane& lane, std::span<const float> playing, bool full_range) {
  if (full_range) return {lane.min, lane.max};
  // Steps that are not numbers, or not finite, say nothing about where the lane lives.
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  for (float v : playing) {
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (lo < hi) return {lo, hi};
  // Reached when the finite steps are all equal or there are none, in which case the centre is 0.
  // Drawing between equal bounds would change nothing, so the reach opens a quarter of the range
  // each way: steps all at 0.5 in a 0..1 lane draw from 0.25..0.75.
  const float centre = std::isfinite(lo) ? lo : 0.0f;
  const float quarter = (lane.max - lane.min) / 4;
  return {std::max(lane.min, centre - quarter), std::min(lane.max, centre + quarter)};
}

// One semitone in octaves, as the lanes store pitch.
constexpr float kSemitone = 1.0f / 12.0f;

}  // namespace

// Only the first playing steps are rewritten; those beyond come back as they were, and the size
// never changes. An empty lane or a zero count returns the copy without touching the stream.
std::vector<float> roll(const StepLane& lane, std::span<const float> current, size_t playing, bool full_range,
                        Stream& stream) {
  std::vector<float> out(current.begin(), current.end());
  const size_t n = std::min(playing, out.size());
  if (n == 0) return out;
  const std::span<const float> head = current.first(n);
  switch (lane.kind) {
    case LaneKind::Gate: {
      // The mean of the playing steps is the chance of each new step being on. Four ones in 16
      // steps give 0.25, so about four come up, not exactly four.
      float density = 0;
      for (float v : head) density += v;
      density /= static_cast<float>(n);
      // A lane that is all on or all off would only roll itself again, so it gets even odds. The
      // negated test also sends a NaN mean here.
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
      // Pitches are stored as float twelfths and may land a hair off a whole semitone. The small
      // tolerance keeps floor and ceil from losing the end notes.
      const float top = std::floor(hi / kSemitone + 1e-4f);
      const float bottom = std::ceil(lo / kSemitone - 1e-4f);
      if (top < bottom) {
        // No whole semitone in reach: the one nearest the low end, no draw.
        std::fill_n(out.begin(), n, round_whole(lo / kSemitone) * kSemitone);
        break;
      }
      // Both ends count: a reach of 0..1 octave has bottom 0 and top 12, so 13 notes. A fraction
      // of 0.5 then picks 6, which is pitch 0.5.
      const double count = double{top} - double{bottom} + 1;
      for (size_t i = 0; i < n; ++i) {
        const double pick = std::min(std::floor(double{stream.fraction()} * count), count - 1);
        out[i] = (bottom + static_cast<float>(pick)) * kSemitone;
      }
      break;
    }
  }
  return out;
}

}  // namespace randomize
}  // namespace vesk::editor

// ---- The editor's randomise commands ----------------------------------------------------------

namespace vesk::editor {

namespace {

std::string_view verb_of(bool full_range) { return full_range ? "randomize (full range)" : "randomize"; }

// The steps a lane holds as stored, not fitted to its steps knob: the knob says how many of them
// play, and the rest must come back untouched.
std::vector<float> stored_steps(const NodeRecord& record, const randomize::StepLane& lane) {
  const ControlId control{lane.control};
  // A sequence wins over a plain array, and the lane's defaults stand in when the record holds
  // neither.
  if (const Sequence* sequence = record.sequence(control)) return sequence_values(*sequence);
  if (const std::vector<float>* stored = record.array(control)) return *stored;
  return {lane.defaults.begin(), lane.defaults.end()};
}

}  // namespace

// Opens no transaction itself: both callers wrap it in begin and commit, so all its lanes land in
// one group. Returns the names of the lanes it rolled, empty when the block or its kind is
// unknown.
std::vector<std::string> Editor::roll_lanes(NodeId block, std::optional<ControlId> only, bool full_range,
                                            randomize::Stream& dice) {
  std::vector<std::string> rolled;
  const NodeRecord* record = builder.doc().node(block);
  if (record == nullptr || registry->get(record->kind) == nullptr) return rolled;
  // A controller's press can name a block of another grid: its lanes are written where it lives.
  const NodeId grid = record->owner.value_or(kRootId);
  const std::vector<randomize::StepLane> lanes = randomize::lanes_of(*registry, record->kind);
  for (const randomize::StepLane& lane : lanes) {
    if (only && only->value != lane.control) continue;
    record = builder.doc().node(block);  // each commit may have replaced the record
    if (record == nullptr) break;
    const std::vector<float> current = stored_steps(*record, lane);
    std::optional<float> knob;
    if (lane.steps_knob) knob = record->param(ControlId{*lane.steps_knob});
    const size_t playing = randomize::playing_steps(lane, knob, current.size());
    commit_pattern(grid, ParamRef{block, ControlId{lane.control}},
                   randomize::roll(lane, current, playing, full_range, dice));
    rolled.emplace_back(lane.name);
  }
  return rolled;
}

// The label ends in the array's name when a single lane is asked for and the registry knows it;
// otherwise it names just the block.
std::vector<std::string> Editor::randomize_node(NodeId block, std::optional<ControlId> only, bool full_range,
                                                randomize::Stream& dice) {
  std::string label = fmt::format("{} {}", verb_of(full_range), node_label(builder.doc(), block));
  if (only) {
    if (const NodeRecord* record = builder.doc().node(block))
      if (const ArraySpec* array = registry->array_spec(record->kind, only->value))
        label += fmt::format(".{}", array->name);
  }
  builder.begin(builder.author(), std::move(label));
  std::vector<std::string> rolled = roll_lanes(block, only, full_range, dice);
  (void)builder.commit();
  return rolled;
}

// All selected blocks share one transaction and one stream. Blocks without step lanes add nothing
// to the count, and a total of zero changes the status line.
void Editor::randomize_selection_with(bool full_range, randomize::Stream& dice) {
  const std::vector<NodeId> blocks = selection.nodes();
  if (blocks.empty()) {
    emit(EditorEvent::Status{"select a sequencer block to randomize"});
    return;
  }
  const std::string_view verb = verb_of(full_range);
  builder.begin(builder.author(), blocks.size() == 1
                                      ? fmt::format("{} {}", verb, node_label(builder.doc(), blocks.front()))
                                      : fmt::format("{} {}", verb, counted(blocks.size(), "block")));
  size_t lanes = 0;
  for (const NodeId block : blocks) lanes += roll_lanes(block, std::nullopt, full_range, dice).size();
  (void)builder.commit();
  emit(EditorEvent::Status{lanes == 0 ? std::string("nothing selected holds a step pattern")
                                      : fmt::format("{} \u2014 {}", verb, counted(lanes, "lane"))});
}

}  // namespace vesk::editor
