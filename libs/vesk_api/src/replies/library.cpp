// The library records.

#include "reply_schema.hpp"
#include "vesk_api/replies/library.hpp"

namespace vesk::api {
namespace {

using dorvek::serial::defaulted;
using dorvek::serial::field;
using dorvek::serial::record;

// Maps the saved library and the preset catalogue to reply objects. A LibraryView holds shelves
// and installed packs, and a shelf holds its names, folders and, where it has them, document rows;
// PresetView stands apart and mixes built-in and user presets in one row type. Names serve as load
// keys throughout, so changing how one is formed affects the calls that take it. Optional details
// are declared with `defaulted`, which leaves an empty value out of the reply.
constexpr auto kDocumentView = record<DocumentView>(
    "DocumentView",
    "One document on a shelf, as the shelf tree lists it: where it is, and what it says it is "
    "about.",
    field("name", &DocumentView::name,
          "The shelf name, folder included (`\"basses/acid-line\"`): what `load_patch`, "
          "`move_document` and `tag_document` take."),
    defaulted("folder", &DocumentView::folder,
              "The folder it sits in; empty, and so absent, at the shelf root."),
    defaulted("title", &DocumentView::title, "What the file calls itself."),
    defaulted("tags", &DocumentView::tags, "Its tags, as written in the file."));

// The lists overlap and are not parts of one whole. A document saved as "basses/acid-line" has its
// folder "basses" in `folders`, while an empty folder shows up there and nowhere in `names`. A
// shipped item that the user moved is in `names` under its new place, so comparing `shipped` with
// `names` does not tell whether it is installed.
constexpr auto kShelfView = record<ShelfView>(
    "ShelfView", "One shelf of the library: a folder under the root, holding one kind of document.",
    field("kind", &ShelfView::kind,
          "The folder name, which is also the kind: `\"patches\"`, `\"presets\"`, `\"gestures\"`, "
          "`\"sequences\"`, `\"bindings\"` or `\"samples\"`."),
    field("extension", &ShelfView::extension, "The extension its files carry, without the dot."),
    field("path", &ShelfView::path, "The folder's absolute path."),
    field("count", &ShelfView::count, "How many files are on it."),
    field("names", &ShelfView::names,
          "The saved names, sorted: what the matching loader takes (`load_preset`, "
          "`load_gesture`, `load_sequence`, `load_bindings`, a subgrid by name)."),
    defaulted("folders", &ShelfView::folders,
              "Every folder on the shelf, sorted, empty ones included: the tree the application's "
              "browser draws, and what `move_document` takes."),
    defaulted("documents", &ShelfView::documents,
              "The documents, one row each, with folder, title and tags beside the name, on the "
              "two shelves the open dialog lists (`\"patches\"` and `\"presets\"`); empty, and so "
              "absent, elsewhere."),
    defaulted("shipped", &ShelfView::shipped,
              "What the factory pack ships on this shelf, sorted: the names embedded in the "
              "build, which `load_patch` opens by name even before the pack is installed; once it "
              "is, each is also a file in `names`, in its default folder or wherever the user "
              "moved it."));

// Both members are required, since a pack record without its version could not be told from
// another release of the same pack.
constexpr auto kPackView = record<PackView>(
    "PackView", "One installed pack, as `packs.toml` at the library root records it.",
    field("name", &PackView::name), field("version", &PackView::version));

// A library with no packs leaves `packs` out, so a client has to read a missing member as an empty
// list.
constexpr auto kLibraryView = record<LibraryView>(
    "LibraryView", "Everything the user has saved, shelf by shelf.",
    field("root", &LibraryView::root,
          "The library root the user configured (in the settings, or `library_root` in the shared "
          "`prefs.toml`)."),
    field("shelves", &LibraryView::shelves, "The shelves, in listing order."),
    defaulted("packs", &LibraryView::packs,
              "The packs installed into this library, by name and version."));

// `source` decides which of the last two members to expect: a "factory" row has a `slug` and no
// `path`, and a "user" row has a `path` and no `slug`. A host that stores its choice should keep
// the slug, since `name` is display text.
constexpr auto kPresetView = record<PresetView>(
    "PresetView",
    "One preset in the catalogue (the factory bank plus the user's own shelf), as data rather "
    "than as display strings.",
    field("name", &PresetView::name, "Display name: what `load_preset` takes."),
    defaulted("description", &PresetView::description,
              "One line about it; empty when the file says nothing."),
    defaulted("creator", &PresetView::creator, "Who authored it; empty when the file says nothing."),
    field("source", &PresetView::source,
          "`\"factory\"` (embedded in the build) or `\"user\"` (a file on the presets shelf of the "
          "library)."),
    field("slug", &PresetView::slug, "The stable load key a host persists; factory rows only."),
    field("path", &PresetView::path, "The file it was read from; user rows only."));

}  // namespace
}  // namespace vesk::api

// Binds each struct to its table, with DocumentView ahead of ShelfView, and ShelfView and PackView
// ahead of the LibraryView that holds them. A table without its line here is not tied to its type.
VESK_API_REPLY_RECORD(DocumentView, vesk::api::kDocumentView)
VESK_API_REPLY_RECORD(ShelfView, vesk::api::kShelfView)
VESK_API_REPLY_RECORD(PackView, vesk::api::kPackView)
VESK_API_REPLY_RECORD(LibraryView, vesk::api::kLibraryView)
VESK_API_REPLY_RECORD(PresetView, vesk::api::kPresetView)
