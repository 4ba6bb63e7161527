// Morph capture and the writes a macro position produces.

#include <gtest/gtest.h>

#include <cmath>

#include "edit_authored_fixture.hpp"
#include "vesk_engine/edit/morph.hpp"

namespace vesk::authored {
namespace {

// Checks that capture() reads the current value of each knob a morph can sweep, and that writes()
// turns a position between the two stored ends into knob values. Both ends go straight into the
// document through doc_mut() instead of through an edit command, so a test can also store knobs
// and values that are structural, stale or out of range. write_of() then evaluates one position
// and picks a single knob out of the result.
struct EditMorph : Fixture {
  NodeId lead = block("Lead");
  NodeId bass = block("Bass");

  ParamRef knob(NodeId n, uint16_t control) const { return ParamRef{n, ControlId{control}}; }
  void ends(std::vector<MorphValue> a, std::vector<MorphValue> b) {
    g.doc_mut().set_morph_end(MorphEnd::A, std::move(a));
    g.doc_mut().set_morph_end(MorphEnd::B, std::move(b));
  }
  float write_of(float position, const ParamRef& p) const {
    for (const MorphValue& w : writes(g.doc(), g.registry(), position))
      if (w.param == p) return w.value;
    // A knob with no write fails the test here, so the 0 returned below is not mistaken for a
    // written value.
    ADD_FAILURE() << "no write for " << p.debug();
    return 0;
  }
};

TEST_F(EditMorph, CaptureTakesEveryKnobButTheStructuralOnes) {
  g.doc_mut().set_param_value(knob(bass, kLevel), 0.75f);
  const std::vector<MorphValue> end = capture(g.doc(), g.registry());
  std::vector<MorphValue> expected;
  // The comparison covers order too: node by node, then freq, steps and level. kVoices is left out
  // because it is structural.
  for (NodeId n : {lead, bass})
    for (uint16_t c : {kFreq, kSteps, kLevel}) expected.push_back({knob(n, c), *node(n).param(ControlId{c})});
  EXPECT_EQ(end, expected);
  EXPECT_EQ(expected.back().value, 0.75f);
}

TEST_F(EditMorph, WritesFollowEachKnobsTaper) {
  // B lists the same knobs in reverse, so the ends must be paired by knob and not by index.
  ends({{knob(lead, kFreq), 100}, {knob(lead, kSteps), 1}, {knob(lead, kLevel), 0.2f}},
       {{knob(lead, kLevel), 0.6f}, {knob(lead, kSteps), 4}, {knob(lead, kFreq), 1000}});
  // Halfway in travel between 100 Hz and 1000 Hz on a log knob: the geometric middle.
  EXPECT_NEAR(write_of(0.5f, knob(lead, kFreq)), 316.2f, 0.1f);
  EXPECT_NEAR(write_of(0.5f, knob(lead, kLevel)), 0.4f, 1e-6f);
  // Adding 0.05f repeatedly may not land exactly on 1, so the end position gets its own check
  // below.
  for (float t = 0; t <= 1.0f; t += 0.05f) {
    const float v = write_of(t, knob(lead, kSteps));
    EXPECT_EQ(v, std::round(v)) << t;
    EXPECT_GE(v, 1.0f);
    EXPECT_LE(v, 4.0f);
  }
  // Positions outside 0..1 are limited to the ends.
  EXPECT_EQ(write_of(-3, knob(lead, kFreq)), 100.0f);
  EXPECT_EQ(write_of(7, knob(lead, kFreq)), 1000.0f);
  EXPECT_EQ(write_of(1, knob(lead, kSteps)), 4.0f);
  // In A's order.
  const auto w = writes(g.doc(), g.registry(), 0.25f);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].param, knob(lead, kFreq));
  EXPECT_EQ(w[2].param, knob(lead, kLevel));
}

TEST_F(EditMorph, EndValuesAreClampedIntoTheRange) {
  // Both ends lie outside the knob's range: 5 is raised to 20 and 50000 is lowered to 20000.
  ends({{knob(lead, kFreq), 5}}, {{knob(lead, kFreq), 50000}});
  EXPECT_EQ(write_of(0, knob(lead, kFreq)), 20.0f);
  EXPECT_EQ(write_of(1, knob(lead, kFreq)), 20000.0f);
}

TEST_F(EditMorph, StaleAndUnpairedKnobsWriteNothing) {
  const NodeId gone = block("Gone");
  ends({{knob(lead, kFreq), 100},     // only in A
        {knob(lead, kLevel), 0.3f},   // equal in both
        {knob(lead, kVoices), 1},     // structural
        {knob(lead, 9), 1},           // a control the node does not hold
        {knob(gone, kLevel), 0.1f},   // a node removed below
        {knob(bass, kLevel), 0.1f}},  // the one that moves
       {{knob(lead, kLevel), 0.3f}, {knob(lead, kVoices), 4}, {knob(lead, 9), 2}, {knob(gone, kLevel), 0.9f},
        {knob(bass, kLevel), 0.9f}});
  // The node goes only after both ends have named it.
  g.doc_mut().remove_node(gone);
  const auto w = writes(g.doc(), g.registry(), 0.5f);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].param, knob(bass, kLevel));
  EXPECT_NEAR(w[0].value, 0.5f, 1e-6f);

  // With B empty, A's knob has no partner and nothing is written.
  ends({{knob(bass, kLevel), 0.1f}}, {});
  EXPECT_TRUE(writes(g.doc(), g.registry(), 0.5f).empty());
}

}  // namespace
}  // namespace vesk::authored
