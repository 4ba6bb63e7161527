#pragma once
// The automatic layout: a set of blocks of one grid arranged as a signal-flow picture. Columns run
// left to right along the cables; blocks that carry no audio (note sources, pitch processors,
// modulators and other control blocks) sit in a band at the top and the audio path runs under it;
// runs of five or more equal audio blocks in series stay together, wrapped into at most four rows.
// A pure computation over the document and the registry, in grid cells; block sizes come from a
// `BlockGeometry` with every knob-shelf fold closed.
//
// Control thread. Nothing here fails: cables to themselves, to blocks outside the set or without
// an owner are ignored; a kind the registry does not know is a control block sized by its ports.

#include <span>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor::place {

// Where the layout puts one block, in cells.
struct Placement {
  NodeId node;
  float x = 0, y = 0;
  bool operator==(const Placement&) const = default;
};

// New cells for `nodes` (their order breaks every tie) with the arrangement's top-left at the
// anchor: one entry per block that exists, by column and, within a column, the blocks without
// audio first. No nodes: none; one node: that node at the anchor, whether it exists or not. Every
// cell is finite (a non-finite anchor counts as 0).
std::vector<Placement> compute_layout(const Document& doc, const Registry& registry, const BlockGeometry& geometry,
                                      std::span<const NodeId> nodes, float anchor_x, float anchor_y);

// Whether the grid of `scope` was never laid out: it holds blocks and every one sits at (0, 0).
bool is_unpositioned(const Document& doc, NodeId scope);

// Lays out every block of `scope` (in id order) straight into the document, for a document that
// has no edit history yet: whether any position changed.
bool apply_layout_to_document(Document& doc, const Registry& registry, const BlockGeometry& geometry, NodeId scope,
                              float anchor_x, float anchor_y);

}  // namespace vesk::editor::place
