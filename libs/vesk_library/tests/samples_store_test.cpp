// The sample store: finding files, caching by reference, noticing changed files, streamed files,
// and turning typed text into references.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "sample_files.hpp"
#include "scratch.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/samples/decode.hpp"
#include "vesk_library/samples/loader.hpp"
#include "vesk_library/samples/store.hpp"
#include "vesk_node_testkit/rig.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_node/sample/warp.hpp"

namespace vesk::samples {
namespace {

using testing::kWav16;
using testing::write_audio;

constexpr ControlId kSampleSlot{7};
constexpr ControlId kCacheKnob{9};

using testing::fs_storage;

SampleRef named(std::string name) {
  SampleRef r;
  r.name = std::move(name);
  return r;
}

// A document of samplers, one per reference, with the given cache knobs (none: no knob).
Document samplers(const std::vector<std::pair<SampleRef, std::optional<float>>>& uses) {
  Document doc = Document::create();
  uint32_t index = 1;
  for (const auto& [ref, cache] : uses) {
    NodeRecord node{"sampler", "sampler " + std::to_string(index), kRootId};
    node.samples.push_back({kSampleSlot, "sample", ref});
    if (cache) node.params.push_back({kCacheKnob, "cache", *cache});
    doc.insert_node_raw(NodeId{index++, 0}, std::move(node));
  }
  return doc;
}

// Rewrites a file with another length, so its size and its time both change.
void rewrite(const std::filesystem::path& p, size_t frames) {
  std::filesystem::remove(p);
  ASSERT_TRUE(write_audio(p, kWav16, 48000, 1, frames));
}

TEST(SampleStoreTest, ASecondLoadDecodesNothingAndAChangedFileIsListedOnce) {
  testing::Scratch dir;
  const auto doc_folder = dir / "song";
  std::filesystem::create_directories(doc_folder / "samples/drums");
  ASSERT_TRUE(write_audio(doc_folder / "samples/drums/kick.wav", kWav16, 48000, 1, 4800));
  const SampleRef kick = named("drums/kick");
  const Document doc = samplers({{kick, std::nullopt}, {kick, std::nullopt}, {named("drums/none"), std::nullopt}});

  SampleStore store(fs_storage(), 48000);
  EXPECT_EQ(store.load_document(doc, doc_folder, std::nullopt), 2u);
  const SampleBufferRef first = store.buffer(kick);
  EXPECT_EQ(first->frames(), 4800u);
  EXPECT_EQ(store.load_document(doc, doc_folder, std::nullopt), 2u);
  EXPECT_EQ(store.buffer(kick), first);  // shared, not decoded again
  EXPECT_TRUE(store.changed.empty());

  rewrite(doc_folder / "samples/drums/kick.wav", 9600);
  EXPECT_EQ(store.load_document(doc, doc_folder, std::nullopt), 2u);
  EXPECT_EQ(store.buffer(kick)->frames(), 9600u);
  EXPECT_EQ(store.changed, std::vector<SampleRef>{kick});

  // Nothing found: not on the shelf, the empty buffer.
  EXPECT_EQ(store.resolved(named("drums/none"))->failure(), SampleFailure::NotOnShelf);
  EXPECT_EQ(store.buffer(named("drums/none")), SampleBuffer::empty());
  // Never loaded: nothing known.
  EXPECT_EQ(store.resolved(named("other")), nullptr);
  EXPECT_EQ(store.buffer(named("other")), SampleBuffer::empty());
}

TEST(SampleStoreTest, FindsThePathThenTheDocumentShelfThenTheLibrary) {
  testing::Scratch dir;
  std::filesystem::create_directories(dir / "doc/samples");
  std::filesystem::create_directories(dir / "lib/samples");
  ASSERT_TRUE(write_audio(dir / "doc/samples/kick.wav", kWav16, 48000, 1, 100));
  ASSERT_TRUE(write_audio(dir / "lib/samples/kick.aiff", testing::kAiff16, 48000, 1, 200));
  ASSERT_TRUE(write_audio(dir / "lib/samples/snare.wav", kWav16, 48000, 1, 300));
  ASSERT_TRUE(write_audio(dir / "elsewhere.wav", kWav16, 48000, 1, 400));

  SampleStore store(fs_storage(), 48000);
  SampleRef kick = named("kick");
  kick.path = (dir / "missing.wav").string();  // a path that is gone falls back to the name
  EXPECT_EQ(store.load_with_cache(kick, dir / "doc", dir / "lib", 30)->frames(), 100u);
  EXPECT_EQ(store.load_with_cache(named("kick"), std::nullopt, dir / "lib", 30)->frames(), 200u);
  EXPECT_EQ(store.load_with_cache(named("snare"), dir / "doc", dir / "lib", 30)->frames(), 300u);
  SampleRef pinned = named("kick");
  pinned.path = (dir / "elsewhere.wav").string();
  EXPECT_EQ(store.load_with_cache(pinned, dir / "doc", dir / "lib", 30)->frames(), 400u);
  const FoundFile* found = store.resolved(pinned)->found();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->path, (dir / "elsewhere.wav").string());
  EXPECT_EQ(found->sha256, *file_sha256(store.storage(), dir / "elsewhere.wav"));

  SampleRef lost = named("gone");
  lost.path = (dir / "missing.wav").string();
  EXPECT_EQ(store.load_with_cache(lost, std::nullopt, std::nullopt, 30), SampleBuffer::empty());
  EXPECT_EQ(store.resolved(lost)->failure(), SampleFailure::NotOnShelf);
  EXPECT_FALSE(store.entry(lost)->stamp);
}

// Runs the rest of a test in another working folder, and goes back after it.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& p) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(p);
  }
  ~InFolder() { std::filesystem::current_path(old_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path old_;
};

TEST(SampleStoreTest, ARelativePathIsSetAsideWhereverTheProgramStarts) {
  testing::Scratch dir;
  std::filesystem::create_directories(dir / "song/samples");
  ASSERT_TRUE(write_audio(dir / "song/samples/kick.wav", kWav16, 48000, 1, 100));
  // A working folder with a file of its own where the relative path points, and one without.
  ASSERT_TRUE(write_audio(dir / "here/samples/kick.wav", kWav16, 48000, 1, 200));
  std::filesystem::create_directories(dir / "there");
  SampleRef kick = named("kick");
  kick.path = "samples/kick.wav";

  for (const char* folder : {"here", "there"}) {
    InFolder cd(dir / folder);
    SampleStore store(fs_storage(), 48000);
    EXPECT_EQ(store.load_document(samplers({{kick, std::nullopt}}), dir / "song", std::nullopt), 1u) << folder;
    const FoundFile* found = store.resolved(kick)->found();
    ASSERT_NE(found, nullptr) << folder;
    EXPECT_EQ(found->path, (dir / "song/samples/kick.wav").string()) << folder;
    EXPECT_EQ(store.findings,
              std::vector<std::string>{"the sample \"kick\" has the relative path \"samples/kick.wav\", which was "
                                       "set aside \u2014 it is looked for by name on the samples shelves instead; "
                                       "load the file on the block again to keep its full path"})
        << folder;
    // The reference keeps its own path; only the lookup sets it aside.
    EXPECT_EQ(store.stamped(kick).path, kick.path);
  }
}

TEST(SampleStoreTest, ADamagedFileLoadsWithAFinding) {
  testing::Scratch dir;
  // One file cut short, one with a few bytes of noise inside: both play, and both are named.
  const auto cut = dir / "song/samples/cut.flac";
  ASSERT_TRUE(write_audio(cut, testing::kFlac16, 48000, 2, 96000));
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
  const auto hit = dir / "song/samples/hit.flac";
  ASSERT_TRUE(write_audio(hit, testing::kFlac16, 48000, 2, 96000));
  {
    std::fstream f(hit, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(std::filesystem::file_size(hit) / 2));
    f.write("\x5a\xa5\x5a\xa5", 4);
  }
  SampleStore store(fs_storage(), 48000);
  const auto damage = [&](const char* name) {
    const SampleRef ref = named(name);
    EXPECT_GT(store.load_with_cache(ref, dir / "song", std::nullopt, 30)->frames(), 0u) << name;
    return store.resolved(ref)->found();
  };
  const FoundFile* c = damage("cut");
  ASSERT_NE(c, nullptr);
  const FoundFile* h = damage("hit");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->frames, 96000u);
  const auto decoded = decode(store.storage(), hit, 48000);
  ASSERT_TRUE(decoded);
  ASSERT_GT(decoded->silenced, 0u);
  EXPECT_EQ(store.findings,
            (std::vector<std::string>{
                fmt::format("{} is damaged: in the sample \"cut\", the last {} frames are missing \u2014 replace the "
                            "file with an undamaged copy, or pick another on the block",
                            cut.string(), 96000 - c->frames),
                fmt::format("{} is damaged: in the sample \"hit\", {} of its frames play as silence \u2014 replace the "
                            "file with an undamaged copy, or pick another on the block",
                            hit.string(), decoded->silenced)}));
  // A cache hit says nothing again.
  store.findings.clear();
  damage("cut");
  EXPECT_TRUE(store.findings.empty());
}

TEST(SampleStoreTest, CacheLengthIsClamped) {
  testing::Scratch dir;
  ASSERT_TRUE(write_audio(dir / "a.wav", kWav16, 48000, 1, 10));
  SampleStore store(fs_storage(), 48000);
  struct Case {
    std::string name;
    float asked, kept;
  };
  for (const Case& c : {Case{"a1", 0.5f, 2.0f}, Case{"a2", 1000.0f, 300.0f}, Case{"a3", 45.0f, 45.0f}}) {
    SampleRef r = named(c.name);
    r.path = (dir / "a.wav").string();
    store.load_with_cache(r, std::nullopt, std::nullopt, c.asked);
    EXPECT_EQ(store.entry(r)->cache_seconds, c.kept) << c.name;
  }
}

TEST(SampleStoreTest, AChangedFileReportsBothLengthsOnTheSamplersLine) {
  testing::Scratch dir;
  std::filesystem::create_directories(dir / "samples");
  ASSERT_TRUE(write_audio(dir / "samples/kick.wav", kWav16, 48000, 1, 48000));
  SampleStore store(fs_storage(), 48000);
  auto [saved, buffer] = store.adopt(named("kick"), dir.root(), std::nullopt);
  EXPECT_EQ(saved.frames, 48000u);
  EXPECT_EQ(saved.sample_rate, 48000u);
  EXPECT_EQ(saved.channels, 1);
  ASSERT_TRUE(saved.sha256);
  EXPECT_EQ(store.buffer(saved), buffer);  // the stamped reference finds the same entry
  EXPECT_FALSE(changed_report(*store.resolved(saved), saved));

  rewrite(dir / "samples/kick.wav", 96000);
  SampleStore later(fs_storage(), 48000);
  NodeRecord sampler{"sampler", "sampler 1", kRootId};
  sampler.samples.push_back(SampleValue{kSampleSlot, "sample", saved});
  Document doc = Document::create();
  doc.insert_node_raw(NodeId{1, 0}, sampler);
  later.load_document_with(doc, dir.root(), std::nullopt, &nodes::shared_registry());
  EXPECT_EQ(changed_report(*later.resolved(saved), saved),
            "kick.wav changed since this patch was saved (1.00 s \u2192 2.00 s)");
  sampler.arrays.push_back({ControlId{warp::kBeatsControl}, "beats", {0, 4}});
  EXPECT_EQ(warp::change_report(sampler, nodes::shared_registry(), change_reports(later)),
            "kick.wav changed since this patch was saved (1.00 s \u2192 2.00 s) \u2014 re-run Warp to re-listen");
}

TEST(SampleStoreTest, SamplersSharingAStreamedFileOpenItOnceWithTheLargestCache) {
  testing::Scratch dir;
  std::filesystem::create_directories(dir / "samples");
  ASSERT_TRUE(write_audio(dir / "samples/long.wav", kWav16, 8000, 1, 8000 * 601));
  SampleRef saved = named("long");
  saved.sha256 = std::string(64, 'a');  // a digest from some earlier file
  saved.frames = 8000;
  saved.sample_rate = 8000;
  const Document doc = samplers({{saved, 10.0f}, {saved, 60.0f}});
  SampleStore store(fs_storage(), 8000);
  EXPECT_EQ(store.load_document_with(doc, dir.root(), std::nullopt, &nodes::shared_registry()), 2u);
  const Entry* e = store.entry(saved);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->cache_seconds, 60.0f);
  ASSERT_NE(e->buffer->stream(), nullptr);
  EXPECT_EQ(e->buffer->stream()->ring_size(), sample::ring_pages(8000 * 601, 8000, 8000, 60));
  const FoundFile* found = e->resolved.found();
  ASSERT_NE(found, nullptr);
  EXPECT_FALSE(found->sha256);
  EXPECT_EQ(found->frames, 8000u * 601);
  // A streamed file has no digest, so it never reports a change.
  EXPECT_FALSE(changed_report(e->resolved, saved));

  // Unchanged and asked for no more cache: the same stream; a larger cache opens it again.
  const SampleBufferRef before = e->buffer;
  EXPECT_EQ(store.load_with_cache(saved, dir.root(), std::nullopt, 30), before);
  EXPECT_NE(store.load_with_cache(saved, dir.root(), std::nullopt, 120), before);
  EXPECT_EQ(store.entry(saved)->cache_seconds, 120.0f);
  EXPECT_TRUE(store.changed.empty());
}

// A sampler playing a long file from five minutes in: it reports where its head is, so the reader
// pages that part in and the misses stop.
TEST(SampleStoreTest, ASamplerPlayingAStreamedFileIsPagedAroundItsHead) {
  testing::Scratch dir;
  std::filesystem::create_directories(dir / "samples");
  constexpr size_t kFrames = 8000 * 601;
  ASSERT_TRUE(write_audio(dir / "samples/long.wav", kWav16, 8000, 1, kFrames));
  SampleStore store(fs_storage(), 8000);
  SampleBufferRef buffer = store.load_with_cache(named("long"), dir.root(), std::nullopt, 10);
  ASSERT_NE(buffer->stream(), nullptr);
  const sample::Streamed& stream = *buffer->stream();

  rig::NodeRig rig(nodes::shared_registry(), "sampler", 0, 512, 8000);
  rig.node().set_array(6, std::vector<float>{0, 1});
  rig.set_knob(0, 1);                                    // direct: the head plays the window
  rig.set_knob(2, 300.0f / 601.0f);                      // from five minutes in
  SampleBufferRef handed = buffer;
  rig.node().set_sample(kSampleSlot.value, handed);

  // Play until a whole block finds every frame (the reader works on its own thread).
  bool clean = false;
  for (int block = 0; block < 20000 && !clean; ++block) {
    const auto before = stream.misses();
    rig.process(512);
    clean = stream.misses() == before && block > 0;
    if (!clean) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(clean);
  EXPECT_GT(stream.misses(), 0u);  // the spot was not in memory at first
  // The head plays the file from where it is, about five minutes in.
  const size_t start = static_cast<size_t>(300.0 / 601.0 * kFrames);
  EXPECT_TRUE(stream.frame(start + 100));
  float peak = 0;
  for (float v : rig.left("out")) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.0f);
  // Playing a streamed file allocates nothing.
  rig.run(4096, 512, /*guard=*/true);
  handed.reset();
}

// A load taken out of the store: nothing to do for a file the store holds as it stands; a job
// that runs apart and settles leaves the store as `load_with_cache` would, one decode serves a
// second store at the same rate, and a store made for another rate takes nothing.
TEST(SampleStoreTest, APlannedLoadRunsApartAndSettlesAsALoadWould) {
  testing::Scratch scratch;
  const std::filesystem::path dir = scratch.root();
  std::filesystem::create_directories(dir / "samples");
  ASSERT_TRUE(write_audio(dir / "samples/kick.wav", kWav16, 48000, 1, 4800));
  const SampleRef kick = named("kick");
  SampleStore store(fs_storage(), 48000);
  std::optional<LoadJob> job = store.plan(kick, dir, std::nullopt, 30);
  ASSERT_TRUE(job);
  EXPECT_EQ(store.entry(kick), nullptr) << "planning changes nothing";
  job->run();
  const SampleBufferRef loaded = store.settle(std::move(*job));
  EXPECT_EQ(loaded->frames(), 4800u);
  EXPECT_EQ(store.buffer(kick), loaded);
  ASSERT_TRUE(store.resolved(kick)->found());
  EXPECT_EQ(store.resolved(kick)->found()->sha256, *file_sha256(store.storage(), dir / "samples/kick.wav"));
  EXPECT_FALSE(store.plan(kick, dir, std::nullopt, 30)) << "held as it stands";
  EXPECT_EQ(store.load_with_cache(kick, dir, std::nullopt, 30), loaded);

  SampleStore same_rate(fs_storage(), 48000);
  SampleStore other_rate(fs_storage(), 44100);
  std::optional<LoadJob> first = same_rate.plan(kick, dir, std::nullopt, 30);
  std::optional<LoadJob> second = SampleStore(fs_storage(), 48000).plan(kick, dir, std::nullopt, 30);
  std::optional<LoadJob> slower = other_rate.plan(kick, dir, std::nullopt, 30);
  ASSERT_TRUE(first && second && slower);
  first->run();
  EXPECT_TRUE(second->reuse(*first));
  EXPECT_EQ(second->buffer(), first->buffer()) << "one decode for both";
  EXPECT_FALSE(slower->reuse(*first));
  EXPECT_EQ(same_rate.settle(std::move(*second))->frames(), 4800u);
  // A job made for 48 kHz settling into a store that plays at 44.1 kHz puts nothing in.
  EXPECT_EQ(other_rate.settle(std::move(*first)), SampleBuffer::empty());
  EXPECT_EQ(other_rate.entry(kick), nullptr);
}

// What a holder leaves to a loader: one job per reference of the document the store does not hold
// as its file stands, in node order; the loader runs them one after another on a thread of its
// own and hands each on, and settled they are what a load would have made.
TEST(SampleStoreTest, ADocumentsPlanIsOneJobPerReferenceNotHeldAndALoaderRunsThemApart) {
  testing::Scratch scratch;
  const std::filesystem::path dir = scratch.root();
  std::filesystem::create_directories(dir / "samples");
  ASSERT_TRUE(write_audio(dir / "samples/kick.wav", kWav16, 48000, 1, 4800));
  ASSERT_TRUE(write_audio(dir / "samples/snare.wav", kWav16, 48000, 1, 2400));
  const SampleRef kick = named("kick"), snare = named("snare"), none = named("none");
  const Document doc = samplers({{kick, std::nullopt}, {snare, std::nullopt}, {kick, std::nullopt}, {none, std::nullopt}});
  SampleStore store(fs_storage(), 48000);
  std::vector<LoadJob> jobs = store.plan_document(doc, dir, std::nullopt, nullptr);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].reference(), kick);
  EXPECT_EQ(jobs[1].reference(), snare);
  EXPECT_EQ(jobs[2].reference(), none);
  EXPECT_TRUE(jobs[0].finds_file());
  EXPECT_FALSE(jobs[2].finds_file());
  EXPECT_EQ(store.entry(kick), nullptr) << "planning changes nothing";

  Ran ran;
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  std::vector<LoadJob> got;
  {
    Loader loader;
    for (LoadJob& job : jobs)
      loader.post(std::move(job), [&](LoadJob done) {
        {
          std::lock_guard lock(mutex);
          threads.push_back(std::this_thread::get_id());
        }
        ran.put(std::move(done));
      });
    while (got.size() < 3)
      for (LoadJob& job : ran.take()) got.push_back(std::move(job));
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].reference(), kick) << "in the order posted";
  EXPECT_EQ(got[2].reference(), none);
  for (const std::thread::id id : threads) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, threads.front()) << "one thread for every load";
  }
  for (LoadJob& job : got) {
    EXPECT_TRUE(job.ran());
    (void)store.settle(std::move(job));
  }
  EXPECT_EQ(store.buffer(kick)->frames(), 4800u);
  EXPECT_EQ(store.buffer(snare)->frames(), 2400u);
  EXPECT_EQ(store.resolved(none)->failure(), SampleFailure::NotOnShelf);
  // The files are held as they stand; a reference with no file is looked for again, reading nothing.
  const std::vector<LoadJob> again = store.plan_document(doc, dir, std::nullopt, nullptr);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].reference(), none);
  EXPECT_FALSE(again[0].finds_file());
}

// The store gives back what the document no longer plays: an entry no sample of it refers to
// goes, with its buffer once nothing else holds it; the reference a load asked for stays beside
// the stamped one the document keeps, and a held reference stays until it is let go.
TEST(SampleStoreTest, ReleasingKeepsWhatTheDocumentPlaysAndWhatIsHeld) {
  testing::Scratch scratch;
  const std::filesystem::path dir = scratch.root();
  std::filesystem::create_directories(dir / "samples");
  ASSERT_TRUE(write_audio(dir / "samples/kick.wav", kWav16, 48000, 1, 4800));
  ASSERT_TRUE(write_audio(dir / "samples/snare.wav", kWav16, 48000, 1, 2400));
  SampleStore store(fs_storage(), 48000);
  const auto [kick, kick_audio] = store.adopt(named("kick"), dir, std::nullopt);
  const auto [snare, snare_audio] = store.adopt(named("snare"), dir, std::nullopt);
  store.load_with_cache(named("gone"), dir, std::nullopt, 30);
  std::weak_ptr<const SampleBuffer> snare_left = snare_audio;
  store.hold(named("snare"));
  const Document plays_kick = samplers({{kick, std::nullopt}});

  EXPECT_EQ(store.release_unused(plays_kick), 1u) << "the reference that found nothing";
  EXPECT_EQ(store.buffer(kick), kick_audio);
  EXPECT_EQ(store.buffer(named("kick")), kick_audio) << "the asked-for reference shares the kept audio";
  EXPECT_EQ(store.buffer(snare), snare_audio) << "held";
  store.hold(named("snare"));
  store.let_go(named("snare"));
  EXPECT_EQ(store.release_unused(plays_kick), 0u) << "held twice, let go once";
  store.let_go(named("snare"));
  store.let_go(named("snare"));  // not held: nothing
  EXPECT_EQ(store.release_unused(plays_kick), 2u);
  EXPECT_EQ(store.entry(snare), nullptr);
  EXPECT_FALSE(snare_left.expired()) << "this test still holds it";
  EXPECT_EQ(store.release_unused(Document::create()), 2u);
  EXPECT_EQ(store.entry(named("kick")), nullptr);
}

TEST(SampleSourcesTest, ResolveBuildsALoadedStore) {
  testing::Scratch dir;
  std::filesystem::create_directories(dir / "lib/samples");
  ASSERT_TRUE(write_audio(dir / "lib/samples/kick.wav", kWav16, 44100, 2, 441));
  const SampleSources sources{std::nullopt, dir / "lib", fs_storage()};
  const SampleStore store = sources.resolve(samplers({{named("kick"), std::nullopt}}), nullptr, 48000);
  EXPECT_EQ(store.sample_rate(), 48000.0f);
  EXPECT_EQ(store.buffer(named("kick"))->frames(), 480u);
  EXPECT_FALSE(store.buffer(named("kick"))->mono());
}

TEST(AskedFor, PathsAndShelfNames) {
  testing::Scratch dir;
  const auto st = fs_storage();
  ASSERT_TRUE(write_audio(dir / "kick.wav", kWav16, 48000, 1, 10));

  auto by_name = asked_for(st, "drums/kick");
  ASSERT_TRUE(by_name);
  EXPECT_EQ(*by_name, named("drums/kick"));

  auto by_path = asked_for(st, (dir / "kick.wav").string());
  ASSERT_TRUE(by_path);
  EXPECT_EQ(by_path->name, "kick");
  EXPECT_EQ(by_path->path, (dir / "kick.wav").string());
  EXPECT_FALSE(by_path->sha256);

  const std::string folder = dir.root().string();
  EXPECT_EQ(asked_for(st, folder).error(),
            "there is no file at " + folder +
                " \u2014 an absolute path has to be a file that is there now; a name with no leading \"/\" is "
                "looked for on the samples shelf instead");

  ASSERT_TRUE(write_audio(dir / "..wav", kWav16, 48000, 1, 10));  // its stem is ".", no name
  EXPECT_EQ(asked_for(st, (dir / "..wav").string()).error(),
            (dir / "..wav").string() +
                " has no usable sample name \u2014 a sample is addressed by its own filename, and this file's cannot be one");
  EXPECT_EQ(asked_for(st, "../kick").error(), name::shelf_name_error("../kick", "sample", "kick"));
}

}  // namespace
}  // namespace vesk::samples
