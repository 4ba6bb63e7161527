/*
 * Devices, streams and the layer are tied together by one shared record of the newest streams. The
 * layer hands that record to each device it adds, a device writes a raw pointer into it when it
 * opens a stream, and the stream takes its own pointer out on destruction. A test therefore opens
 * through a device, calls `start`, then drives the steps through the pointer; before `start`, or
 * after an ending `fail`, the render and capture steps are not called.
 */
#include "dorvek_audio_device/fake.hpp"

#include <algorithm>
#include <utility>

namespace dorvek::audio {

namespace {

class FakeDevice final : public Device {
 public:
  FakeDevice(FakeDeviceSpec spec, std::shared_ptr<FakeStreams> streams)
      : spec_(std::move(spec)), streams_(std::move(streams)) {}

  std::optional<std::string> name() const override { return spec_.name; }
  bool supports(Direction direction) const override {
    return direction == Direction::Output ? spec_.output : spec_.input;
  }
  Result<std::optional<StreamConfig>, std::string> default_config(Direction direction) override {
    if (!spec_.refuse_config.empty()) return unexpected(spec_.refuse_config);
    return direction == Direction::Output ? spec_.default_output : spec_.default_input;
  }
  Result<std::vector<ConfigRange>, std::string> input_ranges() override {
    if (!spec_.refuse_ranges.empty()) return unexpected(spec_.refuse_ranges);
    return spec_.input_ranges;
  }
  Result<std::unique_ptr<Stream>, std::string> open_output(const StreamConfig& config, RenderStep render,
                                                          ErrorStep error) override {
    if (!spec_.refuse_open.empty()) return unexpected(spec_.refuse_open);
    // The start refusal travels into the stream, so such a device still opens and fails only at
    // `start`.
    auto stream = std::make_unique<FakeStream>(config, std::move(render), CaptureStep{}, std::move(error),
                                               spec_.refuse_start, streams_);
    // Moving the `unique_ptr` below leaves the object in place, so this pointer stays good until
    // the stream is destroyed.
    streams_->output = stream.get();
    return std::unique_ptr<Stream>(std::move(stream));
  }
  Result<std::unique_ptr<Stream>, std::string> open_input(const StreamConfig& config, CaptureStep capture,
                                                         ErrorStep error) override {
    if (!spec_.refuse_open.empty()) return unexpected(spec_.refuse_open);
    auto stream = std::make_unique<FakeStream>(config, RenderStep{}, std::move(capture), std::move(error),
                                               spec_.refuse_start, streams_);
    streams_->input = stream.get();
    return std::unique_ptr<Stream>(std::move(stream));
  }

 private:
  FakeDeviceSpec spec_;
  std::shared_ptr<FakeStreams> streams_;
};

}  // namespace

// Room for 4096 frames, with zero channels counted as one: a stereo stream starts with 8192
// samples.
FakeStream::FakeStream(StreamConfig config, RenderStep render, CaptureStep capture, ErrorStep error,
                       std::string refuse_start, std::shared_ptr<FakeStreams> streams)
    : config_(config),
      render_(std::move(render)),
      capture_(std::move(capture)),
      error_(std::move(error)),
      refuse_start_(std::move(refuse_start)),
      streams_(std::move(streams)),
      buffer_(static_cast<size_t>(std::max<uint16_t>(config.channels, 1)) * 4096, 0.0f) {}

FakeStream::~FakeStream() {
  // Compared with `this` because closing an older stream must not clear the entry of a newer one.
  if (streams_->output == this) streams_->output = nullptr;
  if (streams_->input == this) streams_->input = nullptr;
}

Result<Ok, std::string> FakeStream::start() {
  if (!refuse_start_.empty()) return unexpected(refuse_start_);
  started_ = true;
  return ok;
}

void FakeStream::render(size_t frames, StreamInstants at) {
  const size_t samples = frames * std::max<uint16_t>(config_.channels, 1);
  // The buffer never shrinks: after a shorter render, samples past `frames` times the channels are
  // left from earlier calls. Growing it invalidates spans taken from `buffer()`.
  if (buffer_.size() < samples) buffer_.resize(samples);
  std::fill(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(samples), 0.0f);
  if (running() && render_) render_(std::span<float>(buffer_.data(), samples), frames, at);
}

void FakeStream::capture(std::span<const float> interleaved) {
  const size_t channels = std::max<uint16_t>(config_.channels, 1);
  // The division drops a partial frame from the count only: five stereo samples give two frames,
  // but the step still sees all five.
  if (running() && capture_) capture_(interleaved, interleaved.size() / channels);
}

void FakeStream::fail(const std::string& text, bool end) {
  // The step runs before `ended_` is set, so a started stream still reports `running()` inside it.
  if (error_) error_(text);
  if (end) ended_ = true;
}

void FakeLayer::add(FakeDeviceSpec spec, bool default_output, bool default_input) {
  auto device = std::make_shared<FakeDevice>(std::move(spec), streams_);
  // A later default replaces the earlier one for that direction.
  if (default_output) default_output_ = device;
  if (default_input) default_input_ = device;
  devices_.push_back(std::move(device));
}

Result<std::vector<std::shared_ptr<Device>>, std::string> FakeLayer::devices(Direction direction) {
  if (!refuse_listing_.empty()) return unexpected(refuse_listing_);
  std::vector<std::shared_ptr<Device>> out;
  for (const auto& d : devices_)
    if (d->supports(direction)) out.push_back(d);
  return out;
}

Result<std::shared_ptr<Device>, std::string> FakeLayer::default_device(Direction direction) {
  if (!refuse_listing_.empty()) return unexpected(refuse_listing_);
  // Null when no default was added; `supports` is not consulted.
  return direction == Direction::Output ? default_output_ : default_input_;
}

}  // namespace dorvek::audio
