#pragma once
// Packs: a folder laid out like a library, with a "pack.toml" manifest at its root and documents on
// the presets, gestures, sequences and bindings shelves (folders to any depth), and the record of
// installed packs, "packs.toml" at the library root.
//
// Installing copies a pack's documents into the user library without disturbing the user's own
// layout: a document whose leaf is already on the shelf is updated where it sits, a new one lands
// where the pack places it. A copy the user edited is never written over: "packs.toml" keeps the
// SHA-256 of every document as it was last installed, and a differing file is replaced only while
// it still matches that digest. Where an installed pack has no digests (a record from before they
// were kept, or digests the user deleted), a differing copy is held back too, and the new version
// is not recorded, so that the next install tries again. Resetting puts unedited documents back at
// their pack places.
// Control threads only; only "packs.toml" is locked.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/result.hpp"
#include "vesk_library/kind.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::pack {

namespace fs = std::filesystem;
using storage::Storage;
using userlib::UserLibrary;
template <class T>
using Res = dorvek::Result<T, std::string>;

// The content of "pack.toml"; every key is optional.
struct PackManifest {
  std::string name;  // never blank once parsed
  std::string version;
  std::string description;
  // Placement: folder on a shelf → entries "{shelf folder}/{name in the pack}" that land in it.
  // Keys are valid shelf names, held in byte order.
  std::map<std::string, std::vector<std::string>> folders;

  // "pack.toml does not parse: {e}", "pack.toml names no pack",
  // "pack.toml: \"{key}\" is not a usable folder name".
  static Res<PackManifest> parse(std::string_view text);
  // The shelf name a pack document lands under: "{folder}/{name}" for the first folder (in key
  // order) whose list holds "{shelf folder}/{name}", else the name unchanged.
  std::string placed(LibraryKind kind, std::string_view name) const;
  bool operator==(const PackManifest&) const = default;
};

// One document of a pack.
struct PackDoc {
  std::string name;  // the placed shelf name
  std::string text;  // the file's whole content
  LibraryKind kind;  // presets, gestures, sequences or bindings
  // "{shelf folder}/{name}", e.g. "presets/basses/acid-line".
  std::string label() const;
};

struct Pack {
  PackManifest manifest;
  std::vector<PackDoc> docs;  // presets, then gestures, sequences and bindings, each in listing order

  // Reads a pack folder: "{folder} is not a pack — no pack.toml ({e})", the manifest's refusal,
  // "can't read {file}: {e}". Only regular files are read: symbolic links are passed over.
  static Res<Pack> open(const Storage& storage, const fs::path& folder);
  // A pack from a manifest and (kind, name in the pack, text) documents; documents of the patches
  // and samples shelves are dropped, the rest placed by the manifest.
  static Pack make(PackManifest manifest, std::vector<std::tuple<LibraryKind, std::string, std::string>> documents);
};

// The record in "packs.toml".
struct InstalledPacks {
  std::map<std::string, std::string> installed;  // pack name → version
  // pack name → document label → SHA-256 (64 lowercase hex digits) of the text last installed.
  std::map<std::string, std::map<std::string, std::string>> digests;
  bool operator==(const InstalledPacks&) const = default;
};

// The header "packs.toml" starts with.
extern const std::string_view kPacksHeader;

struct PackInstall {
  std::string name;
  std::string version;
  std::vector<std::string> added;                          // labels
  std::vector<std::pair<std::string, fs::path>> replaced;  // label, file written over
  std::vector<std::string> unchanged;                      // labels
  std::vector<std::pair<std::string, fs::path>> kept;      // label, the edited file left alone
  // Label, a differing file left alone because "packs.toml" holds no digest of the pack; while
  // there is any, the install records nothing.
  std::vector<std::pair<std::string, fs::path>> unrecorded;

  // "installed factory 1.0: 3 added, 1 replaced, 2 unchanged, 1 edited and left where they are,
  // 2 kept: no record of what was installed"; the last three parts only when not zero.
  std::string summary() const;
};

struct PackReset {
  std::vector<std::string> restored;                    // labels now at their pack place
  std::vector<std::pair<std::string, std::string>> kept;  // label, shelf name of the copy left alone

  // "reset: 2 document(s) back in place, 1 edited and left where they are"; the last part only
  // when not zero.
  std::string summary() const;
};

// The SHA-256 of a text as 64 lowercase hex digits.
std::string text_digest(std::string_view text);

// Creates the parent folders ("can't create {}: {}"), then writes through the safe document
// writer, so a failed write keeps the old file ("can't write {}: {}").
Res<dorvek::Ok> write_document(const Storage& storage, const fs::path& path, std::string_view text);

// Removes every empty folder below `folder` (deepest first), never `folder` itself; a folder with
// any file, hidden ones included, stays. Errors end quietly.
void prune_empty_dirs(const Storage& storage, const fs::path& folder);

// "packs.toml" of a library.
fs::path packs_file(const UserLibrary& library);

}  // namespace vesk::pack

namespace dorvek::serial {

template <>
struct Serial<vesk::pack::PackManifest> {
  static vesk::pack::PackManifest read(In in);
  static void write(Writer& w, const vesk::pack::PackManifest& m);
};

template <>
struct Serial<vesk::pack::InstalledPacks> {
  static vesk::pack::InstalledPacks read(In in);
  static void write(Writer& w, const vesk::pack::InstalledPacks& p);
};

}  // namespace dorvek::serial
