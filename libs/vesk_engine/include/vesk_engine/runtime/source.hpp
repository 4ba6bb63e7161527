#pragma once
// Turns a host buffer of any length (a device callback, a plug-in's process call, an offline
// render loop) into sub-blocks a plan can process: none longer than the plan's `max_block` or the
// source's own limit, and each ending where something must happen at an exact frame (a quantised
// launch's grid line, a scored note, a host event, a gesture event). For every sub-block: apply what is due
// (the gesture runner writes its lanes and plays its notes), feed the input, process the plan and
// hand the result to the sink.
//
// Runs on the caller's thread; takes no lock and allocates nothing.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "vesk_engine/runtime/block.hpp"
#include "vesk_engine/runtime/notes.hpp"
#include "vesk_engine/runtime/plan.hpp"

namespace vesk {

class GestureRunner;

// The input of a host buffer, one sub-block at a time.
class BlockInput {
 public:
  virtual ~BlockInput() = default;
  // The input for frames [offset, offset + frames) of the host buffer, or nothing (silence).
  virtual std::optional<InputBlock> block(size_t offset, size_t frames) noexcept = 0;
};

// Where the sub-blocks' results go.
class BlockSink {
 public:
  virtual ~BlockSink() = default;
  // After the input is fed, before the plan processes the sub-block.
  virtual void before(const Plan& plan) noexcept { (void)plan; }
  // After the plan processed frames [offset, offset + frames) of the host buffer.
  virtual void after(const Plan& plan, size_t offset, size_t frames) noexcept = 0;
};

// Scored notes of a render: note edges and expressions ordered by frame (frames counted from the
// render's start), applied at the start of the sub-block they fall in; sub-blocks end at them.
struct ScoreCursor {
  struct Edge {
    uint64_t frame = 0;
    bool on = true;
    NoteOn note;  // an off releases the notes with its id, or its key when it has none
  };
  struct Expression {
    uint64_t frame = 0;
    uint32_t note_id = 0;
    uint32_t kind = 0;
    float value = 0;
  };
  std::span<const Edge> edges;
  std::span<const Expression> expressions;
  size_t next_edge = 0;
  size_t next_expression = 0;
  uint64_t origin = 0;  // the frame of the host buffer's start
};

// Timed events of a host buffer (a plug-in host's event list), taken one at a time in their own
// order: every event due at a sub-block's start (its frame at or before it) is applied before the
// sub-block, a sub-block ends at the next event's frame, and whatever is left after the last
// sub-block (an event past the buffer) is applied after it, for a buffer of 0 frames too. An event
// behind an earlier one's frame is applied with it.
class BlockEvents {
 public:
  virtual ~BlockEvents() = default;
  // The frame of the next event not yet applied, counted from the host buffer's start; nothing
  // when none is left.
  virtual std::optional<uint64_t> next() noexcept = 0;
  // Applies that event to the plan and moves past it.
  virtual void apply_next(Plan& plan) noexcept = 0;
};

struct BlockSource {
  BlockInput* input = nullptr;    // none: nothing is fed
  ScoreCursor* score = nullptr;   // none: no scored notes
  BlockEvents* events = nullptr;  // none: no host events
  GestureRunner* gestures = nullptr;  // none: no live gestures
  uint64_t limit = std::numeric_limits<uint64_t>::max();  // the source's own largest sub-block

  // Processes a host buffer of `frames` frames (0 processes nothing, and applies every host event).
  void run(Plan& plan, size_t frames, BlockSink& sink) noexcept;
};

}  // namespace vesk
