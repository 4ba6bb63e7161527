/*
 * Compiles a render job into a plan and runs it offline, block by block, into samples, level
 * readings and port readings. compile_target comes first: it yields the plan with samples, mutes,
 * patterns and launches applied, and render_frames takes that plan over and uses it up. Notes,
 * gestures and expressions are prepared before the first block; RenderSink then receives the
 * blocks and fills the shared Rendered result. render_samples chains the two steps for a length in
 * seconds, while a caller that needs the plan in between can run them one by one.
 */
#include "vesk_mcp/render/core.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "dorvek_serial/text.hpp"
#include "dorvek_signal/spectral.hpp"
#include "vesk_agent/resolve.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "vesk_engine/runtime/block.hpp"
#include "vesk_engine/runtime/gesture_runner.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_engine/runtime/source.hpp"
#include "vesk_library/samples/store.hpp"

namespace vesk::mcp {

using agent::fail;
using analysis::bounce::Meter;

namespace {

// One measured port while rendering.
struct Capture {
  std::string name;  // as requested
  NodeId node;
  PortId port;
  std::vector<float> left, right;
  std::optional<uint64_t> voices;
};

// Meters each block, hands it to the writer (until its first error) or keeps it, and captures
// the measured ports.
class RenderSink final : public BlockSink {
 public:
  RenderSink(Plan& plan, Rendered& out, const BlockWriter* writer, std::vector<Capture>& captures, uint64_t tail_from)
      : plan_(plan), out_(out), writer_(writer), captures_(captures), tail_from_(tail_from) {}

  // An exception leaving this noexcept method would end the program, so render_frames reserves the
  // growing buffers to full length beforehand. The offset goes unused because done_ counts frames
  // across separate runs of the source.
  void after(const Plan& plan, size_t offset, size_t frames) noexcept override {
    (void)offset;
    const auto [left, right] = master(plan, frames);
    out_.meter.add(left, right);
    follow_the_end(left, right);
    if (writer_) {
      // After the first error the writer is not called again, but metering and capturing go on to
      // the end; render_frames looks at the error once its loop is over.
      if (!error_) error_ = (*writer_)(left, right);
    } else {
      out_.left.insert(out_.left.end(), left.begin(), left.end());
      out_.right.insert(out_.right.end(), right.begin(), right.end());
    }
    for (Capture& c : captures_) {
      // New frames start as zeros, and both channels are grown before the spans are taken, since a
      // resize could move the data and leave a span dangling.
      const size_t at = c.left.size();
      c.left.resize(at + frames, 0.0f);
      c.right.resize(at + frames, 0.0f);
      const PortResult r =
          port_channels(plan_, c.node, c.port, frames, std::span(c.left).subspan(at), std::span(c.right).subspan(at));
      // Keeps the highest voice count reported in one block; it stays empty for a port that
      // reports no voices.
      if (r.kind == PortResult::Kind::Voices) c.voices = std::max<uint64_t>(c.voices.value_or(0), r.voices);
    }
  }

  std::optional<std::string>& error() { return error_; }

 private:
  // The quiet frames the render ends with so far, and the block's loudest sample.
  void follow_the_end(std::span<const float> left, std::span<const float> right) noexcept {
    float top = 0;
    for (size_t i = 0; i < left.size(); ++i) {
      const float loudest = std::max(std::fabs(left[i]), i < right.size() ? std::fabs(right[i]) : 0.0f);
      top = std::max(top, loudest);
      // One loud frame in either channel restarts the count, so after the last block it holds the
      // length of the unbroken quiet run at the end.
      out_.quiet_end_frames = loudest <= kEndQuiet ? out_.quiet_end_frames + 1 : 0;
    }
    out_.last_block_peak = top;
    // Picks the one block that holds frame tail_from_. With tail_from_ 48000 and blocks of 512,
    // that is the block from frame 47616 to 48127.
    if (done_ <= tail_from_ && tail_from_ < done_ + left.size()) out_.tail_start_peak = top;
    done_ += left.size();
  }

  Plan& plan_;
  Rendered& out_;
  const BlockWriter* writer_;
  std::vector<Capture>& captures_;
  uint64_t tail_from_;
  uint64_t done_ = 0;  // frames rendered before this block
  std::optional<std::string> error_;
};

// The plan's note inputs: the voice sets a keyboard plays.
size_t note_inputs(const Plan& plan) {
  return static_cast<size_t>(
      std::count_if(plan.voice_sets.begin(), plan.voice_sets.end(), [](const VoiceSet& s) { return s.live; }));
}

uint32_t launch_kind_of(const LaunchState& state) {
  switch (state.kind) {
    case LaunchState::Kind::On: return launch_kind::kOn;
    case LaunchState::Kind::Off: return launch_kind::kOff;
    case LaunchState::Kind::Toggle: return launch_kind::kToggle;
    case LaunchState::Kind::Pattern: return launch_kind::kPattern;
  }
  return launch_kind::kNone;
}

}  // namespace

api::PortReduction reading(std::span<const float> left, std::span<const float> right, float sample_rate) {
  const size_t n = std::min(left.size(), right.size());
  std::vector<float> mono(n);
  for (size_t i = 0; i < n; ++i) mono[i] = (left[i] + right[i]) * 0.5f;
  const dorvek::spectral::Spectrum spectrum = dorvek::spectral::spectrum(mono, dorvek::spectral::kHann, sample_rate);
  api::PortReduction out;
  out.rms = analysis::bounce::stereo_rms(left, right);
  out.peak_amplitude = analysis::bounce::peak(left, right);
  out.spectral_centroid_hz = dorvek::spectral::spectral_centroid(spectrum);
  for (const dorvek::spectral::Peak& p : dorvek::spectral::peaks(spectrum, 5, 0.01f))
    out.peaks.push_back(api::SpectralPeak{p.frequency_hz, p.magnitude});
  return out;
}

// Applies the job's live state on top of the compiled document. The results of muting, selecting
// and launching are ignored, so state that no longer fits the plan does not stop the render; a
// failed compile does.
Served<Plan> compile_target(const agent::RenderJob& job, float sample_rate) {
  DORVEK_ASSERT(job.registry != nullptr && job.target.document != nullptr, "a render job names its registry and document");
  const Document& doc = *job.target.document;
  // The store is filled at the render's own rate before compile_offline is handed it.
  samples::SampleStore store(job.target.samples.storage, sample_rate);
  store.load_document_with(doc, job.target.samples.folder, job.target.samples.library_root, job.registry);
  auto compiled = analysis::bounce::compile_offline(doc, *job.registry, job.target.macros, store, sample_rate);
  if (!compiled) return fail(std::move(compiled.error()));
  Plan& plan = *compiled;
  for (const auto& [node, muted] : job.mutes) (void)seed_muted(plan, node, muted);
  for (const auto& [node, pattern] : job.patterns) (void)select_pattern(plan, node, pattern);
  const float bar = job.transport ? job.transport->bar_beats() : 4.0f;
  for (const Launch& l : job.launches) {
    if (l.target.kind != LaunchTarget::Kind::Node) continue;
    uint32_t pattern = 0;
    // The launch names a pattern while ArmedLaunch takes a slot number, so a pattern without a
    // slot on this node is skipped. The other kinds pass 0.
    if (l.state.kind == LaunchState::Kind::Pattern) {
      const NodeRecord* record = doc.node(l.target.node);
      if (!record) continue;
      const std::optional<uint32_t> slot = record->pattern_slot_of(l.state.pattern);
      if (!slot) continue;
      pattern = *slot;
    }
    const auto armed = ArmedLaunch::resolve(l.target.node, launch_kind_of(l.state), pattern, l.quantize, bar, l.from_top);
    if (armed) (void)launch(plan, *armed);
  }
  return std::move(*compiled);
}

Served<Rendered> render_frames(const agent::RenderJob& job, Plan plan, const FramesRequest& request) {
  const Document& doc = *job.target.document;
  const float rate = request.sample_rate;

  std::vector<Capture> captures;
  // Resolved first, so that a mistyped port fails before time is spent on rendering.
  for (const std::string& text : request.ports) {
    auto port = agent::resolve_port_target(doc, text);
    if (!port) return fail(std::move(port.error()));
    const std::optional<NodeId> owner = doc.port_owner(*port);
    if (!owner) return fail(fmt::format("port {} belongs to no block", port->text()));
    captures.push_back(Capture{text, *owner, *port, {}, {}, std::nullopt});
  }

  Rendered out;
  out.sample_rate = rate;
  size_t note_count = request.notes.size();

  std::optional<GestureRunner> runner;
  if (request.gesture) {
    gesture::CompileContext context;
    context.render = true;
    context.render_frames = request.frames;
    context.document = &doc;
    context.registry = job.registry;
    context.plan = &plan;
    context.macros = plan.macros->values();
    context.sample_rate = rate;
    context.bpm = job.transport ? job.transport->bpm() : 120.0f;
    auto compiled = gesture::compile(context, *request.gesture);
    if (!compiled) return fail(compiled.error().text);
    out.warnings = std::move(compiled->warnings);
    // The gesture's own notes count too, so a gesture that plays notes on a patch without a live
    // voice set is refused below.
    note_count += compiled->notes;
    runner.emplace(static_cast<double>(rate));
    (void)runner->queue(std::make_unique<CompiledGesture>(std::move(compiled->gesture)));
  }

  auto edges = gesture::note_schedule(request.notes, request.streams, 0, rate);
  if (!edges) return fail(std::move(edges.error()));
  if (note_count > 0 && note_inputs(plan) == 0)
    return fail(
        "notes were scheduled but the patch has no note inputs \u2014 add a keyboard and cable its pitch and gate into "
        "the voice");

  // Copies tempo, play state, time signature and position into the plan, so the render starts at
  // the beat where the job's transport stands.
  if (job.transport) {
    Transport& t = *plan.transport;
    t.set_bpm(job.transport->bpm());
    t.set_playing(job.transport->playing());
    const TimeSignature sig = job.transport->time_signature();
    t.set_time_signature(sig.numerator, sig.denominator);
    t.set_beats(job.transport->beats());
  }

  const uint64_t frames = request.frames;
  // With a writer the left and right vectors stay empty, and callers must take levels from the
  // meter.
  if (!request.writer) {
    out.left.reserve(frames);
    out.right.reserve(frames);
  }
  for (Capture& c : captures) {
    c.left.reserve(frames);
    c.right.reserve(frames);
    // Claims the port's slot, so that its module writes it from the first block on.
    (void)port_channels(plan, c.node, c.port, 0, {}, {});
  }

  std::vector<ScoreCursor::Edge> score_edges;
  score_edges.reserve(edges->size());
  for (const NoteEdge& e : *edges) {
    NoteOn note;
    note.note_id = e.id;
    note.velocity = e.velocity;
    note.channel = e.channel;
    note.key = e.key;
    score_edges.push_back(ScoreCursor::Edge{e.frame, e.on, note});
  }
  std::vector<ScoreCursor::Expression> score_expressions;
  score_expressions.reserve(request.expressions.size());
  for (const ExpressionEvent& x : request.expressions)
    score_expressions.push_back(ScoreCursor::Expression{x.frame, x.note, x.destination, x.value});
  ScoreCursor score{score_edges, score_expressions};

  BlockSource source;
  source.score = &score;
  source.gestures = runner ? &*runner : nullptr;
  // A requested limit of 0 is raised to 1, so that a block has at least one frame to advance by.
  if (request.largest_block) source.limit = std::max<uint64_t>(*request.largest_block, 1);
  RenderSink sink(plan, out, request.writer, captures, request.tail_from);
  constexpr uint64_t kHostBuffer = uint64_t{1} << 30;
  // Runs the source in slices of at most 2^30 frames. A render of 2^30 + 100 frames takes two
  // rounds, the second with 100 frames and origin 2^30, which ties the score's frames to the start
  // of the whole render.
  for (uint64_t done = 0; done < frames;) {
    const uint64_t n = std::min(kHostBuffer, frames - done);
    score.origin = done;
    source.run(plan, static_cast<size_t>(n), sink);
    done += n;
  }

  // A writer error is reported ahead of bad samples. After that, one non-finite port fails the
  // whole render, since its reading would mean nothing.
  if (sink.error()) return fail(std::move(*sink.error()));
  if (!out.meter.finite) return fail("render produced non-finite samples (NaN/inf) \u2014 check the patch");
  for (const Capture& c : captures) {
    if (!dorvek::spectral::all_finite(c.left) || !dorvek::spectral::all_finite(c.right))
      return fail(fmt::format("port {} produced non-finite samples (NaN/inf)", c.name));
    api::PortReduction r = reading(c.left, c.right, rate);
    if (c.voices) r.voices = *c.voices;
    out.ports[c.name] = std::move(r);
  }
  return out;
}

Served<Rendered> render_samples(const agent::RenderJob& job, std::optional<uint32_t> sample_rate,
                                std::span<const NoteSpec> notes, const Gesture* gesture, float seconds,
                                std::span<const std::string> ports) {
  const float rate = static_cast<float>(sample_rate.value_or(kDefaultRenderRate));
  // Written as a negated range so that NaN is refused along with zero, negative and too long
  // values.
  if (!(seconds > 0.0f && seconds <= kShortRenderSeconds))
    return fail(fmt::format("seconds must be in (0, {}], got {}", dorvek::serial::display_f32(kShortRenderSeconds),
                            dorvek::serial::display_f32(seconds)));
  auto plan = compile_target(job, rate);
  if (!plan) return dorvek::unexpected(std::move(plan.error()));
  const float product = seconds * rate;
  // At least one frame, however short the length. Half a second at 48000 Hz gives 24000 frames,
  // with no release tail added.
  const uint64_t frames = std::max<uint64_t>(1, analysis::bounce::nearest_frames(static_cast<double>(product)));
  FramesRequest request;
  request.frames = frames;
  request.notes = notes;
  request.sample_rate = rate;
  request.gesture = gesture;
  request.ports = ports;
  return render_frames(job, std::move(*plan), request);
}

}  // namespace vesk::mcp
