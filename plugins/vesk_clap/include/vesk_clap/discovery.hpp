#pragma once
// Preset discovery: the preset-discovery factory the entry offers and its one provider, which
// lists the patch files on the presets shelf of the user library (the same library the standalone
// program saves into) for hosts that index presets. Initialising the provider declares the
// ".veskpatch" file type and, when the library's presets folder exists, that folder as a user
// location; the library is opened, brought up to date and furnished with the factory content on
// the way. Reading a file's metadata tells the host about the one preset in it: its name (the
// file's own, else its shelf name), both plug-in ids, factory content when the file is still byte
// for byte the compiled-in preset of its leaf name (else user content), its description and
// creator. Files that cannot be read or decoded, and patches whose top grid has no output block,
// are skipped without an error.
//
// Failures: "host refused the .veskpatch file type" (the provider does not initialise), "host
// refused preset metadata", "preset name contains a NUL byte".
//
// Threads: whichever thread the host indexes on; no plug-in instance and no lock is involved.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "dorvek_serial/result.hpp"
#include "vesk_clap/clap_abi.hpp"
#include "vesk_library/storage.hpp"

namespace vesk::clap::discovery {

inline constexpr const char* kProviderId = "com.dorvek.vesk.presets";
inline constexpr const char* kProviderName = "Dorvek Vesk Presets";
inline constexpr const char* kFileTypeName = "Dorvek Vesk patch";
inline constexpr const char* kFileTypeDescription = "A Dorvek Vesk patch document with macro values";
inline constexpr const char* kFileExtension = "veskpatch";
inline constexpr const char* kLocationName = "Presets";

inline constexpr const char* kFileTypeRefused = "host refused the .veskpatch file type";
inline constexpr const char* kMetadataRefused = "host refused preset metadata";
inline constexpr const char* kNameHasNul = "preset name contains a NUL byte";

// The factory with its provider descriptor; it stays where it was made (the records point into it).
struct VeskPresetDiscoveryFactory {
  explicit VeskPresetDiscoveryFactory(const char* vendor);
  VeskPresetDiscoveryFactory(const VeskPresetDiscoveryFactory&) = delete;
  VeskPresetDiscoveryFactory& operator=(const VeskPresetDiscoveryFactory&) = delete;

  abi::PresetProviderDescriptor descriptor{};
  abi::PresetDiscoveryFactory record{};
};

// One provider the host created: the presets folder found at its initialisation.
struct VeskPresetProvider {
  abi::PresetProvider record{};
  const abi::PresetIndexer* indexer = nullptr;
  std::optional<std::filesystem::path> folder;
};

// The file type declared, then the library's presets folder found and declared as a location.
// The folder (none: no library, no such folder, or a path the host cannot be handed), or "host
// refused the .veskpatch file type".
dorvek::Result<std::optional<std::filesystem::path>, std::string> declare_locations(
    const abi::PresetIndexer& indexer, const storage::Storage& storage);

// The preset in the file at `location` told to the receiver; nothing for what is skipped, or the
// failure. `folder`: the provider's presets folder, which names the files inside it.
std::optional<std::string> get_metadata(const std::optional<std::filesystem::path>& folder,
                                        const storage::Storage& storage, uint32_t location_kind,
                                        const char* location, const abi::PresetMetadataReceiver& receiver);

}  // namespace vesk::clap::discovery
