#pragma once
// The running audio of the standalone application: `Audio::start` opens the output device,
// compiles the first plan at the device's rate, makes every ring between the interface thread and
// the audio thread, and starts the output stream whose callback drains those rings and renders the
// patch. The application object owns the result and drops it (stopping the stream first) when
// audio restarts or the program ends. Without an output device there is no `Audio` and the editor
// runs alone.
//
// The output callback says where the block step (`session::block_step`, vesk_session/block.hpp)
// takes its audio, transport and events from, per device buffer: the host clock read once; the two
// MIDI-action rings (MIDI input, then OSC); the tempo-sync phase lock as the transport step, which
// moves the first frame's instant by the lock's offset; the audio input's reader; a `DeviceSink`,
// which after each sub-block tells the MIDI clock and writes the master output to the device channel
// pair route slot 0 chooses (channels 0 and 1 when the device cannot hold that pair; a one-channel
// device gets the left). Stream instants are CLOCK_MONOTONIC: the callback's entry, and that plus
// the stream latency for the first frame heard.
//
// `Audio` is the session's outlet of the running plan (vesk_session/outlet.hpp): its rings, launch
// sender and in-place index; each plan handed over brings the port names, the routing and the audio
// input into step.
//
// `start` comes in three steps, for the application to hold the shared editor's lock through the
// middle one alone: `choose_output` asks the device layer (a JACK server may keep it waiting, for
// a bounded time), `build` compiles the first plan and makes the rings and the MIDI input (it reads
// the document), `run` opens and starts the output stream, the MIDI clock sender and the input.
//
// Threads: `start` and every member run on the interface thread (under the shared editor's lock
// where they touch the document, never while they wait on the device layer). The callback runs on the device's real-time thread: it takes no
// lock and allocates and frees nothing; what it replaces leaves through the return rings and is
// freed by `drain_retired`. Stream errors go to standard error as "audio stream error: {}".

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dorvek_audio_device/device.hpp"
#include "dorvek_midi/clock.hpp"
#include "dorvek_serial/result.hpp"
#include "vesk_contract/telemetry/load.hpp"
#include "vesk_editor/shell/rig.hpp"
#include "vesk_engine/runtime/callback.hpp"
#include "vesk_engine/runtime/inplace.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_engine/runtime/probe.hpp"
#include "vesk_engine/runtime/ring.hpp"
#include "vesk_gui/input.hpp"
#include "vesk_gui/midi.hpp"
#include "vesk_gui/routing.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_link/lock.hpp"
#include "vesk_node/macro_bank.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_session/block.hpp"
#include "vesk_session/midi_action.hpp"
#include "vesk_session/outlet.hpp"

namespace vesk {
class GraphBuilder;
}
namespace vesk::gui::midi_clock {
class ClockTap;
class MidiClock;
}

namespace vesk::gui {
using session::ControllerLaunch;
using session::MidiAction;
}  // namespace vesk::gui

namespace vesk::gui::audio {

// A MIDI clock event and the stream instant (CLOCK_MONOTONIC ns) at which it is to be heard.
struct ClockStamp {
  dorvek::midi::ClockEvent event;
  int64_t instant_ns = 0;
};

// What the MIDI clock is told after each sub-block.
struct ClockChunk {
  double beats_before = 0;
  double beats_after = 0;
  uint64_t frames = 0;
  int64_t instant_ns = 0;  // when the sub-block's first frame is heard
  float sample_rate = 0;
  bool playing = false;
};

// The audio thread's side of the MIDI clock. audio thread: no lock, no allocation
class ClockTap {
 public:
  virtual ~ClockTap() = default;
  virtual void chunk(const ClockChunk& chunk) noexcept = 0;
};

// Capacities of the shell's own rings (the core's are `CallbackRings`').
inline constexpr size_t kMidiActions = 1024;
inline constexpr size_t kClockEvents = 256;
// The largest block and the voice budget of the application's compiles.
inline constexpr size_t kMaxBlock = 512;
inline constexpr size_t kVoiceBudget = 256;

// The instant `offset` frames after `instant` at `rate`; the instant itself when the sum overflows.
int64_t frame_instant(int64_t instant_ns, double offset, float rate) noexcept;

// The callback's sink: after each sub-block, the MIDI clock and the master output on the device's
// channels. Built on the stack for each buffer.
class DeviceSink final : public BlockSink {
 public:
  DeviceSink(std::span<float> interleaved, uint16_t channels, const routing::RouteTable& routes, ClockTap* clock,
             int64_t first_frame_ns, float sample_rate) noexcept
      : out_(interleaved), channels_(channels), routes_(&routes), clock_(clock), at_ns_(first_frame_ns),
        rate_(sample_rate) {}
  // The instant the buffer's first frame is heard, moved by the transport step.
  void set_first_frame(int64_t first_frame_ns) noexcept { at_ns_ = first_frame_ns; }
  void before(const Plan& plan) noexcept override;
  void after(const Plan& plan, size_t offset, size_t frames) noexcept override;

 private:
  std::span<float> out_;
  uint16_t channels_;
  const routing::RouteTable* routes_;
  ClockTap* clock_;
  int64_t at_ns_;
  float rate_;
  double beats_before_ = 0;
  bool playing_before_ = false;
};

// What the output callback owns. Made by `start` on the interface thread, then touched only by
// the callback until the stream stops.
struct Callback {
  Callback(CallbackRings& rings, std::unique_ptr<Plan> first, telemetry::LoadTap load,
           std::shared_ptr<link::LinkTiming> timing);

  // One device buffer. audio thread: no lock, no allocation
  void operator()(std::span<float> interleaved, size_t frames, const dorvek::audio::StreamInstants& at) noexcept;

  CallbackCore core;
  SpscRing<MidiAction>* midi_in = nullptr;   // the MIDI input's actions
  SpscRing<MidiAction>* osc_in = nullptr;    // the OSC input's actions
  std::shared_ptr<link::LinkTiming> timing;
  link::PhaseLock lock;
  std::shared_ptr<const routing::RouteTable> routes;
  BlockInput* input = nullptr;  // the audio input's reader; none while no input is read
  ClockTap* clock = nullptr;    // the MIDI clock's tap; none without a clock
  uint16_t channels = 2;
  float sample_rate = 48000;
};

// Everything `start` wires together.
struct StartInputs {
  GraphBuilder* builder = nullptr;                   // the editor's, under its lock
  const Registry* registry = nullptr;
  const samples::SampleSource* samples = nullptr;    // the editor's sample store
  ProbeRegistry* probes = nullptr;                   // may be null
  std::optional<std::string> output_device;          // none: the system default
  std::optional<std::string> input_device;
  std::vector<editor::shell::OutputBinding> rig;
  std::shared_ptr<MacroBank> macros;                 // the bank the plans play
  std::shared_ptr<link::LinkTiming> timing;          // tempo sync's record
  dorvek::audio::DeviceLayer* devices = nullptr;     // none: the machine's
  // Called with the device's rate before the first compile (the editor's samples follow it).
  std::function<void(float rate)> at_rate;
  // The MIDI clock: config.toml's `midi_clock_out` (none: no clock) and the MIDI service its
  // port opens on (none: the machine's).
  std::optional<std::string> clock_port;
  dorvek::midi::MidiSystem* midi = nullptr;
  // The MIDI input: its rows, port settings and capture deck; none: no MIDI input.
  std::optional<MidiStart> midi_input;
};

// The input status while the top grid holds no audio input block.
inline constexpr std::string_view kNoAudioIn = "no audio_in on the top grid \u2014 nothing is being captured";
// The status line of a stream the device layer ended: "audio stopped ({why}) — UI only".
std::string stopped_text(std::string_view why);

// The output device to open and its default configuration.
struct OutputChoice {
  dorvek::audio::Selected selected;
  dorvek::audio::StreamConfig config;
};

class Audio final : public session::Outlet {
 public:
  // Opens the device and starts the stream; the error's text on failure (nothing keeps running).
  // The three steps below, in turn.
  static dorvek::Result<std::unique_ptr<Audio>, std::string> start(const StartInputs& in);
  // The device (`in.output_device`, none: the default) and its 32-bit float configuration.
  static dorvek::Result<OutputChoice, std::string> choose_output(const std::optional<std::string>& name,
                                                                 dorvek::audio::DeviceLayer& layer);
  // The first plan at the device's rate, the rings, the routing and the MIDI input; no stream yet.
  static dorvek::Result<std::unique_ptr<Audio>, std::string> build(const StartInputs& in, const OutputChoice& output);
  // Opens and starts the output stream on the chosen device, then the MIDI clock sender on
  // `clock_port` (none: no clock) and the audio input the plan asks for.
  dorvek::Result<dorvek::Ok, std::string> run(const OutputChoice& output, const std::optional<std::string>& clock_port,
                                              dorvek::midi::MidiSystem* midi);
  // Stops the stream first, then frees what the callback owned.
  ~Audio();
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // `swap_plan` (the outlet's) hands a compiled plan to the audio thread: its in-place index, port
  // names, routing and input flag follow it. Frees what the audio thread handed back: retired
  // plans, finished gestures, sample buffers, the audio input's captures.
  size_t drain_retired() override;
  // Resolves the routing again (after a plan swap or a rig change) and publishes it.
  void reroute();
  void set_rig(std::vector<editor::shell::OutputBinding> rows);
  // Looks at the stream once a frame: a stream the device layer ended on its own is reported once.
  void watch();
  // Once, after the stream started and the layer then ended it on its own (a JACK server killed
  // under the program, a device unplugged): why, as the stream's last error said, or that the
  // device ended it.
  std::optional<std::string> take_stop();

  // The audio input (opened while the top grid holds an audio input block; input.cpp): opens or
  // closes the input device to match the plan; stops the input and tells the audio thread to stop
  // reading; a new input device setting (none: the default), closing the open one and opening
  // the new one at once.
  void sync_input();
  void close_input();
  void change_input_device(std::optional<std::string> name);
  // The open input device's name, or none.
  std::optional<std::string> input_name() const {
    return input_ ? std::optional<std::string>(input_->name) : std::nullopt;
  }
  // The rings between the input and the audio thread (tests).
  input::InputRings& input_rings() { return *input_rings_; }
  void set_input_status(std::string text);
  const std::string& input_status() const { return input_status_; }
  // The status changed since the last call, once.
  std::optional<std::string> take_input_notice() { return std::exchange(input_notice_, std::nullopt); }

  const std::string& device_name() const { return device_; }
  uint16_t channels() const { return channels_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  const std::vector<std::string>& port_names() const { return port_names_; }
  const routing::RouteTable& routes() const { return *routes_; }
  telemetry::LoadCell& load() { return *load_; }
  // The MIDI input's status line, shown after the device.
  const std::string& midi_status() const { return midi_input_ ? midi_input_->status() : midi_status_; }
  // The MIDI input (started with the stream), or none.
  MidiIn* midi() const { return midi_input_.get(); }

  // The controller rings towards the audio thread (the core's are the outlet's `rings`).
  SpscRing<MidiAction>& midi_actions() { return *midi_in_; }
  // The OSC input's ring, given up once to the OSC host, its one producer (none after).
  std::shared_ptr<SpscRing<MidiAction>> take_osc_ring() { return std::exchange(osc_claim_, nullptr); }
  SpscRing<ClockStamp>& clock_events() { return *clock_ring_; }
  std::atomic<uint32_t>& clock_dropped() { return clock_dropped_; }
  // The MIDI clock sender: its status line, and `MidiClock::set_port` for a new clock port.
  midi_clock::MidiClock& midi_clock() { return *clock_; }

  // Tests: called on the callback thread at the entry (true) and exit (false) of every callback.
  using Hook = void (*)(bool entering) noexcept;
  static void set_hook(Hook hook) noexcept;

 private:
  Audio() = default;
  void follow(const Plan& plan) override;
  void open_input();

  std::string device_;
  uint16_t channels_ = 0;
  std::optional<std::string> input_device_;
  std::vector<editor::shell::OutputBinding> rig_;
  std::vector<std::string> port_names_;
  std::vector<std::string> warnings_;
  std::shared_ptr<routing::RouteTable> routes_;
  bool has_audio_in_ = false;
  std::string input_status_{kNoAudioIn};
  std::optional<std::string> input_notice_;
  std::string midi_status_ = "no MIDI input";

  std::unique_ptr<SpscRing<MidiAction>> midi_in_;
  // The OSC ring outlives this audio while the OSC host still holds it.
  std::shared_ptr<SpscRing<MidiAction>> osc_ring_;
  std::shared_ptr<SpscRing<MidiAction>> osc_claim_;
  std::unique_ptr<SpscRing<ClockStamp>> clock_ring_;
  std::atomic<uint32_t> clock_dropped_{0};
  std::optional<telemetry::LoadCell> load_;
  std::unique_ptr<Callback> callback_;
  std::unique_ptr<dorvek::audio::Stream> stream_;
  // The stream's last error, written by the layer's error step on whichever thread it reports from.
  struct LastError {
    std::mutex mutex;
    std::optional<std::string> text;
  };
  std::shared_ptr<LastError> last_error_ = std::make_shared<LastError>();
  bool stop_told_ = false;
  // The audio input: the device layer it opens on, the rings to the reader, the reader the
  // callback reads through, and the open input.
  dorvek::audio::DeviceLayer* devices_ = nullptr;
  std::unique_ptr<input::InputRings> input_rings_;
  std::unique_ptr<input::InputReader> reader_;
  std::optional<input::DeviceInput> input_;
  // The MIDI clock: the callback's tap over the clock ring, and the sender that empties it.
  std::unique_ptr<midi_clock::ClockTap> clock_tap_;
  std::unique_ptr<midi_clock::MidiClock> clock_;
  // The MIDI input, closed before the ring it writes to goes.
  std::unique_ptr<MidiIn> midi_input_;
};

}  // namespace vesk::gui::audio
