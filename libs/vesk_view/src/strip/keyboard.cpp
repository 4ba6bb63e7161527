// Musical typing: the key handling, the note message and the keys cell.

#include "vesk_view/strip/keyboard.hpp"

#include <bit>
#include <string>

#include "vesk_editor/editor.hpp"
#include "vesk_engine/runtime/notes.hpp"
#include "vesk_engine/runtime/voices.hpp"

namespace vesk::editor::strip::keyboard {

// Turns computer key events into note starts and ends, and draws the cell that arms this. frame
// records held keys in the MusicalKeyboard and hands events to a sink; the sink made by hook emits
// them on the editor as NotePlayed. A NoteEvent packs a note into 64 bits: velocity bits in the
// low 32, the note from bit 32, the start flag at bit 40. play unpacks one and starts or ends the
// note on a plan.
NoteEvent NoteEvent::start(uint8_t note, float velocity) {
  return NoteEvent{uint64_t{std::bit_cast<uint32_t>(velocity)} | (uint64_t{note} << 32) | (uint64_t{1} << 40)};
}

// Bit 40 stays clear, which marks an end. The velocity half holds the bits of 0.0, so the end of
// note 60 is just 60 << 32.
NoteEvent NoteEvent::end(uint8_t note) { return NoteEvent{uint64_t{std::bit_cast<uint32_t>(0.0f)} | (uint64_t{note} << 32)}; }

float NoteEvent::velocity() const { return std::bit_cast<float>(static_cast<uint32_t>(bits & 0xffffffffu)); }

// Start and end both use channel 0, so an end names the same channel and key as its start.
void NoteEvent::play(NoteEvent event, Plan& plan) noexcept {
  if (event.is_start()) {
    NoteOn on;
    on.velocity = event.velocity();
    on.channel = uint8_t{0};
    on.key = event.note();
    start_note(plan, on);
  } else {
    end_note(plan, event.note(), uint8_t{0});
  }
}

// Semitones above the C that A plays, up to the next C on K at 12. Z and X give nullopt here
// because frame handles them as octave keys.
std::optional<uint8_t> semitone(Key key) {
  switch (key) {
    case Key::A: return 0;
    case Key::W: return 1;
    case Key::S: return 2;
    case Key::E: return 3;
    case Key::D: return 4;
    case Key::F: return 5;
    case Key::T: return 6;
    case Key::G: return 7;
    case Key::Y: return 8;
    case Key::H: return 9;
    case Key::U: return 10;
    case Key::J: return 11;
    case Key::K: return 12;
    default: return std::nullopt;
  }
}

// Returns true when a note or octave key was pressed while disarmed, so the caller can react to a
// press that played nothing.
bool frame(MusicalKeyboard& keyboard, std::span<const KeyEvent> events, bool allowed, const NoteSink& sink) {
  // Losing permission, for example when a text field takes focus, ends the held notes at once.
  // Their key releases are not looked at while disallowed, so the notes would otherwise keep
  // sounding.
  if (!allowed) {
    for (const auto& [key, note] : keyboard.held) sink(NoteEvent::end(note));
    keyboard.held.clear();
    return false;
  }
  bool pressed_disarmed = false;
  auto& held = keyboard.held;
  const auto find = [&held](uint8_t key) {
    for (size_t i = 0; i < held.size(); ++i)
      if (held[i].first == key) return i;
    return held.size();
  };
  for (const KeyEvent& event : events) {
    // Without this, holding Z or X would run through the octaves.
    if (event.repeat) continue;
    const uint8_t id = static_cast<uint8_t>(event.key);
    const std::optional<uint8_t> step = semitone(event.key);
    if (event.pressed) {
      // ⌘ is Ctrl here; Super is skipped as well. Shift does not matter.
      if (event.mods.ctrl || event.mods.command || event.mods.alt || event.mods.mac_cmd) continue;
      if (!keyboard.armed) {
        if (step || event.key == Key::Z || event.key == Key::X) pressed_disarmed = true;
        continue;
      }
      if (event.key == Key::Z) {
        keyboard.octave = std::max(kLowestOctave, keyboard.octave - 1);
      } else if (event.key == Key::X) {
        keyboard.octave = std::min(kHighestOctave, keyboard.octave + 1);
      } else if (step && find(id) == held.size()) {
        // A in octave 4 gives 12 * 5 + 0 = 60. A note outside 0 to 127 is dropped before the key
        // is recorded as held, so its release sends nothing.
        const int32_t note = 12 * (keyboard.octave + 1) + *step;
        if (note < 0 || note > 127) continue;
        held.emplace_back(id, static_cast<uint8_t>(note));
        sink(NoteEvent::start(static_cast<uint8_t>(note), kVelocity));
      }
    } else if (keyboard.armed) {
      const size_t at = find(id);
      if (at == held.size()) continue;
      // The note comes from the held list and is not worked out again, so an octave shift while
      // the key is down still ends the note that was started.
      const uint8_t note = held[at].second;
      // The order of held keys carries no meaning, so the last entry fills the gap.
      held[at] = held.back();
      held.pop_back();
      sink(NoteEvent::end(note));
    }
  }
  return pressed_disarmed;
}

namespace {

constexpr std::string_view kArmHow = "\u2325K or a click on the keys cell arms it";

}  // namespace

bool cell(cell::Layout& layout, bool armed, int32_t octave) {
  const cell::Rect r = layout.claim(kWidth, kHeight);
  paint::Painter& p = layout.painter();
  cell::frame(p, r);
  if (armed) p.rect_stroked(cell::Rect{r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y1 - 1}, cell::kCellRadius, paint::Stroke{1.0f, kArmed});
  const cell::Response response = cell::region(layout, r, "musical typing", true);
  if (armed) {
    const std::string c = "C" + std::to_string(octave);
    cell::hint(layout, response,
               "keys on \u2014 A\u2013K play notes from this keyboard (A is " + c +
                   "), Z/X shift the octave. \u2325K or a click turns them off.");
    cell::stack(layout, r, c, "keys", kArmed);
  } else {
    cell::hint(layout, response, "keys off \u2014 this keyboard plays nothing; " + std::string(kArmHow) + ".");
    cell::stack(layout, r, "off", "keys", cell::kDimmed);
  }
  return response.clicked;
}

// The returned function and its sink keep a reference to the editor, so the editor must outlive
// them.
std::function<bool(FrameInput&, bool)> hook(Editor& editor) {
  return [&editor](FrameInput& input, bool may_play) {
    return frame(editor.keyboard, input.keys, may_play && !input.text_focus, [&editor](NoteEvent e) {
      editor.emit(EditorEvent::NotePlayed{KeyboardNote{e.velocity(), e.note(), e.is_start()}});
    });
  };
}

void typing_cell(cell::Layout& layout, Editor& editor) {
  if (cell(layout, editor.keyboard.armed, editor.keyboard.octave)) set_typing_armed(editor, !editor.keyboard.armed);
}

}  // namespace vesk::editor::strip::keyboard
