#pragma once
// Compiled gestures: a gesture resolved against the document into frame-exact lanes (knob, cable
// depth or macro writes) and note edges, self-contained so that the audio thread plays it without
// the document, the registry or any text. Built by the gesture builder (edit/gesture_builder.hpp)
// under the gesture compiler (edit/gesture_compile.hpp), played by the gesture runner
// (gesture_runner.hpp).
//
// Clock: frames are unsigned 64-bit counts of the transport's frame clock; a gesture's `start` is a
// signed frame on that clock. Lane frames and note frames count from the gesture's start.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "vesk_contract/gesture.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_contract/sequence_space.hpp"
#include "vesk_node/vocab.hpp"

namespace vesk {

struct Plan;

// Seconds on a clock of `sample_rate` frames per second: the nearest whole frame, halves away
// from zero; negative results (and not-a-number) give 0, results past the 64-bit range saturate.
uint64_t frames_from_seconds(double seconds, double sample_rate) noexcept;

// Frames per control step: a thousandth of the rate to the nearest frame, at least 1 (48 kHz: 48,
// 44.1 kHz: 44).
uint64_t control_frames(double sample_rate) noexcept;

// A host macro slot as a lane target.
struct MacroWrite {
  uint8_t slot = 0;  // 0..7; a higher slot only ever misses
  bool operator==(const MacroWrite&) const = default;
};
// What a lane writes: a knob's live value, a cable's depth or a macro slot. Two writes are the same
// target when the case and every id match.
using LaneWrite = std::variant<ParamRef, Edge, MacroWrite>;

// A resolved target with what turns lane numbers into written values.
struct LaneTarget {
  LaneWrite write;
  Taper taper = Taper::Linear;
  float knee = 0;  // the knee of log_to_zero
  float min = 0;
  float max = 1;
  float current = 0;      // the target's value in the document now (natural units)
  bool verbatim = true;   // lane numbers are values of the target; false: offsets around `current`
  ValueSpace space = ValueSpace::Natural;  // the space of a summed lane's offsets
};

// How a lane number becomes a written value.
struct Landing {
  Taper taper = Taper::Linear;
  float knee = 0;
  float min = 0;
  float max = 1;
  float base = 0;         // the target's document value (natural units)
  float base_travel = 0;  // the travel position of `base`
  bool verbatim = true;
  ValueSpace space = ValueSpace::Natural;
  float span = 0;         // `taper_span` of the knob, computed once

  static Landing of(const LaneTarget& target);
  // The value to write for lane number x: verbatim, x is a travel position (clamped, not-a-number
  // gives 0) through the taper; summed in natural space, base + x clamped to the range; summed in
  // travel space, base_travel + x clamped to [0, 1] through the taper.
  // audio thread: no lock, no allocation
  float landed(float x) const noexcept;
  // The value a fraction f of the way from natural value a to b: verbatim, clamped to the range
  // with no taper; summed, landed.
  // audio thread: no lock, no allocation
  float natural(float a, float b, float f) const noexcept;
};

// One piece of a breakpoint or ramp lane.
struct Segment {
  uint64_t start = 0;     // frame at `from_value`
  uint64_t end = 0;       // frame at `to_value` (a ramp's last frame)
  float from_value = 0;   // natural values, or raw offsets of a summed lane
  float to_value = 0;
  float from = 0;         // the ends in interpolation space: travel when verbatim, offsets when summed
  float to = 0;
  Curve curve = Curve::Lin;
};

// A lane moving through segments; `cursor` is the segment being played.
struct SegmentsMotion {
  uint64_t cursor = 0;
  std::vector<Segment> segments;
};
// A generator lane.
struct LfoMotion {
  LfoShape shape = LfoShape::Sine;
  float center = 0;               // travel when verbatim, an offset when summed
  float depth = 0;                // travel units, natural units on a natural-summed lane
  double cycles_per_frame = 0;
  double phase = 0;               // starting phase, 0..1
};

// One lane of a compiled gesture.
struct CompiledLane {
  using Segments = SegmentsMotion;
  using Lfo = LfoMotion;

  LaneWrite write;
  std::variant<Segments, Lfo> motion;
  uint64_t start = 0;     // first frame the lane writes
  uint64_t end = 0;       // one past the last frame it writes
  Landing landing;
  float restore = 0;      // the target's value before the gesture, written back at the end
  uint32_t missed = 0;    // consecutive writes that found no target (saturating)
  bool released = false;  // ended in the current repetition

  // The value at frame P of the lane (advances a segment lane's cursor).
  // audio thread: no lock, no allocation
  float value_at(uint64_t p) noexcept;
};

// One note-on or note-off of a compiled gesture.
struct NoteEdge {
  bool on = true;
  float velocity = 0;               // 0 on note-offs
  std::optional<uint32_t> id;       // compiled gestures always set it
  uint64_t frame = 0;               // from the gesture's start
  std::optional<uint8_t> channel;   // absent for gesture notes
  uint8_t key = 60;
  bool operator==(const NoteEdge&) const = default;

  // Starts the note, or releases the notes matching its id, key and channel.
  // audio thread: no lock, no allocation
  void apply(Plan& plan) const noexcept;
};

// Sorts note edges stably by frame, a note-off before a note-on at the same frame.
void sort_note_edges(std::vector<NoteEdge>& edges);

// Shared between the playing copy on the audio thread (the only writer) and the deck's record;
// every field is one lock-free word read without a lock.
struct GestureProgress {
  std::atomic<uint64_t> elapsed_frames{0};  // frames since the gesture's start, across repetitions
  std::atomic<uint32_t> loops{0};           // completed repetitions
  std::atomic<uint32_t> dangling{0};        // bit n: lane n's last write found no target
  std::atomic<bool> finished{false};        // the gesture has ended

  uint64_t elapsed() const noexcept { return elapsed_frames.load(std::memory_order_relaxed); }
};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

struct CompiledGesture {
  static constexpr size_t kMaxLanes = 32;
  static constexpr size_t kMaxNoteEdges = 512;

  std::vector<CompiledLane> lanes;     // at most 32, in the gesture's lane order
  std::vector<NoteEdge> notes;         // at most 512, by frame, offs before ons at one frame
  LoopMode loop_mode;
  std::shared_ptr<GestureProgress> progress = std::make_shared<GestureProgress>();
  uint64_t id = 0;
  uint64_t note_cursor = 0;            // note edges already played in this repetition
  std::array<uint8_t, 128> sounding{}; // per key: notes this gesture holds down
  int64_t start = 0;                   // the audio-clock frame it begins at
  uint64_t length = 1;                 // frames of one repetition, at least 1
  uint32_t iteration = 0;              // the current repetition
  bool hold = false;                   // release "hold": ended lanes keep their value
  bool ended = false;

  // Plays frames [start, start + max(len, 1)) of the audio clock: steps into later repetitions
  // (or ends), plays the note edges due by the first frame, writes each lane once with its value at
  // the last frame, and publishes the progress.
  // audio thread: no lock, no allocation
  void apply(uint64_t start_frame, uint64_t len, Plan& plan) noexcept;
  // Ends the gesture now: restores the lanes not yet released (unless it holds), releases its
  // sounding keys, raises `finished`. Nothing when it has ended already.
  // audio thread: no lock, no allocation
  void end(Plan& plan) noexcept;
  // The first frame of the current repetition (wrapping signed arithmetic).
  int64_t repetition_start() const noexcept;

  // The repetition holding audio-clock frame `first`, found arithmetically however many passes
  // were missed: its first frame and index, whether it is a later one than the current, and
  // whether the loop mode ends the gesture before it.
  struct Position {
    int64_t start = 0;
    uint32_t iteration = 0;
    bool entered = false;
    bool ends = false;
  };
  Position locate(int64_t first) const noexcept;
};

// The element of the gesture-command ring: a gesture to start (owned), an id to cancel, or clear.
struct GestureMsg {
  enum class Kind : uint8_t { Start, Cancel, Clear };
  Kind kind = Kind::Clear;
  std::unique_ptr<CompiledGesture> gesture;  // Start
  uint64_t id = 0;                           // Cancel

  static GestureMsg start(std::unique_ptr<CompiledGesture> g) { return {Kind::Start, std::move(g), 0}; }
  static GestureMsg cancel(uint64_t id) { return {Kind::Cancel, nullptr, id}; }
  static GestureMsg clear() { return {Kind::Clear, nullptr, 0}; }
};

}  // namespace vesk
