// Captured phrases: the keyboard a capture lands beside, and the last bars landed as a clip.

#include "vesk_engine/edit/phrase.hpp"

#include <fmt/format.h>

#include "vesk_engine/edit/builder.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::phrase {

namespace {

std::string bar_text(uint32_t bars) { return bars == 1 ? std::string("1 bar") : fmt::format("{} bars", bars); }
std::string note_text(uint64_t notes) { return notes == 1 ? std::string("1 note") : fmt::format("{} notes", notes); }

}  // namespace

// A selection takes precedence over the search: one selected keyboard is accepted whichever grid
// it is on, and a wrong selection is an error even if the grid has exactly one keyboard.
dorvek::Result<NodeId, std::string> keyboard_for(const Document& doc, NodeId scope, std::span<const NodeId> selected) {
  if (selected.size() > 1)
    return dorvek::unexpected(
        fmt::format("{} blocks are selected \u2014 select the one keyboard you played into", selected.size()));
  if (selected.size() == 1) {
    const NodeRecord* node = doc.node(selected.front());
    if (node && node->kind == "keyboard") return selected.front();
    return dorvek::unexpected(fmt::format(
        "{} is not a keyboard \u2014 capture lands beside the keyboard you played into; select one, or nothing with "
        "one keyboard on the grid",
        node ? node->name : selected.front().text()));
  }
  std::optional<NodeId> found;
  size_t count = 0;
  for (const auto& [id, node] : doc.nodes) {
    // Only keyboards directly on this grid count, not those inside its subgrids.
    if (node.kind != "keyboard" || node.owner != scope) continue;
    // Keeps the first match but goes on counting, because the error below reports the full number.
    if (++count == 1) found = id;
  }
  if (count == 0)
    return dorvek::unexpected(
        std::string("no keyboard on the grid \u2014 a capture lands beside the keyboard you played into"));
  if (count > 1)
    return dorvek::unexpected(fmt::format("{} keyboards on the grid \u2014 select the one you played into", count));
  return *found;
}

// Example: one bar with 12 notes reads "captured 1 bar · 12 notes · " followed by the keyboard's
// name, an arrow and the clip's name. Problems follow after a dash, separated by semicolons.
std::string Captured::summary() const {
  std::string line =
      fmt::format("captured {} \u00b7 {} \u00b7 {} \u2192 {}", bar_text(bars), note_text(notes), keyboard_name, clip_name);
  if (!problems.empty()) {
    line += " \u2014 ";
    for (size_t i = 0; i < problems.size(); ++i) line += (i > 0 ? "; " : "") + problems[i];
  }
  return line;
}

dorvek::Result<Captured, std::string> land_phrase(GraphBuilder& builder, const Registry& registry,
                                                  const BlockPlaces& places, NodeId scope, NodeId keyboard,
                                                  const CapturedBars& captured) {
  const NodeRecord* keys = builder.doc().node(keyboard);
  // Copied now because the name is needed again after the transaction, which changes the document.
  // An unknown keyboard is shown by its id.
  const std::string name = keys ? keys->name : keyboard.text();
  // The clip stands beside the keyboard, so it goes into the keyboard's own grid, whichever grid the
  // caller looked at (an agent names a keyboard anywhere while the editor shows another grid).
  const NodeId grid = keys && keys->owner ? *keys->owner : scope;
  const Pos cell = places.cell_beside(builder.doc(), grid, keyboard);

  NoteLane lane = captured.lane;
  // Raises a resolution of zero to one, so the lane never goes into the clip with zero.
  if (lane.resolution == 0) lane.resolution = 1;
  SeqLane notes = SeqLane::notes("notes", lane);
  // The length comes from the captured bars rather than the last note, so silence at the end stays
  // part of the clip.
  notes.bars = static_cast<float>(captured.bars);
  const SequenceDoc sequence = SequenceDoc::make("capture", {std::move(notes)});

  const uint64_t count = lane.notes.size();
  const std::string label =
      fmt::format("capture {} \u2192 clip \u00b7 {} \u00b7 {}", name, bar_text(captured.bars), note_text(count));
  // The landing runs inside one transaction under the builder's current author, with the label
  // built above. If it fails, the error is turned into text for the caller and no Captured is
  // made.
  auto landed = builder.transact(builder.author(), label, [&](GraphBuilder& g) {
    return take::land_clip(g, registry, grid, sequence, cell);
  });
  if (!landed) return dorvek::unexpected(take::landing_failed("capture", landed.error()));

  Captured out;
  // Looked up again by id, since the clip exists only after the transaction. A clip without a name
  // is reported as "clip".
  const NodeRecord* clip = builder.doc().node(landed->clip);
  out.clip_name = clip && !clip->name.empty() ? clip->name : std::string("clip");
  out.keyboard_name = name;
  out.problems = std::move(landed->problems);
  out.clip = landed->clip;
  out.notes = count;
  out.bars = captured.bars;
  return out;
}

}  // namespace vesk::phrase
