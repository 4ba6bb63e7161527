#include <gtest/gtest.h>

#include "graph_fixture.hpp"
#include "vesk_engine/compile/keys.hpp"

namespace vesk::compile {
namespace {

using test::Patch;

uint64_t structure_of(const Patch& p, NodeId n) {
  const NodeRecord& r = *p.doc.node(n);
  return structure_hash(*p.reg.get(r.kind), p.reg, r);
}

void drop_param(Patch& p, NodeId n, uint16_t control) {
  std::erase_if(p.doc.node_mut(n)->params, [&](const ParamValue& v) { return v.control.value == control; });
}

// A note lane of `count` sounding notes on control 1.
NoteLaneValue key_lane_of(size_t count) {
  NoteLane lane;
  lane.resolution = 16;
  lane.positions = Positions::Free;
  for (size_t i = 0; i < count; ++i) lane.notes.push_back({float(i) / float(count + 1), 0.001f, 0.0f, {}, {}});
  return {ControlId{1}, "notes", lane};
}

// Expected hashes below come from an independent SipHash-1-3 (CPython's bytes hash with a zeroed
// key) over the byte strings named beside them.
TEST(CompileKeys, KindHashIsSipHashOfTheIdAndFF) {
  EXPECT_EQ(kind_hash("sine_osc"), 0x114e5b5b0d605e47ull);  // "sine_osc" FF
  EXPECT_EQ(kind_hash("delay"), 0xdedfbe74cf273428ull);
  EXPECT_EQ(kind_hash("clip"), 0x6cc89cbef7eba2f7ull);
}

TEST(CompileKeys, StructuralKnobs) {
  Patch p;
  const NodeId osc = p.add("sine_osc", "osc");
  const NodeId delay = p.add("delay", "d");
  EXPECT_EQ(structure_of(p, osc), 0u);  // nothing structural
  const uint64_t free = structure_of(p, delay);
  EXPECT_EQ(free, 0x38071c36354bc6a6ull);  // 04 00, 0.0f

  p.set_param(delay, "feedback", 0.9f);  // not structural
  EXPECT_EQ(structure_of(p, delay), free);
  drop_param(p, delay, 4);  // "sync" unstored: hashes as its default
  EXPECT_EQ(structure_of(p, delay), free);

  p.doc.node_mut(delay)->params.push_back({ControlId{4}, "sync", 1.0f});
  EXPECT_EQ(structure_of(p, delay), 0x597816cd87ce8e3eull);  // 04 00, 1.0f
}

TEST(CompileKeys, OnlyLargeNoteLanesCount) {
  // A kind with one note lane and nothing else structural.
  static constexpr ArraySpec kLane[] = {{.name = "notes", .min_len = 1, .max_len = 64, .default_resolution = 16,
                                         .control = 1, .kind = ArrayKind::Notes}};
  static const ModuleSpec kLaneOnly{.id = "lane_only"};
  Registry reg;
  reg.register_with_arrays(kLaneOnly, kLane);
  NodeRecord r;
  r.kind = "lane_only";
  EXPECT_EQ(structure_hash(kLaneOnly, reg, r), 0u);  // no lane held
  r.notes = {key_lane_of(128)};                           // within the usual reservation
  EXPECT_EQ(structure_hash(kLaneOnly, reg, r), 0u);
  r.notes = {key_lane_of(129)};  // reserves 256
  EXPECT_EQ(structure_hash(kLaneOnly, reg, r), 0x6dc83a4f0678728cull);  // 01 00, 256 as 8 bytes
  // A stored pattern counts as much as the live lane.
  r.notes = {key_lane_of(3)};
  r.patterns.push_back({1, "b", {}, {}, {key_lane_of(200)}});
  EXPECT_EQ(structure_hash(kLaneOnly, reg, r), 0x6dc83a4f0678728cull);
}

TEST(CompileKeys, KeysDifferOnlyByNode) {
  Patch p;
  const NodeId a = p.add("delay", "a");
  const NodeId b = p.add("delay", "b");
  const NodeKey ka = node_key(a, *p.reg.get("delay"), p.reg, *p.doc.node(a));
  const NodeKey kb = node_key(b, *p.reg.get("delay"), p.reg, *p.doc.node(b));
  EXPECT_EQ(ka.node, a);
  EXPECT_EQ(ka.kind, kb.kind);
  EXPECT_EQ(ka.structure, kb.structure);
  EXPECT_NE(ka, kb);
}

}  // namespace
}  // namespace vesk::compile
