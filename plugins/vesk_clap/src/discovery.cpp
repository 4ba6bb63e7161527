/*
 * Answers a host's preset discovery for the plug-in: a factory hands out one provider, which
 * declares the preset file type and the user's presets folder and later describes single preset
 * files. The C callbacks recover their C++ object from the record the host passes back, then leave
 * the work to `declare_locations` and `get_metadata`. The folder found by `init` is kept in the
 * provider, and metadata calls use it to name files by their place on the shelf. Records point
 * into the factory's descriptor, so the factory must outlive the providers it creates.
 */
#include "vesk_clap/discovery.hpp"

#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "dorvek_serial/text.hpp"
#include "vesk_clap/entry.hpp"
#include "vesk_format/name.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/install.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_shipped/shipped.hpp"

namespace vesk::clap::discovery {

namespace fs = std::filesystem;

namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A path the host can be handed as a C string: UTF-8 without a NUL.
bool speakable(const fs::path& path) {
  const std::string& text = path.native();
  return dorvek::serial::valid_utf8(text) && !has_nul(text);
}

// ---- The provider's calls ----

VeskPresetProvider* provider_of(const abi::PresetProvider* p) {
  return p ? static_cast<VeskPresetProvider*>(p->provider_data) : nullptr;
}

// Succeeds even when no presets folder exists: the result then holds an empty optional, and only a
// refused file type makes it fail.
bool provider_init(const abi::PresetProvider* p) {
  VeskPresetProvider* provider = provider_of(p);
  if (!provider || !provider->indexer) return false;
  auto declared = declare_locations(*provider->indexer, storage::Storage::machine());
  if (!declared) return false;
  provider->folder = std::move(*declared);
  return true;
}

// The record is a member of the provider freed here, so the host's pointer to it dangles
// afterwards.
void provider_destroy(const abi::PresetProvider* p) { delete provider_of(p); }

// True covers both a preset reported and a file passed over; false comes with an error text when
// the receiver has `on_error`.
bool provider_get_metadata(const abi::PresetProvider* p, uint32_t location_kind, const char* location,
                           const abi::PresetMetadataReceiver* receiver) {
  VeskPresetProvider* provider = provider_of(p);
  if (!provider || !receiver) return false;
  const std::optional<std::string> failed =
      get_metadata(provider->folder, storage::Storage::machine(), location_kind, location, *receiver);
  if (!failed) return true;
  if (receiver->on_error) receiver->on_error(receiver, 0, failed->c_str());
  return false;
}

const void* provider_get_extension(const abi::PresetProvider*, const char*) { return nullptr; }

// ---- The factory's calls ----

static_assert(std::is_standard_layout_v<VeskPresetDiscoveryFactory>);

uint32_t factory_count(const abi::PresetDiscoveryFactory*) { return 1; }

const abi::PresetProviderDescriptor* factory_descriptor(const abi::PresetDiscoveryFactory* f, uint32_t index) {
  if (!f || index != 0) return nullptr;
  // The record is a member of the factory object, which holds the descriptor beside it.
  const auto* self = reinterpret_cast<const VeskPresetDiscoveryFactory*>(
      reinterpret_cast<const char*>(f) - offsetof(VeskPresetDiscoveryFactory, record));
  return &self->descriptor;
}

const abi::PresetProvider* factory_create(const abi::PresetDiscoveryFactory* f, const abi::PresetIndexer* indexer,
                                          const char* provider_id) {
  const abi::PresetProviderDescriptor* descriptor = factory_descriptor(f, 0);
  // The id is compared by content, since the host may pass its own copy of the string.
  if (!descriptor || !provider_id || std::strcmp(provider_id, descriptor->id) != 0) return nullptr;
  auto* provider = new VeskPresetProvider;
  provider->indexer = indexer;
  provider->record.desc = descriptor;
  // The way back from the C record to the provider: `provider_of` reads this pointer in the
  // callbacks.
  provider->record.provider_data = provider;
  provider->record.init = &provider_init;
  provider->record.destroy = &provider_destroy;
  provider->record.get_metadata = &provider_get_metadata;
  provider->record.get_extension = &provider_get_extension;
  return &provider->record;
}

}  // namespace

// `vendor` is kept as a pointer, so its string must outlive the factory.
VeskPresetDiscoveryFactory::VeskPresetDiscoveryFactory(const char* vendor) {
  descriptor.clap_version = abi::kVersion;
  descriptor.id = kProviderId;
  descriptor.name = kProviderName;
  descriptor.vendor = vendor;
  record.count = &factory_count;
  record.get_descriptor = &factory_descriptor;
  record.create = &factory_create;
}

dorvek::Result<std::optional<fs::path>, std::string> declare_locations(const abi::PresetIndexer& indexer,
                                                                        const storage::Storage& storage) {
  const abi::PresetFiletype type{kFileTypeName, kFileTypeDescription, kFileExtension};
  // A missing callback counts as a refusal, and nothing in the library is touched before the type
  // is accepted.
  if (!indexer.declare_filetype || !indexer.declare_filetype(&indexer, &type))
    return dorvek::unexpected(std::string(kFileTypeRefused));

  std::optional<fs::path> folder;
  if (std::optional<userlib::UserLibrary> library = userlib::UserLibrary::open(storage)) {
    (void)userlib::migrate(*library);
    (void)library->furnish(shipped::factory());
    folder = library->dir(LibraryKind::presets);
  }
  if (folder) {
    // A folder that can't be read, isn't a directory or can't be passed as a C string is
    // forgotten, so it is neither declared nor used for shelf names.
    const auto stat = storage->stat(*folder);
    if (!stat || !stat->is_dir || !speakable(*folder)) folder.reset();
  }
  if (folder && indexer.declare_location) {
    const abi::PresetLocation location{abi::kPresetIsUserContent, kLocationName, abi::kPresetLocationFile,
                                       folder->c_str()};
    (void)indexer.declare_location(&indexer, &location);  // the host's answer changes nothing here
  }
  return folder;
}

std::optional<std::string> get_metadata(const std::optional<fs::path>& folder, const storage::Storage& storage,
                                        uint32_t location_kind, const char* location,
                                        const abi::PresetMetadataReceiver& receiver) {
  // Only a file location names a file; anything unreadable is not a preset, and no error.
  if (location_kind != abi::kPresetLocationFile || !location) return std::nullopt;
  const std::string_view path_text(location);
  if (!dorvek::serial::valid_utf8(path_text)) return std::nullopt;
  const fs::path path{std::string(path_text)};
  auto text = storage->read(path);
  if (!text) return std::nullopt;
  auto decoded = decode_patch_meta(*text);
  if (!decoded) return std::nullopt;
  // A patch with no audio output at its root is passed over silently, like a file that does not
  // decode.
  if (!decoded->document.first_of_kind_in(kRootId, "audio_out")) return std::nullopt;

  // The name it falls back on: its shelf name in the presets folder, else its stem.
  std::string fallback;
  // A file named "Bass.veskpatch" without a shelf name falls back on "Bass"; a stem that is not
  // UTF-8 leaves the fallback empty.
  if (std::optional<std::string> shelf = folder ? userlib::shelf_name(*folder, path) : std::nullopt)
    fallback = std::move(*shelf);
  else if (const std::string stem = path.stem().string(); dorvek::serial::valid_utf8(stem))
    fallback = stem;

  // Factory content is the compiled-in preset of its leaf, byte for byte.
  const std::optional<std::string_view> shipped = shipped::json(LibraryKind::presets, name::shelf_leaf(fallback));
  // Looked up by file name, not by the name in the metadata: a factory preset edited in place
  // differs in its bytes and counts as user content.
  const bool factory = shipped && *shipped == *text;

  const PatchMeta& meta = decoded->meta;
  const std::string display = meta.name.empty() ? fallback : meta.name;
  // Checked before `begin_preset`, because `c_str()` would cut the name at the NUL. A NUL in the
  // description or creator costs only that field.
  if (has_nul(display)) return std::string(kNameHasNul);
  // Must precede the other receiver calls, which describe the preset opened here. The null load
  // key says the file holds a single preset.
  if (!receiver.begin_preset || !receiver.begin_preset(&receiver, display.c_str(), nullptr))
    return std::string(kMetadataRefused);
  if (receiver.add_plugin_id) {
    // Both variants are listed, so the host can offer the preset for the instrument and the effect
    // alike.
    for (const char* id : {kInstrumentId, kEffectId}) {
      const abi::UniversalPluginId plugin{"clap", id};
      receiver.add_plugin_id(&receiver, &plugin);
    }
  }
  if (receiver.set_flags)
    receiver.set_flags(&receiver, factory ? abi::kPresetIsFactoryContent : abi::kPresetIsUserContent);
  if (receiver.set_description && !meta.description.empty() && !has_nul(meta.description))
    receiver.set_description(&receiver, meta.description.c_str());
  if (receiver.add_creator && !meta.creator.empty() && !has_nul(meta.creator))
    receiver.add_creator(&receiver, meta.creator.c_str());
  return std::nullopt;
}

}  // namespace vesk::clap::discovery
