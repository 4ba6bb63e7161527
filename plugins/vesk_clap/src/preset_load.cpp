/*
 * Loads a preset into the main-thread object, from a patch file or from the shipped library. Both
 * readers give a Preset or an error text, so from_location can treat the two alike: it installs
 * the document first, then the macro values, then the metadata.
 */
#include "vesk_clap/preset_load.hpp"

#include <array>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>

#include "dorvek_serial/text.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_shipped/presets.hpp"

namespace vesk::clap::preset_load {

namespace {

struct Preset {
  Document document;
  PatchMeta meta;
};

dorvek::Result<Preset, std::string> read_file(const storage::Storage& storage, const char* location) {
  if (!location) return dorvek::unexpected(std::string(kUnreadable));
  const std::string_view path(location);
  if (!dorvek::serial::valid_utf8(path)) return dorvek::unexpected(std::string(kPathNotUtf8));
  auto text = storage->read(std::filesystem::path(std::string(path)));
  if (!text) return dorvek::unexpected(std::string(kUnreadable));
  auto decoded = decode_patch_meta(*text);
  if (!decoded) return dorvek::unexpected(std::string(kNotAPatch));
  return Preset{std::move(decoded->document), std::move(decoded->meta)};
}

dorvek::Result<Preset, std::string> read_shipped(const char* load_key) {
  if (!load_key || !dorvek::serial::valid_utf8(load_key)) return dorvek::unexpected(std::string(kNeedsKey));
  std::optional<presets::ShippedPatch> shipped = presets::shipped_document(LibraryKind::presets, load_key);
  if (!shipped) return dorvek::unexpected(std::string(kUnknownKey));
  return Preset{std::move(shipped->document), std::move(shipped->meta)};
}

}  // namespace

std::optional<std::string> from_location(VeskMainThread& main, uint32_t location_kind, const char* location,
                                         const char* load_key) {
  // Kinds other than a file are looked up by load_key among the shipped presets, and location is
  // then ignored.
  auto preset = location_kind == abi::kPresetLocationFile ? read_file(main.shared.storage, location)
                                                          : read_shipped(load_key);
  if (!preset) return std::move(preset.error());
  // A refusal returns here, before the macros and the metadata of the present patch are touched.
  if (std::optional<std::string> refused = main.install_document(std::move(preset->document))) return refused;
  // A preset without macro values sets all eight to zero, rather than keeping those of the patch
  // before it.
  main.set_macros_from_document(preset->meta.macro_values.value_or(std::array<float, 8>{}));
  // Taken only now, since the two calls above lock core_lock themselves.
  std::lock_guard lock(main.core_lock);
  main.core->editor.set_document_meta(std::move(preset->meta));
  return std::nullopt;
}

}  // namespace vesk::clap::preset_load
