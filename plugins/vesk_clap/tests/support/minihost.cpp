/*
 * Plays the host's half of a CLAP session in plain memory, so that a test can drive a plug-in and
 * read back what it did. The host, indexer, receiver, stream and event-list objects fill a C
 * record with captureless lambdas and put their own address in its context pointer; a callback
 * recovers the object from there and works on its public fields. Such an object must therefore
 * stay at one address while its record is in use. A library is opened first, its factories are
 * asked for next, and process records then tie audio buffers to event lists.
 */
#include "minihost.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace vesk::clap::minihost {

namespace {

Host& of(const abi::Host* h) { return *static_cast<Host*>(h->host_data); }

}  // namespace

Host::Host() {
  record_.clap_version = abi::kVersion;
  record_.host_data = this;
  record_.name = "vesk minihost";
  record_.vendor = "Dorvek";
  record_.url = "";
  record_.version = "1.0";
  log_.log = [](const abi::Host* h, abi::LogSeverity severity, const char* message) {
    // Lower severities are dropped. A null message is kept as an empty string, so the error still
    // counts.
    if (severity == abi::kLogError) of(h).errors.emplace_back(message ? message : "");
  };
  latency_.changed = [](const abi::Host* h) { ++of(h).latency_changes; };
  params_.rescan = [](const abi::Host* h, uint32_t flags) { of(h).rescans.push_back(flags); };
  // This and `request_flush` do nothing, but they are filled in so that a plug-in can call them
  // through the record.
  params_.clear = [](const abi::Host*, abi::Id, uint32_t) {};
  params_.request_flush = [](const abi::Host*) {};
  timer_support_.register_timer = [](const abi::Host* h, uint32_t period_ms, abi::Id* id) {
    Host& host = of(h);
    // A refusal leaves both `*id` and the counter untouched.
    if (host.refuse_timers || !id) return false;
    *id = host.next_timer++;
    // Ids come from a counter that only grows: the first timer gets 7, the next 8, and removing 7
    // does not make it available again.
    host.timers[*id] = period_ms;
    return true;
  };
  // `erase` returns the number of entries removed, so an unknown or already removed id answers
  // false.
  timer_support_.unregister_timer = [](const abi::Host* h, abi::Id id) { return of(h).timers.erase(id) == 1; };
  record_.get_extension = [](const abi::Host* h, const char* id) -> const void* {
    Host& host = of(h);
    if (!id) return nullptr;
    // The `offers_` flags are read at each query, so a test has to clear one before the plug-in
    // asks. A pointer handed out earlier keeps working.
    if (host.offers_log && std::strcmp(id, abi::kExtLog) == 0) return &host.log_;
    if (host.offers_latency && std::strcmp(id, abi::kExtLatency) == 0) return &host.latency_;
    if (host.offers_params && std::strcmp(id, abi::kExtParams) == 0) return &host.params_;
    if (host.offers_timers && std::strcmp(id, abi::kExtTimerSupport) == 0) return &host.timer_support_;
    return nullptr;
  };
  // The request is only counted; deactivating and activating again is left to the test.
  record_.request_restart = [](const abi::Host* h) { ++of(h).restarts; };
  record_.request_process = [](const abi::Host*) {};
  record_.request_callback = [](const abi::Host*) {};
}

// ---- Preset discovery ----

Indexer::Indexer() {
  record_.clap_version = abi::kVersion;
  record_.name = "vesk minihost indexer";
  record_.vendor = "Dorvek";
  record_.url = "";
  record_.version = "1.0";
  record_.indexer_data = this;
  record_.declare_filetype = [](const abi::PresetIndexer* i, const abi::PresetFiletype* t) {
    Indexer& self = *static_cast<Indexer*>(i->indexer_data);
    if (self.refuse_filetype || !t) return false;
    // The strings are copied, so the provider's record need not outlive the call; null fields
    // become empty strings.
    self.filetypes.push_back({t->name ? t->name : "", t->description ? t->description : "",
                              t->file_extension ? t->file_extension : ""});
    return true;
  };
  record_.declare_location = [](const abi::PresetIndexer* i, const abi::PresetLocation* l) {
    Indexer& self = *static_cast<Indexer*>(i->indexer_data);
    if (!l) return false;
    // A null location stays distinct from an empty one: it is recorded as `nullopt`, while a null
    // name becomes "".
    self.locations.push_back({l->flags, l->name ? l->name : "", l->kind,
                              l->location ? std::optional<std::string>(l->location) : std::nullopt});
    return true;
  };
  record_.declare_soundpack = [](const abi::PresetIndexer*, const abi::PresetSoundpack*) { return true; };
  record_.get_extension = [](const abi::PresetIndexer*, const char*) -> const void* { return nullptr; };
}

namespace {

Receiver& receiver_of(const abi::PresetMetadataReceiver* r) { return *static_cast<Receiver*>(r->receiver_data); }

// The preset begun last; a call before any begins one without a name, so that nothing is lost.
Receiver::Preset& current(const abi::PresetMetadataReceiver* r) {
  Receiver& self = receiver_of(r);
  if (self.presets.empty()) self.presets.emplace_back();
  return self.presets.back();
}

}  // namespace

Receiver::Receiver() {
  record_.receiver_data = this;
  record_.on_error = [](const abi::PresetMetadataReceiver* r, int32_t, const char* message) {
    receiver_of(r).errors.emplace_back(message ? message : "");
  };
  record_.add_plugin_id = [](const abi::PresetMetadataReceiver* r, const abi::UniversalPluginId* id) {
    // A null id is ignored before `current` runs, so it does not begin a nameless preset either.
    if (id) current(r).plugin_ids.emplace_back(id->abi ? id->abi : "", id->id ? id->id : "");
  };
  record_.set_soundpack_id = [](const abi::PresetMetadataReceiver*, const char*) {};
  // The field is optional, so flags set to 0 can be told from flags that were never set.
  record_.set_flags = [](const abi::PresetMetadataReceiver* r, uint32_t flags) { current(r).flags = flags; };
  record_.add_creator = [](const abi::PresetMetadataReceiver* r, const char* creator) {
    current(r).creators.emplace_back(creator ? creator : "");
  };
  record_.set_description = [](const abi::PresetMetadataReceiver* r, const char* description) {
    current(r).description = description ? description : "";
  };
  // Timestamps, features, extra info and the soundpack id are accepted and dropped; none of them
  // goes through `current`, so none begins a preset.
  record_.set_timestamps = [](const abi::PresetMetadataReceiver*, abi::Timestamp, abi::Timestamp) {};
  record_.add_feature = [](const abi::PresetMetadataReceiver*, const char*) {};
  record_.add_extra_info = [](const abi::PresetMetadataReceiver*, const char*, const char*) {};
}

// `begin_preset` is filled in or nulled here at each call, so `offers_begin` takes effect only if
// set before the record is fetched. `refuse_begin` is read inside the callback and can change
// later.
const abi::PresetMetadataReceiver* Receiver::record() {
  if (offers_begin) {
    record_.begin_preset = [](const abi::PresetMetadataReceiver* r, const char* name, const char* key) {
      Receiver& self = receiver_of(r);
      if (self.refuse_begin) return false;
      Preset preset;
      preset.name = name ? name : "";
      // Without a key `load_key` stays `nullopt`, which a test can tell from an empty key.
      if (key) preset.load_key = key;
      self.presets.push_back(std::move(preset));
      return true;
    };
  } else {
    record_.begin_preset = nullptr;
  }
  return &record_;
}

// The provider is handed the address of the indexer's own record, so the indexer must outlive it.
// Nothing is called on the new provider here.
const abi::PresetProvider* create_provider(const abi::PresetDiscoveryFactory* factory, const Indexer& indexer,
                                           const char* id) {
  if (!factory || !factory->create) return nullptr;
  return factory->create(factory, indexer.record(), id);
}

std::optional<Library> Library::open(const std::filesystem::path& path, std::string* error) {
  // Kept mapped after `dlclose`: the library's process-wide singletons stay where the leak checker
  // can see them.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    if (error) *error = ::dlerror();
    return std::nullopt;
  }
  const auto* entry = static_cast<const abi::Entry*>(::dlsym(handle, "clap_entry"));
  // The entry's `init` gets the library's path and must succeed before a `Library` exists, so
  // `factory` and `presets` always follow it. When it fails, `deinit` is not called.
  if (!entry || !entry->init || !entry->init(path.c_str())) {
    if (error) *error = "no usable clap_entry in " + path.string();
    ::dlclose(handle);
    return std::nullopt;
  }
  return Library(handle, entry);
}

// Emptying the source leaves its destructor nothing to do, so `deinit` runs once per successful
// `open` even though the object is moved into the optional.
Library::Library(Library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), entry_(std::exchange(other.entry_, nullptr)) {}

Library::~Library() {
  if (!handle_) return;
  entry_->deinit();
  ::dlclose(handle_);
}

const abi::PluginFactory* Library::factory() const {
  return static_cast<const abi::PluginFactory*>(entry_->get_factory(abi::kPluginFactoryId));
}

const abi::PresetDiscoveryFactory* Library::presets() const {
  return static_cast<const abi::PresetDiscoveryFactory*>(entry_->get_factory(abi::kPresetDiscoveryFactoryId));
}

// The writer sees short writes: with a `chunk` of 4, a writer that loops over 10 bytes has 4, 4
// and 2 taken in three calls.
WriteStream::WriteStream(uint64_t chunk, std::optional<int64_t> answer) : chunk(chunk), answer(answer) {
  stream_.ctx = this;
  stream_.write = [](const abi::OutputStream* s, const void* buffer, uint64_t size) -> int64_t {
    auto& self = *static_cast<WriteStream*>(s->ctx);
    ++self.calls;
    // A fixed answer stores no bytes, whatever number it reports, but the call has already been
    // counted.
    if (self.answer) return *self.answer;
    const uint64_t n = std::min(size, self.chunk);
    self.bytes.append(static_cast<const char*>(buffer), n);
    return static_cast<int64_t>(n);
  };
}

ReadStream::ReadStream(std::string bytes, uint64_t chunk, bool fail) : bytes(std::move(bytes)), chunk(chunk), fail(fail) {
  stream_.ctx = this;
  stream_.read = [](const abi::InputStream* s, void* buffer, uint64_t size) -> int64_t {
    auto& self = *static_cast<ReadStream*>(s->ctx);
    if (self.fail) return -1;
    // `at` never passes the end through this callback, so the subtraction cannot wrap. With 10
    // bytes and a `chunk` of 4, reads give 4, 4, 2 and then 0, which marks the end of the stream.
    const uint64_t n = std::min({size, self.chunk, static_cast<uint64_t>(self.bytes.size() - self.at)});
    std::memcpy(buffer, self.bytes.data() + self.at, n);
    self.at += n;
    return static_cast<int64_t>(n);
  };
}

Events::Events() {
  output.reserve(kRoom);
  in_.ctx = this;
  in_.size = [](const abi::InputEvents* l) {
    return static_cast<uint32_t>(static_cast<const Events*>(l->ctx)->input.size());
  };
  in_.get = [](const abi::InputEvents* l, uint32_t i) -> const abi::EventHeader* {
    const auto& self = *static_cast<const Events*>(l->ctx);
    // `size` still reports the full count: with five events and `end_at` 2, the plug-in is told 5
    // but gets null from index 2 on.
    if (self.end_at && i >= *self.end_at) return nullptr;
    return i < self.input.size() ? &self.input[i].header() : nullptr;
  };
  out_.ctx = this;
  out_.try_push = [](const abi::OutputEvents* l, const abi::EventHeader* e) {
    auto& self = *static_cast<Events*>(l->ctx);
    ++self.pushed;
    // Stopping at the capacity keeps `push_back` from reallocating. `clear` keeps that capacity,
    // so the constructor's `reserve` serves every later call.
    if (self.refuse || !e || e->size > sizeof(Slot::bytes) || self.output.size() == self.output.capacity())
      return false;
    // The slot starts zeroed and takes `e->size` bytes, so the whole event is kept, not just its
    // header, and the rest reads as zero.
    Slot slot{};
    std::memcpy(slot.bytes, e, e->size);
    self.output.push_back(slot);
    return true;
  };
}

// The −1 fields are CLAP's wildcards, so the value addresses the parameter as a whole and not one
// note. `space` can be varied to send an event outside the core space.
void Events::param(abi::Id id, double value, uint16_t space, uint32_t time) {
  abi::EventParamValue e{};
  e.header = {sizeof e, time, space, abi::kParamValue, 0};
  e.param_id = id;
  e.note_id = -1;
  e.port_index = -1;
  e.channel = -1;
  e.key = -1;
  e.value = value;
  // `add` appends without sorting, and CLAP expects events in time order, so callers add them by
  // rising `time`.
  add(e);
}

void Events::note(uint16_t type, int16_t key, int16_t channel, double velocity, uint32_t time, int32_t note_id) {
  abi::EventNote e{};
  e.header = {sizeof e, time, abi::kCoreEventSpace, type, 0};
  e.note_id = note_id;
  e.port_index = 0;
  e.channel = channel;
  e.key = key;
  e.velocity = velocity;
  add(e);
}

void Events::expression(int32_t id, int16_t key, double value, int16_t channel, int32_t note_id, uint32_t time) {
  abi::EventNoteExpression e{};
  e.header = {sizeof e, time, abi::kCoreEventSpace, abi::kNoteExpression, 0};
  e.expression_id = id;
  e.note_id = note_id;
  e.port_index = 0;
  e.channel = channel;
  e.key = key;
  e.value = value;
  add(e);
}

void Events::midi(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time) {
  abi::EventMidi e{};
  e.header = {sizeof e, time, abi::kCoreEventSpace, abi::kMidi, 0};
  e.port_index = 0;
  e.data[0] = status;
  e.data[1] = data1;
  e.data[2] = data2;
  add(e);
}

// `t` is a copy, so filling in its header leaves the caller's record unchanged.
void Events::transport(abi::EventTransport t, uint32_t time) {
  t.header = {sizeof t, time, abi::kCoreEventSpace, abi::kTransport, 0};
  add(t);
}

abi::EventTransport transport_record(uint32_t flags) {
  abi::EventTransport t{};
  t.header = {sizeof t, 0, abi::kCoreEventSpace, abi::kTransport, 0};
  t.flags = flags;
  return t;
}

Audio::Audio(uint32_t frames, uint32_t out_channels, uint32_t in_channels)
    : out(out_channels, std::vector<float>(frames, 0.0f)),
      in(in_channels, std::vector<float>(frames, 0.0f)),
      frames(frames),
      in_ports(in_channels > 0 ? 1 : 0) {
  // The pointers are taken once the channels have their final size; resizing a channel later would
  // leave its pointer stale.
  for (auto& c : out) out_ptrs.push_back(c.data());
  for (auto& c : in) in_ptrs.push_back(c.data());
  out_port.data32 = out_ptrs.empty() ? nullptr : out_ptrs.data();
  out_port.channel_count = out_channels;
  in_port.data32 = in_ptrs.empty() ? nullptr : in_ptrs.data();
  in_port.channel_count = in_channels;
}

const abi::Process* Audio::process(Events& events, const abi::EventTransport* transport) {
  return process(frames, events, transport);
}

const abi::Process* Audio::process(uint32_t n, Events& events, const abi::EventTransport* transport) {
  // The one `record` is reset and reused, so a pointer returned earlier shows the newest call's
  // values.
  record = abi::Process{};
  record.frames_count = n;
  record.transport = transport;
  // With a port count of 0 the pointer is null as well. There is a single `out_port` behind it, so
  // `out_ports` is meant to be 0 or 1.
  record.audio_outputs = out_ports > 0 ? &out_port : nullptr;
  record.audio_outputs_count = out_ports;
  record.audio_inputs = in_ports > 0 ? &in_port : nullptr;
  record.audio_inputs_count = in_ports;
  record.in_events = events.in();
  record.out_events = events.out();
  return &record;
}

// No samples give 0, and −0.8 with 0.5 gives 0.8. A NaN compares false in `std::max`, so it leaves
// the peak as it was.
float peak(const std::vector<float>& samples) {
  float p = 0;
  for (float v : samples) p = std::max(p, std::abs(v));
  return p;
}

}  // namespace vesk::clap::minihost
