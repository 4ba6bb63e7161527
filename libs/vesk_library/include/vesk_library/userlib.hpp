#pragma once
// The user library: one folder, the library root, holding six shelves (one sub-folder per
// `LibraryKind`, with nested folders to any depth), "renders" for rendered audio and the record of
// installed packs. Finding the root, naming and finding documents on a shelf, listing shelves in the
// order the browser shows them, the folder operations of the shelf browser and the agent tools,
// rewriting a patch's tags, and showing a folder in the desktop file browser.
//
// Every file access goes through `Storage`. Nothing is cached: each operation reads the disk anew,
// so two writers on one library see each other's changes at their next operation. Moves and renames
// never replace anything: a clash is one of the "already" refusals. Control threads only.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/kind.hpp"
#include "vesk_library/storage.hpp"

namespace vesk::pack {
struct Pack;
struct PackInstall;
struct PackReset;
}  // namespace vesk::pack

namespace vesk::presets {
class PresetDir;
}  // namespace vesk::presets

namespace vesk::parts {
class Library;
}  // namespace vesk::parts

namespace vesk::userlib {

namespace fs = std::filesystem;
using storage::Storage;
template <class T>
using Res = dorvek::Result<T, std::string>;

// One line of the shelf overview.
struct Shelf {
  LibraryKind kind;
  fs::path dir;                    // root + shelf folder
  std::vector<std::string> names;  // as `UserLibrary::names` lists them

  // "presets — 12", or "presets — empty".
  std::string summary() const;
};

// A document as a listing gives it.
struct ListedDoc {
  std::string name;  // shelf name
  fs::path path;
  bool operator==(const ListedDoc&) const = default;
};

// One file found while walking a shelf.
struct ListingEntry {
  std::string name;  // shelf name
  size_t extension;  // index of the matched extension in the kind's list
  fs::path path;
};

// Starts the desktop's "open" for a folder; not waited for.
using Opener = std::function<IoResult(const fs::path& folder)>;

class UserLibrary {
 public:
  fs::path root;
  Storage storage;

  // The library whose root is `VESK_LIBRARY` when set (even empty), else the preference
  // `library_root`, else `default_root`; nothing when none is known. Creates nothing.
  static std::optional<UserLibrary> open(Storage storage);

  // root + the kind's shelf folder.
  fs::path dir(LibraryKind kind) const;
  // A folder on the shelf (the shelf folder itself for ""), or the folder-name refusal.
  Res<fs::path> folder_path(LibraryKind kind, std::string_view folder) const;
  // The file of an existing document: "nothing on the {shelf} shelf is called {"name"}".
  Res<fs::path> existing_document(LibraryKind kind, std::string_view name) const;
  // Creates the shelf folder and its parents; returns it ("can't create {}: {}").
  Res<fs::path> ensure(LibraryKind kind) const;
  // `ensure` over the six kinds; the first error.
  Res<dorvek::Ok> ensure_shelves() const;
  // The six shelves in table order.
  std::vector<Shelf> shelves() const;
  // The shelf's document names in listing order.
  std::vector<std::string> names(LibraryKind kind) const;
  // root + "renders" (created by its writers).
  fs::path renders() const;
  // Every folder on the shelf (folders starting with "." aside), empty ones too, names kept whole,
  // in byte order.
  std::vector<std::string> shelf_folders(LibraryKind kind) const;

  // Creates a folder ("a folder needs a name"; creating an existing one succeeds).
  Res<fs::path> create_folder(LibraryKind kind, std::string_view folder) const;
  // Moves the folder's contents up one level and removes it. Every name clash is found before
  // anything moves ("{} is already in {} — move it first"). Returns the (old, new) names of the
  // documents moved, in the order moved.
  Res<std::vector<std::pair<std::string, std::string>>> delete_folder(LibraryKind kind,
                                                                      std::string_view folder) const;
  // Renames or moves a folder (bass to synth/bass); never onto anything that exists.
  Res<dorvek::Ok> rename_folder(LibraryKind kind, std::string_view from, std::string_view to) const;
  // Moves a document into a folder ("" for the shelf's top), creating the folder; returns its new
  // name. Moving to where it is touches nothing.
  Res<std::string> move_document(LibraryKind kind, std::string_view name, std::string_view folder) const;
  // Rewrites a patch document's tags (normalised) through the safe document writer; returns its path.
  Res<fs::path> set_tags(LibraryKind kind, std::string_view name, std::span<const std::string> tags) const;

  // Shelf documents (presets.hpp): a view over the kind's shelf folder with this storage.
  presets::PresetDir documents(LibraryKind kind) const;
  // The part store over the patches shelf, then the presets shelf (parts.hpp).
  ::vesk::parts::Library parts() const;

  // Packs (pack.hpp).
  // The documents of the shelf whose leaf is `leaf`, wherever they sit, in listing order.
  std::vector<ListedDoc> find_by_leaf(LibraryKind kind, std::string_view leaf) const;
  // Shelf folder + name + "." + the kind's first extension.
  fs::path document_path(LibraryKind kind, std::string_view name) const;
  // Copies the pack in; a copy the user edited is left alone. Records the pack in "packs.toml",
  // unless a copy was held back for want of a digest (`PackInstall::unrecorded`).
  Res<pack::PackInstall> install_pack(const pack::Pack& pack) const;
  // Nothing when "packs.toml" records the pack at exactly its version, else `install_pack`.
  Res<std::optional<pack::PackInstall>> install_pack_if_new(const pack::Pack& pack) const;
  // Puts unedited copies of the pack's documents back at their pack places.
  Res<pack::PackReset> reset_pack(const pack::Pack& pack) const;
  // Creates the shelves and installs the pack when new; never fails: at most two status lines.
  std::vector<std::string> furnish(const pack::Pack& pack) const;
  // Pack name → version as "packs.toml" records it (empty when missing or unreadable).
  std::map<std::string, std::string> installed_packs() const;
  // Enters the pack's version under the file's lock, with the digests of the documents just
  // installed (label → SHA-256) merged into its record.
  Res<dorvek::Ok> record_installed(const pack::Pack& pack,
                                   const std::map<std::string, std::string>& digests = {}) const;
};

// The Data platform folder + "dorvek-vesk".
std::optional<fs::path> default_root(const Storage& storage);
// Stores the root in the preferences (nothing clears it) and returns the root now in effect; with
// nothing given and no default: "this system has no default library root".
Res<fs::path> set_library_root(const Storage& storage, std::optional<fs::path> root);
// Creates the folder and shows it in the desktop file browser ("can't create {}: {}",
// "can't open {}: {}").
Res<dorvek::Ok> reveal(const Storage& storage, const fs::path& folder, const Opener& opener = {});
// The desktop's opener: `xdg-open {folder}`, started and not waited for; a thread reaps it when it
// ends, so no call leaves a zombie behind.
IoResult open_with_desktop(const fs::path& folder);
// Starts `program` with one argument, searching PATH; returns its process id. The child is reaped
// by a detached thread when it exits.
dorvek::Result<int, IoError> spawn_reaped(const char* program, const fs::path& argument);

// The shelf name of a file under a shelf folder: the relative path "/"-joined, its last part
// without extension; nothing outside the shelf, for the shelf itself, or for a part that is not a
// plain UTF-8 name.
std::optional<std::string> shelf_name(const fs::path& shelf, const fs::path& file);
// The file of a shelf name: the first extension of the kind, in order, naming a regular file.
std::optional<fs::path> shelf_path(const Storage& storage, const fs::path& shelf, std::string_view name,
                                   LibraryKind kind);
// Walks `folder` (under `shelf`) and appends the files with one of `extensions`; folders starting
// with "." are skipped (files are not); listing errors yield fewer entries. Leftovers of crashed
// saves of such files (storage.hpp) are removed on the way.
void collect_shelf(const Storage& storage, const fs::path& shelf, const fs::path& folder,
                   std::span<const std::string_view> extensions, std::vector<ListingEntry>& out);
// A shelf in browser order: one entry per name (the earliest extension wins), patches with an
// `order` in their metadata first by that order, then the rest; ties and the rest by name.
std::vector<ListedDoc> list_dir(const Storage& storage, const fs::path& shelf,
                                std::span<const std::string_view> extensions);
// Collected entries in the order `list_dir` gives them (each file with an order is read for it).
std::vector<ListedDoc> in_listing_order(const Storage& storage, std::vector<ListingEntry> entries);
// A listed document with the metadata of its patch file (nothing for another file, or one that
// cannot be read or is no patch).
struct ListedMeta {
  ListedDoc doc;
  std::optional<PatchMeta> meta;
};
// `in_listing_order` and `list_dir` keeping the metadata each patch file was read for, so a listing
// that shows titles reads every file once.
std::vector<ListedMeta> in_listing_order_with_meta(const Storage& storage, std::vector<ListingEntry> entries);
std::vector<ListedMeta> list_dir_with_meta(const Storage& storage, const fs::path& shelf,
                                           std::span<const std::string_view> extensions);
std::vector<ListedDoc> shelf_listing(const Storage& storage, const fs::path& folder, LibraryKind kind);
// Moves a file where nothing is ("{} is already there"), creating the target's folders.
Res<dorvek::Ok> move_document_file(const Storage& storage, const fs::path& from, const fs::path& to);
// Tags as stored: split at commas, trimmed of Unicode white space, lower-cased (full Unicode),
// empty ones and repeats dropped, in first-seen order.
std::vector<std::string> normalize_tags(std::span<const std::string> tags);

}  // namespace vesk::userlib
