/*
 * Keeps the plug-in's main-thread side: it builds the editor core from a start document, installs
 * new documents, sets the macro values and saves or loads state. A load decodes the bytes,
 * installs the document, then sets the macros and last the patch id. core_lock guards the core,
 * which the window's frames also use. The audio halves sit here while the plug-in is inactive and
 * are with the processor while it is active, so an engaged halves means inactive.
 */
#include "vesk_clap/main_thread.hpp"

#include <cmath>
#include <cstring>

#include "vesk_clap/state.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"

namespace vesk::clap {

std::unique_ptr<VeskShared> VeskShared::for_variant(PluginVariant variant) {
  auto shared = std::make_unique<VeskShared>();
  // Held by shared pointer because create hands the same cell to the editor core, while the audio
  // processor writes through it.
  shared->load = std::make_shared<telemetry::LoadCell>(telemetry::LoadTap::create().second);
  shared->variant = variant;
  return shared;
}

// ---- The host's calls ----

namespace {

// Looks the extension up afresh each time and gives null for a missing host or lookup function.
// Callers must still test the function pointer they want to use.
template <class Ext>
const Ext* host_extension(const abi::Host* host, const char* id) {
  if (!host || !host->get_extension) return nullptr;
  return static_cast<const Ext*>(host->get_extension(host, id));
}

}  // namespace

void HostCalls::log_error(const char* text) const {
  if (const auto* log = host_extension<abi::HostLog>(host, abi::kExtLog); log && log->log)
    log->log(host, abi::kLogError, text);
}

void HostCalls::request_restart() const {
  if (host && host->request_restart) host->request_restart(host);
}

void HostCalls::latency_changed() const {
  if (const auto* latency = host_extension<abi::HostLatency>(host, abi::kExtLatency); latency && latency->changed)
    latency->changed(host);
}

void HostCalls::rescan_values() const {
  if (const auto* params = host_extension<abi::HostParams>(host, abi::kExtParams); params && params->rescan)
    params->rescan(host, abi::kParamRescanValues);
}

// ---- The default patch ----

ShippedLookup shipped_init() {
  return [] { return presets::shipped_document(LibraryKind::presets, "init"); };
}

dorvek::Result<Document, std::string> default_document(const Registry& registry, const ShippedLookup& shipped) {
  // An empty function and a lookup that finds nothing both lead to the empty grid. A patch that is
  // found but refused by the builder is an error instead, with no fallback.
  std::optional<presets::ShippedPatch> found = shipped ? shipped() : std::nullopt;
  if (!found) return default_patch::empty_grid(registry).into_document();
  auto builder = GraphBuilder::from_document(registry, std::move(found->document));
  if (!builder) return dorvek::unexpected(std::string(kDefaultPatchFailed));
  return std::move(*builder).into_document();
}

// ---- Creation ----

VeskMainThread::VeskMainThread(const abi::Host* host, VeskShared& shared, EditorCore::Created created)
    : shared(shared),
      host{host},
      core(std::move(created.core)),
      halves(AudioHalves{created.audio, created.audio.callback().retired_plans}),
      rings_(created.audio.keep) {}

dorvek::Result<std::unique_ptr<VeskMainThread>, std::string> VeskMainThread::create(const abi::Host* host,
                                                                                    VeskShared& shared,
                                                                                    const ShippedLookup& shipped) {
  // The effect starts by passing its track through: the instrument's patch would silence it.
  auto document = shared.variant == PluginVariant::Effect
                      ? dorvek::Result<Document, std::string>(
                            default_patch::pass_through(nodes::shared_registry()).into_document())
                      : default_document(nodes::shared_registry(), shipped);
  if (!document) return dorvek::unexpected(std::move(document.error()));
  auto created = EditorCore::create(std::move(*document), shared.host_bank, shared.load, shared.storage);
  if (!created) return dorvek::unexpected(std::move(created.error()));
  return std::unique_ptr<VeskMainThread>(new VeskMainThread(host, shared, std::move(*created)));
}

// ---- Installs, macros, latency ----

void VeskMainThread::drain_plan_returns() {
  // The window's frames free returned plans too, under the core's lock: one consumer at a time.
  std::lock_guard lock(core_lock);
  // Reads through rings_ and not halves, which is empty while a processor is active. The popped
  // plan is dropped at once and so freed on this thread.
  while (rings_->callback->retired_plans.pop()) {
  }
}

uint32_t VeskMainThread::latency() {
  std::lock_guard lock(core_lock);
  return core->latency;
}

void VeskMainThread::report_latency() {
  if (halves) return;  // inactive: activation reports the latency itself
  const uint32_t now = latency();
  if (now == reported_latency) return;
  // Recorded before the request, so one change asks for one restart: going from 0 to 64 asks once,
  // and a second call at 64 returns above.
  reported_latency = now;
  host.request_restart();
}

void VeskMainThread::on_main_thread() { report_latency(); }

// Returns the refusal text, or nothing on success. The drain and the latency report take core_lock
// themselves, so both stay outside the locked scope.
std::optional<std::string> VeskMainThread::install_document(Document document) {
  drain_plan_returns();
  std::optional<std::string> refused;
  {
    std::lock_guard lock(core_lock);
    refused = core->install_document(std::move(document));
  }
  report_latency();
  return refused;
}

void VeskMainThread::set_macros_from_document(const std::array<float, 8>& values) {
  MacroBank& bank = *shared.host_bank;
  const std::array<float, 8> before = bank.values();
  bank.set_values(values);
  // Read back from the bank rather than taken from the argument, so the comparison sees what the
  // bank really holds. Setting the same numbers again sends the host no rescan.
  const std::array<float, 8> after = bank.values();
  bool changed = false;
  for (size_t i = 0; i < before.size(); ++i)
    if (!(before[i] == after[i])) changed = true;  // a not-a-number counts as changed
  if (changed) host.rescan_values();
  std::lock_guard lock(core_lock);
  core->editor.seat_macros(bank.values(), true);
  core->host_echo = editor::BankEcho{};
  (void)core->host_echo.poll(bank, [](size_t, float) { return false; });
}

// ---- Saved state ----

dorvek::Result<std::string, std::string> VeskMainThread::save_bytes() {
  drain_plan_returns();
  std::lock_guard lock(core_lock);
  core->pump_recording();
  const std::optional<std::string> patch_id = core->editor.document_meta.patch_id;
  return state::encode(core->editor.builder.doc(), shared.host_bank->values(), patch_id);
}

// Decoding comes first, so undecodable bytes change nothing. A refused document returns before the
// macros and the patch id are touched, which keeps those of the present patch.
std::optional<std::string> VeskMainThread::load_bytes(std::string_view bytes) {
  auto payload = state::decode(bytes);
  if (!payload) return std::move(payload.error());
  if (auto refused = install_document(std::move(payload->document))) return refused;
  set_macros_from_document(payload->macro_values);
  std::lock_guard lock(core_lock);
  core->editor.set_document_patch_id(std::move(payload->patch_id));
  return std::nullopt;
}

bool VeskMainThread::save(const abi::OutputStream* stream) {
  if (!stream) return false;
  auto bytes = save_bytes();
  if (!bytes) {
    host.log_error(bytes.error());
    return false;
  }
  if (state::write_all(stream, *bytes)) return true;
  host.log_error(state::kStreamRefused);
  return false;
}

// The host only gets true or false, so the reason for a failure goes to its log. A null stream
// fails without a log entry.
bool VeskMainThread::load(const abi::InputStream* stream) {
  if (!stream) return false;
  auto bytes = state::read_all(stream);
  if (!bytes) {
    host.log_error(bytes.error());
    return false;
  }
  if (auto refused = load_bytes(*bytes)) {
    host.log_error(*refused);
    return false;
  }
  return true;
}

}  // namespace vesk::clap
