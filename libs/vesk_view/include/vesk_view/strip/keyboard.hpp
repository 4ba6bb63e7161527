#pragma once
// Musical typing: while armed, the letter keys A to K play a chromatic octave from C, Z and X shift
// the octave, and each press and release becomes a note start or end on the running plan.
//
// `frame` reads the frame's key events in arrival order (a press and a release inside one frame
// both count) and sends `NoteEvent`s to a sink; the editor queues them for the shell, which hands
// them to the audio thread through the keyboard-note ring. `cell` is the strip's keys cell, 40 × 30
// points. `NoteEvent::play` runs on the audio thread: no lock, no allocation.
//
// `frame` and `cell`: GUI thread. `NoteEvent::play`: audio thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "vesk_editor/editor/keys.hpp"
#include "vesk_view/strip/cell.hpp"

namespace vesk {
struct Plan;
}

namespace vesk::editor {
struct MusicalKeyboard;
class Editor;
}

namespace vesk::editor::strip::keyboard {

// One note start or end, packed into 64 bits to cross the ring: bits 0–31 the velocity (single
// precision), 32–39 the note number, 40 set for a start.
struct NoteEvent {
  uint64_t bits = 0;

  static NoteEvent start(uint8_t note, float velocity);
  static NoteEvent end(uint8_t note);
  float velocity() const;
  uint8_t note() const { return static_cast<uint8_t>((bits >> 32) & 0xffu); }
  bool is_start() const { return ((bits >> 40) & 1u) != 0; }

  // Plays the event on the plan: a start offers the note at its velocity on channel 0, an end
  // releases it on channel 0.
  static void play(NoteEvent event, Plan& plan) noexcept;
  bool operator==(const NoteEvent&) const = default;
};

inline constexpr float kVelocity = 0.8f;
inline constexpr int32_t kLowestOctave = 0;
inline constexpr int32_t kHighestOctave = 8;

// The semitone above the octave's C a key plays, none for a key that plays no note.
std::optional<uint8_t> semitone(Key key);

using NoteSink = std::function<void(NoteEvent)>;

// One frame of keys. Not allowed: every held note ends, in list order, and the list empties.
// Otherwise presses (not repeats) with Ctrl, Alt or Super held are skipped; armed, Z and X shift the
// octave, a note key not yet held starts its note (none above 127), a release ends what its press
// started. Returns whether a note key, Z or X was pressed while disarmed.
bool frame(MusicalKeyboard& keyboard, std::span<const KeyEvent> events, bool allowed, const NoteSink& sink);

// The key handler's musical-keyboard hook over the editor's keyboard: each note goes out as a
// `NotePlayed` event; a focused text field ends every held note. The editor must outlive it.
std::function<bool(FrameInput&, bool)> hook(Editor& editor);

// The keys cell drawn for the editor: a click arms or disarms its keyboard.
void typing_cell(cell::Layout& layout, Editor& editor);

inline constexpr float kWidth = 40.0f;
inline constexpr float kHeight = 30.0f;
inline constexpr cell::Color32 kArmed = cell::Color32::rgb(0x7eddd0);

// The keys cell: "C{octave}" while armed with a second border, "off" otherwise, over "keys". Whether
// it was clicked.
bool cell(cell::Layout& layout, bool armed, int32_t octave);

}  // namespace vesk::editor::strip::keyboard
