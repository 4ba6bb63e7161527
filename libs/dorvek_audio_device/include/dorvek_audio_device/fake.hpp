#pragma once
// A scripted device layer for tests and benchmarks: devices are described by hand (name, the
// directions they support, default configurations, input ranges, refusals), and the streams they
// open run only when the test says so: `FakeStream::render` calls the render step on the calling
// thread with a silent buffer made when the stream was opened, as a device callback would.
// Thread-safe for listing; a stream is driven from one thread at a time.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dorvek_audio_device/device.hpp"

namespace dorvek::audio {

class FakeStream;

// The newest output and input streams a fake layer opened (null once closed).
struct FakeStreams {
  FakeStream* output = nullptr;
  FakeStream* input = nullptr;
};

class FakeStream final : public Stream {
 public:
  FakeStream(StreamConfig config, RenderStep render, CaptureStep capture, ErrorStep error, std::string refuse_start,
             std::shared_ptr<FakeStreams> streams);
  ~FakeStream() override;
  Result<Ok, std::string> start() override;
  bool running() const override { return started_ && !ended_; }

  // One output callback of `frames` frames (the buffer is grown here, not in the step); the
  // rendered samples stay readable in `buffer()` until the next call.
  void render(size_t frames, StreamInstants at = {});
  // One input callback with these interleaved samples.
  void capture(std::span<const float> interleaved);
  // The layer reports an error; `end` also stops the stream as a vanished server would.
  void fail(const std::string& text, bool end = false);
  std::span<const float> buffer() const { return buffer_; }
  const StreamConfig& config() const { return config_; }

 private:
  StreamConfig config_;
  RenderStep render_;
  CaptureStep capture_;
  ErrorStep error_;
  std::string refuse_start_;
  std::shared_ptr<FakeStreams> streams_;
  std::vector<float> buffer_;
  bool started_ = false;
  bool ended_ = false;
};

struct FakeDeviceSpec {
  std::optional<std::string> name;  // none: the layer cannot describe it
  bool output = true;
  bool input = false;
  // The default configurations (none: the device has none for that direction).
  std::optional<StreamConfig> default_output = StreamConfig{2, 48000, SampleFormat::F32};
  std::optional<StreamConfig> default_input;
  std::vector<ConfigRange> input_ranges;
  // Non-empty: asking for the default configuration, the ranges, opening or starting a stream is
  // refused with this text (as a layer that throws).
  std::string refuse_config;
  std::string refuse_ranges;
  std::string refuse_open;
  std::string refuse_start;
};

class FakeLayer final : public DeviceLayer {
 public:
  // Adds a device; `default_output`/`default_input` make it the default of that direction.
  void add(FakeDeviceSpec spec, bool default_output = false, bool default_input = false);
  // Every later listing is refused with this text (empty: listing works again).
  void refuse_listing(std::string text) { refuse_listing_ = std::move(text); }

  Result<std::vector<std::shared_ptr<Device>>, std::string> devices(Direction direction) override;
  Result<std::shared_ptr<Device>, std::string> default_device(Direction direction) override;

  // The newest stream opened on any device (output or input), or null; it lives while the opener
  // holds it.
  FakeStream* last_output() const { return streams_->output; }
  FakeStream* last_input() const { return streams_->input; }

 private:
  std::vector<std::shared_ptr<Device>> devices_;
  std::shared_ptr<Device> default_output_;
  std::shared_ptr<Device> default_input_;
  std::string refuse_listing_;
  std::shared_ptr<FakeStreams> streams_ = std::make_shared<FakeStreams>();
};

}  // namespace dorvek::audio
