/*
 * Keeps a user's library on disk as one root holding a folder per library kind, where a document's
 * name is its path below that folder, "/"-joined and without its extension. Opening settles the
 * root; from then on the folders are read afresh for listings and lookups, so there is no index
 * here to keep in step. Names given by callers pass a shelf-name check before they become paths,
 * and paths turn back into names through one shared helper. Moves and renames look for a taken
 * target first, then use a rename that can still report one. Failures come back as values with
 * readable messages, though listings quietly leave out folders they can't read.
 */
#include "vesk_library/userlib.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "dorvek_serial/text.hpp"
#include "vesk_format/name.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/patch_file.hpp"
#include "userlib_text.hpp"
#include "vesk_library/prefs.hpp"

// POSIX has the program declare this itself; it is handed to the spawned process below so the
// child gets this process's environment.
extern char** environ;

namespace vesk::userlib {

using dorvek::serial::debug_str;
using storage::shown;

namespace {

// The relative path of `path` under `base`, "/"-joined; nothing outside `base`, for `base` itself,
// or for a part that is not a plain UTF-8 name. With `stem`, the last part loses its extension.
std::optional<std::string> relative_name(const fs::path& base, const fs::path& path, bool stem) {
  // Walks both paths part by part rather than comparing text, so "/lib/pads2/a" is not taken to
  // lie under "/lib/pads".
  auto p = path.begin();
  for (const auto& b : base) {
    if (b.empty()) continue;  // a trailing separator of the base
    if (p == path.end() || *p != b) return std::nullopt;
    ++p;
  }
  std::vector<std::string> parts;
  for (; p != path.end(); ++p) {
    const std::string part = p->string();
    // Refusing ".." keeps a name from climbing out of the base, and the UTF-8 check matters
    // because file names on disk may be arbitrary bytes.
    if (part.empty() || part == "." || part == ".." || part == "/" || !dorvek::serial::valid_utf8(part))
      return std::nullopt;
    parts.push_back(part);
  }
  if (parts.empty()) return std::nullopt;
  if (stem) {
    // Only the last extension goes: "pads/warm.v2.wav" becomes "pads/warm.v2". Dots in folder
    // names are untouched because just the final part is changed.
    parts.back() = fs::path(parts.back()).stem().string();
    if (parts.back().empty()) return std::nullopt;
  }
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// The extension of a file name without its dot ("" for none; ".wav" has none).
std::string extension_of(const fs::path& p) {
  // The standard library includes the dot in the extension, so "a.wav" gives ".wav" and then
  // "wav". A name ending in a bare dot gives "." and so also ends up as "".
  const std::string e = p.extension().string();
  return e.empty() ? e : e.substr(1);
}

bool starts_with_dot(std::string_view name) { return !name.empty() && name[0] == '.'; }

bool exists(const Storage& storage, const fs::path& p) { return storage->stat(p).has_value(); }

// Unicode white space at either end of `s` removed.
icu::UnicodeString trimmed(const icu::UnicodeString& s) {
  // Both indexes count UTF-16 units, while the test needs whole code points; hence the step by
  // U16_LENGTH here and moveIndex32 below, which keep either end from landing inside a surrogate
  // pair.
  int32_t start = 0;
  int32_t end = s.length();
  // For text that is all white space, start reaches end here, the second loop does not run, and
  // the result is empty.
  while (start < end) {
    const UChar32 c = s.char32At(start);
    if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    start += U16_LENGTH(c);
  }
  while (end > start) {
    const int32_t at = s.moveIndex32(end, -1);
    if (!u_hasBinaryProperty(s.char32At(at), UCHAR_WHITE_SPACE)) break;
    end = at;
  }
  return icu::UnicodeString(s, start, end - start);
}

}  // namespace

std::string cant(std::string_view what, const fs::path& p, const IoError& e) {
  return fmt::format("can't {} {}: {}", what, shown(p), e.message);
}

// ---- Finding the root -----------------------------------------------------------------------

std::optional<fs::path> default_root(const Storage& storage) {
  auto data = storage->platform_dir(storage::PlatformDir::Data);
  if (!data) return std::nullopt;
  return *data / "dorvek-vesk";
}

// The first source that gives a value wins: the VESK_LIBRARY variable, then the stored preference,
// then the platform default. The directory is neither created nor checked here. Storage is moved
// only inside a return, so the later checks can still use it.
std::optional<UserLibrary> UserLibrary::open(Storage storage) {
  if (const char* env = std::getenv("VESK_LIBRARY")) return UserLibrary{fs::path(env), std::move(storage)};
  if (auto root = prefs::Prefs::load(storage).library_root) return UserLibrary{*root, std::move(storage)};
  if (auto root = default_root(storage)) return UserLibrary{*root, std::move(storage)};
  return std::nullopt;
}

// Passing no root clears the stored choice and returns the default that now applies. The
// preference is saved first, so the error about a missing default arrives after the change is
// already stored.
Res<fs::path> set_library_root(const Storage& storage, std::optional<fs::path> root) {
  auto stored = prefs::Prefs::update(storage, [&](prefs::Prefs& p) { p.library_root = root; });
  if (!stored) return dorvek::unexpected(stored.error());
  if (root) return *root;
  if (auto d = default_root(storage)) return *d;
  return dorvek::unexpected(std::string("this system has no default library root"));
}

// ---- Names and lookups ----------------------------------------------------------------------

std::optional<std::string> shelf_name(const fs::path& shelf, const fs::path& file) {
  return relative_name(shelf, file, true);
}

std::optional<fs::path> shelf_path(const Storage& storage, const fs::path& shelf, std::string_view name,
                                   LibraryKind kind) {
  // The check comes before the name is joined to the shelf, so a name that fails it never reaches
  // the file system.
  if (!name::is_shelf_name(name)) return std::nullopt;
  // Extensions are tried in their listed order and the first file found wins. Listings settle two
  // files with the same name the same way, so a lookup finds the document that was listed.
  for (const auto ext : extensions(kind)) {
    fs::path p = name::shelf_file(shelf, name, ext);
    if (storage.is_file(p)) return p;
  }
  return std::nullopt;
}

fs::path UserLibrary::dir(LibraryKind kind) const { return root / std::string(shelf_folder_name(kind)); }

fs::path UserLibrary::renders() const { return root / "renders"; }

Res<fs::path> UserLibrary::folder_path(LibraryKind kind, std::string_view folder) const {
  // An empty folder means the shelf itself. Callers that must not act on the shelf root have to
  // reject the empty string before calling this. The returned path may not exist yet.
  if (folder.empty()) return dir(kind);
  if (!name::is_shelf_name(folder)) return dorvek::unexpected(name::shelf_name_error(folder, "folder", "basses"));
  return dir(kind) / fs::path(std::string(folder));
}

Res<fs::path> UserLibrary::existing_document(LibraryKind kind, std::string_view name) const {
  if (auto p = shelf_path(storage, dir(kind), name, kind)) return *p;
  return dorvek::unexpected(
      fmt::format("nothing on the {} shelf is called {}", shelf_folder_name(kind), debug_str(name)));
}

Res<fs::path> UserLibrary::ensure(LibraryKind kind) const {
  const fs::path d = dir(kind);
  if (auto made = storage->create_dir_all(d); !made) return dorvek::unexpected(cant("create", d, made.error()));
  return d;
}

// Stops at the first folder that can't be made; those created before it stay.
Res<dorvek::Ok> UserLibrary::ensure_shelves() const {
  for (const auto kind : kLibraryKinds)
    if (auto made = ensure(kind); !made) return dorvek::unexpected(made.error());
  return dorvek::ok;
}

// ---- Listings -------------------------------------------------------------------------------

void collect_shelf(const Storage& storage, const fs::path& shelf, const fs::path& folder,
                   std::span<const std::string_view> exts, std::vector<ListingEntry>& out) {
  // A folder that can't be listed adds nothing and raises no error, so a shelf that has not been
  // created yet simply reads as empty.
  auto listed = storage->list(folder);
  if (!listed) return;
  const storage::WrittenName ours = storage::with_extensions(exts);
  for (const auto& entry : *listed) {
    // Must come before the extension test, since this is what removes leftovers instead of listing
    // them. It also means that listing a shelf can delete files.
    if (storage::is_leftover(storage.backend(), entry, ours)) {
      (void)storage->remove_file(entry.path);  // a crashed save's temporary: never listed, never kept
      continue;
    }
    if (entry.is_dir) {
      // The original shelf is passed down unchanged, so a file found deep in the tree is still
      // named from the shelf root.
      if (!starts_with_dot(entry.name)) collect_shelf(storage, shelf, entry.path, exts, out);
      continue;
    }
    const std::string ext = extension_of(entry.name);
    // The position in exts is kept as the entry's rank and later decides between files that share
    // a name. The comparison is case-sensitive, so "WAV" does not match "wav".
    const auto match = std::find(exts.begin(), exts.end(), ext);
    if (ext.empty() || match == exts.end()) continue;
    auto name = shelf_name(shelf, entry.path);
    if (!name) continue;
    out.push_back(ListingEntry{std::move(*name), static_cast<size_t>(match - exts.begin()), entry.path});
  }
}

std::vector<ListedDoc> list_dir(const Storage& storage, const fs::path& shelf,
                                std::span<const std::string_view> extensions) {
  std::vector<ListingEntry> entries;
  collect_shelf(storage, shelf, shelf, extensions, entries);
  return in_listing_order(storage, std::move(entries));
}

std::vector<ListedMeta> list_dir_with_meta(const Storage& storage, const fs::path& shelf,
                                           std::span<const std::string_view> extensions) {
  std::vector<ListingEntry> entries;
  collect_shelf(storage, shelf, shelf, extensions, entries);
  return in_listing_order_with_meta(storage, std::move(entries));
}

// Goes through the version with metadata because the order depends on it, so patch files are read
// here too, even though their metadata is then dropped.
std::vector<ListedDoc> in_listing_order(const Storage& storage, std::vector<ListingEntry> entries) {
  std::vector<ListedDoc> out;
  out.reserve(entries.size());
  for (ListedMeta& listed : in_listing_order_with_meta(storage, std::move(entries))) out.push_back(std::move(listed.doc));
  return out;
}

std::vector<ListedMeta> in_listing_order_with_meta(const Storage& storage, std::vector<ListingEntry> entries) {
  // Sorting by name puts duplicates side by side, which the unique step needs, and by extension
  // rank puts the preferred file first. The path breaks remaining ties, so the result does not
  // depend on the order the disk gave.
  std::sort(entries.begin(), entries.end(), [](const ListingEntry& a, const ListingEntry& b) {
    if (a.name != b.name) return a.name < b.name;
    if (a.extension != b.extension) return a.extension < b.extension;
    return a.path < b.path;
  });
  // Keeps the first of each run: with "warm" present at ranks 0 and 1, the file of rank 0 stays
  // and the other is not listed.
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const ListingEntry& a, const ListingEntry& b) { return a.name == b.name; }),
                entries.end());
  std::vector<ListedMeta> docs;
  docs.reserve(entries.size());
  for (auto& e : entries) {
    std::optional<PatchMeta> meta;
    // Only patch files are opened. If the read fails the metadata stays empty and the document is
    // still listed, among those without an order.
    if (e.path.extension() == ".veskpatch") {
      if (auto text = storage->read(e.path)) meta = PatchMeta::peek(*text);
    }
    docs.push_back(ListedMeta{ListedDoc{std::move(e.name), std::move(e.path)}, std::move(meta)});
  }
  const auto order = [](const ListedMeta& d) { return d.meta ? d.meta->order : std::optional<uint32_t>{}; };
  // Documents with an order come first, lowest number first, then the rest by name. For example
  // "b" with order 2, "z" with order 1 and "a" with none list as z, b, a.
  std::stable_sort(docs.begin(), docs.end(), [&](const ListedMeta& a, const ListedMeta& b) {
    const std::optional<uint32_t> oa = order(a), ob = order(b);
    if (oa.has_value() != ob.has_value()) return oa.has_value();
    // The check above has made sure both have an order or neither does, so testing oa is enough to
    // read both.
    if (oa && *oa != *ob) return *oa < *ob;
    return a.doc.name < b.doc.name;
  });
  return docs;
}

std::vector<ListedDoc> shelf_listing(const Storage& storage, const fs::path& folder, LibraryKind kind) {
  return list_dir(storage, folder, extensions(kind));
}

std::vector<std::string> UserLibrary::names(LibraryKind kind) const {
  std::vector<std::string> out;
  for (auto& d : shelf_listing(storage, dir(kind), kind)) out.push_back(std::move(d.name));
  return out;
}

std::vector<Shelf> UserLibrary::shelves() const {
  std::vector<Shelf> out;
  for (const auto kind : kLibraryKinds) out.push_back(Shelf{kind, dir(kind), names(kind)});
  return out;
}

std::string Shelf::summary() const {
  if (names.empty()) return fmt::format("{} \u2014 empty", shelf_folder_name(kind));
  return fmt::format("{} \u2014 {}", shelf_folder_name(kind), names.size());
}

std::vector<std::string> UserLibrary::shelf_folders(LibraryKind kind) const {
  std::vector<std::string> out;
  const fs::path shelf = dir(kind);
  // A std::function rather than auto, because the lambda has to call itself by name.
  std::function<void(const fs::path&)> walk = [&](const fs::path& folder) {
    auto listed = storage->list(folder);
    if (!listed) return;
    for (const auto& entry : *listed) {
      if (!entry.is_dir || starts_with_dot(entry.name)) continue;
      // A folder without a valid name is left out, and so are those below it, since their relative
      // paths contain the same bad part.
      if (auto name = relative_name(shelf, entry.path, false)) out.push_back(std::move(*name));
      walk(entry.path);
    }
  };
  walk(shelf);
  // Plain byte order. A parent comes before its children, but not always directly: "a-b" falls
  // between "a" and "a/b" because "-" sorts before "/".
  std::sort(out.begin(), out.end());
  return out;
}

// ---- Folders and moves ----------------------------------------------------------------------

Res<fs::path> UserLibrary::create_folder(LibraryKind kind, std::string_view folder) const {
  // Without this, folder_path would read the empty name as the shelf itself and the call would
  // appear to succeed.
  if (folder.empty()) return dorvek::unexpected(std::string("a folder needs a name"));
  auto path = folder_path(kind, folder);
  if (!path) return path;
  if (auto made = storage->create_dir_all(*path); !made) return dorvek::unexpected(cant("create", *path, made.error()));
  return path;
}

Res<std::vector<std::pair<std::string, std::string>>> UserLibrary::delete_folder(LibraryKind kind,
                                                                                 std::string_view folder) const {
  // Deleting a folder keeps its contents: entries move up into the parent, then the emptied folder
  // is removed. The result pairs old and new names of the files moved, such as "keys/old/sub" with
  // "keys/sub", so a caller can follow them.
  if (folder.empty()) return dorvek::unexpected(std::string("the shelf root cannot be deleted"));
  auto path = folder_path(kind, folder);
  if (!path) return dorvek::unexpected(path.error());
  const auto st = storage->stat(*path);
  if (!st || !st->is_dir)
    return dorvek::unexpected(
        fmt::format("no folder called {} on the {} shelf", debug_str(folder), shelf_folder_name(kind)));
  const fs::path shelf = dir(kind);
  const fs::path dest = path->parent_path();
  auto listed = storage->list(*path);
  if (!listed) return dorvek::unexpected(cant("read", *path, listed.error()));
  auto entries = std::move(*listed);
  // Gives a fixed order, so the same folder yields the same first clash and the same order of
  // pairs.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  // relative_name gives nothing when the parent is the shelf itself, which is when the fallback
  // wording is used.
  const std::string where = relative_name(shelf, dest, false).value_or("the shelf root");
  auto clash = [&](const storage::Listed& e) {
    return fmt::format("{} is already in {} \u2014 move it first", e.name, where);
  };
  // All entries are checked before the first one moves, so a clash seen here leaves the folder as
  // it was. An entry bearing the folder's own name counts as a clash too, because the folder still
  // occupies that place in the parent.
  for (const auto& e : entries)
    if (exists(storage, dest / e.name)) return dorvek::unexpected(clash(e));
  std::vector<std::pair<std::string, std::string>> moved;
  for (const auto& e : entries) {
    // Pairs are recorded only for files lying directly in the folder; a subfolder moves as a whole
    // and adds none.
    const auto old_name = e.is_file ? shelf_name(shelf, e.path) : std::nullopt;
    const fs::path to = dest / e.name;
    // Catches a target that appeared after the check above. Stopping here does not undo earlier
    // moves: those entries stay in the parent and the folder remains with the rest.
    if (auto r = storage->rename_new(e.path, to); !r) {
      if (r.error().already_exists()) return dorvek::unexpected(clash(e));
      return dorvek::unexpected(
          fmt::format("can't move {} out of {}: {}", shown(e.path), folder, r.error().message));
    }
    const auto new_name = shelf_name(shelf, to);
    if (old_name && new_name) moved.emplace_back(*old_name, *new_name);
  }
  // Has to come last, once the listed entries have left the folder.
  if (auto r = storage->remove_dir(*path); !r) return dorvek::unexpected(cant("remove", *path, r.error()));
  return moved;
}

Res<dorvek::Ok> UserLibrary::rename_folder(LibraryKind kind, std::string_view from, std::string_view to) const {
  if (from.empty() || to.empty()) return dorvek::unexpected(std::string("the shelf root cannot be renamed"));
  auto src = folder_path(kind, from);
  if (!src) return dorvek::unexpected(src.error());
  auto dst = folder_path(kind, to);
  if (!dst) return dorvek::unexpected(dst.error());
  const auto st = storage->stat(*src);
  if (!st || !st->is_dir)
    return dorvek::unexpected(
        fmt::format("no folder called {} on the {} shelf", debug_str(from), shelf_folder_name(kind)));
  const auto taken = [&] {
    return fmt::format("{} is already a folder on the {} shelf", debug_str(to), shelf_folder_name(kind));
  };
  // Tested before the parent is created, so a refused rename leaves no new folders behind.
  // Anything at the target counts, a file as well as a folder.
  if (exists(storage, *dst)) return dorvek::unexpected(taken());
  const fs::path parent = dst->parent_path();
  // Lets a folder move to another level as well: renaming "a" to "x/y" first makes "x".
  if (auto made = storage->create_dir_all(parent); !made) return dorvek::unexpected(cant("create", parent, made.error()));
  if (auto r = storage->rename_new(*src, *dst); !r) {
    if (r.error().already_exists()) return dorvek::unexpected(taken());
    return dorvek::unexpected(
        fmt::format("can't rename {} to {}: {}", shown(*src), shown(*dst), r.error().message));
  }
  return dorvek::ok;
}

Res<dorvek::Ok> move_document_file(const Storage& storage, const fs::path& from, const fs::path& to) {
  const auto taken = [&] { return fmt::format("{} is already there", shown(to)); };
  // Gives the clear message in the common case without creating folders; rename_new below covers a
  // target that appears in between.
  if (exists(storage, to)) return dorvek::unexpected(taken());
  const fs::path parent = to.parent_path();
  if (auto made = storage->create_dir_all(parent); !made) return dorvek::unexpected(cant("create", parent, made.error()));
  if (auto r = storage->rename_new(from, to); !r) {
    if (r.error().already_exists()) return dorvek::unexpected(taken());
    return dorvek::unexpected(fmt::format("can't move {} to {}: {}", shown(from), shown(to), r.error().message));
  }
  return dorvek::ok;
}

// Returns the document's new name. The last part stays and only the folder changes: "keys/warm"
// moved to "pads" becomes "pads/warm", and with an empty folder just "warm".
Res<std::string> UserLibrary::move_document(LibraryKind kind, std::string_view name, std::string_view folder) const {
  auto from = existing_document(kind, name);
  if (!from) return dorvek::unexpected(from.error());
  const std::string leaf(name::shelf_leaf(name));
  const std::string moved = folder.empty() ? leaf : fmt::format("{}/{}", folder, leaf);
  // Without this early return, a move to the folder it is already in would find the document's own
  // file at the target and report it as taken.
  if (moved == name) return moved;
  // The file keeps the extension it was found with; the kind's first extension is only a fallback
  // for one that is empty or not UTF-8.
  std::string ext = extension_of(*from);
  if (ext.empty() || !dorvek::serial::valid_utf8(ext)) ext = std::string(extensions(kind)[0]);
  auto into = folder_path(kind, folder);
  if (!into) return dorvek::unexpected(into.error());
  // The extension is appended rather than replaced, so a leaf such as "warm.v2" keeps its ".v2".
  if (auto r = move_document_file(storage, *from, *into / (leaf + "." + ext)); !r) return dorvek::unexpected(r.error());
  return moved;
}

// ---- Tags -----------------------------------------------------------------------------------

std::vector<std::string> normalize_tags(std::span<const std::string> tags) {
  // Each text may hold several tags separated by commas. {"Pad, WARM", "pad,"} gives "pad" and
  // "warm": trimmed, in lower case, without repeats, in order of first appearance.
  std::vector<std::string> out;
  for (const auto& text : tags) {
    size_t start = 0;
    // The <= lets an empty text or the end after a trailing comma run once more with an empty
    // piece, which is dropped below. After the last piece start becomes size + 1 and the loop
    // ends.
    while (start <= text.size()) {
      size_t end = text.find(',', start);
      if (end == std::string::npos) end = text.size();
      const auto piece = icu::UnicodeString::fromUTF8(
          icu::StringPiece(text.data() + start, static_cast<int32_t>(end - start)));
      std::string tag;
      // The root locale gives the same lower case on every machine; under a Turkish locale "I"
      // would become a dotless i and tags would stop matching.
      trimmed(piece).toLower(icu::Locale::getRoot()).toUTF8String(tag);
      if (!tag.empty() && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(std::move(tag));
      start = end + 1;
    }
  }
  return out;
}

// Replaces the whole tag list, so an empty span clears it. Document, history and the other
// metadata go back as they were decoded.
Res<fs::path> UserLibrary::set_tags(LibraryKind kind, std::string_view name, std::span<const std::string> tags) const {
  auto path = existing_document(kind, name);
  if (!path) return path;
  auto text = storage->read_to_string(*path);
  if (!text) return dorvek::unexpected(cant("read", *path, text.error()));
  auto patch = decode_patch_meta(*text);
  // Returning before the write leaves a file that can't be decoded untouched.
  if (!patch) return dorvek::unexpected(fmt::format("{} is not a document: {}", name, patch.error().to_string()));
  patch->meta.tags = normalize_tags(tags);
  Storage files = storage;
  if (auto w = write_patch_file(files, *path, patch->document, patch->history, patch->meta); !w)
    return dorvek::unexpected(w.error());
  return path;
}

// ---- Showing a folder -----------------------------------------------------------------------

dorvek::Result<int, IoError> spawn_reaped(const char* program, const fs::path& argument) {
  // argv needs writable characters, so the path is copied into a string that lives until the spawn
  // call returns. It travels as a single argument with no shell involved, so spaces in it need no
  // quoting.
  std::string arg = argument.string();
  char* argv[] = {const_cast<char*>(program), arg.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number itself instead of setting errno, so err is what gets
  // converted. The p variant looks the program up on PATH.
  if (const int err = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ); err != 0)
    return dorvek::unexpected(IoError::from_errno(err));
  // Not waited for here; reaped when it ends so that no call leaves a zombie.
  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait with EINTR, in which case it is tried again; any other
    // result ends the thread. The exit status is not reported to anyone.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return static_cast<int>(pid);
}

// Success means only that the process was started, not that a window opened, because its exit
// status is not seen here.
IoResult open_with_desktop(const fs::path& folder) {
  auto started = spawn_reaped("xdg-open", folder);
  if (!started) return dorvek::unexpected(started.error());
  return dorvek::ok;
}

Res<dorvek::Ok> reveal(const Storage& storage, const fs::path& folder, const Opener& opener) {
  // The folder is made first, so a shelf that has never been used can still be shown.
  if (auto made = storage->create_dir_all(folder); !made) return dorvek::unexpected(cant("create", folder, made.error()));
  // A supplied opener replaces the desktop one, and both report failure in the same form, so the
  // check below serves either.
  auto opened = opener ? opener(folder) : open_with_desktop(folder);
  if (!opened) return dorvek::unexpected(cant("open", folder, opened.error()));
  return dorvek::ok;
}

}  // namespace vesk::userlib
