// Validation as a whole: the order of findings, the schema finding, the sample findings, the
// finding texts' quoting and slugs, and random damaged documents.

#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <random>

#include <gtest/gtest.h>

#include "validate_fixture.hpp"
#include "vesk_engine/graph/validate_checks.hpp"
#include "vesk_node/sample/buffer.hpp"

namespace vesk::graph::validate {
namespace {

using test::kinds;
using test::messages;
using test::of_kind;
using vesk::test::Patch;
using K = DiagnosticKind;

// A page source whose reads wait until the test opens it, so no page of the stream ever arrives
// while the test reads.
struct Latch {
  // Guards open, which the waiting reader tests and release() sets, possibly from different
  // threads.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void release() {
    {
      std::lock_guard g(m);
      open = true;
    }
    // Notifying after the inner scope has ended means a woken reader does not at once block on a
    // mutex still held here.
    cv.notify_all();
  }
};

class StuckPages final : public sample::PageSource {
 public:
  // The latch is shared rather than referenced, so a read still waiting on it keeps a valid mutex
  // and condition even after the ShelfSource that made it has dropped its own pointer.
  explicit StuckPages(std::shared_ptr<Latch> latch) : latch_(std::move(latch)) {}
  void read_engine(std::uint64_t, std::span<float> left, std::span<float> right, std::vector<float>&,
                   std::vector<float>&) override {
    std::unique_lock l(latch_->m);
    // The predicate covers two cases: a spurious wakeup goes back to waiting, and a read that
    // starts after release() returns at once instead of waiting for a notification that has
    // already passed.
    latch_->cv.wait(l, [&] { return latch_->open; });
    // Once opened, the read still has to fill its output, so it delivers silence rather than
    // leaving the spans as they were.
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
  }

 private:
  std::shared_ptr<Latch> latch_;
};

// Answers references by name.
class ShelfSource final : public samples::SampleSource {
 public:
  // The destructor body runs before the members are destroyed, so blocked reads are let go before
  // the buffers map drops its streams. Without it a read waiting in StuckPages would never return.
  ~ShelfSource() override { latch->release(); }

  // An unknown name gives the empty buffer, not a null reference, so a test that sets only
  // outcomes needs no entry in buffers.
  SampleBufferRef buffer(const SampleRef& ref) const override {
    const auto it = buffers.find(ref.name);
    return it == buffers.end() ? SampleBuffer::empty() : it->second;
  }
  // Null means that nothing is recorded for the name. Otherwise the pointer leads into the map and
  // stays good until that entry is erased or the source is destroyed.
  const samples::Resolved* resolved(const SampleRef& ref) const override {
    const auto it = outcomes.find(ref.name);
    return it == outcomes.end() ? nullptr : &it->second;
  }

  // A streamed buffer for `name` whose reads past its head have missed `late` times.
  void stream_late(const std::string& name, size_t late) {
    auto buffer = SampleBuffer::streamed(sample::Streamed::spawn(std::make_unique<StuckPages>(latch), 1 << 20,
                                                                 48000.0f, false, std::vector<float>(16),
                                                                 std::vector<float>(16), 1.0));
    // Frames from 100000 on lie far past the 16-element vectors given to spawn and below its 1 <<
    // 20, so they need a page, and the latch keeps pages from arriving. Each call therefore counts
    // as one late read: late = 2 asks for frames 100000 and 100001. The returned frame is of no
    // interest.
    for (size_t i = 0; i < late; ++i) (void)buffer->stream()->frame(100000 + i);
    buffers[name] = buffer;
  }

  std::map<std::string, samples::Resolved> outcomes;
  std::map<std::string, SampleBufferRef> buffers;
  std::shared_ptr<Latch> latch = std::make_shared<Latch>();
};

SampleRef kick(uint8_t channels = 2, uint32_t frames = 96000, uint32_t rate = 48000) {
  SampleRef r;
  r.name = "kick.wav";
  r.frames = frames;
  r.channels = channels;
  r.sample_rate = rate;
  return r;
}

NodeId sampler(Patch& p, const std::string& name, const SampleRef& ref) {
  const NodeId s = test::add_full(p, "sampler", name);
  // The sample entry is appended straight to the node's record, and the id returned lets a test
  // check which node a finding names.
  p.doc.node_mut(s)->samples.push_back({ControlId{7}, "sample", ref});
  return s;
}

TEST(Validate, OrderSchemaAndRepeatability) {
  Patch p;
  p.doc.schema_version = 1;
  p.add("no_such_kind", "odd");
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId vca = p.add("vca", "vca");
  p.wire(osc, vca);
  // The second, identical cable is what yields DuplicateCable.
  p.wire(osc, vca);
  const NodeId a = test::add_full(p, "mixer", "mixer a");
  const NodeId b = test::add_full(p, "mixer", "mixer b");
  p.wire(a, b, "out", "in 1");
  // Each mixer now feeds the other, which closes the loop behind FeedbackCycle.
  p.wire(b, a, "out", "in 1");
  const NodeId gone = p.add("sine_osc", "gone");
  // The slot must be set while the node exists. Removing the node afterwards leaves the slot
  // pointing at nothing, which is reported as MacroUnresolved.
  p.doc.set_macro_slot(0, ParamRef{gone, ControlId{0}});
  p.doc.remove_node(gone);
  const NodeId s = sampler(p, "Kick", kick());
  ShelfSource source;
  source.outcomes["kick.wav"] = samples::Resolved{samples::SampleFailure::NotOnShelf};

  Diagnostics found = validate_with_samples(p.doc, p.reg, source);
  // The order is not that of construction: the mixers were wired before the macro was set, yet
  // FeedbackCycle comes after MacroUnresolved. The sample finding stands last, which the back()
  // and pop_back() calls below rely on.
  EXPECT_EQ(kinds(found), (std::vector<K>{K::SchemaVersion, K::UnknownKind, K::DuplicateCable, K::NoAudioOut,
                                          K::MacroUnresolved, K::FeedbackCycle, K::SampleMissing}));
  EXPECT_EQ(found[0].message, "document uses schema version 1; this build reads version 2");
  EXPECT_EQ(found[0].severity, Severity::Error);
  EXPECT_FALSE(found[0].node.has_value());
  EXPECT_EQ(found.back().node, s);
  EXPECT_EQ(found.back().node_name, "Kick");
  EXPECT_EQ(validate_with_samples(p.doc, p.reg, source), found);

  Diagnostics plain = validate(p.doc, p.reg);
  found.pop_back();
  EXPECT_EQ(plain, found);  // never a sample finding
}

TEST(Validate, SampleFindings) {
  using F = samples::SampleFailure;
  struct Case {
    SampleRef ref;
    F failure;
    std::string message;
  };
  // The length in a message is frames over rate, so 24000 / 48000 reads "0.5 s", and 1, 2 and 6
  // channels read mono, stereo and multichannel. With zero channels or a zero rate the whole
  // description is dropped, not just the missing half.
  const Case cases[] = {
      {kick(), F::NotOnShelf,
       "\"Kick\" wants kick.wav \u2014 2.0 s stereo, and it is not on the shelf \u2014 drop it onto that shelf, or pick "
       "another file on the block"},
      {kick(), F::TooLongCompressed,
       "\"Kick\" wants kick.wav \u2014 2.0 s stereo, and the file is longer than ten minutes and is compressed, so it "
       "cannot be played from disk \u2014 uncompressed audio has no length limit"},
      {kick(0), F::Unreadable,
       "\"Kick\" wants kick.wav, and the file cannot be read \u2014 check you can open it, or pick another on the block"},
      {kick(1, 24000), F::Undecodable,
       "\"Kick\" wants kick.wav \u2014 0.5 s mono, and the file is not audio this build can decode \u2014 save it as "
       "WAV, AIFF, FLAC or MP3 first"},
      {kick(6, 96000, 0), F::NotOnShelf,
       "\"Kick\" wants kick.wav, and it is not on the shelf \u2014 drop it onto that shelf, or pick another file on "
       "the block"},
      {kick(6), F::NotOnShelf,
       "\"Kick\" wants kick.wav \u2014 2.0 s multichannel, and it is not on the shelf \u2014 drop it onto that shelf, "
       "or pick another file on the block"},
  };
  for (const Case& c : cases) {
    Patch p;
    sampler(p, "Kick", c.ref);
    ShelfSource source;
    source.outcomes["kick.wav"] = samples::Resolved{c.failure};
    // Filtering by kind is needed because a patch holding just a sampler also gets NoAudioOut.
    const auto found = of_kind(validate_with_samples(p.doc, p.reg, source), K::SampleMissing);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, c.message);
    EXPECT_EQ(found[0].severity, Severity::Warning);
  }
}

TEST(Validate, ChangedAndLateSamples) {
  Patch p;
  SampleRef ref = kick();
  // The recorded hash of 64 "a" differs from the found file's 64 "b", which makes Kick a changed
  // sample. Snare has no hash set here and its found file carries none, and no change is expected
  // for it.
  ref.sha256 = std::string(64, 'a');
  const NodeId s = sampler(p, "Kick", ref);
  SampleRef snare = kick();
  snare.name = "snare.wav";
  sampler(p, "Snare", snare);
  ShelfSource source;
  samples::FoundFile file{"/shelf/kick.wav", std::string(64, 'b'), 48000, 48000, 2};
  source.outcomes["kick.wav"] = samples::Resolved{file};
  source.outcomes["snare.wav"] = samples::Resolved{samples::FoundFile{"/shelf/snare.wav", std::nullopt, 10, 48000, 2}};
  // Two late reads and one late read exercise both the plural "2 reads" and the singular "1 read".
  source.stream_late("kick.wav", 2);
  source.stream_late("snare.wav", 1);

  Diagnostics found = validate_with_samples(p.doc, p.reg, source);
  // The expected text is built from the same report function, so this test pins the sentence
  // around the report, not its wording.
  const auto report = samples::changed_report(source.outcomes["kick.wav"], ref);
  ASSERT_TRUE(report);
  ASSERT_EQ(kinds(found), (std::vector<K>{K::NoAudioOut, K::SampleChanged, K::SampleLate, K::SampleLate}));
  // Dropping NoAudioOut lets the indexes below start at the first sample finding.
  found.erase(found.begin());
  EXPECT_EQ(found[0].message, "\"Kick\" is playing kick.wav, and " + *report);
  EXPECT_EQ(found[0].node, s);
  EXPECT_EQ(found[1].message,
            "\"Kick\" is playing kick.wav from disk, and 2 reads did not arrive in time \u2014 a shorter slice, or a "
            "deeper cache on the block, gives the reader more room");
  EXPECT_EQ(found[2].message,
            "\"Snare\" is playing snare.wav from disk, and 1 read did not arrive in time \u2014 a shorter slice, or a "
            "deeper cache on the block, gives the reader more room");
  EXPECT_TRUE(of_kind(validate(p.doc, p.reg), K::SampleLate).empty());
}

TEST(Validate, TextsAndSlugs) {
  EXPECT_EQ(quoted_name("Osc 1"), "\"Osc 1\"");
  EXPECT_EQ(quoted_name("a\n\"b\"\x01"), "\"a\\n\\\"b\\\"\\u{1}\"");
  NodeRecord vca;
  vca.kind = "vca";
  vca.name = "Amp";
  EXPECT_EQ(label(vca), "vca \"Amp\"");
  vca.name = "vca 2";
  // The kind is left out here because the name "vca 2" already carries it; "Amp" above needs the
  // prefix.
  EXPECT_EQ(label(vca), "\"vca 2\"");

  const std::pair<K, std::string_view> fixed[] = {
      {K::VoiceBudget, "voice_budget"},        {K::MacroUnresolved, "macro_unresolved"},
      {K::MacroDuplicate, "macro_duplicate"},  {K::DeadSignalPath, "dead_signal_path"},
      {K::VoiceReadsNoPitch, "voice_reads_no_pitch"}, {K::VoiceSetNeverPlays, "voice_set_never_plays"},
      {K::SilentPatch, "silent_patch"},        {K::SampleMissing, "sample_missing"},
  };
  for (const auto& [kind, text] : fixed) EXPECT_EQ(slug(kind), text);
  // A slug shared by two kinds would be stored once and leave the set smaller than
  // kDiagnosticKinds. The loop's cast relies on the kinds being numbered from 0 without gaps.
  std::set<std::string_view> all;
  size_t silence = 0;
  for (size_t k = 0; k < kDiagnosticKinds; ++k) {
    all.insert(slug(static_cast<K>(k)));
    silence += is_silence(static_cast<K>(k));
  }
  EXPECT_EQ(all.size(), kDiagnosticKinds);
  EXPECT_EQ(silence, 5u);
  EXPECT_EQ(slug(K::SampleLate), "sample_late");
}

// Random damage of every kind the checks look for; validation must end, the same twice.
TEST(Validate, RandomDamagedDocuments) {
  const char* kinds_pool[] = {"sine_osc", "vca", "mixer", "keyboard", "note_seq", "adsr_env", "svf",
                              "subgrid",  "port_in", "port_out", "audio_out", "block_delay", "nope", "sampler"};
  // The fixed seed makes a failing round come back on the next run of the same build.
  std::mt19937 rng(7);
  // Gives 0 to n - 1. Raising n to at least 1 avoids a remainder by zero, so pick(0) is 0, which
  // is no valid index into an empty list; callers check for emptiness first.
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % std::max<size_t>(n, 1)); };
  for (int round = 0; round < 300; ++round) {
    Patch p;
    std::vector<NodeId> ids{kRootId};
    const size_t count = 2 + pick(14);
    for (size_t i = 0; i < count; ++i) {
      // The owner may be the root or any earlier node, whatever its kind, so nodes also end up
      // inside blocks that are not grids.
      const NodeId owner = ids[pick(ids.size())];
      const std::string kind = kinds_pool[pick(std::size(kinds_pool))];
      const NodeId n = kind == "audio_out" && owner == kRootId ? p.output("o" + std::to_string(i))
                                                                : p.add(kind, kind + " " + std::to_string(i), owner);
      if (kind == "subgrid" || kind.starts_with("port_")) {
        // Inside another node the outer port goes on that owner; at the root, which is not given
        // one, it goes on the new node itself.
        const PortId ext = p.add_port(owner == kRootId ? n : owner, "x", rng() % 2 ? PortDir::Input : PortDir::Output);
        p.doc.set_terminal_port(n, ext);
      }
      ids.push_back(n);
    }
    std::vector<PortId> ports;
    for (const auto& [id, rec] : p.doc.nodes)
      for (const PortEntry& e : rec.ports.entries) ports.push_back(e.id);
    // An id made up here gives cables with a dangling end, and it keeps ports from being empty
    // when the cable ends are picked.
    ports.push_back(PortId{5000, 0});
    const size_t cables = pick(3 * count);
    for (size_t i = 0; i < cables; ++i) {
      // About one cable in eight gets a NaN amount; the others get 0, 0.5 or 1.
      const float depth = rng() % 8 == 0 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(pick(3)) * 0.5f;
      p.doc.add_edge_with_amount(Edge{ports[pick(ports.size())], ports[pick(ports.size())]}, depth);
    }
    for (size_t i = 0; i < 3; ++i) {
      const NodeId n = ids[pick(ids.size())];
      NodeRecord* r = p.doc.node_mut(n);
      if (r == nullptr) continue;  // removed above
      switch (pick(6)) {
        case 0:
          // Writing the owner directly can make a node its own owner or close a loop of owners,
          // which a walk towards the root must survive.
          r->owner = ids[pick(ids.size())];
          break;
        case 1:
          if (!r->params.empty()) r->params[pick(r->params.size())].value = std::numeric_limits<float>::quiet_NaN();
          break;
        case 2:
          // The root stays. The id of a removed node remains in ids, so later steps can pick it
          // again, and r must not be used after this call.
          if (n != kRootId) p.doc.remove_node(n);
          break;
        case 3:
          r->owner = NodeId{4000, 1};
          break;
        case 4:
          p.doc.set_macro_slot(static_cast<uint8_t>(pick(8)), ParamRef{n, ControlId{static_cast<uint16_t>(pick(4))}});
          break;
        default:
          // Cables and terminal links that name the dropped port are left in place.
          if (!r->ports.entries.empty()) r->ports.entries.pop_back();
          break;
      }
    }
    const Diagnostics first = validate(p.doc, p.reg);
    // No particular findings are expected, just that both runs end and agree; the round number is
    // printed on a mismatch.
    EXPECT_EQ(validate(p.doc, p.reg), first) << round;
  }
}

}  // namespace
}  // namespace vesk::graph::validate
