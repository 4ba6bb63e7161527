/*
 * Declares the C records and function tables through which a host and this plug-in talk. The host
 * calls Entry's init, asks get_factory for a table by its string id, and gets a Plugin from the
 * factory in exchange for its own Host record. Further tables are then fetched by id through
 * get_extension on either side. Callbacks take their own record as first argument, and the untyped
 * data pointer in it leads to the implementer's object. Sound, events and transport travel in a
 * Process record, while state passes through streams.
 */
#pragma once
// The CLAP 1.2.2 plug-in ABI as far as this plug-in speaks it: the entry record, the plug-in
// factory, the preset-discovery factory with its provider, indexer and metadata receiver, the
// plug-in and host records, events, process data, streams, and the extensions the plug-in offers
// (params, latency, note ports, audio ports, state, preset load, GUI, timers) or asks its host for
// (latency, params, log, timers). Plain C layouts: every record is laid out exactly as a host expects it, which the
// size checks at the end hold down. Only what this plug-in uses is declared.

#include <cstddef>
#include <cstdint>

namespace vesk::clap::abi {

extern "C" {

// ---- Versions, ids, entry ----

struct Version {
  uint32_t major;
  uint32_t minor;
  uint32_t revision;
};
inline constexpr Version kVersion{1, 2, 2};
// A host can load a plug-in that declares the same major version.
constexpr bool version_is_compatible(Version v) { return v.major == 1; }

using Id = uint32_t;
// Marks the absence of an id, for example an audio port with no in-place partner.
inline constexpr Id kInvalidId = UINT32_MAX;

// init must succeed before get_factory is used, and deinit comes last. The factory pointer is
// untyped: the id string alone decides which table the caller casts it to, so each id must return
// exactly its own type.
struct Entry {
  Version clap_version;
  bool (*init)(const char* plugin_path);
  void (*deinit)();
  const void* (*get_factory)(const char* factory_id);
};

// ---- Host and plug-in ----

struct Host {
  Version clap_version;
  // Belongs to the host; the plug-in leaves it alone.
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  // Null when the host does not offer the extension, so test the result before calling through it.
  const void* (*get_extension)(const Host* host, const char* extension_id);
  // The three requests return at once and the host acts later: a restart deactivates and
  // reactivates the plug-in, and a callback arrives as Plugin::on_main_thread.
  void (*request_restart)(const Host* host);
  void (*request_process)(const Host* host);
  void (*request_callback)(const Host* host);
};

// The host reads these strings through the pointers, so they must outlive its use of the factory;
// string literals do. The id is what create_plugin is asked for.
struct PluginDescriptor {
  Version clap_version;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  const char* const* features;  // null-terminated
};

// Declared ahead because Plugin::process takes a pointer to it; the layout follows with the audio
// buffers.
struct Process;

using ProcessStatus = int32_t;
// After an error the host discards the output of that block.
inline constexpr ProcessStatus kProcessError = 0;
inline constexpr ProcessStatus kProcessContinue = 1;

// Calls nest: init, activate, start_processing, any number of process calls, stop_processing,
// deactivate, destroy. Starting, stopping and processing happen on the audio thread, the rest of
// that chain on the main thread.
struct Plugin {
  const PluginDescriptor* desc;
  void* plugin_data;
  bool (*init)(const Plugin* plugin);
  void (*destroy)(const Plugin* plugin);
  // Fixes the sample rate and the block size limits until deactivate, which makes this the place
  // to allocate. Later process calls bring between min_frames and max_frames frames.
  bool (*activate)(const Plugin* plugin, double sample_rate, uint32_t min_frames, uint32_t max_frames);
  void (*deactivate)(const Plugin* plugin);
  bool (*start_processing)(const Plugin* plugin);
  void (*stop_processing)(const Plugin* plugin);
  void (*reset)(const Plugin* plugin);
  // Runs under a real-time deadline, so it must not block or allocate.
  ProcessStatus (*process)(const Plugin* plugin, const Process* process);
  const void* (*get_extension)(const Plugin* plugin, const char* id);
  void (*on_main_thread)(const Plugin* plugin);
};

inline constexpr const char* kPluginFactoryId = "clap.plugin-factory";

// Indices run from 0 to the count less one. create_plugin returns null for an unknown id, and the
// new plug-in may not call the host until its init.
struct PluginFactory {
  uint32_t (*get_plugin_count)(const PluginFactory* factory);
  const PluginDescriptor* (*get_plugin_descriptor)(const PluginFactory* factory, uint32_t index);
  const Plugin* (*create_plugin)(const PluginFactory* factory, const Host* host, const char* plugin_id);
};

// ---- Preset discovery ----

inline constexpr const char* kPresetDiscoveryFactoryId = "clap.preset-discovery-factory/2";
// The draft's name for the same interface, still asked for by older hosts.
inline constexpr const char* kPresetDiscoveryFactoryIdCompat = "clap.preset-discovery-factory/draft-2";

// These numbers say how a location is to be read, in PresetLocation::kind, get_metadata and
// from_location alike.
inline constexpr uint32_t kPresetLocationFile = 0;
inline constexpr uint32_t kPresetLocationPlugin = 1;

// Separate bits that combine: factory content marked as a favourite is 1 | 8 = 9.
inline constexpr uint32_t kPresetIsFactoryContent = 1u << 0;
inline constexpr uint32_t kPresetIsUserContent = 1u << 1;
inline constexpr uint32_t kPresetIsDemoContent = 1u << 2;
inline constexpr uint32_t kPresetIsFavorite = 1u << 3;

using Timestamp = uint64_t;

struct UniversalPluginId {
  const char* abi;  // "clap"
  const char* id;
};

// Calls are ordered: begin_preset opens a preset, and the calls after it describe that one until
// the next begin_preset. A file holding several presets tells them apart by load_key. When
// begin_preset returns false, the provider stops reading.
struct PresetMetadataReceiver {
  void* receiver_data;
  void (*on_error)(const PresetMetadataReceiver* receiver, int32_t os_error, const char* error_message);
  bool (*begin_preset)(const PresetMetadataReceiver* receiver, const char* name, const char* load_key);
  void (*add_plugin_id)(const PresetMetadataReceiver* receiver, const UniversalPluginId* plugin_id);
  void (*set_soundpack_id)(const PresetMetadataReceiver* receiver, const char* soundpack_id);
  void (*set_flags)(const PresetMetadataReceiver* receiver, uint32_t flags);
  void (*add_creator)(const PresetMetadataReceiver* receiver, const char* creator);
  void (*set_description)(const PresetMetadataReceiver* receiver, const char* description);
  void (*set_timestamps)(const PresetMetadataReceiver* receiver, Timestamp creation_time,
                         Timestamp modification_time);
  void (*add_feature)(const PresetMetadataReceiver* receiver, const char* feature);
  void (*add_extra_info)(const PresetMetadataReceiver* receiver, const char* key, const char* value);
};

struct PresetFiletype {
  const char* name;
  const char* description;  // optional
  // Written without the leading dot.
  const char* file_extension;
};

struct PresetLocation {
  uint32_t flags;
  const char* name;
  uint32_t kind;
  const char* location;  // a path for a file location, null for the plug-in's own
};

struct PresetSoundpack {
  uint32_t flags;
  // The key that set_soundpack_id uses to tie a preset to this pack.
  const char* id;
  const char* name;
  const char* description;
  const char* homepage_url;
  const char* vendor;
  const char* image_path;
  Timestamp release_timestamp;
};

struct PresetProviderDescriptor {
  Version clap_version;
  const char* id;
  const char* name;
  const char* vendor;
};

// init declares file types, locations and sound packs to the indexer. The host then scans those
// locations and calls get_metadata for what it finds, and the answers go to the receiver it passes
// in.
struct PresetProvider {
  const PresetProviderDescriptor* desc;
  void* provider_data;
  bool (*init)(const PresetProvider* provider);
  void (*destroy)(const PresetProvider* provider);
  bool (*get_metadata)(const PresetProvider* provider, uint32_t location_kind, const char* location,
                       const PresetMetadataReceiver* metadata_receiver);
  const void* (*get_extension)(const PresetProvider* provider, const char* extension_id);
};

// The host's side of discovery. A provider gets it from PresetDiscoveryFactory::create and makes
// its declarations from within its own init.
struct PresetIndexer {
  Version clap_version;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  void* indexer_data;
  bool (*declare_filetype)(const PresetIndexer* indexer, const PresetFiletype* filetype);
  bool (*declare_location)(const PresetIndexer* indexer, const PresetLocation* location);
  bool (*declare_soundpack)(const PresetIndexer* indexer, const PresetSoundpack* soundpack);
  const void* (*get_extension)(const PresetIndexer* indexer, const char* extension_id);
};

struct PresetDiscoveryFactory {
  uint32_t (*count)(const PresetDiscoveryFactory* factory);
  const PresetProviderDescriptor* (*get_descriptor)(const PresetDiscoveryFactory* factory, uint32_t index);
  const PresetProvider* (*create)(const PresetDiscoveryFactory* factory, const PresetIndexer* indexer,
                                  const char* provider_id);
};

// ---- Events ----

inline constexpr uint16_t kCoreEventSpace = 0;

// The numbers are part of the binary interface and must not be reordered. They have meaning only
// when the header's space_id is kCoreEventSpace.
enum EventType : uint16_t {
  kNoteOn = 0,
  kNoteOff = 1,
  kNoteChoke = 2,
  kNoteEnd = 3,
  kNoteExpression = 4,
  kParamValue = 5,
  kParamMod = 6,
  kParamGestureBegin = 7,
  kParamGestureEnd = 8,
  kTransport = 9,
  kMidi = 10,
};

// Stands first in each event record, so a header pointer can be cast to the full record once
// space_id and type have been checked.
struct EventHeader {
  // Bytes of the whole event, header included, not of the header alone.
  uint32_t size;
  // Frame offset within the current block; lists are sorted by it.
  uint32_t time;
  uint16_t space_id;
  uint16_t type;
  uint32_t flags;
};

// In note_id, port_index, channel and key, −1 is a wildcard that matches all. The fields before
// velocity end at byte 26, and alignment moves it to 32, giving 40 in all.
struct EventNote {
  EventHeader header;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double velocity;
};

struct EventNoteExpression {
  EventHeader header;
  int32_t expression_id;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;
};

struct EventParamValue {
  EventHeader header;
  Id param_id;
  // The pointer given out in ParamInfo, handed back to spare a lookup. It can be null, and then
  // param_id has to be looked up.
  void* cookie;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;
};

// Shared by gesture begin and end; header.type tells which.
struct EventParamGesture {
  EventHeader header;
  Id param_id;
};

// Note expressions: volume (0 to 4, 1 unchanged), pan (0 to 1), tuning (semitones), brightness
// and pressure (0 to 1); vibrato and expression are offered by hosts but not taken here.
enum NoteExpressionId : int32_t {
  kExpressionVolume = 0,
  kExpressionPan = 1,
  kExpressionTuning = 2,
  kExpressionVibrato = 3,
  kExpressionExpression = 4,
  kExpressionBrightness = 5,
  kExpressionPressure = 6,
};

// Which parts of a transport record hold.
enum TransportFlags : uint32_t {
  kTransportHasTempo = 1u << 0,
  kTransportHasBeatsTimeline = 1u << 1,
  kTransportHasSecondsTimeline = 1u << 2,
  kTransportHasTimeSignature = 1u << 3,
  kTransportIsPlaying = 1u << 4,
  kTransportIsRecording = 1u << 5,
  kTransportIsLoopActive = 1u << 6,
  kTransportIsWithinPreRoll = 1u << 7,
};
// Beat and second times are fixed point: this many units to one.
inline constexpr double kTimeFactor = 2147483648.0;  // 2^31

// Check flags before reading a field: tempo, timelines and time signature count only when their
// bit is set.
struct EventTransport {
  EventHeader header;
  uint32_t flags;
  // 2.5 beats arrive as 5368709120; divide by kTimeFactor to get beats back.
  int64_t song_pos_beats;    // fixed point, 2^31 per beat
  int64_t song_pos_seconds;  // fixed point, 2^31 per second
  double tempo;
  // Tempo change per sample, in force until the next transport event.
  double tempo_inc;
  int64_t loop_start_beats;
  int64_t loop_end_beats;
  int64_t loop_start_seconds;
  int64_t loop_end_seconds;
  int64_t bar_start;
  int32_t bar_number;
  uint16_t tsig_num;
  uint16_t tsig_denom;
};

struct EventMidi {
  EventHeader header;
  uint16_t port_index;
  uint8_t data[3];
};

// The host owns the events. Pointers from get are good only for the duration of the call that
// supplied the list.
struct InputEvents {
  void* ctx;
  uint32_t (*size)(const InputEvents* list);
  const EventHeader* (*get)(const InputEvents* list, uint32_t index);
};

// The event is copied, so it may live on the caller's stack. A false result means it was not
// queued. Push in order of time.
struct OutputEvents {
  void* ctx;
  bool (*try_push)(const OutputEvents* list, const EventHeader* event);
};

// ---- Processing ----

struct AudioBuffer {
  // Indexed by channel, then frame. One of data32 and data64 is in use, according to the sample
  // size the host chose.
  float** data32;
  double** data64;
  uint32_t channel_count;
  uint32_t latency;
  // Bit n says channel n holds one value throughout; 3 marks both channels of a stereo pair. It is
  // a hint, and the samples must still be filled in.
  uint64_t constant_mask;
};

struct Process {
  // A running frame count, or −1 when the host has none.
  int64_t steady_time;
  uint32_t frames_count;
  // Null when the host runs free, with no transport to report.
  const EventTransport* transport;
  const AudioBuffer* audio_inputs;
  AudioBuffer* audio_outputs;
  uint32_t audio_inputs_count;
  uint32_t audio_outputs_count;
  const InputEvents* in_events;
  const OutputEvents* out_events;
};

// ---- Streams ----

struct InputStream {
  void* ctx;
  // Bytes read; 0 at the end; -1 on an error.
  int64_t (*read)(const InputStream* stream, void* buffer, uint64_t size);
};

// Streams may move fewer bytes than asked, so callers loop: if 600 of 1000 bytes are taken, the
// next call offers the remaining 400. The same holds for reads.
struct OutputStream {
  void* ctx;
  // Bytes written; -1 on an error.
  int64_t (*write)(const OutputStream* stream, const void* buffer, uint64_t size);
};

// ---- Plug-in extensions ----

inline constexpr const char* kExtParams = "clap.params";
inline constexpr const char* kExtLatency = "clap.latency";
inline constexpr const char* kExtNotePorts = "clap.note-ports";
inline constexpr const char* kExtAudioPorts = "clap.audio-ports";
inline constexpr const char* kExtState = "clap.state";
inline constexpr const char* kExtLog = "clap.log";
inline constexpr const char* kExtPresetLoad = "clap.preset-load/2";
inline constexpr const char* kExtPresetLoadCompat = "clap.preset-load.draft/2";

// This bit belongs in ParamInfo::flags, the next in the flags of HostParams::rescan; the two sets
// are numbered independently.
inline constexpr uint32_t kParamIsAutomatable = 1u << 5;
inline constexpr uint32_t kParamRescanValues = 1u << 0;

struct ParamInfo {
  // Hosts save automation under this id, so it must stay the same between releases, unlike the
  // index passed to get_info.
  Id id;
  uint32_t flags;
  void* cookie;
  // Text is stored in the record itself, so longer names have to be cut to leave room for the
  // terminating null.
  char name[256];
  char module[1024];
  double min_value;
  double max_value;
  double default_value;
};

struct PluginParams {
  uint32_t (*count)(const Plugin* plugin);
  bool (*get_info)(const Plugin* plugin, uint32_t param_index, ParamInfo* info);
  bool (*get_value)(const Plugin* plugin, Id param_id, double* value);
  bool (*value_to_text)(const Plugin* plugin, Id param_id, double value, char* display, uint32_t size);
  bool (*text_to_value)(const Plugin* plugin, Id param_id, const char* display, double* value);
  // Carries parameter events while process is not running; the two are never called at the same
  // time.
  void (*flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

struct HostParams {
  void (*rescan)(const Host* host, uint32_t flags);
  void (*clear)(const Host* host, Id param_id, uint32_t flags);
  void (*request_flush)(const Host* host);
};

struct PluginLatency {
  uint32_t (*get)(const Plugin* plugin);
};

// Latency may change only during activate. An active plug-in therefore asks for a restart first.
struct HostLatency {
  void (*changed)(const Host* host);
};

inline constexpr uint32_t kAudioPortIsMain = 1u << 0;
inline constexpr const char* kPortStereo = "stereo";

struct AudioPortInfo {
  Id id;
  char name[256];
  uint32_t flags;
  uint32_t channel_count;
  const char* port_type;
  // The id of the opposite port that may share this one's buffer, or kInvalidId.
  Id in_place_pair;
};

struct PluginAudioPorts {
  uint32_t (*count)(const Plugin* plugin, bool is_input);
  bool (*get)(const Plugin* plugin, uint32_t index, bool is_input, AudioPortInfo* info);
};

inline constexpr uint32_t kNoteDialectClap = 1u << 0;
inline constexpr uint32_t kNoteDialectMidi = 1u << 1;

struct NotePortInfo {
  Id id;
  // A mask of the dialect bits, whereas preferred_dialect holds exactly one of them.
  uint32_t supported_dialects;
  uint32_t preferred_dialect;
  char name[256];
};

struct PluginNotePorts {
  uint32_t (*count)(const Plugin* plugin, bool is_input);
  bool (*get)(const Plugin* plugin, uint32_t index, bool is_input, NotePortInfo* info);
};

struct PluginState {
  bool (*save)(const Plugin* plugin, const OutputStream* stream);
  bool (*load)(const Plugin* plugin, const InputStream* stream);
};

// Takes the location and load_key that discovery reported for the preset.
struct PluginPresetLoad {
  bool (*from_location)(const Plugin* plugin, uint32_t location_kind, const char* location, const char* load_key);
};

using LogSeverity = int32_t;
inline constexpr LogSeverity kLogError = 3;

struct HostLog {
  void (*log)(const Host* host, LogSeverity severity, const char* message);
};

// ---- The window: the GUI extension and host timers ----

inline constexpr const char* kExtGui = "clap.gui";
inline constexpr const char* kExtTimerSupport = "clap.timer-support";
inline constexpr const char* kWindowApiX11 = "x11";
inline constexpr const char* kWindowApiWin32 = "win32";
inline constexpr const char* kWindowApiCocoa = "cocoa";
inline constexpr const char* kWindowApiWayland = "wayland";

// A host's window: which API, and its handle in that API (an X11 window id for "x11").
struct Window {
  // Names the union member that is valid; compare the text, not the pointer.
  const char* api;
  union {
    void* cocoa;
    unsigned long x11;
    void* win32;
    void* ptr;
  };
};

struct GuiResizeHints {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  uint32_t aspect_ratio_width;
  uint32_t aspect_ratio_height;
};

// create comes first and destroy last. An embedded window is scaled, sized and given its parent
// before show; a floating one gets set_transient and suggest_title instead.
struct PluginGui {
  bool (*is_api_supported)(const Plugin* plugin, const char* api, bool is_floating);
  bool (*get_preferred_api)(const Plugin* plugin, const char** api, bool* is_floating);
  bool (*create)(const Plugin* plugin, const char* api, bool is_floating);
  void (*destroy)(const Plugin* plugin);
  bool (*set_scale)(const Plugin* plugin, double scale);
  bool (*get_size)(const Plugin* plugin, uint32_t* width, uint32_t* height);
  bool (*can_resize)(const Plugin* plugin);
  bool (*get_resize_hints)(const Plugin* plugin, GuiResizeHints* hints);
  // Rounds a proposed size to one the window can take; set_size then applies it.
  bool (*adjust_size)(const Plugin* plugin, uint32_t* width, uint32_t* height);
  bool (*set_size)(const Plugin* plugin, uint32_t width, uint32_t height);
  bool (*set_parent)(const Plugin* plugin, const Window* window);
  bool (*set_transient)(const Plugin* plugin, const Window* window);
  void (*suggest_title)(const Plugin* plugin, const char* title);
  bool (*show)(const Plugin* plugin);
  bool (*hide)(const Plugin* plugin);
};

struct PluginTimerSupport {
  void (*on_timer)(const Plugin* plugin, Id timer_id);
};

// register_timer writes the new id, which on_timer later receives, so one callback can serve
// several timers. Keep the id for unregister_timer.
struct HostTimerSupport {
  bool (*register_timer)(const Host* host, uint32_t period_ms, Id* timer_id);
  bool (*unregister_timer)(const Host* host, Id timer_id);
};

}  // extern "C"

// The layouts hosts were built against (x86-64).
static_assert(sizeof(EventNote) == 40);
// A failure here means a field was added, dropped, resized or moved across padding. Swapping two
// fields of equal size goes unnoticed, so order still needs care.
static_assert(sizeof(EventNoteExpression) == 40);
// param_id ends at 20, the cookie aligns to 24, the key ends at 42 and value aligns to 48, making
// 56.
static_assert(sizeof(EventParamValue) == 56);
static_assert(sizeof(EventParamGesture) == 20);
static_assert(sizeof(EventTransport) == 104);
static_assert(sizeof(EventMidi) == 24);
static_assert(sizeof(ParamInfo) == 1320);
// The port type pointer aligns from 268 to 272, the last id ends at 284, and tail padding brings
// the size to 288.
static_assert(sizeof(AudioPortInfo) == 288);
static_assert(sizeof(NotePortInfo) == 268);
static_assert(sizeof(Version) == 12 && sizeof(EventHeader) == 16);
static_assert(sizeof(PresetMetadataReceiver) == 88 && sizeof(PresetLocation) == 32);
static_assert(sizeof(PresetIndexer) == 88 && sizeof(PresetProviderDescriptor) == 40);
static_assert(sizeof(PresetSoundpack) == 64 && sizeof(PresetProvider) == 48);
// PluginGui is fifteen function pointers of 8 bytes, so a lost or extra entry shows up here.
static_assert(sizeof(Window) == 16 && sizeof(GuiResizeHints) == 12 && sizeof(PluginGui) == 120);

}  // namespace vesk::clap::abi
