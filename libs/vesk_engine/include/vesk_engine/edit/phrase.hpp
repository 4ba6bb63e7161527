#pragma once
// Captured phrases: what a keyboard received during the last few bars (the rolling note memory,
// edit/rolling.hpp) lands after the fact as a new `clip` beside that keyboard, as one transaction;
// nothing needs to have been armed. Shared by the editor's capture key and the agent's capture.
// Refusals are the user's texts; a refused landing leaves the document and its history as they
// were. Nothing here keeps state. Control thread only, under the editor's lock.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_engine/edit/rolling.hpp"
#include "vesk_engine/edit/take_landing.hpp"

namespace vesk {

class GraphBuilder;
class Registry;

namespace phrase {

// The MIDI channel the keyboard listens to (edit/take_landing.hpp): one reading for takes and captures.
using take::channel_of;

// The keyboard a capture lands beside: the one selected block when it is a keyboard, else the one
// keyboard of `scope` when nothing is selected; otherwise the text saying what to select.
dorvek::Result<NodeId, std::string> keyboard_for(const Document& doc, NodeId scope, std::span<const NodeId> selected);

// A landed phrase.
struct Captured {
  std::string clip_name;
  std::string keyboard_name;
  std::vector<std::string> problems;  // the problem lines of filling the clip
  NodeId clip;
  uint64_t notes = 0;
  uint32_t bars = 0;

  // "captured 2 bars · 3 notes · Keys → clip", then " — " and the problem lines joined by "; ".
  std::string summary() const;
};

// Lands the captured bars as a clip beside `keyboard`, in the keyboard's own grid (`scope` only when
// the keyboard is gone), in one transaction "capture Keys → clip · 1 bar · 1 note"; the landing, or
// "the capture did not land: …".
dorvek::Result<Captured, std::string> land_phrase(GraphBuilder& builder, const Registry& registry,
                                                  const BlockPlaces& places, NodeId scope, NodeId keyboard,
                                                  const CapturedBars& captured);

}  // namespace phrase
}  // namespace vesk
