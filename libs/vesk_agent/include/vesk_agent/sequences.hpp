#pragma once
// The agent's sequences: lane shapes and whole patterns (`SequenceDoc`, named lanes over one cycle,
// addressed to nothing) moved between the shelf, the live patch and the gesture deck.
//
// - `set_sequence` writes one shape into one array of a block, or into one drawn curve lane of a
//   block with a curve tail ("lane 2", or the lane's control id), as one undoable edit;
// - `load_sequence` reads a saved pattern and, given a block, writes it into the block's arrays as
//   one undoable edit (the block's own subgrid is the edit's scope);
// - `save_sequence` shelves a pattern given as is, the shape of a gesture, or what a block holds;
// - `queue_sequence` plays a pattern on the live engine as a gesture, its scalar lanes bound to
//   knobs or cable depths by the call, its note lanes as notes.
//
// Node ids are "index:generation" only (block names are not accepted). Every check runs under a
// first document access, before the edit's own access, so a refusal leaves document and history as
// they were; an edit the edit layer refuses is rolled back whole ("edit rejected: …").
//
// Threads: `set_sequence` and `load_sequence` change the document (the server's write lock); the
// other two take the service read-only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_agent/error.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_api/replies/capture.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_contract/sequence_doc.hpp"

namespace vesk::agent {

// What `set_sequence` wrote: how many units the shape spans and the unit's word.
struct SequenceSet {
  std::string unit;  // "step" for an array, "breakpoint" for a curve lane
  uint32_t count = 0;
  bool operator==(const SequenceSet&) const = default;
};

// The array control `text` names on a node (its name, or its control id): "node {} ({}) has no
// array controls — …", "node {} ({}) holds drawn curves, not arrays — …" or "node {} has no array
// {}; its arrays are: …". `tool` is the verb the texts point the agent at.
dorvek::Result<const ArraySpec*, std::string> resolve_array(const Registry& registry, const Document& document,
                                                            NodeId node, std::string_view text,
                                                            std::string_view tool);

Served<SequenceSet> set_sequence(GridService& service, std::string_view node, std::string_view array,
                                 const Sequence& sequence);
Served<SequenceDoc> load_sequence(GridService& service, std::string_view name,
                                  const std::optional<std::string>& node);
Served<std::string> save_sequence(const GridService& service, std::string_view name,
                                  const std::optional<SequenceDoc>& sequence, const std::optional<Gesture>& gesture,
                                  const std::optional<std::string>& node);
Served<api::GestureQueued> queue_sequence(const GridService& service, const std::optional<std::string>& name,
                                          const std::optional<SequenceDoc>& sequence, std::optional<float> cycle_s,
                                          std::optional<float> at_s, const std::optional<std::string>& loop_mode,
                                          const std::optional<std::string>& tag,
                                          const std::optional<std::string>& cancel_mode,
                                          const std::optional<std::vector<SeqBinding>>& bind);

}  // namespace vesk::agent
