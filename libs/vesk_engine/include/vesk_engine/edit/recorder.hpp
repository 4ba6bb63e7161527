#pragma once
// The performance recorder: knob values, cable depths and played notes of a live patch, each
// stamped with the frame of the transport's frame clock at which it happened. It serves a capture
// started and stopped directly (the agent's), and a record take armed on the transport's grid that
// starts on the next grid line and runs for a number of bars or until punched out.
//
// Threads: the interface thread, the MIDI input thread and the agent's workers call it; the audio
// thread never does (it only advances the transport's frame counter, which callers read and pass
// in). Two locks (the running recording; the armed take), never held together. While idle, every
// write and note costs one relaxed flag read.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/division.hpp"
#include "vesk_contract/id.hpp"

namespace vesk {

class Transport;

// At most this many samples (knob, cable and note samples together) per recording; later ones are
// only counted in `dropped`.
inline constexpr size_t kCaptureSampleLimit = 65536;

// What a knob or cable sample was written to: a knob (`ParamRef`) or the depth of a cable (`Edge`).
using CaptureTarget = std::variant<ParamRef, Edge>;

// The transport as arming and the rolling note buffer read it.
struct TransportSnapshot {
  std::optional<std::pair<double, double>> loop;  // loop start and end beats, while looping
  uint64_t frame = 0;      // the transport's frame counter
  double beats = 0;        // the current beat
  double bar_start = 0;    // the beat at which the current bar started
  float bar_beats = 4;     // numerator × 4 ÷ denominator
  float bpm = 120;
  float sample_rate = 0;
  bool playing = false;

  // The transport's fields read now, with the clock's rate.
  static TransportSnapshot of(const Transport& transport, float sample_rate);
  bool operator==(const TransportSnapshot&) const = default;
};

// What `start` is given.
struct CaptureRequest {
  std::optional<uint64_t> start;  // time origin; earlier events are the count-in and are ignored
  std::optional<uint64_t> stop;   // events at or after it are ignored; fixes the capture's end
  std::optional<std::vector<CaptureTarget>> targets;  // only these knobs and cables (notes pass)
  float sample_rate = 0;          // frames per second of the clock
  float max_seconds = 600;        // ceiling on a recording nobody stops
  std::optional<uint8_t> channel; // notes on another MIDI channel are ignored
  bool notes = true;              // whether played notes are recorded
  std::optional<bool> from_editor;  // true: editor moves only; false: controller moves only
};

struct ParamSample {
  uint64_t frame = 0;
  CaptureTarget target;
  float value = 0;  // the knob value in the knob's own units, or the cable depth
  bool operator==(const ParamSample&) const = default;
};

struct NoteSample {
  uint64_t frame = 0;
  float velocity = 0;  // as the caller delivered it
  uint8_t key = 0;     // MIDI key 0..127
  bool on = false;
  bool operator==(const NoteSample&) const = default;
};

// A finished recording; the caller owns it. Frames of the samples are absolute on the transport's
// frame clock; `origin` is the capture's time zero.
struct Capture {
  std::vector<ParamSample> params;
  std::vector<NoteSample> notes;
  uint64_t origin = 0;   // 0 when nothing set it
  uint64_t frames = 0;   // the capture's length from the origin
  uint64_t dropped = 0;  // samples refused by the sample ceiling
  float sample_rate = 0;
  bool clock_restarted = false;  // the audio stream was rebuilt during the capture
};

enum class CaptureError : uint8_t { AlreadyRunning, NotCapturing, NoClock };
std::string_view capture_error_text(CaptureError e);
std::string_view capture_error_debug(CaptureError e);  // "AlreadyRunning"

// One record-arm request: the user's setting plus where the take lands.
struct RecordArm {
  std::string div = "1/16";           // the grid the take is quantised onto afterwards
  LaunchQuantize quantize = LaunchQuantize::bars(1);  // when the take starts
  std::optional<uint32_t> length_bars;  // absent: runs until punched out
  std::optional<NodeId> into;         // the block the take lands in; absent for a curve take
  std::optional<uint8_t> channel;     // MIDI channel of the take's notes (0..15)
};

// The user's record-arm choice, held by the editor and the agent service (never in the document).
struct RecordArmSetting {
  std::string div = "1/16";
  LaunchQuantize quantize = LaunchQuantize::bars(1);
  std::optional<uint32_t> length_bars;

  // A take into `block`, no channel.
  RecordArm arm(NodeId block) const;
  // A curve take: no block, no channel.
  RecordArm arm_curve() const;
};

// An arm resolved against the transport.
struct ArmedRecord {
  std::optional<uint64_t> stop;  // where the take ends, when it has a length or a scheduled stop
  std::string div;
  std::optional<uint32_t> length_bars;
  uint64_t start = 0;      // the frame where the take starts
  double start_beat = 0;   // the transport beat at that frame
  double step_beats = 0;   // one step of the take's grid in beats
  std::optional<NodeId> into;
  float bpm = 0;
  float bar_beats = 0;
  float sample_rate = 0;

  // The start frame, stop frame and grid of `arm` on the transport as it stands, or the user
  // message saying why the take cannot start.
  static dorvek::Result<ArmedRecord, std::string> resolve(const RecordArm& arm, const TransportSnapshot& t);
  // The take's length in beats when it ends at `beats`: its bars when it has a length, else the
  // whole steps played since the start (rounded to the nearest, at least one step).
  double cycle_beats(double beats) const noexcept;
  // The frame that ends the take at `beats`: its stop when it has one, else the start plus the
  // cycle converted to frames.
  uint64_t punch_out(double beats) const noexcept;

  bool operator==(const ArmedRecord&) const = default;
};

class GestureRecorder {
 public:
  GestureRecorder() = default;
  GestureRecorder(const GestureRecorder&) = delete;
  GestureRecorder& operator=(const GestureRecorder&) = delete;

  // Starts a capture. `NoClock` for a sample rate that is not finite and above 0;
  // `AlreadyRunning` while one runs (it keeps running, untouched).
  dorvek::Result<dorvek::Ok, CaptureError> start(CaptureRequest request);
  // Ends the capture and hands it back (nothing when idle); also discards the armed take.
  std::optional<Capture> stop();
  // Ends an armed take: the take and its capture. Nothing when no take is armed (a running
  // capture then keeps running).
  std::optional<std::pair<ArmedRecord, Capture>> stop_record();
  // Discards the recording and the armed take.
  void cancel();

  // Resolves the arm and starts its recording (from the start frame, to the stop frame, controller
  // moves and notes only); the resolved take, or the message why it did not start.
  dorvek::Result<ArmedRecord, std::string> arm(const RecordArm& arm, const TransportSnapshot& t);
  std::optional<ArmedRecord> armed() const;
  // Brings the stop of the recording (and of the armed take) to `frame`, never later than a stop
  // already set.
  void schedule_stop(uint64_t frame);
  // True once `frame` has reached the recording's stop frame.
  bool tick(uint64_t frame);

  // A knob moved in the editor; a knob moved by a mapped controller; a cable depth moved in the
  // editor. Non-finite values are never recorded.
  void param(uint64_t frame, ParamRef target, float value) { write(frame, target, true, value); }
  void controller_param(uint64_t frame, ParamRef target, float value) { write(frame, target, false, value); }
  void depth(uint64_t frame, Edge target, float value) { write(frame, target, true, value); }
  void write(uint64_t frame, const CaptureTarget& target, bool from_editor, float value);
  // One note edge from MIDI input (a channel-less note passes any channel filter).
  void note_on_stream(uint64_t frame, uint8_t key, bool on, std::optional<uint8_t> channel, float velocity);

  // Note-on samples recorded so far (0 when idle).
  size_t notes_recorded() const;
  // The audio stream was rebuilt: the running recording records nothing more.
  void clock_restarted();
  bool is_recording() const noexcept { return active_.load(std::memory_order_relaxed); }

 private:
  struct Recording {
    CaptureRequest request;
    std::optional<uint64_t> origin;
    std::vector<ParamSample> params;
    std::vector<NoteSample> notes;
    uint64_t last_frame = 0;
    uint64_t dropped = 0;
    bool clock_restarted = false;
  };
  // Steps shared by knob and note samples once the source filters passed: whether the sample at
  // `frame` is kept (false: ignored; the ceiling counts into `dropped`).
  static bool admit(Recording& r, uint64_t frame);

  mutable std::mutex recording_mutex_;
  std::optional<Recording> recording_;
  mutable std::mutex armed_mutex_;
  std::optional<ArmedRecord> armed_;
  std::atomic<bool> active_{false};
};

}  // namespace vesk
