// The machine's layer: RtAudio over JACK, PulseAudio and ALSA (whichever it was built with).
#include <RtAudio.h>
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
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
  for (RtAudio::Api api : {RtAudio::UNIX_JACK, RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA}) {
    if (std::find(compiled.begin(), compiled.end(), api) != compiled.end()) out.push_back(api);
  }
  return out;
}

std::string_view api_label(RtAudio::Api api) {
  switch (api) {
    case RtAudio::UNIX_JACK: return "JACK";
    case RtAudio::LINUX_PULSE: return "PulseAudio";
    case RtAudio::LINUX_ALSA: return "ALSA";
    default: return "audio";
  }
}

extern "C" void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
extern "C" void quiet_jack(const char*) {}

// A JACK server is never started by the layer: the variable is set before the first client. The
// JACK and ALSA libraries' own complaints while probing (no server, no card) stay off standard
// error: what matters reaches the caller as a refusal.
void keep_jack_servers_off() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    jack_set_error_function(&quiet_jack);
    jack_set_info_function(&quiet_jack);
    snd_lib_error_set_handler(&quiet_alsa);
  });
}

std::unique_ptr<RtAudio> open_api(RtAudio::Api api) {
  keep_jack_servers_off();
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
// Lock-free: one exchange each way per period. The gate also hears a JACK server's shutdown notice
// (`dead`), and lives as long as the client it was given to.
struct Gate {
  std::atomic<Steps*> steps{nullptr};
  std::atomic<uint32_t> inside{0};
  std::atomic<bool> dead{false};
  uint16_t channels = 0;

  // Whether the callbacks inside left within the limit. One that never leaves was ended inside
  // (its thread cancelled by the layer's close).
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

// A JACK client has one closer at most, and a client whose server went away is never called again.
// RtAudio, told by libjack that the server went away, would close the client from a thread of its
// own, and two closes of one client meet inside libjack and wait for each other forever. And once any
// client of the process heard its server shut down, libjack's next open of a client (any listing of
// devices) first closes and frees every client still allocated: a client opened before that notice
// is no longer the layer's to touch. So the layer takes each client's shutdown notice over as soon
// as the stream is open (before it is started, while no notice can make RtAudio close it); the
// notice marks the gate and counts a shutdown for the process. A stream opened before the last
// shutdown the process heard is dead: it stops running, and when it goes its client, the RtAudio
// object and the gate are left to libjack (which closes the client at its next open). A live
// stream's owner closes its client when the stream goes, unless the server no longer answers.
//
// RtAudio keeps the client in its private stream record: RtAudio 5's JACK handle begins with the
// client. Another major version of RtAudio must have this looked at again.
static_assert(RTAUDIO_VERSION[0] == '5' && RTAUDIO_VERSION[1] == '.', "the JACK handle's layout is RtAudio 5's");

struct ApiOf : RtAudio {
  static RtApi* of(RtAudio& rt) { return rt.*(&ApiOf::rtapi_); }
};
struct HandleOf : RtApi {
  static void* of(RtApi& api) { return (api.*(&HandleOf::stream_)).apiHandle; }
};

jack_client_t* jack_client_of(RtAudio& rt) {
  RtApi* api = ApiOf::of(rt);
  if (api == nullptr || !rt.isStreamOpen()) return nullptr;
  void* handle = HandleOf::of(*api);
  return handle ? *static_cast<jack_client_t**>(handle) : nullptr;
}

// What the layer keeps for good rather than free: the RtAudio objects, gates and steps of streams
// whose client is libjack's or whose callback never left, held where they stay reachable.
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

// The shutdown notices the process's JACK clients heard.
std::atomic<uint64_t> g_jack_shutdowns{0};

extern "C" void on_jack_shutdown(void* gate) {
  static_cast<Gate*>(gate)->dead.store(true);
  g_jack_shutdowns.fetch_add(1);
}

// The names of the JACK clients this process has open for its streams: the program's own
// clients, which are never devices.
std::mutex& own_mutex() {
  static std::mutex m;
  return m;
}
std::multiset<std::string>& own_names() {
  static std::multiset<std::string> names;
  return names;
}
void own_add(const std::string& name) {
  std::lock_guard lock(own_mutex());
  own_names().insert(name);
}
void own_remove(const std::string& name) {
  std::lock_guard lock(own_mutex());
  if (auto at = own_names().find(name); at != own_names().end()) own_names().erase(at);
}
bool own(const std::string& name) {
  std::lock_guard lock(own_mutex());
  return own_names().count(name) > 0;
}

// JACK clients being closed on threads of their own. libjack holds one lock of its own through a
// client's close and through every client's open, so while a close has not returned (a client
// whose server went away during its close, that never finishes closing) JACK is not asked
// anything: it lists no device. No other open can then meet the close either.
std::atomic<int> g_jack_closing{0};

// How long the owner of a stream waits for its JACK client's close: past this the close goes on
// alone (its server went away during it), and a client that never closes is left to libjack.
constexpr auto kCloseLimit = std::chrono::milliseconds(2000);

// The JACK clients of the layer's streams that libjack still holds: the open ones, and those left
// to libjack that no open has closed yet; each with the shutdowns heard before it was opened.
struct Held {
  Gate* gate = nullptr;
  uint64_t shutdowns = 0;
};
std::mutex& held_mutex() {
  static std::mutex m;
  return m;
}
std::vector<Held>& held() {
  static auto* all = new std::vector<Held>();
  return *all;
}
void hold_client(Gate* gate, uint64_t shutdowns) {
  std::lock_guard lock(held_mutex());
  held().push_back({gate, shutdowns});
}
void drop_client(Gate* gate) {
  std::lock_guard lock(held_mutex());
  std::erase_if(held(), [gate](const Held& h) { return h.gate == gate; });
}

// Whether libjack may be asked to open a client (every listing and every stream opens some). Not
// while a close has not returned (above). And once a shutdown was heard, that open first closes
// every client the process still holds, stopping each client's notice thread wherever it is, with
// whatever lock it holds: a client whose own shutdown notice has not come yet may still be taking
// in the server's last notices. So the open waits, a bounded time, for every such client's own
// notice (which comes after its server's last one); the clients the open closes are then the
// layer's no more.
constexpr auto kSettleLimit = std::chrono::milliseconds(1000);
bool jack_may_open() {
  if (g_jack_closing.load() > 0) return false;
  const auto until = std::chrono::steady_clock::now() + kSettleLimit;
  for (;;) {
    bool waiting = false;
    {
      std::lock_guard lock(held_mutex());
      const uint64_t heard = g_jack_shutdowns.load();
      for (const Held& h : held()) waiting = waiting || (h.shutdowns != heard && !h.gate->dead.load());
    }
    if (!waiting || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard lock(held_mutex());
  const uint64_t heard = g_jack_shutdowns.load();
  std::erase_if(held(), [heard](const Held& h) { return h.shutdowns != heard; });
  return true;
}

// Whether the client's server answers a request (its server may have gone with no notice heard yet).
bool server_answers(jack_client_t* client) {
  const char* name = jack_get_client_name(client);
  if (name == nullptr) return false;
  char* uuid = jack_get_uuid_for_client_name(client, name);
  if (uuid == nullptr) return false;
  jack_free(uuid);
  return true;
}

// One stream being closed away from its owner: the layer's objects, and whether the close ended.
struct Closing {
  std::unique_ptr<RtAudio> rt;
  std::unique_ptr<Gate> gate;
  jack_client_t* jack = nullptr;
  size_t slot = 0;
  std::string client;  // the JACK client's name, or empty
  std::mutex mutex;
  std::condition_variable ended_cv;
  bool ended = false;
};

// Stops (aborted, not stopped: a stop waits for the device to play out what it holds, and a JACK
// server that died meanwhile never runs the callback that would end that wait) and closes.
void close_stream(RtAudio& rt) noexcept {
  try {
    if (rt.isStreamOpen()) {
      if (rt.isStreamRunning()) rt.abortStream();
      rt.closeStream();
    }
  } catch (const std::exception&) {
  }
}

// Closes the stream's client, unless its server no longer answers: then the client, the RtAudio
// object and the gate are left to libjack, as a dead stream's are.
void close_away(const std::shared_ptr<Closing>& closing) {
  const bool answers = closing->jack == nullptr || server_answers(closing->jack);
  if (answers) {
    close_stream(*closing->rt);
    closing->rt.reset();
    drop_client(closing->gate.get());
  } else {
    keep_for_good({closing->rt.release(), closing->gate.release()});
  }
  if (!closing->client.empty()) own_remove(closing->client);
  free_slot(closing->slot);
  g_jack_closing.fetch_sub(1);
  {
    std::lock_guard lock(closing->mutex);
    closing->ended = true;
    closing->ended_cv.notify_all();
  }
  if (!answers) return;
  // The owner reads the gate only while the close has not ended. The closed stream runs no
  // callback; those that ran since the gate shut (writing silence) come before the gate is freed.
  if (!closing->gate->shut()) keep_for_good({nullptr, closing->gate.release()});
  closing->gate.reset();
}

class RtStream final : public Stream {
 public:
  // `shutdowns`: the JACK shutdowns the process had heard before the stream's client was opened.
  RtStream(std::unique_ptr<RtAudio> rt, std::unique_ptr<Gate> gate, std::unique_ptr<Steps> steps, size_t slot,
           RtAudio::Api api, uint64_t shutdowns)
      : rt_(std::move(rt)),
        gate_(std::move(gate)),
        steps_(std::move(steps)),
        slot_(slot),
        api_(api),
        shutdowns_(shutdowns) {
    if (api_ != RtAudio::UNIX_JACK) return;
    if (jack_client_t* client = jack_client_of(*rt_)) {
      jack_ = client;
      jack_on_shutdown(client, &on_jack_shutdown, gate_.get());
      hold_client(gate_.get(), shutdowns_);
      if (const char* name = jack_get_client_name(client)) client_ = name;
      if (!client_.empty()) own_add(client_);
    }
  }

  ~RtStream() override {
    // No callback reads the steps (the caller's render and what it reads) after this. A callback
    // that never left keeps the layer's object, the gate and the steps, rather than the caller.
    if (!gate_->shut()) {
      keep_for_the_layer();
      return;
    }
    // What the caller gave goes here, on the caller's thread; the error step is called no more.
    steps_.reset();
    retire_slot(slot_);
    if (dead()) {
      leave_to_libjack();
      return;
    }
    if (api_ == RtAudio::UNIX_JACK && close_apart()) return;
    close_stream(*rt_);
    drop_client(gate_.get());
    if (!gate_->shut()) keep_for_good({nullptr, gate_.release()});
    if (!client_.empty()) own_remove(client_);
    free_slot(slot_);
  }

  Result<Ok, std::string> start() override {
    if (dead()) return unexpected(std::string("the JACK server shut the stream down"));
    try {
      rt_->startStream();
    } catch (const std::exception& e) {
      return unexpected(std::string(e.what()));
    }
    ErrorSlot& slot = slots()[slot_];
    std::lock_guard lock(slot.mutex);
    if (!rt_->isStreamRunning() || dead()) {
      return unexpected(slot.last.empty()
                            ? std::string(dead() ? "the JACK server shut the stream down" : "the stream did not start")
                            : slot.last);
    }
    slot.started = true;
    started_ = true;
    return ok;
  }

  // A stream the layer shut down on its own (a JACK server that went away) is reported once
  // through the error step.
  bool running() const override {
    bool now = false;
    try {
      now = !dead() && rt_->isStreamOpen() && rt_->isStreamRunning();
    } catch (const std::exception&) {
    }
    if (started_ && !now && !reported_) {
      reported_ = true;
      forward(slot_, RtAudioError::SYSTEM_ERROR,
              api_ == RtAudio::UNIX_JACK ? "the JACK server shut the stream down" : "the stream stopped");
    }
    return now;
  }

 private:
  // Whether the stream's JACK client is libjack's alone (see above).
  bool dead() const {
    return api_ == RtAudio::UNIX_JACK && (gate_->dead.load() || g_jack_shutdowns.load() != shutdowns_);
  }

  void keep_for_the_layer() {
    keep_for_good({rt_.release(), gate_.release(), steps_.release()});
    free_slot(slot_);
  }

  // A dead stream's RtAudio object would call its client as it goes; it stays, with the gate the
  // client was given, and the client is libjack's to close.
  void leave_to_libjack() {
    keep_for_good({rt_.release(), gate_.release()});
    if (!client_.empty()) own_remove(client_);
    free_slot(slot_);
  }

  // Closes the JACK client on a thread of its own, waited for a bounded time: a client whose server
  // goes during its close may never finish closing inside libjack, and then it is left there, with
  // the layer's object and the gate it was given. False when no thread could be had (the caller
  // closes here).
  bool close_apart() {
    auto closing = std::make_shared<Closing>();
    closing->slot = slot_;
    closing->client = client_;
    closing->jack = jack_;
    closing->rt = std::move(rt_);
    closing->gate = std::move(gate_);
    g_jack_closing.fetch_add(1);
    try {
      std::thread([closing] { close_away(closing); }).detach();
    } catch (const std::system_error&) {
      g_jack_closing.fetch_sub(1);
      rt_ = std::move(closing->rt);
      gate_ = std::move(closing->gate);
      return false;
    }
    std::unique_lock lock(closing->mutex);
    (void)closing->ended_cv.wait_for(lock, kCloseLimit, [&] { return closing->ended; });
    return true;
  }

  std::unique_ptr<RtAudio> rt_;
  std::unique_ptr<Gate> gate_;
  std::unique_ptr<Steps> steps_;
  size_t slot_;
  RtAudio::Api api_;
  uint64_t shutdowns_;
  jack_client_t* jack_ = nullptr;  // the JACK client, or null
  std::string client_;             // the JACK client's name, or empty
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
    if (api_ == RtAudio::UNIX_JACK && !jack_may_open())
      return unexpected(std::string("a client of a JACK server that went away is still closing"));
    std::optional<size_t> slot = take_slot(std::move(error));
    if (!slot) return unexpected(std::string("too many open streams"));
    const uint64_t shutdowns = g_jack_shutdowns.load();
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
      options.streamName = direction == Direction::Output ? "vesk" : "vesk-in";
      unsigned int frames = 512;
      rt->openStream(direction == Direction::Output ? &params : nullptr,
                     direction == Direction::Input ? &params : nullptr, RTAUDIO_FLOAT32, config.sample_rate, &frames,
                     &on_buffer, gate.get(), &options, kForwarders[*slot]);
      const long latency = rt->getStreamLatency();
      if (latency > 0 && config.sample_rate > 0) {
        steps->latency_ns.store(static_cast<int64_t>(latency) * 1'000'000'000 / config.sample_rate);
      }
      return std::unique_ptr<Stream>(
          std::make_unique<RtStream>(std::move(rt), std::move(gate), std::move(steps), *slot, api_, shutdowns));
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
    if (api == RtAudio::UNIX_JACK && !jack_may_open()) return out;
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
        // RtAudio lists every JACK client with ports, the program's own among them.
        if (api == RtAudio::UNIX_JACK && own(info.name)) continue;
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

DeviceLayer& platform() {
  static RtLayer layer;
  return layer;
}

}  // namespace dorvek::audio
