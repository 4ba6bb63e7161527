/*
 * Keeps the one VeskEntry behind the library's entry functions and hands the host pointers into
 * it. entry::init builds it on the first call and counts the calls; entry::deinit counts down and
 * frees it at zero; both hold the entry lock. entry::get_factory returns the address of a member
 * of that object, and the factory callbacks later compare that address with the live object before
 * they read the descriptors. Whatever the host was given therefore lasts until the count falls to
 * zero.
 */
#include "vesk_clap/entry.hpp"

#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "vesk_clap/discovery.hpp"
#include "vesk_clap/plugin.hpp"

namespace vesk::clap {

namespace {

constexpr const char* kVendor = "Dorvek";
constexpr const char* kDescription = "A modular synthesizer: patch, perform and record in one editor";

// The descriptors hold pointers into their own vectors, and get_factory gives out the address of a
// member, so the object is built on the heap and can't be copied.
struct VeskEntry {
  VeskEntry() {
    describe(PluginVariant::Instrument, variants[0].second);
    variants[0].first = PluginVariant::Instrument;
    describe(PluginVariant::Effect, variants[1].second);
    variants[1].first = PluginVariant::Effect;
    // The count must agree with the length of variants and with the bound in descriptor_at.
    factory.get_plugin_count = [](const abi::PluginFactory*) -> uint32_t { return 2; };
    factory.get_plugin_descriptor = &VeskEntry::descriptor_at;
    factory.create_plugin = &VeskEntry::create;
  }
  VeskEntry(const VeskEntry&) = delete;
  VeskEntry& operator=(const VeskEntry&) = delete;

  static const abi::PluginDescriptor* descriptor_at(const abi::PluginFactory* f, uint32_t index);
  static const abi::Plugin* create(const abi::PluginFactory* f, const abi::Host* host, const char* id);

  std::pair<PluginVariant, Descriptor> variants[2];
  abi::PluginFactory factory{};
  discovery::VeskPresetDiscoveryFactory presets{kVendor};
};

// A function-local static is made on first use, so the lock doesn't depend on the order in which
// other static objects are set up. It guards built and init_count.
std::mutex& entry_lock() {
  static std::mutex m;
  return m;
}
std::unique_ptr<VeskEntry> built;
uint64_t init_count = 0;

// Gives the entry only when f is the address of its own factory; null, a foreign factory or no
// entry gives null, and f itself is not dereferenced.
VeskEntry* entry_of(const abi::PluginFactory* f) {
  return f == nullptr || !built || f != &built->factory ? nullptr : built.get();
}

const abi::PluginDescriptor* VeskEntry::descriptor_at(const abi::PluginFactory* f, uint32_t index) {
  VeskEntry* e = entry_of(f);
  return e && index < 2 ? &e->variants[index].second.record : nullptr;
}

const abi::Plugin* VeskEntry::create(const abi::PluginFactory* f, const abi::Host* host, const char* id) {
  VeskEntry* e = entry_of(f);
  if (!e || !id || !host) return nullptr;
  // The ids are compared by their characters, so the host may pass its own copy of the string.
  const std::string_view asked(id);
  for (auto& [variant, descriptor] : e->variants)
    if (asked == descriptor.record.id) return create_instance(host, &descriptor.record, variant);
  return nullptr;
}

// Builds the entry the first time; every call counts one `init`. Under the entry lock.
void build_locked() {
  if (!built) built = std::make_unique<VeskEntry>();
  ++init_count;
}

}  // namespace

// Fills the owned strings first, then the pointer list into them, then the record that points at
// the list. Changing features or feature_list afterwards can leave the record with dangling
// pointers.
void describe(PluginVariant variant, Descriptor& out) {
  const bool instrument = variant == PluginVariant::Instrument;
  out.features = instrument ? std::vector<std::string>{"instrument", "synthesizer", "stereo"}
                            : std::vector<std::string>{"audio-effect", "stereo"};
  out.feature_list.clear();
  for (const std::string& f : out.features) out.feature_list.push_back(f.c_str());
  // The list carries no length, so a null pointer marks its end.
  out.feature_list.push_back(nullptr);
  out.record = abi::PluginDescriptor{};
  out.record.clap_version = abi::kVersion;
  out.record.id = instrument ? kInstrumentId : kEffectId;
  out.record.name = instrument ? "Dorvek Vesk" : "Dorvek Vesk FX";
  out.record.vendor = kVendor;
  out.record.url = "";
  out.record.manual_url = "";
  out.record.support_url = "";
  out.record.version = kPluginVersion;
  out.record.description = kDescription;
  // Taken after the last push_back, since growing the vector could move its storage.
  out.record.features = out.feature_list.data();
}

namespace entry {

bool init(const char*) {
  std::lock_guard lock(entry_lock());
  build_locked();
  return true;
}

void deinit() {
  std::lock_guard lock(entry_lock());
  // A deinit without a matching init is ignored; otherwise the unsigned count would wrap round
  // from 0.
  if (init_count == 0) return;
  // After two inits the first deinit leaves the count at 1 and the entry alive; the second
  // destroys it.
  if (--init_count == 0) built.reset();
}

const void* get_factory(const char* factory_id) {
  if (!factory_id) return nullptr;
  const std::string_view asked(factory_id);
  const bool plugins = asked == abi::kPluginFactoryId;
  const bool presets = asked == abi::kPresetDiscoveryFactoryId || asked == abi::kPresetDiscoveryFactoryIdCompat;
  // An unknown id is turned away before the lock is taken and before anything is built.
  if (!plugins && !presets) return nullptr;
  std::lock_guard lock(entry_lock());
  // A factory asked for before init builds the entry and counts as one init, so a deinit is needed
  // to release it.
  if (!built) build_locked();
  if (plugins) return &built->factory;
  return &built->presets.record;
}

bool is_built() {
  std::lock_guard lock(entry_lock());
  return built != nullptr;
}

}  // namespace entry

}  // namespace vesk::clap
