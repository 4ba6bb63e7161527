// The offline render core and run: render jobs built by hand over small patches, rendered into
// memory and into files; the files are checked from outside with sox and numpy where they exist.

#include <fmt/format.h>
#include <algorithm>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/text.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "dorvek_testkit/pattern.hpp"
#include "render_rig.hpp"
#include "tools_rig.hpp"
#include "vesk_engine/runtime/launch.hpp"
#include "vesk_library/storage.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_mcp/render/core.hpp"
#include "vesk_mcp/render/run.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::mcp {
namespace {

namespace fs = std::filesystem;
namespace kv = dorvek::kavel;
using testing::score_of;

// A scratch folder of the test, also the storage's home (so the library lives inside it).
struct Scratch {
  fs::path path;
  Scratch() {
    // The counter is shared by every Scratch in the process. Without it two rigs in one test would
    // get the same folder name, and the second would wipe the first one's files on construction.
    static int made = 0;
    // GoogleTest returns null here when no test is running, so a Scratch (and so a JobRig) can be
    // made only while a test runs, not as a global.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = fs::temp_directory_path() / ("vesk_render_" + std::to_string(::getpid()) + "_" + info->test_suite_name() +
                                        "_" + info->name() + "_" + std::to_string(made++));
    // A process that died before its destructor ran may have left a folder of the same name, since
    // pids are reused. Clearing it first means tests that count files or look for missing ones
    // start from an empty folder.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Scratch() { fs::remove_all(path); }
};

// A job over a patch the test builds: `out` the output, fed by whatever the test cables into it.
struct JobRig {
  // Declared first because `storage` is built from its path. Members are destroyed in reverse
  // order, so the folder is deleted only after the storage and the builder are gone.
  Scratch scratch;
  const Registry& reg = nodes::shared_registry();
  GraphBuilder b{reg};
  storage::Storage storage{std::make_shared<storage::Fs>(scratch.path)};
  // Added while the rig is being constructed, so `b` has to stay declared above it.
  NodeId out = *b.add("audio_out");

  // The node must exist and `name` must be one of its controls: both lookups are dereferenced
  // without a check.
  ParamRef knob(NodeId node, std::string_view name) const {
    return ParamRef{node, ControlId{*reg.control_named(*b.doc().node(node), name)}};
  }
  // `kind` at `hz` through a gain of `level` into the output.
  NodeId tone(std::string_view kind, float level, float hz = 440) {
    // The oscillator is returned rather than the gain, so that a test can rename it, mute it or
    // read its port. With the default level of the callers' sine, 1, the output peaks at 1.0,
    // which is 0 dB.
    const NodeId osc = *b.add(kind);
    const NodeId gain = *b.add("gain");
    // (false: the value was already so)
    (void)b.set_param(knob(osc, kind == "lfo" ? "rate" : "pitch"), hz);
    if (kind == "lfo") (void)b.set_param(knob(osc, "shape"), 3);  // a square, ±1
    (void)b.set_param(knob(gain, "level"), level);
    // The result of set_param is dropped above because false may just mean "unchanged", so the
    // stored level is read back to prove that the gain really has it.
    EXPECT_EQ(b.doc().node(gain)->param(knob(gain, "level").control), level);
    EXPECT_TRUE(b.connect_in(kRootId, {osc, "out"}, {gain, "in"}));
    EXPECT_TRUE(b.connect_in(kRootId, {gain, "out"}, {out, "in"}));
    return osc;
  }
  // A keyboard playing a sine per voice into the output.
  NodeId keyboard() {
    // Only the pitch is cabled and the gate goes nowhere, so no envelope shapes these notes. The
    // test that needs a release builds its own voice with an adsr_env.
    const NodeId kb = *b.add("keyboard");
    const NodeId osc = *b.add("sine_osc");
    const NodeId sum = *b.add("voice_sum");
    EXPECT_TRUE(b.connect_in(kRootId, {kb, "pitch"}, {osc, "pitch"}));
    EXPECT_TRUE(b.connect_in(kRootId, {osc, "out"}, {sum, "in"}));
    EXPECT_TRUE(b.connect_in(kRootId, {sum, "out"}, {out, "in"}));
    return kb;
  }
  // The document is copied when this is called, so edits made through `b` afterwards don't reach a
  // job that already exists: build the patch first, then ask for the job. Each call also makes a
  // new transport, so a tempo set on one job isn't seen by the next.
  agent::RenderJob job() const {
    agent::RenderJob j{.target = {.samples = {.storage = storage}}};
    j.target.document = std::make_shared<const Document>(b.doc());
    j.registry = &reg;
    j.transport = std::make_shared<Transport>();
    return j;
  }
  // Asks the library for its folder instead of spelling the path out, so the expected paths follow
  // the library's own layout. The storage must have a library, as the result is dereferenced
  // unchecked.
  fs::path renders() const { return userlib::UserLibrary::open(storage)->renders(); }
};

// Runs a shell command and gives back its standard output. The exit status is dropped and a pipe
// that can't be opened gives an empty string, so a failed command shows up as text that doesn't
// match what the test expects.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}
// `command -v` exits with 0 when the shell can find the tool. The name is pasted in unquoted, so
// pass plain literals.
bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// `soxi -{flag}` of a file, trimmed. (Debian's sox warns of a "missing extended part of fmt chunk"
// on every extensible float file, its own included: the warning on standard error is left out.)
std::string soxi(const fs::path& file, char flag) {
  // The single quotes keep spaces in the path together, but a path that itself has a single quote
  // would break the command. Trimming matters because soxi ends its answer with a newline and
  // callers compare the whole string.
  std::string s = run(std::string("soxi -") + flag + " '" + file.string() + "' 2>/dev/null");
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}
// `sox f -n stats`: the overall "Pk lev dB" and "RMS lev dB".
std::pair<double, double> sox_levels(const fs::path& file) {
  const std::string s = run("sox '" + file.string() + "' -n stats 2>&1");  // stats go to standard error
  // Both start as NaN, so if sox prints no such line the caller's EXPECT_NEAR fails, as no
  // comparison with NaN holds.
  double pk = NAN, rms = NAN;
  // For a stereo file sox prints the columns Overall, Left and Right. The pattern takes the first
  // number after the label, which is the overall one. Digital silence is printed as -inf, hence
  // the second alternative.
  if (auto m = dorvek::testkit::regex_search(s, R"(Pk lev dB\s+(-?[0-9.]+|-inf))")) pk = (*m)[1] == "-inf" ? -INFINITY : std::stod((*m)[1]);
  if (auto m = dorvek::testkit::regex_search(s, R"(RMS lev dB\s+(-?[0-9.]+|-inf))")) rms = (*m)[1] == "-inf" ? -INFINITY : std::stod((*m)[1]);
  return {pk, rms};
}

// Passing a tempo by default keeps the "tempo_bpm was not given" warning out of tests that expect
// no warnings, and makes a beat half a second. Pass nullopt to fall back to the transport's tempo.
// The output format is left at its default, a file, so tests that want no file set WavBase64.
RenderAudioArgs args_of(std::string_view kavel, std::optional<double> tempo = 120) {
  RenderAudioArgs a;
  a.kavel = score_of(kavel);
  a.tempo_bpm = tempo;
  return a;
}

// ---- The core ------------------------------------------------------------------------------

TEST(RenderCore, NotesNeedANoteInput) {
  JobRig rig;
  rig.tone("sine_osc", 1);
  const std::vector<NoteSpec> notes{{60, std::nullopt, 0, 0.1f}};
  auto refused = render_samples(rig.job(), std::nullopt, notes, nullptr, 0.5f, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "notes were scheduled but the patch has no note inputs \u2014 add a keyboard and cable its pitch and gate "
            "into the voice");
  // A gesture's own notes need one too.
  Gesture g;
  g.notes = notes;
  // The plain notes are empty here, so the refusal can come only from the gesture.
  auto gestured = render_samples(rig.job(), std::nullopt, {}, &g, 0.5f, {});
  ASSERT_FALSE(gestured);
  EXPECT_EQ(gestured.error().message, refused.error().message);
  // The same patch renders once nothing is scheduled, which shows that the notes caused the
  // refusals and not the patch. Half a second at 48 kHz is 24,000 frames, with no release tail
  // added at this level.
  auto plain = render_samples(rig.job(), std::nullopt, {}, nullptr, 0.5f, {});
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->left.size(), 24000u);

  JobRig keys;
  keys.keyboard();
  auto played = render_samples(keys.job(), std::nullopt, notes, nullptr, 0.5f, {});
  ASSERT_TRUE(played) << played.error().message;
  EXPECT_GT(played->meter.peak, 0.1f);
}

TEST(RenderCore, LengthsOfAShortRender) {
  JobRig rig;
  rig.tone("sine_osc", 1);
  // 60 s is the longest length allowed, and 60 × 48,000 is 2,880,000 frames. 0.00001 s is 0.48 of
  // a frame and still renders one, so a positive length never gives an empty result.
  const std::pair<float, uint64_t> lengths[] = {{60.0f, 2'880'000}, {0.00001f, 1}, {2.5f, 120'000}};
  for (auto [seconds, frames] : lengths) {
    auto r = render_samples(rig.job(), std::nullopt, {}, nullptr, seconds, {});
    ASSERT_TRUE(r) << seconds << ": " << r.error().message;
    EXPECT_EQ(r->meter.frames, frames) << seconds;
    EXPECT_EQ(r->left.size(), frames) << seconds;
    EXPECT_EQ(r->sample_rate, 48000.0f);
  }
  // Zero is outside the range while 60 is inside it. NaN needs its own case because it compares
  // false with everything, so a check of the form "too small or too large" would let it through.
  const std::pair<float, std::string> refused[] = {{60.001f, "60.001"}, {0.0f, "0"}, {-1.0f, "-1"},
                                                   {NAN, "NaN"},        {INFINITY, "inf"}};
  for (const auto& [seconds, shown] : refused) {
    auto r = render_samples(rig.job(), std::nullopt, {}, nullptr, seconds, {});
    ASSERT_FALSE(r) << shown;
    EXPECT_EQ(r.error().message, "seconds must be in (0, 60], got " + shown);
  }
  // The length follows the requested rate: 0.5 s at 96 kHz is 48,000 frames, twice what the
  // default rate gives.
  auto fast = render_samples(rig.job(), 96000, {}, nullptr, 0.5f, {});
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->left.size(), 48000u);
  auto off_range = render_samples(rig.job(), 4000, {}, nullptr, 0.5f, {});
  ASSERT_FALSE(off_range);
  EXPECT_EQ(off_range.error().message, "sample_rate must be in [8000, 192000], got 4000");
}

TEST(RenderCore, AFailingWriterStopsWritingButTheRenderRunsOn) {
  JobRig rig;
  rig.tone("sine_osc", 1);
  const agent::RenderJob job = rig.job();
  int calls = 0;
  // Returning a string reports a failure and nullopt asks for more. The third call fails, well
  // before the end: 4,096 frames come in 8 blocks when no smaller limit is set.
  const BlockWriter writer = [&calls](std::span<const float>, std::span<const float>) -> std::optional<std::string> {
    ++calls;
    if (calls == 3) return std::string("disk full");
    return std::nullopt;
  };
  auto plan = compile_target(job, 48000);
  ASSERT_TRUE(plan);
  FramesRequest request;
  request.frames = 4096;
  // The request holds only a pointer, so the writer has to outlive the render_frames call.
  request.writer = &writer;
  Rendered seen;
  auto r = render_frames(job, std::move(*plan), request);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "disk full");
  EXPECT_EQ(calls, 3);  // nothing is handed over after the first error

  // Without a failure the same writer sees every block, and a largest block of 0 or 1 is one frame.
  for (auto [limit, blocks] : {std::pair<std::optional<uint64_t>, int>{std::nullopt, 8}, {0, 4096}, {1, 4096}, {100, 41}}) {
    // With no limit the blocks are 512 frames, and 4,096 / 512 = 8. A limit of 100 gives 40 full
    // blocks and a last one of 96 frames, so 41: the last block is shortened, not padded, which
    // the frame total below confirms.
    int count = 0;
    uint64_t seen_frames = 0;
    const BlockWriter counter = [&](std::span<const float> l, std::span<const float>) -> std::optional<std::string> {
      ++count;
      seen_frames += l.size();
      return std::nullopt;
    };
    // render_frames takes its plan by move, so every turn compiles a new one.
    auto p = compile_target(job, 48000);
    // `counter` lives for one turn of the loop, so the pointer has to be set again each time. The
    // one left from the turn before no longer points at a live writer.
    request.writer = &counter;
    request.largest_block = limit;
    auto done = render_frames(job, std::move(*p), request);
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(count, blocks);
    EXPECT_EQ(seen_frames, 4096u);
    EXPECT_EQ(done->meter.frames, 4096u);
    // The frames went to the writer and none were kept in the result, though the meter still
    // counted them all.
    EXPECT_TRUE(done->left.empty());
  }
}

TEST(RenderCore, PortsAreMeasuredByTheirNames) {
  JobRig rig;
  const NodeId osc = rig.tone("sine_osc", 1);
  // The rename has to come before rig.job(), which copies the document with the names it has at
  // that moment.
  ASSERT_TRUE(rig.b.apply(cmd::Rename{osc, "lead"}));
  // One port asked for three times: twice by its new name and once by the node's id. The repeated
  // name folds into one reading, but the id form keeps its own entry, because readings are keyed
  // by the text that was asked for.
  const std::vector<std::string> ports{"lead.out", "lead.out", osc.text() + ".out"};
  auto r = render_samples(rig.job(), std::nullopt, {}, nullptr, 0.25f, ports);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->ports.size(), 2u);  // one reading per name
  const api::PortReduction& lead = r->ports.at("lead.out");
  EXPECT_NEAR(lead.peak_amplitude, 1.0f, 0.01f);
  // The RMS of a sine is its peak divided by √2, so about 0.707 for a peak of 1.
  EXPECT_NEAR(lead.rms, std::sqrt(0.5f), 0.01f);
  ASSERT_FALSE(lead.peaks.empty());
  EXPECT_NEAR(lead.peaks[0].freq_hz, 440.0f, 5.0f);
  EXPECT_NEAR(lead.spectral_centroid_hz, 440.0f, 50.0f);
  EXPECT_FALSE(lead.voices);

  auto unknown = render_samples(rig.job(), std::nullopt, {}, nullptr, 0.25f, std::vector<std::string>{"nothing.out"});
  ASSERT_FALSE(unknown);

  // A port carrying a NaN fails by the name it was asked by, though the output stays finite.
  JobRig nan;
  nan.tone("sine_osc", 1);
  // The bias is cabled to nothing, so its NaN can't reach the output. Only the request to measure
  // its port makes the render fail.
  const NodeId bad = *nan.b.add("bias");
  // The NaN is written straight into a copy of the document, past the builder's set_param, and the
  // job is then pointed at that copy. The patch in the builder stays as it was.
  Document doc = nan.b.doc();
  for (ParamValue& p : doc.nodes.at(bad).params) p.value = NAN;
  agent::RenderJob job = nan.job();
  job.target.document = std::make_shared<const Document>(doc);
  auto poisoned = render_samples(job, std::nullopt, {}, nullptr, 0.1f, std::vector<std::string>{bad.text() + ".out"});
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().message, "port " + bad.text() + ".out produced non-finite samples (NaN/inf)");
}

TEST(RenderCore, LaunchesOfTagsAndMissingPatternsChangeNothing) {
  JobRig rig;
  const NodeId osc = rig.tone("sine_osc", 1);
  agent::RenderJob job = rig.job();
  // No node here was given the tag "drums", and the oscillator was given no pattern called
  // "verse". Neither launch finds anything to act on, so the tone has to come out at full level.
  job.launches = {Launch{LaunchTarget::of_tag("drums"), LaunchState::off(), {}, false},
                  Launch{LaunchTarget::of_node(osc), LaunchState::select("verse"), {}, false}};
  auto r = render_samples(job, std::nullopt, {}, nullptr, 0.1f, {});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_GT(r->meter.peak, 0.9f);
  // A mute of the running patch carries over.
  job.mutes = {{osc, true}};
  // The launches are still in the job, so this also shows that the mute works alongside them.
  auto muted = render_samples(job, std::nullopt, {}, nullptr, 0.1f, {});
  ASSERT_TRUE(muted);
  EXPECT_LT(muted->meter.peak, 1e-6f);
}

TEST(RenderCore, TheLoopAllocatesTheSameForAnyLength) {
  JobRig rig;
  rig.tone("sine_osc", 1);
  const agent::RenderJob job = rig.job();
  const auto allocations = [&job](uint64_t frames) {
    // Compiled before the count is taken, so only what render_frames itself allocates is compared.
    auto plan = compile_target(job, 48000);
    EXPECT_TRUE(plan);
    // A writer that drops its input keeps the samples out of memory. A result that held them would
    // need more memory for a longer render and blur the comparison.
    const BlockWriter writer = [](std::span<const float>, std::span<const float>) -> std::optional<std::string> {
      return std::nullopt;
    };
    FramesRequest request;
    request.frames = frames;
    request.writer = &writer;
    const size_t before = dorvek::testkit::thread_allocations();
    auto r = render_frames(job, std::move(*plan), request);
    EXPECT_TRUE(r);
    return dorvek::testkit::thread_allocations() - before;
  };
  // 480,000 frames against 2,880,000, or 938 blocks of 512 against 5,625. A single allocation per
  // block would set the two counts thousands apart, while a fixed setup cost cancels out.
  EXPECT_EQ(allocations(48000 * 10), allocations(48000 * 60));
}

// ---- The run -------------------------------------------------------------------------------

TEST(RenderRun, FourBeatsInline) {
  JobRig rig;
  rig.tone("sine_osc", 1);
  RenderAudioArgs args = args_of(R"({"duration_beats": 4})");
  args.output_format = kv::OutputFormat::WavBase64;
  auto r = render_audio(rig.job(), args);
  ASSERT_TRUE(r) << r.error().message;
  // Four beats at 120 BPM are 2 s, and the run adds a release tail of 1 s: 3 × 48,000 = 144,000
  // frames.
  EXPECT_EQ(r->frames, 144000u);
  EXPECT_EQ(r->duration_s, 3.0);
  EXPECT_EQ(r->channels, 2u);
  EXPECT_EQ(r->sample_rate, 48000u);
  EXPECT_FALSE(r->file_path);
  ASSERT_TRUE(r->wav_base64);
  // The WAV has 68 bytes of header and 8 bytes per frame (two channels of 32-bit floats),
  // 1,152,068 in all. Base64 turns each started group of 3 bytes into 4 characters, and adding 2
  // before dividing rounds up: 384,023 groups, 1,536,092 characters.
  EXPECT_EQ(r->wav_base64->size(), (68 + 144000 * 8 + 2) / 3 * 4);
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_NEAR(r->peak_db, 0.0, 0.05);
  EXPECT_FALSE(r->is_silent);
}

// A note whose release runs past the fixed tail: the file stops while the release still falls, and
// the warnings say so; a short release, and a drone that keeps one level (above), say nothing.
TEST(RenderRun, AReleaseCutShortByTheTailIsWarned) {
  for (const float release : {3.0f, 0.1f}) {
    JobRig rig;
    const NodeId kb = *rig.b.add("keyboard");
    const NodeId osc = *rig.b.add("sine_osc");
    const NodeId env = *rig.b.add("adsr_env");
    const NodeId sum = *rig.b.add("voice_sum");
    EXPECT_TRUE(rig.b.connect_in(kRootId, {kb, "pitch"}, {osc, "pitch"}));
    // The gate drives the envelope here, so the voice goes on sounding after the note ends for as
    // long as the release lasts.
    EXPECT_TRUE(rig.b.connect_in(kRootId, {kb, "gate"}, {env, "gate"}));
    EXPECT_TRUE(rig.b.connect_in(kRootId, {osc, "out"}, {env, "in"}));
    EXPECT_TRUE(rig.b.connect_in(kRootId, {env, "out"}, {sum, "in"}));
    EXPECT_TRUE(rig.b.connect_in(kRootId, {sum, "out"}, {rig.out, "in"}));
    (void)rig.b.set_param(rig.knob(env, "release"), release);
    // Two beats are 1 s and the tail ends the file at 2 s. A 3 s release can't finish inside that
    // wherever it starts, while one of 0.1 s fits in the tail.
    RenderAudioArgs args = args_of(R"({"notes": [[0, 69, 1]], "duration_beats": 2})");
    args.output_format = kv::OutputFormat::WavBase64;
    auto r = render_audio(rig.job(), args);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->frames, 96000u);
    // The level in the middle of the message depends on the render, so the warning is found by its
    // beginning and checked by its end.
    const auto cut = std::find_if(r->warnings.begin(), r->warnings.end(),
                                  [](const std::string& w) { return w.starts_with("the render ends while"); });
    if (release > 1.0f) {
      // This has to be an ASSERT, as the next check dereferences `cut`.
      ASSERT_NE(cut, r->warnings.end()) << "no warning for a release cut short";
      EXPECT_TRUE(cut->ends_with(
          " dB in its last frames, after the 1 s release tail), so the file ends in a click \u2014 render more beats "
          "(a longer duration_beats), or shorten the release"))
          << *cut;
    } else {
      // GoogleTest evaluates the streamed `*cut` only when the check fails, and then `cut` does
      // point at a warning.
      EXPECT_EQ(cut, r->warnings.end()) << *cut;
    }
  }
}

TEST(RenderRun, WarningsForTempoAndBlockSize) {
  JobRig rig;
  rig.tone("sine_osc", 1);
  agent::RenderJob job = rig.job();
  RenderAudioArgs args = args_of(R"({"duration_beats": 1})", std::nullopt);
  args.output_format = kv::OutputFormat::WavBase64;
  auto r = render_audio(job, args);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_EQ(r->warnings[0],
            "tempo_bpm was not given, so beats were resolved against the transport's 120 BPM \u2014 quelm, which has "
            "no transport, would have used 120. Pass tempo_bpm to make a render reproducible.");
  // The job shares its transport, so the next render sees the new tempo. It is stored as a float
  // and printed with a double's digits, which is why 97.3 reads 97.30000305175781 in the warning.
  job.transport->set_bpm(97.3f);
  r = render_audio(job, args);
  ASSERT_TRUE(r);
  EXPECT_NE(r->warnings[0].find("the transport's 97.30000305175781 BPM"), std::string::npos) << r->warnings[0];

  // The engine accepts 1 to 512. Both ends are covered: 512 passes silently, 513 is brought down
  // to 512, and 0 is brought up to 1.
  const std::pair<uint64_t, std::optional<std::string>> blocks[] = {
      {512, std::nullopt},
      {513, "block_size 513 was clamped to the engine's 512; it changes control-rate granularity only, never the schedule"},
      {0, "block_size 0 was clamped to the engine's 1; it changes control-rate granularity only, never the schedule"},
      {64, std::nullopt}};
  for (const auto& [size, warning] : blocks) {
    RenderAudioArgs a = args_of(R"({"duration_beats": 1})");
    a.output_format = kv::OutputFormat::WavBase64;
    a.block_size = size;
    auto b = render_audio(job, a);
    ASSERT_TRUE(b) << b.error().message;
    if (warning) EXPECT_EQ(b->warnings, std::vector<std::string>{*warning});
    else EXPECT_TRUE(b->warnings.empty()) << size;
  }
  // A tempo below 1 is 1, without a warning: one beat is a minute.
  RenderAudioArgs slow = args_of(R"({"duration_beats": 1})", 0.5);
  slow.output_format = kv::OutputFormat::WavBase64;
  auto s = render_audio(job, slow);
  ASSERT_TRUE(s) << s.error().message;
  // At 1 BPM the beat lasts 60 s and the tail makes it 61 s. It is still allowed inline, so the 60
  // s limit is measured on the score without its tail.
  EXPECT_EQ(s->frames, 48000u + 60u * 48000u);
  EXPECT_TRUE(s->warnings.empty());
}

TEST(RenderRun, LongScoresGoToFilesAndFailuresCarryNoWarnings) {
  JobRig rig;
  rig.tone("sine_osc", 1);
  // No tempo is given, so a successful render would carry the tempo warning. The refusal below
  // must match its message exactly, without that warning mixed in.
  RenderAudioArgs args = args_of(R"({"duration_beats": 122})", std::nullopt);  // 61 s
  args.output_format = kv::OutputFormat::WavBase64;
  auto refused = render_audio(rig.job(), args);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "the kavel is 61.0 s, and output_format \"wav_base64\" carries the audio inside the result, which holds at "
            "most 60 s \u2014 use output_format \"file\" (the default), which writes up to 900 s to disk");
  args.output_format = kv::OutputFormat::File;
  args.output_path = "long";
  auto file = render_audio(rig.job(), args);
  ASSERT_TRUE(file) << file.error().message;
  // 61 s of score and the 1 s tail.
  EXPECT_EQ(file->frames, 62u * 48000u);
  EXPECT_EQ(file->file_path, (rig.renders() / "long.wav").string());
  // The float header of 68 bytes, then 2,976,000 frames of 8 bytes: 23,808,068 bytes.
  EXPECT_EQ(fs::file_size(*file->file_path), 68u + 62u * 48000u * 8u);
}

TEST(RenderRun, LevelsOfSilenceAndOfAFullScaleSquare) {
  JobRig quiet;
  const NodeId q = quiet.tone("sine_osc", 0);
  (void)q;
  RenderAudioArgs args = args_of(R"({"duration_beats": 2})");
  args.output_format = kv::OutputFormat::WavBase64;
  auto silent = render_audio(quiet.job(), args);
  ASSERT_TRUE(silent) << silent.error().message;
  // Silence has a level of minus infinity in decibels, so the result reports a floor of -120
  // instead. The linear values below are exactly 0.
  EXPECT_EQ(silent->peak_db, -120.0);
  EXPECT_EQ(silent->rms_db, -120.0);
  EXPECT_TRUE(silent->is_silent);
  EXPECT_EQ(silent->rms, 0.0f);
  EXPECT_EQ(silent->peak_amplitude, 0.0f);

  JobRig loud;
  // A square of ±1 has the same peak and RMS, so both levels should be 0 dB, where a sine would
  // read about -3 dB for its RMS. The RMS gets a small tolerance and the peak none.
  loud.tone("lfo", 1, 100);
  auto square = render_audio(loud.job(), args);
  ASSERT_TRUE(square) << square.error().message;
  EXPECT_EQ(square->peak_amplitude, 1.0f);
  EXPECT_EQ(square->peak_db, 0.0);
  EXPECT_NEAR(square->rms_db, 0.0, 0.05);
  EXPECT_FALSE(square->is_silent);
}

TEST(RenderRun, WhereFilesGo) {
  JobRig rig;
  rig.tone("sine_osc", 1);
  const agent::RenderJob job = rig.job();
  RenderAudioArgs args = args_of(R"({"duration_beats": 1})");
  // Changes the shared `args` on every call, so the path from one call never carries over to the
  // next. Refusals are passed on so that the test can read their message.
  const auto path_of = [&](std::optional<std::string> output) -> agent::Served<std::string> {
    args.output_path = std::move(output);
    auto r = render_audio(job, args);
    if (!r) return dorvek::unexpected(r.error());
    return *r->file_path;
  };
  // A bare name gets ".wav" added, a name that has it already isn't given a second one, and a
  // missing subfolder such as "takes" is made on the way.
  EXPECT_EQ(*path_of("sketch"), (rig.renders() / "sketch.wav").string());
  EXPECT_EQ(*path_of("takes/one"), (rig.renders() / "takes" / "one.wav").string());
  EXPECT_EQ(*path_of("out.wav"), (rig.renders() / "out.wav").string());
  const std::string inside = (rig.renders() / "deep" / "x.wav").string();
  EXPECT_EQ(*path_of(inside), inside);
  // Four ways of being outside: an absolute path elsewhere, one that begins with the renders
  // folder but climbs out through "..", one relative to the working directory, and one in the
  // library's home but not under its renders.
  for (const std::string& outside : {std::string("/etc/passwd"), (rig.renders() / ".." / "escape.wav").string(),
                                    std::string("./here.wav"), (rig.scratch.path / "x.wav").string()}) {
    auto r = path_of(outside);
    ASSERT_FALSE(r) << outside;
    EXPECT_EQ(r.error().message, "output_path " + dorvek::serial::debug_str(outside) +
                                     " is outside the renders folder \u2014 give a name, or a path under " +
                                     rig.renders().string());
  }
  EXPECT_FALSE(fs::exists(rig.scratch.path / "x.wav"));

  // Fresh paths: the private folder, counted up.
  auto first = path_of(std::nullopt);
  auto second = path_of(std::nullopt);
  ASSERT_TRUE(first && second);
  // This folder is looked up without the rig's storage, so it isn't tied to the scratch folder,
  // and the test removes its files by hand.
  const fs::path folder = *private_render_folder();
  EXPECT_EQ(fs::path(*first).parent_path(), folder);
  const auto m1 = dorvek::testkit::regex_match(*first, R"(.*/vesk-render-(\d+)-(\d+)\.wav)");
  const auto m2 = dorvek::testkit::regex_match(*second, R"(.*/vesk-render-(\d+)-(\d+)\.wav)");
  ASSERT_TRUE(m1 && m2);
  EXPECT_EQ((*m1)[1], std::to_string(::getpid()));
  // The number goes up by one per fresh path, so no other render may ask for one between the two
  // calls.
  EXPECT_EQ(std::stoull((*m2)[2]), std::stoull((*m1)[2]) + 1);
  struct stat st {};
  // lstat reports on the folder itself, where stat would follow a link. The mask 07777 covers the
  // special bits too, so the mode must be exactly read, write and search for the owner.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A path inside the private folder is taken.
  const std::string mine = (folder / "mine.wav").string();
  EXPECT_EQ(*path_of(mine), mine);
  fs::remove(*first);
  fs::remove(*second);
  fs::remove(mine);

  // A link planted where the next render lands is replaced, never written through.
  const fs::path victim = rig.scratch.path / "victim.txt";
  std::ofstream(victim) << "keep";
  // Predicts the next fresh name from the last number. The render to "mine.wav" in between named
  // its own path and used up no number, or this guess would be one short.
  const fs::path next = folder / fmt::format("vesk-render-{}-{}.wav", ::getpid(), std::stoull((*m2)[2]) + 1);
  fs::create_symlink(victim, next);
  auto planted = path_of(std::nullopt);
  ASSERT_TRUE(planted) << planted.error().message;
  EXPECT_EQ(*planted, next.string());
  EXPECT_FALSE(fs::is_symlink(next));
  std::ifstream in(victim);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
  fs::remove(next);
}

TEST(RenderRun, WithoutALibraryANameIsARelativePath) {
  Scratch cwd;
  // The working directory belongs to the whole process, so it has to be put back on every way out.
  // Otherwise later tests would run in a folder that `cwd` deletes when this test ends.
  const fs::path was = fs::current_path();
  fs::current_path(cwd.path);
  JobRig rig;
  rig.tone("sine_osc", 1);
  agent::RenderJob job = rig.job();
  // A storage that finds no library: its platform folders are unknown and VESK_LIBRARY is unset.
  struct NoHome final : storage::Fs {
    std::optional<fs::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
  };
  job.target.samples.storage = storage::Storage(std::make_shared<NoHome>());
  if (userlib::UserLibrary::open(job.target.samples.storage)) {
    fs::current_path(was);
    GTEST_SKIP() << "VESK_LIBRARY names a library for every storage here";
  }
  RenderAudioArgs args = args_of(R"({"duration_beats": 1})");
  args.output_path = "sketch";
  auto r = render_audio(job, args);
  // Restored before the first ASSERT, because a failing ASSERT returns from the test at once.
  fs::current_path(was);
  ASSERT_TRUE(r) << r.error().message;
  // The name is used just as given: no ".wav" is added when there is no renders folder to put it
  // in.
  EXPECT_EQ(r->file_path, "sketch");
  EXPECT_TRUE(fs::exists(cwd.path / "sketch"));
  EXPECT_EQ(r->warnings, std::vector<std::string>{
                             "output_path \"sketch\" is a name, which means the library's renders folder \u2014 but "
                             "no library root is configured, so it was written as a relative path instead"});
}

TEST(RenderRun, AFailedRenderKeepsTheFileThatWasThere) {
  JobRig rig;
  rig.keyboard();
  const fs::path target = rig.renders() / "keep.wav";
  // No render has run yet to create the folder, so the test makes it before placing the old file.
  fs::create_directories(target.parent_path());
  std::ofstream(target) << "old";
  // A note key above 127 in a raw gesture is refused by the scheduler after the file was begun:
  // here a NaN in the output fails the render instead.
  JobRig nan;
  const NodeId bad = *nan.b.add("bias");
  // Unlike the port test above, the NaN is cabled into the output, so the render itself fails.
  ASSERT_TRUE(nan.b.connect_in(kRootId, {bad, "out"}, {nan.out, "in"}));
  Document doc = nan.b.doc();
  for (ParamValue& p : doc.nodes.at(bad).params) p.value = NAN;
  agent::RenderJob job = nan.job();
  job.target.document = std::make_shared<const Document>(doc);
  // Points the failing job at the other rig's library, so that "keep" means the file placed above.
  // With its own storage it would never come near it.
  job.target.samples.storage = rig.storage;
  RenderAudioArgs args = args_of(R"({"duration_beats": 1})");
  args.output_path = "keep";
  auto r = render_audio(job, args);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "render produced non-finite samples (NaN/inf) \u2014 check the patch");
  std::ifstream in(target);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "old");
  // The old file is the only entry left, so the failed render also cleaned up whatever it had
  // begun beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST(RenderRun, ListenAndAnalyze) {
  JobRig rig;
  rig.tone("sine_osc", 0.5f);
  const agent::RenderJob job = rig.job();
  auto too_long = listen(job, {}, nullptr, 20.5f, {});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message,
            "seconds must be in (0, 20] for listen (the audio is embedded in the tool result \u2014 use render for "
            "longer takes), got 20.5");
  // The upper limit is inclusive, so 20 s is accepted where 20.5 was not.
  auto heard = listen(job, {}, nullptr, 20.0f, {});
  ASSERT_TRUE(heard) << heard.error().message;
  EXPECT_EQ(heard->duration_seconds, 20.0f);
  EXPECT_EQ(heard->sample_rate, 48000.0f);
  // A listen carries 16-bit samples: 44 bytes of header and 960,000 frames of 4 bytes, 3,840,044
  // bytes or 5,120,060 characters. There is no release tail, so 20 s stay 20 s.
  EXPECT_EQ(heard->wav_base64.size(), (44 + 960000 * 4 + 2) / 3 * 4);
  EXPECT_NEAR(heard->peak_amplitude, 0.5f, 0.01f);
  ASSERT_FALSE(heard->peaks.empty());
  EXPECT_NEAR(heard->peaks[0].freq_hz, 440.0f, 1.0f);

  const std::vector<float> freqs{440.0f, 1000.0f};
  auto measured = analyze(job, freqs, std::nullopt, {}, nullptr, 1.0f);
  ASSERT_TRUE(measured) << measured.error().message;
  ASSERT_EQ(measured->tones.size(), 2u);
  EXPECT_EQ(measured->tones[0].frequency, 440.0f);
  EXPECT_NEAR(measured->tones[0].amplitude, 0.5f, 0.005f);
  // Nothing in the patch plays at 1000 Hz, so that reading shows how little of the 440 Hz tone
  // leaks into another frequency.
  EXPECT_LT(measured->tones[1].amplitude, 0.005f);
  EXPECT_NEAR(measured->peak_amplitude, 0.5f, 0.01f);
  // analyze returns only numbers, and its limit is 60 s like render_samples, not the 20 s of
  // listen.
  auto refused = analyze(job, freqs, std::nullopt, {}, nullptr, 61.0f);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "seconds must be in (0, 60], got 61");
}

// ---- The tools ----------------------------------------------------------------------------

TEST(RenderTools, RenderOffTheLockAndLeaveTheSessionAlone) {
  tools_rig::GridRig rig;
  const NodeId osc = rig.add("sine_osc");
  const NodeId out = rig.add("audio_out");
  {
    // The guard lives only for this block, so the test no longer holds the document when the tools
    // run.
    auto guard = rig.host->document();
    ASSERT_TRUE(guard->builder_mut().connect_in(kRootId, {osc, "out"}, {out, "in"}));
  }
  // Recording is on so that an edit made by a tool could show up in the journal. The empty list at
  // the end would mean little otherwise.
  rig.service().journal.recording = true;
  // The whole document as text, compared again after the last call, so a change to any serialized
  // part of the patch is noticed. The refused calls are covered too.
  const std::string before = dorvek::serial::to_json_text(rig.doc());
  const size_t position = rig.position();

  api::VeskApiRenderAudioParams args;
  args.kavel = score_of(R"({"duration_beats": 2})");
  args.tempo_bpm = 120;
  args.output_format = kv::OutputFormat::WavBase64;
  auto r = rig.run<kv::RenderAudioResponse>([&](SharedGrid& g, auto done) { g.render_audio(args, done); });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->frames, 96000u);
  EXPECT_NEAR(r->peak_db, 0.0, 0.05);

  args.instance = "Default";
  auto refused = rig.run<kv::RenderAudioResponse>([&](SharedGrid& g, auto done) { g.render_audio(args, done); });
  ASSERT_FALSE(refused);
  // rfind with position 0 can match only at the start, so this checks the beginning of the message
  // and leaves the rest open. The two nodes are the oscillator and the output.
  EXPECT_EQ(refused.error().message.rfind("no instance \"Default\" \u2014 the loaded patch (2 node(s))", 0), 0u);

  api::VeskApiListenParams heard;
  heard.seconds = 0.25f;
  auto l = rig.run<api::ListenView>([&](SharedGrid& g, auto done) { g.listen(heard, done); });
  ASSERT_TRUE(l) << l.error().message;
  EXPECT_EQ(l->duration_seconds, 0.25f);
  heard.seconds = 20.5f;
  auto long_take = rig.run<api::ListenView>([&](SharedGrid& g, auto done) { g.listen(heard, done); });
  ASSERT_FALSE(long_take);
  EXPECT_NE(long_take.error().message.find("got 20.5"), std::string::npos);

  api::VeskApiAnalyzeParams measured;
  measured.seconds = 0.5f;
  measured.frequencies = {440.0f};
  auto a = rig.run<api::AnalyzeResult>([&](SharedGrid& g, auto done) { g.analyze(measured, done); });
  ASSERT_TRUE(a) << a.error().message;
  // The oscillator is cabled straight to the output without a gain, so the amplitude is 1 here and
  // not 0.5.
  EXPECT_NEAR(a->tones.at(0).amplitude, 1.0f, 0.01f);

  EXPECT_EQ(dorvek::serial::to_json_text(rig.doc()), before);
  EXPECT_EQ(rig.position(), position);
  EXPECT_TRUE(rig.service().journal.entries.empty());
}

// ---- From outside --------------------------------------------------------------------------

TEST(RenderOutside, SoxReadsWhatWasWritten) {
  if (!have("sox") || !have("soxi") || !have("base64")) GTEST_SKIP() << "sox, soxi or base64 is missing (apt install sox)";
  JobRig rig;
  rig.tone("sine_osc", 0.5f);
  const agent::RenderJob job = rig.job();
  for (uint32_t rate : {48000u, 96000u}) {
    // Three beats and the tail make 2.5 s: 120,000 frames at 48 kHz and 240,000 at 96 kHz.
    RenderAudioArgs args = args_of(R"({"duration_beats": 3})");
    args.sample_rate = rate;
    args.output_path = "sox-" + std::to_string(rate);
    auto r = render_audio(job, args);
    ASSERT_TRUE(r) << r.error().message;
    const fs::path file = *r->file_path;
    EXPECT_EQ(soxi(file, 'r'), std::to_string(rate));
    EXPECT_EQ(soxi(file, 'c'), "2");
    EXPECT_EQ(soxi(file, 'b'), "32");
    EXPECT_EQ(soxi(file, 'e'), "Floating Point PCM");
    EXPECT_EQ(soxi(file, 's'), std::to_string(r->frames));
    const auto [pk, rms] = sox_levels(file);
    EXPECT_NEAR(pk, r->peak_db, 0.01);
    EXPECT_NEAR(rms, r->rms_db, 0.01);
  }
  RenderAudioArgs inline_args = args_of(R"({"duration_beats": 3})");
  inline_args.output_format = kv::OutputFormat::WavBase64;
  auto r = render_audio(job, inline_args);
  ASSERT_TRUE(r) << r.error().message;
  const fs::path coded = rig.scratch.path / "inline.b64";
  const fs::path decoded = rig.scratch.path / "inline.wav";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // shell reads it.
  std::ofstream(coded) << *r->wav_base64;
  ASSERT_EQ(std::system(("base64 -d '" + coded.string() + "' > '" + decoded.string() + "'").c_str()), 0);
  EXPECT_EQ(soxi(decoded, 's'), std::to_string(r->frames));
  EXPECT_EQ(soxi(decoded, 'b'), "32");
  const auto [pk, rms] = sox_levels(decoded);
  EXPECT_NEAR(pk, r->peak_db, 0.01);
  EXPECT_NEAR(rms, r->rms_db, 0.01);

  auto heard = listen(job, {}, nullptr, 0.5f, {});
  ASSERT_TRUE(heard);
  const fs::path listened = rig.scratch.path / "listen.wav";
  // Opening the file again empties it, so the earlier audio doesn't remain in front of this one.
  std::ofstream(coded) << heard->wav_base64;
  ASSERT_EQ(std::system(("base64 -d '" + coded.string() + "' > '" + listened.string() + "'").c_str()), 0);
  EXPECT_EQ(soxi(listened, 'b'), "16");
  EXPECT_EQ(soxi(listened, 'e'), "Signed Integer PCM");
  EXPECT_EQ(soxi(listened, 's'), "24000");
}

TEST(RenderOutside, NumpyReadsTheToneAnalyzeReads) {
  if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "Debian's python3-numpy is missing (apt install python3-numpy)";
  JobRig rig;
  rig.tone("sine_osc", 0.5f);
  const agent::RenderJob job = rig.job();
  RenderAudioArgs args = args_of(R"({"duration_beats": 2})");
  args.output_path = "numpy";
  auto r = render_audio(job, args);
  ASSERT_TRUE(r) << r.error().message;
  // The amplitude of 440 Hz over the left channel's first second, by numpy's own DFT.
  const std::string script =
      "import numpy as np, sys\n"
      "raw = open(sys.argv[1], 'rb').read()[68:]\n"
      "x = np.frombuffer(raw, dtype='<f4').reshape(-1, 2)[:48000, 0].astype(np.float64)\n"
      "n = np.arange(len(x))\n"
      "print(repr(2 * abs(np.sum(x * np.exp(-2j * np.pi * 440 * n / 48000))) / len(x)))\n"
      "print(repr(2 * abs(np.sum(x * np.exp(-2j * np.pi * 1000 * n / 48000))) / len(x)))\n";
  // The script skips the 68 header bytes and takes the left channel's first 48,000 samples. Twice
  // the size of the sum over the sample count gives a sine's amplitude. One second holds whole
  // cycles of both 440 and 1000 Hz, so the tone doesn't leak into the second reading.
  const fs::path py = rig.scratch.path / "tone.py";
  std::ofstream(py) << script;
  std::istringstream out(run("/usr/bin/python3 '" + py.string() + "' '" + *r->file_path + "'"));
  // If python prints nothing, both stay NaN and the checks below fail instead of passing on a
  // default.
  double at440 = NAN, at1000 = NAN;
  out >> at440 >> at1000;
  // Analyzing 1 s covers the same stretch as the script, so the two readings can be compared
  // directly.
  auto measured = analyze(job, std::vector<float>{440.0f, 1000.0f}, std::nullopt, {}, nullptr, 1.0f);
  ASSERT_TRUE(measured) << measured.error().message;
  EXPECT_NEAR(at440, 0.5, 0.005);
  EXPECT_NEAR(measured->tones[0].amplitude, at440, 0.005);
  EXPECT_NEAR(measured->tones[1].amplitude, at1000, 0.005);
  EXPECT_LT(at1000, 0.005);
}

}  // namespace
}  // namespace vesk::mcp
