// The take, capture and gesture records.

#include "reply_schema.hpp"
#include "vesk_api/replies/capture.hpp"

namespace vesk::api {
namespace {

using dorvek::serial::defaulted;
using dorvek::serial::field;
using dorvek::serial::record;

// Used by the take's record. The capture's record words the same tolerance rule at more length, so
// a change to the rule has to be made in both texts.
constexpr const char* kIdle =
    "Knobs that were touched but moved less than the fit tolerance, so they carry no lane at all.";
// Shared by the queued reply and the status row, so that both describe the value identically.
constexpr const char* kLoopMode = "\"once\", \"forever\" or a repeat count.";

// The lists use `defaulted` and the single values `field`; a consumer should take a missing list
// as an empty one. `resolution` and `cycle_beats` together give the step length: 16 steps over 4
// beats are 0.25 beat each. `cycle_s` has no text of its own, as it repeats the length from the
// line before it in seconds. `sequence` names no block, which is what lets it be saved and used
// elsewhere, while `target` says where this take went.
constexpr auto kRecordResult = record<RecordResult>(
    "RecordResult",
    "What `take` with action stop (or capture) hands back: the take, where it landed, and "
    "everything it was unable to honour. A capture hands back what was performed so it can be "
    "replayed; a take says the performance is now in a block and hands over the portable pattern, "
    "so it can be put on the shelf with `save_sequence` without being recorded twice.",
    field("summary", &RecordResult::summary, "One line, the same one the application's status bar shows."),
    field("target", &RecordResult::target, "The block the take landed in."),
    defaulted("landed", &RecordResult::landed,
              "The arrays it filled, each as its name and step count (\"pitch (16 steps)\")."),
    field("resolution", &RecordResult::resolution, "Steps per cycle; every lane came out at this length."),
    field("cycle_beats", &RecordResult::cycle_beats, "How long the take was, in beats."),
    field("cycle_s", &RecordResult::cycle_s),
    field("sequence", &RecordResult::sequence,
          "The performance as a portable pattern, addressed to nothing: pass it straight to "
          "`save_sequence` to put it on the shelf."),
    defaulted("idle", &RecordResult::idle, kIdle),
    defaulted("warnings", &RecordResult::warnings,
              "What was not honoured: a lane with no array to take it, a lane longer than an array "
              "holds, a chord flattened to a melody."));

// Several members have no description because a neighbour's text covers them: `low` and `high`
// under `extent_travel`, `rate_oct_per_s` under `rate_travel_per_s`, `reversals` under
// `monotonic_frac`. Edit or move them together. Extents are net, so a knob that goes from 0.2 up
// to 0.9 and back has an extent of 0 although `low` and `high` differ, and one reversal. The rate
// is extent over duration: 4.32 octaves in 1.80 s are 2.40 octaves per second. The octave members
// are present or absent as a pair.
constexpr auto kLaneDescription = record<LaneDescription>(
    "LaneDescription",
    "What one lane of a gesture did, in the descriptor vocabulary of signal analysis applied to a "
    "gesture, whose trajectory is exact rather than tracked out of audio. Descriptive, never a "
    "verdict: it says what the movement was, not whether it was good.",
    field("target", &LaneDescription::target,
          "The lane's binding exactly as written in the gesture: \"7:0.cutoff\", or \"9:0.out -> "
          "7:0.cutoff\" for a cable's depth."),
    field("label", &LaneDescription::label,
          "What a human reads: \"svf.cutoff\" for a knob, \"lfo -> svf depth\" for a cable's depth."),
    field("kind", &LaneDescription::kind, "\"ramp\", \"points\" or \"lfo\"."),
    field("summary", &LaneDescription::summary,
          "One sentence saying what the lane did (\"swept 4.32 octaves up in 1.80 s, 2.40 oct/s, "
          "exponential in hertz\"); the numbers below are for computing with."),
    field("duration_s", &LaneDescription::duration_s, "Length of the trajectory, in seconds."),
    field("start", &LaneDescription::start, "First value, in natural units."),
    field("end", &LaneDescription::end),
    field("low", &LaneDescription::low),
    field("high", &LaneDescription::high),
    field("extent_travel", &LaneDescription::extent_travel,
          "Net movement as a signed fraction of the target's full travel (`low` and `high`, the "
          "lowest and highest values reached, differ from `start` and `end` for anything that "
          "turns around)."),
    field("extent_oct", &LaneDescription::extent_oct,
          "Net movement in octaves; present only for a frequency or pitch knob, where octaves are "
          "the meaningful measure."),
    field("rate_travel_per_s", &LaneDescription::rate_travel_per_s,
          "Net movement in travel per second (`rate_oct_per_s`: the same in octaves, present when "
          "`extent_oct` is)."),
    field("rate_oct_per_s", &LaneDescription::rate_oct_per_s),
    field("shape", &LaneDescription::shape,
          "Which straight line best explains the movement: \"lin\" (straight in travel, which is "
          "exponential in hertz, what a sweep usually means), \"nat\" (straight in natural units), "
          "\"neither\", or \"lfo\" for a generator."),
    field("r2", &LaneDescription::r2, "R² of that fit."),
    field("monotonic_frac", &LaneDescription::monotonic_frac,
          "Fraction of the duration spent moving in the dominant direction; with `reversals` (how "
          "many times the movement turned around) it catches a sweep something else disturbs."),
    field("reversals", &LaneDescription::reversals),
    field("max_dev_travel", &LaneDescription::max_dev_travel,
          "Largest departure from the fitted line, in travel (`max_dev_at_s`: when, in seconds)."),
    field("max_dev_at_s", &LaneDescription::max_dev_at_s),
    field("points", &LaneDescription::points, "Breakpoints the lane carries."));

// `gesture` is the part to feed back into `gesture` with action queue; the other members only
// report on it. `params` follows lane order, so an entry can be matched to its lane by index,
// whereas `idle` names knobs that have no lane at all. `samples` counts what went in before the
// fit: 600 samples reduced to 12 breakpoints are 50 to 1, which points to a smooth sweep, while a
// wiggle keeps far more of its points.
constexpr auto kCaptureResult = record<CaptureResult>(
    "CaptureResult",
    "What `stop_capture` hands back: the performance as a gesture, plus what the fit decided on "
    "the caller's behalf.",
    field("gesture", &CaptureResult::gesture,
          "The performance, in exactly the shape `gesture` with action queue accepts, so it "
          "replays, edits, saves and renders offline with no conversion."),
    field("duration_s", &CaptureResult::duration_s, "How long the performance was, in seconds."),
    field("params", &CaptureResult::params, "The \"node.knob\" labels the lanes hold, in lane order."),
    field("notes", &CaptureResult::notes, "Notes played during it."),
    field("samples", &CaptureResult::samples,
          "Raw samples recorded before the breakpoint fit; set against the gesture's lanes it shows "
          "the compression ratio, which tells a captured sweep from a captured wiggle."),
    defaulted("idle", &CaptureResult::idle,
              "Knobs that were touched but moved less than the fit tolerance, so they carry no "
              "lane; reported rather than dropped, since a lane holding a knob at its own value "
              "would take that knob for the whole gesture without changing anything."),
    defaulted("described", &CaptureResult::described,
              "What each lane did, in words and numbers, so that stopping the recording also tells "
              "what was performed without a further call."),
    field("saved_as", &CaptureResult::saved_as,
          "The name it was saved under, when the `save_as` argument asked for one."),
    defaulted("warnings", &CaptureResult::warnings,
              "Truncations, coercions, and things the gesture format cannot express."));

// `gesture_id` is the handle for the later get and cancel calls, so it must be present even when
// the gesture has not started. `duration_s` covers one replay and leaves out the wait: with
// `starts_in_s` 2 and `duration_s` 4, the first replay ends 6 seconds from now. Durations are in
// seconds even for a gesture written in beats, so 8 beats at 120 beats per minute report 4.
// `cancelled` tells the caller which older ids have stopped.
constexpr auto kGestureQueued = record<GestureQueued>(
    "GestureQueued",
    "What `gesture` with action queue (and `queue_sequence`) returns, at once, without waiting for "
    "the gesture to play: the caller can go on while it runs.",
    field("gesture_id", &GestureQueued::gesture_id, "The id to pass to `gesture` with action get or cancel."),
    field("tag", &GestureQueued::tag, "The tag it was queued under, if any."),
    field("duration_s", &GestureQueued::duration_s,
          "One replay, in seconds, after the gesture's units were resolved, so a gesture written in "
          "beats reports what it got."),
    field("lanes", &GestureQueued::lanes, "How many parameter lanes it carries."),
    field("starts_in_s", &GestureQueued::starts_in_s, "How long until it starts, in seconds."),
    field("loop_mode", &GestureQueued::loop_mode, kLoopMode),
    defaulted("cancelled", &GestureQueued::cancelled,
              "Ids of the gestures the cancel mode stopped to make room for this one."),
    defaulted("warnings", &GestureQueued::warnings,
              "Coercions and desyncs, reported and never applied silently."));

// `elapsed_s` runs on across replays and can exceed `duration_s`: with a duration of 4 and 10
// elapsed, `loops_done` is 2 and the third replay is 2 seconds in. `started` is needed because an
// elapsed time near zero does not show whether the gesture is waiting or has just begun. The id
// and tag carry no text here, since they are the ones `GestureQueued` described.
constexpr auto kGestureStatus = record<GestureStatus>(
    "GestureStatus", "One gesture running or waiting to start, as `gesture` with action list reports it.",
    field("gesture_id", &GestureStatus::gesture_id), field("tag", &GestureStatus::tag),
    field("elapsed_s", &GestureStatus::elapsed_s, "Seconds of this gesture played so far, across replays."),
    field("duration_s", &GestureStatus::duration_s, "One replay, in seconds."),
    field("loop_mode", &GestureStatus::loop_mode, kLoopMode),
    field("loops_done", &GestureStatus::loops_done, "Completed replays."),
    field("params", &GestureStatus::params,
          "The knobs it holds while it runs, as \"node.param\" display names."),
    defaulted("dangling", &GestureStatus::dangling,
              "Knobs whose node the running patch no longer has: the lane is a no-op rather than a "
              "failure, and this member is how to find out."),
    field("started", &GestureStatus::started,
          "Whether it has started playing; false while it still waits for its start time (`at_s`)."));

// Placed and skipped lanes are split between the two members: of 5 lanes with 3 placed, `lanes`
// has 3 entries and `warnings` 2 sentences. After a skip the index in `lanes` no longer equals the
// index in the gesture: if lanes 0, 2 and 4 are placed, they appear as 0, 1 and 2. Match them by
// the `target` of the description instead.
constexpr auto kGestureDescription = record<GestureDescription>(
    "GestureDescription",
    "What `gesture` with action describe hands back: the lanes it placed, and the sentences saying "
    "which lanes it failed to place. A gesture is portable between patches, a lane whose knob this "
    "patch lacks being skipped with a note rather than failing, so the notes are half the answer "
    "and are always returned, also when only some lanes fail.",
    field("lanes", &GestureDescription::lanes,
          "One entry per lane that was placed, in the gesture's lane order."),
    defaulted("warnings", &GestureDescription::warnings,
              "One sentence per lane that was not placed, naming the node and the missing knob; "
              "empty, and so absent, when the gesture fits the patch exactly."));

}  // namespace
}  // namespace vesk::api

// These lines stand outside the namespaces, so the tables are named in full; the unnamed namespace
// is still reachable through `vesk::api` within this source file. The first argument is the bare
// type name, the second the table that describes it. A new reply record needs both its table above
// and a line here, since nothing else in this file uses the tables.
VESK_API_REPLY_RECORD(RecordResult, vesk::api::kRecordResult)
VESK_API_REPLY_RECORD(LaneDescription, vesk::api::kLaneDescription)
VESK_API_REPLY_RECORD(CaptureResult, vesk::api::kCaptureResult)
VESK_API_REPLY_RECORD(GestureQueued, vesk::api::kGestureQueued)
VESK_API_REPLY_RECORD(GestureStatus, vesk::api::kGestureStatus)
VESK_API_REPLY_RECORD(GestureDescription, vesk::api::kGestureDescription)
