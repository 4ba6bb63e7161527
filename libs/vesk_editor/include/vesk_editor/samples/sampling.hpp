#pragma once
// The steps of putting audio into sampler blocks that the editor's commands (Editor's sampler
// section, samples/sampling.cpp) and the agent's sample tools share; each caller labels its own
// transaction and words its own status texts.
//
// Loading: the store adopts the asked-for reference (the file found against the document's folder,
// then the library), which gives the reference as the document keeps it and how it loaded.
// Installing: each reference the library's installer moved is adopted the same way and becomes a
// `SetSample`; all of them land in one transaction (`apply_all`), so one undo puts every former
// reference back and a refusal rolls the whole repoint back.
//
// Control threads only; nothing here touches the audio thread, which gets a new buffer only
// through the shell's sample ring after `SampleChanged`.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vesk_contract/command.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_contract/sample.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_library/samples/bundle.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_library/samples/store.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::editor::shelf {
struct DocRow;  // one row of a shelf listing (shelf/catalog.hpp)
}  // namespace vesk::editor::shelf

namespace vesk::editor {

// A reference the store adopted.
struct AdoptedSample {
  SampleRef reference;  // as the file now stands (identity, frames, channels, rate)
  // Unknown: the store has no word on it; otherwise the failure, or none when it loaded.
  bool known = false;
  std::optional<samples::SampleFailure> failure;

  bool loaded() const { return known && !failure; }
};

// Loads `asked` into the store, looked for against `document_folder` then `library_root`.
AdoptedSample adopt_sample(samples::SampleStore& store, const SampleRef& asked,
                           const std::optional<std::filesystem::path>& document_folder,
                           const std::optional<std::filesystem::path>& library_root);

// The installer's repoint as the command that lands it, its new reference adopted by the store.
cmd::SetSample repointed(samples::SampleStore& store, const samples::bundle::Repoint& moved,
                         const std::optional<std::filesystem::path>& document_folder,
                         const std::optional<std::filesystem::path>& library_root);

// Applies the commands in order in the grid `scope`, inside the transaction the caller opened,
// stopping at the first refusal (which the caller's transaction rolls back). An empty list applies
// nothing and succeeds.
ApplyResult apply_all(GraphBuilder& builder, NodeId scope, std::span<const EditCommand> commands);

// A reference's length: frames over its rate, 0 without a rate.
double sample_seconds(const SampleRef& reference);
// "mono" for one channel, "stereo" otherwise.
std::string_view channel_word(const SampleRef& reference);

// The samples shelf's rows, one per listed file in listing order: the file's path as a library
// source, its shelf name (by which it loads), the name's last segment as the title, its size
// (`shelf_size`, samples/sample.hpp) as the description, no creator or tags, the samples shelf.
std::vector<shelf::DocRow> sample_shelf_rows(const storage::Storage& storage,
                                             std::span<const userlib::ListedDoc> listing);

}  // namespace vesk::editor
