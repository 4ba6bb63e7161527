#pragma once
// The audio input of the standalone application: a live input device feeding the patch's audio
// input blocks. The device is open only while the running plan holds an audio input block on the
// top grid (`Audio::sync_input`, defined in input.cpp), always at the output's rate.
//
// Captured audio travels as stereo frames through a capture ring (4096 frames) from the device's
// input callback (`capture`) to the output callback, where the `InputReader` hands the plan one
// sub-block at a time. The reader is handed the consumer end of each new capture ring through the
// hand-over ring, and gives back the one it replaces through the return ring, so that rings are
// made and freed on the interface thread only: `Audio::drain_retired` frees what came back. A
// replacement waits in the hand-over ring while the return ring is full; the reader keeps its
// current ring until the next sub-block finds room.
//
// Threads: `capture` on the device's input thread, `InputReader::block` on the output callback;
// neither takes a lock, allocates or frees. Everything else on the interface thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dorvek_audio_device/device.hpp"
#include "vesk_engine/runtime/retire.hpp"
#include "vesk_engine/runtime/ring.hpp"
#include "vesk_engine/runtime/source.hpp"

namespace vesk::gui::input {

struct StereoFrame {
  float left = 0;
  float right = 0;
};
using CaptureRing = SpscRing<StereoFrame>;
// The consumer end of a capture ring handed to the audio thread; null means: stop reading.
using Capture = std::shared_ptr<CaptureRing>;

inline constexpr size_t kCaptureFrames = 4096;
inline constexpr size_t kHandOver = 4;
inline constexpr size_t kReturns = 4;

// The two small rings between `Audio` and the reader.
struct InputRings {
  SpscRing<Capture> hand_over{kHandOver};  // Audio → reader
  SpscRing<Capture> returns{kReturns};     // reader → Audio::drain_retired
};

// Pushes the whole frames of one interleaved buffer of `channels` channels (at least 1; channel 0
// is the left, channel 1 the right, a mono device feeds both) into `ring`, dropping the rest of the
// buffer once the ring is full. Answers the frames pushed. no lock, no allocation
size_t capture(CaptureRing& ring, std::span<const float> interleaved, size_t frames, uint16_t channels) noexcept;

// The output callback's side: one sub-block of input at a time.
class InputReader final : public BlockInput {
 public:
  // Sub-blocks longer than this read nothing (half the scratch block).
  static constexpr size_t kMaxFrames = 512;
  // Frames beyond the sub-block that may stay queued; older ones are skipped.
  static constexpr size_t kQueued = 1024;

  explicit InputReader(InputRings& rings) : relay_(rings.hand_over, rings.returns) {}

  // Takes the hand-overs, then the next `frames` frames of the current capture ring (zeros where it
  // runs empty), or nothing without a ring or when `frames` exceeds 512.
  // audio thread: no lock, no allocation, no free
  std::optional<InputBlock> block(size_t offset, size_t frames) noexcept override;

  // Whether a capture ring is being read (tests).
  bool reading() const noexcept { return current_ != nullptr; }

 private:
  Retiring<Capture> relay_;
  Capture current_;
  std::array<float, 2 * kMaxFrames> scratch_{};  // left in [0, 512), right in [512, 1024)
};

// The open input: the device's name and its running stream.
struct DeviceInput {
  std::string name;
  std::unique_ptr<dorvek::audio::Stream> stream;
};

// The rate the input asks for: the output's, as an unsigned integer, saturating.
uint32_t input_rate(float output_rate) noexcept;

// Tests: called on the input thread at the entry (true) and exit (false) of every input callback.
using CaptureHook = void (*)(bool entering) noexcept;
void set_capture_hook(CaptureHook hook) noexcept;

}  // namespace vesk::gui::input
