/*
 * Gathers the audio a document uses, next to an exported patch, inside a bundle folder or onto the
 * user's shelf. Exporting and collecting share place_and_write, which places the samples first and
 * then writes a repointed copy of the document. Installing writes no patch; it returns the
 * repoints to make as commands. A sample that can't be resolved or copied goes into a failed list
 * with its reason, and the others carry on.
 */
#include "vesk_library/samples/bundle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "dorvek_serial/text.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/samples/decode.hpp"

namespace vesk::samples::bundle {

namespace {

constexpr std::string_view kPatchExtension = "veskpatch";
constexpr std::string_view kBundleExtension = "veskbundle";

std::string failure_text(std::string_view name, std::string_view reason) { return fmt::format("{} ({})", name, reason); }

// The last component of a path for a report line, or the whole path when it has none.
std::string file_name_of(const fs::path& path) {
  return dorvek::serial::utf8_lossy(path.has_filename() ? path.filename().string() : path.string());
}

// Without failures the line is returned as it came. Otherwise they follow it, as in: exported
// a.veskpatch, then left behind: kick.wav (reason).
std::string left_behind(std::string line, const std::vector<std::string>& failed) {
  if (failed.empty()) return line;
  return fmt::format("{} \u2014 left behind: {}", line, fmt::join(failed, ", "));
}

// The pointer leads into the node's own sample list, so it holds only until that list changes.
// Null means the node is missing or has no entry for this control.
SampleValue* entry_at(Document& document, NodeId node, ControlId control) {
  NodeRecord* record = document.node_mut(node);
  if (!record) return nullptr;
  const auto it = std::find_if(record->samples.begin(), record->samples.end(),
                               [&](const SampleValue& v) { return v.control == control; });
  return it == record->samples.end() ? nullptr : &*it;
}

// A path made canonical, or the path itself when it cannot be.
fs::path canonical_or_same(const fs::path& path) {
  // With an error code, a path that doesn't exist is reported here and doesn't throw.
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  return ec ? path : out;
}

// True when `path` lies inside `folder`, compared component by component.
bool inside(const fs::path& path, const fs::path& folder) {
  // Whole components are compared because a text prefix test would take /shelf2/a.wav to be inside
  // /shelf.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  // Something must be left over after the folder's components, so /shelf is not inside /shelf.
  return p != path.end();
}

// Places every sample of the document into `samples`, repointing a copy of it at the placed names,
// and writes the copy to `patch`; `create` writes only where nothing is.
struct Placed {
  // Holds one name per use, so a sample shared by two samplers is listed twice.
  std::vector<std::string> placed;
  std::vector<std::string> failed;
};
Res<Placed> place_and_write(const Document& document, const History& history, const PatchMeta& meta,
                            const SampleStore& store, const fs::path& samples, const fs::path& patch,
                            bool create) {
  Placed out;
  // The caller's document keeps its references; only this copy, which goes to disk, is changed.
  Document copy = document;
  for (const Use& use : uses_of(document)) {
    auto placed = place(store, use.reference, samples);
    if (!placed) {
      // The copy keeps the old reference for this use, and the patch is still written.
      out.failed.push_back(std::move(placed).error());
      continue;
    }
    // Uses the name that placing returned, which may differ from the one in the reference. It must
    // be read before the next statement moves it away.
    repoint(copy, use.node, use.control, store.stamped(use.reference), placed->first);
    out.placed.push_back(std::move(placed->first));
  }
  // Encoding waits for the loop to finish because the text has to carry the placed names.
  const std::string text = encode_patch_file(copy, history, meta);
  if (!create) {
    if (auto written = store.storage().write_document(patch, text); !written)
      return dorvek::unexpected(std::move(written).error());
    return out;
  }
  // Refuses an existing file at the moment of writing, so a file that turned up after the caller's
  // own check is not overwritten.
  if (auto written = store.storage().create_document(patch, text); !written) {
    if (written.error().already_exists())
      return dorvek::unexpected(
          fmt::format("there is already a file at {} \u2014 pick another name", storage::shown(patch)));
    return dorvek::unexpected(fmt::format("can't write {}: {}", storage::shown(patch), written.error().message));
  }
  return out;
}

Res<dorvek::Ok> create_folder(const SampleStore& store, const fs::path& folder) {
  if (auto made = store.storage()->create_dir_all(folder); !made)
    return dorvek::unexpected(fmt::format("can't create {}: {}", storage::shown(folder), made.error().message));
  return dorvek::ok;
}

}  // namespace

std::vector<Use> uses_of(const Document& document) {
  std::vector<Use> out;
  // Walks the nodes in the document's order and keeps repeats, since each entry has to be
  // repointed on its own.
  for (const auto& [id, node] : document.nodes)
    for (const SampleValue& entry : node.samples) out.push_back({id, entry.control, entry.sample});
  return out;
}

// ---- Reports ------------------------------------------------------------------------------------

std::string Exported::summary() const {
  const std::string name = file_name_of(path);
  std::string line = copied.empty()       ? fmt::format("exported {}", name)
                     : copied.size() == 1 ? fmt::format("exported {} with 1 sample", name)
                                          : fmt::format("exported {} with {} samples", name, copied.size());
  return left_behind(std::move(line), failed);
}

std::string Collected::summary() const {
  const std::string name = file_name_of(folder);
  std::string line = collected.empty()       ? fmt::format("wrote {} \u2014 it has no audio to collect", name)
                     : collected.size() == 1 ? fmt::format("collected 1 sample into {}", name)
                                             : fmt::format("collected {} samples into {}", collected.size(), name);
  return left_behind(std::move(line), failed);
}

// Failures count as content, so a run in which every sample failed is not reported as nothing to
// install. Repoints need no test: each comes from a placed sample, which is already in one of the
// first three lists.
bool Installed::empty() const { return installed.empty() && already.empty() && name_taken.empty() && failed.empty(); }

std::vector<cmd::SetSample> Installed::commands() const {
  std::vector<cmd::SetSample> out;
  out.reserve(repoints.size());
  for (const Repoint& r : repoints) out.push_back(r.command());
  return out;
}

std::string Installed::summary() const {
  if (empty()) return "nothing to install \u2014 this patch's audio is already on your shelf";
  // Each outcome that occurred adds a clause. One copied and one failed sample give: installed
  // kick.wav; could not install: snare.wav (reason).
  std::vector<std::string> parts;
  if (!installed.empty()) parts.push_back(fmt::format("installed {}", fmt::join(installed, ", ")));
  for (const auto& [asked, placed] : name_taken)
    parts.push_back(
        fmt::format("you already had a different {}, which is untouched \u2014 this one went on as {}", asked, placed));
  if (!already.empty()) parts.push_back(fmt::format("already had {}", fmt::join(already, ", ")));
  if (!failed.empty()) parts.push_back(fmt::format("could not install: {}", fmt::join(failed, ", ")));
  return fmt::format("{}", fmt::join(parts, "; "));
}

// ---- Steps --------------------------------------------------------------------------------------

dorvek::Result<std::pair<fs::path, std::string>, SampleFailure> resolved_file(const SampleStore& store,
                                                                              const SampleRef& reference) {
  const Resolved* resolved = store.resolved(reference);
  // A reference the store has no result for counts as not on the shelf, while a result that ended
  // in failure passes on its own reason.
  if (!resolved) return dorvek::unexpected(SampleFailure::NotOnShelf);
  const FoundFile* found = resolved->found();
  // Relies on a result without a file holding a failure, which is dereferenced untested.
  if (!found) return dorvek::unexpected(*resolved->failure());
  // A hash the store already knows saves reading the file again. Otherwise it is computed below,
  // and a file that can't be hashed counts as unreadable.
  if (found->sha256) return std::pair{fs::path(found->path), *found->sha256};
  auto sha = file_sha256(store.storage(), found->path);
  if (!sha) return dorvek::unexpected(SampleFailure::Unreadable);
  return std::pair{fs::path(found->path), std::move(sha).value()};
}

Res<std::pair<std::string, userlib::ShelfArrival>> place(const SampleStore& store, const SampleRef& reference,
                                                         const fs::path& destination) {
  auto file = resolved_file(store, reference);
  if (!file) return dorvek::unexpected(failure_text(reference.name, reason_text(file.error())));
  // Asks for the reference's own name but may land under another when that one is taken, so
  // callers have to go by the returned name.
  auto landed = userlib::shelf_install(store.storage(), destination, reference.name, file->first, file->second);
  if (!landed) return dorvek::unexpected(failure_text(reference.name, landed.error()));
  return std::move(landed).value();
}

// Sets the name and clears the path so that the old location is no longer part of the reference.
// The hash, length, rate and channel count come from the stamped reference, and the remaining
// fields stay as they were. An entry that isn't there is passed over without an error.
void repoint(Document& document, NodeId node, ControlId control, const SampleRef& stamped, std::string_view name) {
  SampleValue* entry = entry_at(document, node, control);
  if (!entry) return;
  SampleRef& r = entry->sample;
  r.name = std::string(name);
  r.path.reset();
  r.sha256 = stamped.sha256;
  r.frames = stamped.frames;
  r.sample_rate = stamped.sample_rate;
  r.channels = stamped.channels;
}

void repoint_reference(Document& document, NodeId node, ControlId control, const SampleRef& reference) {
  // Replaces the whole reference, path included, where repoint changes chosen fields.
  if (SampleValue* entry = entry_at(document, node, control)) entry->sample = reference;
}

// ---- Operations ---------------------------------------------------------------------------------

Res<Exported> export_patch(const Document& document, const History& history, const PatchMeta& meta,
                           const SampleStore& store, const fs::path& path, bool refuse_existing) {
  // The extension includes its dot and the comparison is case-sensitive, so take.VESKPATCH is
  // refused.
  if (path.extension() != fmt::format(".{}", kPatchExtension))
    return dorvek::unexpected(fmt::format("{} is not a .{} path", storage::shown(path), kPatchExtension));
  // Checked early so that a refusal comes before a folder is made or a sample copied. The final
  // write checks again.
  if (refuse_existing && store.storage().is_file(path))
    return dorvek::unexpected(
        fmt::format("there is already a file at {} \u2014 pick another name", storage::shown(path)));
  if (!path.has_filename())
    return dorvek::unexpected(fmt::format("{} has no folder to export into", storage::shown(path)));
  // A bare file name exports into the current folder.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (auto made = create_folder(store, folder); !made) return dorvek::unexpected(std::move(made).error());

  // The last argument selects the way of writing: when existing files aren't refused, a patch
  // already at the path is replaced.
  auto placed = place_and_write(document, history, meta, store, folder / "samples", path, refuse_existing);
  if (!placed) return dorvek::unexpected(std::move(placed).error());
  return Exported{path, std::move(placed->placed), std::move(placed->failed)};
}

Res<Collected> collect(const Document& document, const History& history, const PatchMeta& meta,
                       const SampleStore& store, const fs::path& destination, std::string_view name) {
  // A shelf name without folders: nothing in it can lead out of `destination`.
  if (!name::is_shelf_name(name) || name.find('/') != std::string_view::npos)
    return dorvek::unexpected(fmt::format("{} is not a usable bundle name \u2014 one plain name, no folders",
                                          dorvek::serial::debug_str(name)));
  // For the name demo this gives demo.veskbundle with demo.veskpatch in it, and the audio goes
  // into samples beside the patch.
  const fs::path folder = destination / fmt::format("{}.{}", name, kBundleExtension);
  const fs::path patch = folder / fmt::format("{}.{}", name, kPatchExtension);
  // A bundle already there is someone's: it is never added to or replaced.
  if (store.storage()->stat(folder))
    return dorvek::unexpected(
        fmt::format("there is already a file at {} \u2014 pick another name", storage::shown(folder)));
  if (auto made = create_folder(store, folder); !made) return dorvek::unexpected(std::move(made).error());

  auto placed = place_and_write(document, history, meta, store, folder / "samples", patch, true);
  if (!placed) return dorvek::unexpected(std::move(placed).error());
  return Collected{folder, patch, std::move(placed->placed), std::move(placed->failed)};
}

Installed install(const Document& document, const SampleStore& store, const fs::path& shelf) {
  Installed out;
  // Both sides are made canonical before they are compared, so a shelf reached through a symbolic
  // link still matches its own files.
  const fs::path shelf_canonical = canonical_or_same(shelf);
  // A reference several samplers share is installed and listed once; each entry still follows it.
  std::vector<std::pair<SampleRef, std::optional<std::string>>> done;  // reference, placed name
  for (const Use& use : uses_of(document)) {
    const SampleRef& ref = use.reference;
    // The earlier outcome is reused whatever it was. A reference that failed, or that needed no
    // copy, has no placed name and is neither tried nor reported again.
    const auto earlier = std::find_if(done.begin(), done.end(), [&](const auto& d) { return d.first == ref; });
    std::optional<std::string> placed;
    if (earlier != done.end()) {
      placed = earlier->second;
    } else {
      auto file = resolved_file(store, ref);
      if (!file) {
        out.failed.push_back(failure_text(ref.name, reason_text(file.error())));
      } else if (!inside(canonical_or_same(file->first), shelf_canonical)) {
        // Reached only for a file outside the shelf. One already inside adds nothing to any list
        // and gets no placed name, so it brings no repoint.
        auto landed = userlib::shelf_install(store.storage(), shelf, ref.name, file->first, file->second);
        if (!landed) {
          out.failed.push_back(failure_text(ref.name, landed.error()));
        } else {
          auto& [name, arrival] = *landed;
          switch (arrival) {
            case userlib::ShelfArrival::Copied: out.installed.push_back(name); break;
            case userlib::ShelfArrival::AlreadyThere: out.already.push_back(name); break;
            // Both names are kept because the report tells which was asked for and which the
            // sample received.
            case userlib::ShelfArrival::Suffixed: out.name_taken.emplace_back(ref.name, name); break;
          }
          // Moved only now, after the switch has copied the name into its list.
          placed = std::move(name);
        }
      }
      done.emplace_back(ref, placed);
    }
    // Runs for each use, so every sampler sharing a renamed sample gets its own repoint. A sample
    // placed under the name it asked for needs none.
    if (placed && *placed != ref.name) {
      SampleRef moved = ref;
      // Starts from the original reference, so all but the name and the path carry over.
      moved.name = *placed;
      moved.path.reset();
      out.repoints.push_back({ParamRef{use.node, use.control}, std::move(moved)});
    }
  }
  return out;
}

}  // namespace vesk::samples::bundle
