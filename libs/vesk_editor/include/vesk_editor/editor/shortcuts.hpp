/*
 * Compile-time data and nothing that runs: a reader walks one row index from 0 to 49 through the
 * group numbers, chords and descriptions together, then turns the group number into a heading
 * through the list of group names. The rows are tied by position alone, so inserting, removing or
 * moving one means the same change at the same index in all three arrays.
 */
#pragma once
// The shortcut table the shortcut sheet shows: fifty rows in a fixed order, each a group number,
// the chord as the sheet writes it (with the macOS symbols; `spell`, lines.hpp, rewrites them for
// the platform) and what it does. Three parallel arrays; the sheet groups the rows by group number
// in row order. What the chords do is `frame_keys` (keys.hpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk::editor::shortcuts {

// Sizes the three row arrays. An array given more entries than this fails to compile, but one
// given fewer still compiles and is padded at the end with group 0 or empty text.
inline constexpr size_t kRows = 50;

// Indexed by the numbers in `kGroupOf`, so reordering these names regroups rows without an error.
inline constexpr std::array<std::string_view, 9> kGroups = {
    "transport", "selection & blocks", "cables", "the grid & camera", "library & files",
    "recording", "inside a clip", "history", "this sheet",
};

// A group's rows need not be adjacent: rows 16 to 18 return to group 0 after a run of group 1. Row
// 24 holds 2, which puts ⌘M under "cables".
inline constexpr std::array<uint8_t, kRows> kGroupOf = {
    0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 2,
    3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 6, 7, 7, 7, 8,
};

// A space inside an entry parts separate keys or chords, as in "Z X". The symbols take several
// bytes each in UTF-8, so `size()` is not the width in characters.
inline constexpr std::array<std::string_view, kRows> kChords = {
    "space", "⌥K", "A–K", "Z X", "tab", "⌘A", "esc", "←→↑↓", "⇧←→↑↓", "delete backspace",
    "⌘C", "⌘X", "⌘V", "⌘D", "M", "⇧M", "1–9", "⌘E", "⌘J", "⌥D",
    "⌥⇧D", "⌘G", "⇧⌘G", "⌘K", "⌘M", "⌥F ⌥⌘F", "+ = ⌘+", "− ⌘−", "0 ⌘0", "⌥L ⌥⌘L",
    "⌘N", "⌘O", "⇧⌘O", "⌘P", "⌘S", "⌥⌘S", "⇧⌘S", "⌘L", "⌘B", "⌘,",
    "⌥R", "⌥⇧R", "⌘R", "⇧⌘R", "⌘.", "return", "⌘Z", "⇧⌘Z", "⌘Y", "?",
};

// Some texts lean on the row before them in their group ("cut it", "the same, further", "drop and
// raise that octave"), so moving a row can leave its neighbour without a meaning.
inline constexpr std::array<std::string_view, kRows> kDescriptions = {
    "start and stop the transport",
    "arm this keyboard to play notes, and disarm it",
    "play, from the armed keyboard's octave",
    "drop and raise that octave",
    "search every module and add one",
    "select every block in the grid you are looking at",
    "cancel the innermost thing, then one grid up",
    "move the selection one cell — a note, one step",
    "the same, further — a note, a bar and an octave",
    "remove the selected blocks, or the notes in a clip",
    "copy the selection",
    "cut it",
    "paste it at the pointer",
    "duplicate the selection beside itself",
    "mute the selected blocks, and unmute them",
    "when M lands: now, the next bar, 2 or 4 bars",
    "fire a scene — a saved mute state",
    "author the scenes the digits fire",
    "every OSC and MIDI binding, a click from its knob",
    "roll the dice on every step lane of the selection",
    "roll over each lane's whole declared range",
    "fold the selection into a subgrid",
    "unfold the selected subgrid back into this grid",
    "swap the selected block for another kind",
    "show the modulation wires, or hide them",
    "frame the whole grid — or just the selection",
    "zoom in one step",
    "zoom out one step",
    "back to 100%, without moving",
    "lay the selection out left to right — or the whole grid",
    "start a new patch",
    "browse the shelves for a patch",
    "open a patch file from anywhere on disk",
    "browse, on the presets shelf",
    "save back to where this patch came from",
    "ask where to save it",
    "save it as a file, anywhere on disk",
    "load audio into the selected sampler",
    "render this patch to a file",
    "audio and MIDI devices, the library, the agent",
    "arm the selection to record — again to punch out",
    "keep the last bars you played as a clip",
    "record knob moves as a gesture — again to stop",
    "play a saved gesture on the live patch",
    "stop every playing gesture",
    "add a note at the playhead",
    "undo",
    "redo",
    "show the undo tree, and who made each branch",
    "show this sheet, and put it away",
};

}  // namespace vesk::editor::shortcuts
