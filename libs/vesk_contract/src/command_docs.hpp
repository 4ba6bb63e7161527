/*
 * Supplies the schema texts as compile-time constants and holds no logic. command.cpp hands them
 * to its record descriptions, to single fields and to the schemas of ModuleKind and SubgridRef,
 * from where the schema builder attaches them to the matching command, property or type. A changed
 * word here changes the published schema but not how commands are read or written, so a text has
 * to be kept in step with the behaviour it promises.
 */
#pragma once
// The documentation texts of the edit commands, carried as the descriptions of their JSON schemas
// (they reach the agent through the tool schemas). Hard line breaks are part of the text.

#include <string_view>

namespace vesk::docs {

// Adjacent literals are joined with nothing between them, so each line that continues needs its
// own \n; without it the last word of one line would run into the first of the next.
inline constexpr std::string_view kModuleKind =
    "Which module type to instantiate; an open set fed by the in-tree,\n"
    "dynamic-native, and WASM registries alike. The default is the empty\n"
    "text, which names no registered kind, so that a report record can be\n"
    "built with defaults and filled in.";

// Because loading makes a copy, a later change to the saved definition is not to be expected in
// patches that already loaded it.
inline constexpr std::string_view kSubgridRef =
    "Library key of a saved subgrid definition. Value semantics: loading\n"
    "instantiates a copy.";

// Two cables at unity carrying 0.25 and 0.5 into one input give 0.75. Replacing a source therefore
// takes a Disconnect as well as a Connect. The dash is a non-ASCII character inside the literal,
// so the file's encoding is part of the text.
inline constexpr std::string_view kConnect =
    "Additive — fan-in sums, never replaces an existing edge (G5).";

// A source at 0.8 with an amount of -0.5 contributes -0.4 to the sum, and an amount of 0
// contributes nothing. The reader checks that the amount is a number and sets no range of its own.
inline constexpr std::string_view kSetEdgeAmount =
    "MDEP (IDEAS #40) — set one cable's amount: the factor its contribution\n"
    "is scaled by before it is summed into its destination. On a knob-carrying\n"
    "input the amount is the modulation depth (bipolar: negative inverts, so\n"
    "the cable is its own attenuverter); on a plain input it is per-cable gain.\n"
    "`1.0` is unity, the behaviour before cable amounts existed.\n"
    "\n"
    "Whether the change needs a recompile depends on the running plan, not on\n"
    "this command: the plan writes its binding table live, but a lone cable at\n"
    "unity into a plain input was compiled with no multiply to write, so the\n"
    "plan is asked whether the change applies in place.";

// The probe is described as following the modulated value, so what it shows can differ from the
// knob's own setting while a cable moves it.
inline constexpr std::string_view kSurfaceMacro =
    "Routes a param into a macro bank slot; auto-registers a C3 `Scalar`\n"
    "probe on the post-modulation value (G4).";

// Ports are counted by source, not by cable: one outside source feeding three selected blocks
// makes three crossing cables but a single port_in, and one inside source feeding two outside
// blocks makes a single port_out.
inline constexpr std::string_view kContainerize =
    "**Extract method, for patches** (§6): pop a selection into a fresh\n"
    "subgrid shell, synthesizing the boundary terminal every crossing cable\n"
    "needs — one `port_in` per distinct exterior source, one `port_out` per\n"
    "distinct interior source, each named after that source.\n"
    "\n"
    "One transaction, so it dissolves in a single undo. The patch compiles to\n"
    "a plan that renders bit-identically, because every crossing cable is\n"
    "replaced in place in the edge list.";

// Belongs to the field at, not to the command, and so appears on that property in the schema.
inline constexpr std::string_view kContainerizeAt =
    "Shell position; `None` places it at the selection's centroid.";

// The bracketed reference to Containerize is ordinary text here and reaches the schema's reader
// exactly as written.
inline constexpr std::string_view kInline =
    "The exact inverse of [`Self::Containerize`]: dissolve a subgrid shell\n"
    "into its parent, splicing its interior cables back through the\n"
    "boundary.\n"
    "\n"
    "Total: an unconnected exterior port leaves its interior consumers on\n"
    "their manifest default, which is what flattening already did at compile\n"
    "time.";

// With cables A to B and B to C and only A and B copied, the first cable arrives and the second
// does not. Blocks at (10, 10) and (14, 12) pasted at (0, 0) land at (0, 0) and (4, 2). The
// command carries the document as an unparsed string.
inline constexpr std::string_view kPaste =
    "**Graft a patch fragment into this scope** (`COPYPASTE`) — what ⌘V\n"
    "applies, and the second half of ⌘C.\n"
    "\n"
    "The payload is a whole patch document as text (the `.veskpatch` file\n"
    "format), so what a copy puts on the clipboard, what a shelf holds and\n"
    "what a subgrid definition is are one format with one codec, and a\n"
    "fragment can travel between two running instances of the application.\n"
    "The fragment's root scope is what lands; everything under a shell in it\n"
    "comes along, because a shell's interior is its members' `owner`.\n"
    "\n"
    "Every node arrives with a fresh generational id (a pasted block is a new\n"
    "node), and every cable whose two ends are both in the fragment arrives\n"
    "with it, amount included; a cable with one end outside was already\n"
    "dropped when the fragment was built (an edge is inside only when both of\n"
    "its ends are).\n"
    "\n"
    "One command is one undo entry however many blocks and cables it carries.\n"
    "`at` is where the fragment's top-left corner lands, every block's offset\n"
    "from it preserved; choosing `at` belongs to the surface that has a\n"
    "pointer and a free-slot rule.";

// A knob at 8 whose counterpart in the new kind ends at 5 arrives at 5. Names decide the matching,
// so renaming a port or knob in a manifest changes what a swap keeps.
inline constexpr std::string_view kSwapKind =
    "**Retype a node in place** (`SWAP`,): the same `NodeId`, position, colour\n"
    "and (user-chosen) name, with its cables kept where the new kind has a port\n"
    "of the same name and direction — or, for the primary signal path only, a\n"
    "port carrying a compatible signal — and its knob values kept where a knob of\n"
    "the same name exists, clamped into the new range.\n"
    "\n"
    "Everything without a counterpart is dropped and reported (`SwapReport`),\n"
    "nothing is lost silently. One transaction, one undo entry. Refused for\n"
    "`audio_out`, subgrid shells, boundary terminals, and swaps that add or\n"
    "remove a note source, which would re-polyphonize the patch.";

// n leaves out the fixed ports: a block with two of them and n = 4 has six. Sending 4 again does
// nothing, and sending 3 removes the last tail port together with its cables, never one from the
// middle.
inline constexpr std::string_view kSetArity =
    "**Set how many ports a growable block has** (`VARIPORT` §3.5) — a\n"
    "mixer's inputs, a curve recorder's lanes.\n"
    "\n"
    "`n` is the length of the kind's variadic tail: everything past the fixed\n"
    "ports its manifest declares.\n"
    "\n"
    "Absolute and idempotent, not a step: re-sending it changes and journals\n"
    "nothing. Refused outside the kind's declared minimum and maximum, and on\n"
    "a kind that declares no tail, on a subgrid shell (whose ports grow from\n"
    "its interior) and on the root.\n"
    "\n"
    "Growth appends at the end and a shrink removes from the end, cables\n"
    "included. There is no middle removal and no reordering, because a tail\n"
    "port's index is its identity to the node's processing; an unconnected\n"
    "input reads the shared silence buffer.\n"
    "\n"
    "One command is one undo entry however many ports and cables it moved. No\n"
    "per-port primitive is offered, because an arbitrary add or remove could\n"
    "build a record that no manifest validates.";

// The contents are replaced and not merged, so a sender that changes one point still has to send
// the whole sequence.
inline constexpr std::string_view kSetSequence =
    "Replace a sequence-valued control's contents (Stage D: continuous curves,\n"
    "captured performances, uneven rhythms).";

// A note at tick 3.5 is refused and not moved to 4. SeqLane::quantised in conversion.cpp is the
// step that puts positions and lengths on whole ticks beforehand.
inline constexpr std::string_view kSetNotes =
    "Replace a **note-lane** control's contents — the score a `note_seq`\n"
    "plays and the cycle it loops on (`NOTESEQ`, §9.3).\n"
    "\n"
    "A lane that a clock-edge player cannot play is refused rather than\n"
    "rounded: a position that is not a whole tick, a resolution outside the\n"
    "control's declared range, or more notes (or more simultaneous notes) than\n"
    "the player reserved for. The refusal names the number and points to\n"
    "quantising the lane as the fix.";

// The sender must have the digest, frames, channels and rate ready, since applying the command is
// promised not to open the file.
inline constexpr std::string_view kSetSample =
    "Replace a **sample**-valued control's reference — which audio file\n"
    "this block plays (`SAMPSTORE`, `SAMPSHELF`).\n"
    "\n"
    "`None` clears it, the state of a fresh sampler, so one command covers a\n"
    "load, a replacement and the undo of a first load, as `SetNotes` does for\n"
    "a score. The reference arrives already resolved by the sample store\n"
    "(digest, frames, channels and rate ride along) and nothing on this path\n"
    "reads a disk. The change is applied in place, not structurally: the plan\n"
    "swaps the buffer under a running read head.";

// The reader takes exactly three bytes: [255, 128, 0] passes, while two or four numbers are
// refused.
inline constexpr std::string_view kSetColor =
    "Display color (RGB); `None` restores the kind's default.";

// This is the saved default. A control used while performing should go through the live overlay
// instead, or each press would become an edit of the patch.
inline constexpr std::string_view kSetMuted =
    "**Mute** a node — or a whole containerized part, since a subgrid\n"
    "shell is one node record and muting it mutes everything inside (\n"
    "§12.4/§12.5).\n"
    "\n"
    "In place, not structural: the node stays compiled and the executor does\n"
    "not run its step, poked into the running plan with no recompile and no\n"
    "swap (a structural edit per press would click; a gain would leave the\n"
    "muted subtree running at full price; the skip gives silence and the\n"
    "processor time back). This sets the patch's authored default, which a\n"
    "saved file carries; turning parts on and off during a performance is a\n"
    "live overlay that journals nothing and goes to the running plan directly.";

// Whether a scene is replaced or appended depends on the name alone, so a misspelt name adds a
// scene. A Toggle would make the result depend on the state before firing, so firing the same
// scene twice could end in two different states.
inline constexpr std::string_view kSetScene =
    "**Upsert a scene** (`SCENE`) — a named list of launches stored in\n"
    "the patch, fired as one.\n"
    "\n"
    "A name the document already holds is replaced (re-capture), a new one is\n"
    "appended. Authored content, one undo entry; firing a scene is session\n"
    "state and never comes through this command. The edit layer validates a\n"
    "bare name, node targets only (each alive, never the root) and no `Toggle`\n"
    "state, which resolves at fire time and would break the property that\n"
    "firing scene 3 yields scene 3.";

// The collision rule keeps names usable as keys, since scene commands address a scene by its name.
inline constexpr std::string_view kRenameScene =
    "Rename a scene; the new name follows the same bare-name rule and\n"
    "must not collide.";

inline constexpr std::string_view kRemoveScene = "Delete a scene by name.";

// In a list of three scenes an index of 99 puts the scene last and is no error. Moving one scene
// also shifts the numbers and fire keys of those it passes.
inline constexpr std::string_view kMoveScene =
    "Move a scene to `index` in the patch's scene list.\n"
    "\n"
    "Order is meaningful: chip numbers and the `1`–`9` fire keys are list\n"
    "positions, so reordering is how a scene named verse gets onto key 1. An\n"
    "index past the end means the end.";

// The node's own fields hold the selected pattern and the bank holds the others, so selecting
// exchanges contents and loses neither.
inline constexpr std::string_view kSelectPattern =
    "**Select a pattern** on a banked node (`SEQBANK`) — the authored\n"
    "default: what this patch opens playing.\n"
    "\n"
    "A swap-shaped edit (the record's content fields trade places with the\n"
    "bank entry), one undo entry, applied in place with no recompile because\n"
    "the node holds the whole bank. The performed, grid-quantised switch is\n"
    "the launch's (`LaunchState::Pattern`), never this command.";

// Text for the name field of SelectPattern. AddPattern has its own, because a missing name means
// something there.
inline constexpr std::string_view kSelectPatternName =
    "The pattern's name — patterns are named, scenes reference the\n"
    "name, chips show it.";

// On a node without a bank the old content becomes pattern 1, and a new one added without a name
// gets 2 and is selected.
inline constexpr std::string_view kAddPattern =
    "Add a fresh pattern to a node's bank, seeded from the kind's\n"
    "manifest defaults, and select it.\n"
    "\n"
    "On a node without a bank it opens one, the existing content becoming\n"
    "slot 0 named 1. Refused once the bank holds the largest number of slots\n"
    "the edit layer allows.";

// With 1 and 3 taken the new pattern is called 2, so gaps left by deletions are filled first.
inline constexpr std::string_view kAddPatternName = "`None` picks the smallest free digit name.";

// The source is the node's selected pattern, so the name field does not choose what is copied.
inline constexpr std::string_view kDuplicatePattern =
    "Duplicate the **selected** pattern into the next free slot and\n"
    "select the copy — duplicate-then-tweak, the session-view\n"
    "workflow; the `+` chip's gesture.";

// With slots 0, 1 and 2 and slot 1 selected, deleting that pattern selects slot 0. Scenes are
// treated differently from a rename, which does update them.
inline constexpr std::string_view kRemovePattern =
    "Delete a pattern by name.\n"
    "\n"
    "Deleting the selected pattern selects the lowest remaining slot first;\n"
    "deleting the last slot dissolves the bank. Scenes that name the pattern\n"
    "are left dangling, flagged, never silently rewritten.";

// Sharing one transaction means an undo restores the pattern's name and the scene actions
// together; split in two, a single undo could leave scenes naming a pattern that is gone.
inline constexpr std::string_view kRenamePattern =
    "Rename a pattern. **Scene actions referencing (node, from) are\n"
    "updated in the same transaction**, so a rename never strands a\n"
    "scene.";

// The list is the complete end, so a knob missing from it is not carried over from an earlier
// capture.
inline constexpr std::string_view kSetMorphEnd =
    "Store one end of the A/B knob morph (`ABMORPH`) — what a capture\n"
    "computed, whole: every morphable knob at its captured value.\n"
    "\n"
    "An empty list clears the end. Authored content with one undo entry; the\n"
    "sweep itself is session state and never comes through commands. The edit\n"
    "layer validates live parameters only, no duplicates, no structural\n"
    "settings (they rebuild the node rather than write a slot, so no mid-sweep\n"
    "value exists for them) and finite values.";

// Slot 0 is a real slot, so unassigning needs None and cannot be written as zero.
inline constexpr std::string_view kAssignMorph =
    "Assign the morph to a macro bank slot (0-7), or `None` to\n"
    "unassign. Which knobs move is the captures' business, when they move is\n"
    "this slot's — the same split as a launch's grid.";

}  // namespace vesk::docs
