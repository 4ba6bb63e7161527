#pragma once
// Status lines shared by the editor's commands and the shell: what a mute launch says, what a
// missing scene says, and shortcut chords spelled for the platform.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vesk_contract/division.hpp"
#include "vesk_contract/document.hpp"

namespace vesk::editor {

// A counted noun: "1 block", "3 blocks" (an "s" unless the count is 1).
std::string counted(size_t n, std::string_view noun);

// The line for a mute change of the named blocks; nothing without names. The subject is the one
// name, or "{n} blocks". Quantised: "{subject} {verb} on the next {grid}" ("mutes"/"comes back"
// for one block, "mute"/"come back" for more; the grid as `LaunchQuantize::spell` writes it);
// immediate: "muted {subject}" or "unmuted {subject}".
std::optional<std::string> mute_line(std::span<const std::string> names, bool muted, const LaunchQuantize& quantize);

// The refusal for a scene the document does not hold, the asked name quoted as `debug_str` does:
// "no scene \"x\" — this patch has no scenes", or "no scene \"x\" — the scenes here are: a, b".
std::string no_scene_line(const Document& document, std::string_view name);

enum class Os : uint8_t { MacOs, Ios, Linux, Windows, Other };
// The system this build runs on.
Os this_os();

// A shortcut chord for the platform. On macOS and iOS unchanged; elsewhere every blank-separated
// piece that starts with modifier symbols (⌘ ⌥ ⇧, any order and number) followed by anything else
// becomes "Ctrl+", "Alt+", "Shift+" (in that order, for the symbols present) and the rest:
// "⇧⌘Z" → "Ctrl+Shift+Z". Other pieces stay as they are.
std::string spell(std::string_view chord, Os os = this_os());
// A text the window shows a person (a hint, a tooltip, a label, the status line) with its keys
// named as the platform's keyboard has them, in the words `spell` uses. On macOS and iOS
// unchanged; elsewhere each run of modifier symbols followed by a key or a word is written as
// `spell` writes a chord ("click jumps · ⌘Y" → "click jumps · Ctrl+Y", "(⌥click: now)" →
// "(Alt+click: now)"), and a run standing alone names the keys ("⌘ held" → "Ctrl held"). Texts
// an agent reads keep their symbols.
std::string keys_named(std::string_view text, Os os = this_os());

}  // namespace vesk::editor
