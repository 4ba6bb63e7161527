#pragma once
// Runs step lists (step.hpp) over one block of the buffer pool, and feedback islands sample by
// sample. Block processing builds a `StepContext` for every run: the shared run (the plan's slot
// list, module objects and states) or one voice's run (the voice's resolved slot table, its block
// of module objects, the voice set's states, its run gains and peak cell).
//
// Every run holds a `DenormalGuard`: subnormal numbers flush to zero while modules render.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vesk_engine/runtime/pool.hpp"
#include "vesk_engine/runtime/step.hpp"
#include "vesk_node/io.hpp"
#include "vesk_node/node.hpp"

namespace vesk {

struct StepContext {
  std::span<const uint32_t> slot_table;  // absolute slots: `slot_list`, or a voice's resolved copy
  std::span<const float> gains;          // the plan's `gains`, parallel to the slot table
  std::span<const std::unique_ptr<Node>> nodes;
  std::span<const NodeState> states;
  float gain_left = 1;   // run gains of `VoiceSum` steps
  float gain_right = 1;
  float* peak = nullptr;  // receives the peak of `VoiceSum` contributions (voice runs)
  uint32_t voice_base = 0;  // resolves the references stored in steps
  bool zero_settled = false;  // clear a settled module's outputs again (voice runs)

  // The context of a shared run: run gains 1, no peak, voice base 0, settled outputs left alone.
  static StepContext shared(std::span<const uint32_t> slot_list, std::span<const float> gains,
                            std::span<const std::unique_ptr<Node>> nodes, std::span<const NodeState> states) {
    return {slot_list, gains, nodes, states, 1.0f, 1.0f, nullptr, 0, false};
  }
};

// The order a shared step list runs in, worked out once when the plan is built (`group_steps`):
// groups of steps, each one step or module runs of one kind that go to the kind's batched entry
// point together. A step moves ahead only of steps it shares no slot with, where one of the two
// writes it (an island keeps its place), so every slot sees the same writes in the same order.
struct StepGroups {
  // A module run of a group of several, as the plan fixes it: the module's index and where its
  // input and output slots lie in the slot table, checked against the table and the modules when
  // the groups are made, so that running the group reads neither the step nor checks again.
  struct Run {
    uint32_t node = 0;
    uint32_t inputs = 0;  // start in the slot table
    uint32_t input_count = 0;
    uint32_t outputs = 0;
    uint32_t output_count = 0;
  };

  std::vector<uint32_t> order;  // every index of the list once
  std::vector<uint32_t> ends;   // the end of each group in `order`
  std::vector<Run> runs;        // parallel to `order`: the run of each entry of a group of several
  size_t table_size = 0;        // the slot table and modules the groups were made for
  size_t node_count = 0;
};

// The groups of `steps` as they run with `ctx` (its slot table and module objects). A step that
// names a range past the slot table or a missing module keeps its place, as an island does.
// Groups run with a context of another slot table or module count are ignored (see `run`).
// Control thread.
StepGroups group_steps(std::span<const Step> steps, const StepContext& ctx);

// Sets the read mark (`kMarkRead`) in `marks` (a pool's marks, one byte per slot) of every slot
// that a step of `steps` reads, resolved with `slot_table` and `voice_base`, island bodies (in
// `islands`) included. A range past the slot table marks every slot. Control thread.
void mark_reads(std::span<const Step> steps, std::span<const Step> islands, std::span<const uint32_t> slot_table,
                uint32_t voice_base, std::span<uint8_t> marks);

// The voice sums of one block: `clear_voice_sums` zeroes them (both channels over the view's
// frames) before any voice runs, `finish_voice_sums` writes the right channel of those whose
// voices were all added on the left alone (see `Step`'s `VoiceSum`) once their voices ran. Every
// reader of a sum runs after `finish_voice_sums`.
// audio thread: no lock, no allocation
void clear_voice_sums(const PoolView& view, std::span<const uint32_t> targets) noexcept;
void finish_voice_sums(const PoolView& view, std::span<const uint32_t> targets) noexcept;

// Whether shared module runs of one kind go to the kind's batched entry point together (`run`,
// `run_voices`). Off, every list runs step by step in its order, each module through its own
// `process`: the plain path the batched one gives the bits of. Tests switch it to run both ways.
extern bool batched_runs;

// Whether mixes add sixteen frames at a time with AVX2 (where the processor has it; the same
// operations on every frame, the same bits as without). Tests switch it to run both ways.
extern bool mix_avx2;

// Whether the runtime marks slots that modules and mixes wrote as one value through the block as
// held (`NodeIo::hold`, a mix of held sources), so that the modules reading them see them as they
// see a knob between its moves. Marked or not, the bits are the same; tests run both ways.
extern bool held_marks;

// The frame window of one whole block.
struct Block {
  size_t frames = 0;
};

// What the steps looked at while a batch is gathered did to each slot (flag bits), for one
// gathering at a time: one cell per slot number below `kSlots`, stamped with the number of the
// gathering that marked it, so that `begin` forgets everything without clearing the table.
class SlotMarks {
 public:
  static constexpr uint32_t kSlots = 16384;  // slots from here on are never marked
  // audio thread: no lock, no allocation
  void begin() noexcept {
    if (++pass_ < (1u << 24)) return;
    for (uint32_t& c : cells_) c = 0;  // the pass number ran out: forget the old passes for good
    pass_ = 1;
  }
  // The flags of `slot` in this gathering (0 when unmarked).
  // audio thread: no lock, no allocation
  uint8_t flags(uint32_t slot) const noexcept {
    return slot < kSlots && cells_[slot] >> 8 == pass_ ? static_cast<uint8_t>(cells_[slot]) : 0;
  }
  // Adds `flags` to `slot`; false, marking nothing, for a slot from `kSlots` on.
  // audio thread: no lock, no allocation
  bool mark(uint32_t slot, uint8_t flags) noexcept {
    if (slot >= kSlots) return false;
    uint32_t& c = cells_[slot];
    c = (c >> 8 == pass_ ? c : pass_ << 8) | flags;
    return true;
  }

 private:
  uint32_t cells_[kSlots] = {};
  uint32_t pass_ = 0;
};

class Executor {
 public:
  // Voices of one set whose module runs go to a kind's batched entry point in one call.
  static constexpr size_t kBatch = 32;
  // Steps of a shared run looked through for the rest of a batch.
  static constexpr size_t kLookAhead = 256;

  BlockContext context;           // what every module's `process` receives besides its buffers
  std::span<const Step> islands;  // the plan's island bodies

  SlotMarks marks;                // scratch of `run`: the slots of the steps a batch is gathered over

  // Runs `steps` over the view's frames with the result of running them in order. Module runs of
  // one node type go to the kind's batched entry point together where the steps between them allow
  // it (at most `kBatch` runs, looking up to `kLookAhead` steps ahead): the runs must not write what
  // another of them reads or writes, the steps they need (mixes, knobs, runs whose outputs they read)
  // run first, and everything else waits until after them. Register steps belong to island bodies:
  // at block level a `RegisterRun`, or a register copy without the same-frame flag, is fatal.
  // audio thread: no lock, no allocation
  void run(const PoolView& view, std::span<const Step> steps, StepContext& ctx) noexcept;
  // The same in the order of `groups`, which saves gathering batches block after block; groups
  // made for a list of another length are ignored (the list runs as `run` runs it).
  // audio thread: no lock, no allocation
  void run(const PoolView& view, std::span<const Step> steps, const StepGroups& groups, StepContext& ctx) noexcept;
  // The same over a window of the view ("window of {frames} inside a {view}-frame view" when the
  // window is wider).
  // audio thread: no lock, no allocation
  void run(Block window, const PoolView& view, std::span<const Step> steps, StepContext& ctx) noexcept;

  // Runs one voice set's body for several voices: each step over every voice (in the order given)
  // before the next step, module runs going to the kind's batched entry point (`process_voices`)
  // up to `kBatch` voices at a time. The body's steps write only their voice's slots, except
  // `VoiceSum`, which adds the voices in order, so the result is the one of running each voice's
  // context through `run` in turn.
  // audio thread: no lock, no allocation
  void run_voices(const PoolView& view, std::span<const Step> steps, std::span<StepContext> voices) noexcept;

  // Runs an island body once per frame of the view, every step acting on that frame only, with a
  // node context of one frame.
  // audio thread: no lock, no allocation
  void enter_island(const PoolView& view, std::span<const Step> body, StepContext& ctx) noexcept;
};

}  // namespace vesk
