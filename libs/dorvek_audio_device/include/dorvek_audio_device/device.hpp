#pragma once
// Audio devices by name: the layer underneath (`DeviceLayer`: devices per direction, the default
// device, default stream configurations, input configuration ranges, output and input streams of
// 32-bit float samples), and the selection the application makes over it: a device by its exact
// name or the default one, a 32-bit float output configuration, an input configuration at a given
// rate. Every refusal is an `Error` whose text is the user-facing sentence; nothing thrown by the
// layer leaves this library.
//
// `platform()` is the machine's layer: its backends in the order JACK (the program's own JACK
// client, src/jack/), PulseAudio, ALSA (RtAudio, src/rtaudio_layer.cpp). Devices are named "{API}:
// {device}" ("JACK: system", "ALSA: hw:0,0"), so that a configured name picks one device of one
// API; the default output or input is the default of the first API that has one (JACK first,
// where a JACK server answers). The layer never starts a JACK server. On JACK a device is another
// client's ports, by its exact name; the program's own client is never a device. No JACK call
// keeps a caller waiting more than about two seconds: past that the listing or the stream is
// refused with "the JACK server does not answer". A stream whose JACK server went away stops
// running, and destroying it never waits on the server. `FakeLayer` (fake.hpp) is a scripted
// layer for tests.
//
// Stream instants are nanoseconds of CLOCK_MONOTONIC: the callback instant is read at the
// callback's entry, the playback instant is the callback instant plus the stream's latency at its
// rate (when the buffer's first frame is heard).
//
// Threads: listing, selecting and opening run on control threads. A stream's render step runs on
// the layer's real-time thread; its error step on whichever thread the layer reports from.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/result.hpp"

namespace dorvek::audio {

enum class Direction : uint8_t { Input, Output };
// "input" or "output".
std::string_view direction_text(Direction direction);

enum class SampleFormat : uint8_t { I8, I16, I24, I32, F32, F64 };
// The format's short name: "I8", "I16", "I24", "I32", "F32", "F64".
std::string_view format_name(SampleFormat format);

// One stream configuration: interleaved samples at one rate, the layer's default buffer size.
struct StreamConfig {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
  bool operator==(const StreamConfig&) const = default;
};

// A range of input configurations a device supports.
struct ConfigRange {
  uint16_t channels = 0;
  uint32_t min_rate = 0;
  uint32_t max_rate = 0;
  SampleFormat format = SampleFormat::F32;
  bool operator==(const ConfigRange&) const = default;
};

class Error {
 public:
  enum class Kind : uint8_t { NoDefaultDevice, DeviceNotFound, UnsupportedSampleFormat, UnsupportedSampleRate, Layer };

  static Error no_default_device(Direction direction) { return Error(Kind::NoDefaultDevice, direction); }
  static Error device_not_found(Direction direction, std::string name);
  static Error unsupported_format(SampleFormat format);
  static Error unsupported_rate(uint32_t rate);
  static Error layer(std::string text);

  Kind kind() const { return kind_; }
  Direction direction() const { return direction_; }
  // "no default audio output device", "output device \"Out\" not found", "unsupported sample
  // format I16", "the device cannot run at 48000 Hz", "audio device error: {the layer's text}".
  std::string text() const;
  bool operator==(const Error&) const = default;

 private:
  Error(Kind kind, Direction direction) : kind_(kind), direction_(direction) {}
  Kind kind_;
  Direction direction_ = Direction::Output;
  std::string name_;  // DeviceNotFound: the name; Layer: the layer's text
  SampleFormat format_ = SampleFormat::F32;
  uint32_t rate_ = 0;
};

// When a buffer is heard, on CLOCK_MONOTONIC.
struct StreamInstants {
  int64_t callback_ns = 0;  // the callback's entry
  int64_t playback_ns = 0;  // the buffer's first frame at the output
};

// Fills one output buffer of `frames` interleaved frames (the buffer arrives silent).
// The layer's real-time thread: must not block.
using RenderStep = std::function<void(std::span<float> interleaved, size_t frames, const StreamInstants& at)>;
// Takes one input buffer of `frames` interleaved frames.
using CaptureStep = std::function<void(std::span<const float> interleaved, size_t frames)>;
// A stream's error after it started, as the layer's text.
using ErrorStep = std::function<void(const std::string& text)>;

// A built stream; destroying it stops and closes it (its steps are no longer called after that).
class Stream {
 public:
  virtual ~Stream() = default;
  // Starts the callbacks; the layer's text on failure.
  virtual Result<Ok, std::string> start() = 0;
  // Whether the stream still runs (false once the layer has shut it down on its own).
  virtual bool running() const = 0;
};

// One device as the layer describes it.
class Device {
 public:
  virtual ~Device() = default;
  // None when the layer cannot describe the device.
  virtual std::optional<std::string> name() const = 0;
  virtual bool supports(Direction direction) const = 0;
  // The default configuration for a direction: none when the device has none; the layer's text
  // when asking fails.
  virtual Result<std::optional<StreamConfig>, std::string> default_config(Direction direction) = 0;
  // The supported input configurations.
  virtual Result<std::vector<ConfigRange>, std::string> input_ranges() = 0;
  // Builds (does not start) a stream of 32-bit float samples in this configuration.
  virtual Result<std::unique_ptr<Stream>, std::string> open_output(const StreamConfig& config, RenderStep render,
                                                                  ErrorStep error) = 0;
  virtual Result<std::unique_ptr<Stream>, std::string> open_input(const StreamConfig& config, CaptureStep capture,
                                                                 ErrorStep error) = 0;
};

class DeviceLayer {
 public:
  virtual ~DeviceLayer() = default;
  // The devices that support a direction, in the layer's order; the layer's text when listing
  // fails.
  virtual Result<std::vector<std::shared_ptr<Device>>, std::string> devices(Direction direction) = 0;
  // The default device for a direction, or none.
  virtual Result<std::shared_ptr<Device>, std::string> default_device(Direction direction) = 0;
};

// The machine's layer (JACK, then RtAudio's), made on first use and kept for the process.
DeviceLayer& platform();

// A device picked for use: its name ("input" or "output" when the layer has none) and its handle.
struct Selected {
  std::string name;
  std::shared_ptr<Device> device;
};

// The devices that support a direction; empty when listing fails.
std::vector<std::shared_ptr<Device>> devices(Direction direction, DeviceLayer& layer = platform());
std::optional<std::string> device_name(const Device& device);
// The names of `devices`, skipping devices without one.
std::vector<std::string> device_names(Direction direction, DeviceLayer& layer = platform());
std::vector<std::string> input_device_names(DeviceLayer& layer = platform());
std::vector<std::string> output_device_names(DeviceLayer& layer = platform());

// The first device whose name equals `name` exactly (case and spaces count), else
// DeviceNotFound; without a name, the layer's default, else NoDefaultDevice. No fallback from a
// name to the default.
Result<Selected, Error> select(Direction direction, const std::optional<std::string>& name,
                               DeviceLayer& layer = platform());
Result<Selected, Error> select_input(const std::optional<std::string>& name, DeviceLayer& layer = platform());
Result<Selected, Error> select_output(const std::optional<std::string>& name, DeviceLayer& layer = platform());

// The device's default output configuration, which must use 32-bit floats.
Result<StreamConfig, Error> default_f32_output_config(Device& device);
// A 32-bit float input configuration at exactly `rate`: the default when it matches, else the
// first float range covering the rate (its channels), else UnsupportedSampleRate (float ranges
// exist) or UnsupportedSampleFormat (the default's format, I16 without a default).
Result<StreamConfig, Error> f32_input_config(Device& device, uint32_t rate);

}  // namespace dorvek::audio
