// Capture fitting: breakpoint reduction in knob travel, idle targets, the lane and note limits, the
// note rules and the warnings in their order.

#include <gtest/gtest.h>

#include <cmath>

#include "edit_take_fixture.hpp"
#include "vesk_engine/edit/fit.hpp"

namespace vesk::take_test {
namespace {

// std::get throws when the lane holds another kind of sequence, so a lane fitted to anything but
// points fails its test by exception. The reference points into the lane and lives only as long as
// it does, which is why the tests keep the fitted result in a local.
const std::vector<Point>& points_of(const Lane& lane) {
  return std::get<Sequence::Points>(lane.sequence.kind).points;
}

// run() reads the capture and the document as they stand at the call. A test has to finish its
// moves, cap.frames and any edits of the patch first.
struct Fit : TakeFixture {
  Fitted run() { return fit(cap, g.doc(), reg, kFitTolerance); }
};

// Reduction measures error in knob travel, not in the knob's units. All three sweeps are straight
// there, so 101 samples each shrink to their two ends, even for a cutoff that is curved in hertz.
TEST_F(Fit, StraightSweepsKeepTheirEndsInTravel) {
  const NodeId filt = block("svf", "filt");
  const NodeId lfo = block("lfo", "wob");
  const Edge depth = cable(lfo, "out", filt, "cutoff");
  for (int i = 0; i <= 100; ++i) {
    const uint64_t f = static_cast<uint64_t>(i) * 480;
    // Straight in travel: the log knob's cutoff rises exponentially in hertz.
    move(filt, kCutoff, f, 10.0f * std::pow(2000.0f, static_cast<float>(i) / 100.0f));
    move(filt, kResonance, f, 0.98f * static_cast<float>(i) / 100.0f);
    // Depth runs from -1 at i = 0 to 1 at i = 100, the whole travel of a cable.
    move_depth(depth, f, -1.0f + static_cast<float>(i) / 50.0f);
  }
  cap.frames = 48000;
  const Fitted out = run();
  ASSERT_EQ(out.gesture.lanes.size(), 3u);
  // These labels use block names, while the lanes below carry node ids as text. Each sweep covers
  // the full travel, and the expected order is the one in which the targets first moved.
  EXPECT_EQ(out.params, (std::vector<std::string>{"filt.cutoff", "filt.resonance", "wob -> filt depth"}));
  EXPECT_EQ(out.gesture.lanes[0].param, filt.text() + ".cutoff");
  EXPECT_EQ(out.gesture.lanes[2].edge, lfo.text() + ".out -> " + filt.text() + ".cutoff");
  for (const Lane& lane : out.gesture.lanes) {
    ASSERT_EQ(points_of(lane).size(), 2u) << *out.params.begin();
    EXPECT_EQ(points_of(lane)[0].t, 0.0f);
    EXPECT_EQ(points_of(lane)[1].t, 1.0f);
    EXPECT_FALSE(points_of(lane)[1].curve);
  }
  // Values stay in the knob's own units.
  EXPECT_FLOAT_EQ(points_of(out.gesture.lanes[0])[1].value, 20000.0f);
  EXPECT_FLOAT_EQ(points_of(out.gesture.lanes[1])[1].value, 0.98f);
  EXPECT_TRUE(out.warnings.empty());
  EXPECT_FALSE(out.gesture.notes);
  // Samples are counted before the reduction: 3 targets with 101 moves each.
  EXPECT_EQ(out.samples, 303u);
  EXPECT_EQ(out.duration_s, 1.0f);
}

// Three targets for three cases: a has a single sample, b moves by no more than the tolerance, and
// c has two samples on one frame. Only c earns a lane.
TEST_F(Fit, OneSampleOrASmallMoveIsIdleAndTheLaterOfOneFrameWins) {
  const NodeId a = block("svf", "a");
  const NodeId b = block("svf", "b");
  const NodeId c = block("svf", "c");
  move(a, kResonance, 10, 0.5f);
  move(b, kTrack, 0, 0.500f);
  move(b, kTrack, 100, 0.505f);  // within 0.5 % of travel
  move(c, kTrack, 0, 0.1f);
  move(c, kTrack, 0, 0.4f);      // same frame: replaces 0.1
  move(c, kTrack, 200, 0.9f);
  // The capture runs on after the last move, but the lane's last point stays at frame 200 and is
  // not stretched to frame 400.
  cap.frames = 400;
  const Fitted out = run();
  // Idle targets are reported by label in their own list and add no warning.
  EXPECT_EQ(out.idle, (std::vector<std::string>{"a.resonance", "b.track"}));
  ASSERT_EQ(out.gesture.lanes.size(), 1u);
  EXPECT_EQ(points_of(out.gesture.lanes[0]),
            (std::vector<Point>{Point::plain(0, 0.4f), Point::plain(200.0f / kRate, 0.9f)}));
  EXPECT_TRUE(out.warnings.empty());
}

TEST_F(Fit, EmptyCaptureFitsToNothingWithoutWarnings) {
  const Fitted out = run();
  EXPECT_TRUE(out.gesture.lanes.empty());
  EXPECT_FALSE(out.gesture.notes);
  EXPECT_TRUE(out.warnings.empty());
  EXPECT_TRUE(out.idle.empty());
}

TEST_F(Fit, ANoisyLaneIsFittedAtACoarserTolerance) {
  const NodeId filt = block("svf", "filt");
  // A rising line with every other sample 0.75 % of travel above it: 0.5 % keeps them all.
  constexpr int kCount = 2000;
  // The count is even, so the first and the last sample both lie on the line itself. At 0.5 % each
  // raised sample is 0.75 % off and must stay, which gives far more than 512 points. One doubling
  // to 1.0 % covers the offset, and only the two ends remain.
  for (int k = 0; k <= kCount; ++k) {
    const float travel = 0.3f + 0.2f * static_cast<float>(k) / kCount + (k % 2 ? 0.0075f : 0.0f);
    move(filt, kResonance, static_cast<uint64_t>(k) * 10, 0.98f * travel);
  }
  cap.frames = kCount * 10;
  const Fitted out = run();
  ASSERT_EQ(out.gesture.lanes.size(), 1u);
  EXPECT_EQ(points_of(out.gesture.lanes[0]).size(), 2u);
  EXPECT_EQ(out.warnings, (std::vector<std::string>{"filt.resonance moved through more than 512 breakpoints; its "
                                                    "lane was fitted at 1.0 % of travel instead of 0.5 %"}));
}

TEST_F(Fit, FitPointsSplitsAtTheWorstPointAndGivesUpAfterTwentyFourDoublings) {
  // A corner: the middle point is the only one off the chord.
  const std::vector<FitPoint> corner = {{0, 0}, {1, 0.1f}, {2, 1}, {3, 0.6f}, {4, 0.2f}};
  // The chord from 0 to 0.2 misses index 2 by 0.9, the worst error, so the list splits there. On
  // the left, index 1 is 0.1 against a chord at 0.5, and stays. On the right, index 3 lies on its
  // chord at 0.6, and goes.
  EXPECT_EQ(fit_points(corner, 0.005f).kept, (std::vector<size_t>{0, 1, 2, 4}));
  // The split at index 2 still happens because 0.9 exceeds 0.5, but index 1 is only 0.4 off its
  // new chord and is dropped.
  EXPECT_EQ(fit_points(corner, 0.5f).kept, (std::vector<size_t>{0, 2, 4}));
  // Short lists come back whole, the tolerance raised to the smallest normal float.
  EXPECT_EQ(fit_points(std::vector<FitPoint>{{0, 1}}, 0).kept, (std::vector<size_t>{0}));
  EXPECT_EQ(fit_points(std::vector<FitPoint>{{0, 1}}, 0).tolerance, std::numeric_limits<float>::min());
  // Zigzags that no doubling of a tiny tolerance can thin: only the ends stay.
  std::vector<FitPoint> zigzag;
  // 1200 points are well over the limit of 512, and neighbours differ by the full swing of 1.
  for (int k = 0; k < 1200; ++k) zigzag.push_back({static_cast<double>(k), k % 2 ? 1.0f : 0.0f});
  const FitKeep out = fit_points(zigzag, 1e-9f);
  EXPECT_EQ(out.kept, (std::vector<size_t>{0, 1199}));
  // 16777216 is 2 to the 24th, so the last tolerance is about 0.017, still tiny beside the swing.
  EXPECT_EQ(out.tolerance, 1e-9f * 16777216.0f);
}

// Each knob moves from 0 to (j + 1) / 41 of its travel, so all 40 ranges differ and the choice of
// the 32 largest has no ties. Ranks 8 to 39 stay, from b4.resonance up to b19.track.
TEST_F(Fit, FortyMovedKnobsKeepTheThirtyTwoLargest) {
  for (int i = 0; i < 20; ++i) {
    const NodeId n = block("svf", "b" + std::to_string(i));
    for (uint16_t control : {kResonance, kTrack}) {
      // Each knob adds two samples, so half the size, read before this knob's own moves, is its
      // rank: 0 for b0.resonance, 1 for b0.track.
      const int j = static_cast<int>(cap.params.size() / 2);  // movement rank, by first movement
      // Dividing by the range is what makes movements comparable. Resonance ends at 0.98 and track
      // at 1, so the target is scaled to give both the same share of travel.
      const float top = control == kResonance ? 0.98f : 1.0f;
      move(n, control, 0, 0);
      move(n, control, 100, top * static_cast<float>(j + 1) / 41.0f);
    }
  }
  const Fitted out = run();
  ASSERT_EQ(out.gesture.lanes.size(), 32u);
  // Sorted by travel range, largest first.
  EXPECT_EQ(out.params.front(), "b19.track");
  EXPECT_EQ(out.params.back(), "b4.resonance");
  ASSERT_EQ(out.warnings.size(), 1u);
  // The dropped names also run from the largest movement down, ranks 7 to 0.
  EXPECT_EQ(out.warnings[0],
            "40 params moved but a gesture carries at most 32 lanes; the smallest movements were dropped: b3.track, "
            "b3.resonance, b2.track, b2.resonance, b1.track, b1.resonance, b0.track, b0.resonance");
}

// A note-off carries only a key, so with two notes open on key 60 the newer one takes the first
// release. The result is ordered by start, not by release.
TEST_F(Fit, NotesCloseNewestFirstAndHeldNotesEndWithTheCapture) {
  note(0, 60, true, 0.5f);
  note(100, 60, true, 0.7f);
  note(150, 61, false);  // stray: ignored
  note(200, 60, false);  // closes the note of frame 100
  note(300, 60, false);  // closes the note of frame 0
  note(400, 64, true);
  note(400, 64, false);  // one frame
  note(500, 67, true);   // never released
  cap.frames = 1000;
  const Fitted out = run();
  ASSERT_TRUE(out.gesture.notes);
  // Each entry is key, velocity, start and length in seconds. The note on and off in frame 400
  // still gets one frame, and the held one runs from 500 to the end at 1000.
  const std::vector<NoteSpec> want = {
      {60, 0.5f, 0, 300 / kRate},
      {60, 0.7f, 100 / kRate, 100 / kRate},
      {64, 0.8f, 400 / kRate, 1 / kRate},
      {67, 0.8f, 500 / kRate, 500 / kRate},
  };
  EXPECT_EQ(*out.gesture.notes, want);
  EXPECT_EQ(out.warnings[0], "1 note(s) were still held when the capture stopped; they end with it");
  // Notes only: the last warning says so, with one word of emphasis between its fixed ends.
  const std::string& last = out.warnings.back();
  // rfind with position 0 can only match at the front, so this is a prefix test.
  EXPECT_EQ(last.rfind("nothing moved by more than the fit tolerance, so this capture is notes only \u2014 it still "
                       "queues, renders and saves; there is ",
                       0),
            0u);
  EXPECT_TRUE(last.ends_with(" no knob trajectory in it"));
  // One warning for the held note and one for notes only: the stray release adds none.
  EXPECT_EQ(out.warnings.size(), 2u);
}

TEST_F(Fit, ThreeHundredNotesKeepTheFirst256) {
  for (uint64_t i = 0; i < 300; ++i) {
    note(i * 10, 60, true);
    note(i * 10 + 5, 60, false);
  }
  cap.frames = 3000;
  const Fitted out = run();
  ASSERT_EQ(out.gesture.notes->size(), 256u);
  // Note 255 is the last one kept, and it starts at 255 * 10 frames.
  EXPECT_EQ(out.gesture.notes->back().start_s, 2550 / kRate);
  EXPECT_EQ(out.warnings[0], "300 notes were played but a gesture carries at most 256; the later ones were dropped");
}

// Sets off six warnings in one capture to pin their order: lost knob, lost cable, held note,
// sample ceiling, restarted clock, notes only.
TEST_F(Fit, WarningsComeInTheirOrder) {
  const NodeId filt = block("svf", "filt");
  const NodeId lfo = block("lfo", "wob");
  const Edge depth = cable(lfo, "out", filt, "cutoff");
  // No block was added under this id, so its moves have nothing to resolve against.
  move(NodeId{7, 0}, kCutoff, 0, 100);
  move(NodeId{7, 0}, kCutoff, 10, 200);
  move_depth(depth, 0, 0.1f);
  move_depth(depth, 10, 0.9f);
  move(filt, kTrack, 0, 0.5f);  // idle
  note(20, 60, true);
  cap.frames = 100;
  cap.dropped = 3;
  cap.clock_restarted = true;
  // The cable goes only after its moves were captured. Targets are looked up in the document given
  // to the fit, so the recorded depth moves lose their lane.
  ASSERT_TRUE(g.apply(cmd::Disconnect{depth}).has_value());
  const Fitted out = run();
  // Both large movements lost their targets and the third is idle, so the notes-only warning
  // appears although knobs did move.
  EXPECT_TRUE(out.gesture.lanes.empty());
  EXPECT_EQ(out.idle, (std::vector<std::string>{"filt.track"}));
  ASSERT_EQ(out.warnings.size(), 6u);
  EXPECT_EQ(out.warnings[0], "node 7:0 moved during the capture but is no longer in the patch, so its lane was dropped");
  EXPECT_EQ(out.warnings[1],
            "a cable's depth moved during the capture but the cable is no longer in the patch, so its lane was dropped");
  EXPECT_EQ(out.warnings[2], "1 note(s) were still held when the capture stopped; they end with it");
  EXPECT_EQ(out.warnings[3], "the capture hit its 65536-sample ceiling; 3 later moves were not recorded");
  EXPECT_EQ(out.warnings[4],
            "the audio stream was rebuilt during the capture (a structural edit), so the recording ends at that point "
            "\u2014 its clock restarted");
  EXPECT_TRUE(out.warnings[5].starts_with("nothing moved by more than the fit tolerance, so this capture is notes only"));
}

TEST_F(Fit, TargetsResolveAgainstTheDocument) {
  const NodeId filt = block("svf", "filt");
  const NodeId lfo = block("lfo", "wob");
  const Edge depth = cable(lfo, "out", filt, "cutoff");
  const std::optional<FitTarget> knob = resolve(ParamRef{filt, ControlId{kCutoff}}, g.doc(), reg);
  ASSERT_TRUE(knob);
  EXPECT_EQ(knob->label, "filt.cutoff");
  EXPECT_EQ(knob->taper, Taper::Log);
  // On a log taper the middle of the travel is the geometric mean of the ends, here about 447
  // between 10 and 20000.
  EXPECT_FLOAT_EQ(knob->travel(std::sqrt(10.0f * 20000.0f)), 0.5f);
  const std::optional<FitTarget> cab = resolve(depth, g.doc(), reg);
  ASSERT_TRUE(cab);
  // Depth spans -1 to 1, so zero depth sits at half travel.
  EXPECT_EQ(cab->travel(0), 0.5f);
  EXPECT_EQ(port_address(g.doc(), depth.from), lfo.text() + ".out");
  // A control the kind does not have, a missing node, a port nobody owns.
  EXPECT_FALSE(resolve(ParamRef{filt, ControlId{99}}, g.doc(), reg));
  EXPECT_FALSE(resolve(ParamRef{NodeId{40, 0}, ControlId{0}}, g.doc(), reg));
  EXPECT_FALSE(port_address(g.doc(), PortId{999, 0}));
}

}  // namespace
}  // namespace vesk::take_test
