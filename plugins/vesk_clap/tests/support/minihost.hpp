#pragma once
// A small CLAP host for tests: loads a plug-in library (`dlopen`), offers a host record whose log,
// latency and params extensions count what the plug-in asks of them, and streams and event lists
// over memory. Main thread only.

#include <cstdint>
#include <filesystem>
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
  bool offers_log = true, offers_latency = true, offers_params = true;

  std::vector<std::string> errors;  // log lines of error severity
  int restarts = 0;
  int latency_changes = 0;
  std::vector<uint32_t> rescans;  // the flags of each rescan

 private:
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

 private:
  Library(void* handle, const abi::Entry* entry) : handle_(handle), entry_(entry) {}
  void* handle_ = nullptr;
  const abi::Entry* entry_ = nullptr;
};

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

// An input event list of parameter values, and an output list that takes nothing.
struct Events {
  Events();
  void param(abi::Id id, double value, uint16_t space = abi::kCoreEventSpace);
  const abi::InputEvents* in() const { return &in_; }
  const abi::OutputEvents* out() const { return &out_; }
  std::vector<abi::EventParamValue> values;
  int pushed = 0;

 private:
  abi::InputEvents in_{};
  abi::OutputEvents out_{};
};

}  // namespace vesk::clap::minihost
