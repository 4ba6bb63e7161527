// The library as the agent reads and reorganises it: the listings, packs and the tree verbs.

#include <algorithm>
#include <utility>

#include <fmt/core.h>
#include <fmt/format.h>

#include "shelf_road.hpp"
#include "vesk_agent/lookup.hpp"
#include "vesk_library/pack.hpp"
#include "vesk_shipped/shipped.hpp"

namespace vesk::agent {

namespace {

using userlib::UserLibrary;

// An empty list gives an empty string, which would leave a dangling label in a reply; the callers
// therefore test for emptiness before they add their heading.
std::string joined(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, ", ")); }

// Fills one shelf's row in one of two ways: document shelves carry full rows and the shipped
// stems, other shelves have names alone. Count and folders are then set the same way for both.
api::ShelfView shelf_view(const UserLibrary& library, LibraryKind kind) {
  api::ShelfView view;
  view.kind = std::string(shelf_folder_name(kind));
  // The first extension stands for the kind in the listing; front() requires that the list for
  // each kind has at least one entry.
  view.extension = std::string(extensions(kind).front());
  view.path = library.dir(kind).string();
  if (is_document(kind)) {
    // One reading of the shelf gives the names in listing order and the rows beside them.
    view.documents = document_rows(library, kind);
    for (const api::DocumentView& row : view.documents) view.names.push_back(row.name);
    for (const shipped::Doc& doc : shipped::docs(kind)) view.shipped.emplace_back(doc.stem);
    // Sorted here so that the listing does not depend on the order in which shipped::docs gives
    // its rows.
    std::sort(view.shipped.begin(), view.shipped.end());
  } else {
    view.names = library.names(kind);
  }
  // Taken from `names` after either branch. The shipped stems are a list apart and do not add to
  // it: three document rows beside ten shipped ones give a count of 3.
  view.count = view.names.size();
  view.folders = library.shelf_folders(kind);
  return view;
}

// Shared by list_library and list_packs, so both show the packs in the same form and order.
std::vector<api::PackView> pack_views(const UserLibrary& library) {
  std::vector<api::PackView> rows;
  for (auto& [name, version] : library.installed_packs()) rows.push_back(api::PackView{name, version});
  return rows;
}

}  // namespace

Served<api::LibraryView> GridService::list_library() const {
  // The library is opened for this one call and not kept in the service. Without a library root
  // the whole listing is refused, so a caller can tell that from a library with empty shelves.
  const std::optional<UserLibrary> library = UserLibrary::open(storage_);
  if (!library) return fail(std::string(kNoLibraryRoot));
  api::LibraryView view;
  view.root = library->root.string();
  for (const LibraryKind kind : kLibraryKinds) view.shelves.push_back(shelf_view(*library, kind));
  view.packs = pack_views(*library);
  return view;
}

// Unlike the library listings this cannot refuse: with no user directory the catalog is asked with
// a null pointer, and whatever rows it gives are returned.
std::vector<api::PresetView> GridService::list_presets() const {
  const std::optional<presets::PresetDir> user = presets::PresetDir::user(storage_);
  std::vector<api::PresetView> rows;
  // The pointer refers into the local optional, so `user` has to outlive this call.
  for (const presets::PresetInfo& row : presets::catalog(user ? &*user : nullptr)) {
    api::PresetView view;
    view.name = row.name;
    view.description = row.description;
    view.creator = row.creator;
    // `slug` is filled for a factory row and `path` for a user row, never both, so `source` tells
    // which one to read.
    if (const auto* shipped = std::get_if<presets::PresetInfo::Shipped>(&row.source)) {
      view.source = "factory";
      view.slug = shipped->stem;
    } else {
      view.source = "user";
      // std::get throws if the variant holds anything else, so a third kind of source would need a
      // branch of its own before this one.
      view.path = std::get<presets::PresetInfo::UserFile>(row.source).path.string();
    }
    rows.push_back(std::move(view));
  }
  return rows;
}

Served<std::vector<api::PackView>> GridService::list_packs() const {
  const std::optional<UserLibrary> library = UserLibrary::open(storage_);
  if (!library) return fail(std::string(kNoLibraryRoot));
  return pack_views(*library);
}

Served<std::string> GridService::install_pack(std::string_view path) const {
  const std::filesystem::path folder{std::string(path)};
  // shelf_road receives the same operation in two forms, one for an editor and one for the opened
  // library. Both must end in the same result type, so the reply below is written once whichever
  // form ran. The verbs that follow are built the same way.
  auto installed = shelf_road<pack::PackInstall>(
      *this, [&](editor::Editor& e) { return editor::shelf::install_pack(e, folder); },
      [&](const UserLibrary& library) -> userlib::Res<pack::PackInstall> {
        // The library form has to open the pack from its folder first; a pack that cannot be
        // opened returns here, before install_pack is called.
        auto opened = pack::Pack::open(library.storage, folder);
        if (!opened) return dorvek::unexpected(opened.error());
        return library.install_pack(*opened);
      });
  if (!installed) return fail(std::move(installed.error().message));
  std::string reply = installed->summary();
  // The list of replaced labels is added only when there is something to name; otherwise the reply
  // is the summary alone. The file beside each label is left out.
  if (!installed->replaced.empty()) {
    std::vector<std::string> names;
    for (const auto& [label, file] : installed->replaced) names.push_back(label);
    reply += " \u2014 replaced: " + joined(names);
  }
  return reply;
}

Served<std::string> GridService::move_document(std::string_view shelf, std::string_view name,
                                               std::string_view folder) const {
  // The shelf text is settled before either road is taken, so a wrong shelf name is refused
  // without touching the library or the editor.
  auto kind = document_shelf(shelf);
  if (!kind) return fail(std::move(kind.error().message));
  auto moved = shelf_road<std::string>(
      *this, [&](editor::Editor& e) { return editor::shelf::move_document_to(e, *kind, name, folder); },
      [&](const UserLibrary& library) { return library.move_document(*kind, name, folder); });
  // The value here is a string like the reply's, so the failed result can be returned as it is.
  // The other verbs carry different value types and have to make a new failure from the message.
  if (!moved) return moved;
  // The target shown is the name the move answered with, not the `folder` that was asked for, so
  // the caller learns under which name to find the document next.
  return fmt::format("moved {}/{} to {}/{}", shelf, name, shelf, *moved);
}

Served<std::string> GridService::tag_document(std::string_view shelf, std::string_view name,
                                              const std::vector<std::string>& tags) const {
  auto kind = document_shelf(shelf);
  if (!kind) return fail(std::move(kind.error().message));
  auto written = shelf_road<std::vector<std::string>>(
      *this, [&](editor::Editor& e) { return editor::shelf::set_document_tags(e, *kind, name, tags); },
      [&](const UserLibrary& library) -> userlib::Res<std::vector<std::string>> {
        // set_tags answers with a path, but the reply needs the tags, so they are normalised here
        // to show them in that form and not as they were typed.
        auto path = library.set_tags(*kind, name, tags);
        if (!path) return dorvek::unexpected(path.error());
        return userlib::normalize_tags(tags);
      });
  if (!written) return fail(std::move(written.error().message));
  // Tested on the normalised list, so input of which nothing remains after normalising is also
  // reported as cleared.
  if (written->empty()) return fmt::format("{}/{}: tags cleared", shelf, name);
  return fmt::format("{}/{}: tagged {}", shelf, name, joined(*written));
}

Served<std::string> GridService::create_folder(std::string_view shelf, std::string_view folder) const {
  auto kind = document_shelf(shelf);
  if (!kind) return fail(std::move(kind.error().message));
  auto made = shelf_road<dorvek::Ok>(
      *this, [&](editor::Editor& e) { return editor::shelf::create_shelf_folder(e, *kind, folder); },
      [&](const UserLibrary& library) -> userlib::Res<dorvek::Ok> {
        // The value of a successful creation is dropped, and only success or the error goes on, to
        // match the plain Ok this road has to return.
        auto created = library.create_folder(*kind, folder);
        if (!created) return dorvek::unexpected(std::move(created.error()));
        return dorvek::ok;
      });
  if (!made) return fail(std::move(made.error().message));
  return fmt::format("made {}/{}", shelf, folder);
}

Served<std::string> GridService::rename_folder(std::string_view shelf, std::string_view from,
                                               std::string_view to) const {
  auto kind = document_shelf(shelf);
  if (!kind) return fail(std::move(kind.error().message));
  // Both names are passed on as given; a refusal from the road comes back before the reply is
  // formed, so the reply names only a rename that went through.
  auto renamed = shelf_road<dorvek::Ok>(
      *this, [&](editor::Editor& e) { return editor::shelf::rename_shelf_folder(e, *kind, from, to); },
      [&](const UserLibrary& library) { return library.rename_folder(*kind, from, to); });
  if (!renamed) return fail(std::move(renamed.error().message));
  return fmt::format("renamed {}/{} to {}/{}", shelf, from, shelf, to);
}

Served<std::string> GridService::delete_folder(std::string_view shelf, std::string_view folder) const {
  auto kind = document_shelf(shelf);
  if (!kind) return fail(std::move(kind.error().message));
  using Moved = std::vector<std::pair<std::string, std::string>>;
  // The result pairs each moved document's old name with its new one. Deleting a folder does not
  // delete the documents listed here: they are moved up out of it.
  auto moved = shelf_road<Moved>(
      *this, [&](editor::Editor& e) { return editor::shelf::delete_shelf_folder(e, *kind, folder); },
      [&](const UserLibrary& library) { return library.delete_folder(*kind, folder); });
  if (!moved) return fail(std::move(moved.error().message));
  if (moved->empty()) return fmt::format("deleted {}/{}", shelf, folder);
  std::vector<std::string> names;
  // Only the new names are shown, since the old ones no longer lead anywhere. Two moved documents
  // give "2 document(s) moved up: " and both names.
  for (const auto& [before, after] : *moved) names.push_back(after);
  return fmt::format("deleted {}/{} \u2014 {} document(s) moved up: {}", shelf, folder, names.size(), joined(names));
}

Served<std::string> GridService::reset_library_layout() const {
  // Both forms are handed the same shipped factory pack, so the layout is reset to the same
  // content on either road.
  auto reset = shelf_road<pack::PackReset>(
      *this, [&](editor::Editor& e) { return editor::shelf::reset_library_layout(e, shipped::factory()); },
      [&](const UserLibrary& library) { return library.reset_pack(shipped::factory()); });
  if (!reset) return fail(std::move(reset.error().message));
  std::string reply = reset->summary();
  // Entries the reset kept are named by label after the summary; when there are none the summary
  // stands alone.
  if (!reset->kept.empty()) {
    std::vector<std::string> names;
    for (const auto& [label, where] : reset->kept) names.push_back(label);
    reply += " \u2014 kept: " + joined(names);
  }
  return reply;
}

}  // namespace vesk::agent
