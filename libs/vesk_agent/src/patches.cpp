// Whole patches between the live document and files: save, open, import, export, and presets.

#include <filesystem>
#include <utility>

#include <fmt/core.h>

#include "dorvek_serial/text.hpp"
#include "shelf_road.hpp"
#include "vesk_agent/lookup.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/import.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_library/samples/bundle.hpp"

namespace vesk::agent {

namespace {

namespace fs = std::filesystem;

// The blocks directly on the top grid.
size_t top_level_nodes(const Document& doc) {
  // A block inside another block has that block as its owner, so it is not counted.
  size_t n = 0;
  for (const auto& [id, record] : doc.nodes)
    if (record.owner == kRootId) ++n;
  return n;
}

}  // namespace

// Encodes the live patch to text under the document guard, then creates the folder and writes the
// file with the guard released, so slow storage does not hold up editing.
Served<std::string> GridService::save_patch(std::string_view path_text, bool include_history) const {
  const fs::path path = patch_path(path_text);
  std::string text;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    const GraphBuilder& builder = guard->builder();
    // Without history a new, empty one is encoded in its place, so both forms go through the same
    // encoder. The meta is blank in both.
    text = include_history ? encode_patch_file(builder.doc(), builder.history(), PatchMeta{})
                           : encode_patch_file(builder.doc(), History(kHistoryBound), PatchMeta{});
  }
  // A bare file name has an empty parent, and then there is no folder to create.
  if (const fs::path parent = path.parent_path(); !parent.empty()) {
    if (auto made = storage_->create_dir_all(parent); !made)
      return fail(fmt::format("can't create {}: {}", parent.string(), made.error().message));
  }
  if (auto written = storage_.write_document(path, text); !written) return fail(written.error());
  return path.string();
}

// Finds the text, decodes it, then hands document, history and meta to adopt_opened. Everything
// before that last step works on a decoded copy, so a missing or malformed patch leaves the live
// document untouched.
Served<GridService::Opened> GridService::load_patch(std::string_view text) {
  auto found = document_text(text);
  if (!found) return fail(std::move(found.error().message));
  auto decoded = decode_patch_meta(found->text);
  if (!decoded) return fail(fmt::format("{} is not a valid patch: {}", found->label, decoded.error().to_string()));
  // One less than the live count: a history with 5 live entries reports 4 restored. It has to be
  // read before the history is moved into adopt_opened.
  const uint64_t restored = decoded->history.tree().live_count() - 1;
  std::optional<fs::path> folder;
  // The folder is set only when the text names a file on disk. The path is made absolute first
  // because a bare file name would have an empty parent.
  if (const fs::path file = patch_path(text); storage_.is_file(file)) folder = fs::absolute(file).parent_path();
  PatchMeta meta = decoded->meta.or_stem(found->name);
  auto adopted = adopt_opened(std::move(decoded->document), std::move(decoded->history), std::move(meta),
                              std::move(folder), "opened " + found->label);
  if (!adopted) return fail(std::move(adopted.error().message));
  return Opened{found->label, restored};
}

Served<std::string> GridService::import_patch(std::string_view path_text, std::optional<std::string_view> shelf,
                                              std::optional<std::string_view> folder) {
  // Patches is the shelf when none is named; a shelf name that is not recognised is refused, not
  // defaulted.
  LibraryKind kind = LibraryKind::patches;
  if (shelf) {
    auto named = document_shelf(*shelf);
    if (!named) return fail(std::move(named.error().message));
    kind = *named;
  }
  fs::path path{std::string(path_text)};
  // The shelf must be settled before this, since it decides which extension a bare name gets. A
  // name like "mix.v2" already counts as having one and is left alone.
  if (!path.has_extension()) path += "." + std::string(extensions(kind).front());
  const patch_import::ImportInto into{kind, std::string(folder.value_or(std::string_view{}))};
  // A patch this build cannot open is refused before anything is written: the editor's own test.
  const patch_import::OpenCheck opens = editor::shelf::opens_with(*registry_);
  // Both ways of importing are handed over, one through an editor and one straight into the
  // library. They take the same path and destination, so the summary below reads alike for either.
  auto imported = shelf_road<patch_import::ImportedPatch>(
      *this, [&](editor::Editor& e) { return editor::shelf::import_patch_into(e, path, into); },
      [&](const userlib::UserLibrary& library) {
        // samples_ is shared by the service, so its mutex is held for the whole import, not just
        // for the lookup.
        const std::lock_guard<std::mutex> store(samples_mutex_);
        return patch_import::import_patch(library, samples_, path, into, opens);
      });
  if (!imported) return fail(std::move(imported.error().message));
  return fmt::format("{} ({}/{})", imported->summary(), shelf_folder_name(kind), imported->name);
}

// Copies the document and its history, then bundles the copies with the samples the document
// needs.
Served<std::string> GridService::export_patch(std::string_view path_text) {
  fs::path path{std::string(path_text)};
  if (!path.has_extension()) path += "." + std::string(kPatchExtension);
  // Optionals so that both can be declared outside the guard's block and filled inside it. Copying
  // them under one guard keeps the history in step with its document, and the export itself runs
  // with the guard released.
  std::optional<Document> doc;
  std::optional<History> history;
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    doc.emplace(guard->doc());
    history.emplace(guard->builder().history());
  }
  // Resolved from the copy, not the live document, so the store matches what is exported. It stays
  // a local because export_patch works through it.
  const LockedStore store = resolve_document(*doc);
  auto exported = samples::bundle::export_patch(*doc, *history, PatchMeta{}, *store, path, true);
  if (!exported) return fail(std::move(exported.error()));
  return fmt::format("{} \u2014 {}", path.string(), exported->summary());
}

// Looks the name up among the presets, decodes it and loads it into the live document as one
// recorded step. When the name is not found, the refusal is chosen in turn: the shelf it does sit
// on, then the list of presets, then that there are none.
Served<std::string> GridService::load_preset(std::string_view name) {
  const std::optional<presets::PresetDir> user = presets::PresetDir::user(storage_);
  // A system without a user preset folder passes null, and the lookup goes on with that catalog.
  const std::vector<presets::PresetInfo> catalog = presets::catalog(user ? &*user : nullptr);
  const presets::PresetInfo* row = find_preset(catalog, name);
  if (row == nullptr) {
    const std::vector<presets::PresetInfo> documents = document_catalog(storage_);
    // A hit that is itself a preset is passed over, because the advice to use load_patch is meant
    // for the other shelves.
    if (const presets::PresetInfo* other = find_preset(documents, name); other && other->kind != LibraryKind::presets) {
      return fail(fmt::format("{} is on the {} shelf, not the presets shelf \u2014 open it with load_patch {}",
                              dorvek::serial::debug_str(name), shelf_folder_name(other->kind),
                              dorvek::serial::debug_str(name)));
    }
    const std::string names = preset_names(catalog);
    if (names.empty())
      return fail(fmt::format("no preset called {}, and nothing else is saved either", dorvek::serial::debug_str(name)));
    return fail(fmt::format("no preset called {} \u2014 presets: {}", dorvek::serial::debug_str(name), names));
  }
  auto decoded = row->read();
  if (!decoded) return fail(decoded.error());
  // The name stored in the patch wins; the catalog's name is used when that is blank.
  const std::string preset = decoded->meta.name.empty() ? row->name : decoded->meta.name;
  const bool factory = std::holds_alternative<presets::PresetInfo::Shipped>(row->source);
  // Counted before the document is moved into the builder; afterwards the decoded copy could no
  // longer be relied on.
  const size_t nodes = top_level_nodes(decoded->document);
  {
    const std::unique_ptr<DocGuard> guard = host_->document();
    // The builder's own author records it, without provenance: a preset is not the agent's edit.
    if (std::optional<LoadError> refused = guard->builder_mut().load_patch(std::move(decoded->document), "load preset " + preset))
      return fail(fmt::format("can't load {}: {}", preset, refused->text()));
  }
  return fmt::format("loaded {} ({}, {} node(s)) \u2014 undo restores the previous patch", preset,
                     factory ? "factory" : "yours", nodes);
}

Served<std::string> GridService::save_preset(std::string_view name, std::optional<std::string_view> description,
                                             std::optional<std::string_view> creator) const {
  const std::optional<presets::PresetDir> shelf = presets::PresetDir::user(storage_);
  if (!shelf) return fail("this system has no library to save presets in");
  // An absent creator stays absent, so authored_meta can tell it from one given as empty text. An
  // absent description is passed on as empty text.
  std::optional<std::string> given_creator;
  if (creator) given_creator.emplace(*creator);
  const PatchMeta meta =
      persist::authored_meta(storage_, name, description.value_or(std::string_view{}), std::move(given_creator));
  // A snapshot: the document as it is now, written without holding the human's editor meanwhile.
  const std::shared_ptr<const Document> doc = host_->snapshot();
  auto saved = shelf->save(name, *doc, meta);
  if (!saved) return fail(saved.error());
  return fmt::format("saved preset {} to {}", dorvek::serial::debug_str(name), saved->string());
}

}  // namespace vesk::agent
