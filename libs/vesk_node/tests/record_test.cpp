// The kind operations over a document's node records.

#include "vesk_node/record.hpp"

#include <gtest/gtest.h>

#include "test_kinds.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_node/keyboard.hpp"
#include "vesk_node/swap.hpp"

namespace vesk {
namespace {

// A document holding one node of `spec` with its fixed ports and default params.
struct OneNode {
  // The document is held by value, so the references that node() returns live only as long as this
  // struct does.
  Document doc = Document::create();
  NodeId id;

  // Works in two steps: the record goes in first with its kind, name and params, then the ports
  // are added through the document under the same id. The port loop reads the spec because the
  // record has been moved away by then.
  explicit OneNode(const ModuleSpec& spec) {
    id = doc.alloc_node_id();
    NodeRecord r;
    r.kind = std::string(spec.id);
    r.name = r.kind;
    for (const ParamSpec& p : spec.params)
      r.params.push_back({ControlId{p.control}, std::string(p.name), p.default_value});
    doc.insert_node_raw(id, std::move(r));
    for (const PortSpec& p : spec.ports) doc.add_port(id, doc.alloc_port_id(), std::string(p.name), p.dir);
  }
  // Dereferences without a check, which holds because the constructor has inserted a record under
  // this id.
  const NodeRecord& node() const { return *doc.node(id); }
  // The lookup result is dereferenced unchecked, so ask only for a name and direction that the
  // node has.
  PortId port(std::string_view name, PortDir dir) const { return *doc.port_by_name_and_dir(id, name, dir); }
};

TEST(NodeRecords, ControlsByNameAndFit) {
  const Registry& r = test::test_registry();
  OneNode pulse(test::kPulseOsc);
  EXPECT_EQ(r.control_named(pulse.node(), "width"), 1);
  EXPECT_EQ(r.control_named(pulse.node(), "+0"), 0);
  EXPECT_EQ(r.control_named(pulse.node(), "-0"), std::nullopt);
  EXPECT_TRUE(r.params_match(test::kPulseOsc, pulse.node().params));
  EXPECT_TRUE(r.ports_match(test::kPulseOsc, pulse.node().ports));
  EXPECT_FALSE(r.ports_match(test::kSawOsc, pulse.node().ports));
  EXPECT_TRUE(r.arrays_match(test::kPulseOsc, pulse.node().arrays));

  OneNode lfo(test::kLfo);
  // Index 1 is a position in the params list, not a control id.
  lfo.doc.node_mut(lfo.id)->params[1].value = 1;  // synced
  EXPECT_EQ(r.knob_on(lfo.node(), 0)->unit, Unit::PerBeat);
  EXPECT_EQ(knob_on(*test::kLfo.knob(0), lfo.node()).max, 100.0f);
  const auto carried = carried_across_sync(test::kLfo, lfo.node(), 2, 0, 120);
  // The pair is dereferenced below, so an empty result has to end the test here.
  ASSERT_TRUE(carried.has_value());
  EXPECT_EQ(carried->second, 4.0f);  // 2 per beat at 120 BPM is 4 Hz
}

TEST(NodeRecords, MixerTailAndFreePortNames) {
  OneNode mixer(test::kMixer);
  mixer.doc.add_port(mixer.id, mixer.doc.alloc_port_id(), "in 1", PortDir::Input);
  // The names skip "in 2", so the tail is not an unbroken run from 1. tail_len then gives no
  // length and fader_knobs no knobs, while free_port_name fills the hole instead of going on to
  // "in 4".
  mixer.doc.add_port(mixer.id, mixer.doc.alloc_port_id(), "in 3", PortDir::Input);
  EXPECT_EQ(tail_len(test::kMixer, &test::kMixerTail, mixer.node()), std::nullopt);
  EXPECT_TRUE(fader_knobs(test::kMixer, test::kMixerTail, mixer.node()).empty());
  EXPECT_EQ(kinds::free_port_name(mixer.doc, mixer.id, PortDir::Input), "in 2");
  // The mixer's fixed output is plain "out", with no number, so "out 1" is still free.
  EXPECT_EQ(kinds::free_port_name(mixer.doc, mixer.id, PortDir::Output), "out 1");
}

TEST(NodeRecords, LatencyFromAKnob) {
  static const ModuleSpec lag{.id = "lag", .description = "t"};
  Registry r;
  r.register_with_arrays(lag);
  r.register_latency(lag, [](const NodeRecord& node) -> uint32_t {
    // Read from the record on each call, with 0 for a node that does not hold control 0.
    return static_cast<uint32_t>(node.param(ControlId{0}).value_or(0));
  });
  NodeRecord node;
  node.kind = "lag";
  node.params.push_back({ControlId{0}, "history", 256});
  EXPECT_EQ(r.latency_of("lag", node), 256u);
}

TEST(NodeRecords, NoteReservationCountsPatternSlots) {
  const ArraySpec& clip = test::kClipArrays[0];
  auto lane_of = [](size_t n) {
    NoteLane lane{16, {}, Positions::Free};
    for (size_t i = 0; i < n; ++i) lane.notes.push_back({0.0f, 0.001f, 0.0f, std::nullopt, std::nullopt});
    return lane;
  };
  NodeRecord node;
  // A node without a single note still reserves 128.
  EXPECT_EQ(note_reservation(clip, node).clamped, 128u);
  node.notes.push_back({ControlId{10}, "notes", lane_of(100)});
  EXPECT_EQ(note_reservation(clip, node).clamped, 128u);
  PatternSlot slot;
  slot.slot = 1;
  // One note over 128 is enough to move the reservation up to 256.
  slot.notes.push_back({ControlId{10}, "notes", lane_of(129)});
  node.patterns.push_back(slot);
  EXPECT_EQ(note_reservation(clip, node).clamped, 256u);
  node.notes.clear();  // a bank slot alone counts too
  EXPECT_EQ(note_reservation(clip, node).clamped, 256u);
  node.patterns[0].notes[0].control = ControlId{11};  // another control's lane does not
  EXPECT_EQ(note_reservation(clip, node).clamped, 128u);
}

TEST(NodeRecords, VoiceConfigFromAKeyboard) {
  OneNode keys(test::kKeyboard);
  // The stored 40 is over the voice limit. The config reads 32, and params_on gives that 32 for
  // control 3 rather than the 40 in the record.
  keys.doc.node_mut(keys.id)->params[1].value = 40;
  const VoiceConfig c = VoiceConfig::of(keys.node());
  EXPECT_EQ(c.voices, 32);
  const auto on = VoiceConfig::params_on(c, keys.node());
  EXPECT_EQ(on, (std::vector<std::pair<uint16_t, float>>{{1, 0}, {3, 32}}));
}

TEST(NodeRecords, SwapFollowsTheDocumentsCables) {
  OneNode env(test::kAdsrEnv);
  OneNode uncabled(test::kAdsrEnv);
  // A cable into the envelope's attack, none into its gate.
  const NodeId src = env.doc.alloc_node_id();
  NodeRecord source;
  source.kind = "lfo";
  env.doc.insert_node_raw(src, source);
  const PortId src_out = env.doc.alloc_port_id();
  env.doc.add_port(src, src_out, "out", PortDir::Output);
  // An edge joins two port ids, output first, which is why the source needed a node and a port of
  // its own.
  env.doc.add_edge(Edge{src_out, env.port("attack", PortDir::Input)});
  const KindMatch m = match_kinds_with_cables(test::kAdsrEnv, test::kVca, env.doc, env.id);
  // With a cable on attack the pair starts with 1, where the uncabled twin below gives 0.
  EXPECT_EQ(m.rescued, (std::vector<std::pair<size_t, size_t>>{{1, 0}}));
  // Without cables the primary input goes.
  const KindMatch bare = match_kinds_with_cables(test::kAdsrEnv, test::kVca, uncabled.doc, uncabled.id);
  EXPECT_EQ(bare.rescued, (std::vector<std::pair<size_t, size_t>>{{0, 0}}));
}

}  // namespace
}  // namespace vesk
