#pragma once
// Blocks at rest: a block whose drawing reads nothing that changed since its last frame, and of
// which nothing can answer the pointer or the keyboard, is not worked out again: the toolkit draws
// again what its area drew last (`Surface::resting_area`) and the frame hands on what the block
// handed back then (its `Collected`, its axis band and pitch window).
//
// Whether a block is at rest, and under which key, is the rest key: everything the block's drawing
// reads, one `RestRead` at a time in a fixed order. Each read adds what it covers to the key, or
// answers that the block is not at rest (what it covers moves with time, or is too much to hold).
// The toolkit adds its own part (the area's place and the draw list's state, the pointer over the
// area, a held item, an open popup), which never lets a block under the pointer rest. A key is its
// bytes: a value that changed in any bit makes another key.
//
// GUI thread, inside the canvas frame, with the editor locked by the caller.

#include <span>

#include "vesk_view/canvas/frame.hpp"

namespace vesk::editor::canvas {

// What the reads of one block are lent.
struct RestCx {
  const Editor& editor;
  const FrameView& view;
  const Facts& facts;
  CanvasTables& tables;
};

// Every read of a block's drawing, in key order:
//   "gesture"   not at rest while a cable, a block or a modulation is in hand, a controller is being
//               learned, or audio views are still being read (every block reads the mode)
//   "record"    the node, its record's revision, its facts' edition and folds
//   "camera"    the zoom (and with it the level of detail), the block's place on the screen, the
//               wires flag
//   "looks"     selection, mute, fault, pending mute, voice tint, colour, the grip held
//   "motion"    not at rest while a take lands on it, its knob flashes a mapping, or it is a shell
//               (its face draws the grid inside), an output (its meter) or a display (its readings)
//   "field"     not at rest while the editor's open value field is its
//   "body"      the body drag (not at rest), the note pick, the sampler's window and view (and each
//               rebuilding of the views), the sample rate, the modifiers held
//   "shelf"     the knob gesture (not at rest), the knobs' reading units, beats per bar, tempo, a
//               cable amount being dragged (not at rest)
//   "cables"    every cable at its ports with its amount, the colour and activity of the blocks at
//               both ends (a knob's ring takes its source's colour), the document's voice marks
//               (per-voice and summed ports)
//   "live"      the live readings of its ports and of the ports its cables come from
//   "patterns"  the playing and queued pattern of a block with a pattern bank
std::span<const RestRead> rest_reads();

// The block's rest key made by `reads` into `key`: false when one of them answers that it is not at
// rest (or there is none).
bool rest_key(const RestCx& cx, std::span<const RestRead> reads, RestKey& key);

// The tables' note of the document's voice marks, renewed once per frame in which the document
// was written (`Document::poly`, `summed`, `voice`): its edition moves when any of them changed.
void note_voices(const Editor& editor, CanvasTables& tables);

// The tables' note of what the "cables" read's kept parts are kept under (`RestCables`), renewed
// after each write of the document (and the active set once a frame): the voice marks as
// `note_voices` notes them, the cables with their amounts, every block's colour, the active set.
void note_rest_tables(const Editor& editor, CanvasTables& tables);

// The cables at the record's ports with their amounts, in document order, into `out` (the tables
// keep the document's cable ends indexed by port).
void cables_at(const Document& doc, CanvasTables& tables, const NodeRecord& record,
               std::vector<std::pair<Edge, float>>& out);

}  // namespace vesk::editor::canvas
