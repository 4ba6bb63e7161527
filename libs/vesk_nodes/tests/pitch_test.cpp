/*
 * Checks pitch quantizing and the pitch formulas against worked values, in octaves from A4, so
 * 1/12 is a semitone and 0 means 440 Hz. A table of cases calls the quantize function directly
 * with the mask a node builds from its scale array. One test then runs the same kind of node in a
 * rig on both channels, and the last calls the bare formulas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_node_testkit/rig.hpp"
#include "vesk_nodes/pitch.hpp"

namespace vesk::nodes {
namespace {

// Class 0 is A and classes count up in semitones, so 3 is C. They must lie in 0 to 11, since each
// one indexes the twelve entries unchecked.
std::vector<float> only(std::initializer_list<int> classes) {
  std::vector<float> scale(12, 0.0f);
  for (int c : classes) scale[static_cast<size_t>(c)] = 1.0f;
  return scale;
}

TEST(PitchQuantize, SnapsToTheNearestAllowedClassTiesLow) {
  struct Case {
    std::vector<float> scale;
    float in, rotate, out;
  };
  const std::vector<float> all(12, 1.0f);
  const Case cases[] = {
      {all, 0.0f, 0, 0.0f},
      {all, 5.0f / 12.0f, 0, 5.0f / 12.0f},
      {all, -7.0f / 12.0f, 0, -7.0f / 12.0f},
      {all, 0.5f / 12.0f, 0, 0.0f},  // half a semitone up: equal distance, the lower wins
      {all, 0.6f / 12.0f, 0, 1.0f / 12.0f},
      {only({3}), 0.0f, 0, 0.25f},    // A4 → C5 (3 up rather than 9 down)
      {only({3}), 0.5f, 0, 0.25f},    // E♭5: 3 above C5, 9 below C6
      {only({0}), 2.0f / 12.0f, 2, 2.0f / 12.0f},  // rotate 2 with only A lets B through
      {only({0}), 0.0f, 2, 2.0f / 12.0f},          // and A itself moves up to B
      {std::vector<float>(12, 0.0f), 0.1234f, 0, 0.1234f},  // no class allowed: unchanged
  };
  for (const Case& c : cases) {
    pitch::PitchQuantize node;
    node.set_array(0, c.scale);
    EXPECT_FLOAT_EQ(pitch::quantize(node.mask(), c.in, c.rotate), c.out) << c.in << " rotate " << c.rotate;
  }
}

TEST(PitchQuantize, RunsBothChannelsThroughTheRig) {
  rig::NodeRig r(shared_registry(), "pitch_quantize");
  r.node().set_array(0, only({3}));
  r.node().set_array(7, only({5}));  // not its control: ignored
  // The channels get the two inputs in opposite order, and both land on 0.25: 0.0 climbs three
  // semitones and 0.5 drops three.
  r.cable("in", {0.0f, 0.5f}, {0.5f, 0.0f});
  {
    dorvek::testkit::AllocGuard guard;
    r.process(2);
  }
  EXPECT_FLOAT_EQ(r.left("out")[0], 0.25f);
  EXPECT_FLOAT_EQ(r.left("out")[1], 0.25f);
  EXPECT_FLOAT_EQ(r.right("out")[0], 0.25f);
  EXPECT_EQ(static_cast<pitch::PitchQuantize&>(r.node()).mask(), 1u << 3);
  r.node().reset();
  EXPECT_EQ(static_cast<pitch::PitchQuantize&>(r.node()).mask(), 1u << 3);  // configuration, not state
}

TEST(PitchMappings, Formulas) {
  EXPECT_FLOAT_EQ(pitch::pitch_to_freq::formula(0, 0), 440.0f);
  // An input of 20 is held to 10 octaves: 440 * 2^10 = 450560.
  EXPECT_FLOAT_EQ(pitch::pitch_to_freq::formula(20, 0), 450560.0f);
  EXPECT_FLOAT_EQ(pitch::freq_to_pitch::formula(880, 0), 1.0f);
  EXPECT_NEAR(pitch::freq_to_pitch::formula(-3, 0), std::log2(0.01f / 440.0f), 1e-5);
  EXPECT_FLOAT_EQ(pitch::octaver::formula(0.25f, 2.5f), 3.25f);
  // Halves round away from zero, so -0.5 becomes -1 and the 2.5 above becomes 3.
  EXPECT_FLOAT_EQ(pitch::octaver::formula(0, -0.5f), -1.0f);
  EXPECT_FLOAT_EQ(pitch::octaver::formula(0, 0.49f), 0.0f);
  EXPECT_FLOAT_EQ(pitch::transpose::formula(0, 7), 0.5833333f);
}

}  // namespace
}  // namespace vesk::nodes
