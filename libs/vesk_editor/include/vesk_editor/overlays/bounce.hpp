#pragma once
// Bounce to audio, the part with no GUI toolkit: the prompt's state, what its lines say this frame
// (worked out from its two texts, the transport's tempo and bar length, the renders folder and one
// existence check of the target), and how a confirm reads its length. The editor's operations
// over them (`Editor::open_bounce_prompt`, `bounce`, `poll_bounce`, `confirm_bounce_prompt`) are
// defined in src/overlays/bounce.cpp; the worker they start, and the running bounce the editor
// holds, are bounce_worker.hpp; the prompt's window and the chip are drawn by vesk_ui
// (vesk_ui/overlays/bounce.hpp).
//
// Every outcome is one ordinary status line (`EditorEvent::Status`), never a warning.
//
// Threads: the editor's thread, under its lock.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vesk_editor/editor/keys.hpp"
#include "vesk_library/storage.hpp"

namespace vesk::editor {

class Editor;

namespace overlays {

// The prompt's state; the two texts survive closing it.
struct BouncePrompt {
  bool open = false;
  bool focus = false;  // the name field takes the keyboard on the next frame
  std::string name;
  std::string beats;
};

// The bounce being rendered (bounce_worker.hpp).
struct RunningBounce;

// Texts of the prompt, used exactly.
inline constexpr std::string_view kBounceTitle = "Bounce to audio";
inline constexpr std::string_view kNoLibrary = "no library is attached — set a library root in Settings";
inline constexpr std::string_view kRendersLine = "a 32-bit float WAV in your library's renders folder";
inline constexpr std::string_view kNameLabel = "Name";
inline constexpr std::string_view kNameHover = "a name, or a folder and a name — \"sketches/take-1\" bounces into sketches/";
inline constexpr std::string_view kNameWarning = "a name may hold folders (sketches/take-1) but may not leave the folder";
inline constexpr std::string_view kBeatsLabel = "Length in beats";
inline constexpr std::string_view kReplaces = "replaces the bounce already there";
inline constexpr std::string_view kBounceButton = "Bounce";
inline constexpr std::string_view kCancelButton = "Cancel";
// The length of a confirm whose beats text does not read as a positive finite number.
inline constexpr float kDefaultBeats = 8.0f;

// Two decimals, then trailing zeros and a trailing point removed: 8 → "8", 2.5 → "2.5".
std::string trim_number(float value);

// The trimmed text read as a 32-bit float when it is a positive finite number ("+2", "1e2" and
// "0.5" read; "0", "-1", "abc", "inf", "4 beats" do not).
std::optional<float> positive_beats(std::string_view text);

// One line under a field.
struct PromptLine {
  std::string text;
  bool amber = false;  // a warning, in the theme's #e8be4a
};

// What the prompt shows this frame.
struct PromptView {
  std::string destination;                       // kNoLibrary, or kRendersLine and the folder's path
  std::optional<PromptLine> name_line;           // kNameWarning, amber, for an unusable name
  std::string beats_hover;                       // "resolved against the transport's 120 BPM; …"
  std::optional<PromptLine> length_line;         // none for an empty beats text
  std::optional<PromptLine> replaces_line;       // kReplaces, amber, when the target exists
  bool can_bounce = false;                       // "Bounce" enabled
};

// The prompt's lines for its texts, at `tempo` BPM and `bar_beats` to the bar. The target's
// existence is asked of `storage` only with a renders folder and a usable name.
PromptView prompt_view(const BouncePrompt& prompt, float tempo, float bar_beats,
                       const std::optional<std::filesystem::path>& renders, const storage::Storage& storage);

// The target of a bounce name: the renders folder, the name's folders and its leaf with ".wav"
// added (never replacing a dot already in the name). The name is checked first.
std::filesystem::path bounce_target(const std::filesystem::path& renders, std::string_view name);

// The frame's key hooks of the bounce prompt, set from this editor each frame before its keys:
// `bounce_open` (the prompt keeps the canvas's chords), `bounce_running` (the command menu's
// "Bounce…" waits for it) and the `open_bounce_prompt` of ⌘B and the menu.
void bounce_key_hooks(Editor& editor, KeyHooks& hooks);

}  // namespace overlays
}  // namespace vesk::editor
