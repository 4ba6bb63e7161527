// The patch and library tools over the service (see tools/shared_grid.hpp).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "protocol.hpp"
#include "vesk_api/families/replies.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

namespace vesk::mcp {

namespace {

using tool_shapes::run_edit;
using tool_shapes::run_read;
using tool_shapes::same;
using Service = agent::GridService;
using agent::Served;

// The returned view borrows the string inside the arguments, so it must not outlive them; here it
// is used only within the service call. A missing text stays `nullopt` and is thus distinct from
// one that was given but is empty.
std::optional<std::string_view> given(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

// Loading replaces what is being edited, so it takes the edit path. The service's `Opened` result
// is turned into text by the second function.
void SharedGrid::load_patch(api::VeskApiLoadPatchParams args, api::Done<std::string> done) {
  run_edit<api::ToolId::load_patch, Service::Opened, std::string>(
      *grid_, std::move(args), [](Service& s, const api::VeskApiLoadPatchParams& a) { return s.load_patch(a.path); },
      [](Service::Opened opened, const api::VeskApiLoadPatchParams&) {
        // A count of 0 is reported as a fresh history; a count of 12 gives "undo history restored:
        // 12 transactions".
        if (opened.restored == 0) return fmt::format("loaded patch from {} (fresh history)", opened.label);
        return fmt::format("loaded patch from {} (undo history restored: {} transactions)", opened.label,
                           opened.restored);
      },
      std::move(done));
}

// Saving needs only a const service and so takes the read path. The reply names the path the
// service returns, which need not be spelled like `a.path`.
void SharedGrid::save_patch(api::VeskApiSavePatchParams args, api::Done<std::string> done) {
  run_read<api::ToolId::save_patch, std::string, std::string>(
      *grid_, std::move(args),
      [](const Service& s, const api::VeskApiSavePatchParams& a) {
        // History is included unless the caller passes an explicit false.
        return s.save_patch(a.path, a.include_history.value_or(true));
      },
      [](std::string path, const api::VeskApiSavePatchParams&) { return "saved patch to " + path; }, std::move(done));
}

// Success carries no value (`dorvek::Ok`), so the reply is a fixed text. The document goes to the
// service as raw text; a text it refuses comes back as the call's error.
void SharedGrid::set_document(api::VeskApiSetDocumentParams args, api::Done<std::string> done) {
  run_edit<api::ToolId::set_document, dorvek::Ok, std::string>(
      *grid_, std::move(args),
      [](Service& s, const api::VeskApiSetDocumentParams& a) { return s.set_document(a.document.text); },
      [](dorvek::Ok, const api::VeskApiSetDocumentParams&) { return std::string("document replaced"); },
      std::move(done));
}

// The shelf and folder are optional and reach the service as views into `a`, which lives through
// the call. The service's own text is the reply.
void SharedGrid::import_patch(api::VeskApiImportPatchParams args, api::Done<std::string> done) {
  run_edit<api::ToolId::import_patch, std::string, std::string>(
      *grid_, std::move(args),
      [](Service& s, const api::VeskApiImportPatchParams& a) {
        return s.import_patch(a.path, given(a.shelf), given(a.folder));
      },
      same, std::move(done));
}

// Unlike `save_patch`, this runs on the edit path: its service call is made on a non-const
// service. Switching it to `run_read` would hand it a const one.
void SharedGrid::export_patch(api::VeskApiExportPatchParams args, api::Done<std::string> done) {
  run_edit<api::ToolId::export_patch, std::string, std::string>(
      *grid_, std::move(args), [](Service& s, const api::VeskApiExportPatchParams& a) { return s.export_patch(a.path); },
      same, std::move(done));
}

// Takes the edit path like `load_patch`, but the reply is the text the service returns, with
// nothing added here.
void SharedGrid::load_preset(api::VeskApiLoadPresetParams args, api::Done<std::string> done) {
  run_edit<api::ToolId::load_preset, std::string, std::string>(
      *grid_, std::move(args), [](Service& s, const api::VeskApiLoadPresetParams& a) { return s.load_preset(a.name); },
      same, std::move(done));
}

// Writes a preset through the read path, as `save_patch` does for a patch. An absent description
// or creator is passed on as absent, not as an empty text.
void SharedGrid::save_preset(api::VeskApiSavePresetParams args, api::Done<std::string> done) {
  run_read<api::ToolId::save_preset, std::string, std::string>(
      *grid_, std::move(args),
      [](const Service& s, const api::VeskApiSavePresetParams& a) {
        return s.save_preset(a.name, given(a.description), given(a.creator));
      },
      same, std::move(done));
}

// One tool with two listings: the presets if `kind` is given, otherwise the shelves. Only the
// presence of `kind` is tested.
void SharedGrid::list_library(api::VeskApiListLibraryParams args, api::Done<api::LibraryListing> done) {
  run_read<api::ToolId::list_library, api::LibraryListing, api::LibraryListing>(
      *grid_, std::move(args),
      [](const Service& s, const api::VeskApiListLibraryParams& a) -> Served<api::LibraryListing> {
        if (a.kind) return api::LibraryListing::presets(s.list_presets());
        auto view = s.list_library();
        // The shelf listing can fail and its error is passed on; the preset listing is wrapped
        // directly.
        if (!view) return dorvek::unexpected(view.error());
        return api::LibraryListing::shelves(std::move(*view));
      },
      same, std::move(done));
}

// This and the remaining library tools run on the read path with a const service: they work on the
// library, not on the patch being edited. A new tool that needs a non-const service has to use
// `run_edit` instead.
void SharedGrid::install_pack(api::VeskApiInstallPackParams args, api::Done<std::string> done) {
  run_read<api::ToolId::install_pack, std::string, std::string>(
      *grid_, std::move(args), [](const Service& s, const api::VeskApiInstallPackParams& a) { return s.install_pack(a.path); },
      same, std::move(done));
}

// The full vector type is given twice because the service result and the reply are the same list.
void SharedGrid::list_packs(api::VeskApiListPacksParams args, api::Done<std::vector<api::PackView>> done) {
  run_read<api::ToolId::list_packs, std::vector<api::PackView>, std::vector<api::PackView>>(
      *grid_, std::move(args), [](const Service& s, const api::VeskApiListPacksParams&) { return s.list_packs(); },
      same, std::move(done));
}

// Takes no arguments from the call; the unused parameter is there because the run helper passes
// the arguments to each service function.
void SharedGrid::reset_library_layout(api::VeskApiResetLibraryLayoutParams args, api::Done<std::string> done) {
  run_read<api::ToolId::reset_library_layout, std::string, std::string>(
      *grid_, std::move(args),
      [](const Service& s, const api::VeskApiResetLibraryLayoutParams&) { return s.reset_library_layout(); }, same,
      std::move(done));
}

// The shelf and folder are passed on as given, so a refusal of a bad or existing name comes from
// the service as this call's error.
void SharedGrid::create_folder(api::VeskApiCreateFolderParams args, api::Done<std::string> done) {
  run_read<api::ToolId::create_folder, std::string, std::string>(
      *grid_, std::move(args),
      [](const Service& s, const api::VeskApiCreateFolderParams& a) { return s.create_folder(a.shelf, a.folder); }, same,
      std::move(done));
}

void SharedGrid::delete_folder(api::VeskApiDeleteFolderParams args, api::Done<std::string> done) {
  run_read<api::ToolId::delete_folder, std::string, std::string>(
      *grid_, std::move(args),
      [](const Service& s, const api::VeskApiDeleteFolderParams& a) { return s.delete_folder(a.shelf, a.folder); }, same,
      std::move(done));
}

// `from` and `to` are both folders on the one shelf, so a rename cannot carry a folder to another
// shelf.
void SharedGrid::rename_folder(api::VeskApiRenameFolderParams args, api::Done<std::string> done) {
  run_read<api::ToolId::rename_folder, std::string, std::string>(
      *grid_, std::move(args),
      [](const Service& s, const api::VeskApiRenameFolderParams& a) { return s.rename_folder(a.shelf, a.from, a.to); },
      same, std::move(done));
}

// Moves a document between folders of a single shelf; the call has no argument for a second one.
void SharedGrid::move_document(api::VeskApiMoveDocumentParams args, api::Done<std::string> done) {
  run_read<api::ToolId::move_document, std::string, std::string>(
      *grid_, std::move(args),
      [](const Service& s, const api::VeskApiMoveDocumentParams& a) { return s.move_document(a.shelf, a.name, a.folder); },
      same, std::move(done));
}

// The tags go over as one whole value, with no merging or tidying here.
void SharedGrid::tag_document(api::VeskApiTagDocumentParams args, api::Done<std::string> done) {
  run_read<api::ToolId::tag_document, std::string, std::string>(
      *grid_, std::move(args),
      [](const Service& s, const api::VeskApiTagDocumentParams& a) { return s.tag_document(a.shelf, a.name, a.tags); },
      same, std::move(done));
}

}  // namespace vesk::mcp
