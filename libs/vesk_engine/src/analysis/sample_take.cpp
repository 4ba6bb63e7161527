// Sample takes: the offline take's document, the take file on the samples shelf, the landing of a
// recording into a sampler; and the landing of every take by its destination.

#include "vesk_engine/analysis/sample_take.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_engine/analysis/bounce.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_library/samples/decode.hpp"
#include "vesk_library/wav.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::take {

namespace {

namespace bounce = analysis::bounce;

// Below -96 dBFS a take counts as silence.
constexpr float kSilence = 1.585e-5f;
// The longest take, in seconds.
constexpr float kTakeCeiling = 60.0f;

// Frames as milliseconds at `rate`, rounded half away from zero.
uint64_t millis(uint64_t frames, double rate) {
  // 100 frames at 48000 are 2.083 ms and come out as 2.
  return bounce::nearest_frames(static_cast<double>(frames) / rate * 1000.0);
}

// The recording: two channels of `frames` frames, its length and its peak.
struct Recorded {
  // from_live makes both channels exactly `frames` long; for an offline take, land_sample fills
  // the fields from the render and its report.
  std::vector<float> left, right;
  uint64_t frames = 0;
  float seconds = 0;
  float peak = 0;
};

// The live take placed on the take's frames: silence before the tap began and after it stopped.
Recorded from_live(const LiveTake& live, double seconds, double rate, std::vector<std::string>& warnings) {
  // The length comes from the beats asked for, not from what was captured, and is at least one
  // frame.
  const uint64_t frames = std::max<uint64_t>(1, bounce::nearest_frames(seconds * rate));
  // Capped at the take's length, so the unsigned `frames - lead` below cannot wrap.
  const uint64_t lead = std::min(frames, live.lead_frames());
  const uint64_t recorded = std::min<uint64_t>(live.left.size(), live.right.size());
  // For 2 s at 48000 (96000 frames) with a lead of 480 and 90000 recorded, all 90000 are kept and
  // 5520 frames, 115 ms, of silence follow. Anything recorded past the end is cut.
  const uint64_t kept = std::min(frames - lead, recorded);
  Recorded out;
  // Both channels get the same lead, the same count and the same final length, so they stay
  // aligned even if one was captured longer.
  const auto place = [&](const std::vector<float>& from, std::vector<float>& to) {
    to.reserve(frames);
    to.resize(lead, 0.0f);
    to.insert(to.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(kept));
    to.resize(frames, 0.0f);
  };
  place(live.left, out.left);
  place(live.right, out.right);
  if (lead > 0)
    warnings.push_back(fmt::format("the first {} ms of the take are silence \u2014 the recording started that far "
                                   "after the line",
                                   millis(lead, rate)));
  // A cable that left the patch explains the silent end by itself, so the message about an early
  // stop is given only without it.
  if (live.missing)
    warnings.push_back("the recorded cable left the patch during the take \u2014 what played before the edit is kept, "
                       "and the rest is silence");
  else if (lead + kept < frames)
    warnings.push_back(fmt::format("the last {} ms of the take are silence \u2014 recording stopped before the line",
                                   millis(frames - lead - kept, rate)));
  if (live.dropped > 0)
    warnings.push_back(fmt::format("{} ms went missing mid-take (the recording ring overflowed) \u2014 there is a gap "
                                   "in the file",
                                   millis(live.dropped, rate)));
  out.frames = frames;
  out.seconds = static_cast<float>(static_cast<double>(frames) / rate);
  out.peak = bounce::peak(out.left, out.right);
  return out;
}

std::string kept_failure(const std::filesystem::path& file, const std::string& why) {
  return fmt::format("the take was recorded but could not be kept: can't write {}: {}", file.string(), why);
}

// Writes the take beside the shelf and renames it in as the first take-N.wav free there, never
// over a file: a name taken meanwhile moves it on to the next number. The file's name and path.
dorvek::Result<std::pair<std::string, std::filesystem::path>, std::string> keep(const userlib::UserLibrary& library,
                                                                                const Recorded& take, uint32_t rate) {
  // Nothing has been written yet at this point, so a failure here has no file to remove.
  const auto ensured = library.ensure(LibraryKind::samples);
  if (!ensured) return dorvek::unexpected("the take was recorded but could not be kept: " + ensured.error());
  const std::filesystem::path& shelf = *ensured;
  storage::Storage files = library.storage;
  // The process id in the name keeps two processes from writing the same temporary file. The final
  // name appears only once the audio is complete.
  const std::filesystem::path written =
      storage::sidecar(shelf / "take.wav", fmt::format("{}.tmp", files->process_id()));
  // A partly written file is removed before the error is returned.
  if (auto r = wav::write_render(files, written, take.left, take.right, rate); !r) {
    (void)files->remove_file(written);
    return dorvek::unexpected("the take was recorded but could not be kept: " + r.error());
  }
  for (uint64_t n = 1;; ++n) {
    const std::string name = fmt::format("take-{}", n);
    // Passes over numbers the shelf already knows: with take-1 and take-2 there, the first name
    // tried is take-3.
    if (userlib::shelf_path(files, shelf, name, LibraryKind::samples)) continue;
    const std::filesystem::path file = shelf / (name + ".wav");
    // The lookup above and this rename are two steps, so another process can take the name in
    // between. rename_new then reports that the file exists, and the loop goes on to take-4 with
    // the same temporary file.
    const auto renamed = files->rename_new(written, file);
    if (renamed) return std::pair{name, file};
    // Any other error would not be cured by another number, so the loop ends here and drops the
    // temporary file.
    if (!renamed.error().already_exists()) {
      (void)files->remove_file(written);
      return dorvek::unexpected(kept_failure(file, renamed.error().message));
    }
  }
}

}  // namespace

// Looks at the kind of every node in the document; it does not follow cables.
bool reaches_live_input(const Document& doc) {
  return std::any_of(doc.nodes.begin(), doc.nodes.end(), [](const auto& n) { return n.second.kind == "audio_in"; });
}

// Works on its own builder made from `doc`, so the caller's patch does not change. The result has
// its audio outputs replaced by a single one, fed by the source that feeds the sampler, so that a
// render of it gives that signal and not the patch's mix.
dorvek::Result<Document, std::string> take_document(const Document& doc, const Registry& registry, NodeId sampler,
                                                    NodeId source, std::string_view output) {
  const auto refused = [](const std::string& why) { return fmt::format("this patch cannot be rendered: {}", why); };
  auto opened = GraphBuilder::from_document(registry, doc);
  if (!opened) return dorvek::unexpected(refused(opened.error().debug()));
  GraphBuilder& g = *opened;
  // Collected first and removed afterwards, since removing a node inside the loop would change the
  // map being walked.
  std::vector<std::pair<NodeId, NodeId>> outputs;  // (block, its grid)
  for (const auto& [id, node] : g.doc().nodes)
    if (node.kind == "audio_out" && node.owner) outputs.emplace_back(id, *node.owner);
  for (const auto& [id, grid] : outputs)
    if (auto r = g.apply_in(grid, cmd::RemoveNode{id}); !r) return dorvek::unexpected(refused(r.error().debug()));
  // Looked up in the builder's document and after the removals, so the pointer belongs to the
  // state that `add` works on.
  const NodeRecord* s = g.doc().node(sampler);
  if (!s || !s->owner) return dorvek::unexpected(refused(ApplyError{ApplyError::UnknownNode{sampler}}.debug()));
  const NodeId grid = *s->owner;
  // The new output goes into the sampler's own grid, where the cable from the source is then
  // connected.
  const NewId out = add(g, grid, "audio_out", s->pos);
  if (!out) return dorvek::unexpected(refused(out.error().debug()));
  if (auto r = g.connect_in(grid, {source, std::string(output)}, {*out, "in"}); !r)
    return dorvek::unexpected(refused(r.error().debug()));
  return std::move(g).into_document();
}

// Describes a file already on the shelf, so it must run after the file is written. If the file
// cannot be hashed, sha256 is left as SampleRef starts it and no error is raised. Counts too large
// for 32 bits are held at the maximum instead of wrapping.
SampleRef stamped(const storage::Storage& storage, const std::filesystem::path& file, std::string name,
                  float sample_rate, uint64_t frames) {
  SampleRef ref;
  ref.name = std::move(name);
  if (auto sha = samples::file_sha256(storage, file)) ref.sha256 = std::move(*sha);
  ref.frames = static_cast<uint32_t>(std::min<uint64_t>(frames, std::numeric_limits<uint32_t>::max()));
  ref.sample_rate = static_cast<uint32_t>(
      std::min<uint64_t>(bounce::nearest_frames(static_cast<double>(sample_rate)), std::numeric_limits<uint32_t>::max()));
  ref.channels = 2;
  return ref;
}

// Refusals come first, then the audio, then the file, and the patch is edited last. A failure
// before `keep` therefore leaves neither a file nor a change; if the edit itself fails, the file
// stays on the shelf.
dorvek::Result<RecordOutcome, std::string> land_sample(GraphBuilder& builder, const Registry& registry, NodeId scope,
                                                       const ArmedRecord& armed, double beats, NodeId sampler,
                                                       const TakeLanding& landing) {
  const Document& doc = builder.doc();
  const NodeRecord* s = doc.node(sampler);
  if (!s) return dorvek::unexpected(std::string("the sampler this take was recorded into is no longer in the patch"));
  if (std::optional<std::string> refusal = refuse(doc, registry, sampler)) return dorvek::unexpected(std::move(*refusal));
  // Copied because the messages and the outcome use the name after the edit, when `s` may no
  // longer be valid.
  const std::string name = s->name;
  if (!landing.library || landing.library->root.empty())
    return dorvek::unexpected(fmt::format(
        "there is no library on this machine to keep the recording in, and a take is a file \u2014 {} is unchanged",
        name));
  // Only an offline take is held to the top level; one captured live is accepted in any scope.
  if (!landing.live && scope != kRootId)
    return dorvek::unexpected(fmt::format("recording into a sampler works at the patch's top level \u2014 {} is inside "
                                          "a subgrid, so go up one level and arm again",
                                          name));
  const std::optional<RecordSource> source = source_port(doc, registry, sampler);
  DORVEK_ASSERT(source.has_value(), "a sampler that passed the arming check has its cable");
  const NodeId source_block = *doc.port_owner(source->output);
  const NodeRecord* from = doc.node(source_block);
  const std::string source_name = from ? from->name : std::string();
  const std::string output(from ? from->ports.name_of(source->output).value_or("") : "");

  // Six beats in bars of 4 are 1.5 and count as 2 bars. The count is only for the edit's label and
  // the outcome; the take's length comes from `beats`.
  const double bars_wanted = std::ceil(beats / static_cast<double>(armed.bar_beats));
  // The negated test sends NaN, zero and negative values to 1. The upper limit is tested before
  // the cast, because converting a double beyond the range of uint32_t is undefined.
  const uint32_t bars = !(bars_wanted >= 1) ? 1
                        : bars_wanted >= 4294967295.0 ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(bars_wanted);
  bounce::Spec spec;
  spec.beats = static_cast<float>(beats);
  spec.bpm = armed.bpm;
  spec.bar_beats = armed.bar_beats;
  spec.sample_rate = armed.sample_rate;
  // The first reason found is the one reported; the later checks run only while there is none.
  std::optional<std::string> unusable = spec.why_not_within(kTakeCeiling);
  if (!unusable && !std::isfinite(armed.bpm))
    unusable = fmt::format("a tempo of {} BPM gives the take no length", dorvek::serial::display_f32(armed.bpm));
  if (!unusable) unusable = bounce::rate_refusal(armed.sample_rate);
  if (unusable) return dorvek::unexpected("that take cannot be recorded: " + *unusable);

  std::vector<std::string> warnings;
  Recorded take;
  if (landing.live) {
    // 8 beats at 120 BPM give 4 seconds. The floor of 1 BPM keeps the division away from zero.
    const double seconds = beats * 60.0 / std::max(static_cast<double>(armed.bpm), 1.0);
    take = from_live(*landing.live, seconds, static_cast<double>(armed.sample_rate), warnings);
  } else {
    auto rendered_doc = take_document(doc, registry, sampler, source_block, output);
    if (!rendered_doc) return dorvek::unexpected(rendered_doc.error());
    // Without sources from the caller, samples are looked up in the same library that will keep
    // the take.
    const samples::SampleSources sources =
        landing.sources.value_or(samples::SampleSources{std::nullopt, landing.library->root, landing.library->storage});
    // Resolved for the reduced document, since that is the one rendered, and at the take's sample
    // rate.
    const samples::SampleStore store = sources.resolve(*rendered_doc, &registry, armed.sample_rate);
    auto rendered = bounce::render_window(*rendered_doc, registry, spec, store, armed.start_beat, landing.macros);
    if (!rendered) return dorvek::unexpected(fmt::format("the take did not record: {}", rendered.error()));
    take.left = std::move(rendered->left);
    take.right = std::move(rendered->right);
    take.frames = rendered->report.frames;
    take.seconds = rendered->report.seconds;
    take.peak = rendered->report.peak;
  }

  const uint32_t rate = static_cast<uint32_t>(bounce::nearest_frames(static_cast<double>(armed.sample_rate)));
  auto kept = keep(*landing.library, take, rate);
  if (!kept) return dorvek::unexpected(kept.error());
  // These names refer into `kept`, which must stay alive as long as they are used.
  const auto& [file_name, file] = *kept;
  const std::string file_text = file_name + ".wav";
  // The reference carries the bare name, such as take-3; the messages and the outcome use
  // take-3.wav.
  const SampleRef ref = stamped(landing.library->storage, file, file_name, armed.sample_rate, take.frames);
  const std::optional<std::pair<NodeId, uint16_t>> slot = sample_control(doc, registry, sampler);
  DORVEK_ASSERT(slot.has_value(), "a sampler that passed the arming check has a sample slot");
  // Must be read before the transaction, which fills the slot.
  const bool empty_slot = s->sample(ControlId{slot->second}) == nullptr;

  const auto done = builder.transact(
      builder.author(), fmt::format("record into {} \u2014 {} bar(s) of {}", name, bars, source_name),
      [&](GraphBuilder& g) -> EditDone {
        if (auto r = g.apply_in(scope, cmd::SetSample{ParamRef{sampler, ControlId{slot->second}}, ref}); !r)
          return dorvek::unexpected(r.error());
        // Control 0 is set only when the slot was empty, so recording again into a sampler that
        // already had a sample keeps the value it has there.
        if (empty_slot)
          if (auto r = g.apply_in(scope, cmd::SetParam{ParamRef{sampler, ControlId{0}}, 4.0f}); !r)
            return dorvek::unexpected(r.error());
        return dorvek::ok;
      });
  if (!done) return dorvek::unexpected(landing_failed("take", done.error()));

  // The warnings from here on do not undo anything: the file is kept and the sampler already
  // points to it. A silent take is explained differently for live and offline, since an offline
  // render lacks what is played by hand.
  if (take.peak < kSilence) {
    if (landing.live)
      warnings.push_back(fmt::format("nothing sounded on the cable during the take, so {} is silence \u2014 the "
                                     "recording is of {}'s output as it played",
                                     file_text, source_name));
    else
      warnings.push_back(fmt::format(
          "{} made no sound during the take, so {} is silence \u2014 a controller played by hand and anything arriving "
          "at an input device are not in an offline take; record it live in the standalone, or freeze a keyboard (\u2325R "
          "on it) and record the clip",
          source_name, file_text));
  }
  // A peak of exactly 1.0 gives no warning. The samples are not scaled down here.
  if (take.peak > 1.0f) warnings.push_back(fmt::format("{} goes over full scale \u2014 peak {:.2f}", file_text, take.peak));
  if (!landing.live && reaches_live_input(builder.doc()))
    warnings.push_back("this chain reads an input device, which an offline take cannot hear \u2014 that part of it is "
                       "silence in the file");

  // `count` is rounded up to whole bars while `cycle_beats` keeps the exact length: a take of 6
  // beats in bars of 4 reports 2 and 6.
  RecordOutcome out;
  out.kind = RecordOutcome::Kind::Audio;
  out.block = name;
  out.landed.emplace_back(file_text, take.frames);
  out.count = bars;
  out.seconds = take.seconds;
  out.sequence = SequenceDoc::make("take", {});
  out.node = sampler;
  out.cycle_beats = beats;
  out.warnings = std::move(warnings);
  return out;
}

// The order of the tests decides: no target block means a curve, then a freeze, then a sampler,
// and any other target is a plain recording. land_sample does not get `capture`, because its audio
// comes from `landing.live` or from a render.
dorvek::Result<RecordOutcome, std::string> land(GraphBuilder& builder, const Registry& registry,
                                                const BlockPlaces& places, NodeId scope, const ArmedRecord& armed,
                                                double beats, const Capture& capture, const TakeLanding& landing) {
  if (!armed.into) return land_curve(builder, registry, places, scope, armed, beats, capture);
  if (is_freeze(builder.doc(), armed.into))
    return land_freeze(builder, registry, places, scope, armed, beats, capture, landing.curve_knobs);
  // The dereference relies on the first test, which has already returned when `armed.into` is
  // empty.
  if (is_sample_take(builder.doc(), registry, armed.into))
    return land_sample(builder, registry, scope, armed, beats, *armed.into, landing);
  return land_recording(builder, registry, scope, armed, beats, capture);
}

}  // namespace vesk::take
