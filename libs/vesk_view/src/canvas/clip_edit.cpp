// The clip editor's frame: double-click, press, drag, release, paint and status line, and its
// velocity field and snap chooser.

#include "vesk_view/canvas/clip_edit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "vesk_contract/division.hpp"
#include "vesk_contract/sampling.hpp"
#include "vesk_view/body/steps.hpp"
#include "vesk_editor/canvas/colors.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_node/units.hpp"

namespace vesk::editor::canvas::clip_edit {

namespace {
namespace roll {

using controls::field::OpenEntry;
using controls::field::Target;

// Turns one frame of pointer input over an open clip into edits of its note lane, then paints the
// lane and writes the status line. clip_frame reads the clip's facts, lets a double-click, or else
// press, follow and release, act on them, and reads the facts again because a commit may have
// changed the lane. A drag lives in the editor's clip view between frames: press copies the lane,
// follow rebuilds a preview from that copy, and release commits the preview. The velocity field
// and the snap chooser commit whole lanes in the same way.
constexpr float kTick = 1.0f / 3840.0f;

// fmod keeps the sign of its input, so a negative remainder is lifted by one: 1.25 gives 0.25 and
// -0.25 gives 0.75.
float fraction(float t) {
  const float f = std::fmod(t, 1.0f);
  return f < 0.0f ? f + 1.0f : f;
}

bool selected(const std::vector<uint32_t>& selection, size_t i) {
  return std::find(selection.begin(), selection.end(), static_cast<uint32_t>(i)) != selection.end();
}

size_t existing(const NoteLane& lane, const std::vector<uint32_t>& selection) {
  return static_cast<size_t>(
      std::count_if(selection.begin(), selection.end(), [&](uint32_t i) { return i < lane.notes.size(); }));
}

// The reading up to its first " · ": the label of the drag's entry.
std::string label_of(const std::string& reading) {
  // With follow's readings, "move 2 notes · ..." is labelled "move 2 notes", "length · 2 notes ·
  // ..." just "length", and "delete 2 notes", which has no separator, is kept whole.
  const size_t cut = reading.find(" \u00b7 ");
  return cut == std::string::npos ? reading : reading.substr(0, cut);
}

// Orders the corners, so a band dragged up or to the left still has x0 <= x1 and y0 <= y1, which
// the overlap test in note_in_band relies on.
Rect band_of(Pt a, Pt b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}; }

bool inside(const Rect& r, Pt p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// The field slot's clip-note velocity target of this clip, when it has one.
const Target::ClipVelocity* velocity_target(const Editor& editor, NodeId clip, uint16_t control) {
  // The returned pointer reaches into editor.entry and dangles once that entry is reset, so
  // callers copy what they need first.
  if (!editor.entry || editor.entry->node != clip) return nullptr;
  const auto* t = std::get_if<Target::ClipVelocity>(&editor.entry->target.what);
  return t && t->lane == ControlId{control} ? t : nullptr;
}

void double_click(Editor& e, NodeId clip, const ClipFacts& facts, const clip_scope::Geom& g, const Snap& snap, Pt p) {
  ClipView& v = e.clip_view;
  // Drops a drag left by the first click, so that a later release finds nothing to commit.
  v.drag.reset();
  if (!inside(g.grid, p)) return;
  if (const auto hit = clip_scope::note_at(g, facts.lane.notes, p)) {
    const auto i = static_cast<uint32_t>(hit->first);
    // A note already in the selection leaves the selection alone, so the velocity typed into the
    // field reaches the whole group.
    if (!selected(v.selection, i)) v.selection = {i};
    e.entry = OpenEntry{velocity_text(facts.lane.notes[i]), Target{Target::ClipVelocity{ControlId{facts.control}, i}},
                        clip, true};
    return;
  }
  NoteLane lane = facts.lane;
  std::erase_if(lane.notes, [](const NoteEvent& n) { return !sounds(n); });  // so the new index holds
  const uint64_t steps = v.snap ? snap.steps : 0;
  // The wrap comes after the magnet: a click drawn to 1.0, the clip's end, becomes a note at 0.
  const float t = fraction(clip_scope::magnet(steps, g.time_at(p.x), g.lanes.width()));
  // With snap on, the new note is one step long, 1/16 of the clip for 16 steps; the max keeps a
  // step count of zero from dividing by zero.
  const float len = v.snap ? 1.0f / static_cast<float>(std::max<uint64_t>(snap.steps, 1)) : kTick;
  const float cycle = lane.cycle();
  lane = body::steps::with_note(lane, {std::nullopt, std::nullopt, t * cycle, len * cycle, g.pitch_at(p.y)});
  v.selection = {static_cast<uint32_t>(lane.notes.size() - 1)};
  commit_clip_lane(e, clip, facts.control, std::move(lane), "add a note");
}

// Changes the selection and records the drag, but leaves the lane alone; a press released without
// dragging commits nothing.
void press(Editor& e, const ClipFacts& facts, const clip_scope::Geom& g, const ClipPointer& in, Pt p) {
  ClipView& v = e.clip_view;
  v.reading.reset();
  ClipDrag drag;
  // Later updates start from this copy and not from the last preview, so their deltas do not add
  // up from frame to frame.
  drag.origin = facts.lane;
  drag.press = {p.x, p.y};
  // Taken once at the press: follow reads this flag and not the key, so pressing or letting go of
  // command in mid-drag changes nothing.
  drag.suspended = in.command;
  if (const auto hit = clip_scope::note_at(g, facts.lane.notes, p)) {
    const auto i = static_cast<uint32_t>(hit->first);
    drag.anchor = i;
    // Alt is tested first, so an alt-press on a note's right edge changes velocity and not length.
    drag.grab = in.alt ? ClipGrab::Velocity : hit->second ? ClipGrab::Length : ClipGrab::Move;
    if (in.shift) {
      const auto at = std::find(v.selection.begin(), v.selection.end(), i);
      if (at != v.selection.end()) v.selection.erase(at);
      else v.selection.push_back(i);
    } else if (!selected(v.selection, i)) {
      // A plain press on an unselected note replaces the selection; on a selected one it leaves
      // the group together, ready to be dragged.
      v.selection = {i};
    }
    drag.base = v.selection;
  } else {
    drag.grab = ClipGrab::Band;
    // Without shift the base stays empty, which is how a plain click on empty grid clears the
    // selection in release.
    if (in.shift) drag.base = v.selection;
  }
  v.drag = std::move(drag);
}

// The drag's update; the band's rectangle when it is one.
std::optional<Rect> follow(Editor& e, const clip_scope::Geom& g, const Snap& snap, Pt p) {
  ClipView& v = e.clip_view;
  // Needs a live drag; clip_frame checks v.drag before calling.
  ClipDrag& d = *v.drag;
  d.moved = true;
  const float W = g.lanes.width();
  // Zero steps stand for no snapping. The reading still receives the snap while it is suspended,
  // since `shown` depends on v.snap alone.
  const uint64_t steps = d.suspended || !v.snap ? 0 : snap.steps;
  const std::optional<Snap> shown = v.snap ? std::optional<Snap>(snap) : std::nullopt;
  const Pt from{d.press.first, d.press.second};
  const NoteEvent* anchor = d.anchor && *d.anchor < d.origin.notes.size() ? &d.origin.notes[*d.anchor] : nullptr;
  const float cycle = d.origin.cycle();
  switch (d.grab) {
    case ClipGrab::Band: {
      const Rect band = band_of(from, p);
      // Restarting from the base lets a note drop out again when the band shrinks away from it.
      std::vector<uint32_t> caught = d.base;
      for (size_t i = 0; i < d.origin.notes.size(); ++i)
        if (clip_scope::note_in_band(g, d.origin.notes[i], band)) caught.push_back(static_cast<uint32_t>(i));
      // A base note may be caught a second time; sorting and removing repeats turns a base of {5,
      // 2} with 2 and 3 caught into {2, 3, 5}, so the count in the reading is right.
      std::sort(caught.begin(), caught.end());
      caught.erase(std::unique(caught.begin(), caught.end()), caught.end());
      v.selection = std::move(caught);
      d.reading = fmt::format("band \u00b7 {}", clip_scope::count_text(v.selection.size()));
      return band;
    }
    case ClipGrab::Move: {
      float dt = g.time_at(p.x) - g.time_at(from.x);
      // The magnet acts on the anchor's new time and not on the distance, so an anchor that began
      // off the grid can land on it while the other notes keep their spacing. With a cycle of 1,
      // an anchor at 0.27 drawn to 0.3125 gives a dt of 0.0425.
      if (anchor) dt = clip_scope::magnet(steps, anchor->at / cycle + dt, W) - anchor->at / cycle;
      const float dp = g.pitch_at(p.y) - g.pitch_at(from.y);
      d.preview = map_selected(d.origin, v.selection, NoteMove{dt, dp});
      // Pitch is in octaves, so a dp of 0.25 reads as 3 semitones. The clamp comes before the cast
      // because converting a float outside the int32_t range is undefined.
      const auto semitones = static_cast<int32_t>(std::clamp(round_whole(dp * 12.0f), -1e6f, 1e6f));
      d.reading = fmt::format("move {} \u00b7 {}{}", clip_scope::count_text(v.selection.size()),
                              time_delta_reading(shown, dt), pitch_delta_reading(semitones));
      return std::nullopt;
    }
    case ClipGrab::Length: {
      float dl = g.time_at(p.x) - g.time_at(from.x);
      // The anchor's end goes to the snapped pointer time: with a cycle of 1, a note at 0.25 of
      // length 0.25 ends at 0.5, and a pointer at 0.625 gives a dl of 0.125.
      if (anchor) dl = clip_scope::magnet(steps, g.time_at(p.x), W) - (anchor->at + anchor->len) / cycle;
      // Pulling the anchor's end back to its start or before it turns the edit into a removal; the
      // flag is handed on with the whole selection, and the reading changes to "delete".
      const bool remove = anchor && anchor->len / cycle + dl <= 0.0f;
      d.preview = map_selected(d.origin, v.selection, NoteLength{remove, dl});
      const std::string count = clip_scope::count_text(v.selection.size());
      d.reading = remove ? fmt::format("delete {}", count)
                         : fmt::format("length \u00b7 {} \u00b7 {}", count, time_delta_reading(shown, dl));
      return std::nullopt;
    }
    case ClipGrab::Velocity: {
      // Screen y grows downward, so dragging up raises velocity: 30 points up adds 0.25, and 120
      // points span the full range.
      const float dv = (from.y - p.y) / 120.0f;
      d.preview = map_selected(d.origin, v.selection, NoteVelocityBy{dv});
      // The percentage shown is that of the first selected index still in the preview, read after
      // the change.
      float first = kDefaultVelocity;
      for (const uint32_t i : v.selection)
        if (i < d.preview->notes.size()) {
          first = d.preview->notes[i].velocity.value_or(kDefaultVelocity);
          break;
        }
      d.reading = fmt::format("velocity \u00b7 {} \u00b7 {:.0f}%", clip_scope::count_text(v.selection.size()),
                              first * 100.0f);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void release(Editor& e, NodeId clip, const ClipFacts& facts) {
  ClipView& v = e.clip_view;
  // The drag is taken out of the view before the commit, so painting later in this frame shows the
  // committed lane and not the preview.
  std::optional<ClipDrag> d = std::exchange(v.drag, std::nullopt);
  if (!d) return;
  // Move, length and velocity updates set a preview; a band does not, since follow has already
  // written its selection.
  if (d->preview) {
    commit_clip_lane(e, clip, facts.control, std::move(*d->preview), label_of(d->reading));
  } else if (d->grab == ClipGrab::Band && !d->moved) {
    // A click on empty grid: the base is empty unless shift was held, in which case the selection
    // stays as it was.
    v.selection = d->base;
  }
}

std::string status(const Editor& e, const ClipFacts& facts, const clip_scope::Geom& g, const ClipPointer& in,
                   ClipView& v) {
  // The first source that has text wins: a notice, then the drag's reading, the note under the
  // pointer, a stored reading, and last the selection.
  if (v.notice) return *v.notice;
  if (v.drag && !v.drag->reading.empty()) return v.drag->reading;
  if (in.pointer && inside(g.grid, *in.pointer))
    if (const auto hit = clip_scope::note_at(g, facts.lane.notes, *in.pointer)) {
      // Hovering a note discards the stored reading, so it does not come back once the pointer
      // moves off.
      v.reading.reset();
      return fmt::format("{} \u00b7 {}", clip_scope::note_reading(facts.lane.notes[hit->first], g.bars),
                         hit->second ? "drag to set the length, to nothing to delete"
                                     : "drag to move, right edge for length, \u2325drag or 2\u00d7click for velocity");
    }
  if (v.reading) return *v.reading;
  (void)e;
  return fmt::format("{} \u00b7 {}", clip_scope::selection_reading(facts.lane.notes, v.selection),
                     v.selection.empty() ? kEmptyHint : kSelectedHint);
}

}  // namespace roll
}  // namespace

std::string velocity_text(const NoteEvent& note) {
  const float v = note.velocity.value_or(kDefaultVelocity);
  // NaN is caught separately because std::clamp hands it back unchanged.
  std::string text = units::format(Unit::Percent, std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f));
  if (const size_t gap = text.find(" %"); gap != std::string::npos) text.erase(gap, 1);  // "80%"
  return text;
}

void clip_frame(Editor& e, NodeId clip, const Rect& area, const ClipPointer& in, paint::Painter& painter) {
  const std::optional<ClipFacts> facts = clip_facts(e, clip);
  if (!facts) {
    // Without facts there is nothing to edit or paint, so the frame closes the clip and stops
    // here.
    e.leave_clip();
    return;
  }
  ClipView& v = e.clip_view;
  const Snap snap = snap_of(facts->bars, facts->lane.resolution);
  // Built from the same area and window that draw receives below, so hit-tests line up with the
  // notes as painted.
  const clip_scope::Geom g = clip_scope::Geom::of(area, e.clip_window.low, e.clip_window.high, facts->bars);

  std::optional<Rect> band;
  bool updated = false;
  // Tested before the plain press, so the second click of a double-click does not start a new
  // drag.
  if (in.pressed && in.double_clicked && in.pointer) {
    roll::double_click(e, clip, *facts, g, snap, *in.pointer);
  } else {
    if (in.pressed && in.pointer) roll::press(e, *facts, g, in, *in.pointer);
    if (in.dragging && v.drag && in.pointer) {
      band = roll::follow(e, g, snap, *in.pointer);
      updated = true;
    }
    if (!updated && in.released) roll::release(e, clip, *facts);
  }

  // The lane may have changed by a commit above.
  const std::optional<ClipFacts> now = clip_facts(e, clip);
  const ClipFacts& shown = now ? *now : *facts;
  clip_scope::ScopeView view;
  view.playhead = clip_phase(e, clip);
  // Both choices outlive the draw call: the preview belongs to the view's drag, the lane to the
  // facts held in this function.
  view.lane = v.drag && v.drag->preview ? &*v.drag->preview : &shown.lane;
  view.selection = v.selection;
  if (v.snap) view.snap = snap;
  view.window = {e.clip_window.low, e.clip_window.high};
  view.band = band;
  const NodeRecord* record = e.builder.doc().node(clip);
  view.colour = record ? block_colour(*e.registry, *record) : paint::Color32::rgb(0x7d8792);
  view.bars = shown.bars;
  view.show_snap = v.drag && (v.drag->grab == ClipGrab::Move || v.drag->grab == ClipGrab::Length);
  clip_scope::draw(painter, area, view);
  painter.line({area.x0, g.strip.y0 + 0.5f}, {area.x1, g.strip.y0 + 0.5f}, {1.0f, clip_scope::kEdge});

  // Given the facts read after the edits, because the selection may already hold the index of a
  // note added this frame.
  const std::string first = roll::status(e, shown, g, in, v);
  e.hover_text = fmt::format("{} \u00b7 {}", first,
                             clip_scope::snap_reading(v.snap ? std::optional<Snap>(snap) : std::nullopt,
                                                      v.drag && v.drag->suspended));
}

std::optional<Rect> velocity_field_rect(Editor& e, NodeId clip, const Rect& area) {
  const std::optional<ClipFacts> facts = clip_facts(e, clip);
  if (!facts) return std::nullopt;
  const auto* target = roll::velocity_target(e, clip, facts->control);
  if (!target) return std::nullopt;
  // The entry holds a note index, which an edit that shortened the lane can leave past the end;
  // the field is then closed.
  if (target->note >= facts->lane.notes.size()) {
    e.entry.reset();
    return std::nullopt;
  }
  const clip_scope::Geom g = clip_scope::Geom::of(area, e.clip_window.low, e.clip_window.high, facts->bars);
  const NoteEvent& n = facts->lane.notes[target->note];
  float mid = g.lanes.centre().x;
  if (const std::optional<clip_scope::Segments> s = clip_scope::segments_of(n)) {
    const float xs = g.x_of(s->main.first);
    // Centres on the note as drawn, including the two-point minimum width that note_rect applies.
    mid = (xs + std::max(xs + 2.0f, g.x_of(s->main.second))) / 2.0f;
  }
  // A pitch that is not finite has no row, so the field then sits at the bottom of the lanes.
  const float top = std::max(g.lanes.y0, (std::isfinite(n.pitch) ? g.y_of(n.pitch) : g.lanes.y1) - g.note_height / 2.0f);
  Rect r{mid - 23.0f, top, mid + 23.0f, top + 13.0f};
  // Slides the field back into the area without resizing it: 5 points over the left edge gives a
  // dx of 5, 5 over the right edge -5.
  const float dx = std::max(area.x0 - r.x0, 0.0f) - std::max(r.x1 - area.x1, 0.0f);
  const float dy = std::max(area.y0 - r.y0, 0.0f) - std::max(r.y1 - area.y1, 0.0f);
  return Rect{r.x0 + dx, r.y0 + dy, r.x1 + dx, r.y1 + dy};
}

void commit_velocity(Editor& e, NodeId clip) {
  const std::optional<ClipFacts> facts = clip_facts(e, clip);
  if (!facts) return;
  const auto* target = roll::velocity_target(e, clip, facts->control);
  if (!target) return;
  // Copied out now because the entry that target points into is reset below.
  const uint32_t note = static_cast<uint32_t>(target->note);
  const dorvek::Result<float, std::string> value = controls::field::commit_percent(*e.entry, "velocity");
  if (!value.has_value()) {
    // Unusable text keeps the entry open and asks for focus again, with the error shown through
    // the status line's notice.
    e.clip_view.notice = value.error();
    e.entry->focus_request = true;
    return;
  }
  e.entry.reset();
  std::vector<uint32_t> targets;
  for (const uint32_t i : e.clip_view.selection)
    if (i < facts->lane.notes.size()) targets.push_back(i);
  // With no selected index left in the lane, the value goes to the note the field was opened on.
  if (targets.empty()) targets = {note};
  const std::string label = fmt::format("velocity {}", clip_scope::count_text(targets.size()));
  commit_clip_lane(e, clip, facts->control, map_selected(facts->lane, targets, NoteVelocitySet{*value}), label);
}

std::array<SnapRow, 19> snap_rows(const Editor& e, NodeId clip) {
  std::array<SnapRow, 19> rows{};
  const std::optional<ClipFacts> facts = clip_facts(e, clip);
  const float bars = facts ? facts->bars : 1.0f;
  // Four beats to a bar, with the bar count rounded and at least 1, as choose_snap also reckons
  // it.
  const float beats = std::max(round_whole(bars), 1.0f) * 4.0f;
  const std::optional<size_t> current =
      facts && e.clip_view.snap ? std::optional<size_t>(snap_of(bars, facts->lane.resolution).index) : std::nullopt;
  // Row 0 is "off", so division i sits in row i + 1; choose_snap undoes this shift.
  rows[0] = {"off", !e.clip_view.snap, true};
  for (size_t i = 0; i < kDivisionCount; ++i) {
    // The third value tells whether the division fits the clip in whole pulses: over 4 beats, 0.75
    // pulses per beat gives 3 and fits, 0.375 gives 1.5 and does not. The tolerance absorbs float
    // rounding.
    const float pulses = kDivisions[i].pulses_per_beat * beats;
    rows[i + 1] = {kDivisions[i].label, current == i, std::fabs(pulses - round_whole(pulses)) <= 1e-4f};
  }
  return rows;
}

std::string snap_label(const Editor& e, NodeId clip) {
  const std::optional<ClipFacts> facts = clip_facts(e, clip);
  if (!e.clip_view.snap || !facts) return "off";
  return std::string(snap_of(facts->bars, facts->lane.resolution).label);
}

void choose_snap(Editor& e, NodeId clip, size_t row) {
  if (row == 0) {
    // Turning snap off leaves the lane's resolution as it is, so nothing is committed.
    e.clip_view.snap = false;
    return;
  }
  if (row > kDivisionCount) return;
  const std::optional<ClipFacts> facts = clip_facts(e, clip);
  if (!facts) return;
  e.clip_view.snap = true;
  const float beats = std::max(round_whole(facts->bars), 1.0f) * 4.0f;
  const size_t index = nearest_expressible(row - 1, beats);
  // One bar at 4 pulses per beat gives a resolution of 16; the floor of 1 keeps a coarse division
  // on a short clip from giving zero.
  const float pulses = std::max(round_whole(beats * kDivisions[index].pulses_per_beat), 1.0f);
  // Saturates because casting a float too large for uint32_t is undefined.
  const auto resolution = pulses >= 4294967295.0f ? UINT32_MAX : static_cast<uint32_t>(pulses);
  // Snap is already on by now; an unchanged resolution needs no commit.
  if (resolution == facts->lane.resolution) return;
  NoteLane lane = facts->lane;
  lane.resolution = resolution;
  commit_clip_lane(e, clip, facts->control, std::move(lane),
                   fmt::format("snap {}", snap_of(facts->bars, resolution).label));
}

}  // namespace vesk::editor::canvas::clip_edit
