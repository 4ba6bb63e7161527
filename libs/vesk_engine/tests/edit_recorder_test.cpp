// The performance recorder: captures with their filters, ceilings and stop frames, and record takes
// armed on the transport's grid.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vesk_engine/edit/recorder.hpp"
#include "vesk_engine/runtime/transport.hpp"

namespace vesk {
namespace {

// Feeds the recorder events with explicit frame numbers, so every expected time can be worked out
// by hand. Plain captures go from start() through the event calls, which apply the request's
// filters and limits, to stop(), which returns the capture and leaves the recorder idle. Armed
// takes first resolve a RecordArm against a TransportSnapshot into start and stop frames, then
// record the same way and end with stop_record(). tick() only reports that the stop frame has been
// reached; the recording runs on until one of the stop calls or cancel().
const ParamRef kRecKnob{NodeId{3, 1}, ControlId{2}};
const ParamRef kOtherKnob{NodeId{4, 1}, ControlId{0}};
const Edge kCable{PortId{7, 1}, PortId{9, 1}};

// Only the sample rate is set. With no start frame, the first event that passes sets the origin,
// and with no stop frame, tick() does not report an end.
CaptureRequest request(float rate = 48000) {
  CaptureRequest r;
  r.sample_rate = rate;
  return r;
}

TEST(Recorder, StartRefusesABadClockAndASecondCapture) {
  GestureRecorder rec;
  // A usable rate is finite and above zero. All four bad rates go to one recorder, which must
  // still accept a good request afterwards.
  for (float rate : {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    auto r = rec.start(request(rate));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CaptureError::NoClock);
    EXPECT_FALSE(rec.is_recording());
  }
  ASSERT_TRUE(rec.start(request()));
  // Recorded before the second start, so a refused start that reset the recorder would lose this
  // sample.
  rec.param(100, kRecKnob, 0.5f);
  auto again = rec.start(request());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), CaptureError::AlreadyRunning);
  EXPECT_EQ(capture_error_text(CaptureError::AlreadyRunning),
            "a gesture capture is already running — stop_capture returns it (and frees the recorder) before another "
            "can start");
  const auto c = rec.stop();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->params.size(), 1u);  // the running capture kept its sample
}

TEST(Recorder, FirstPassingEventIsTimeZeroAndNonFiniteValuesAreNeverRecorded) {
  GestureRecorder rec;
  ASSERT_TRUE(rec.start(request()));
  // The non-finite values come first: if they were dropped only after setting the origin, it would
  // be 50 and not 96000.
  rec.param(50, kRecKnob, std::numeric_limits<float>::quiet_NaN());
  rec.param(60, kRecKnob, std::numeric_limits<float>::infinity());
  rec.param(96000, kRecKnob, 0.25f);  // two seconds in
  rec.depth(96010, kCable, 0.5f);
  rec.controller_param(96020, kOtherKnob, 1.0f);
  rec.param(95000, kRecKnob, 0.3f);  // before the origin: ignored
  const auto c = rec.stop();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->origin, 96000u);
  // Counted from the origin to the last event: 96020 - 96000.
  EXPECT_EQ(c->frames, 20u);
  ASSERT_EQ(c->params.size(), 3u);
  EXPECT_EQ(c->params[1], (ParamSample{96010, kCable, 0.5f}));
  EXPECT_EQ(c->sample_rate, 48000.0f);
  EXPECT_FALSE(rec.is_recording());
  EXPECT_FALSE(rec.stop());  // idle: nothing
}

TEST(Recorder, SourceTargetAndNoteFilters) {
  GestureRecorder rec;
  CaptureRequest r = request();
  r.start = 0;
  r.from_editor = false;
  r.channel = 2;
  r.targets = std::vector<CaptureTarget>{kRecKnob};
  ASSERT_TRUE(rec.start(r));
  rec.param(10, kRecKnob, 0.1f);             // editor move in a controller-only take
  rec.controller_param(11, kRecKnob, 0.2f);  // recorded
  rec.controller_param(12, kOtherKnob, 0.3f);  // not a target
  rec.write(13, kCable, false, 0.4f);     // not a target
  // Keys run from 0 to 127, so 128 is dropped even though its channel matches.
  rec.note_on_stream(20, 128, true, 2, 1.0f);  // not a key
  rec.note_on_stream(21, 60, true, 3, 1.0f);   // another channel
  rec.note_on_stream(22, 61, true, 2, 0.7f);
  rec.note_on_stream(23, 62, true, std::nullopt, 0.6f);  // no channel: passes
  rec.note_on_stream(24, 61, false, 2, 0.0f);
  // Counts note-ons only: 61 and 62. The capture itself holds three note events, because the
  // release of 61 is stored too.
  EXPECT_EQ(rec.notes_recorded(), 2u);
  const auto c = rec.stop();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->params, (std::vector<ParamSample>{{11, kRecKnob, 0.2f}}));
  EXPECT_EQ(c->notes, (std::vector<NoteSample>{{22, 0.7f, 61, true}, {23, 0.6f, 62, true}, {24, 0.0f, 61, false}}));

  CaptureRequest quiet = request();
  quiet.notes = false;
  quiet.targets = std::vector<CaptureTarget>{};
  // The same recorder takes a new request once stop() has returned the previous capture.
  ASSERT_TRUE(rec.start(quiet));
  rec.note_on_stream(5, 60, true, std::nullopt, 1.0f);
  rec.param(6, kRecKnob, 0.5f);
  // The request turned notes off, so the key at frame 5 leaves nothing.
  EXPECT_TRUE(rec.stop()->notes.empty());
}

TEST(Recorder, SampleAndTimeCeilings) {
  GestureRecorder rec;
  ASSERT_TRUE(rec.start(request()));
  // Fills the capture to its limit exactly. Knob samples and notes share that limit, so the note
  // and the knob move that follow are both dropped and counted.
  for (uint64_t i = 0; i < kCaptureSampleLimit; ++i) rec.param(i, kRecKnob, 0.5f);
  rec.note_on_stream(kCaptureSampleLimit, 60, true, std::nullopt, 1.0f);
  rec.param(kCaptureSampleLimit + 1, kRecKnob, 0.5f);
  auto c = rec.stop();
  EXPECT_EQ(c->params.size(), kCaptureSampleLimit);
  EXPECT_TRUE(c->notes.empty());
  EXPECT_EQ(c->dropped, 2u);

  // At 1000 Hz, two seconds are 2000 frames. They count from the first event at 100, so 2100 is
  // the last frame kept.
  CaptureRequest r = request(1000);
  r.max_seconds = 2;
  ASSERT_TRUE(rec.start(r));
  rec.param(100, kRecKnob, 0.1f);
  rec.param(2100, kRecKnob, 0.2f);  // exactly the limit: kept
  rec.param(2101, kRecKnob, 0.3f);  // past it: ignored, not counted
  c = rec.stop();
  EXPECT_EQ(c->params.size(), 2u);
  EXPECT_EQ(c->dropped, 0u);
}

TEST(Recorder, StopFramesTicksAndScheduledStops) {
  GestureRecorder rec;
  CaptureRequest r = request();
  // A given start frame is the origin, whatever event comes first: here it stays 100 although the
  // first kept event is at 500.
  r.start = 100;
  r.stop = 1000;
  ASSERT_TRUE(rec.start(r));
  rec.param(99, kRecKnob, 0.1f);   // count-in
  rec.param(500, kRecKnob, 0.2f);
  rec.param(1000, kRecKnob, 0.3f);  // at the stop: ignored
  EXPECT_FALSE(rec.tick(999));
  // Reaching the stop frame does not end the capture, so the stop can still be moved and stop()
  // still returns the recording.
  EXPECT_TRUE(rec.tick(1000));
  // Pulls the stop forward from 1000 to 800. The later request for 1000 must not push it back.
  rec.schedule_stop(800);
  rec.schedule_stop(1000);  // never later once set
  EXPECT_TRUE(rec.tick(800));
  auto c = rec.stop();
  EXPECT_EQ(c->origin, 100u);
  EXPECT_EQ(c->frames, 700u);  // stop − origin, though the last event came at 500
  EXPECT_EQ(c->params.size(), 1u);

  ASSERT_TRUE(rec.start(request()));
  rec.param(10, kRecKnob, 0.1f);
  // Nothing is due to stop, yet the tick still moves the end forward: 400 minus the origin at 10
  // gives 390 frames.
  EXPECT_FALSE(rec.tick(400));  // no stop frame
  c = rec.stop();
  EXPECT_EQ(c->frames, 390u);  // the latest tick counts toward the end
}

TEST(Recorder, ClockRestartCutsTheRecording) {
  GestureRecorder rec;
  rec.clock_restarted();  // idle: nothing to mark
  ASSERT_TRUE(rec.start(request()));
  rec.param(10, kRecKnob, 0.1f);
  rec.clock_restarted();
  // By its frame number alone this event would pass, since 20 lies after the origin. The restart
  // is what keeps it out.
  rec.param(20, kRecKnob, 0.2f);
  const auto c = rec.stop();
  EXPECT_TRUE(c->clock_restarted);
  EXPECT_EQ(c->params.size(), 1u);
}

TransportSnapshot playing_at(double beats, uint64_t frame = 48000) {
  TransportSnapshot t;
  t.frame = frame;
  t.beats = beats;
  t.bar_start = std::floor(beats / 4) * 4;
  t.bar_beats = 4;
  t.bpm = 120;
  t.sample_rate = 48000;
  t.playing = true;
  return t;
}

TEST(RecordArmTest, RefusalsLeaveTheRecorderIdle) {
  const std::string labels = "1/1., 1/1, 1/2., 1/1t, 1/2, 1/4., 1/2t, 1/4, 1/8., 1/4t, 1/8, 1/16., 1/8t, 1/16, "
                             "1/32., 1/16t, 1/32, 1/32t";
  TransportSnapshot stopped = playing_at(1);
  stopped.playing = false;
  RecordArm zero;
  zero.length_bars = 0;
  RecordArm bad_div;
  bad_div.div = "1/7";
  RecordArm bad_grid;
  bad_grid.quantize = LaunchQuantize::grid("1/7", 1);
  // Stays a default arm; this case fails because of the zero sample rate in its snapshot.
  RecordArm bad_tempo;
  TransportSnapshot no_rate = playing_at(1);
  no_rate.sample_rate = 0;
  const struct {
    RecordArm arm;
    TransportSnapshot t;
    std::string message;
  } cases[] = {
      {RecordArm{}, stopped, "the transport is stopped, so there is no grid line to start on — start the transport, then arm"},
      {zero, playing_at(1), "a take is at least one bar long, not zero"},
      {bad_div, playing_at(1), "\"1/7\" is not a division — the grid is " + labels},
      {bad_grid, playing_at(1),
       "Grid { div: \"1/7\", count: 1 } is not a grid this build can quantise to — the divisions are " + labels},
      {bad_tempo, no_rate, "the transport is at 120 BPM and 0 Hz, which is not a clock a start frame can be computed from"},
  };
  // Each case gets a new recorder, so no refusal can depend on the one before.
  for (const auto& c : cases) {
    GestureRecorder rec;
    auto r = rec.arm(c.arm, c.t);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), c.message);
    EXPECT_FALSE(rec.is_recording());
    EXPECT_FALSE(rec.armed());
  }
}

TEST(RecordArmTest, StartsOnTheNextGridLineOrTheLoopWrap) {
  // 120 BPM at 48 kHz: 24,000 frames per beat.
  RecordArm arm;
  arm.length_bars = 2;
  auto r = ArmedRecord::resolve(arm, playing_at(5.5));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->start, 48000u + 60000u);  // 2.5 beats to bar line 8
  EXPECT_EQ(r->start_beat, 8.0);
  EXPECT_EQ(r->step_beats, 4.0);
  // Two bars of 4 beats are 8 beats, or 192,000 frames after the start.
  EXPECT_EQ(r->stop, r->start + 8 * 24000u);

  TransportSnapshot looped = playing_at(15.5);
  // The next bar line, 16, is also the loop's end, where playback goes back to 0. The half beat to
  // wait is still counted in frames, but the take's start beat is 0.
  looped.loop = std::pair{0.0, 16.0};
  r = ArmedRecord::resolve(RecordArm{}, looped);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->start, 48000u + 12000u);  // counted to beat 16
  EXPECT_EQ(r->start_beat, 0.0);
  EXPECT_FALSE(r->stop);

  RecordArm now;
  // Without quantising, the take starts at the snapshot's own frame and beat, even off the grid. A
  // 1/8 division is half a beat.
  now.quantize = LaunchQuantize::immediate();
  now.div = "1/8";
  r = ArmedRecord::resolve(now, playing_at(5.3));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->start, 48000u);
  EXPECT_EQ(r->start_beat, 5.3);
  EXPECT_EQ(r->step_beats, 0.5);

  // On a grid line already: starts there.
  r = ArmedRecord::resolve(RecordArm{}, playing_at(8.0));
  EXPECT_EQ(r->start, 48000u);
}

TEST(RecordArmTest, ArmedTakeRecordsControllersAndNotesOnly) {
  GestureRecorder rec;
  RecordArm arm = RecordArmSetting{}.arm(NodeId{5, 1});
  arm.length_bars = 1;
  arm.channel = 0;
  auto r = rec.arm(arm, playing_at(3.0, 0));  // starts at beat 4, frame 24,000; stops at 120,000
  ASSERT_TRUE(r);
  EXPECT_EQ(rec.armed(), *r);
  EXPECT_EQ(r->into, NodeId(5, 1));
  rec.controller_param(23999, kRecKnob, 0.1f);  // count-in
  rec.param(30000, kRecKnob, 0.2f);             // editor move: not part of a take
  rec.controller_param(30000, kRecKnob, 0.3f);
  rec.note_on_stream(40000, 60, true, 1, 1.0f);  // another channel
  rec.note_on_stream(40000, 62, true, 0, 1.0f);
  EXPECT_TRUE(rec.tick(120000));
  // Returns the resolved arm together with the capture, and clears both from the recorder.
  auto done = rec.stop_record();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->first.start, 24000u);
  EXPECT_EQ(done->second.origin, 24000u);
  // One bar of 4 beats at 24,000 frames each, though the last event came at 40,000.
  EXPECT_EQ(done->second.frames, 96000u);
  EXPECT_EQ(done->second.params, (std::vector<ParamSample>{{30000, kRecKnob, 0.3f}}));
  EXPECT_EQ(done->second.notes.size(), 1u);
  EXPECT_FALSE(rec.armed());
  EXPECT_FALSE(rec.is_recording());

  // A second arm while the agent's capture runs: its refusal, nothing stored.
  ASSERT_TRUE(rec.start(request()));
  auto refused = rec.arm(arm, playing_at(3.0, 0));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), capture_error_text(CaptureError::AlreadyRunning));
  EXPECT_FALSE(rec.armed());
  EXPECT_FALSE(rec.stop_record());  // nothing armed: the capture keeps running
  EXPECT_TRUE(rec.is_recording());
  // Throws the capture away, so the stop() that follows has nothing to return.
  rec.cancel();
  EXPECT_FALSE(rec.is_recording());
  EXPECT_FALSE(rec.stop());
}

TEST(RecordArmTest, ScheduledStopReachesTheArmedTake) {
  GestureRecorder rec;
  auto r = rec.arm(RecordArm{}, playing_at(3.0, 0));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->stop);
  // The arm has no length, so the take is open until this call. The stop must show up in the armed
  // record as well as in tick().
  rec.schedule_stop(50000);
  EXPECT_EQ(rec.armed()->stop, 50000u);
  // The fixed stop wins over the beats passed in: 100 beats alone would be 2,400,000 frames.
  EXPECT_EQ(rec.armed()->punch_out(100.0), 50000u);
  EXPECT_TRUE(rec.tick(50000));
}

TEST(RecordArmTest, CycleBeats) {
  ArmedRecord take;
  take.start_beat = 0;
  take.step_beats = 0.25;
  take.bpm = 120;
  take.sample_rate = 48000;
  // 3.1 beats are 12.4 steps of 0.25, which come to 12 steps, or 3 beats. A cycle is at least one
  // step long, so 0.05 and NaN both give 0.25.
  EXPECT_EQ(take.cycle_beats(3.1), 3.0);
  EXPECT_EQ(take.cycle_beats(0.05), 0.25);
  EXPECT_EQ(take.cycle_beats(std::numeric_limits<double>::quiet_NaN()), 0.25);
  // Uses the cycle on the grid and not the raw length: 3.0 beats at 24,000 frames each.
  EXPECT_EQ(take.punch_out(3.1), 72000u);
  take.length_bars = 2;
  take.bar_beats = 3;
  // A set length replaces the played one: 2 bars of 3 beats.
  EXPECT_EQ(take.cycle_beats(3.1), 6.0);
}

TEST(RecordArmTest, SnapshotReadsTheTransport) {
  Transport transport;
  transport.set_beats(9.0);
  transport.set_loop(Transport::LoopRange{4, 12});
  // 480 frames at 48 kHz are 0.01 s, which moves the beat by 0.02 at 120 BPM. Beat 9.02 is still
  // inside the loop, so it does not wrap.
  transport.advance(480, 48000);
  const auto s = TransportSnapshot::of(transport, 48000);
  EXPECT_EQ(s.frame, 480u);
  EXPECT_DOUBLE_EQ(s.beats, 9.02);
  EXPECT_EQ(s.bar_start, 8.0);
  EXPECT_EQ(s.loop, (std::pair{4.0, 12.0}));
  EXPECT_EQ(s.bar_beats, 4.0f);
  EXPECT_TRUE(s.playing);
}

}  // namespace
}  // namespace vesk
