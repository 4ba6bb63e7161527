#pragma once
// One plug-in instance's two halves. `VeskShared` is what the host's main thread and its audio
// thread both touch: the host bank (the eight parameters), the storage, the load cell and the
// variant. `VeskMainThread` serves every main-thread call: it owns the editor core behind its
// mutex and, while the instance is inactive, the audio side's ends of the rings (`AudioHalves`),
// which activation hands to the processor and deactivation gives back. It installs documents and
// macro values (state load), reports latency changes to the host, and saves and loads the state.
//
// Threads: the host's main thread only. The core's mutex is held for the steps that read or change
// the core, never while the host's streams are read or written.

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dorvek_serial/result.hpp"
#include "vesk_clap/clap_abi.hpp"
#include "vesk_clap/editor_core.hpp"
#include "vesk_clap/entry.hpp"
#include "vesk_contract/telemetry/load.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_node/macro_bank.hpp"
#include "vesk_shipped/presets.hpp"

namespace vesk::clap {

struct VeskShared {
  std::shared_ptr<MacroBank> host_bank = std::make_shared<MacroBank>();
  storage::Storage storage = storage::Storage::machine();
  std::shared_ptr<telemetry::LoadCell> load;
  PluginVariant variant = PluginVariant::Instrument;

  static std::unique_ptr<VeskShared> for_variant(PluginVariant variant);
};

// The audio side's ends: the core's rings and the producer of the returned-plan ring (plans the
// audio thread replaced, freed on the main thread).
struct AudioHalves {
  AudioRings rings;
  SpscRing<std::unique_ptr<Plan>>& plan_returns;
};

// The host's calls the plug-in makes, each skipped when the host lacks it.
struct HostCalls {
  const abi::Host* host = nullptr;

  // An error line in the host's log ("clap.log"); the text form allocates nothing (the audio
  // thread's failures).
  void log_error(const std::string& text) const { log_error(text.c_str()); }
  void log_error(const char* text) const;
  void request_restart() const;
  // "clap.latency" `changed`.
  void latency_changed() const;
  // "clap.params" `rescan` of the values.
  void rescan_values() const;
};

// Where the default patch comes from: the shipped "init" preset, or none.
using ShippedLookup = std::function<std::optional<presets::ShippedPatch>()>;
ShippedLookup shipped_init();

inline constexpr const char* kDefaultPatchFailed = "default patch failed to build";

// The patch a new instance starts with: the shipped document when there is one (its failure to
// load is "default patch failed to build"), else the default grid.
dorvek::Result<Document, std::string> default_document(const Registry& registry, const ShippedLookup& shipped);

class VeskMainThread {
 public:
  // The default patch (the instrument's from `shipped`, the effect's a pass-through), its editor
  // core and rings; "default patch failed to build" or the core's refusal.
  static dorvek::Result<std::unique_ptr<VeskMainThread>, std::string> create(const abi::Host* host,
                                                                             VeskShared& shared,
                                                                             const ShippedLookup& shipped);

  // Replaces the patch; the core's refusal passes through. Reports a changed latency.
  std::optional<std::string> install_document(Document document);
  // The values the patch arrived with into the host bank (clamped), the host asked to rescan when
  // a slot changed, the editor's macros seated and the host echo reset.
  void set_macros_from_document(const std::array<float, 8>& values);
  // The host's main-thread callback.
  void on_main_thread();
  // A latency change reported to the host while active (the host restarts the plug-in).
  void report_latency();
  // Every plan the audio thread replaced, freed.
  void drain_plan_returns();
  uint32_t latency();

  // The payload bytes of the current patch, macros and patch id, or the failure.
  dorvek::Result<std::string, std::string> save_bytes();
  // Installs a payload: "invalid state payload", or the core's refusal (macros and patch id not
  // applied then).
  std::optional<std::string> load_bytes(std::string_view bytes);
  bool save(const abi::OutputStream* stream);
  bool load(const abi::InputStream* stream);

  VeskShared& shared;
  HostCalls host;
  std::mutex core_lock;
  std::unique_ptr<EditorCore> core;
  std::optional<AudioHalves> halves;
  uint32_t reported_latency = 0;

 private:
  VeskMainThread(const abi::Host* host, VeskShared& shared, EditorCore::Created created);
  std::shared_ptr<CoreRings> rings_;
};

}  // namespace vesk::clap
