#pragma once
// A patch travelling with its audio. `export_patch` writes the patch where the user chooses with
// its audio copied into a "samples" folder beside it; `collect` makes a self-contained
// name.veskbundle folder holding the patch and its "samples"; `install` puts the audio a patch uses
// onto the library's samples shelf and says which references have to follow it.
//
// Audio is placed by identity (`userlib::shelf_install`): a file is stored once however many
// samplers use it, and two different files never overwrite each other. The files are those the
// sample store found when it loaded the document, so the store must have loaded it first.
//
// A sample that cannot be placed never refuses the whole operation: it is listed in `failed` and
// its entry keeps its reference. Patch files go through a temporary file and a rename, so a failed
// write never loses a patch already there. Control threads only.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/command.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/install.hpp"
#include "vesk_library/samples/store.hpp"

namespace vesk::samples::bundle {

namespace fs = std::filesystem;
template <class T>
using Res = dorvek::Result<T, std::string>;

// One sample entry of a document: the node, the control holding it and its reference.
struct Use {
  NodeId node;
  ControlId control;
  SampleRef reference;
};

// Every sample entry, nodes in identifier order, each node's entries in order.
std::vector<Use> uses_of(const Document& document);

// A reference that has to change to follow its audio: the control and the new reference, ready to
// become a `SetSample` command or to be written with `repoint_reference`.
struct Repoint {
  ParamRef control;
  SampleRef reference;
  cmd::SetSample command() const { return {control, reference}; }
  bool operator==(const Repoint&) const = default;
};

struct Exported {
  fs::path path;                    // the patch file written
  std::vector<std::string> copied;  // the placed name of each entry placed, one per entry
  std::vector<std::string> failed;  // "kick (it is not on the shelf)", one per entry not placed

  // "exported song.veskpatch with 2 samples — left behind: kick (it is not on the shelf)".
  std::string summary() const;
};

struct Collected {
  fs::path folder;  // name.veskbundle
  fs::path patch;   // name.veskpatch inside it
  std::vector<std::string> collected;
  std::vector<std::string> failed;

  // "collected 2 samples into song.veskbundle", "wrote song.veskbundle — it has no audio to collect".
  std::string summary() const;
};

struct Installed {
  std::vector<std::string> installed;                          // newly copied onto the shelf
  std::vector<std::string> already;                            // identical audio was there
  std::vector<std::pair<std::string, std::string>> name_taken;  // asked name, name it went on as
  std::vector<std::string> failed;
  std::vector<Repoint> repoints;

  // True when nothing is listed (repoints aside).
  bool empty() const;
  // The repoints as edit commands, in order.
  std::vector<cmd::SetSample> commands() const;
  // "installed kick; already had snare", or "nothing to install — this patch's audio is already on
  // your shelf".
  std::string summary() const;
};

// The file the store found for a reference and its SHA-256 (computed now for a streamed file). No
// entry in the store is `NotOnShelf`; a file that cannot be hashed is `Unreadable`.
dorvek::Result<std::pair<fs::path, std::string>, SampleFailure> resolved_file(const SampleStore& store,
                                                                              const SampleRef& reference);

// Installs the reference's file into `destination` under the reference's name, by identity.
// Failures read "{name} ({reason})".
Res<std::pair<std::string, userlib::ShelfArrival>> place(const SampleStore& store, const SampleRef& reference,
                                                         const fs::path& destination);

// Points the entry at (node, control), when there is one, at `name` with the identity of
// `stamped` and no path.
void repoint(Document& document, NodeId node, ControlId control, const SampleRef& stamped, std::string_view name);
// Replaces the entry's reference, when there is one.
void repoint_reference(Document& document, NodeId node, ControlId control, const SampleRef& reference);

// Writes the patch to `path` (which must end in .veskpatch) with its audio copied into the folder
// "samples" beside it; the written patch names the placed files. The caller's document is not
// changed. With `refuse_existing`, a file at `path` refuses, and one that appears there meanwhile
// is not replaced.
Res<Exported> export_patch(const Document& document, const History& history, const PatchMeta& meta,
                           const SampleStore& store, const fs::path& path, bool refuse_existing);

// Makes `destination`/`name`.veskbundle holding `name`.veskpatch and a "samples" folder. The name
// is one plain path component.
Res<Collected> collect(const Document& document, const History& history, const PatchMeta& meta,
                       const SampleStore& store, const fs::path& destination, std::string_view name);

// Copies the audio the document uses onto the samples shelf at `shelf`; audio already inside the
// shelf folder is left alone. Never fails as a whole.
Installed install(const Document& document, const SampleStore& store, const fs::path& shelf);

}  // namespace vesk::samples::bundle
