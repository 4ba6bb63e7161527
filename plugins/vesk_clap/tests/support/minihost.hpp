#pragma once
// A small CLAP host for tests: loads a plug-in library (`dlopen`), offers a host record whose log,
// latency, params and timer-support extensions count what the plug-in asks of them, and streams
// and event lists over memory. Main thread only.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vesk_clap/clap_abi.hpp"

namespace vesk::clap::minihost {

// The host record and what the plug-in asked of it.
class Host {
 public:
  Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const abi::Host* record() const { return &record_; }

  // Which host extensions are offered (all by default).
  bool offers_log = true, offers_latency = true, offers_params = true, offers_timers = true;

  std::vector<std::string> errors;  // log lines of error severity
  int restarts = 0;
  int latency_changes = 0;
  std::vector<uint32_t> rescans;  // the flags of each rescan
  // The timers registered and not yet removed: id → period in ms; `refuse_timers` refuses any.
  std::map<abi::Id, uint32_t> timers;
  bool refuse_timers = false;
  abi::Id next_timer = 7;

 private:
  abi::HostTimerSupport timer_support_{};
  abi::Host record_{};
  abi::HostLog log_{};
  abi::HostLatency latency_{};
  abi::HostParams params_{};
};

// A loaded plug-in library and its entry.
class Library {
 public:
  // The library at `path`, its entry's `init` called; none (with `error` set) when it does not load.
  static std::optional<Library> open(const std::filesystem::path& path, std::string* error = nullptr);
  Library(Library&&) noexcept;
  Library& operator=(Library&&) = delete;
  ~Library();  // `deinit`, then the library closed (it stays mapped)

  const abi::Entry& entry() const { return *entry_; }
  const abi::PluginFactory* factory() const;
  // The preset-discovery factory ("clap.preset-discovery-factory/2").
  const abi::PresetDiscoveryFactory* presets() const;

 private:
  Library(void* handle, const abi::Entry* entry) : handle_(handle), entry_(entry) {}
  void* handle_ = nullptr;
  const abi::Entry* entry_ = nullptr;
};

// A preset indexer: records the file types and locations a provider declares, refusing file types
// with `refuse_filetype`.
class Indexer {
 public:
  Indexer();
  Indexer(const Indexer&) = delete;
  Indexer& operator=(const Indexer&) = delete;
  const abi::PresetIndexer* record() const { return &record_; }

  struct FileType {
    std::string name, description, extension;
  };
  struct Location {
    uint32_t flags = 0;
    std::string name;
    uint32_t kind = 0;
    std::optional<std::string> location;
  };
  bool refuse_filetype = false;
  std::vector<FileType> filetypes;
  std::vector<Location> locations;

 private:
  abi::PresetIndexer record_{};
};

// A metadata receiver: records what a provider tells it of one file, refusing the preset with
// `refuse_begin` (or offering no `begin_preset` with `offers_begin` off).
class Receiver {
 public:
  Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  const abi::PresetMetadataReceiver* record();

  struct Preset {
    std::string name;
    std::optional<std::string> load_key;
    std::vector<std::pair<std::string, std::string>> plugin_ids;  // abi, id
    std::optional<uint32_t> flags;
    std::optional<std::string> description;
    std::vector<std::string> creators;
  };
  bool refuse_begin = false;
  bool offers_begin = true;
  std::vector<Preset> presets;
  std::vector<std::string> errors;

 private:
  abi::PresetMetadataReceiver record_{};
};

// The library's (or the in-process entry's) provider of that id made over `indexer`, or null.
const abi::PresetProvider* create_provider(const abi::PresetDiscoveryFactory* factory, const Indexer& indexer,
                                           const char* id);

// The plug-in's extension of that id, typed.
template <class Ext>
const Ext* extension(const abi::Plugin* plugin, const char* id) {
  return static_cast<const Ext*>(plugin->get_extension(plugin, id));
}

// An output stream into `bytes`, taking at most `chunk` bytes a call; with `answer` every write
// answers that instead (0: takes nothing; -1: an error).
struct WriteStream {
  explicit WriteStream(uint64_t chunk = UINT64_MAX, std::optional<int64_t> answer = std::nullopt);
  const abi::OutputStream* stream() const { return &stream_; }
  std::string bytes;
  uint64_t chunk;
  std::optional<int64_t> answer;
  int calls = 0;

 private:
  abi::OutputStream stream_{};
};

// An input stream over `bytes`, handing at most `chunk` bytes a call; with `fail`, every read is
// an error.
struct ReadStream {
  explicit ReadStream(std::string bytes, uint64_t chunk = UINT64_MAX, bool fail = false);
  const abi::InputStream* stream() const { return &stream_; }
  std::string bytes;
  size_t at = 0;
  uint64_t chunk;
  bool fail;

 private:
  abi::InputStream stream_{};
};

// An input event list and an output list. The input holds any events in the order added (with
// `end_at`, `get` answers null from that index on); the output keeps a copy of every event it
// takes (room for `kRoom`, so that taking allocates nothing), or refuses them all with `refuse`.
struct Events {
  static constexpr size_t kRoom = 8192;
  struct alignas(8) Slot {
    unsigned char bytes[128];
    const abi::EventHeader& header() const { return *reinterpret_cast<const abi::EventHeader*>(bytes); }
    template <class E>
    const E& as() const { return *reinterpret_cast<const E*>(bytes); }
  };

  Events();
  // Any event record, its header as filled in.
  template <class E>
  void add(const E& e) {
    static_assert(sizeof(E) <= sizeof(Slot::bytes));
    Slot slot{};
    std::memcpy(slot.bytes, &e, sizeof e);
    input.push_back(slot);
  }
  void param(abi::Id id, double value, uint16_t space = abi::kCoreEventSpace, uint32_t time = 0);
  // A note on, off or choke (`type`), note id −1 and port 0 unless given.
  void note(uint16_t type, int16_t key, int16_t channel = 0, double velocity = 1.0, uint32_t time = 0,
            int32_t note_id = -1);
  void expression(int32_t id, int16_t key, double value, int16_t channel = -1, int32_t note_id = -1,
                  uint32_t time = 0);
  void midi(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time = 0);
  // A transport event with these flags and fields (its header filled in).
  void transport(abi::EventTransport t, uint32_t time = 0);
  void clear() {
    input.clear();
    output.clear();
    pushed = 0;
  }

  const abi::InputEvents* in() const { return &in_; }
  const abi::OutputEvents* out() const { return &out_; }
  std::vector<Slot> input;
  std::optional<uint32_t> end_at;
  std::vector<Slot> output;
  bool refuse = false;
  int pushed = 0;  // the events the output was offered

 private:
  abi::InputEvents in_{};
  abi::OutputEvents out_{};
};

// A transport record for tests: only `flags` set, the rest zero.
abi::EventTransport transport_record(uint32_t flags);

// The audio of one process call: `outputs` channels of 32-bit output (silence unless written),
// optionally an input port, and the process record pointing at them and at an event list.
struct Audio {
  Audio(uint32_t frames, uint32_t out_channels = 2, uint32_t in_channels = 0);
  // The record for a call of `frames` (at most the size made), with `events`' lists and a
  // transport, if any.
  const abi::Process* process(Events& events, const abi::EventTransport* transport = nullptr);
  const abi::Process* process(uint32_t frames, Events& events, const abi::EventTransport* transport = nullptr);

  std::vector<std::vector<float>> out, in;
  std::vector<float*> out_ptrs, in_ptrs;
  abi::AudioBuffer out_port{}, in_port{};
  abi::Process record{};
  uint32_t frames;
  uint32_t out_ports = 1;  // 0: the call gives no output port
  uint32_t in_ports;
};

// The peak of the samples' magnitudes.
float peak(const std::vector<float>& samples);

}  // namespace vesk::clap::minihost
