/*
 * Reads packs of documents from a folder and installs, updates or resets them in the user library
 * without writing over a user's edits. Pack::open parses the manifest and gathers the texts, and
 * the UserLibrary methods compare each text with the copy found on the shelf. A SHA-256 digest per
 * document, kept in the library's record file, tells an untouched copy from an edited one. Files
 * are written first and the record last, so the record never runs ahead of the shelves.
 */
#include "vesk_library/pack.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "dorvek_serial/toml.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/machine_local.hpp"

namespace vesk::pack {

using dorvek::serial::debug_str;
using storage::shown;

const std::string_view kPacksHeader =
    "# Packs installed into this library, by name and version, with the SHA-256\n"
    "# of every document as it was last installed: an update replaces a copy\n"
    "# only while it still has that digest, so a copy you edited is never\n"
    "# written over. Written by the app when a pack is installed; nothing here\n"
    "# says where any file lives \u2014 the folders are the organisation, and\n"
    "# they are yours.\n"
    "\n";

namespace {

constexpr std::string_view kManifest = "pack.toml";

// The shelves a pack may fill, in pack order.
constexpr std::array<LibraryKind, 4> kPackKinds = {LibraryKind::presets, LibraryKind::gestures,
                                                   LibraryKind::sequences, LibraryKind::bindings};

// True for an empty string as well, since all_of holds over nothing. The range from tab to
// carriage return takes in line feed, vertical tab and form feed.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Every regular file below `folder` (symbolic links are neither files nor folders here, so they
// are neither read nor followed).
void regular_files(const Storage& storage, const fs::path& folder, std::set<fs::path>& out) {
  auto listed = storage->list(folder);
  if (!listed) return;
  for (const auto& entry : *listed) {
    if (entry.is_dir) {
      regular_files(storage, entry.path, out);
    } else if (entry.is_file) {
      out.insert(entry.path);
    }
  }
}

// True when `folder` holds `name` as a real folder (not a link to one).
bool holds_folder(const Storage& storage, const fs::path& folder, std::string_view name) {
  auto listed = storage->list(folder);
  if (!listed) return false;
  return std::any_of(listed->begin(), listed->end(),
                     [&](const storage::Listed& e) { return e.is_dir && e.name == name; });
}

// Every document name a library write would use, checked before anything is written.
Res<dorvek::Ok> check_names(const Pack& pack) {
  for (const auto& doc : pack.docs)
    if (!name::is_shelf_name(doc.name))
      return dorvek::unexpected(name::shelf_name_error(doc.name, "document", "Glass Pad"));
  return dorvek::ok;
}

// Taken once at the start of an install, so every document is judged against the same earlier
// digests.
InstalledPacks read_record(const UserLibrary& library) {
  return machine_local::read<InstalledPacks>(library.storage, packs_file(library));
}

}  // namespace

// ---- Manifest -------------------------------------------------------------------------------

Res<PackManifest> PackManifest::parse(std::string_view text) {
  auto parsed = dorvek::serial::from_toml_text<PackManifest>(text);
  if (!parsed) return dorvek::unexpected(fmt::format("{} does not parse: {}", kManifest, parsed.error().to_string()));
  if (blank(parsed->name)) return dorvek::unexpected(fmt::format("{} names no pack", kManifest));
  for (const auto& [folder, _] : parsed->folders)
    if (!name::is_shelf_name(folder))
      return dorvek::unexpected(fmt::format("{}: {} is not a usable folder name", kManifest, debug_str(folder)));
  return std::move(*parsed);
}

// With folder "Bass" listing "presets/Sub", the preset "Sub" becomes "Bass/Sub", while a gesture
// called "Sub" stays "Sub" because its key is "gestures/Sub". The first folder that lists the key
// wins, and an unlisted document stays at the top of its shelf.
std::string PackManifest::placed(LibraryKind kind, std::string_view name) const {
  const std::string key = fmt::format("{}/{}", shelf_folder_name(kind), name);
  for (const auto& [folder, entries] : folders)
    if (std::find(entries.begin(), entries.end(), key) != entries.end()) return fmt::format("{}/{}", folder, name);
  return std::string(name);
}

// Uses the placed name, as in "presets/Bass/Sub", and is the key for digests in the record. Moving
// a document to another folder in the manifest therefore changes its key, and the digest under the
// old key no longer applies to it.
std::string PackDoc::label() const { return fmt::format("{}/{}", shelf_folder_name(kind), name); }

// ---- Reading a pack -------------------------------------------------------------------------

Pack Pack::make(PackManifest manifest, std::vector<std::tuple<LibraryKind, std::string, std::string>> documents) {
  // The manifest is moved in first, so placed() must be called on pack.manifest; the parameter is
  // spent.
  Pack pack{std::move(manifest), {}};
  for (auto& [kind, name, text] : documents) {
    if (kind == LibraryKind::patches || kind == LibraryKind::samples) continue;  // never read, never written
    pack.docs.push_back(PackDoc{pack.manifest.placed(kind, name), std::move(text), kind});
  }
  return pack;
}

// All or nothing: one document that can't be read fails the whole pack, so a partial pack never
// reaches an install.
Res<Pack> Pack::open(const Storage& storage, const fs::path& folder) {
  auto text = storage->read_to_string(folder / kManifest);
  if (!text)
    return dorvek::unexpected(
        fmt::format("{} is not a pack \u2014 no {} ({})", shown(folder), kManifest, text.error().message));
  auto manifest = PackManifest::parse(*text);
  if (!manifest) return dorvek::unexpected(manifest.error());
  std::vector<std::tuple<LibraryKind, std::string, std::string>> documents;
  for (const auto kind : kPackKinds) {
    const std::string_view shelf_word = shelf_folder_name(kind);
    if (!holds_folder(storage, folder, shelf_word)) continue;  // a missing shelf is no error
    const fs::path shelf = folder / std::string(shelf_word);
    std::set<fs::path> regular;
    regular_files(storage, shelf, regular);
    for (const auto& doc : userlib::list_dir(storage, shelf, extensions(kind))) {
      // The listing supplies names and order, and the set decides what is admitted, so linked
      // files stay out.
      if (!regular.count(doc.path)) continue;
      auto body = storage->read_to_string(doc.path);
      if (!body) return dorvek::unexpected(fmt::format("can't read {}: {}", shown(doc.path), body.error().message));
      documents.emplace_back(kind, doc.name, std::move(*body));
    }
  }
  return make(std::move(*manifest), std::move(documents));
}

// ---- Summaries ------------------------------------------------------------------------------

std::string PackInstall::summary() const {
  // Additions and replacements are given even at zero; the other counts appear only when there is
  // something to tell.
  std::string out = fmt::format("installed {} {}: {} added, {} replaced", name, version, added.size(), replaced.size());
  if (!unchanged.empty()) out += fmt::format(", {} unchanged", unchanged.size());
  if (!kept.empty()) out += fmt::format(", {} edited and left where they are", kept.size());
  if (!unrecorded.empty()) out += fmt::format(", {} kept: no record of what was installed", unrecorded.size());
  return out;
}

std::string PackReset::summary() const {
  std::string out = fmt::format("reset: {} document(s) back in place", restored.size());
  if (!kept.empty()) out += fmt::format(", {} edited and left where they are", kept.size());
  return out;
}

// ---- Files ----------------------------------------------------------------------------------

std::string text_digest(std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const int done = EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
  DORVEK_ASSERT(done == 1 && len == 32, "SHA-256 digests");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

// Shelf names can contain folders, so the parent may not exist yet.
Res<dorvek::Ok> write_document(const Storage& storage, const fs::path& path, std::string_view text) {
  const fs::path parent = path.parent_path();
  if (auto made = storage->create_dir_all(parent); !made)
    return dorvek::unexpected(fmt::format("can't create {}: {}", shown(parent), made.error().message));
  return storage.write_document(path, text);
}

// Works from the deepest folder up and lists each again after its children are done: if "a" holds
// just an empty "b", "b" goes first and then "a" is empty too. The folder passed in is never
// removed itself.
void prune_empty_dirs(const Storage& storage, const fs::path& folder) {
  auto listed = storage->list(folder);
  if (!listed) return;
  for (const auto& entry : *listed) {
    if (!entry.is_dir) continue;
    prune_empty_dirs(storage, entry.path);
    auto inside = storage->list(entry.path);
    if (inside && inside->empty()) (void)storage->remove_dir(entry.path);
  }
}

fs::path packs_file(const UserLibrary& library) { return library.root / "packs.toml"; }

}  // namespace vesk::pack

// ---- The user library's pack operations -----------------------------------------------------

namespace vesk::userlib {

using pack::Pack;
using pack::PackInstall;
using pack::PackReset;

// Matches on the leaf alone, so a document the user moved to another folder of the shelf is still
// found and isn't installed a second time.
std::vector<ListedDoc> UserLibrary::find_by_leaf(LibraryKind kind, std::string_view leaf) const {
  // Only the few files with the leaf are read for their order, not the whole shelf.
  std::vector<ListingEntry> entries;
  const fs::path shelf = dir(kind);
  collect_shelf(storage, shelf, shelf, extensions(kind), entries);
  std::erase_if(entries, [&](const ListingEntry& e) { return name::shelf_leaf(e.name) != leaf; });
  return in_listing_order(storage, std::move(entries));
}

// Where a document belongs by its pack name, which may differ from where the user keeps it.
fs::path UserLibrary::document_path(LibraryKind kind, std::string_view name) const {
  return name::shelf_file(dir(kind), name, extensions(kind)[0]);
}

std::map<std::string, std::string> UserLibrary::installed_packs() const {
  return machine_local::read<pack::InstalledPacks>(storage, pack::packs_file(*this)).installed;
}

// Merges into what is recorded: labels missing from `digests` keep their old value. An edited
// document thus keeps the digest of its last installed text, and can be updated again if the user
// puts that text back.
Res<dorvek::Ok> UserLibrary::record_installed(const Pack& pack, const std::map<std::string, std::string>& digests) const {
  auto done = machine_local::update<pack::InstalledPacks>(
      storage, pack::packs_file(*this), pack::kPacksHeader, [&](pack::InstalledPacks& record) {
        record.installed[pack.manifest.name] = pack.manifest.version;
        // Returns before the lookup below, which would otherwise create an empty digest table for
        // the pack.
        if (digests.empty()) return;
        auto& mine = record.digests[pack.manifest.name];
        for (const auto& [label, digest] : digests) mine[label] = digest;
      });
  if (!done) return dorvek::unexpected(done.error());
  return dorvek::ok;
}

// Puts each document in one of five groups: added, unchanged, replaced, kept or unrecorded. The
// first three pass a digest on to the record; the last two leave the user's file alone and pass
// none.
Res<PackInstall> UserLibrary::install_pack(const Pack& pack) const {
  // Comes before any write, so one bad name can't leave the pack half installed.
  if (auto names = pack::check_names(pack); !names) return dorvek::unexpected(names.error());
  const auto record = pack::read_record(*this);
  // Static so that `last` can refer to it when the pack has no digests, without copying the map in
  // the usual case.
  static const std::map<std::string, std::string> kNone;
  const auto mine = record.digests.find(pack.manifest.name);
  const auto& last = mine == record.digests.end() ? kNone : mine->second;
  // Installed, but with no digest at all: recorded before digests were kept, or the user deleted
  // them. Its copies may be untouched or edited, and nothing tells which.
  const bool unknown = record.installed.count(pack.manifest.name) > 0 && last.empty();

  PackInstall out{pack.manifest.name, pack.manifest.version, {}, {}, {}, {}, {}};
  std::map<std::string, std::string> digests;
  for (const auto& doc : pack.docs) {
    const std::string label = doc.label();
    const std::string digest = pack::text_digest(doc.text);
    const auto matches = find_by_leaf(doc.kind, name::shelf_leaf(doc.name));
    if (matches.empty()) {
      const fs::path home = document_path(doc.kind, doc.name);
      // A failure returns without recording anything, but documents already written will match on
      // the next try and count as unchanged.
      if (auto w = pack::write_document(storage, home, doc.text); !w) return dorvek::unexpected(w.error());
      out.added.push_back(label);
      digests[label] = digest;
      continue;
    }
    // Only the first match in listing order is considered; reset_pack looks through them all.
    const fs::path& path = matches.front().path;
    auto current = storage->read(path);
    if (current && *current == doc.text) {
      out.unchanged.push_back(label);
      // Recorded though nothing was written, so the next version can recognise this copy as
      // untouched.
      digests[label] = digest;
      continue;
    }
    // Written over only while it is still what this pack installed last; a file with no record,
    // an unreadable one, or one the user changed is theirs.
    const auto installed = last.find(label);
    // Say the record holds digest A and the new text has digest B. A file that still hashes to A
    // is replaced and B is recorded; one edited to hash to C fails the test and is kept, with A
    // left on record.
    if (current && installed != last.end() && pack::text_digest(*current) == installed->second) {
      // Written where the file was found, not at its pack location, so the user's own folders are
      // respected.
      if (auto w = pack::write_document(storage, path, doc.text); !w) return dorvek::unexpected(w.error());
      out.replaced.emplace_back(label, path);
      digests[label] = digest;
      continue;
    }
    if (current && unknown) {
      out.unrecorded.emplace_back(label, path);
    } else {
      out.kept.emplace_back(label, path);
    }
  }
  // A copy held back for want of a record leaves the version unrecorded, so the next install (the
  // next furnish) tries again instead of leaving the factory content old for good.
  if (!out.unrecorded.empty()) return out;
  if (auto r = record_installed(pack, digests); !r) return dorvek::unexpected(r.error());
  return out;
}

// Versions are compared for equality, not order, so an older pack is installed over a newer record
// too. An empty optional means this version was already recorded and no document was looked at.
Res<std::optional<PackInstall>> UserLibrary::install_pack_if_new(const Pack& pack) const {
  const auto installed = installed_packs();
  const auto found = installed.find(pack.manifest.name);
  if (found != installed.end() && found->second == pack.manifest.version) return std::optional<PackInstall>();
  auto done = install_pack(pack);
  if (!done) return dorvek::unexpected(done.error());
  return std::optional<PackInstall>(std::move(*done));
}

// Puts missing documents back and moves unedited ones to their pack location. Unlike an install it
// never replaces text: a copy that differs from the pack's, even an untouched older version, is
// reported as kept.
Res<PackReset> UserLibrary::reset_pack(const Pack& pack) const {
  if (auto names = pack::check_names(pack); !names) return dorvek::unexpected(names.error());
  PackReset out;
  std::map<std::string, std::string> digests;
  for (const auto& doc : pack.docs) {
    const std::string label = doc.label();
    const fs::path home = document_path(doc.kind, doc.name);
    const auto matches = find_by_leaf(doc.kind, name::shelf_leaf(doc.name));
    if (matches.empty()) {
      if (auto w = pack::write_document(storage, home, doc.text); !w) return dorvek::unexpected(w.error());
      out.restored.push_back(label);
      digests[label] = pack::text_digest(doc.text);
      continue;
    }
    // Becomes true once a match holds exactly the pack's text, even if that copy then has to stay
    // where it is.
    bool settled = false;
    for (const auto& match : matches) {
      auto current = storage->read(match.path);
      if (!current || *current != doc.text) continue;
      settled = true;
      if (match.name == doc.name) {
        out.restored.push_back(label);
      } else if (storage->stat(home)) {
        // Another file already stands at the pack location, so moving there would replace it. The
        // break skips the digest line, leaving the record for this label as it was.
        out.kept.emplace_back(label, match.name);
        break;
      } else {
        // Uses the move that was found to be possible just above; the document's text doesn't
        // change, so the digest of the pack text still describes it.
        if (auto m = move_document_file(storage, match.path, home); !m) return dorvek::unexpected(m.error());
        out.restored.push_back(label);
      }
      digests[label] = pack::text_digest(doc.text);
      break;
    }
    // No match had the pack's text, so the first one in listing order stands for them in the
    // report.
    if (!settled) out.kept.emplace_back(label, matches.front().name);
  }
  // Runs after all the moves, which may have emptied the folders the documents came from. It
  // clears empty folders on the four pack shelves, whoever made them.
  for (const auto kind : pack::kPackKinds) pack::prune_empty_dirs(storage, dir(kind));
  if (auto r = record_installed(pack, digests); !r) return dorvek::unexpected(r.error());
  return out;
}

// Meant to carry on through trouble: failures become lines of text, and a failed shelf folder
// doesn't stop the install attempt. No lines means the shelves were ready and this version was
// already recorded.
std::vector<std::string> UserLibrary::furnish(const Pack& pack) const {
  std::vector<std::string> lines;
  if (auto made = ensure_shelves(); !made) lines.push_back(fmt::format("library folder not created: {}", made.error()));
  auto done = install_pack_if_new(pack);
  if (!done) {
    lines.push_back(fmt::format("{} pack not installed: {}", pack.manifest.name, done.error()));
  } else if (*done) {
    lines.push_back((*done)->summary());
  }
  return lines;
}

}  // namespace vesk::userlib

// ---- TOML forms -----------------------------------------------------------------------------

namespace dorvek::serial {

using vesk::pack::InstalledPacks;
using vesk::pack::PackManifest;

namespace {

// The fields are declared as defaulted, name included, which is why PackManifest::parse tests for
// a blank name itself.
constexpr auto kManifestDesc = record<PackManifest>(
    "PackManifest", "", defaulted("name", &PackManifest::name), defaulted("version", &PackManifest::version),
    defaulted("description", &PackManifest::description), defaulted("folders", &PackManifest::folders));

constexpr auto kInstalledDesc = record<InstalledPacks>("InstalledPacks", "",
                                                       defaulted("installed", &InstalledPacks::installed),
                                                       defaulted("digests", &InstalledPacks::digests));

}  // namespace

PackManifest Serial<PackManifest>::read(In in) {
  if (in.node.kind != JNode::Kind::Object) invalid_type(in, "struct PackManifest");
  PackManifest out;
  read_record_into(in, kManifestDesc, out);
  return out;
}

void Serial<PackManifest>::write(Writer& w, const PackManifest& m) { write_record(w, kManifestDesc, m); }

InstalledPacks Serial<InstalledPacks>::read(In in) {
  if (in.node.kind != JNode::Kind::Object) invalid_type(in, "struct InstalledPacks");
  InstalledPacks out;
  read_record_into(in, kInstalledDesc, out);
  return out;
}

// Written by hand, not through kInstalledDesc, so that an empty digest table is left out of the
// file. Reading copes with that because `digests` is declared as defaulted.
void Serial<InstalledPacks>::write(Writer& w, const InstalledPacks& p) {
  w.begin_object();
  w.key("installed");
  Serial<std::map<std::string, std::string>>::write(w, p.installed);
  if (!p.digests.empty()) {
    w.key("digests");
    Serial<std::map<std::string, std::map<std::string, std::string>>>::write(w, p.digests);
  }
  w.end_object();
}

}  // namespace dorvek::serial
