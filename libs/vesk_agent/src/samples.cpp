// The sampler audio tools on the live patch (see samples.hpp).

#include "vesk_agent/samples.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <utility>

#include "dorvek_signal/rhythm.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/samples/sampling.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "vesk_library/samples/bundle.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_node/sample/warp.hpp"

namespace vesk::agent {

namespace fs = std::filesystem;

namespace {

// A block with a sample slot, read under one access.
struct SamplerBlock {
  // The members are values rather than pointers into the document, so the block stays usable after
  // the guard is gone.
  NodeId id;
  std::string name;
  uint16_t control = 0;
  std::optional<SampleRef> reference;  // what the slot holds now
};

// `use` names the tool in the refusal of a kind with no sample slot ("this" for the readers).
dorvek::Result<SamplerBlock, std::string> sampler_block(const GridService& service, std::string_view node,
                                                        std::string_view use) {
  // Held until return, because record and held point into the guarded document; what leaves the
  // function is copied first.
  const std::unique_ptr<DocGuard> guard = service.host().document();
  const Document& doc = guard->doc();
  auto id = gesture::resolve_node(doc, node);
  if (!id) return dorvek::unexpected(std::move(id.error()));
  // Dereferenced unchecked: this counts on resolve_node returning only ids the document holds.
  const NodeRecord& record = *doc.node(*id);
  const auto slots = service.registry().samples(record.kind);
  if (slots.empty())
    return dorvek::unexpected(fmt::format(
        "node {} ({}) plays no file \u2014 {} is for a sampler; list_modules says which kinds have a sample control",
        record.name, record.kind, use));
  // A kind with several sample slots is served through its first one.
  SamplerBlock out{*id, record.name, slots.front().control, std::nullopt};
  if (const SampleRef* held = record.sample(ControlId{out.control})) out.reference = *held;
  return out;
}

// Seconds of a reference or a buffer: frames over rate, 0 without a rate.
double seconds_of(double frames, double rate) { return rate > 0 ? frames / rate : 0.0; }

// A non-negative amount of frames, rounded half away from zero and kept within `limit`.
size_t frames_within(double value, size_t limit) {
  if (!(value > 0)) return 0;  // negative and NaN alike
  // Testing the limit before rounding keeps infinity and huge values away from llround. With a
  // limit of 10, 12.0 gives 10 and 2.5 gives 3.
  if (value >= static_cast<double>(limit)) return limit;
  return static_cast<size_t>(std::llround(value));
}

ParamRef slot_of(NodeId node, uint16_t control) { return ParamRef{node, ControlId{control}}; }

std::optional<fs::path> library_root(const GridService& service) {
  if (auto library = userlib::UserLibrary::open(service.storage())) return library->root;
  return std::nullopt;
}

// Gives back the audio of the service's store that the live document no longer plays.
void give_back(const GridService& service) {
  // The snapshot is taken before the store is locked, so the host is not asked for anything while
  // the lock is held.
  const std::shared_ptr<const Document> live = service.host().snapshot();
  const LockedStore store = service.lock_samples();
  store->release_unused(*live);
}

}  // namespace

Served<SamplerAudio> sampler_audio(const GridService& service, std::string_view node) {
  auto block = sampler_block(service, node, "this");
  if (!block) return fail(std::move(block.error()));
  if (!block->reference) return fail(fmt::format("{} holds no file \u2014 load_sample one first", block->name));
  // A copy of the whole document, so the store loads what the patch plays as it would for a render.
  const std::shared_ptr<const Document> copy = service.host().snapshot();
  SampleBufferRef buffer;
  {
    // The lock covers loading and lookup only; the buffer is taken out here and read after the
    // lock is released.
    const LockedStore store = service.resolve_document(*copy);
    buffer = store->buffer(*block->reference);
  }
  // A buffer without frames counts as missing, so callers can rely on at least one frame.
  if (!buffer || buffer->frames() == 0)
    return fail(fmt::format("{} wants {} but this machine has no audio for it \u2014 nothing to listen to",
                            block->name, block->reference->name));
  return SamplerAudio{std::move(block->name), block->id, *block->reference, std::move(buffer)};
}

Served<std::string> load_sample(GridService& service, std::string_view node, const std::optional<std::string>& name) {
  auto block = sampler_block(service, node, "load_sample");
  if (!block) return fail(std::move(block.error()));
  // Left empty when no name is given, and an empty value in SetSample is what clears the slot.
  std::optional<SampleRef> wanted;
  std::string reply;
  if (!name) {
    reply = fmt::format("cleared the audio on {}", block->name);
  } else {
    // A name that cannot be turned into a request fails here, before the store or the patch is
    // touched. Audio that merely cannot be found does not fail; it goes on to the edit below.
    auto asked = samples::asked_for(service.storage(), *name);
    if (!asked) return fail(std::move(asked.error()));
    // Asked before the store is locked: the host may take the editor's lock to answer.
    const std::optional<fs::path> folder = service.host().document_dir();
    const std::optional<fs::path> root = library_root(service);
    {
      // This scope ends before the transaction, so the edit does not run with the store locked.
      const LockedStore store = service.lock_samples();
      editor::AdoptedSample adopted = editor::adopt_sample(*store, *asked, folder, root);
      if (!adopted.loaded()) {
        // A failure that came without a reason is reported as NotOnShelf.
        const samples::SampleFailure failure = adopted.failure.value_or(samples::SampleFailure::NotOnShelf);
        reply = fmt::format("{} wants {} and {} \u2014 it stays empty, and the patch remembers what it asked for",
                            block->name, *name, samples::reason_text(failure));
      } else {
        reply = fmt::format("loaded {} into {} \u2014 {:.2f} s, {}", *name, block->name,
                            editor::sample_seconds(adopted.reference), editor::channel_word(adopted.reference));
      }
      // Written in both cases, so the document keeps the reference even when no audio was loaded.
      wanted = std::move(adopted.reference);
    }
  }
  ApplyResult r = service.transact_command("load_sample " + block->name, kRootId,
                                           cmd::SetSample{slot_of(block->id, block->control), std::move(wanted)});
  // Runs before the result is checked: after a successful edit it drops the audio that was
  // replaced, and after a refused one the audio adopted for nothing.
  give_back(service);
  if (!r) return fail(ServiceError(r.error()).message);
  return reply;
}

// A fetch goes through look, run, settle, the edit itself and then let_go. Planning here and
// settling later take the store locks, while run in between takes none, so slow decoding does not
// block the stores.
SampleFetch SampleFetch::look(const GridService& service, std::string_view node, std::string_view name) {
  SampleFetch out;
  // A call the edit will refuse decodes nothing.
  if (!sampler_block(service, node, "load_sample")) return out;
  auto asked = samples::asked_for(service.storage(), name);
  // Returning early leaves asked_ empty, which makes settle do nothing and keeps let_go from
  // having anything to undo.
  if (!asked) return out;
  const std::optional<fs::path> folder = service.host().document_dir();
  const std::optional<fs::path> root = library_root(service);
  {
    // The service and the editor each have a store of their own, so each gets its own plan; the
    // editor's uses the editor's folder and library root.
    const LockedStore store = service.lock_samples();
    out.for_service_ = store->plan(*asked, folder, root, samples::kDefaultCacheSeconds);
  }
  service.host().with_editor([&](editor::Editor& e) {
    out.for_editor_ = e.sample_store.plan(*asked, e.document_dir, e.library_root(), samples::kDefaultCacheSeconds);
  });
  // Moved last, because both plans above read it.
  out.asked_ = std::move(*asked);
  return out;
}

void SampleFetch::run() {
  // The ran() checks make a repeated call harmless. The service's job has to come first, since the
  // editor's tries to reuse its result and decodes for itself only if that is refused.
  if (for_service_ && !for_service_->ran()) for_service_->run();
  if (for_editor_ && !for_editor_->ran() && !(for_service_ && for_editor_->reuse(*for_service_))) for_editor_->run();
}

void SampleFetch::settle(GridService& service) {
  if (!asked_) return;
  // A job that did not run (its call was given up) puts nothing in.
  if (for_service_ && !for_service_->ran()) for_service_.reset();
  if (for_editor_ && !for_editor_->ran()) for_editor_.reset();
  // Tells let_go that there are holds to undo; a fetch that never settled leaves it false.
  held_ = true;
  {
    // Putting the audio in and holding it happen under one lock, so a release_unused from another
    // call cannot drop it in between.
    const LockedStore store = service.lock_samples();
    if (for_service_) store->settle(std::move(*for_service_));
    store->hold(*asked_);
  }
  for_service_.reset();
  service.host().with_editor([&](editor::Editor& e) {
    samples::SampleStore& store = e.sample_store;
    if (for_editor_) store.settle(std::move(*for_editor_));
    store.hold(*asked_);
    // The document will keep the stamped reference, which the editor renews by: it finds the same
    // entry. A store made anew meanwhile (another rate) took nothing, and loads it as it renews.
    if (store.entry(*asked_)) (void)store.adopt(*asked_, e.document_dir, e.library_root());
  });
  for_editor_.reset();
}

void SampleFetch::let_go(GridService& service) {
  if (!held_) return;
  // Cleared first, so a second call returns at once and the holds are undone only once.
  held_ = false;
  {
    // This lock ends before give_back, which takes the store's lock itself.
    const LockedStore store = service.lock_samples();
    store->let_go(*asked_);
  }
  give_back(service);
  // The editor's store gets the same treatment: the hold goes first, so that release_unused can
  // then drop audio the document does not play.
  service.host().with_editor([&](editor::Editor& e) {
    e.sample_store.let_go(*asked_);
    e.sample_store.release_unused(e.builder.doc());
  });
}

Served<WarpPlan> warp_plan(const SamplerAudio& audio, const std::optional<std::vector<api::WarpMarker>>& markers,
                           bool snap) {
  WarpPlan plan;
  if (!markers) {
    // With no markers given, the positions come from analysing the audio. An empty result means
    // the file is streamed from disk and cannot be analysed.
    const std::optional<warp::Analysis> heard = warp::analyze(*audio.buffer, snap);
    if (!heard)
      return fail(fmt::format("{} plays from disk \u2014 too long to analyse; pass markers, or warp a shorter loop",
                              audio.name));
    // A single marker spans no distance between two beats, so it is refused just like none at all.
    if (heard->markers.size() <= 1)
      return fail(fmt::format(
          "the ear heard no beat in {}'s file (confidence {:.2f}) \u2014 pass markers explicitly, or warp a file with "
          "hits in it",
          audio.name, heard->confidence));
    plan.markers = heard->markers;
    plan.what = fmt::format("{} markers from the ear: {:.1f} bpm at confidence {:.2f}, {:.2f} bars",
                            plan.markers.size(), heard->tempo_bpm, heard->confidence, heard->bars);
  } else {
    // The mono mix is needed for snapping only; without snap it stays empty and is not read.
    const std::vector<float> mono = snap ? warp::mono(*audio.buffer) : std::vector<float>{};
    const float rate = audio.buffer->sample_rate_hz();
    plan.markers.reserve(markers->size());
    for (const api::WarpMarker& m : *markers) {
      // Snapping moves only the position in the file. The beat, the number of markers and their
      // order stay as the caller gave them.
      const float file = snap ? warp::snap(mono, rate, m.file_pos).second : m.file_pos;
      plan.markers.push_back(warp::MarkerPair{file, m.beat});
    }
    plan.what = fmt::format("{} marker(s) as given", markers->size());
  }
  return plan;
}

Served<std::string> still_plays(const GridService& service, const SamplerAudio& heard, std::string_view tool) {
  bool there = false;
  {
    // Looked up by id first, so a removed block gets its own message. The guard is released before
    // sampler_block takes another.
    const std::unique_ptr<DocGuard> guard = service.host().document();
    there = guard->doc().node(heard.node) != nullptr;
  }
  if (!there)
    return fail(fmt::format("{} was removed while {} listened to its file \u2014 nothing changed; call {} on a "
                            "sampler the patch holds",
                            heard.name, tool, tool));
  auto block = sampler_block(service, heard.node.text(), tool);
  if (!block) return fail(std::move(block.error()));
  if (!block->reference)
    return fail(fmt::format("{}'s file was cleared while {} listened to it \u2014 nothing changed; load_sample one "
                            "and call {} again",
                            block->name, tool, tool));
  // Compares the reference and not the name, so a block that was merely renamed passes and its
  // current name is returned.
  if (!(*block->reference == heard.reference))
    return fail(fmt::format("{} was given other audio while {} listened to its file \u2014 nothing changed; call {} "
                            "again to hear what it plays now",
                            block->name, tool, tool));
  return std::move(block->name);
}

Served<std::string> apply_warp(GridService& service, const SamplerAudio& heard, const WarpPlan& plan,
                               bool to_patch_tempo) {
  // The listening was done without holding the document, so the block is checked again before the
  // edit.
  Served<std::string> name = still_plays(service, heard, "warp_sample");
  if (!name) return fail(std::move(name.error().message));
  const std::vector<EditCommand> commands = warp::warp_commands(heard.node, plan.markers);
  // All the warp commands go into one transaction under one label.
  ApplyResult r = service.transact("warp_sample " + *name,
                                   [&](GraphBuilder& b) { return editor::apply_all(b, kRootId, commands); });
  if (!r) return fail(ServiceError(r.error()).message);
  // The flag to_patch_tempo chooses the wording here and has no part in the commands built above.
  return fmt::format("warped {} \u2014 {}; mode is warp, {}", *name, plan.what,
                     to_patch_tempo ? "and it sits on the patch's tempo"
                                    : "and it sits on the patch's tempo anyway \u2014 under warp the head is the "
                                      "transport's, so to_patch_tempo: false changes nothing");
}

Served<std::string> warp_sample(GridService& service, std::string_view node,
                                const std::optional<std::vector<api::WarpMarker>>& markers, bool snap,
                                bool to_patch_tempo) {
  // Each step's error is wrapped anew because the steps return different Served types; only the
  // message is carried over.
  auto audio = sampler_audio(service, node);
  if (!audio) return fail(std::move(audio.error().message));
  auto plan = warp_plan(*audio, markers, snap);
  if (!plan) return fail(std::move(plan.error().message));
  return apply_warp(service, *audio, *plan, to_patch_tempo);
}

Served<api::SampleAnalysis> analyze_sample(const GridService& service, std::string_view node) {
  auto audio = sampler_audio(service, node);
  if (!audio) return fail(std::move(audio.error().message));
  return analysis_of(*audio);
}

Served<api::SampleAnalysis> analysis_of(const SamplerAudio& audio) {
  const SampleBuffer& buffer = *audio.buffer;
  // Always analysed with snapping, so the snapped flags reported below come from this pass.
  const std::optional<warp::Analysis> heard = warp::analyze(buffer, true);
  if (!heard)
    return fail(fmt::format(
        "{} plays {} s from disk \u2014 too long to hold, so too long to analyse; trim it, or warp a shorter loop",
        audio.name, std::llround(seconds_of(static_cast<double>(buffer.frames()), buffer.sample_rate_hz()))));
  const warp::Analysis& a = *heard;
  const auto [slices, beats] = a.tables();
  // The share of the file one beat takes: 120 bpm over 4 s gives 60 / 120 / 4 = 0.125. It is 0
  // when tempo or duration is not positive, which also avoids dividing by zero.
  const double beat_length =
      a.tempo_bpm > 0 && a.duration_s > 0 ? 60.0 / double(a.tempo_bpm) / double(a.duration_s) : 0.0;
  const warp::WarpMap map = warp::WarpMap::from_tables(slices, beats, beat_length);
  // The tiny floor keeps the division of the hit times below from having a zero divisor.
  const double duration = std::max(double(a.duration_s), std::ldexp(1.0, -23));

  api::SampleAnalysis out;
  out.duration_s = a.duration_s;
  out.sample_rate = a.sample_rate;
  out.bpm = a.tempo_bpm;
  out.confidence = a.confidence;
  out.bars = a.bars;
  out.downbeat_s = a.downbeat_s;
  out.markers.reserve(a.markers.size());
  // The snapped list may be shorter than the markers; a marker past its end is reported as not
  // snapped.
  for (size_t k = 0; k < a.markers.size(); ++k)
    out.markers.push_back(api::WarpMarker{a.markers[k].file, a.markers[k].beat, k < a.snapped.size() && a.snapped[k]});
  out.onsets.reserve(a.hits.size());
  for (const warp::Hit& hit : a.hits) {
    api::SampleOnset onset{hit.seconds, std::nullopt, hit.strength};
    // Without markers there is nothing to place beats by, so the onset's beat stays unset.
    if (!a.markers.empty()) {
      const double beat = map.beat_of(double(hit.seconds) / duration);
      const double whole = std::round(beat);
      // Only hits close to a whole beat get a number: 3.93 is reported as 4, while 3.8 stays
      // unset.
      if (std::abs(beat - whole) <= 0.1) onset.beats = static_cast<float>(whole);
    }
    out.onsets.push_back(onset);
  }
  return out;
}

Served<api::ZeroCrossings> zero_crossings(const GridService& service, std::string_view node, float position_s,
                                          std::optional<float> max_ms) {
  auto audio = sampler_audio(service, node);
  if (!audio) return fail(std::move(audio.error().message));
  const std::vector<float> mono = warp::mono(*audio->buffer);
  const double rate = audio->buffer->sample_rate_hz();
  // Milliseconds become seconds, and a negative reach counts as 0. At 48000 Hz, 5 ms is 0.005 s,
  // or 240 frames.
  const double reach_s = max_ms ? std::max(double(*max_ms), 0.0) * 0.001 : kDefaultCrossingReach;
  // A position before the start lands on frame 0 and one past the end on the last bound,
  // mono.size().
  const size_t centre = frames_within(double(position_s) * rate, mono.size());
  const size_t reach = frames_within(reach_s * rate, mono.size());
  const auto [before, after] = dorvek::rhythm::zero_crossings_near(mono, centre, reach);
  // Crossings are given in seconds and as a share of the file: frame 24000 of 96000 at 48000 Hz is
  // 0.5 s and 0.25. The minimum of 1 keeps the divisor above zero.
  const double length = std::max<double>(static_cast<double>(mono.size()), 1.0);
  const auto crossing = [&](const dorvek::rhythm::Crossing& c) {
    return api::ZeroCrossing{static_cast<float>(c.position / rate), static_cast<float>(c.position / length), c.rising};
  };
  api::ZeroCrossings out;
  // Echoes the position as asked, even when the search itself started from a clamped frame.
  out.position_s = position_s;
  if (before) out.before = crossing(*before);
  if (after) out.after = crossing(*after);
  return out;
}

Served<std::string> collect_samples(const GridService& service, std::string_view into,
                                    const std::optional<std::string>& name) {
  // Optionals, so that both can be filled inside the guarded block and used after it.
  std::optional<Document> doc;
  std::optional<History> history;
  {
    const std::unique_ptr<DocGuard> guard = service.host().document();
    // Document and history are copied under one guard, so they describe the same state, and the
    // guard is gone before files are collected.
    doc.emplace(guard->doc());
    history.emplace(guard->builder().history());
  }
  // Stays locked until the function returns, because collect reads the audio from this store.
  const LockedStore store = service.resolve_document(*doc);
  auto collected = samples::bundle::collect(*doc, *history, PatchMeta{}, *store, fs::path(std::string(into)),
                                            name ? std::string_view(*name) : std::string_view("untitled"));
  if (!collected) return fail(std::move(collected.error()));
  return fmt::format("{} \u2014 {}", collected->folder.string(), collected->summary());
}

Served<std::string> install_samples(GridService& service) {
  const std::optional<userlib::UserLibrary> library = userlib::UserLibrary::open(service.storage());
  if (!library) return fail("there is no library configured to install into");
  const fs::path shelf = library->dir(LibraryKind::samples);
  const std::shared_ptr<const Document> copy = service.host().snapshot();
  samples::bundle::Installed installed;
  {
    // The lock ends with this scope, so the host and the transaction below are reached without it.
    const LockedStore store = service.resolve_document(*copy);
    installed = samples::bundle::install(*copy, *store, shelf);
  }
  std::string summary = installed.summary();
  // When no reference has to change, the patch is left alone and no transaction is made.
  if (installed.repoints.empty()) return summary;

  const std::optional<fs::path> folder = service.host().document_dir();
  std::vector<EditCommand> commands;
  commands.reserve(installed.repoints.size());
  for (const samples::bundle::Repoint& moved : installed.repoints) {
    // Taken anew for each repoint, so the store is free again between two of them and before the
    // edit.
    const LockedStore store = service.lock_samples();
    commands.emplace_back(editor::repointed(*store, moved, folder, library->root));
  }
  // The repoints go in as one edit. The files are on the shelf by now, and a refusal here returns
  // its error without removing them.
  ApplyResult r = service.transact("install_samples",
                                   [&](GraphBuilder& b) { return editor::apply_all(b, kRootId, commands); });
  if (!r) return fail(ServiceError(r.error()).message);
  return summary;
}

}  // namespace vesk::agent
