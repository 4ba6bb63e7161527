#include "vesk_mcp/pipeline/session.hpp"

namespace vesk::mcp {

namespace {

constexpr std::string_view kGuide = R"GUIDE(# Dorvek Vesk: a modular synth grid you can play, hear and see

You are working on a live modular patch: blocks on a grid, cables between their ports. Every tool
here applies the same edit commands as the human's own interface, into the same document and the
same undo history, so anything you do the human sees at once and can undo, and the other way round.

## Tool tiers, and `help` as the full reference

The tools come in four tiers: `edit` (build, tune, hear, see, undo; always on), `organise` (load,
save, the library), `perform` (gestures, takes, transport, MIDI, OSC) and `session` (history,
journal, camera, scope). Which tiers the tool list shows is an application setting the human
chooses; a hidden tool still answers when you call it by name. Each tool's listed description is
short on purpose: `help` with `tool` gives its full reference (every argument, what it returns,
the traps), and `help` alone gives the index of every tool in every tier.

## Sharing the live canvas and undo history with a human

The patch is the human's too. Your edits land in their window as an undo or redo would, each as
one step of the shared history with you as its author. Do not fight over the same block: when a
call is refused because a block moved or vanished, read the graph again rather than retrying
blindly. Never undo further than your own last steps unless asked; `history` shows whose steps are
whose. Say what you are about to change before a large rewrite.

## The core edit loop

1. `get_graph` to see what is there (ids are "index:generation" texts, stable across edits).
2. `list_modules` once, to learn kinds, ports and knobs; `help` for a tool you have not used.
3. Edit: `add_node`, `connect`, `set_param`, `set_modulation_amount`, `remove_node`, `rename_node`.
4. Hear it: `listen` or `render_audio` renders offline without disturbing the live sound.
5. Look at it: `screenshot` shows your own view of the canvas.
6. Repeat in small steps; `undo` what did not work. `apply` runs raw edit commands as a batch, each
   its own undo step; it stops at the first refused command and tells you which ones stayed.

## Building patches a learning person can read

Lay signal left to right: sources, then shaping, then the output. Omit `x` and `y` in `add_node`
and the block lands where the human's Tab gesture would put it, beside the last one. Name blocks
by their role ("bass env", "lead filter") with `rename_node`. Group a finished voice into a subgrid
with `containerize` so the top level reads as a handful of components. Prefer a few well-chosen
modules over a maze; every cable should have a reason you could explain.

## Levels, mixers and the listener's ears

Keep levels sane: sum several sources through a mixer rather than into one input, where cables
into one input add up. Leave headroom before `audio_out`; a limiter is a safety net, not a volume
knob. Check renders for clipping and for silence. Loud, harsh or sudden sound hurts a listener:
raise levels gradually, and never leave a feedback loop screaming.

## Every knob is an input port; modulation is an ordinary cable

Each knob has a port of the same name: cable a source into it and the source modulates the knob
around its set value. The depth lives on the cable (`connect` with `amount`, then
`set_modulation_amount`), not on the source. So an LFO on a filter's cutoff is one cable from the
LFO's output to the filter's `cutoff` port with a small amount. Several cables into one port sum.
Some inputs are mode inlets (`switches_mode` in `list_modules`): cabling one at all changes what
the block does.

## Modules that arrive with a companion

A few kinds cannot be judged bare: a `vca` with nothing in its `cv` is silent, so `add_node` brings
it with an `adsr_env` already cabled into `cv`, in the same undo step, and reports it in
`companions`. Pass `with_companion: false` when you will wire your own envelope; otherwise the two
envelopes sum.

## When a render is silent

Read the `silence` field of `get_graph` first: it names the block forced silent and the socket to
fix (an empty `cv`, a knob at 0, a cable at depth 0), and whether anything live reaches
`audio_out`. Then check that a note source plays (a keyboard needs notes; a sequencer needs a
clock and steps), that envelopes get gates, and that the render is long enough to hear the release.

## Conventions that are easy to get wrong

- Node ids are "index:generation" texts, not names; port names are the block's own, as listed.
- Ports are written `node.port` in messages; `from_` sides are outputs, `to_` sides are inputs.
- Amounts and knob values are plain numbers in the knob's own units; a knob's range is in
  `list_modules`.
- A refusal by the edit layer comes back as "edit rejected: …" and changes nothing.
- View tools (`camera`, `select`, `enter_scope`) change only your own view, never the human's.

## Performing movement over time with gestures

A gesture is a shape of values over time on knobs and macros: `gesture` queues one on the live
patch, synchronised to the transport, and the knobs return when it ends or is cancelled. The same
shape renders offline through the `gesture` field of `render_audio` and `listen`, which is how to
hear a movement without a live audio stream. Capture the human's own performance with
`start_capture` and `stop_capture`, and keep shapes on the gestures shelf.

## Persistence and the library

`save_patch` writes a patch file (with its history unless told not to); `load_patch` opens one by
path or by the name of a shipped or saved document (`list_library` shows them). Presets, parts
(saved subgrids), gestures, sequences and samples each have a shelf. Loading replaces the whole
patch, so save the human's work first or ask.

## History, journal and your own view

`history` shows the undo tree with each step's author and label; `undo`, `redo` and `goto` move in
it. The journal records the accepted requests that changed the patch, in order, and `replay` plays
them again. View changes (camera, selection, scope, screenshots) are yours alone: they are neither
undoable nor journaled.

## Turning parts off: launches, mutes and scenes

To silence part of a patch while performing, `launch` a block on or off (quantised to the
transport's grid when asked); that is performance state. An authored mute is part of the patch.
A scene stores the on and off state of the whole patch, with its patterns, and `fire_scene` brings
it back in one move.

## Working habits

Work in small verified steps: edit, listen, look. Read replies: they echo what was changed and name
what was refused. Prefer the dedicated tool over `apply` when one exists. Keep the patch tidy and
named as you go. When unsure what a tool does, ask `help` before calling it.
)GUIDE";

}  // namespace

std::string_view agent_guide() { return kGuide; }

}  // namespace vesk::mcp
