/*
 * Wraps the audio layer's devices and output streams so the interface can learn that the newest
 * output stream ended without being closed. Opening an output makes one Watch, shared by the
 * stream's wrapper, its error step and the layer. The wrapper records start and close there, the
 * error step records the last text, and take_stop reads it all and reports a stop once. A later
 * successful open replaces the Watch the layer asks about.
 */
#include "vesk_gui/stream_watch.hpp"

#include <mutex>
#include <utility>

namespace vesk::gui {

namespace da = dorvek::audio;

std::string audio_stopped_text(std::string_view why) {
  return "audio stopped (" + std::string(why) + ") \u2014 UI only";
}

// One output stream: its last error, and the stream itself while it is open.
struct WatchedLayer::Watch {
  // Guards the four fields below, which the error step and the stream's owner both reach.
  std::mutex mutex;
  std::optional<std::string> error;
  // Not owned. Null once the wrapper starts to close, so a stream closed on purpose is never
  // reported as stopped.
  const da::Stream* stream = nullptr;
  // The outcome of the last start. Without it, a stream opened but not yet started would look like
  // one that ended.
  bool started = false;
  bool told = false;
};

namespace {

class WatchedStream final : public da::Stream {
 public:
  WatchedStream(std::unique_ptr<da::Stream> inner, std::shared_ptr<WatchedLayer::Watch> watch)
      : inner_(std::move(inner)), watch_(std::move(watch)) {
    std::lock_guard lock(watch_->mutex);
    watch_->stream = inner_.get();
  }
  ~WatchedStream() override {
    {
      std::lock_guard lock(watch_->mutex);
      // Cleared before the inner stream is destroyed, so the Watch never holds a dangling pointer.
      watch_->stream = nullptr;
    }
    // Runs after the lock is released: an error step called during the close takes the same mutex
    // and would deadlock.
    inner_.reset();
  }
  dorvek::Result<dorvek::Ok, std::string> start() override {
    // Called without the lock for the same reason, since the stream may report an error while it
    // starts.
    auto started = inner_->start();
    std::lock_guard lock(watch_->mutex);
    watch_->started = started.has_value();
    return started;
  }
  bool running() const override { return inner_->running(); }

 private:
  std::unique_ptr<da::Stream> inner_;
  std::shared_ptr<WatchedLayer::Watch> watch_;
};

class WatchedDevice final : public da::Device {
 public:
  WatchedDevice(std::shared_ptr<da::Device> inner, std::shared_ptr<WatchedLayer::Watch>* newest)
      : inner_(std::move(inner)), newest_(newest) {}
  std::optional<std::string> name() const override { return inner_->name(); }
  bool supports(da::Direction direction) const override { return inner_->supports(direction); }
  dorvek::Result<std::optional<da::StreamConfig>, std::string> default_config(da::Direction direction) override {
    return inner_->default_config(direction);
  }
  dorvek::Result<std::vector<da::ConfigRange>, std::string> input_ranges() override { return inner_->input_ranges(); }
  dorvek::Result<std::unique_ptr<da::Stream>, std::string> open_output(const da::StreamConfig& config,
                                                                        da::RenderStep render,
                                                                        da::ErrorStep error) override {
    auto watch = std::make_shared<WatchedLayer::Watch>();
    // The step holds its own reference to the Watch, so a late error still has somewhere to write
    // after the wrapper is gone.
    auto opened = inner_->open_output(config, std::move(render), [watch, error](const std::string& text) {
      if (error) error(text);
      std::lock_guard lock(watch->mutex);
      watch->error = text;
    });
    // A failed open returns before the layer's pointer changes, so the earlier stream stays the
    // watched one.
    if (!opened) return dorvek::unexpected(opened.error());
    *newest_ = watch;
    return std::unique_ptr<da::Stream>(std::make_unique<WatchedStream>(std::move(*opened), watch));
  }
  dorvek::Result<std::unique_ptr<da::Stream>, std::string> open_input(const da::StreamConfig& config,
                                                                       da::CaptureStep capture,
                                                                       da::ErrorStep error) override {
    return inner_->open_input(config, std::move(capture), std::move(error));
  }

 private:
  std::shared_ptr<da::Device> inner_;
  std::shared_ptr<WatchedLayer::Watch>* newest_;  // the layer's, which outlives its devices' use
};

}  // namespace

std::shared_ptr<da::Device> WatchedLayer::watched(std::shared_ptr<da::Device> device) {
  if (!device) return device;
  return std::make_shared<WatchedDevice>(std::move(device), &newest_);
}

dorvek::Result<std::vector<std::shared_ptr<da::Device>>, std::string> WatchedLayer::devices(da::Direction direction) {
  auto listed = inner_->devices(direction);
  if (!listed) return listed;
  for (auto& device : *listed) device = watched(std::move(device));
  return listed;
}

dorvek::Result<std::shared_ptr<da::Device>, std::string> WatchedLayer::default_device(da::Direction direction) {
  auto found = inner_->default_device(direction);
  if (!found) return found;
  return watched(std::move(*found));
}

// The stream is opened and closed on this thread only, so it cannot go while it is asked here; the
// lock keeps out the error step alone.
std::optional<std::string> WatchedLayer::take_stop() {
  if (!newest_) return std::nullopt;
  const da::Stream* stream = nullptr;
  {
    std::lock_guard lock(newest_->mutex);
    if (newest_->told || !newest_->started) return std::nullopt;
    // Only the pointer is copied under the lock; the stream itself is asked after it is released.
    stream = newest_->stream;
  }
  if (!stream || stream->running()) return std::nullopt;
  std::lock_guard lock(newest_->mutex);
  // Marks this stream as reported, so later calls return nothing until another one is opened.
  newest_->told = true;
  return newest_->error.value_or("the device ended the stream");
}

}  // namespace vesk::gui
