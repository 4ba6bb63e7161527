#pragma once
// The command menu's core: the 31 commands (`MenuItem`) in five groups (`MenuGroup`), each with its
// label, its shortcut as stored (the macOS glyph chord; `spell` writes it for the platform), its
// search keywords and, for the eight commands only a shell can run, the shell-command code; how a
// command ranks against the typed query and whether it can run now; the result list, the keys the
// open menu takes over `FrameInput`, and running a command. Drawing the menu calls the GUI toolkit
// and lives in vesk_ui (overlays/menu.hpp); the menu's state is the editor's `menu_*` fields.
//
// What runs outside the editor core (a new patch, the shelf browser, the save and bounce prompts,
// the sample and gesture browsers) is reached through `KeyHooks`, the same hooks the chords use: a
// command whose hook is empty cannot run, and its row is greyed. The editor's `shell_commands` is
// the shell-commands flag: while it is clear the shell commands are neither listed, matched nor
// enabled. It is not `routes_shell_keys`, which hands the shell its chords (and Save, when set).
//
// GUI thread, with the editor locked.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_editor/editor/keys.hpp"
#include "vesk_editor/editor/lines.hpp"

namespace vesk::editor {

class Editor;

enum class MenuGroup : uint8_t { File, Samples, Gestures, Edit, View };
inline constexpr size_t kMenuGroups = 5;

enum class MenuItem : uint8_t {
  New, Open, OpenFile, Save, SaveTo, SaveAsFile, ExportCopy, ImportToLibrary,
  Bounce, LoadSample, CollectSamples, InstallSamples,
  CaptureGesture, PlayGesture, StopGestures,
  Undo, Redo, History, Scenes, Bindings, Containerize, InlineSubgrid, SwapKind, Settings,
  ZoomToFit, ZoomIn, ZoomOut, ActualSize, AutoLayout, ModulationWires, KeyboardShortcuts,
};
inline constexpr size_t kMenuItems = 31;

namespace overlays {

// One command as the menu lists it.
struct MenuCommand {
  std::string_view label;
  std::string_view shortcut;  // the macOS chord; empty for none
  MenuGroup group = MenuGroup::File;
  std::array<std::string_view, 5> keywords;  // lower case; empty ones unused
  int8_t shell = -1;  // the shell-command code; -1 for a command the editor runs itself
};

extern const std::array<MenuCommand, kMenuItems> kCommands;
inline const MenuCommand& command_of(MenuItem item) { return kCommands[static_cast<size_t>(item)]; }

// "File", "Samples", "Gestures", "Edit", "View".
std::string_view group_name(MenuGroup group);

// How well a command matches the query, 0 best to 4; none when it does not. The query is trimmed
// of white space and lower-cased (full Unicode), the label lower-cased: 0 for an empty query or a
// label starting with it, 1 for a word of the label starting with it, 2 for a label containing
// it, 3 for a keyword containing it; 4, only for a query holding a character that is neither a
// letter, a digit nor a space, when the lower-cased shortcut as stored or as spelled off macOS
// ("Ctrl+Shift+Z") contains it. Bytes that are not UTF-8 count as U+FFFD.
std::optional<uint8_t> match_rank(MenuItem item, std::string_view query);

// Whether the command can run now: a shell command only with the shell-commands flag; Bounce…
// while no bounce runs; Load Sample… with one sampler block selected; Play Gesture… with a gesture
// deck, Stop Gestures with a live gesture on it; Containerize, Inline Subgrid and Swap Kind… with a
// block selected; a command reached through a hook only while that hook is installed; every other
// always.
bool enabled(MenuItem item, const Editor& editor, const KeyHooks& hooks);

// Whether the command is in the menu at all: a shell command only with the shell-commands flag.
bool listed(MenuItem item, const Editor& editor);
// The group's listed commands, in menu order.
std::vector<MenuItem> group_items(MenuGroup group, const Editor& editor);
// The groups with at least one listed command, in order.
std::vector<MenuGroup> visible_groups(const Editor& editor);

// The query with invalid UTF-8 replaced by U+FFFD, and its trimmed form (Unicode white space).
std::string valid_utf8(std::string_view text);
std::string trimmed(std::string_view text);
// Search mode: the trimmed query is not empty.
bool searching(const Editor& editor);

// The listed commands that match the editor's query, best rank first, ties in menu order.
std::vector<MenuItem> menu_matches(const Editor& editor);
// The command Enter would run: the match at the cursor while searching; the open group's
// highlighted row otherwise; none.
std::optional<MenuItem> menu_highlighted(const Editor& editor);
// After the query changed: no open group nor flyout highlight, the cursor on the first enabled
// match (0 when there is none), the scroll flag raised.
void menu_query_changed(Editor& editor, const KeyHooks& hooks);
// Query emptied, cursor 0, no open group, no flyout highlight.
void reset_menu(Editor& editor);
// The open menu's keys, taken from the frame's input without modifiers (↑, ↓, Enter, Esc; ← and →
// only while the query is empty) so that nothing later in the frame sees them; the command Enter
// chose, if any, for the caller to run after drawing. Cursor and flyout row are clamped to their
// lists first.
std::optional<MenuItem> menu_keys(Editor& editor, FrameInput& input, const KeyHooks& hooks);
// Runs the command when `enabled` says it can; whether it ran.
bool activate_menu_item(Editor& editor, KeyHooks& hooks, MenuItem item);
// A chosen command: the menu reset and closed, then the command run.
bool choose_menu_item(Editor& editor, KeyHooks& hooks, MenuItem item);

// The hover text of the Save, Bounce… and Zoom to Fit rows; none for the others.
std::optional<std::string> menu_hover(MenuItem item, const Editor& editor, const KeyHooks& hooks);

inline constexpr std::string_view kMenuButton = "☰ menu";
inline constexpr std::string_view kMenuButtonHover =
    "the commands every shell shares — a plugin window has no menu bar of its own";
inline constexpr std::string_view kSearchHint = "type to find a command";
inline constexpr std::string_view kNothingMatches = "nothing matches — Esc clears";
inline constexpr float kMenuWidth = 190.0f;  // the panel's content

}  // namespace overlays
}  // namespace vesk::editor
