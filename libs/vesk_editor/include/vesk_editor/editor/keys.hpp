#pragma once
// One frame's keyboard input and the chords the editor acts on.
//
// `FrameInput` is the frame's input in the editor's own terms: every key press, repeat and release
// of the frame in arrival order (a press and its release within one frame both arrive, in order),
// each with the five modifier flags held and a consumed mark; the text-field focus, an open popup,
// a click, the pointer, copy, cut and pasted text. The shell builds it from its GUI toolkit; the
// canvas reads the same record after `frame_keys`, so a consumed chord reaches nothing later in
// the frame. `consume` is the one place a handled key is marked: it also calls the toolkit hook
// the shell installs, so the toolkit's own key state forgets the key too (a popup's Escape or
// arrow never also reaches its search field).
//
// A chord acts only with exactly its modifiers. On Linux ⌘ is Ctrl: the command and ctrl flags
// are both set and mac_cmd never is; ⌥ is Alt.
//
// `frame_keys` runs first in every editor frame and turns the chords into editor commands, in a
// fixed order, under three guards: G1, the free canvas (no focused text field, no open popup,
// module browser, shelf browser, save or bounce prompt, pending guard swap or command menu); G2
// (no focused text field, module browser closed); G3 (no focused text field). What lives outside
// the editor core (shelf browser, prompts, the unsaved-work guard, the strip's musical keyboard,
// the persisted bindings panel) is reached through `KeyHooks`; a hook left empty leaves its
// chord unconsumed. Inside an open clip, Delete, Escape, the arrows and Return work on its notes
// (clip.hpp). The clipboard chords are the frame's (frame.hpp), tried after these.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vesk_contract/id.hpp"

namespace vesk::editor {

class Editor;

// The editor's key set.
enum class Key : uint8_t {
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  Space, Escape, Delete, Backspace, Enter, Tab,
  ArrowLeft, ArrowRight, ArrowUp, ArrowDown,
  Slash, Questionmark, Equals, Plus, Minus, Comma, Period,
};

// The five modifier flags, in the toolkit's order.
struct Mods {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;
  bool operator==(const Mods&) const = default;
};

namespace mods {
inline constexpr Mods kNone{};
inline constexpr Mods kShift{.shift = true};
inline constexpr Mods kAlt{.alt = true};
inline constexpr Mods kAltShift{.alt = true, .shift = true};
// ⌘ on Linux: Ctrl, reported as both ctrl and command.
inline constexpr Mods kCmd{.ctrl = true, .command = true};
inline constexpr Mods kShiftCmd{.ctrl = true, .shift = true, .command = true};
inline constexpr Mods kAltCmd{.alt = true, .ctrl = true, .command = true};
inline constexpr Mods kAltShiftCmd{.alt = true, .ctrl = true, .shift = true, .command = true};
}  // namespace mods

struct Chord {
  Mods mods;
  Key key = Key::A;
  bool operator==(const Chord&) const = default;
};

// One key event of the frame.
struct KeyEvent {
  Key key = Key::A;
  bool pressed = true;  // false: released
  bool repeat = false;  // a press the key's auto-repeat made
  Mods mods;
  bool consumed = false;
};

// The unit a wheel event counted its scroll in: a mouse wheel's lines or pages, a trackpad's
// points.
enum class ScrollUnit : uint8_t { Lines, Pages, Points };

// The points one line of wheel scroll counts for, in `FrameInput::scroll`.
inline constexpr float kPointsPerScrollLine = 40.0f;

struct FrameInput {
  std::vector<KeyEvent> keys;  // in arrival order
  bool text_focus = false;     // a text field holds the keyboard
  bool popup_open = false;
  bool clicked = false;        // a pointer button went down this frame
  std::optional<std::pair<float, float>> pointer;  // screen points; none off the window
  bool copy = false;
  bool cut = false;
  std::optional<std::string> pasted;  // text the system pasted this frame
  // This frame's scroll in points (x, y), wheel lines counted at `kPointsPerScrollLine`.
  std::pair<float, float> scroll{0.0f, 0.0f};
  std::optional<ScrollUnit> wheel;  // the unit of the frame's newest wheel event; none without one
  float zoom_factor = 1.0f;         // a pinch's zoom this frame; 1 without one
  Mods held;                        // the modifier keys held as the frame's input ends
  // The toolkit's own consumption of a chord, installed by the shell; empty in tests.
  std::function<void(const Chord&)> toolkit_consume;

  // Consumes the first press of `key` not yet consumed with exactly `held`: marks it here and in
  // the toolkit. Auto-repeats count only where `repeats` is set. Whether one was found.
  bool consume(Key key, Mods held, bool repeats = false);
  bool consume(Chord chord, bool repeats = false) { return consume(chord.key, chord.mods, repeats); }
  // The first of the chords found, consumed.
  bool consume_any(std::span<const Chord> chords, bool repeats = false);
  // Whether any press (repeats included) is not consumed yet.
  bool unconsumed_press() const;
};

// What the key handler reaches outside the editor core. The overlay flags feed the guards.
struct KeyHooks {
  bool shelf_open = false;     // the shelf browser
  bool bounce_open = false;    // the bounce prompt
  bool guard_pending = false;  // a document swap waits in the unsaved-work guard
  bool menu_open = false;      // the command menu
  bool cable_drag = false;     // the canvas's pointer interaction is a cable being drawn
  bool bounce_running = false; // a bounce is rendering: the command menu's Bounce… waits for it
  // The open document's writable home in the library, (shelf name, document name): where the
  // command menu's Save says it writes; none when the document has none.
  std::optional<std::pair<std::string, std::string>> writable_home;

  std::function<void()> open_gesture_browser;
  // Opens the shelf browser on every shelf with an empty search and refreshes its listing; with
  // `presets`, then shows the presets shelf.
  std::function<void(bool presets)> open_shelf_browser;
  // A new patch: `park` puts the swap in the unsaved-work guard, else it happens at once.
  std::function<void(bool park)> new_patch;
  std::function<void(NodeId sampler)> open_sample_browser_on;
  std::function<void()> open_save_prompt;
  std::function<void()> save_document;
  std::function<void()> open_bounce_prompt;
  std::function<void()> persist_bindings_panel;
  // The strip's musical keyboard over this frame's keys, allowed to play or not; true when it saw
  // A–K pressed while the keyboard is not armed.
  std::function<bool(FrameInput& input, bool may_play)> musical_keyboard;
};

// The guards over the editor and the frame.
bool free_canvas(const Editor& editor, const FrameInput& input, const KeyHooks& hooks);  // G1
bool keys_g2(const Editor& editor, const FrameInput& input);                              // G2
bool keys_g3(const FrameInput& input);                                                    // G3

// Turns this frame's chords into editor commands and consumes each one acted on.
void frame_keys(Editor& editor, FrameInput& input, KeyHooks& hooks);

// Whether replacing the document would lose work: unsaved edits, unsaved binding rows, or edits of
// the named binding set in force.
bool unsaved_work(const Editor& editor);

// The one selected block, when its kind has sample slots; none otherwise.
std::optional<NodeId> selected_sampler(const Editor& editor);

// Opens or closes the bindings panel (closing drops a typed row edit and the add form) and asks
// the hook to remember it.
void toggle_bindings_panel(Editor& editor, KeyHooks& hooks);

// Arms or disarms the computer-keyboard instrument and says so; disarming first lets go of every
// key still held (one `NotePlayed` at velocity 0 each, in order).
void set_typing_armed(Editor& editor, bool armed);

}  // namespace vesk::editor
