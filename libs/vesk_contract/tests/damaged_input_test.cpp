// Damaged input of every kind: mutated documents and operations are refused with a message or read,
// and a document that reads can be checked and walked without crashing or looping.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dorvek_serial/json.hpp"
#include "op_samples.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_contract/command.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_contract/sequence_doc.hpp"

using namespace vesk;
namespace serial = dorvek::serial;

namespace {

// A document with nested nodes, ports, an edge with an amount, a bank, a pattern slot, a scene and
// a macro slot, so that edits to its text can hit each of these sections. The ids written out
// below the loop depend on what the loop allocates, so a change to its count or order changes what
// they refer to.
Document patch() {
  Document d = Document::create();
  for (int i = 0; i < 4; ++i) {
    const NodeId id = d.alloc_node_id();
    d.insert_node(id, NodeRecord{i == 1 ? "subgrid" : "svf", "n", i == 2 ? NodeId(2, 0) : kRootId});
    d.add_port(id, d.alloc_port_id(), "in", PortDir::Input);
    d.add_port(id, d.alloc_port_id(), "out", PortDir::Output);
  }
  d.add_edge(Edge{PortId(1, 0), PortId(2, 0)});
  d.set_edge_amount(Edge{PortId(1, 0), PortId(2, 0)}, 0.5f);
  d.open_bank(NodeId(3, 0), 0, "A");
  d.insert_pattern_slot(NodeId(3, 0), PatternSlot{1, "B", {}, {}, {}});
  d.insert_scene(0, test::scene("drop"));
  d.set_macro_slot(3, test::p);
  return d;
}

// One random edit of a text: delete, duplicate or replace a short run, or insert a JSON-ish token.
std::string mutate(std::string text, std::mt19937& rng) {
  // The numbers sit at the edges of common types: 65535 and 4294967295 are the largest 16-bit and
  // 32-bit unsigned values, 4294967296 is one too many, and 1e400 exceeds a double. The brackets
  // and quotes break the structure instead.
  static const char* tokens[] = {"{", "}", "[", "]", ",", ":", "\"", "null", "-1", "1e400", "4294967296",
                                 "\"0:0\"", "\"9:9\"", "true", "[]", "{}", "\\u0000", "0.5", "4294967295", "1e30", "65535"};
  const int edits = 1 + static_cast<int>(rng() % 3);
  // One to three edits are made, each on the result of the one before. The loop stops once the
  // text is empty, since the modulo by its size would then divide by zero.
  for (int e = 0; e < edits && !text.empty(); ++e) {
    // The position is always inside the text, so erase, substr and insert cannot throw. The length
    // may reach past the end, where erase and substr simply stop: in "abc", position 1 with length
    // 5 covers "bc".
    const size_t at = rng() % text.size();
    const size_t len = 1 + rng() % 8;
    switch (rng() % 4) {
      case 0: text.erase(at, len); break;
      case 1: text.insert(at, text.substr(at, len)); break;
      // Replaces a single character with a printable ASCII one, from 32 to 126.
      case 2: text[at] = static_cast<char>(32 + rng() % 95); break;
      default: text.insert(at, tokens[rng() % std::size(tokens)]); break;
    }
  }
  return text;
}

}  // namespace

TEST(DamagedInput, MutatedDocumentsAreRefusedOrReadSafely) {
  const std::string good = serial::to_json_text(patch());
  // The fixed seed makes a failure repeatable: the standard defines the output of mt19937, and
  // mutate takes its numbers by plain modulo, not through a library distribution whose results may
  // differ.
  std::mt19937 rng(7);
  size_t read = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string text = mutate(good, rng);
    auto d = serial::from_json_text<Document>(text);
    if (!d) {
      // A refusal has to explain itself, so an error with an empty message fails the test.
      EXPECT_FALSE(d.error().message.empty());
      continue;
    }
    // Counts the documents that were still readable. The final check on it keeps the test from
    // passing merely because every text was refused.
    ++read;
    // Whatever was read can be checked, walked and written again.
    (void)integrity_fault(*d);
    // The results are discarded, as a damaged document may answer anything; what matters is that
    // each call returns, even if a changed parent id makes a node its own ancestor. "B" is the
    // name of the slot added in patch().
    for (const auto& [id, rec] : d->nodes) {
      (void)d->effectively_muted(id);
      (void)d->banked_members(id, "B");
    }
    // Asks only that the rewritten text can be read, not that the two documents are equal.
    auto back = serial::from_json_text<Document>(serial::to_json_text(*d));
    ASSERT_TRUE(back) << text;
  }
  EXPECT_GT(read, 0u);
}

TEST(DamagedInput, MutatedOperationsAreRefusedOrReplayedSafely) {
  std::mt19937 rng(11);
  for (const DocOp& op : test::every_kind()) {
    const std::string good = serial::to_json_text(op);
    // All operations draw from one generator, so adding or moving a kind changes the texts tried
    // for those after it. Each operation that reads gets a fresh patch(), and its inverse is then
    // applied to whatever the first call left behind.
    for (int round = 0; round < 100; ++round) {
      auto read = serial::from_json_text<DocOp>(mutate(good, rng));
      if (!read) continue;
      // Replay on a document it was not recorded on is refused or applied, never fatal.
      Document d = patch();
      (void)d.apply_op(*read);
      (void)d.apply_op(inverted(*read));
    }
  }
}

TEST(DamagedInput, MutatedSequenceDocumentsAreRefusedOrConvertedSafely) {
  const std::string good =
      R"({"version":1,"name":"groove","lanes":[{"name":"accent","resolution":9,"positions":"free","role":"gate",)"
      R"("space":"natural","polarity":"bipolar","bars":2.0,"type":"lfo","shape":"tri","rate_hz":2.0,"depth":0.5,"dur":1.0},)"
      R"({"name":"lead","resolution":16,"role":"pitch","space":"natural","type":"notes","notes":[{"at":4.0,"len":2.0,)"
      R"("pitch":-0.75,"velocity":0.5}]},{"name":"steps","resolution":4,"type":"points","points":[[0,0.2],[1,0.9,"step"],[3,0.1]]}],"ref_dur_s":2.5})";
  // If the undamaged text were refused, nearly every round would be skipped below and the test
  // would pass without converting anything. Its three lanes cover an LFO, notes and points.
  ASSERT_TRUE(serial::from_json_text<SequenceDoc>(good));
  std::mt19937 rng(13);
  for (int round = 0; round < 3000; ++round) {
    auto doc = serial::from_json_text<SequenceDoc>(mutate(good, rng));
    // The conversions are tried only on documents that also pass validate(); one that reads but
    // fails there is skipped, so nothing is shown here about converting it.
    if (!doc || !doc->validate()) continue;
    for (const SeqLane& lane : doc->lanes) {
      (void)lane.in_cycles();
      (void)lane.note_lane();
      (void)lane.to_note_specs(2.0f);
      (void)lane.bind_notes(2.0f);
      (void)lane.to_pitch_gate();
      (void)lane.quantised(16);
    }
    (void)doc->to_gesture_bound({}, 2.0f);
  }
}

// Other texts that arrive from files and agents: each reader refuses or reads, and what it reads writes
// back to a text it reads again.
template <class T>
void mutated_round_trips(const std::string& good, uint32_t seed) {
  // A fatal assertion leaves only this helper, so a failure for one sample does not keep the
  // caller from trying the next. It also needs the helper to return void.
  ASSERT_TRUE(serial::from_json_text<T>(good)) << good;
  std::mt19937 rng(seed);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = mutate(good, rng);
    auto read = serial::from_json_text<T>(text);
    if (!read) continue;
    // The second read works on freshly written text and not on the mutated one, so it catches
    // values that the reader accepts but the writer cannot express again.
    auto again = serial::from_json_text<T>(serial::to_json_text(*read));
    ASSERT_TRUE(again) << text << " → " << serial::to_json_text(*read);
  }
}

TEST(DamagedInput, GesturesCommandsAndSamplesRoundTripWhenRead) {
  // T cannot be deduced from the arguments and is named in each call. Each sample has its own
  // seed, so changing one leaves the texts of the others as they were.
  mutated_round_trips<Gesture>(
      R"({"lanes":[{"param":"3:0.cutoff","type":"points","points":[[0,0.2],[1,0.9,"exp"]]},)"
      R"({"edge":"1:0.out -> 2:0.in","type":"lfo","shape":"tri","rate_hz":2.0,"depth":0.5,"dur":1.0}],)"
      R"("notes":[{"start_s":0.5,"duration_s":0.25,"key":60,"velocity":0.8}],"release":"hold","units":"beats"})",
      17);
  mutated_round_trips<EditCommand>(R"({"SetParam":{"param":{"control":1,"node":"3:0"},"value":0.5}})", 19);
  mutated_round_trips<EditCommand>(R"({"AddNode":{"kind":"sine_osc","at":{"x":1,"y":2}}})", 23);
  mutated_round_trips<SampleRef>(
      R"({"name":"drums/kick","sha256":null,"path":"/tmp/a.wav","frames":22050,"channels":1,"sample_rate":44100})", 29);
}
