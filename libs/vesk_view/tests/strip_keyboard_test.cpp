// Musical typing: the key sequences through one frame step, the packed note message, the keys
// cell, and the notes played on a plan under the allocation guard.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../vesk_engine/tests/runtime_voice_plan.hpp"
#include "dorvek_testkit/alloc_guard.hpp"
#include "strip_rig.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_view/strip/keyboard.hpp"

namespace vesk::editor::strip::test {
namespace {

using keyboard::NoteEvent;

// The second and third fields tell the three events apart: a first press is down without repeat,
// an auto-repeat is down with repeat, and a release is neither.
KeyEvent press(Key k, Mods m = {}) { return KeyEvent{k, true, false, m, false}; }
KeyEvent repeat(Key k) { return KeyEvent{k, true, true, {}, false}; }
KeyEvent release(Key k) { return KeyEvent{k, false, false, {}, false}; }

// Leaves the velocity out so that the tables below stay short; KeySequences checks the velocity in
// its callback instead.
std::string spelled(NoteEvent e) {
  return (e.is_start() ? "start " : "end ") + std::to_string(e.note());
}

// The notes are gathered over all frames in order, while `reported` is compared with the answer of
// the last frame only.
struct Case {
  const char* name;
  int32_t octave;
  bool armed;
  std::vector<std::vector<KeyEvent>> frames;  // one frame each; the last frame may be not allowed
  bool last_allowed;
  std::vector<std::string> notes;
  bool reported;  // the last frame's answer
  int32_t octave_after;
};

TEST(MusicalKeyboard, KeySequences) {
  using namespace mods;
  // At octave 4 the A key is 12 * (4 + 1) = 60 and K is twelve higher. In the octave shift case
  // the release must end 60, the note that was started, although A already means 72 by then. Z
  // stops at octave 0 and X at 8, where K gives 108 + 12 = 120. A second plain press of a held key
  // starts nothing, just like a repeat.
  const std::vector<Case> cases = {
      {"A and K", 4, true, {{press(Key::A), press(Key::K), release(Key::A), release(Key::K)}}, true,
       {"start 60", "start 72", "end 60", "end 72"}, false, 4},
      {"octave shift while held", 4, true, {{press(Key::A), press(Key::X), release(Key::A)}, {press(Key::A)}}, true,
       {"start 60", "end 60", "start 72"}, false, 5},
      {"repeats", 4, true, {{press(Key::A), repeat(Key::A), repeat(Key::A)}, {repeat(Key::A), press(Key::A)}}, true,
       {"start 60"}, false, 4},
      {"Z at 0", 0, true, {{press(Key::Z), press(Key::A)}}, true, {"start 12"}, false, 0},
      {"X at 8, K", 8, true, {{press(Key::X), press(Key::K)}}, true, {"start 120"}, false, 8},
      {"Alt, Ctrl, Super skipped", 4, true,
       {{press(Key::A, kAlt), press(Key::S, kCmd), press(Key::D, Mods{.mac_cmd = true})}}, true, {}, false, 4},
      {"Shift does not matter", 4, true, {{press(Key::A, kShift)}}, true, {"start 60"}, false, 4},
      {"press and release in one frame", 4, true, {{press(Key::G), release(Key::G)}}, true,
       {"start 67", "end 67"}, false, 4},
      {"disarmed H", 4, false, {{press(Key::H)}}, true, {}, true, 4},
      {"disarmed L", 4, false, {{press(Key::L)}}, true, {}, false, 4},
      {"not allowed with two held", 4, true, {{press(Key::A), press(Key::S)}, {press(Key::D)}}, false,
       {"start 60", "start 62", "end 60", "end 62"}, false, 4},
  };
  for (const Case& c : cases) {
    MusicalKeyboard kb;
    kb.octave = c.octave;
    kb.armed = c.armed;
    std::vector<std::string> notes;
    bool reported = false;
    for (size_t f = 0; f < c.frames.size(); ++f) {
      // Only the last frame can be disallowed, so a case can first build up held notes and then
      // show that losing permission ends them in the order they began, while that frame's own
      // press plays nothing.
      const bool allowed = f + 1 < c.frames.size() || c.last_allowed;
      reported = keyboard::frame(kb, c.frames[f], allowed, [&](NoteEvent e) {
        notes.push_back(spelled(e));
        if (e.is_start()) EXPECT_FLOAT_EQ(e.velocity(), 0.8f) << c.name;
      });
    }
    EXPECT_EQ(notes, c.notes) << c.name;
    EXPECT_EQ(reported, c.reported) << c.name;
    EXPECT_EQ(kb.octave, c.octave_after) << c.name;
    // The held list must be emptied along with the end messages, or a later release would end the
    // same notes again.
    if (!c.last_allowed) EXPECT_TRUE(kb.held.empty()) << c.name;
  }
}

TEST(MusicalKeyboard, NoteAbove127IsNotPlayed) {
  MusicalKeyboard kb;
  kb.armed = true;
  // Octave 9 puts A at 120 and K at 132, which does not fit in a MIDI note.
  kb.octave = 9;  // out of the shifted range, as a bad settings value might leave it
  std::vector<NoteEvent> sent;
  const std::vector<KeyEvent> keys = {press(Key::K), release(Key::K)};
  (void)keyboard::frame(kb, keys, true, [&](NoteEvent e) { sent.push_back(e); });
  // Neither message may go out: the refused press must not be recorded as held, or its release
  // would send an end for a note that never started.
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(kb.held.empty());
}

TEST(NoteEvent, BitsRoundTrip) {
  const NoteEvent start = NoteEvent::start(60, 0.8f);
  // Nothing is set above bit 40. The velocity's float bits fill the low 32 and the note the next
  // 8, so 60 sits in bits 32 to 39.
  EXPECT_EQ(start.bits >> 41, 0u);
  EXPECT_EQ((start.bits >> 32) & 0xff, 60u);
  EXPECT_EQ(start.bits & 0xffffffffu, std::bit_cast<uint32_t>(0.8f));
  EXPECT_TRUE(start.is_start());
  const NoteEvent end = NoteEvent::end(127);
  EXPECT_FALSE(end.is_start());
  EXPECT_EQ(end.note(), 127);
  EXPECT_EQ(end.velocity(), 0.0f);
  // An event rebuilt from the bare number equals the first one, so the 64-bit word carries the
  // whole message.
  EXPECT_EQ(NoteEvent{start.bits}, start);
}

TEST(NoteEvent, PlaySoundsAndReleasesTheKeyWithoutAllocatingOrLocking) {
  using namespace voice_fixture;
  Plan plan = voice_plan({{.voices = 2, .config = config(voice_mode::kPoly)}});
  NoteEvent::play(NoteEvent::start(60, 0.8f), plan);
  EXPECT_TRUE(plan.voices[0].sounding && plan.voices[0].gate);
  EXPECT_EQ(plan.voices[0].note.key, 60);
  EXPECT_FLOAT_EQ(slot_of(plan, plan.voice_sets[0].velocity_slots, 0), 0.8f);
  NoteEvent::play(NoteEvent::end(60), plan);
  // Only the gate is checked after the end message; whether the voice still sounds is left open.
  EXPECT_FALSE(plan.voices[0].gate);

  // The lock count is compared as a difference, since this thread may have taken mutexes before
  // the loop.
  const size_t locks = dorvek::testkit::thread_mutex_locks();
  {
    // The guard lives in its own block, so building the plan and the assertion after the loop stay
    // outside it.
    dorvek::testkit::AllocGuard guard;
    for (int i = 0; i < 10000; ++i) {
      // The notes run from 48 to 71 and wrap. The starts use twelve different pitches on two
      // voices, so playing also has to cope when there are more notes than voices.
      const uint8_t note = static_cast<uint8_t>(48 + i % 24);
      NoteEvent::play(i % 2 == 0 ? NoteEvent::start(note, 0.8f) : NoteEvent::end(note), plan);
    }
  }
  EXPECT_EQ(dorvek::testkit::thread_mutex_locks(), locks);
}

TEST(KeysCell, ArmedAndDisarmed) {
  ScriptLayout layout;
  layout.next_frame();
  // The rig reports hover only for the element whose name matches exactly, so this string must
  // stay equal to the name the cell uses.
  layout.pointer.over = "musical typing";
  EXPECT_FALSE(keyboard::cell(layout, true, 4));
  EXPECT_EQ(layout.colour_of("C4"), keyboard::kArmed);
  EXPECT_EQ(layout.hint_text,
            "keys on \u2014 A\u2013K play notes from this keyboard (A is C4), Z/X shift the octave. \u2325K or a "
            "click turns them off.");
  size_t armed_borders = 0;
  for (const paint::Shape& s : layout.paint.shapes)
    if (s.stroke.colour == keyboard::kArmed) ++armed_borders;
  // Exactly one shape may carry the armed colour as its stroke; the disarmed frame below must have
  // none.
  EXPECT_EQ(armed_borders, 1u);

  layout.next_frame();
  layout.pointer.over = "musical typing";
  layout.pointer.click = true;
  // The cell answers the click but still draws the state it was passed: text and hint say off in
  // this same frame, and the caller has to apply the change.
  EXPECT_TRUE(keyboard::cell(layout, false, 4));
  EXPECT_EQ(layout.colour_of("off"), cell::kDimmed);
  EXPECT_EQ(layout.hint_text, "keys off \u2014 this keyboard plays nothing; \u2325K or a click on the keys cell arms it.");
  for (const paint::Shape& s : layout.paint.shapes) EXPECT_NE(s.stroke.colour, keyboard::kArmed);
}

}  // namespace
}  // namespace vesk::editor::strip::test
