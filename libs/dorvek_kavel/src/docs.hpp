/*
 * Holds the wording as compile-time string views for other sources to attach to schema nodes;
 * render.cpp, for one, passes them to its record table and to string_const. Being inline
 * constexpr, a text is one object however many sources include the header. Adjacent literals are
 * joined with nothing between them, so the space that ends a fragment belongs to the sentence, and
 * a \n is a line break in the finished text. The ranges and spellings quoted are prose that
 * enforces nothing, so a change in what the readers accept needs a matching edit here.
 */
#pragma once
// The description texts of the format's schemas: what agents read about each type and field.

#include <string_view>

namespace dorvek::kavel::docs {

// ---- Events ---------------------------------------------------------------------------------

inline constexpr std::string_view kEvent = "One event in a Kavel timeline.";
inline constexpr std::string_view kNoteOn = "Note On event.";
inline constexpr std::string_view kNoteOff = "Note Off event.";
// Carries its own length, where kNoteOn and kNoteOff describe two separate events.
inline constexpr std::string_view kTimedNote = "Timed Note (duration in beats).";
inline constexpr std::string_view kCc = "MIDI Control Change event.";
inline constexpr std::string_view kParam = "Plugin / Slot parameter change event.";
// Signed around the centre: MIDI's 14-bit 0..16383 shifted down by 8192, so 0 is no bend and the
// low side reaches one step further than the high side.
inline constexpr std::string_view kPitchBend = "Pitch Bend event (-8192..=8191).";
// One value for the whole channel; kPolyPressure has the same range but applies to a single key.
inline constexpr std::string_view kPressure = "Channel Pressure / Aftertouch (0..=127).";
inline constexpr std::string_view kPolyPressure = "Polyphonic Per-Note Aftertouch (0..=127).";
// The unit differs from kPitchBend: 2 is a whole tone here, but only 2 steps out of 8191 there.
inline constexpr std::string_view kPerNotePitchBend =
    "Per-note pitch bend, in semitones, addressed by `(channel, note)`.\n\nThe MIDI-2 / MPE shape, "
    "as distinct from channel-wide [`KavelEvent::PitchBend`].\nRendered by both Vesk and Quelm "
    "(CLAP tuning, VST3 tuning).";
// The two pressure scales can't be swapped: 1 is full pressure here and 1/127 of the range in the
// byte form.
inline constexpr std::string_view kPerNotePressure =
    "Per-note pressure (0.0..=1.0), addressed by `(channel, note)`.\n\nThe continuous counterpart "
    "of [`KavelEvent::PolyPressure`]'s 0..=127 byte.\nRendered by both Vesk and Quelm (CLAP "
    "pressure, VST3 poly pressure).";
inline constexpr std::string_view kController =
    "The CC number. Also accepted spelled `cc`, which is how Wispen\nwrites it.";

inline constexpr std::string_view kTimedEvent =
    "An event placed at a specific beat offset within a Kavel.";
inline constexpr std::string_view kBeatOffset = "Offset in beats from the start of the Kavel.";
inline constexpr std::string_view kTimedEventEvent = "The event to trigger.";

inline constexpr std::string_view kInterpolation = "Interpolation curve for automation points.";

inline constexpr std::string_view kLoopMode =
    "Loop mode for a Kavel stream.\n\n`\"forever\"` is accepted as a spelling of "
    "[`LoopMode::Loop`], so a kavel\nwritten against Wispen' vocabulary parses here too.";
// The count sits inside a one-key object, unlike "forever", which is a bare string.
inline constexpr std::string_view kLoopTimes = "Repeat a fixed number of times: `{\"times\": 4}`.";

// Two of the forms are strings and the tag form is an object, so a reader has to look at the JSON
// type first.
inline constexpr std::string_view kCancel =
    "*What* a starting Kavel cancels — a different axis from [`CancelMode`],\nwhich says *when* a "
    "Kavel stops.\n\n`\"none\"` · `{\"tag\": \"melody\"}` · `\"all\"`.";
inline constexpr std::string_view kCancelNone = "Cancel nothing; play alongside whatever is running.";
// Matched against the label that kTag describes: a Kavel starting with {"tag": "melody"} stops the
// running ones labelled melody and leaves the others playing.
inline constexpr std::string_view kCancelTag = "Cancel every running Kavel carrying this tag.";
inline constexpr std::string_view kCancelAll = "Cancel everything currently running.";

// ---- The composite form ---------------------------------------------------------------------

inline constexpr std::string_view kComposite =
    "High-level, developer-friendly Kavel definition.\n\nCan contain notes, CC automation tracks, "
    "parameter automation tracks,\nper-note expression lanes, or raw Kavel event lists.";
// parse_note_name counts C3 as 24 + 12 * 3 = 60, so middle C is C3 in these examples. Under the
// numbering that calls it C4, the same name would mean 48, an octave lower.
inline constexpr std::string_view kNotes =
    "List of notes (either compact `[beat, \"C3\", dur, vel]` or full objects).";
// JSON object keys are strings, which is why even a plain controller number is quoted and a
// channel has to be packed into the same key.
inline constexpr std::string_view kCcs =
    "CC automation points keyed by CC target (controller number 0..=127 or \"channel:controller\" "
    "like \"1:74\").";
inline constexpr std::string_view kParams = "Parameter automation points keyed by parameter ID.";
inline constexpr std::string_view kRawEvents =
    "Raw timed events (if already compiled or explicitly scheduled).";
inline constexpr std::string_view kDuration =
    "Overall performance duration in beats (auto-calculated from notes if omitted).";
inline constexpr std::string_view kTag = "Grouping / cancellation label.";
inline constexpr std::string_view kCancelField =
    "What this kavel cancels when it starts — the axis [`CancelMode`] is not.";
// Bend and pressure lanes look alike in JSON, so the unit has to be stated: 1.0 is one semitone
// here and full pressure under kPressures.
inline constexpr std::string_view kPitchBends =
    "Per-note pitch-bend lanes, one per target note. Values are semitones.";
inline constexpr std::string_view kPressures =
    "Per-note pressure lanes, one per target note. Values are 0.0..=1.0.";

// Position gives meaning in the array form, so a channel can only follow a velocity: [0, "C3", 1,
// 100, 2] plays on channel 2, while [0, "C3", 1, 2] has velocity 2.
inline constexpr std::string_view kNoteItem =
    "A compact note specification that can be written either as an array:\n`[beat, note, "
    "duration_beats, velocity?, channel?]`\nor as an object:\n`{ beat: 0.0, note: \"C3\", "
    "duration: 1.0, velocity: 100, channel: 0 }`";
inline constexpr std::string_view kCcPoint =
    "A Control Change automation point: `[beat, value, curve?]` or object `{ beat, value, curve }`.";
inline constexpr std::string_view kParamPoint =
    "A Parameter automation point: `[beat, value, curve?]` or object `{ beat, value, curve }`.";
inline constexpr std::string_view kPerNotePoint =
    "A per-note expression point: `[beat, value, curve?]` or object\n`{ beat, value, curve }`.\n\n"
    "Unlike [`ParamPointItem`], the curve is optional rather than defaulted, so a\npoint that says "
    "nothing about its curve can be told from one that says `\"none\"`:\nan absent curve takes the "
    "lane's `interpolation`, as in Wispen, whose shape\nthis is.";
// In a lane whose curve is not "none", [0, 2.0] follows the lane while [1, 2.0, "none"] keeps
// "none". Filling in a default on reading would make the two look alike.
inline constexpr std::string_view kPerNotePointCurve =
    "Absent means \"use the lane's `interpolation`\".";
inline constexpr std::string_view kPerNoteLane =
    "One note's worth of per-note expression: a lane of `[beat, value, curve?]`\npoints aimed at a "
    "single `(channel, note)`.\n\nThe same shape carries pitch bend (points in semitones) and "
    "pressure (points\n0.0..=1.0): they differ only in what a value means, so they share one type.\n"
    "`note` takes a MIDI number or a name (`\"C3\"`).";
// Both spellings name the same key only while parse_note_name gives 60 for C3.
inline constexpr std::string_view kLaneNote = "The note this lane bends or presses. `60` or `\"C3\"`.";
inline constexpr std::string_view kLanePoints =
    "`[beat, value, curve?]` points. A point that omits its curve takes the\nlane's `interpolation` "
    "below.";
// Precedence has two steps: the point's own curve, then this one.
inline constexpr std::string_view kLaneInterpolation =
    "The lane's curve, used for every point that does not name one of its own.\n\nThis default "
    "exists at lane level only. A score-level default would be a third\nlevel of precedence and is "
    "rejected (KAVEL-API.md §2.3); `ccs` and `params`\nhave no equivalent and will not get one.";
inline constexpr std::string_view kCcTarget =
    "A Control Change target: controller number (0..=127) and an optional MIDI channel (0..=15, "
    "default 0).\n\nAs a JSON map key of [`CompositeKavel::ccs`] it accepts a plain controller "
    "number\n(`\"74\"`: channel 0, CC 74) and a channel-qualified pair (`\"1:74\"`: channel 1, CC "
    "74).\nChannel 0 is written as the controller alone, so scores written by older\nversions of "
    "the format read back exactly.";

// ---- Render ---------------------------------------------------------------------------------

inline constexpr std::string_view kOutputFormat =
    "Where a render's audio comes back.\n\nThe set is closed: a misspelled value (`\"wav\"`, "
    "`\"File\"`, a typo) is refused\nwhen the arguments are read, with an error naming both "
    "accepted values,\ninstead of silently falling through to inline audio of tens of megabytes.\n"
    "The two accepted values read as they always have.\n\nSee KAVEL-API.md §3.5 (the output "
    "choice) and §6.6 (the render → analyze\nloop).";
inline constexpr std::string_view kOutputFile =
    "Write a WAV file and return its path. **The default** — the loop is\n`render_audio` → "
    "`analyze(wav)` in another process, which reads a file\n(KAVEL-API.md §6.6).";
// Base64 turns 3 bytes into 4 characters, so a 30 MB WAV becomes about 40 MB of text.
inline constexpr std::string_view kOutputBase64 = "Return the WAV inline, base64-encoded.";

// render.cpp has a record table that is also called kResponse; the docs:: qualifier there selects
// this text.
inline constexpr std::string_view kResponse =
    "What a render produced, and what it measured.\n\nThe record has a default value, so a host "
    "can fill in the fields it has and\nleave the rest at their defaults.";
// The writer drops the key when the list is empty, so a response without it carries no warnings.
inline constexpr std::string_view kWarnings =
    "What the host decided on the caller's behalf — a CC that reached\nnothing, channels "
    "collapsed onto one instrument, an event kind dropped.\nSilence is the failure mode this "
    "exists to prevent.";
// A level in dB is 20 * log10(x): 0.5 is about -6.02, and 0 gives -inf, which JSON has no number
// for. The linear value stays an ordinary 0.
inline constexpr std::string_view kRms = "Linear RMS, alongside `rms_db`. dB loses silence to `-inf`.";
inline constexpr std::string_view kPeakAmplitude = "Linear peak amplitude, alongside `peak_db`.";

}  // namespace dorvek::kavel::docs
