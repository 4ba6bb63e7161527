// Sampler audio in the editor: loading and clearing a block's sample, its status lines, renewing
// every sample of the patch, warping, snapping markers, the sample views, and exporting,
// collecting and installing the patch's audio (see the sampler section of editor.hpp and
// samples/sampling.hpp for the steps shared with the agent).

#include "vesk_editor/samples/sampling.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vesk_editor/editor.hpp"
#include "vesk_format/name.hpp"
#include "vesk_node/sample/warp.hpp"

namespace vesk::editor {

namespace fs = std::filesystem;

// ---- The steps shared with the agent -------------------------------------------------------------

AdoptedSample adopt_sample(samples::SampleStore& store, const SampleRef& asked,
                           const std::optional<fs::path>& document_folder, const std::optional<fs::path>& library_root) {
  AdoptedSample out;
  // From here on the reference that the store returned is used, not the one asked for; the lookup
  // below goes by it too.
  out.reference = store.adopt(asked, document_folder, library_root).first;
  if (const samples::Resolved* resolved = store.resolved(out.reference)) {
    out.known = true;
    out.failure = resolved->failure();
  }
  return out;
}

// Only the reference is adopted here. The document changes when the caller applies the command.
cmd::SetSample repointed(samples::SampleStore& store, const samples::bundle::Repoint& moved,
                         const std::optional<fs::path>& document_folder, const std::optional<fs::path>& library_root) {
  return cmd::SetSample{moved.control, store.adopt(moved.reference, document_folder, library_root).first};
}

ApplyResult apply_all(GraphBuilder& builder, NodeId scope, std::span<const EditCommand> commands) {
  // Starts as a success, so an empty list counts as done. The first command that fails ends the
  // run, and its error is what the caller sees.
  ApplyResult last = Applied{Applied::Done{}};
  for (const EditCommand& command : commands) {
    last = builder.apply_in(scope, command);
    if (!last) break;
  }
  return last;
}

std::vector<shelf::DocRow> sample_shelf_rows(const storage::Storage& storage,
                                             std::span<const userlib::ListedDoc> listing) {
  // One row per listed file, in the order of the listing. A file whose size cannot be read keeps
  // its row, with an empty description.
  std::vector<shelf::DocRow> rows;
  rows.reserve(listing.size());
  for (const userlib::ListedDoc& file : listing) {
    shelf::DocRow& row = rows.emplace_back();
    row.source = shelf::DocSource::library(file.path);
    row.name = file.name;
    row.title = std::string(name::shelf_leaf(file.name));
    row.description = shelf_size(storage, file.path);
    row.shelf = LibraryKind::samples;
  }
  return rows;
}

// Worked out from the reference alone, so no audio has to be loaded: 88200 frames at 44100 give
// 2.0. A rate of zero gives 0 instead of a division by zero.
double sample_seconds(const SampleRef& reference) {
  return reference.sample_rate > 0 ? double(reference.frames) / double(reference.sample_rate) : 0.0;
}

std::string_view channel_word(const SampleRef& reference) { return reference.channels == 1 ? "mono" : "stereo"; }

// ---- Loading and clearing ------------------------------------------------------------------------

namespace {

// The first sample slot's control of a block the document holds, or none.
std::optional<uint16_t> first_slot(const Document& doc, const Registry& registry, NodeId node) {
  // A block that is gone and a kind without sample slots both give none, so callers need only one
  // check.
  const NodeRecord* record = doc.node(node);
  if (!record) return std::nullopt;
  const std::span<const SampleDecl> slots = registry.samples(record->kind);
  if (slots.empty()) return std::nullopt;
  return slots.front().control;
}

}  // namespace

std::optional<fs::path> Editor::library_root() const {
  return user_library ? std::optional<fs::path>(user_library->root) : std::nullopt;
}

// Puts a sample into the block's first slot, or clears the slot when `sample` is empty. False
// means that the document was not changed, and a status line says why.
bool Editor::set_sample(NodeId node, std::optional<SampleRef> sample) {
  const std::optional<uint16_t> control = first_slot(builder.doc(), *registry, node);
  if (!control) {
    emit(EditorEvent::Status{"that block does not play a file"});
    return false;
  }
  // Adoption comes first, so that the command stores the adopted reference and the report below
  // can look it up in the store.
  if (sample) sample = adopt_sample(sample_store, *sample, document_dir, library_root()).reference;
  // Written before the command takes the reference over by move; after that `sample` can no longer
  // be read.
  std::string report = sample_report(sample);
  const ApplyResult applied =
      builder.apply_in(current_scope(), cmd::SetSample{ParamRef{node, ControlId{*control}}, std::move(sample)});
  if (!applied) {
    emit(EditorEvent::Status{fmt::format("can't load that: {}", applied.error().text())});
    return false;
  }
  // The views are rebuilt before the events go out, so that a listener reading them finds the new
  // sample.
  refresh_sample_views();
  emit(EditorEvent::SampleChanged{node, *control});
  emit(EditorEvent::Status{std::move(report)});
  return true;
}

bool Editor::load_sample(NodeId node, std::string_view name) {
  auto asked = samples::asked_for(storage, name);
  if (!asked) {
    emit(EditorEvent::Status{std::move(asked.error())});
    return false;
  }
  return set_sample(node, std::move(*asked));
}

std::string Editor::sample_report(const std::optional<SampleRef>& sample) const {
  if (!sample) return "sample cleared";
  // Three outcomes: not resolved yet gives the bare name, a failed load gives its reason, and a
  // resolved one gives length and channels. The reference must already be adopted for the last
  // two.
  const samples::Resolved* resolved = sample_store.resolved(*sample);
  if (!resolved) return fmt::format("loaded {}", sample->name);
  if (const std::optional<samples::SampleFailure> failure = resolved->failure())
    return fmt::format("{} stays empty: {}", sample->name, samples::reason_text(*failure));
  return fmt::format("loaded {} \u2014 {:.2f} s {}", sample->name, sample_seconds(*sample), channel_word(*sample));
}

// Gives a block only when exactly one of the selected blocks has a sample slot; other blocks in
// the selection do not matter.
std::optional<NodeId> Editor::selected_sampler() const {
  std::optional<NodeId> found;
  for (const NodeId node : selection.nodes()) {
    if (!first_slot(builder.doc(), *registry, node)) continue;
    if (found) return std::nullopt;  // two samplers: neither is the one
    found = node;
  }
  return found;
}

SampleBufferRef Editor::sampler_audio(NodeId node) const {
  const std::optional<uint16_t> control = first_slot(builder.doc(), *registry, node);
  if (!control) return nullptr;
  // The block can be used unchecked here, because first_slot gives a control only for a block the
  // document holds.
  const SampleRef* reference = builder.doc().node(node)->sample(ControlId{*control});
  if (!reference) return nullptr;
  SampleBufferRef buffer = sample_store.buffer(*reference);
  // Empty audio is treated like none, so callers that get a buffer can count on at least one
  // frame.
  if (!buffer || buffer->frames() == 0) return nullptr;
  return buffer;
}

// ---- Warping and snapping ------------------------------------------------------------------------

Message Editor::warp_sample(NodeId node, bool warp) {
  // The commands are prepared first and the document is touched only in the transaction below, so
  // each early return leaves the patch as it was.
  std::vector<EditCommand> commands;
  std::string text;
  if (warp) {
    const SampleBufferRef audio = sampler_audio(node);
    if (!audio) return Message::warn("nothing to listen to \u2014 load a file into the block first");
    const std::optional<warp::Analysis> heard = warp::analyze(*audio, true);
    if (!heard) return Message::warn("too long to hold, so too long to warp \u2014 trim it first");
    // A single marker spans no beat, so at least two are needed before there is anything to warp
    // to.
    if (heard->markers.size() <= 1)
      return Message::warn(
          fmt::format("no beat heard (confidence {:.2f}) \u2014 nothing to warp to", heard->confidence));
    commands = warp::warp_commands(node, heard->markers);
    text = fmt::format("warped: {} markers, {:.1f} bpm at confidence {:.2f}, {:.2f} bars \u2014 on the patch's tempo now",
                       heard->markers.size(), heard->tempo_bpm, heard->confidence, heard->bars);
  } else {
    commands = warp::unwarp_commands(node);
    text = "un-warped \u2014 playing as recorded; the markers stay as slices";
  }
  // The scope is read once, before the transaction, and handed to the commands inside it.
  const NodeId scope = current_scope();
  // One transaction holds the whole list, under one author and label. apply_all passes the first
  // error out through it.
  const ApplyResult done = builder.transact_provenanced(builder.author(), warp ? "warp" : "un-warp", std::nullopt,
                                                        [&](GraphBuilder& g) { return apply_all(g, scope, commands); });
  if (!done) return Message::warn(fmt::format("the warp did not land: {}", done.error().text()));
  // Only after the commands have landed are the array and parameter edits announced. The list is
  // still intact, since apply_all merely reads it.
  for (const EditCommand& command : commands) {
    if (const auto* lane = std::get_if<cmd::SetArray>(&command)) {
      emit_array_edited(lane->array);
    } else if (const auto* knob = std::get_if<cmd::SetParam>(&command)) {
      const NodeRecord* record = builder.doc().node(knob->param.node);
      // The value is read back from the document instead of from the command, so the plan is told
      // what the block now holds.
      if (const std::optional<float> value = record ? record->param(knob->param.control) : std::nullopt)
        tell_plan(knob->param, CaptureOrigin::editor(), *value);
    }
  }
  repaint->notify();
  return Message{std::move(text)};
}

// Without audio the position comes back unchanged. Otherwise the sample is mixed to mono for the
// search, and only the position is taken from the pair that snap returns.
float Editor::snap_to_zero_crossing(NodeId node, float position) const {
  const SampleBufferRef audio = sampler_audio(node);
  if (!audio) return position;
  return warp::snap(warp::mono(*audio), audio->sample_rate_hz(), position).second;
}

// ---- Renewal, the document's folder and the sample views -----------------------------------------

void Editor::renew_samples() {
  // Loads within this call, so the store is up to date when it returns; export, collection and
  // installation rely on that. Unused samples are released after loading, and the changes are
  // reported last.
  sample_store.load_document_with(builder.doc(), document_dir, library_root(), registry);
  sample_store.release_unused(builder.doc());
  report_changed_samples();
}

void Editor::renew_samples_soon() {
  // Without a loader there is nothing to hand the reading to, so the work is done at once. With
  // one, finished reads are landed first, and the plan is then made from the store as it stands
  // after them.
  if (!sample_loader) return renew_samples();
  (void)land_samples();
  for (samples::LoadJob& job : sample_store.plan_document(builder.doc(), document_dir, library_root(), registry)) {
    // No file found: nothing to read, and the block's finding is there at once.
    if (!job.finds_file()) {
      job.run();
      (void)sample_store.settle(std::move(job));
      continue;
    }
    // A reference stays in samples_reading from here until land_samples takes it out, so calling
    // this again while a file is being read does not post the same read twice.
    if (std::find(samples_reading.begin(), samples_reading.end(), job.reference()) != samples_reading.end()) continue;
    samples_reading.push_back(job.reference());
    // The callback holds its own copies of the result box and the wake-up and does not use the
    // editor. It only puts the finished job down; land_samples settles it into the store later.
    sample_loader->post(std::move(job), [read = samples_read, wake = repaint](samples::LoadJob ran) {
      read->put(std::move(ran));
      if (wake) wake->notify();
    });
  }
  sample_store.release_unused(builder.doc());
  report_changed_samples();
}

// Takes the finished reads into the store and tells the blocks that play them. Returns false when
// nothing had been read, and true otherwise, even if no block wants the result any more.
bool Editor::land_samples() {
  std::vector<samples::LoadJob> read = samples_read->take();
  if (read.empty()) return false;
  std::vector<SampleRef> landed;
  for (samples::LoadJob& job : read) {
    // The reference is noted and taken off the list before settling, which moves the job away.
    std::erase(samples_reading, job.reference());
    landed.push_back(job.reference());
    (void)sample_store.settle(std::move(job));
  }
  // A block removed or reloaded while its file was read wants it no more.
  sample_store.release_unused(builder.doc());
  // Slots are found by comparing references, so several blocks that hold the same sample are all
  // told of it.
  std::vector<ParamRef> slots;
  for (const auto& [id, record] : builder.doc().nodes)
    for (const SampleDecl& slot : registry->samples(record.kind))
      if (const SampleRef* held = record.sample(ControlId{slot.control});
          held && std::find(landed.begin(), landed.end(), *held) != landed.end())
        slots.push_back(ParamRef{id, ControlId{slot.control}});
  // The slots were collected beforehand, so the views can be rebuilt once before the first event
  // goes out.
  if (!slots.empty()) {
    refresh_sample_views();
    for (const ParamRef& slot : slots) emit(EditorEvent::SampleChanged{slot.node, slot.control.value});
    if (repaint) repaint->notify();
  }
  report_changed_samples();
  return true;
}

void Editor::report_changed_samples() {
  // Takes the list and leaves an empty one behind, so a change is reported once.
  const std::vector<SampleRef> changed = std::exchange(sample_store.changed, {});
  if (changed.empty()) return;
  refresh_sample_views();
  // A set, so that blocks giving the same line yield one warning; the lines come out in sorted
  // order.
  std::set<std::string> lines;
  const warp::ChangeReportOf report_of = samples::change_reports(sample_store);
  for (const SampleRef& reference : changed) {
    const samples::Resolved* resolved = sample_store.resolved(reference);
    // A sample that failed gets one line of its own, with the reason, and its blocks are not
    // examined for a change report.
    if (resolved && resolved->failure()) {
      lines.insert(sample_report(reference));
      continue;
    }
    for (const auto& [id, record] : builder.doc().nodes) {
      bool plays_it = false;
      // A block may have several slots; it is examined once if any of them holds the changed
      // reference.
      for (const SampleDecl& slot : registry->samples(record.kind))
        if (const SampleRef* held = record.sample(ControlId{slot.control}); held && *held == reference) plays_it = true;
      if (!plays_it) continue;
      if (std::optional<std::string> line = warp::change_report(record, *registry, report_of))
        lines.insert(std::move(*line));
    }
  }
  for (const std::string& line : lines) emit(EditorEvent::StatusWarning{line});
}

void Editor::set_document_dir(std::optional<fs::path> folder) {
  // Two folders are compared as paths. If either is absent, they are the same only when both are,
  // so going from no folder to one counts as a change.
  const bool same = folder && document_dir ? same_path(folder->string(), document_dir->string())
                                           : folder.has_value() == document_dir.has_value();
  if (same) return;
  document_dir = std::move(folder);
  // References are resolved against the document's folder, so the new one must be in place before
  // this runs.
  renew_samples();
  refresh_sample_views();
}

samples::SampleSources Editor::sample_sources() const {
  return samples::SampleSources{document_dir, library_root(), storage};
}

void Editor::refresh_sample_views() {
  // Built anew from the document, so views of removed blocks go away. Blocks without sample slots
  // get none.
  sample_views->clear();
  for (const auto& [id, node] : builder.doc().nodes) {
    const std::span<const SampleDecl> slots = registry->samples(node.kind);
    if (slots.empty()) continue;
    const WaveView view = wave_view_of(id);
    for (const SampleDecl& slot : slots) sample_views->rebuild(id, slot.control, node.sample(ControlId{slot.control}), view);
  }
}

SampleView Editor::sample_view_of(NodeId node, const SampleRef* sample) const {
  return editor::sample_view_of(sample_store, sample, wave_view_of(node));
}

// ---- Export, collection and installation ---------------------------------------------------------

Message Editor::export_patch(const fs::path& path) {
  // Brings the store in line with the document first, since the export takes the audio from the
  // store.
  renew_samples();
  refresh_sample_views();
  // The save dialog has confirmed replacing a file already there.
  auto exported = samples::bundle::export_patch(builder.doc(), builder.history(), PatchMeta(document_meta),
                                                sample_store, path, false);
  if (!exported) return Message::warn(std::move(exported.error()));
  // A patch can be written although some samples failed; the message then carries the summary with
  // its flag set.
  return Message{exported->summary(), !exported->failed.empty()};
}

Message Editor::collect_samples(const fs::path& folder, std::string_view name) {
  // As for an export, the store is renewed before the audio is gathered from it.
  renew_samples();
  refresh_sample_views();
  auto collected = samples::bundle::collect(builder.doc(), builder.history(), PatchMeta(document_meta), sample_store,
                                            folder, name);
  if (!collected) return Message::warn(std::move(collected.error()));
  return Message{collected->summary(), !collected->failed.empty()};
}

Message Editor::install_samples() {
  if (!user_library) return Message::warn("there is no library configured to install into");
  const fs::path shelf = user_library->dir(LibraryKind::samples);
  // Renewed before installing, because install reads from the store and its repoints refer to what
  // the document holds now.
  renew_samples();
  refresh_sample_views();
  const samples::bundle::Installed installed = samples::bundle::install(builder.doc(), sample_store, shelf);
  Message summary{installed.summary(), !installed.failed.empty()};
  // Nothing has to point elsewhere, so the document is left alone and no transaction is opened.
  if (installed.repoints.empty()) return summary;

  // The new references are adopted while the commands are built, before the transaction starts.
  std::vector<EditCommand> commands;
  commands.reserve(installed.repoints.size());
  for (const samples::bundle::Repoint& moved : installed.repoints)
    commands.emplace_back(repointed(sample_store, moved, document_dir, library_root()));
  const NodeId scope = current_scope();
  const ApplyResult done = builder.transact_provenanced(builder.author(), "install samples", std::nullopt,
                                                        [&](GraphBuilder& g) { return apply_all(g, scope, commands); });
  // The files are already on the shelf at this point, so the message says that only the repointing
  // failed.
  if (!done) return Message::warn(fmt::format("installed, but the patch could not be repointed: {}", done.error().text()));
  // Views first, events after, in the same order as set_sample.
  refresh_sample_views();
  for (const samples::bundle::Repoint& moved : installed.repoints)
    emit(EditorEvent::SampleChanged{moved.control.node, moved.control.control.value});
  return summary;
}

}  // namespace vesk::editor
