#pragma once
// Importing a patch file from anywhere on disk onto the patches or presets shelf of the user
// library, optionally into a folder of that shelf, under the first free name (kick, kick-2, …),
// with the audio it uses brought onto the samples shelf and the patch pointed at it.
//
// Every refusal leaves the library as it was (a folder the import created may stay). A sample that
// cannot be installed never refuses the import: it is listed in the sample report and its
// reference stays. The patch goes in through a temporary file renamed in without replacing, so a
// file that appeared under the chosen name meanwhile is never overwritten. Control threads only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "dorvek_serial/result.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/kind.hpp"
#include "vesk_library/samples/bundle.hpp"
#include "vesk_library/samples/store.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::patch_import {

namespace fs = std::filesystem;
template <class T>
using Res = dorvek::Result<T, std::string>;

// Where to import: a shelf and a folder on it ("" for the shelf's top).
struct ImportInto {
  LibraryKind kind = LibraryKind::patches;
  std::string folder;

  // The shelf name of `name` in the folder: "drums/kick", or "kick" at the top.
  std::string name(std::string_view name) const;
};

struct ImportedPatch {
  std::string name;  // the shelf name it went in under, folder included
  fs::path path;     // the file written, or the identical one found
  samples::bundle::Installed installed;
  std::optional<std::string> asked_name;  // the name it asked for, when that was taken
  bool already = false;                   // an identical file was there; nothing written
  LibraryKind kind = LibraryKind::patches;

  // "imported kick into your library as kick-2 — the name was taken; installed snare".
  std::string summary() const;
};

// The caller's test that a decoded patch can be opened in this build: nothing to accept, or why
// not.
using OpenCheck = std::function<std::optional<std::string>(const DecodedPatch& patch)>;

// Imports the patch file at `path`. `store` is the store the patch's samples are loaded into.
Res<ImportedPatch> import_patch(const userlib::UserLibrary& library, samples::SampleStore& store, const fs::path& path,
                                const ImportInto& into, const OpenCheck& check);

// The name a patch goes in under.
struct Placement {
  std::string name;  // shelf name
  fs::path path;
  bool identical = false;  // the file there is byte for byte the imported one
};

// The first of stem, stem-2, … stem-999 in `into` whose file under `shelf` is free or holds exactly
// `bytes`.
Res<Placement> place(const storage::Storage& storage, const fs::path& shelf, const ImportInto& into,
                     std::string_view stem, std::string_view extension, std::string_view bytes);

// Loads the document's samples (the imported file's folder first, then the library) and installs
// them onto the samples shelf, repointing the document at the names they went on as. Without a
// samples shelf nothing is installed.
samples::bundle::Installed install_audio(const userlib::UserLibrary& library, samples::SampleStore& store,
                                         Document& document, const fs::path& path);

}  // namespace vesk::patch_import
