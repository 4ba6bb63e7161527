// The keys inside an open clip: delete, Escape, the nudges in time and pitch, Return at the
// playhead (and the advice without one), each one labelled undo entry; and the clip's snap grid and
// readings.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "vesk_editor/editor/clip.hpp"
#include "vesk_editor/editor/keys.hpp"

namespace vesk::editor::test {
namespace {

using namespace mods;

// Opens one clip holding three known notes, sends it single key presses and checks what each press
// does to the document. A press goes through frame_keys, which works from the selection, snap flag
// and playhead held in the editor and leaves notes, history and readings there; the tests then
// read the lane again from the document. The notes are set before the clip is entered, and the
// members are declared in the order they depend on each other. The last test needs no editor and
// checks the reading helpers directly.
struct ClipKeys : ::testing::Test {
  QuietEnv env;
  std::unique_ptr<Editor> e = editor_on(no_folders());
  KeyHooks hooks;
  NodeId clip = *e->builder.add_node_at(kRootId, "clip", Pos{});
  uint16_t control = clip_facts(*e, clip)->control;

  // Pitch is kept in octaves, so twelve of these make 1.0.
  static constexpr float kSemi = 1.0f / 12.0f;

  ClipKeys() {
    NoteLane lane = clip_facts(*e, clip)->lane;
    lane.resolution = 16;
    lane.notes = {NoteEvent{0.0f, 0.25f, 0.0f, {}, {}}, NoteEvent{0.25f, 0.25f, kSemi, {}, {}},
                  NoteEvent{0.5f, 0.25f, -kSemi, {}, {}}};
    // EXPECT, since gtest's ASSERT macros return from the function and can't be used in a
    // constructor.
    EXPECT_TRUE(e->builder.apply(cmd::SetNotes{ParamRef{clip, ControlId{control}}, lane}).has_value());
    e->enter_clip(clip);
    e->take_outbox();
  }

  // The returned input carries the consumed flag as frame_keys left it.
  FrameInput chord(Key key, Mods held = kNone) {
    FrameInput input;
    input.keys = {KeyEvent{key, true, false, held, false}};
    frame_keys(*e, input, hooks);
    return input;
  }
  std::vector<NoteEvent> notes() const { return clip_facts(*e, clip)->lane.notes; }
  std::string last_label() const {
    const TransactionRecord* entry = e->builder.history().entry(e->builder.history_position());
    return entry ? entry->label : std::string();
  }
  // Plays the part of a running clip: its position is read from the live value of the phase
  // output.
  void playhead_at(float phase) {
    const PortId port = *e->builder.doc().port_by_name_and_dir(clip, "phase", PortDir::Output);
    shell::PortLive live;
    live.last = phase;
    e->live[port] = live;
  }
};

TEST_F(ClipKeys, DeleteRemovesTheSelectedNotesAsOneEntry) {
  // Index 9 names no note: it is passed over and not counted in the label.
  e->clip_view.selection = {0, 2, 9};
  chord(Key::Delete);
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes()[0].pitch, kSemi);
  EXPECT_EQ(last_label(), "delete 2 notes");
  EXPECT_TRUE(e->clip_view.selection.empty());
  e->undo();
  EXPECT_EQ(notes().size(), 3u);
  // Nothing selected: Delete is the grid's (nothing selected there either).
  const size_t at = e->builder.history_position();
  chord(Key::Backspace);
  EXPECT_EQ(e->builder.history_position(), at);
  EXPECT_EQ(notes().size(), 3u);
}

TEST_F(ClipKeys, EscapeClearsTheNotesThenLeavesTheClip) {
  e->clip_view.selection = {1};
  chord(Key::Escape);
  EXPECT_TRUE(e->clip_view.selection.empty());
  EXPECT_EQ(e->open_clip, clip);
  chord(Key::Escape);
  EXPECT_FALSE(e->open_clip);
}

TEST_F(ClipKeys, ArrowsNudgeTheSelectedNotesInTimeAndPitch) {
  // Over two bars one of the 16 steps is 2/16 of a bar, hence the readings in 1/8.
  ASSERT_TRUE(e->builder.apply(cmd::SetParam{ParamRef{clip, ControlId{0}}, 2}).has_value());  // two bars
  struct Case {
    Key key;
    Mods held;
    bool snap;
    float dt, dp;
    const char* reading;
  };
  // Shift makes the step eight grid steps (8/16 = 0.5) or an octave; without snap it is 1/3840 of
  // the clip.
  const Case cases[] = {
      {Key::ArrowRight, kNone, true, 1.0f / 16, 0, "nudge 2 notes \u00b7 +1/8"},
      {Key::ArrowLeft, kNone, false, -1.0f / 3840, 0, "nudge 2 notes \u00b7 -1 ticks"},
      {Key::ArrowRight, kShift, true, 0.5f, 0, "nudge 2 notes \u00b7 +8\u00d71/8"},
      {Key::ArrowUp, kNone, true, 0, kSemi, "nudge 2 notes \u00b7 nothing \u00b7 +1 st"},
      {Key::ArrowDown, kShift, true, 0, -1, "nudge 2 notes \u00b7 nothing \u00b7 -12 st"},
  };
  for (const Case& c : cases) {
    const std::vector<NoteEvent> before = notes();
    e->clip_view.selection = {0, 1};
    e->clip_view.snap = c.snap;
    EXPECT_TRUE(chord(c.key, c.held).keys[0].consumed);
    const std::vector<NoteEvent> after = notes();
    EXPECT_EQ(last_label(), "nudge 2 notes");
    EXPECT_EQ(e->clip_view.reading, c.reading);
    for (size_t i : {0u, 1u}) {
      // Time wraps round the clip: note 0 moved left by a tick goes from 0 to -1/3840 and ends at
      // 3839/3840.
      float at = before[i].at + c.dt;
      at -= std::floor(at);
      EXPECT_FLOAT_EQ(after[i].at, at);
      EXPECT_FLOAT_EQ(after[i].pitch, before[i].pitch + c.dp);
    }
    EXPECT_EQ(after[2], before[2]);
    // One undo takes back both notes, which also resets the lane for the next case.
    e->undo();
    EXPECT_EQ(notes(), before);
  }
  // No note selected: the arrows are left alone.
  e->clip_view.selection.clear();
  EXPECT_FALSE(chord(Key::ArrowRight).keys[0].consumed);
}

TEST_F(ClipKeys, ReturnAddsANoteAtThePlayheadOrSaysThereIsNone) {
  const size_t at = e->builder.history_position();
  chord(Key::Enter);
  EXPECT_EQ(e->clip_view.notice, std::string(kNoPlayhead));
  EXPECT_EQ(e->builder.history_position(), at);

  playhead_at(-0.5f);  // before the first pulse
  chord(Key::Enter);
  EXPECT_EQ(e->builder.history_position(), at);

  // Whole turns are dropped, leaving 0.3: that is point 96 of 320, 4 points from the line at 100,
  // so the magnet takes it.
  playhead_at(2.3f);
  e->view_rect = Rect{0, 0, 354, 400};  // lanes 320 points wide: the magnet reaches 6 points
  e->clip_view.selection = {2};
  chord(Key::Enter);
  EXPECT_EQ(last_label(), "add a note");
  EXPECT_FALSE(e->clip_view.notice);
  ASSERT_EQ(notes().size(), 4u);
  const NoteEvent added = notes()[3];
  EXPECT_FLOAT_EQ(added.at, 5.0f / 16);  // 0.3 pulled onto the 1/16 grid
  EXPECT_FLOAT_EQ(added.len, 1.0f / 16);
  EXPECT_EQ(added.pitch, -kSemi);  // the selected note's
  // Notes are appended, not sorted by time, so the new one has the last index.
  EXPECT_EQ(e->clip_view.selection, std::vector<uint32_t>{3});

  // 0.34 is 9 points from its nearest line: out of the magnet's reach, it stays.
  playhead_at(0.34f);
  chord(Key::Enter);
  EXPECT_FLOAT_EQ(notes().back().at, 0.34f);
  e->undo();
  playhead_at(2.3f);

  e->clip_view.selection.clear();
  e->clip_view.snap = false;
  // (-1.75 + 0.25) / 2 = -0.75, nine semitones down.
  e->clip_window = ClipWindow{-1.75f, 0.25f, false};
  chord(Key::Enter);
  ASSERT_EQ(notes().size(), 5u);
  EXPECT_FLOAT_EQ(notes()[4].at, 0.3f);
  EXPECT_FLOAT_EQ(notes()[4].len, 1.0f / 3840);
  EXPECT_FLOAT_EQ(notes()[4].pitch, -0.75f);  // the middle of the window, on a semitone
}

TEST(ClipReadings, SnapGridsAndTimeAndPitchReadings) {
  EXPECT_EQ(snap_of(1, 16).label, "1/16");
  EXPECT_EQ(snap_of(1, 16).steps, 16u);
  EXPECT_EQ(snap_of(1, 12).label, "1/8t");
  EXPECT_EQ(snap_of(1, 12).steps, 12u);
  // No grid for 7 steps: it falls back to sixteenths.
  EXPECT_EQ(snap_of(1, 7).label, "1/16");
  EXPECT_EQ(snap_of(1, 7).steps, 16u);
  const Snap sixteenth = snap_of(1, 16);
  EXPECT_EQ(time_delta_reading(sixteenth, 0), "nothing");
  EXPECT_EQ(time_delta_reading(sixteenth, 1.0f / 16), "+1/16");
  EXPECT_EQ(time_delta_reading(sixteenth, -3.0f / 16), "-3\u00d71/16");
  // A sixteenth is 240 ticks, so 241 read as one step and a remainder of one.
  EXPECT_EQ(time_delta_reading(sixteenth, 1.0f / 16 + 1.0f / 3840), "+1/16 +1 ticks");
  EXPECT_EQ(time_delta_reading(std::nullopt, 0), "+0 ticks");
  // Takes whole semitones, and is empty at zero so that it can be appended to a time reading.
  EXPECT_EQ(pitch_delta_reading(0), "");
  EXPECT_EQ(pitch_delta_reading(-2), " \u00b7 -2 st");
  EXPECT_EQ(pitch_delta_reading(12), " \u00b7 +12 st");
}

}  // namespace
}  // namespace vesk::editor::test
