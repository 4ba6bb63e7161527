/*
 * Keeps the agent's working guide, one long Markdown text, inside the program and hands out a
 * read-only view of it. The text is fixed at compile time, so no file is opened and nothing can
 * fail at run time. The constant is private to this source file, and agent_guide() is the one way
 * to reach it. There is no mutable state, so calls need no order and no locking.
 */
#include "vesk_mcp/pipeline/session.hpp"

namespace vesk::mcp {

namespace {

// A raw string, so quotes, backslashes and line breaks reach the reader exactly as typed:
// {"duration_beats": 8} needs no escapes, and a C++ comment placed inside would become part of the
// guide. Only a closing parenthesis followed by GUIDE and a quote ends it, so the text must never
// contain that sequence. Tool names, arguments and limits are plain prose that the compiler can't
// check, so a change to a tool has to be carried over by hand. Sections also refer to each other
// ("as above", "see the section on silent renders"), which matters when moving or renaming one.
constexpr std::string_view kGuide = R"GUIDE(# Dorvek Vesk: a modular synth grid you can play, hear and see

You are working on a live modular patch: blocks on a grid, cables between their ports, and a
sound that plays while you work. Every tool here applies the same edit commands as the human's own
interface, into the same document and the same undo history, so whatever you change the human
sees at once in their window and can undo, and whatever they change you can read back and undo.
This guide says what each family of tools is for, the order a session usually takes, and the
traps that cost the most calls. `help` has the rest.

## Tool tiers, and `help` as the full reference

The tools come in four tiers:

- `edit`: build, tune, hear, see and undo. `get_graph`, `list_modules`, `add_node`, `connect`,
  `set_param`, `set_enum`, `set_notes`, `set_array`, `listen`, `render_audio`, `screenshot`,
  `undo`, `redo`, `apply` and their neighbours. Always on.
- `organise`: open, save and the library. `load_patch`, `save_patch`, `insert_patch`,
  `list_library`, `load_preset`, `save_preset`, `save_subgrid`, `load_subgrid`, the folder and
  tag tools, samples bundles and packs.
- `perform`: movement over time and the controllers. `gesture`, `queue_sequence`, `take`,
  `start_capture`, `stop_capture`, `set_transport`, `set_macro`, `launch`, `scene`,
  `fire_scene`, `morph`, `midi`, `osc`, `bindings`, `set_link`.
- `session`: your own view and the record of what happened. `history`, `changes_since`, `goto`,
  `journal`, `replay`, `camera`, `select`, `enter_scope`, `leave_scope`,
  `show_modulation_wires`.

Which tiers the tool list shows is an application setting that the human chooses in Settings;
the tiers only shape the list. A hidden tool still answers when you call it by name, so when a
task needs a tool you do not see listed, call it anyway.

Each tool's listed description is short on purpose. `help(tool: "set_notes")` gives its full
reference: every argument with its units and default, what the reply holds, and the traps of that
tool. `help` with no argument gives the index of every tool in every tier with its one-line
description, including the tiers this server is not advertising. Ask `help` before the first call
of a tool you have not used in this session: it is cheaper than a refused call, and the reference
is written against the tool as it answers today.

A few tools take an `action` and read different arguments per action: `gesture`, `take`, `midi`,
`osc`, `scene`, `pattern` and `morph`. A missing argument is refused with a sentence naming the
action and the argument it needs; the references list which argument belongs to which action.

## Sharing the live canvas and undo history with a human

The patch is the human's too. Your edits land in their window as an undo or a redo would: the
blocks appear, the cables draw, the knobs turn, and each call that changes the document becomes
one step of the one shared history, with you as its author ("mcp") and a label saying what the
step did. The human may be editing at the same moment.

- Read before you write. Ids, ports and values you remember from an earlier `get_graph` may be
  stale: a block can have been moved, renamed, swapped or removed since. When a call is refused
  because a node or a port is not there, read the graph again rather than retrying blindly.
- Follow what changed without re-reading everything: `changes_since` returns each transaction
  crossed since your `cursor`, with its author, label, scope and one line per operation. Keep the
  `cursor` each answer returns and pass it back next time; `resync: true` in an answer means the
  patch was replaced and only a fresh `get_graph` tells you where things are.
- `undo` takes back the newest step of the shared history, whoever made it. Before you undo,
  look at `history` (or your last `changes_since`): when the newest step is the human's, do not
  undo it unless they asked. Never undo further than your own last steps on your own initiative.
- A refusal of the edit layer reaches you as "edit rejected: " followed by the edit layer's own
  sentence. The whole call is rolled back: nothing of it stays in the document or the history.
  A human edit that lands between a tool's checks and its edit surfaces the same way, as a
  refusal, never as a half-applied edit: read the graph and try again.
- A refusal names the item and, after a dash, what to do instead. An unknown name given to a
  loader lists the names there are; an unknown kind lists the kinds; an ambiguous display name
  lists the ids. The next call should follow from the sentence, not repeat the last one.
- Say what you are about to change before a large rewrite, and prefer several small steps, each
  one undoable on its own, to one sweeping `set_document` or `load_patch`, which replace the
  whole patch and start a fresh history.
- Your view is not theirs: `camera`, `select`, `enter_scope` and `screenshot` work on a view of
  your own, and never move the human's window.

The human also hears what you do. Everything you change plays at once on the live output, so a
level you raise, a filter you open or a feedback loop you close reaches their ears on the next
block. Hear risky changes offline first (`listen`, `render_audio`), then apply them.

## The core edit loop

A typical session runs in this order:

1. `get_graph`: the top level of the patch as it is now. Every node with its `id`, `kind`,
   `name`, position, `ports`, knob values (`params`), step `arrays` and `notes`; every cable in
   `edges` with its `amount`; and `silence`, the reasons the patch is silent or plays fewer notes
   than it asks for. Node ids are "index:generation" texts such as "3:0": stable across edits,
   never reused, and the only thing the tools take as a node (a few tools, named in their
   references, also take a unique display name).
2. `list_modules` once per session: every module kind with its ports, its knobs (range, taper,
   enum labels and the port that modulates each), its array controls and its primary input and
   output. `browser_search(query: "filter")` finds kinds by name, tag or description, ranked as
   the human's module browser ranks them.
3. Edit in small steps. `add_node(kind: "saw_osc")` returns the new id and its ports; `connect`
   cables an output to an input; `set_param` sets a knob by name or control id, checked against
   its range; `set_enum` sets a labelled selector by its variant name (a filter mode, an LFO
   shape, a scale); `rename_node` names a block; `remove_node` removes it with its cables;
   `disconnect` removes one cable, addressed as `connect` made it. `swap_kind` retypes a block in
   place, keeping its id, cables and knob values where the new kind has them, and lists what it
   dropped in `summary`; `swap_candidates` ranks the kinds that keep the most. `set_arity` grows
   or shrinks a block's tail of ports (a mixer's inputs).
4. Patterns and scores: `set_array` replaces a step lane (a sequencer's steps, a pitch table);
   `set_sequence` writes a shape over time instead (a ramp, breakpoints, an LFO, in the lane's
   ticks); `randomize_array` rolls a block's step lanes as its menu's Randomize does, `seed`
   making the roll repeatable; `set_notes` replaces a `note_seq`'s or a `clip`'s whole score;
   `pattern` keeps several patterns in one block's bank.
5. Hear it. `listen(seconds: 4)` renders offline and returns the audio itself with its rms, peak,
   spectral centroid and strongest partials; `notes` plays notes on the patch's keyboards while
   it renders, `gesture` moves knobs, and `ports` measures named ports beside the mix.
   `render_audio` writes a WAV file from a score (see the section on silent renders). Neither
   disturbs the live sound, and neither changes the document.
6. Look at it. `screenshot` draws your view of the canvas through the real editor and returns
   the image; `camera(fit: "graph")` frames everything when the image is cut off.
7. Repeat. `undo` what did not work; read the reply of every call, which echoes what changed and
   names what was refused.

`apply` runs raw edit commands (the `EditCommand` shapes that `journal` shows), in order, each
its own undo step: the first refused command fails the call and later ones do not run, while the
ones before it stay. It is the escape hatch for what no dedicated tool does; the dedicated tools
check more, explain more and answer better, so prefer them.

Subgrids group blocks behind one shell. `get_graph` shows the top level, a shell among the other
blocks with its boundary ports; `get_document` returns the whole document, interiors included,
and `enter_scope` lets your screenshots show a shell's inside. `containerize` groups blocks into a
new subgrid (the patch renders identically), `inline` dissolves one back, `copy_nodes` lifts
blocks out as patch text and `paste` stamps a copy anywhere (with `subgrid`: inside that shell).

## Building patches a learning person can read

Many people open a patch to learn from it. Build so that the canvas explains itself:

- Lay the signal out left to right: sources, then shaping, then the output. Omit `x` and `y` in
  `add_node`: the block then lands where the human's Tab gesture would put it, the first free
  slot beside the blocks already there, so blocks added in order form a tidy chain and a
  companion lands clear of them. Give coordinates only to lay out a deliberate second row.
- Name blocks by their role, not their kind: "bass env", "lead filter", "wobble lfo", with
  `rename_node`. The name is what the status line, the bindings and `get_graph` show.
- Group a finished voice or effect into a subgrid with `containerize`, and name the shell, so
  that the top level reads as a handful of components. `save_subgrid` keeps a component in the
  library for later patches; `load_subgrid` or `insert_patch` brings one back.
- Prefer a few well-chosen modules to a maze. Every cable should have a reason you could explain
  in a sentence; remove the experiments that did not make it.
- Use the kind that says what it does: a `mixer` to sum voices, an `attenuvert` to scale and
  invert a modulation, `set_enum` with a readable label rather than a bare number for a mode.
- Keep the layout readable as you go: a block you no longer need is removed, not parked in a
  corner. `screenshot` now and then shows what a newcomer would see.

When you explain a patch to the human, name the blocks as the canvas names them, and describe
what they would hear when they turn a knob.

## Levels, mixers and the listener's ears

Loud, harsh or sudden sound hurts a listener, and a speaker. Treat level as part of every edit.

- Cables into one input add up. Two oscillators cabled straight into `audio_out` sum to twice the
  level; sum several sources through a `mixer` (its inputs grow with `set_arity`) or a `gain`
  per source, and set each level on purpose.
- Leave headroom before the output: aim for peaks around -6 dB in `listen` and `render_audio`
  (`peak_db`, `rms_db`). A `limiter` before `audio_out` is a safety net, not a volume knob.
- Read the measures before you raise anything. `listen` reports rms and peak of the mix; its
  `ports` argument measures any named port the same way, which finds the block where a level
  jumps.
- Raise levels gradually, and never leave a feedback loop (a delay's output cabled back into its
  input, a filter at full resonance) screaming on the live output. Try it offline first.
- Resonance, drive, wavefolding and high feedback can multiply a signal's level far beyond what
  the knob's number suggests. After such an edit, listen before moving on.
- A sudden jump is as bad as a loud steady tone: a knob swept from 0 to full in one call clicks.
  Use a `gesture` ramp for an audible sweep on the live patch.

When a render clips (`peak_db` at or above 0), lower the last gain before the output, or the
sources' levels, rather than adding a limiter on top.

## Every knob is an input port; modulation is an ordinary cable

This is the central idea of the grid, and the one most often missed.

Each knob has an input port of the same name (`list_modules` names it in the knob's `port`, and
`get_graph` marks the port with its `knob`). Cabling a source into that port modulates the knob
around the value it is set to: `connect` from an `lfo`'s `out` to an `svf`'s `cutoff` is how
vibrato of a filter is patched. There is no separate modulation matrix and no modulation
"target" setting: the cable is the modulation.

- The depth lives on the cable, never on the source. `connect(amount: 0.2)` sets it as the
  cable is made; `set_modulation_amount` changes it later; `get_graph`'s `edges` read it back.
- On a knob's port the amount is the modulation depth: 1.0 sweeps the module's full declared
  range, 0.5 half of it, 0.0 mutes the cable, and a negative amount inverts it (an
  attenuverter). The knob's own value is the centre the modulation moves around, so set the
  knob where the sound should rest.
- On a plain input (an audio `in`) the amount is a per-cable gain.
- Several cables into one port sum, with their own depths: an LFO and an envelope can both move
  one cutoff.
- Values outside -1 to 1 are allowed as gains but must be finite; a depth beyond the knob's range
  only pins the knob at its ends for longer.

A few inputs are mode inlets, marked `switches_mode` in `list_modules` and `get_graph` (for
example a `compressor`'s `sidechain` or an `lfo`'s `phase`): cabling one at all changes what the
block does, whatever the amount. Cable one only when you want the other mode, and read the
edges to see whether a block already runs in it.

## Modules that arrive with a companion

A few kinds cannot be judged bare. A `vca` with nothing in its `cv` is silent, so `add_node`
brings it with an `adsr_env` already cabled into `cv`, in the same undo step, as a human's drop of
a `vca` does. The reply lists what came along in `companions`, each with its id, its kind and the
ports it was cabled between; `get_graph` shows it like any other block.

- Keep the companion when it is what you would have built: an envelope shaping the amplifier.
  Cable a `gate` into it (a keyboard's or a sequencer's) and set its times.
- Pass `add_node(with_companion: false)` when you will wire your own envelope or control voltage
  into `cv`. Otherwise two sources sum into one input and the result is neither.
- A companion is an ordinary block: rename it, retune it, or remove it with `remove_node`.
- Filters, oscillators and most other kinds arrive bare. The reply's `companions` is empty then.

## When a render is silent

A silent or thin render has a reason the patch can tell you. Work through it in this order:

1. Read `silence` in `get_graph` first. It names every block forced silent (a `vca` with no
   `cv`, an `adsr_env` with no `gate`, a knob at 0, a cable at depth 0), the socket to fix, and
   whether anything live reaches `audio_out` at all. It also lists a keyboard, `note_seq` or
   `clip` that the voice budget clamps, with both numbers.
2. Check that something plays notes. A `keyboard` sounds only when notes reach it: pass `notes`
   to `listen`, or a score to `render_audio`. A `sequencer` or `note_seq` needs a running clock
   and steps or notes that are not all rests.
3. Check the envelopes: each needs a `gate`, and an attack longer than the render is silence.
4. Check the render's length: a note's release needs time after the note ends. `render_audio`
   adds a fixed 1 s tail and warns when a release still sounds as the file ends.
5. Check the levels along the path: `listen(ports: ["5:0.out", "7:0.out"])` measures each named
   port beside the mix, and the first port whose level drops to nothing is where the signal
   stops.
6. Read `warnings` in every `render_audio` reply: a note on a MIDI channel no keyboard hears, a
   controller lane with nothing to reach, a tempo taken from the transport, a clamped block size;
   everything the renderer decided on your behalf is there.

`render_audio` takes a score in the shared kavel format: `notes` as `[beat, note, dur, vel, ch]`
rows, controller lanes `ccs` (1 to 8 drive the macro slots), `duration_beats` and the rest.
A self-playing patch needs no notes: `render_audio(kavel: {"duration_beats": 8})` renders eight
beats of it. Give `tempo_bpm` for a reproducible result; without it the transport's tempo is
used, and a warning says so. `output_format` "file" (the default) writes up to 900 s to disk,
"wav_base64" carries up to 60 s inside the reply; `output_path` with a bare name lands the file
in the library's renders folder, where the human's Bounce writes. `is_silent` says at a glance
whether anything came out. `instance` renders a preset or another patch file without touching
the live session.

## Conventions that are easy to get wrong

- Node ids are "index:generation" texts ("3:0"), not names, and not numbers. Port names are the
  block's own, as `list_modules` lists them; messages write a port as node.port.
- `from_node` and `from_port` are the output side of a cable, `to_node` and `to_port` the input
  side. A cable always runs from an output to an input.
- Knob values are plain numbers in the knob's own units (hertz, seconds, decibels, a fraction),
  within its declared range; `set_param` refuses a value outside it rather than clamping.
  `set_macro` is the exception: its `value` is clamped into 0 to 1.
- Pitches in scores are octaves relative to A4: a semitone is 1/12, a fifth up 7/12 = 0.5833.
  This holds for `set_notes`, `save_sequence`, `load_sequence` and `queue_sequence`. Only the
  kavel scores of `render_audio` and the `notes` of `listen` and `gesture` use MIDI note numbers
  (69 is A4) and seconds or beats.
- A note lane's `positions` say what its times mean: "metrical" lanes (a `note_seq`) count whole
  ticks of `resolution`, "free" lanes (a `clip`) fractions of the cycle in [0, 1). A lane sent in
  the other form is refused with the conversion named; read the lane back from `get_graph`'s
  `notes` to see which form a block holds.
- Macro slots count from 0 in the tools: `set_macro(slot: 0)` turns "Macro 1". A `midi.toml`
  file counts them from 1.
- Quantisation texts are one vocabulary everywhere: "now", "bar", "2 bars", or a division such
  as "1/8". A division the bar cannot divide evenly is refused by name.
- Host state is not document state: `set_transport`, `set_macro`, launches, gestures,
  bindings and your view never enter the undo history, while a take lands as one undo entry when
  it stops. The tool references say which is which. `set_transport` with no arguments reads the
  transport back (tempo, play state, position, time signature and the eight macros).
- `apply` takes node and port ids as the same "index:generation" texts; its commands are
  externally tagged by variant, one key naming the command, as `journal` shows them.
- Numbers in replies are written in their shortest exact form; a knob read back as 0.1 is the
  32-bit value you set.
- Several tools name a thing by text the human typed; when a name is ambiguous, the refusal
  lists the ids to choose from. Use the id.

## Performing movement over time with gestures

A gesture is a shape of values over time on knobs, macros and cable depths, with optional notes,
played against the audio clock while you keep talking. It is how a sweep, a build-up or a
wobble is performed without editing the document.

- `gesture(action: "queue", gesture: {...})` plays one on the live patch and returns at once
  with a `gesture_id`; `at_s` says when (0.1 s from now by default), `loop_mode` how often
  ("once", "forever" or a count), `tag` names it and `cancel_mode` says what becomes of gestures
  already running. `list` shows what runs, `get` reads one back, `describe` says in words what
  a gesture does without playing it, `cancel` stops one by `gesture_id` or all under a `tag`,
  and `clear` is the emergency stop. Every knob a gesture moved goes back when it ends or is
  cancelled; nothing is recorded in the history.
- A lane drives one knob (`param` "7:0.cutoff", or "macro.3") or one cable's depth (`edge`
  "9:0.out -> 7:0.cutoff"), as a ramp, a list of points or an LFO. Values are in the knob's own
  units, interpolated in knob travel, and a value outside the range is refused, never clamped.
  `help(tool: "gesture")` gives the whole lane grammar.
- The same shape renders offline: pass it as `listen`'s `gesture` (or `render_audio`'s score
  lanes) to hear a movement before playing it live, and without a live stream at all.
- `start_capture` records the human's own performance (knob moves on the canvas, typed entries,
  mapped MIDI, notes played); ask them to play, then `stop_capture` returns it as a gesture in
  the shape `queue` takes, with knobs that barely moved listed as idle. `save_as` keeps it.
- `save_gesture` and `load_gesture` keep shapes on the gestures shelf; a lane naming a node that
  another patch lacks is reported as dangling when it plays, never fatal.
- A sequence is a pattern addressed to nothing: lanes over one cycle. `queue_sequence` plays its
  note lanes as notes and every scalar lane that `bind` gives a knob as offsets around that
  knob's value, one cycle lasting `cycle_s` seconds. `save_sequence` and `load_sequence` keep
  them; `load_sequence(node: ...)` also writes one into a block, as one undo entry.
- `take` records into the patch itself, on the transport's grid: `arm` a sequencer or a
  keyboard (which freezes what it heard into a `clip`), `curve` for a curve block cabled to every
  knob moved, `capture` for the bars already played as a new clip, then `stop` to land it as one
  undo entry. `get` and `set` read and change the record-arm setting.
- Gestures, captures and takes need the live application; a headless server says so, and says
  what to do instead (render the movement offline).

The human's controllers are bound with `midi`, `osc` and `bindings`: machine-local rows, never
patch data, shared by every patch on the machine, with no undo entry. To map a hardware knob, ask
the human to move it during `midi(action: "identify", seconds: 5)`, which reports the controller
that moved most, then call `midi(action: "map", cc: 74, node: "3:0", control: "cutoff")`;
`device` narrows a row to one input port. `map_launch`, `map_randomize` and `map_take` bind
buttons, and `unmap_launch`, `unmap_randomize` and `unmap_take` take them off. For an OSC
address, `osc(action: "bind", address: "/vesk/cutoff", node: "3:0", control: "cutoff")` does the
same (`slot` for a macro, `transport`, `launch`, `randomize` or `take` for the other targets);
the listener is off until `enable` starts it, and `learn` binds the next unmatched address it
hears. `bindings` lists every row of this patch as the Bindings panel does, with why a row
dangles, and edits or removes a row by its `key`.

## Persistence and the library

- `save_patch(path: ...)` writes the patch file, with its undo history unless
  `include_history` is false; `load_patch(path: ...)` opens one by path, or by the name of a
  shipped or saved document ("karplus-string" or "Karplus String"), replacing the whole patch.
  A patch saved with its history brings the whole undo tree back.
- Loading replaces the human's work. Before `load_patch`, `load_preset` or `set_document`, save
  what is open (or ask), since the human may not have saved it.
- `insert_patch` brings a document in as one component instead, wrapped in a shell; it is the
  way to combine a saved voice with the open patch.
- `list_library` shows everything that can be opened, shelf by shelf: patches, presets,
  gestures, sequences, bindings and samples, each with its `names`, its `folders`, and on the
  patch and preset shelves one row per document with its folder, title and tags. `shipped` lists
  the factory documents, which open by name even before they are installed.
- Presets: `load_preset` takes a display title or a shelf name and is one undo step;
  `save_preset` writes the open patch with a `description` and a `creator`. Write a description:
  in a long list it is the only thing that tells presets apart.
- Parts: `save_subgrid` keeps a shell and its interior as a document; `load_subgrid` places an
  independent copy.
- The library's layout is the human's: `move_document`, `create_folder`, `rename_folder`,
  `delete_folder` and `tag_document` reorganise it as the Open browser does, and never delete a
  document. `reset_library_layout` puts untouched factory documents back where they came from.
- Samples: `load_sample` puts a file from the samples shelf (or an absolute path) into a
  `sampler`; `analyze_sample` proposes warp markers and a tempo with its `confidence`;
  `warp_sample` writes them, as one undo entry; `zero_crossings` finds where a cut is silent.
  A patch records each sample's name and a fingerprint, never the audio: `collect_samples`
  writes a bundle folder that carries the audio along, `install_samples` copies a received
  patch's audio onto the shelf without overwriting anything, `import_patch` keeps a received
  patch in the library, and `export_patch` writes a copy for someone else.
- Relative paths resolve against the server's working folder; prefer the library's names, which
  mean the same thing on every machine.

## History, journal and your own view

- `history` shows the undo tree: the `current` node, the nearest undo and redo labels, and every
  entry with its author, label and scope. Sibling branches are alternative futures: an edit made
  after an undo starts a new branch and keeps the old one. `undo` and `redo` move along the active
  branch; `goto(id: ...)` jumps to any node of the tree, across branches. Each returns the
  resulting patch in `get_graph`'s shape.
- `changes_since` is the cheap way to keep up with a patch someone else edits, as above.
- The journal records the accepted requests that changed the patch, in order, with their
  sequence numbers: `journal` lists them, each as the tool's own arguments. `replay` runs them
  again through the same tools, from `from_seq` on; only a fresh service may replay (an empty
  patch with no history, which `set_document` with an empty patch gives), so the replayed edits
  reproduce their recorded node ids. Reads, history moves, whole-patch replacements and view
  changes are not journaled, and replayed requests are not journaled twice.
- Your view is a session of your own: `camera` (position in grid cells, `zoom`, or `fit` to the
  graph or the selection), `select` (highlighted in screenshots), `enter_scope` and
  `leave_scope` (a subgrid's inside, or a `clip`'s notes across the window), and
  `show_modulation_wires`. View changes are neither undoable nor journaled, and they never move
  the human's window. `screenshot` renders exactly this view. Entering a scope changes what you
  see, not what the edit tools address.

## Turning parts off: launches, mutes and scenes

There are two ways to silence a part, and they are kept apart on purpose.

- A launch is performance state. `launch(node: ..., state: "off")` mutes a block (a shell:
  everything inside), "on" brings it back, "toggle" flips it when the launch fires; with
  `pattern` it switches the block's pattern bank instead of muting. It lands on the launch grid
  (`quantize`, or the session's `launch_quantize`, which `set_transport` sets and the human's
  mute key shares), waits while the transport is stopped, and edits nothing: no undo entry, no
  recompile, and the patch saves exactly as authored. `launches` shows what is armed and what is
  muted right now.
- An authored mute is part of the patch: `apply` with a `SetMuted` command sets the state the
  patch opens with, as one undo entry.
- A scene stores, under a name, a list of launches fired as one: an on or an off per top-level
  block, or a pattern to switch to. `scene(action: "capture", name: ...)` saves the live mute
  state, launches included; `set` authors the list by hand from `actions`, each with its own grid
  for a staggered entry (the drums now, the pad four bars later); `rename`,
  `delete` and `move` keep the list in order (it is what the scene chips and the number keys
  reach). `scenes` lists them, with `active` marking the one the session matches now.
- `fire_scene` arms every action of a scene as launches, each on its own grid unless `quantize`
  overrides them all ("now" fires at once). Like `launch` it edits nothing.
- `morph` is the continuous counterpart: capture two ends, A and B, `assign` a macro slot, then
  `set_macro` on that slot slides every captured knob between its two values.

A muted block stays compiled but does not run, costs nothing, and comes back without a click.

## Working habits

- Work in small, verified steps: edit, listen, look. One change, one check.
- Read every reply. It echoes what changed, names what was refused and why, and often says what
  to do instead; the next call should follow from it.
- Prefer the dedicated tool to `apply`, and `set_enum` to a numeric `set_param` on a selector.
- Keep the patch tidy and named as you go, so that the human can follow along.
- Tell the human what you did in the canvas's own words, and what to try: which knob to turn,
  which block to open.
- When unsure what a tool does, ask `help` before calling it.
- When something surprises you, look before you guess: `get_graph` for the structure, `silence`
  for the reasons, `listen` for the sound, `screenshot` for the picture, `warnings` for what a
  render decided.
- Leave the session in a state the human can use: levels sane, nothing screaming, your gestures
  finished or cancelled, and the work saved when they asked for it.
)GUIDE";

}  // namespace

// Returns a pointer and a length, not a copy, so calling it repeatedly costs almost nothing. The
// characters belong to a string literal that lives as long as the program, so the view can be kept
// without owning anything, and it must not be written through. Because kGuide is constexpr, it is
// ready before any dynamic initialisation, so even another file's static initialiser can call
// this. The text starts directly at its "#" heading and ends with a newline, which matters to a
// caller that joins it to other text.
std::string_view agent_guide() { return kGuide; }

}  // namespace vesk::mcp
