// The offline bounce: request checks and their texts, frame counts, sinks that fail, non-finite
// renders, the summary line, a bounce into a WAV file, and a render loop that allocates the same
// for a long render as for a short one.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>

#include "dorvek_testkit/alloc_guard.hpp"
#include "graph_fixture.hpp"
#include "vesk_engine/analysis/bounce.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_library/wav.hpp"
#include "vesk_node_testkit/spoiler.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::wav {
// Sets how many sample bytes a file may take, to reach the limit without writing 4 GiB.
struct RenderFileProbe {
  // Call this after begin and before the first write, so that the lowered limit applies to every
  // block.
  static void limit(RenderFile& f, uint64_t bytes) { f.max_data_bytes_ = bytes; }
};
}  // namespace vesk::wav

namespace vesk::analysis::bounce {
namespace {

namespace fs = std::filesystem;

const samples::NoSamples kNoSamples;
const Macros kMacros{};

// A 100 Hz sine at half scale into the main output.
Document half_sine() {
  test::Patch p;
  const NodeId main = p.output();
  const NodeId sine = p.add("sine_osc", "sine");
  p.set_param(sine, "freq", 100.0f);
  // The 0.5 on this wire sets the level the tests rely on: peak 0.5, which is -6.0 dB, and RMS 0.5
  // / sqrt(2), about 0.354.
  p.wire(sine, main, "out", "in", 0.5f);
  return p.doc;
}

// An output with nothing wired into it still compiles, unlike an empty document, so frame counts
// can be tested without any sound.
Document silent() {
  test::Patch p;
  p.output();
  return p.doc;
}

const PortSpec kCounterPorts[] = {{.name = "out", .dir = PortDir::Output}};

// A silent kind that counts the blocks every instance processed.
std::atomic<uint64_t> counted_blocks{0};
// The count is kept outside the class because the render makes its own instances through the
// factory and a test has no handle on them.
class BlockCounter final : public Node {
 public:
  void process(NodeIo& io, const BlockContext& ctx) noexcept override {
    SlotOut out = io.output(0);
    for (size_t i = 0; i < ctx.frames; ++i) out.left[i] = out.right[i] = 0.0f;
    // Relaxed order is enough: only the total matters, and it is read after the render has
    // returned.
    counted_blocks.fetch_add(1, std::memory_order_relaxed);
  }
};
const ModuleSpec kBlockCounter{.id = "block_counter", .ports = kCounterPorts,
                               .make = [] { return std::unique_ptr<Node>(new BlockCounter); }, .primary_out = "out"};

// Holds the built-in kinds plus the two test kinds, built once on first use. A patch using either
// test kind must be both built and rendered with this registry.
const Registry& spoiler_registry() {
  static const Registry reg = [] {
    Registry r = nodes::builtin_registry();
    r.register_with_arrays(rig::spoiler_kind());
    r.register_with_arrays(kBlockCounter);
    return r;
  }();
  return reg;
}

// At the default 120 BPM a beat lasts half a second, so the length in seconds is beats / 2;
// spec_of(4) asks for 2 s.
Spec spec_of(float beats, float bpm = 120, float rate = 48000) {
  Spec s;
  s.beats = beats;
  s.bpm = bpm;
  s.sample_rate = rate;
  return s;
}

TEST(Bounce, RequestChecks) {
  struct Case {
    Spec spec;
    // An empty optional means the request is accepted.
    std::optional<std::string> why;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The expected seconds are beats * 60 / BPM: 1920 * 60 / 120 = 960. A tempo of 0 or NaN is
  // computed as 1 BPM, giving 901 * 60 = 54060, while the text still shows the tempo that was
  // asked for.
  const Case cases[] = {
      {spec_of(1920), "1920 beats at 120 BPM is 960.0 s; the ceiling is 900 s (the fixed 1 s release tail is added "
                      "on top and is not counted against it)"},
      {spec_of(1800), std::nullopt},
      {spec_of(15, 0), std::nullopt},  // 0 BPM counts as 1: 15 beats are exactly the 900 s ceiling
      {spec_of(901, 0), "901 beats at 0 BPM is 54060.0 s; the ceiling is 900 s (the fixed 1 s release tail is added "
                        "on top and is not counted against it)"},
      {spec_of(901, std::numeric_limits<float>::quiet_NaN()),
       "901 beats at NaN BPM is 54060.0 s; the ceiling is 900 s (the fixed 1 s release tail is added on top and is "
       "not counted against it)"},
      {spec_of(0), "a bounce needs a length in beats, got 0"},
      {spec_of(-4), "a bounce needs a length in beats, got -4"},
      {spec_of(inf), "a bounce needs a length in beats, got inf"},
      {spec_of(std::numeric_limits<float>::quiet_NaN()), "a bounce needs a length in beats, got NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.spec.why_not(), c.why) << c.spec.beats << " at " << c.spec.bpm;
  EXPECT_EQ(spec_of(121).why_not_within(60), "121 beats at 120 BPM is 60.5 s; the ceiling is 60 s (the fixed 1 s "
                                              "release tail is added on top and is not counted against it)");
  EXPECT_EQ(spec_of(120).why_not_within(60), std::nullopt);  // exactly the ceiling passes
  // NaN tempo counts as 1 BPM here too: 2 beats * 60 = 120 s.
  EXPECT_EQ(spec_of(2, std::numeric_limits<float>::quiet_NaN()).seconds(), 120.0);
}

TEST(Bounce, RefusalsInOrder) {
  // Since this document cannot compile, getting another error proves that the other check ran
  // first.
  const Document empty = Document::create();  // no audio output: does not compile
  auto low = render_to(empty, nodes::shared_registry(), spec_of(4, 120, 4000), kNoSamples, kMacros, discard());
  ASSERT_FALSE(low);
  EXPECT_EQ(low.error(), "sample_rate must be in [8000, 192000], got 4000");
  auto high = compile_offline(empty, nodes::shared_registry(), kMacros, kNoSamples, 200000);
  ASSERT_FALSE(high);
  EXPECT_EQ(high.error(), "sample_rate must be in [8000, 192000], got 200000");
  // Length and sample rate are both bad here, and the length is the one reported.
  auto length = render_to(empty, nodes::shared_registry(), spec_of(-4, 120, 4000), kNoSamples, kMacros, discard());
  EXPECT_EQ(length.error(), "a bounce needs a length in beats, got -4");

  compile::CompileOptions options;
  auto direct = compile::compile(empty, nodes::shared_registry(), options);
  ASSERT_FALSE(direct);
  // Both ends of the rate range are allowed, so these calls get past the rate check and fail in
  // the compiler, whose text is passed on behind a fixed prefix.
  for (float rate : {8000.0f, 192000.0f}) {
    auto failed = compile_offline(empty, nodes::shared_registry(), kMacros, kNoSamples, rate);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "patch does not compile: " + direct.error().text());
  }
}

TEST(Bounce, FrameCounts) {
  // 1800 beats at 120 BPM is exactly the ceiling: one second of tail and 900 s of music.
  uint64_t seen = 0;
  // Counts the frames handed over, to compare with the total in the report; both must include the
  // release tail.
  const Sink count = [&seen](std::span<const float> l, std::span<const float>) -> std::optional<std::string> {
    seen += l.size();
    return std::nullopt;
  };
  // The low rate keeps the longest permitted render affordable: 901 s * 8000 = 7,208,000 frames.
  auto full = render_to(silent(), nodes::shared_registry(), spec_of(1800, 120, 8000), kNoSamples, kMacros, count);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->frames, 8000u + 900u * 8000u);
  EXPECT_EQ(seen, full->frames);
  EXPECT_FLOAT_EQ(full->seconds, 901.0f);

  // A very short request renders one second and one frame, or one frame alone.
  auto tiny = render_to(silent(), nodes::shared_registry(), spec_of(1e-9f, 120, 48000), kNoSamples, kMacros, discard());
  ASSERT_TRUE(tiny);
  // 1e-9 beats is far less than one frame of music, yet it is raised to one, and the 48000 frames
  // of tail come on top.
  EXPECT_EQ(tiny->frames, 48001u);
  auto window = render_window(silent(), nodes::shared_registry(), spec_of(1e-9f), kNoSamples, 0, kMacros);
  ASSERT_TRUE(window);
  // A window has no release tail, so only the single frame of music is left.
  EXPECT_EQ(window->left.size(), 1u);
  EXPECT_EQ(window->report.frames, 1u);

  // Halves round up, negative and NaN lengths give 0, and a length too large for the integer type
  // stops at its maximum instead of overflowing.
  EXPECT_EQ(nearest_frames(2.5), 3u);
  EXPECT_EQ(nearest_frames(-1), 0u);
  EXPECT_EQ(nearest_frames(std::numeric_limits<double>::quiet_NaN()), 0u);
  EXPECT_EQ(nearest_frames(1e30), std::numeric_limits<uint64_t>::max());
}

TEST(Bounce, MeasuresTheRender) {
  auto out = render_window(half_sine(), nodes::shared_registry(), spec_of(4), kNoSamples, 0, kMacros);  // 2 s
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->left.size(), 96000u);
  EXPECT_NEAR(out->report.peak, 0.5f, 1e-3f);
  // The peak must match exactly, because it is one of the samples, while the RMS below is allowed
  // a small rounding difference.
  EXPECT_EQ(out->report.peak, peak(out->left, out->right));
  EXPECT_NEAR(out->report.rms, 0.5f / std::sqrt(2.0f), 1e-3f);
  EXPECT_NEAR(out->report.rms, stereo_rms(out->left, out->right), 1e-5f);
  EXPECT_EQ(out->report.summary(), "2.0 s, peak -6.0 dB");
}

// A note player leading a voice set hands its note outputs to the voices and writes only its phase.
TEST(Bounce, NotePlayersLeadingVoicesPlay) {
  for (const char* kind : {"clip", "note_seq"}) {
    GraphBuilder b(nodes::shared_registry());
    const NodeId player = *b.add(kind);
    const NodeId sine = *b.add("sine_osc");
    const NodeId out = *b.add("audio_out");
    ASSERT_TRUE(b.connect_in(kRootId, {player, "pitch"}, {sine, "pitch"}));
    ASSERT_TRUE(b.connect_in(kRootId, {sine, "out"}, {out, "in"}));
    const auto played = render_window(b.doc(), nodes::shared_registry(), spec_of(4), kNoSamples, 0, kMacros);
    ASSERT_TRUE(played) << kind << ": " << played.error();
    // The threshold only separates sound from silence. If the notes did not reach the voices, the
    // level would stay at or near zero.
    EXPECT_GT(played->report.rms, 0.01f) << kind;
  }
}

TEST(Bounce, FailingSinkAndNonFiniteOutput) {
  int calls = 0;
  const Sink refuses = [&calls](std::span<const float>, std::span<const float>) -> std::optional<std::string> {
    ++calls;
    return "disk full";
  };
  auto failed = render_to(half_sine(), nodes::shared_registry(), spec_of(2), kNoSamples, kMacros, refuses);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disk full");
  // One call shows that a sink is not called again once it has refused.
  EXPECT_EQ(calls, 1);

  test::Patch p(spoiler_registry());
  const NodeId main = p.output();
  p.wire(p.add("spoiler", "spoiler"), main);
  int good = 0;
  const Sink fine = [&good](std::span<const float>, std::span<const float>) -> std::optional<std::string> {
    ++good;
    return std::nullopt;
  };
  // The sink accepts everything, so the failure can come only from the samples themselves.
  auto spoiled = render_to(p.doc, spoiler_registry(), spec_of(2), kNoSamples, kMacros, fine);
  ASSERT_FALSE(spoiled);
  EXPECT_EQ(spoiled.error(), "render produced non-finite samples (NaN/inf) — check the patch");
  // Blocks rendered before the bad samples have already reached the sink, so a caller may hold
  // partial output when the render fails.
  EXPECT_GT(good, 4);
  // A sink refusal still wins over the non-finite text.
  calls = 0;
  auto both = render_to(p.doc, spoiler_registry(), spec_of(2), kNoSamples, kMacros, refuses);
  EXPECT_EQ(both.error(), "disk full");
}

// A refusing sink ends the render soon after: a 900 s request stops within the host buffer it
// refused in (128 blocks of 512 frames), not after 84,375 blocks more.
TEST(Bounce, ARefusingSinkEndsTheRender) {
  test::Patch p(spoiler_registry());
  const NodeId main = p.output();
  p.wire(p.add("block_counter", "counter"), main);
  int calls = 0;
  const Sink refuses_third = [&calls](std::span<const float>, std::span<const float>) -> std::optional<std::string> {
    // Only the third call refuses. A fourth would be accepted and counted, so the check for
    // exactly 3 calls below would catch it.
    return ++calls == 3 ? std::optional<std::string>("cancelled") : std::nullopt;
  };
  // The counter is global and keeps its value between renders, so it has to be cleared before this
  // one.
  counted_blocks = 0;
  auto failed = render_to(p.doc, spoiler_registry(), spec_of(1800), kNoSamples, kMacros, refuses_third);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cancelled");
  EXPECT_EQ(calls, 3);
  // This is an upper bound, not an exact count: blocks already under way in the same host buffer
  // may finish after the refusal. 128 blocks of 512 frames are 65,536 frames, about 1.4 s of the
  // 900 s requested.
  EXPECT_LE(counted_blocks.load(), 128u);
}

// Each frame has NaN in one channel and a number in the other. The peak is the largest magnitude
// among the numbers, |-0.75|, but both frames are counted and the meter is marked as not finite.
TEST(Bounce, MeterIgnoresNaNForPeak) {
  Meter m;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float left[] = {nan, -0.75f};
  const float right[] = {0.5f, nan};
  m.add(left, right);
  EXPECT_EQ(m.frames, 2u);
  EXPECT_EQ(m.peak, 0.75f);
  EXPECT_FALSE(m.finite);
  EXPECT_EQ(peak(left, right), 0.75f);
  EXPECT_EQ(peak({}, {}), 0.0f);
  // With no frames added the mean would be 0 / 0, so the report has to give 0 rather than NaN.
  EXPECT_EQ(Report::of(Meter{}, 48000).rms, 0.0f);
}

TEST(Bounce, SummaryLine) {
  struct Case {
    float seconds;
    float peak;
    std::string line;
  };
  // Decibels are 20 * log10(peak): 0.5 gives -6.0 and 1e-6 gives -120.0, which is still printed as
  // a number although it also gets the no-sound note. 1e-9 would be -180 and is printed as silent.
  // 1.01 gives 0.086, shown as 0.1 and flagged, whereas exactly 1.0 is not over full scale. 1.25 s
  // lies midway between two tenths and prints as 1.2.
  const Case cases[] = {
      {2, 0.5f, "2.0 s, peak -6.0 dB"},
      {2, 1e-9f, "2.0 s, peak silent — this patch made no sound; check the ⚠ line"},
      {2, 0, "2.0 s, peak silent — this patch made no sound; check the ⚠ line"},
      {2, 1e-6f, "2.0 s, peak -120.0 dB — this patch made no sound; check the ⚠ line"},
      {1.25f, 1.0f, "1.2 s, peak 0.0 dB"},
      {3, 1.01f, "3.0 s, peak 0.1 dB — over full scale"},
  };
  for (const Case& c : cases) {
    Report r;
    r.seconds = c.seconds;
    r.peak = c.peak;
    EXPECT_EQ(r.summary(), c.line) << c.peak;
  }
}

// Writes each block into a WAV file; the writer's refusal is the sink's.
Sink into(wav::RenderFile& file, int& calls) {
  // The file and the counter are captured by reference, so both must outlive the sink.
  return [&file, &calls](std::span<const float> l, std::span<const float> r) -> std::optional<std::string> {
    ++calls;
    auto written = file.write(l, r);
    if (!written) return written.error();
    return std::nullopt;
  };
}

TEST(Bounce, IntoAWavFile) {
  // The process id in the directory name keeps test runs going on at the same time out of each
  // other's files.
  const fs::path dir = fs::temp_directory_path() / ("vesk-bounce-" + std::to_string(::getpid()));
  const fs::path path = dir / "take.wav";
  DiskFiles files;
  auto file = wav::RenderFile::begin(files, path, 48000);
  ASSERT_TRUE(file) << file.error();
  int calls = 0;
  auto report = render_to(half_sine(), nodes::shared_registry(), spec_of(1), kNoSamples, kMacros, into(*file, calls));
  ASSERT_TRUE(report) << report.error();
  // The take must be finished before it is opened for reading below; finishing consumes the file
  // object, which is not used again.
  ASSERT_TRUE(std::move(*file).finish());

  SF_INFO info{};
  SNDFILE* snd = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(snd, nullptr);
  EXPECT_EQ(info.channels, 2);
  // The mask keeps the sample encoding and leaves out the container type, so this checks for
  // 32-bit float samples only.
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
  EXPECT_EQ(static_cast<uint64_t>(info.frames), report->frames);
  // One beat at 120 BPM is 0.5 s, or 24000 frames, after which comes the 48000-frame tail.
  EXPECT_EQ(report->frames, 48000u + 24000u);
  sf_close(snd);

  // A file that reaches the format's size limit refuses the block, and the render fails with it.
  auto full = wav::RenderFile::begin(files, dir / "full.wav", 48000);
  ASSERT_TRUE(full) << full.error();
  // A stereo float frame takes 8 bytes, so the limit is 1000 frames: the first block brings the
  // total to 512, and a second would make it 1024.
  wav::RenderFileProbe::limit(*full, 8 * 1000);
  calls = 0;
  auto refused = render_to(half_sine(), nodes::shared_registry(), spec_of(1), kNoSamples, kMacros, into(*full, calls));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "failed to write " + (dir / "full.wav").string() + ": render exceeds the 4 GiB WAV limit");
  EXPECT_EQ(calls, 2);  // 512 frames fit, the next block does not; nothing after it
  std::move(*full).discard();
  fs::remove_all(dir);
}

TEST(Bounce, RenderLoopAllocatesTheSameForAnyLength) {
  // The document is built once, outside the lambda, so its own allocations are not counted.
  const Document doc = half_sine();
  const auto allocations = [&doc](float beats) {
    const size_t before = dorvek::testkit::thread_allocations();
    auto out = render_window(doc, nodes::shared_registry(), spec_of(beats), kNoSamples, 0, kMacros);
    EXPECT_TRUE(out);
    return dorvek::testkit::thread_allocations() - before;
  };
  allocations(2);  // first use of shared tables
  // Ten times the length, 10 s against 1 s, must cost the same number of allocations. A buffer
  // that grows while rendering, or an allocation made per block, would make the longer render
  // count higher.
  EXPECT_EQ(allocations(2), allocations(20));
}

}  // namespace
}  // namespace vesk::analysis::bounce
