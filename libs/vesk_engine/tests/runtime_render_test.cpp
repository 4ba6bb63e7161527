// The offline render: checked-in patch files compile and sound, a render becomes a float WAV file,
// and a failed render names the file and the reason.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>

#include "checked_in_patches.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_engine/analysis/render.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/runtime/block.hpp"
#include "vesk_engine/runtime/executor.hpp"
#include "vesk_engine/runtime/voices.hpp"
#include "vesk_library/patch_file.hpp"
#include "vesk_library/wav.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("vesk-render-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

double rms(const std::vector<float>& x) {
  double sum = 0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// Rewrites the checked-in patches from their builders:
//   vesk_engine_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteCheckedInPatches'
TEST(RenderPatch, DISABLED_WriteCheckedInPatches) {
  DiskFiles files;
  for (const test::CheckedInPatch& p : test::checked_in_patches()) {
    PatchMeta meta;
    meta.name = p.name;
    ASSERT_TRUE(write_patch_file(files, fs::path(VESK_SOURCE_DIR) / p.path, p.doc, History(), meta));
  }
}

TEST(RenderPatch, CheckedInPatchesAreTheirBuildersAndRender) {
  DiskFiles files;
  for (const test::CheckedInPatch& p : test::checked_in_patches()) {
    const fs::path path = fs::path(VESK_SOURCE_DIR) / p.path;
    auto read = read_patch_file(files, path);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->meta.name, p.name);
    EXPECT_EQ(read->document.nodes, p.doc.nodes) << p.path << ": run the generator above";
    EXPECT_EQ(read->document.edges, p.doc.edges) << p.path << ": run the generator above";
    EXPECT_EQ(read->document.edge_amounts, p.doc.edge_amounts) << p.path << ": run the generator above";
    auto plan = load_patch_plan(files, nodes::shared_registry(), path, RenderSettings{});
    ASSERT_TRUE(plan) << plan.error();
    const Rendered out = render_plan(*plan, 24000);  // past the comb chain's 360 ms of delay
    for (float v : out.left) ASSERT_TRUE(std::isfinite(v)) << p.path;
    if (p.name == "Empty") EXPECT_EQ(rms(out.left), 0.0) << p.path;
    else EXPECT_GT(rms(out.left) + rms(out.right), 1e-4) << p.path;
  }
}

// Modules and mixes that mark their outputs as held change no bit of any checked-in patch, over
// whole blocks and over blocks of an odd length (A16 for 1.5 s: three gate cycles, each with its
// rests at the sustain and after the release).
TEST(RenderPatch, HeldMarksKeepEveryBit) {
  DiskFiles files;
  const bool marks = held_marks;
  for (const test::CheckedInPatch& p : test::checked_in_patches()) {
    for (const size_t block : {size_t{512}, size_t{99}}) {
      SCOPED_TRACE(testing::Message() << p.path << ", blocks of " << block);
      RenderSettings settings;
      settings.max_block = block;
      Rendered out[2];
      for (const bool on : {false, true}) {
        held_marks = on;
        auto plan = load_patch_plan(files, nodes::shared_registry(), fs::path(VESK_SOURCE_DIR) / p.path, settings);
        ASSERT_TRUE(plan) << plan.error();
        out[on] = render_plan(*plan, 72000);
      }
      ASSERT_EQ(out[0].left.size(), out[1].left.size());
      for (size_t i = 0; i < out[0].left.size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(out[0].left[i]), std::bit_cast<uint32_t>(out[1].left[i])) << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(out[0].right[i]), std::bit_cast<uint32_t>(out[1].right[i])) << i;
      }
    }
  }
  held_marks = marks;
}

// Renders `frames` of a plan's master output in sub-blocks of `block` frames straight through
// `process_block`, as the live callback cuts a device's buffers (the pool as wide as the plan's
// largest block).
Rendered render_blocks(Plan& plan, uint64_t frames, size_t block) {
  Rendered out;
  for (uint64_t done = 0; done < frames; done += block) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(block, frames - done));
    process_block(plan, n);
    const auto [l, r] = master(plan, n);
    out.left.insert(out.left.end(), l.begin(), l.end());
    out.right.insert(out.right.end(), r.begin(), r.end());
  }
  return out;
}

// The batched module runs (groups fixed with the plan, batches gathered block by block, voices
// side by side) give every bit of the plain path, each step in its order through its module's own
// `process`: every checked-in patch offline at blocks of 512 and 64, and in 64-frame sub-blocks of
// a 512-frame plan as the live callback runs it, for 1.5 s (three gate cycles of A16 and A64).
TEST(RenderPatch, BatchedRunsGiveThePlainPathsBits) {
  DiskFiles files;
  const bool batched = batched_runs;
  struct Shape {
    size_t max_block;
    size_t block;  // 0: `render_plan`'s host buffers of `max_block`
  };
  for (const test::CheckedInPatch& p : test::checked_in_patches()) {
    for (const Shape shape : {Shape{512, 0}, Shape{64, 0}, Shape{512, 64}}) {
      SCOPED_TRACE(testing::Message() << p.path << ", plan of " << shape.max_block << ", blocks of "
                                      << (shape.block ? shape.block : shape.max_block));
      RenderSettings settings;
      settings.max_block = shape.max_block;
      Rendered out[2];
      for (const bool on : {false, true}) {
        batched_runs = on;
        auto plan = load_patch_plan(files, nodes::shared_registry(), fs::path(VESK_SOURCE_DIR) / p.path, settings);
        ASSERT_TRUE(plan) << plan.error();
        out[on] = shape.block ? render_blocks(*plan, 72000, shape.block) : render_plan(*plan, 72000);
      }
      batched_runs = batched;
      ASSERT_EQ(out[0].left.size(), out[1].left.size());
      for (size_t i = 0; i < out[0].left.size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(out[0].left[i]), std::bit_cast<uint32_t>(out[1].left[i])) << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(out[0].right[i]), std::bit_cast<uint32_t>(out[1].right[i])) << i;
      }
    }
  }
  batched_runs = batched;
}

// The reference patches the engine is compared with other engines on give the same bytes in blocks
// of 64 and of 512 frames, with the shortcuts on and off (the held and twin marks, and the batched
// runs, as `render_patch --no-shortcuts` turns them off): 3 s of each, six gate cycles of the
// voices, the comb chain's delays filled many times over.
TEST(RenderPatch, ReferencePatchesGiveTheSameBytesAtEveryBlockWithAndWithoutShortcuts) {
  DiskFiles files;
  const bool marks = held_marks, batched = batched_runs;
  for (const char* name : {"A16", "A64", "B", "C"}) {
    const fs::path path = fs::path(VESK_SOURCE_DIR) / "bench/patches" / (std::string(name) + ".veskpatch");
    std::optional<Rendered> first;
    for (const size_t block : {size_t{64}, size_t{512}}) {
      for (const bool shortcuts : {true, false}) {
        SCOPED_TRACE(testing::Message() << name << ", blocks of " << block << ", shortcuts " << (shortcuts ? "on" : "off"));
        held_marks = batched_runs = shortcuts;
        RenderSettings settings;
        settings.max_block = block;
        auto plan = load_patch_plan(files, nodes::shared_registry(), path, settings);
        ASSERT_TRUE(plan) << plan.error();
        Rendered out = render_plan(*plan, 144000);
        held_marks = marks, batched_runs = batched;
        ASSERT_EQ(out.left.size(), 144000u);
        if (!first) {
          EXPECT_GT(rms(out.left) + rms(out.right), 1e-4);
          first = std::move(out);
          continue;
        }
        ASSERT_EQ(out.right.size(), first->right.size());
        EXPECT_EQ(std::memcmp(out.left.data(), first->left.data(), out.left.size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(out.right.data(), first->right.data(), out.right.size() * sizeof(float)), 0);
      }
    }
  }
}

// A compiled patch runs its groups, batches and marks in 64-frame sub-blocks of a 512-frame plan
// without allocating, freeing or taking a lock.
TEST(RenderPatch, ComparedPatchRunsWithoutAllocatingOrLocking) {
  DiskFiles files;
  auto plan = load_patch_plan(files, nodes::shared_registry(), fs::path(VESK_SOURCE_DIR) / "bench/patches/A16.veskpatch",
                              RenderSettings{});
  ASSERT_TRUE(plan) << plan.error();
  ASSERT_FALSE(plan->head_groups.ends.empty());
  for (int i = 0; i < 8; ++i) process_block(*plan, 64);
  const size_t locks = dorvek::testkit::thread_mutex_locks();
  dorvek::testkit::AllocGuard guard;
  for (int i = 0; i < 400; ++i) process_block(*plan, 64);  // past the gates' rises and falls
  EXPECT_EQ(guard.allocations(), 0u);
  EXPECT_EQ(guard.frees(), 0u);
  EXPECT_EQ(dorvek::testkit::thread_mutex_locks(), locks);
}

// The compared voices' gates are staggered: the second of two stays silent for its first quarter
// second, then sounds.
TEST(RenderPatch, ComparedVoicesStartAtTheirShareOfTheHalfSecond) {
  test::Patch p;
  const NodeId main = p.output();
  test::peer_voice(p, test::peer_floor(p), 1, 2, test::peer_freq(1), 0.0f, 1.0f, main);
  auto plan = compile::compile(p.doc, p.reg, compile::CompileOptions{});
  ASSERT_TRUE(plan) << plan.error().text();
  const Rendered out = render_plan(*plan, 24000);
  const std::vector<float> before(out.left.begin(), out.left.begin() + 11900);
  const std::vector<float> after(out.left.begin() + 12100, out.left.end());
  EXPECT_EQ(rms(before), 0.0);
  EXPECT_GT(rms(after), 1e-3);
}

// A streamed render hands over host buffers of max_block frames (the last one short) whose frames
// are the collected render's; a consumer's error stops it at once and comes back as it was.
TEST(RenderPatch, StreamedRenderIsTheCollectedOneBufferByBuffer) {
  DiskFiles files;
  const fs::path path = fs::path(VESK_SOURCE_DIR) / "apps/vesk_demo/demo.veskpatch";
  auto first = load_patch_plan(files, nodes::shared_registry(), path, RenderSettings{});
  auto second = load_patch_plan(files, nodes::shared_registry(), path, RenderSettings{});
  ASSERT_TRUE(first && second);
  const Rendered whole = render_plan(*first, 5000);
  std::vector<float> left, right;
  std::vector<size_t> sizes;
  const auto done = stream_plan(*second, 5000, [&](std::span<const float> l, std::span<const float> r) {
    sizes.push_back(l.size());
    left.insert(left.end(), l.begin(), l.end());
    right.insert(right.end(), r.begin(), r.end());
    return dorvek::Result<dorvek::Ok, std::string>{dorvek::Ok{}};
  });
  ASSERT_TRUE(done);
  EXPECT_EQ(sizes, (std::vector<size_t>{512, 512, 512, 512, 512, 512, 512, 512, 512, 392}));
  EXPECT_EQ(left, whole.left);
  EXPECT_EQ(right, whole.right);

  int calls = 0;
  const auto stopped = stream_plan(*second, 5000, [&](std::span<const float>, std::span<const float>) {
    return ++calls == 2 ? dorvek::Result<dorvek::Ok, std::string>{dorvek::unexpected(std::string("disk full"))}
                        : dorvek::Result<dorvek::Ok, std::string>{dorvek::Ok{}};
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "disk full");
  EXPECT_EQ(calls, 2);
}

TEST(RenderPatch, WritesAFloatStereoWav) {
  DiskFiles files;
  const fs::path wav = scratch("demo.wav");
  RenderSettings settings;
  settings.seconds = 0.1;
  const auto done = render_patch_file(files, nodes::shared_registry(),
                                      fs::path(VESK_SOURCE_DIR) / "apps/vesk_demo/demo.veskpatch", wav, settings);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(fs::file_size(wav), 68u + 4800u * 8u);  // extensible float header, then 4,800 stereo frames
  std::ifstream in(wav, std::ios::binary);
  char head[4];
  in.read(head, 4);
  EXPECT_EQ(std::string(head, 4), "RIFF");
}

// A patch file plays with its macro start values, as a host starts it: fogbank (a factory preset
// that plays itself) stored with its macros at 1 sounds unlike the same file at 0, and the file
// without start values plays them at 0. The same for the plan of a file and for its bounce into a
// WAV file.
TEST(RenderPatch, APatchFileRendersWithItsMacroStartValues) {
  DiskFiles files;
  auto shipped = read_patch_file(files, fs::path(VESK_SOURCE_DIR) / "libs/vesk_shipped/library/presets/fogbank.veskpatch");
  ASSERT_TRUE(shipped) << shipped.error();
  ASSERT_TRUE(shipped->meta.macro_values) << "the preset starts its macros somewhere";
  std::array<float, 8> ones;
  ones.fill(1.0f);
  const std::vector<std::pair<std::string, std::optional<std::array<float, 8>>>> stored = {
      {"zero", std::array<float, 8>{}}, {"none", std::nullopt}, {"one", ones}};
  RenderSettings settings;
  settings.seconds = 1;
  std::map<std::string, std::vector<float>> planned;
  std::map<std::string, std::string> bounced;
  for (const auto& [name, macros] : stored) {
    SCOPED_TRACE(name);
    PatchMeta meta = shipped->meta;
    meta.macro_values = macros;
    const fs::path path = scratch("fog-" + name + ".veskpatch");
    ASSERT_TRUE(write_patch_file(files, path, shipped->document, History(), meta));
    auto plan = load_patch_plan(files, nodes::shared_registry(), path, settings);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->macros->values(), meta.macro_start());
    Rendered out = render_plan(*plan, render_frames(settings.seconds, settings.sample_rate));
    planned[name] = std::move(out.left);
    planned[name].insert(planned[name].end(), out.right.begin(), out.right.end());
    const fs::path wav = scratch("fog-" + name + ".wav");
    const auto done = render_patch_file(files, nodes::shared_registry(), path, wav, settings);
    ASSERT_TRUE(done) << done.error();
    std::ifstream in(wav, std::ios::binary);
    bounced[name] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  EXPECT_GT(rms(planned["zero"]), 1e-3) << "fogbank plays on its own";
  EXPECT_TRUE(planned["one"] != planned["zero"]) << "the plan plays the macros at 1";
  EXPECT_TRUE(planned["none"] == planned["zero"]) << "no start values: all eight at 0";
  EXPECT_TRUE(bounced["one"] != bounced["zero"]) << "the bounce plays the macros at 1";
  EXPECT_TRUE(bounced["none"] == bounced["zero"]) << "no start values: all eight at 0";
}

TEST(RenderPatch, AFailedRenderNamesTheFileAndTheReason) {
  DiskFiles files;
  const fs::path missing = scratch("missing.veskpatch");
  auto r = render_patch_file(files, nodes::shared_registry(), missing, scratch("x.wav"), RenderSettings{});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find(missing.string()), std::string::npos) << r.error();

  const fs::path silent = scratch("silent.veskpatch");
  test::Patch p;
  p.add("saw_osc", "saw");  // no audio output: refused by the compiler
  ASSERT_TRUE(write_patch_file(files, silent, p.doc, History(), PatchMeta{}));
  r = render_patch_file(files, nodes::shared_registry(), silent, scratch("y.wav"), RenderSettings{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind(silent.string() + ": patch does not compile: ", 0), 0u) << r.error();
  EXPECT_FALSE(fs::exists(scratch("y.wav")));

  RenderSettings none;
  none.seconds = 0;
  r = render_patch_file(files, nodes::shared_registry(), fs::path(VESK_SOURCE_DIR) / "apps/vesk_demo/demo.veskpatch",
                        scratch("z.wav"), none);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (fs::path(VESK_SOURCE_DIR) / "apps/vesk_demo/demo.veskpatch").string() +
                           ": a bounce needs a length in beats, got 0");
  EXPECT_FALSE(fs::exists(scratch("z.wav")));
}

TEST(RenderPatch, SettingsOutsideTheBouncesRangeAreRefusedUpFront) {
  const auto refusal = [](double seconds, float rate, bool to_wav = true) {
    RenderSettings s;
    s.seconds = seconds;
    s.sample_rate = rate;
    return render_refusal(s, to_wav).value_or("(renders)");
  };
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(refusal(std::nan(""), 48000), "seconds must be in [0, 900], got NaN");
  EXPECT_EQ(refusal(inf, 48000), "seconds must be in [0, 900], got inf");
  EXPECT_EQ(refusal(-0.5, 48000), "seconds must be in [0, 900], got -0.5");
  EXPECT_EQ(refusal(900.25, 48000), "seconds must be in [0, 900], got 900.25");
  EXPECT_EQ(refusal(0, 48000), "(renders)");
  EXPECT_EQ(refusal(900, 192000), "(renders)");  // the longest at the highest rate fits a WAV file
  EXPECT_EQ(refusal(10, 4000), "sample_rate must be in [8000, 192000], got 4000");
  EXPECT_EQ(refusal(10, 200000, false), "sample_rate must be in [8000, 192000], got 200000");
  EXPECT_EQ(refusal(10, std::nanf("")), "sample_rate must be in [8000, 192000], got NaN");
  EXPECT_EQ(refusal(10, 8000), "(renders)");

  // A WAV file holds 536,870,904 stereo float frames.
  EXPECT_FALSE(wav_refusal(wav::kMaxFrames, 192000));
  EXPECT_EQ(wav_refusal(wav::kMaxFrames + 1, 192000).value_or(""),
            "2796.2 s at 192000 Hz would pass the 4 GiB a WAV file can hold — render at most 2796.2 s at this rate");
  EXPECT_EQ(wav_refusal(uint64_t{12000} * 48000, 48000).value_or(""),
            "12000.0 s at 48000 Hz would pass the 4 GiB a WAV file can hold — render at most 11184.8 s at this rate");
}

TEST(RenderPatch, ARenderTheWavCannotHoldIsRefusedBeforeTheFileIsMade) {
  DiskFiles files;
  const fs::path wav = scratch("long.wav");
  RenderSettings settings;
  settings.seconds = 3000;
  settings.sample_rate = 192000;
  const auto r = render_patch_file(files, nodes::shared_registry(),
                                   fs::path(VESK_SOURCE_DIR) / "apps/vesk_demo/demo.veskpatch", wav, settings);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), wav.string() + ": 3000.0 s at 192000 Hz would pass the 4 GiB a WAV file can hold — render at "
                                      "most 2796.2 s at this rate");
  EXPECT_FALSE(fs::exists(wav));
}

TEST(RenderPatch, APatchOfANewerSchemaIsRefusedAndAnOlderOneMigrates) {
  DiskFiles files;
  test::Patch p;
  const NodeId saw = p.add("saw_osc", "saw");
  p.wire(saw, p.output());
  const fs::path newer = scratch("newer.veskpatch");
  p.doc.schema_version = kDocumentSchema + 1;
  ASSERT_TRUE(write_patch_file(files, newer, p.doc, History(), PatchMeta{}));
  const std::string refused = newer.string() + ": patch uses schema version " + std::to_string(kDocumentSchema + 1) +
                              "; this build reads version " + std::to_string(kDocumentSchema);
  const auto plan = load_patch_plan(files, nodes::shared_registry(), newer, RenderSettings{});
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), refused);
  RenderSettings short_one;
  short_one.seconds = 0.1;
  const auto r = render_patch_file(files, nodes::shared_registry(), newer, scratch("newer.wav"), short_one);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), refused);
  EXPECT_FALSE(fs::exists(scratch("newer.wav")));

  const fs::path older = scratch("older.veskpatch");
  p.doc.schema_version = kDocumentSchema - 1;
  ASSERT_TRUE(write_patch_file(files, older, p.doc, History(), PatchMeta{}));
  EXPECT_TRUE(load_patch_plan(files, nodes::shared_registry(), older, RenderSettings{}));
  EXPECT_TRUE(render_patch_file(files, nodes::shared_registry(), older, scratch("older.wav"), short_one));
}

// A keyboard of two voices playing a sine summed into the output; its channel knob at `channel`.
TEST(RenderPatch, PortChannelsSumAPortsVoicesAndChannelKnobsSplitStreams) {
  for (float channel : {0.0f, 3.0f}) {
    test::Patch p;
    const NodeId main = p.output();
    const NodeId kb = p.add("keyboard", "kb");
    p.set_param(kb, "voices", 2);
    p.set_param(kb, "channel", channel);
    const NodeId osc = p.add("sine_osc", "osc");
    const NodeId sum = p.add("voice_sum", "sum");
    p.wire(kb, osc, "pitch", "pitch");
    p.wire(osc, sum);
    p.wire(sum, main);
    auto plan = compile::compile(p.doc, p.reg, compile::CompileOptions{});
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_EQ(splits_streams(*plan), channel != 0);
    EXPECT_EQ(set_voices_of(*plan, osc), (std::pair<uint32_t, uint32_t>{0, 2}));
    EXPECT_EQ(set_voices_of(*plan, main), (std::pair<uint32_t, uint32_t>{0, 0}));
    if (channel != 0) continue;

    std::vector<float> left(64, 1.0f), right(64, 1.0f);
    process_block(*plan, 64);
    EXPECT_EQ(port_channels(*plan, osc, p.out(osc), 64, left, right), (PortResult{PortResult::Kind::Voices, 0}));
    EXPECT_EQ(left, std::vector<float>(64, 1.0f));
    NoteOn note;
    note.key = 69;
    start_note(*plan, note);
    process_block(*plan, 64);
    EXPECT_EQ(port_channels(*plan, osc, p.out(osc), 64, left, right), (PortResult{PortResult::Kind::Voices, 1}));
    EXPECT_NE(left, std::vector<float>(64, 1.0f));
    std::vector<float> l2(64, 0.0f), r2(64, 0.0f);
    EXPECT_EQ(port_channels(*plan, sum, p.out(sum), 64, l2, r2).kind, PortResult::Kind::Shared);
    EXPECT_EQ(port_channels(*plan, sum, PortId{999, 0}, 64, l2, r2).kind, PortResult::Kind::NoSlot);
  }
}

}  // namespace
}  // namespace vesk
