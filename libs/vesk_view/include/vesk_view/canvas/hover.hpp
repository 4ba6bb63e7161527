#pragma once
// The canvas's hover facts: the one-line texts the host's status line shows for a hovered socket
// or block. `socket_facts` describes a port (direction, declared signal and channels, voices,
// cables), `harmonic_line` the harmonic a block's output makes of a test sine (cached in the
// editor for one frame), `block_line` the whole line of a hovered block, and `one_line` keeps any
// user text on one line of at most 400 characters.
//
// GUI thread, inside a canvas frame, with the editor locked by the caller.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vesk_contract/id.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::editor::canvas {
struct Facts;
}

namespace vesk::editor::canvas::hover {

// The longest a hover line gets, in characters; a longer one is cut and ends in "…".
inline constexpr size_t kLineCharacters = 400;
inline constexpr std::string_view kShellDescription = "a subgrid; double-click opens it";

// The text on one line: line breaks, tabs and other control characters written as escapes ("\n",
// "\t", "\u{1b}"), then cut to `kLineCharacters` characters (code points, not bytes) with "…".
std::string one_line(std::string_view text);

// "‹ in" or "out ›", then for a declared port its signal ("any", "audio", "control", "phase",
// "pitch", "gate") and "{} ch" (a fixed port's channel count, 2 when it declares none or for a
// tail port), "poly", "hears all voices — summed here", and "no cable", "1 cable" or "{} cables";
// joined by ", ".
std::string socket_facts(bool output, const PortDecl& decl, bool poly, bool summed, size_t cables);

// The name of the block that owns the port; "?" when no block owns it or the owner is gone.
std::string source_name(const Editor& editor, PortId port);

// "1st", "2nd", "3rd", "4th", "11th", "21st", "111th".
std::string ordinal(uint32_t n);
// The line of harmonic n > 1 at the sample rate: "{} harmonic, exact to {}" with the note at or
// below rate / 2n while that is at most 7040 Hz, else "{} harmonic"; none for n ≤ 1.
std::optional<std::string> harmonic_text(uint32_t n, float sample_rate);
// The harmonic line of a block, through the editor's cache of one block's answer, which the
// canvas frame empties every frame: none for a missing block, a kind the registry lacks, or a
// response that is no harmonic above the first.
std::optional<std::string> harmonic_line(Editor& editor, NodeId node);

// The hover line of a block: "{}{}{} — {}" of its name, " · " and its voice line, " · " and its
// harmonic line, and its kind's description (its display name when empty; for a shell "a subgrid;
// double-click opens it"; the kind id of a kind the registry lacks); then its output routing,
// warp report and latency (computed once a frame, kept in the editor). On one line.
std::string block_line(Editor& editor, const Facts& facts);

// The hover line of a socket: "{} · {} ({})" of the block's name, the port's name and its facts,
// then " — " and the port's description when it has one (for a shell's exterior port, the
// interior terminal that grows it: "grown by interior port_in \"in 1\""). On one line.
std::string socket_line(const Editor& editor, const Facts& facts, PortId port, std::string_view port_name,
                        PortDir dir);

}  // namespace vesk::editor::canvas::hover
