#pragma once
// The headless core of an audio callback (a device, a plug-in, tests): once per host buffer it
// takes new plans from the new-plan ring (handing the replaced one back through the retired-plan
// ring), drains the value rings into the running plan (parameters, cable amounts, arrays, sample
// swaps answered through the sample-returns ring, launches, notes), takes the gesture step (ended
// gestures out through the finished-gesture ring, gesture commands into its runner) between the
// two, renders the buffer through a block source that cuts sub-blocks at gesture events, and
// records the render's load. A host with more to do between the drains and the render (the
// application's controller rings and tempo lock) calls `drain` and `run` itself.
//
// The rings are made on the control thread (`CallbackRings`); the control side pushes into them
// and calls `drain_returns` to free what came back. `CallbackCore::render` runs on the audio
// thread: no lock, no allocation, no free. What it cannot hand back waits in its ring: a new plan
// while the retired-plan ring is full, a sample swap while the returns ring is full.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "vesk_contract/id.hpp"
#include "vesk_contract/telemetry/load.hpp"
#include "vesk_engine/runtime/gesture_runner.hpp"
#include "vesk_engine/runtime/live.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/retire.hpp"
#include "vesk_engine/runtime/ring.hpp"
#include "vesk_engine/runtime/source.hpp"

namespace vesk {

struct ParamWrite {
  ParamRef param;
  float value = 0;
};
struct AmountWrite {
  Edge edge;
  float amount = 0;
};
struct SampleSwap {
  ParamRef param;
  SampleBufferRef buffer;
};
// A note for the running plan: a live note on, a note off by key (and channel), an expression for
// the matching notes, or every note off.
struct NoteCommand {
  enum class Kind : uint8_t { On, Off, Expression, AllOff };
  Kind kind = Kind::On;
  NoteOn note;            // On; Off reads its key and channel
  NoteMatch match;        // Expression
  uint32_t expression = 0;
  float value = 0;
};

struct CallbackRings {
  static constexpr size_t kPlans = 8, kValues = 1024, kArrays = 128, kSamples = 64, kLaunches = 1024, kNotes = 256;

  // `array_capacity`: the array ring's, where a shell keeps more array edits between two drains
  // (a plug-in's window frames come further apart than the program's).
  explicit CallbackRings(size_t array_capacity = kArrays) : arrays(array_capacity) {}

  SpscRing<std::unique_ptr<Plan>> new_plans{kPlans};
  SpscRing<std::unique_ptr<Plan>> retired_plans{kPlans};
  SpscRing<ParamWrite> params{kValues};
  SpscRing<AmountWrite> amounts{kValues};
  SpscRing<ArrayEdit> arrays{kArrays};
  SpscRing<SampleSwap> samples{kSamples};
  SpscRing<SampleBufferRef> sample_returns{kSamples};
  SpscRing<LaunchCommand> launches{kLaunches};
  SpscRing<NoteCommand> notes{kNotes};
  GestureRings gestures;  // gesture commands (64) in, finished gestures (64) back
};

// Frees the retired plans, returned sample buffers and finished gestures; answers how many objects
// went. Control thread.
size_t drain_returns(CallbackRings& rings);

class CallbackCore {
 public:
  // Sub-blocks of a device callback are at most this long.
  static constexpr uint64_t kLimit = 512;

  CallbackCore(CallbackRings& rings, std::unique_ptr<Plan> first, std::optional<telemetry::LoadTap> load = {});

  // One host buffer: `drain`, then `run`.
  // audio thread: no lock, no allocation, no free
  void render(size_t frames, BlockInput* input, BlockSink& sink) noexcept;
  // The first half, for a host with rings of its own to drain before the render: new plans, the
  // gesture step (finished gestures out, commands in), then the value rings (parameters, cable
  // amounts, arrays, sample swaps, launches, notes).
  // audio thread: no lock, no allocation, no free
  void drain() noexcept;
  // The second half: the render through the block source, with the host's timed events when
  // there are any; the load it records covers this only.
  // audio thread: no lock, no allocation, no free
  void run(size_t frames, BlockInput* input, BlockSink& sink, BlockEvents* events = nullptr) noexcept;

  // The running plan (tests and the thread that owns the core).
  Plan& plan() noexcept { return *plan_; }
  // The gesture runner, made for the first plan's sample rate.
  GestureRunner& gestures() noexcept { return gestures_; }

 private:
  void take_plans() noexcept;
  void drain_values() noexcept;

  CallbackRings* rings_;
  std::unique_ptr<Plan> plan_;
  Retiring<std::unique_ptr<Plan>> plans_;
  std::optional<telemetry::LoadTap> load_;
  GestureRunner gestures_;
};

}  // namespace vesk
