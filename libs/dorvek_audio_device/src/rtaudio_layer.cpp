// The RtAudio backend: PulseAudio and ALSA (whichever RtAudio was built with), in that order.
// It owns one RtAudio object per listing and per stream, the slots that carry RtAudio's error
// callbacks (which have no user data) to each stream's error step, and the gate its callback
// passes through. JACK is not asked here: jack/backend.cpp is the program's JACK client.
#include <RtAudio.h>
#include <alsa/asoundlib.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dorvek_audio_device/device.hpp"

namespace dorvek::audio {

namespace {

int64_t monotonic_ns() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The APIs in the order the layer lists them.
std::vector<RtAudio::Api> apis() {
  std::vector<RtAudio::Api> compiled;
  RtAudio::getCompiledApi(compiled);
  std::vector<RtAudio::Api> out;
  for (RtAudio::Api api : {RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA}) {
    if (std::find(compiled.begin(), compiled.end(), api) != compiled.end()) out.push_back(api);
  }
  return out;
}

std::string_view api_label(RtAudio::Api api) {
  switch (api) {
    case RtAudio::LINUX_PULSE: return "PulseAudio";
    case RtAudio::LINUX_ALSA: return "ALSA";
    default: return "audio";
  }
}

extern "C" void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
// ALSA's own complaints while probing (no card) stay off standard error: what matters reaches the
// caller as a refusal.
void keep_alsa_quiet() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&quiet_alsa); });
}

std::unique_ptr<RtAudio> open_api(RtAudio::Api api) {
  keep_alsa_quiet();
  auto rt = std::make_unique<RtAudio>(api);
  rt->showWarnings(false);
  return rt;
}

// RtAudio's error callback carries no user data: each open stream takes one of these slots, and
// the slot's own function forwards to it.
struct ErrorSlot {
  std::mutex mutex;
  bool used = false;
  bool started = false;
  std::string last;
  ErrorStep step;
};
constexpr size_t kSlots = 16;
std::array<ErrorSlot, kSlots>& slots() {
  static std::array<ErrorSlot, kSlots> all;
  return all;
}

void forward(size_t index, RtAudioError::Type type, const std::string& text) {
  if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
  ErrorSlot& slot = slots()[index];
  ErrorStep step;
  {
    std::lock_guard lock(slot.mutex);
    slot.last = text;
    if (slot.started) step = slot.step;
  }
  if (step) step(text);
}

template <size_t... I>
constexpr std::array<RtAudioErrorCallback, kSlots> make_forwarders(std::index_sequence<I...>) {
  return {{[](RtAudioError::Type type, const std::string& text) { forward(I, type, text); }...}};
}
constexpr std::array<RtAudioErrorCallback, kSlots> kForwarders = make_forwarders(std::make_index_sequence<kSlots>{});

std::optional<size_t> take_slot(ErrorStep step) {
  for (size_t i = 0; i < kSlots; ++i) {
    ErrorSlot& slot = slots()[i];
    std::lock_guard lock(slot.mutex);
    if (slot.used) continue;
    slot.used = true;
    slot.started = false;
    slot.last.clear();
    slot.step = std::move(step);
    return i;
  }
  return std::nullopt;
}

// The slot's error step is called no more; the slot stays taken until its stream is closed.
void retire_slot(size_t index) {
  ErrorSlot& slot = slots()[index];
  std::lock_guard lock(slot.mutex);
  slot.started = false;
  slot.step = {};
}

void free_slot(size_t index) {
  ErrorSlot& slot = slots()[index];
  std::lock_guard lock(slot.mutex);
  slot.used = false;
  slot.started = false;
  slot.step = {};
}

struct Steps {
  RenderStep render;
  CaptureStep capture;
  std::atomic<int64_t> latency_ns{0};
};

// What the layer's callback is given: the steps while the stream is open, and a count of the
// callbacks inside them. The stream shuts the gate before it frees the steps and waits for the
// callbacks inside to leave; from then on a callback writes silence and reads nothing of the steps.
// Lock-free: one exchange each way per period.
struct Gate {
  std::atomic<Steps*> steps{nullptr};
  std::atomic<uint32_t> inside{0};
  uint16_t channels = 0;

  // Whether the callbacks inside left within the limit.
  bool shut(std::chrono::milliseconds limit = std::chrono::seconds(2)) noexcept {
    steps.store(nullptr);
    const auto until = std::chrono::steady_clock::now() + limit;
    while (inside.load(std::memory_order_acquire) != 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::yield();
    }
    return true;
  }
};

int on_buffer(void* output, void* input, unsigned int frames, double, RtAudioStreamStatus, void* user) noexcept {
  const int64_t entry = monotonic_ns();
  auto* gate = static_cast<Gate*>(user);
  const size_t samples = static_cast<size_t>(frames) * gate->channels;
  if (output) std::fill(static_cast<float*>(output), static_cast<float*>(output) + samples, 0.0f);
  gate->inside.fetch_add(1);
  if (Steps* steps = gate->steps.load()) {
    if (steps->render && output) {
      const StreamInstants at{entry, entry + steps->latency_ns.load(std::memory_order_relaxed)};
      steps->render(std::span<float>(static_cast<float*>(output), samples), frames, at);
    }
    if (steps->capture && input)
      steps->capture(std::span<const float>(static_cast<const float*>(input), samples), frames);
  }
  gate->inside.fetch_sub(1, std::memory_order_release);
  return 0;
}

// Stops (aborted, not stopped: a stop waits for the device to play out what it holds) and closes.
void close_stream(RtAudio& rt) noexcept {
  try {
    if (rt.isStreamOpen()) {
      if (rt.isStreamRunning()) rt.abortStream();
      rt.closeStream();
    }
  } catch (const std::exception&) {
  }
}

// What the layer keeps for good rather than free: the RtAudio object, gate and steps of a stream
// whose callback never left, held where they stay reachable.
struct Kept {
  RtAudio* rt = nullptr;
  Gate* gate = nullptr;
  Steps* steps = nullptr;
};
void keep_for_good(Kept kept) {
  static std::mutex mutex;
  static auto* all = new std::vector<Kept>();
  std::lock_guard lock(mutex);
  all->push_back(kept);
}

class RtStream final : public Stream {
 public:
  RtStream(std::unique_ptr<RtAudio> rt, std::unique_ptr<Gate> gate, std::unique_ptr<Steps> steps, size_t slot)
      : rt_(std::move(rt)), gate_(std::move(gate)), steps_(std::move(steps)), slot_(slot) {}

  ~RtStream() override {
    // No callback reads the steps (the caller's render and what it reads) after this. A callback
    // that never left keeps the layer's object, the gate and the steps, rather than the caller.
    if (!gate_->shut()) {
      keep_for_good({rt_.release(), gate_.release(), steps_.release()});
      free_slot(slot_);
      return;
    }
    // What the caller gave goes here, on the caller's thread; the error step is called no more.
    steps_.reset();
    retire_slot(slot_);
    close_stream(*rt_);
    if (!gate_->shut()) keep_for_good({nullptr, gate_.release()});
    free_slot(slot_);
  }

  Result<Ok, std::string> start() override {
    try {
      rt_->startStream();
    } catch (const std::exception& e) {
      return unexpected(std::string(e.what()));
    }
    ErrorSlot& slot = slots()[slot_];
    std::lock_guard lock(slot.mutex);
    if (!rt_->isStreamRunning())
      return unexpected(slot.last.empty() ? std::string("the stream did not start") : slot.last);
    slot.started = true;
    started_ = true;
    return ok;
  }

  // A stream the layer stopped on its own is reported once through the error step.
  bool running() const override {
    bool now = false;
    try {
      now = rt_->isStreamOpen() && rt_->isStreamRunning();
    } catch (const std::exception&) {
    }
    if (started_ && !now && !reported_) {
      reported_ = true;
      forward(slot_, RtAudioError::SYSTEM_ERROR, "the stream stopped");
    }
    return now;
  }

 private:
  std::unique_ptr<RtAudio> rt_;
  std::unique_ptr<Gate> gate_;
  std::unique_ptr<Steps> steps_;
  size_t slot_;
  bool started_ = false;
  mutable bool reported_ = false;
};

class RtDevice final : public Device {
 public:
  RtDevice(RtAudio::Api api, std::string raw_name, RtAudio::DeviceInfo info)
      : api_(api), raw_name_(std::move(raw_name)), info_(std::move(info)) {}

  std::optional<std::string> name() const override {
    if (raw_name_.empty()) return std::nullopt;
    return std::string(api_label(api_)) + ": " + raw_name_;
  }
  bool supports(Direction direction) const override {
    return (direction == Direction::Output ? info_.outputChannels : info_.inputChannels) > 0;
  }
  Result<std::optional<StreamConfig>, std::string> default_config(Direction direction) override {
    if (!supports(direction)) return std::optional<StreamConfig>{};
    const unsigned channels = direction == Direction::Output ? info_.outputChannels : info_.inputChannels;
    uint32_t rate = info_.preferredSampleRate;
    if (rate == 0 && !info_.sampleRates.empty()) rate = info_.sampleRates.back();
    if (rate == 0) return unexpected(std::string("the device reports no sample rate"));
    // RtAudio converts to and from 32-bit floats whatever the device's own format.
    return std::optional<StreamConfig>(
        StreamConfig{static_cast<uint16_t>(std::min(channels, 65535u)), rate, SampleFormat::F32});
  }
  Result<std::vector<ConfigRange>, std::string> input_ranges() override {
    std::vector<ConfigRange> out;
    if (info_.inputChannels == 0) return out;
    for (unsigned rate : info_.sampleRates) {
      out.push_back(ConfigRange{static_cast<uint16_t>(std::min(info_.inputChannels, 65535u)), rate, rate,
                                SampleFormat::F32});
    }
    return out;
  }
  Result<std::unique_ptr<Stream>, std::string> open_output(const StreamConfig& config, RenderStep render,
                                                          ErrorStep error) override {
    auto steps = std::make_unique<Steps>();
    steps->render = std::move(render);
    return open(Direction::Output, config, std::move(steps), std::move(error));
  }
  Result<std::unique_ptr<Stream>, std::string> open_input(const StreamConfig& config, CaptureStep capture,
                                                         ErrorStep error) override {
    auto steps = std::make_unique<Steps>();
    steps->capture = std::move(capture);
    return open(Direction::Input, config, std::move(steps), std::move(error));
  }

 private:
  Result<std::unique_ptr<Stream>, std::string> open(Direction direction, const StreamConfig& config,
                                                    std::unique_ptr<Steps> steps, ErrorStep error) {
    if (config.format != SampleFormat::F32) return unexpected(std::string("streams carry 32-bit floats only"));
    auto gate = std::make_unique<Gate>();
    gate->channels = std::max<uint16_t>(config.channels, 1);
    gate->steps.store(steps.get());
    std::optional<size_t> slot = take_slot(std::move(error));
    if (!slot) return unexpected(std::string("too many open streams"));
    try {
      auto rt = open_api(api_);
      // The device's index now: devices come and go between listing and opening.
      std::optional<unsigned> index;
      const unsigned count = rt->getDeviceCount();
      for (unsigned i = 0; i < count && !index; ++i) {
        if (rt->getDeviceInfo(i).name == raw_name_) index = i;
      }
      if (!index) {
        free_slot(*slot);
        return unexpected(std::string("the device is no longer there"));
      }
      RtAudio::StreamParameters params;
      params.deviceId = *index;
      params.nChannels = gate->channels;
      RtAudio::StreamOptions options;
      options.streamName = "vesk";
      unsigned int frames = 512;
      rt->openStream(direction == Direction::Output ? &params : nullptr,
                     direction == Direction::Input ? &params : nullptr, RTAUDIO_FLOAT32, config.sample_rate, &frames,
                     &on_buffer, gate.get(), &options, kForwarders[*slot]);
      const long latency = rt->getStreamLatency();
      if (latency > 0 && config.sample_rate > 0) {
        steps->latency_ns.store(static_cast<int64_t>(latency) * 1'000'000'000 / config.sample_rate);
      }
      return std::unique_ptr<Stream>(
          std::make_unique<RtStream>(std::move(rt), std::move(gate), std::move(steps), *slot));
    } catch (const std::exception& e) {
      free_slot(*slot);
      return unexpected(std::string(e.what()));
    }
  }

  RtAudio::Api api_;
  std::string raw_name_;
  RtAudio::DeviceInfo info_;
};

class RtLayer final : public DeviceLayer {
 public:
  Result<std::vector<std::shared_ptr<Device>>, std::string> devices(Direction direction) override {
    std::vector<std::shared_ptr<Device>> out;
    for (RtAudio::Api api : apis()) {
      for (auto& device : list(api).all)
        if (device->supports(direction)) out.push_back(device);
    }
    return out;
  }

  Result<std::shared_ptr<Device>, std::string> default_device(Direction direction) override {
    for (RtAudio::Api api : apis()) {
      Listed listed = list(api);
      const std::optional<unsigned> preferred = direction == Direction::Output ? listed.default_output : listed.default_input;
      if (preferred) {
        for (size_t i = 0; i < listed.all.size(); ++i) {
          if (listed.indices[i] == *preferred && listed.all[i]->supports(direction)) return listed.all[i];
        }
      }
      for (auto& device : listed.all)
        if (device->supports(direction)) return device;
    }
    return std::shared_ptr<Device>{};
  }

 private:
  struct Listed {
    std::vector<std::shared_ptr<Device>> all;
    std::vector<unsigned> indices;
    std::optional<unsigned> default_output, default_input;
  };

  // One API's devices; an API that cannot be asked lists none.
  static Listed list(RtAudio::Api api) {
    Listed out;
    try {
      auto rt = open_api(api);
      const unsigned count = rt->getDeviceCount();
      if (count == 0) return out;
      out.default_output = rt->getDefaultOutputDevice();
      out.default_input = rt->getDefaultInputDevice();
      for (unsigned i = 0; i < count; ++i) {
        RtAudio::DeviceInfo info;
        try {
          info = rt->getDeviceInfo(i);
        } catch (const std::exception&) {
          continue;
        }
        if (!info.probed) continue;
        std::string name = info.name;
        out.all.push_back(std::make_shared<RtDevice>(api, std::move(name), std::move(info)));
        out.indices.push_back(i);
      }
    } catch (const std::exception&) {
    }
    return out;
  }
};

}  // namespace

std::unique_ptr<DeviceLayer> make_rtaudio_layer() { return std::make_unique<RtLayer>(); }

}  // namespace dorvek::audio
