// The voice watch and the voice findings: which voice sources have had nothing sounding for
// 1.5 s, and the texts that explain it on blocks and on the strip.

#include <gtest/gtest.h>

#include "live_fixture.hpp"

namespace vesk::editor::test {
namespace {

using namespace std::chrono_literals;
using shell::Instant;
using shell::PortLive;

const Instant kStart = Instant{} + 100s;

// Keys (a clip playing notes) owns the voices Filter runs on; Filter feeds the top grid's output.
struct Voices : ::testing::Test, LivePatch {
  NodeId keys = block("clip", "Keys");
  NodeId filter = block("svf", "Filter");
  NodeId output = block("audio_out", "out");
  PortId keys_gate = out(keys, "gate");
  PortId filter_lp = out(filter, "lp");

  Voices() {
    doc_mut().set_voiced_by(keys, keys);
    doc_mut().set_voiced_by(filter, keys);
    doc_mut().poly[keys_gate] = true;
    doc_mut().poly[filter_lp] = true;
  }
  void observe(std::map<PortId, PortLive> live, Instant now) { e->voice_watch.observe(doc(), live, now); }
  bool silent() const { return e->voice_watch.silent.contains(keys); }
};

TEST_F(Voices, AnOwnerIsSilentOneAndAHalfSecondsAfterItLastSounded) {
  observe({{keys_gate, voiced({})}}, kStart);
  EXPECT_FALSE(silent());  // first seen without a voice: not at once
  EXPECT_EQ(e->voice_watch.last_heard.at(keys), kStart);
  observe({{keys_gate, voiced({})}}, kStart + 1400ms);
  EXPECT_FALSE(silent());
  observe({{keys_gate, voiced({})}}, kStart + 1500ms);
  EXPECT_TRUE(silent());
  // One voice on any of its per-voice ports: out again, and the clock starts over.
  observe({{keys_gate, voiced({})}, {filter_lp, voiced({4})}}, kStart + 1600ms);
  EXPECT_FALSE(silent());
  observe({{keys_gate, voiced({})}}, kStart + 3000ms);
  EXPECT_FALSE(silent());
  observe({{keys_gate, voiced({})}}, kStart + 3100ms);
  EXPECT_TRUE(silent());
  // Single-channel readings and ports without an owner say nothing.
  observe({{keys_gate, single(1, 1)}, {PortId{900, 0}, voiced({1})}}, kStart + 3200ms);
  EXPECT_TRUE(e->voice_watch.last_heard.empty());
  EXPECT_TRUE(e->voice_watch.silent.empty());
}

TEST_F(Voices, AnInstantBeforeTheLastHeardCountsAsNoTimeAtAll) {
  observe({{keys_gate, voiced({})}}, kStart);
  observe({{keys_gate, voiced({})}}, kStart - 10s);
  EXPECT_FALSE(silent());
  EXPECT_EQ(e->voice_watch.last_heard.at(keys), kStart);
}

TEST_F(Voices, TheEditorTellsTheWatchEachFrame) {
  e->set_live_at({{keys_gate, voiced({})}}, kStart);
  e->set_live_at({{keys_gate, voiced({})}}, kStart + 2s);
  EXPECT_TRUE(silent());
  e->set_live_at({}, kStart + 3s);  // the chain is gone
  EXPECT_FALSE(silent());
  EXPECT_TRUE(e->voice_watch.last_heard.empty());
}

TEST_F(Voices, LinesUnderTheBlocks) {
  EXPECT_EQ(e->voice_line(keys), std::nullopt);  // its own source, not watched
  EXPECT_EQ(e->voice_line(filter), "runs on \"Keys\"'s voices");
  EXPECT_EQ(e->voice_line(output), std::nullopt);
  e->voice_watch.silent.insert(keys);
  EXPECT_EQ(e->voice_line(keys), "nothing sounding on its voices");
  EXPECT_EQ(e->voice_line(filter), "runs on \"Keys\"'s voices · nothing sounding");
  doc_mut().set_voiced_by(output, NodeId{77, 0});  // an owner that no longer exists
  EXPECT_EQ(e->voice_line(output), std::nullopt);
}

TEST_F(Voices, FindingsNameTheCableToCut) {
  cable(keys_gate, in(filter, "in"));
  e->voice_watch.silent.insert(keys);
  EXPECT_EQ(e->voice_finding(keys),
            "\"Keys\" has no voice sounding, so this patch is silent: play it, or cut the cable into \"Filter\" · "
            "\"in\" — that is what puts 1 block on its voices, and a voice set with nothing sounding renders zero");
  const NodeId amp = block("vca", "Amp");
  doc_mut().set_voiced_by(amp, keys);
  cable(out(keys, "velocity"), in(amp, "in"));
  cable(out(keys, "pitch"), in(filter, "cutoff"));
  EXPECT_EQ(e->voice_finding(keys),
            "\"Keys\" has no voice sounding, so this patch is silent: play it, or cut its 3 cables into the chain — "
            "that is what puts 2 blocks on its voices, and a voice set with nothing sounding renders zero");
  EXPECT_EQ(e->voice_finding(filter), std::nullopt);  // does not play notes
  EXPECT_EQ(e->voice_finding(NodeId{77, 0}), std::nullopt);
}

TEST_F(Voices, TheStripListsEachSilentSourceFeedingTheTopGridOnce) {
  cable(keys_gate, in(filter, "in"));
  const std::vector<std::string> host{"host line"};
  EXPECT_TRUE(e->standing_silence({}).empty());
  EXPECT_EQ(e->standing_silence(host), host);
  e->voice_watch.silent.insert(keys);
  EXPECT_TRUE(e->voice_silence().empty());  // nothing reaches an output yet

  const NodeId sub = block("subgrid", "sub");
  const NodeId inner = block("audio_out", "inner out", Pos{}, sub);
  doc_mut().add_edge(Edge{filter_lp, in(inner, "in")});  // an output inside a subgrid does not count
  EXPECT_TRUE(e->voice_silence().empty());

  cable(filter_lp, in(output, "in"));
  cable(out(filter, "hp"), in(output, "in"));
  const std::vector<std::string> lines = e->standing_silence(host);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "host line");
  EXPECT_EQ(lines[1], *e->voice_finding(keys));
  // A silent source that gives no finding is left out.
  doc_mut().set_voiced_by(filter, filter);
  e->voice_watch.silent = {filter};
  EXPECT_TRUE(e->voice_silence().empty());
}

}  // namespace
}  // namespace vesk::editor::test
