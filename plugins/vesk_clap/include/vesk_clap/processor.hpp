#pragma once
// `VeskAudioProcessor`: the audio side of an active instance. The host's `activate` (main thread)
// builds it: the ring ends taken from the main-thread object, what the rings still held from
// before emptied (the macro moves kept, so that moves made while inactive reach the host), the
// patch compiled for the host's rate and largest block (held to 1 … 512 frames), the controller
// rows resolved, the effect's input list allocated. `process` (audio thread) then runs the block
// step every shell shares: the rings drained into the running plan (`CallbackCore::drain`: new
// plans, the gesture step, values, arrays, sample swaps, launches, keyboard notes), the editor's
// macro moves handed to the host as gesture-framed parameter events, the host bank copied into the
// plan's, the host's transport applied, the effect's input copied, the output port checked, and
// the buffer rendered in sub-blocks with the host's events applied at their sample times
// (`CallbackCore::run` over the block source), its load recorded. `deactivate` gives the ring ends
// back.
//
// Nothing is freed on the audio thread: a new plan waits in its ring while the returned-plan ring
// is full, a finished or refused gesture in the runner or its ring (the block step's rule); the
// main side frees what comes back.
//
// Failures: "plugin already active", the core's "document failed to compile" (activation; the
// instance stays inactive with its ring ends); "no output port", "expected f32 output buffers",
// "output channels announced without buffers" (processing; the rings were already drained).
//
// Threads: `activate` and `deactivate` on the host's main thread, taking the core's mutex for the
// compile and the controller rows; `process` and `flush` on the audio thread, no lock, no
// allocation, no free. Between the two only rings and single words pass.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_clap/clap_abi.hpp"
#include "vesk_clap/events.hpp"
#include "vesk_clap/main_thread.hpp"
#include "vesk_engine/runtime/callback.hpp"
#include "vesk_midi/mpe.hpp"
#include "vesk_midi/resolve.hpp"

namespace vesk::clap {

inline constexpr const char* kAlreadyActive = "plugin already active";
inline constexpr const char* kNoOutputPort = "no output port";
inline constexpr const char* kNotF32 = "expected f32 output buffers";
inline constexpr const char* kNoBuffers = "output channels announced without buffers";

class VeskAudioProcessor {
 public:
  // Sub-blocks are at most this long whatever the host's largest block.
  static constexpr uint32_t kBlockLimit = 512;

  // The processor over the main-thread object's ring ends, or the failure (the ends stay there).
  static dorvek::Result<std::unique_ptr<VeskAudioProcessor>, std::string> activate(VeskMainThread& main,
                                                                                   double sample_rate,
                                                                                   uint32_t max_frames);
  // The ring ends back to the main-thread object, the core inactive, the returns drained; the
  // processor is gone afterwards.
  static void deactivate(std::unique_ptr<VeskAudioProcessor> processor, VeskMainThread& main);

  // One process call: CLAP's continue status, or a failure for the host's log.
  // audio thread: no lock, no allocation, no free
  dorvek::Result<abi::ProcessStatus, const char*> process(const abi::Process& process) noexcept;
  // The parameter flush while active: the macro moves out, then the host's parameter values into
  // both banks.
  // audio thread: no lock, no allocation, no free
  void flush(const abi::InputEvents* in, const abi::OutputEvents* out) noexcept;
  // Each macro move of the editor into both banks and out to the host: a gesture begin when the
  // slot has none open, the value, and a gesture end on a release; a refused push is not retried.
  // audio thread: no lock, no allocation, no free
  void forward_macros(const abi::OutputEvents* out) noexcept;

  // The running plan (tests).
  Plan& plan() noexcept { return core_.plan(); }
  CallbackCore& core() noexcept { return core_; }
  uint32_t block_limit() const { return block_limit_; }
  const std::vector<float>& input() const { return input_; }
  const midi::CcTable& controllers() const { return cc_; }

  VeskAudioProcessor(const VeskAudioProcessor&) = delete;
  VeskAudioProcessor& operator=(const VeskAudioProcessor&) = delete;

 private:
  VeskAudioProcessor(AudioHalves halves, VeskShared& shared, std::unique_ptr<Plan> plan, midi::CcTable cc,
                     uint32_t block_limit, std::vector<float> input);

  AudioHalves halves_;
  std::shared_ptr<MacroBank> host_bank_;
  CallbackCore core_;
  midi::CcTable cc_;
  midi::MpeState mpe_;
  RecordTap record_;
  uint32_t block_limit_;
  float sample_rate_;
  std::vector<float> input_;  // the effect's: left in the first half, right in the second
  std::array<bool, 8> gesture_open_{};
};

}  // namespace vesk::clap
