// The rest key of a block: its reads in order, the document's voice marks noted once a frame.

#include "vesk_view/canvas/rest.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "vesk_editor/canvas/colors.hpp"
#include "vesk_editor/editor.hpp"

namespace vesk::editor::canvas {

namespace {

using KeepKey = RestKey;

KeepKey& add_rect(KeepKey& key, const Rect& r) { return key.add(r.x0).add(r.y0).add(r.x1).add(r.y1); }

KeepKey& add_colour(KeepKey& key, const std::optional<paint::Color32>& c) {
  // The flag goes in first so that a missing colour and a present one give different keys.
  key.add(c.has_value());
  return c ? key.add(*c) : key;
}

// Refuses a key for every block while one of these editor-wide gestures is under way, not only for
// the block it concerns. Like the other reads, it returns false to say the block has no rest key
// this frame.
bool gesture(const RestCx& cx, KeepKey&) {
  const Editor& editor = cx.editor;
  return !editor.pointer.has_value() && !editor.assign.has_value() && !editor.dragged_block.has_value() &&
         !editor.osc_learn.has_value() && !editor.midi_learn.armed && !editor.views_pending();
}

// Edition 0 counts as no edition yet and gives no key. The revision stands in for the record's
// contents, so the record itself is not written into the key.
bool record(const RestCx& cx, KeepKey& key) {
  const Facts& f = cx.facts;
  if (!f.record || f.edition == 0) return false;
  key.add(f.node).add(f.record->revision.value()).add(f.edition).add(f.folds).add(f.scope);
  return true;
}

bool camera(const RestCx& cx, KeepKey& key) {
  key.add(cx.editor.zoom).add(cx.editor.show_wires);
  add_rect(key, cx.facts.screen);
  return true;
}

bool looks(const RestCx& cx, KeepKey& key) {
  const Facts& f = cx.facts;
  key.add(f.selected).add(f.muted).add(f.faulted).add(f.pending_mute).add(f.dragged).add(f.colour);
  add_colour(key, f.ring);
  // Comparing with this node keeps the key steady when a drag begins on some other block.
  key.add(cx.view.gathered.drag_begun == f.node);
  return true;
}

// Adds nothing to the key; it only rules out blocks that cannot rest, such as those in the Display
// category or with an entry in `displays`. A block just mapped is held back until its phase
// reaches 2.
bool motion(const RestCx& cx, KeepKey&) {
  const Facts& f = cx.facts;
  const Editor& editor = cx.editor;
  if (f.take || f.is_shell || f.is_output || (f.spec && f.spec->category == Category::Display)) return false;
  if (editor.displays.contains(f.node)) return false;
  return !(editor.just_mapped && editor.just_mapped->knob.node == f.node && editor.just_mapped->phase != 2);
}

bool field(const RestCx& cx, KeepKey&) {
  return !cx.facts.holds_field && !(cx.editor.entry && cx.editor.entry->node == cx.facts.node);
}

bool body(const RestCx& cx, KeepKey& key) {
  const Editor& editor = cx.editor;
  const NodeId node = cx.facts.node;
  // Only the block being dragged is refused; the others can still rest during a body drag.
  if (editor.body_drag && editor.body_drag->block == node) return false;
  const bool picked = editor.note_pick && editor.note_pick->block == node;
  // The flag is written even when there is no pick, so that picking or letting go changes the key
  // on its own.
  key.add(picked);
  if (picked) key.add(editor.note_pick->note).add(editor.note_pick->dest);
  const WaveView wave = editor.wave_view_of(node);
  key.add(wave.start).add(wave.span).add(editor.sample_view(node)).add(cx.tables.sample_views).add(editor.sample_rate);
  // The held modifiers matter because body drawing depends on them: outside a drag, body_region
  // passes Alt on as `cx.line`. Pressing one therefore changes the key of each block that reaches
  // this read.
  const Mods& held = cx.view.input.held;
  key.add(held.alt).add(held.ctrl).add(held.shift).add(held.mac_cmd).add(held.command);
  return true;
}

bool shelf(const RestCx& cx, KeepKey& key) {
  const Editor& editor = cx.editor;
  const NodeId node = cx.facts.node;
  if (editor.shelf_gesture && editor.shelf_gesture->param.node == node) return false;
  // A cable drag refuses every block, unlike the shelf and knob gestures around it, which refuse
  // only the block that owns the parameter.
  if (editor.edge_drag.active) return false;
  if (editor.knob_drag.active && editor.knob_drag.param.node == node) return false;
  key.add(editor.beats_per_bar).add(editor.tempo);
  // The modes are ordered by block and then by control, so starting at control 0 and stopping at
  // the first foreign node visits just this block's entries.
  for (auto it = editor.reading_modes.lower_bound(ParamRef{node, ControlId{0}});
       it != editor.reading_modes.end() && it->first.node == node; ++it)
    key.add(it->first.control).add(it->second);
  return true;
}

// The tables' editions, in `CanvasTables::rest_editions`.
enum Edition : size_t { kCables, kColours, kActive, kVoices };

// The cables read's part of the block's key, read afresh: every cable at its ports with its amount,
// each far end's block with its activity and colour, the voice marks' edition and the block's own
// activity.
void read_cables(const RestCx& cx, RestCables& kept) {
  const Editor& editor = cx.editor;
  const Document& doc = editor.builder.doc();
  CanvasTables& tables = cx.tables;
  cables_at(doc, tables, *cx.facts.record, kept.cables);
  // The part is kept as a key of its own, so `cables` can append its bytes on later frames without
  // walking the cables again.
  KeepKey& key = kept.part;
  key.clear();
  key.add(tables.voice_edition).add(editor.active.contains(cx.facts.node)).add(kept.cables.size());
  for (const auto& [edge, amount] : kept.cables) {
    key.add(edge.from).add(edge.to).add(amount);
    for (const PortId end : {edge.from, edge.to}) {
      const std::optional<NodeId> owner = doc.port_owner(end);
      // An end on this block needs no more detail: its activity is already in the part, and its
      // looks are keyed elsewhere. An end without an owner writes false, one on this block true.
      if (!owner || *owner == cx.facts.node) {
        key.add(owner.has_value());
        continue;
      }
      key.add(*owner).add(editor.active.contains(*owner));
      // A block's colour as its record gives it (`block_colour`), as the tables noted it.
      if (const auto* colour = tables.rest_colours.find(*owner)) key.add(colour->second);
    }
  }
}

bool cables(const RestCx& cx, KeepKey& key) {
  CanvasTables& tables = cx.tables;
  // A block applied earlier in the frame may have written the document.
  note_rest_tables(cx.editor, tables);
  RestCables& kept = tables.rest_cables[cx.facts.node];
  const uint64_t revision = cx.facts.record->revision.value();
  // The kept part is good while the block's revision and all four table editions stand still.
  // Whatever read_cables writes must therefore be covered by one of them, or the key would go
  // stale.
  if (kept.revision != revision || kept.editions != tables.rest_editions) {
    read_cables(cx, kept);
    kept.revision = revision;
    kept.editions = tables.rest_editions;
  }
  kept.used = tables.frame;
  key.append(kept.part.bytes());
  // `live` reads the cables from this scratch list, so it is filled whether the part was reread or
  // reused.
  tables.scratch_cables.assign(kept.cables.begin(), kept.cables.end());
  return true;
}

KeepKey& add_voice(KeepKey& key, const shell::VoiceReading& v) {
  return key.add(v.key).add(v.last).add(v.peak).add(v.peak_rose);
}

// A port without a reading writes nothing. A present one starts with its port id, so a reading
// that appears or goes away changes the key.
void add_reading(KeepKey& key, const Editor& editor, PortId port) {
  const auto it = editor.live.find(port);
  if (it == editor.live.end()) return;
  const shell::PortLive& r = it->second;
  // The flag beside the rms value tells a missing rms from one that is exactly 0.
  key.add(port).add(r.last).add(r.peak).add(r.edges).add(r.per_voice).add(r.rms.has_value()).add(r.rms.value_or(0.0f));
  // The voice count comes ahead of the voices and marks where their data ends.
  add_voice(key, r.single).add(r.voices.size());
  for (const shell::VoiceReading& v : r.voices) add_voice(key, v);
}

// Raw readings go into the key, so a block whose own ports or cable sources are changing gets a
// new key each time they do.
bool live(const RestCx& cx, KeepKey& key) {
  const Editor& editor = cx.editor;
  if (editor.live.empty()) return true;
  for (const PortEntry& port : cx.facts.record->ports.entries) add_reading(key, editor, port.id);
  // The cables' sources, as the knobs' modulation rings show them (the cables from `cables`).
  for (const auto& [edge, amount] : cx.tables.scratch_cables) add_reading(key, editor, edge.from);
  return true;
}

bool patterns(const RestCx& cx, KeepKey& key) {
  const NodeRecord& r = *cx.facts.record;
  // Blocks without patterns skip the lookups and add nothing.
  if (r.patterns.empty() && r.pattern_name.empty()) return true;
  const std::optional<uint32_t> playing = cx.editor.effective_pattern(cx.facts.node);
  key.add(playing.has_value()).add(playing.value_or(0));
  const auto queued = cx.editor.pending_patterns.find(cx.facts.node);
  // The queued flag separates a queued pattern 0 from none queued.
  key.add(queued != cx.editor.pending_patterns.end());
  if (queued != cx.editor.pending_patterns.end()) key.add(queued->second);
  return true;
}

// In key order; "live" follows "cables", whose cables it reads.
constexpr std::array kReads{
    RestRead{"gesture", gesture}, RestRead{"record", record}, RestRead{"camera", camera},
    RestRead{"looks", looks},     RestRead{"motion", motion}, RestRead{"field", field},
    RestRead{"body", body},       RestRead{"shelf", shelf},   RestRead{"cables", cables},
    RestRead{"live", live},       RestRead{"patterns", patterns},
};

}  // namespace

// The span stays valid for the whole run, as it views a namespace-scope constant.
std::span<const RestRead> rest_reads() { return kReads; }

// Runs the reads in order and stops at the first refusal. On false the key may be partly filled
// and must not be compared or stored.
bool rest_key(const RestCx& cx, std::span<const RestRead> reads, RestKey& key) {
  key.clear();
  if (reads.empty() || !cx.facts.record) return false;
  // The cables are read afresh for each key: a read left out leaves none behind.
  cx.tables.scratch_cables.clear();
  for (const RestRead& read : reads)
    if (!read.read(cx, key)) return false;
  return true;
}

// Checks in two steps: an unchanged write counter ends it at once, and otherwise the voice marks
// are compared, so that a write elsewhere in the document leaves the edition alone. Edition 0
// means nothing noted yet.
void note_voices(const Editor& editor, CanvasTables& tables) {
  const uint64_t writes = editor.builder.writes();
  if (tables.voice_writes == writes) return;
  tables.voice_writes = writes;
  const Document& doc = editor.builder.doc();
  if (tables.voice_edition != 0 && tables.voice_poly == doc.poly && tables.voice_summed == doc.summed &&
      tables.voice_owners_noted == doc.voice)
    return;
  tables.voice_poly = doc.poly;
  tables.voice_summed = doc.summed;
  tables.voice_owners_noted = doc.voice;
  ++tables.voice_edition;
}

// Brings the four editions up to date, each of which moves only when its own data has changed.
// `cables` calls this for each block, so the early exits keep repeated calls within a frame cheap.
void note_rest_tables(const Editor& editor, CanvasTables& tables) {
  note_voices(editor, tables);
  std::array<uint64_t, 4>& editions = tables.rest_editions;
  editions[kVoices] = tables.voice_edition;
  // The active set is made once a frame, before its blocks.
  if (tables.rest_frame != tables.frame || editions[kActive] == 0) {
    tables.rest_frame = tables.frame;
    if (editions[kActive] == 0 || tables.rest_active != editor.active) {
      tables.rest_active = editor.active;
      ++editions[kActive];
    }
  }
  const uint64_t writes = editor.builder.writes();
  // From here on the data comes from the document, so an unchanged write counter means there is
  // nothing to compare.
  if (tables.rest_writes == writes) return;
  tables.rest_writes = writes;
  const Document& doc = editor.builder.doc();
  // The size test must come first, as std::equal reads as many elements from the second range as
  // the first one holds.
  const bool amounts_held =
      tables.rest_amounts.size() == doc.edge_amounts.size() &&
      std::equal(doc.edge_amounts.begin(), doc.edge_amounts.end(), tables.rest_amounts.begin(),
                 [](const std::pair<const Edge, float>& a, const std::pair<Edge, float>& b) {
                   // Amounts are compared by their bits: a NaN equals itself and does not move the
                   // edition on each write, while 0.0 and -0.0 count as different.
                   return a.first == b.first && std::bit_cast<uint32_t>(a.second) == std::bit_cast<uint32_t>(b.second);
                 });
  if (editions[kCables] == 0 || tables.rest_edges != doc.edges || !amounts_held) {
    tables.rest_edges = doc.edges;
    tables.rest_amounts.assign(doc.edge_amounts.begin(), doc.edge_amounts.end());
    ++editions[kCables];
  }
  // A block's colour changes only with its record, whose revision then moves.
  bool recoloured = editions[kColours] == 0;
  for (const auto& [id, record] : doc.nodes) {
    auto* noted = tables.rest_colours.find(id);
    if (noted && noted->first == record.revision.value()) continue;
    const paint::Color32 colour = block_colour(*editor.registry, record);
    // A new revision with the same colour does not move the edition, but the revision is still
    // noted below so that the colour is not worked out again.
    if (!noted || !(noted->second == colour)) recoloured = true;
    tables.rest_colours[id] = {record.revision.value(), colour};
  }
  if (recoloured) ++editions[kColours];
}

// Lists the cables at the record's ports in document order, each once. A sorted index of (port,
// cable number) pairs serves the blocks and is rebuilt when the edges differ. Cables 0: A to B and
// 1: B to C give (A,0), (B,0), (B,1), (C,1), so port B finds both.
void cables_at(const Document& doc, CanvasTables& tables, const NodeRecord& record,
               std::vector<std::pair<Edge, float>>& out) {
  out.clear();
  // An earlier block of the frame may have changed the cables: the index follows.
  if (tables.cable_edges != doc.edges) {
    tables.cable_edges = doc.edges;
    tables.cable_ends.clear();
    for (uint32_t i = 0; i < doc.edges.size(); ++i) {
      tables.cable_ends.emplace_back(doc.edges[i].from, i);
      tables.cable_ends.emplace_back(doc.edges[i].to, i);
    }
    std::sort(tables.cable_ends.begin(), tables.cable_ends.end());
  }
  std::vector<uint32_t>& found = tables.scratch_found;
  found.clear();
  for (const PortEntry& port : record.ports.entries) {
    // Cable number 0 sorts first among a port's pairs, so the search lands on the port's first
    // cable.
    auto it = std::lower_bound(tables.cable_ends.begin(), tables.cable_ends.end(), std::pair{port.id, uint32_t{0}});
    for (; it != tables.cable_ends.end() && it->first == port.id; ++it) found.push_back(it->second);
  }
  // A cable between two ports of the same block is found twice. Sorting puts the duplicates side
  // by side for std::unique and restores document order.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  for (const uint32_t i : found) out.emplace_back(doc.edges[i], doc.edge_amount(doc.edges[i]));
}

}  // namespace vesk::editor::canvas
