// The open clip between frames: its facts, the playhead, lane commits, the snap grid and the
// readings, and the key edits of the selected notes.

#include "vesk_editor/editor/clip.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vesk_contract/division.hpp"
#include "vesk_contract/sampling.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_node/pattern.hpp"
#include "vesk_node/units.hpp"

namespace vesk::editor {

namespace {

// Times in this file are fractions of the clip's whole loop, so a tick here is 1/3840 of that loop
// however many bars it has: a shift of 0.005 reads as 19 ticks.
constexpr float kTicksPerCycle = 3840.0f;
// Pitch runs one unit to the octave, so twelve semitones add up to 1.0.
constexpr float kNoteSemitone = 1.0f / 12.0f;

float nearest_whole(float x) { return round_whole(x); }

// The fractional part, in [0, 1).
float wrap_cycle(float t) {
  // Floor rather than truncation sends negative times to the end of the loop: -0.25 becomes 0.75.
  const float f = t - std::floor(t);
  // A tiny negative t, such as -1e-9, rounds up to exactly 1.0 in the subtraction; it is folded to
  // 0 to keep the range half-open.
  return f >= 1.0f ? 0.0f : f;
}

std::string notes_text(size_t n) { return counted(n, "note"); }

// The selected indices that name a note of the lane.
size_t selected_in(const NoteLane& lane, std::span<const uint32_t> selection) {
  // Indices past the end of the lane are left out, so the labels and the early returns of the key
  // edits go by notes that exist.
  return static_cast<size_t>(
      std::count_if(selection.begin(), selection.end(), [&](uint32_t i) { return i < lane.notes.size(); }));
}

std::string whole_text(float x) { return fmt::format("{}", static_cast<int64_t>(x)); }

}  // namespace

// Takes the first note array the block's kind declares. Nothing comes back when the block is gone,
// its kind is not in the registry, or the kind has no note array.
std::optional<ClipFacts> clip_facts(const Editor& editor, NodeId clip) {
  const NodeRecord* record = editor.builder.doc().node(clip);
  if (record == nullptr || editor.registry->get(record->kind) == nullptr) return std::nullopt;
  for (const ArraySpec& array : editor.registry->arrays(record->kind)) {
    if (array.kind != ArrayKind::Notes) continue;
    ClipFacts facts;
    facts.control = array.control;
    const NoteLane* stored = record->note_lane(ControlId{array.control});
    // A block that stores no lane yet gets the array's default one, so the first edit starts from
    // what the clip shows. Either way the facts hold a lane that callers may change or move from.
    facts.lane = stored ? *stored : array.default_lane();
    const std::optional<float> bars = bars_of(*record, array);
    // A missing, infinite or NaN length counts as one bar, and anything shorter than a bar is
    // raised to one.
    facts.bars = bars && std::isfinite(*bars) ? std::max(*bars, 1.0f) : 1.0f;
    return facts;
  }
  return std::nullopt;
}

// Reads the last live value of the block's "phase" output, so there is no playhead until a reading
// has come in for that port.
std::optional<float> clip_phase(const Editor& editor, NodeId clip) {
  const std::optional<PortId> port = editor.builder.doc().port_by_name_and_dir(clip, "phase", PortDir::Output);
  if (!port) return std::nullopt;
  const auto reading = editor.live.find(*port);
  if (reading == editor.live.end()) return std::nullopt;
  const float value = reading->second.last;
  // The negated comparison turns away NaN together with negatives; infinity passes it and is
  // caught by the second test.
  if (!(value >= 0) || !std::isfinite(value)) return std::nullopt;
  return wrap_cycle(value);
}

// Every lane edit in this file ends here, as one transaction under the given label. Refusal is
// reported through the clip view's notice, not to the caller.
void commit_clip_lane(Editor& editor, NodeId clip, uint16_t control, NoteLane lane, std::string label) {
  const size_t before = lane.notes.size();
  std::erase_if(lane.notes, [](const NoteEvent& n) { return !sounds(n); });
  // Erasing shifts the notes behind the gap, so the old indices would point at other notes.
  if (lane.notes.size() != before) editor.clip_view.selection.clear();
  // The session's slot is read before commit_notes runs, because that call can change the entry.
  const auto playing = editor.session_patterns.find(clip);
  const bool in_session = playing != editor.session_patterns.end();
  const uint32_t session_slot = in_session ? playing->second : 0;
  editor.builder.begin(editor.builder.author(), std::move(label));
  auto done = editor.commit_notes(editor.current_scope(), ParamRef{clip, ControlId{control}}, std::move(lane));
  editor.clip_view.notice = done ? std::nullopt : std::optional<std::string>(done.error());
  if (done) {
    (void)editor.builder.commit();
    return;
  }
  // Refused: the pattern brought in line with the session's goes back too, and the session still
  // plays the one it played.
  editor.builder.rollback();
  // Put back only if an entry stood before; otherwise the placeholder 0 would pin the clip to a
  // slot the session never chose.
  if (in_session) editor.session_patterns[clip] = session_slot;
}

float magnet(uint64_t steps, float t, float width) {
  if (!std::isfinite(t) || steps == 0 || !(width > 0.0f)) return t;
  const auto n = static_cast<float>(steps);
  const float reach = std::min(width / n * 0.35f, 6.0f) / width;
  const float line = nearest_whole(t * n) / n;
  return std::fabs(t - line) <= reach ? line : t;
}

// The lane's resolution counts steps over the whole clip, so the match is against pulses per beat
// times beats: at 2 bars, or 8 beats, a resolution of 32 matches a row of 4 pulses per beat.
Snap snap_of(float bars, uint32_t resolution) {
  const float beats = std::max(nearest_whole(bars), 1.0f) * 4.0f;
  // The row used when no division fits the resolution.
  size_t row = 13;
  for (size_t i = 0; i < kDivisions.size(); ++i)
    if (std::fabs(kDivisions[i].pulses_per_beat * beats - static_cast<float>(resolution)) <= 0.001f) {
      row = i;
      break;
    }
  // At least one step, since callers divide by the count.
  const float steps = std::max(nearest_whole(beats * kDivisions[row].pulses_per_beat), 1.0f);
  return Snap{kDivisions[row].label, static_cast<uint64_t>(steps), row};
}

std::string time_delta_reading(std::optional<Snap> snap, float dt) {
  const auto sign = [](float x) { return x >= 0 ? "+" : "-"; };
  if (!snap) {
    const float ticks = nearest_whole(dt * kTicksPerCycle);
    return fmt::format("{}{} ticks", sign(ticks), whole_text(std::fabs(ticks)));
  }
  const float steps = static_cast<float>(snap->steps);
  // Rounding to the nearest cell lets the remainder take either sign. On 16 steps, 0.13 is 2 cells
  // and +19 ticks, while 0.12 is 2 cells and -19 ticks.
  const float cells = nearest_whole(dt * steps);
  const float rest = nearest_whole((dt - cells / steps) * kTicksPerCycle);
  std::string part;
  if (std::fabs(cells) == 1) part = fmt::format("{}{}", sign(cells), snap->label);
  else if (cells != 0) part = fmt::format("{}{}\u00d7{}", sign(cells), whole_text(std::fabs(cells)), snap->label);
  if (cells == 0 && rest == 0) return "nothing";
  if (cells == 0) return fmt::format("{}{} ticks", sign(rest), whole_text(std::fabs(rest)));
  if (rest == 0) return part;
  return fmt::format("{} {}{} ticks", part, sign(rest), whole_text(std::fabs(rest)));
}

// Carries its own leading separator and is empty for no change, so it can be appended straight to
// a time reading.
std::string pitch_delta_reading(int32_t semitones) {
  if (semitones == 0) return {};
  return fmt::format(" \u00b7 {}{} st", semitones > 0 ? "+" : "", semitones);
}

// Edits a copy and never adds or removes a note, so the selection's indices fit the result too.
NoteLane map_selected(const NoteLane& lane, std::span<const uint32_t> selection, const NoteChange& change) {
  NoteLane out = lane;
  const float cycle = lane.cycle();
  for (const uint32_t i : selection) {
    if (i >= out.notes.size()) continue;
    NoteEvent& note = out.notes[i];
    if (const auto* move = std::get_if<NoteMove>(&change)) {
      // Stored times are in the lane's own units, so the shift is made on the fraction and scaled
      // back. With a cycle of 4, a note at 3.75 moved by 0.125 goes to 1.0625, wraps to 0.0625 and
      // lands at 0.25.
      note.at = wrap_cycle(note.at / cycle + move->dt) * cycle;
      note.pitch += move->dp;
    } else if (const auto* length = std::get_if<NoteLength>(&change)) {
      note.len = length->remove ? 0.0f : std::max(note.len / cycle + length->dl, 0.0f) * cycle;
    } else if (const auto* by = std::get_if<NoteVelocityBy>(&change)) {
      const float v = note.velocity.value_or(kDefaultVelocity);
      // Clamped before the change as well as after, so a stored 1.4 lowered by 0.1 gives 0.9
      // instead of staying at 1.0.
      note.velocity = std::clamp((std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f)) + by->dv, 0.0f, 1.0f);
    } else if (const auto* set = std::get_if<NoteVelocitySet>(&change)) {
      note.velocity = set->velocity;
    } else {
      // Deletion only zeroes the length here; commit_clip_lane takes the note out.
      note.len = 0;
    }
  }
  return out;
}

bool delete_selected_notes(Editor& editor) {
  if (!editor.open_clip || editor.clip_view.selection.empty()) return false;
  const std::optional<ClipFacts> facts = clip_facts(editor, *editor.open_clip);
  if (!facts) return false;
  const size_t count = selected_in(facts->lane, editor.clip_view.selection);
  if (count == 0) return false;
  const std::vector<uint32_t> selection = editor.clip_view.selection;
  commit_clip_lane(editor, *editor.open_clip, facts->control, map_selected(facts->lane, selection, NoteDelete{}),
                   fmt::format("delete {}", notes_text(count)));
  // The indices are dropped whether or not the commit went through; a refusal is left in the
  // notice.
  editor.clip_view.selection.clear();
  return true;
}

bool nudge_notes(Editor& editor, int32_t dx, int32_t dy, bool far) {
  if (!editor.open_clip || editor.clip_view.selection.empty() || (dx == 0 && dy == 0)) return false;
  const std::optional<ClipFacts> facts = clip_facts(editor, *editor.open_clip);
  if (!facts) return false;
  const size_t count = selected_in(facts->lane, editor.clip_view.selection);
  if (count == 0) return false;
  std::optional<Snap> snap;
  if (editor.clip_view.snap) snap = snap_of(facts->bars, facts->lane.resolution);
  float step = snap ? 1.0f / static_cast<float>(snap->steps) : 1.0f / kTicksPerCycle;
  // A far nudge moves by one bar, with or without snap: in a 4-bar clip that is 0.25 of the loop.
  if (far) step = 1.0f / std::max(1.0f, nearest_whole(facts->bars));
  const float dt = static_cast<float>(dx) * step;
  const int32_t semitones = -dy * (far ? 12 : 1);  // up the screen raises the pitch
  const std::string label = fmt::format("nudge {}", notes_text(count));
  const std::vector<uint32_t> selection = editor.clip_view.selection;
  commit_clip_lane(editor, *editor.open_clip, facts->control,
                   map_selected(facts->lane, selection, NoteMove{dt, static_cast<float>(semitones) * kNoteSemitone}),
                   label);
  editor.clip_view.reading =
      fmt::format("{} \u00b7 {}{}", label, time_delta_reading(snap, dt), pitch_delta_reading(semitones));
  return true;
}

bool add_note_at_playhead(Editor& editor) {
  if (!editor.open_clip) return false;
  const NodeId clip = *editor.open_clip;
  std::optional<ClipFacts> facts = clip_facts(editor, clip);
  if (!facts) return false;
  const std::optional<float> phase = clip_phase(editor, clip);
  if (!phase) {
    editor.clip_view.notice = std::string(kNoPlayhead);
    return false;
  }
  NoteLane lane = std::move(facts->lane);
  // The pitch of the first selected note, else the middle of the window on a semitone.
  std::optional<float> pitch;
  // Must come before the erase below, because the selection's indices refer to the lane as it was
  // stored.
  for (const uint32_t i : editor.clip_view.selection)
    if (i < lane.notes.size()) {
      pitch = lane.notes[i].pitch;
      break;
    }
  if (!pitch) pitch = nearest_whole((editor.clip_window.low + editor.clip_window.high) / 2 / kNoteSemitone) * kNoteSemitone;
  // The notes that would not survive the commit go first, so the new note's index holds.
  std::erase_if(lane.notes, [](const NoteEvent& n) { return !sounds(n); });
  float at = *phase, len = 1.0f / kTicksPerCycle;
  if (editor.clip_view.snap) {
    const Snap snap = snap_of(facts->bars, lane.resolution);
    // Pulled onto the grid by the pointer's magnet, over the canvas the clip was last drawn in.
    const Rect& v = editor.view_rect;
    const float width = v.x1 - v.x0 - kClipKeysWidth;
    // Near the loop's end the magnet can return 1.0, which has to wrap to the start.
    at = wrap_cycle(magnet(snap.steps, at, width));
    len = 1.0f / static_cast<float>(snap.steps);
  }
  const float cycle = lane.cycle();
  lane.notes.push_back(NoteEvent{at * cycle, len * cycle, *pitch, std::nullopt, std::nullopt});
  // The new note alone is selected, so a following nudge or delete acts on it.
  editor.clip_view.selection = {static_cast<uint32_t>(lane.notes.size() - 1)};
  commit_clip_lane(editor, clip, facts->control, std::move(lane), "add a note");
  editor.clip_view.reading = fmt::format("add {}", units::pitch_reading(*pitch));
  return true;
}

}  // namespace vesk::editor
