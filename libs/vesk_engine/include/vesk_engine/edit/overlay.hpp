#pragma once
// The session overlay: the mutes and pattern selections that launches have settled over a
// document's authored flags, by block. Launches never write the document, so what a block plays is
// its overlay entry when it has one, else the document's `muted` flag and selected pattern (only a
// block with a bank has a pattern). Entries may outlive their block: every reader here checks that
// the block exists.
//
// The editor keeps one overlay (its launch strip), the agent edit service another while no editor
// runs; both read it, decide whether a scene plays now and capture a scene through these, so the
// two settings answer alike. Pure: nothing here changes the document or the overlay.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_contract/launch.hpp"

namespace vesk {

using MuteOverlay = std::map<NodeId, bool>;
using PatternOverlay = std::map<NodeId, uint32_t>;

// Whether the block plays muted now; nothing for a block the document does not hold.
std::optional<bool> overlay_muted(const Document& doc, const MuteOverlay& mutes, NodeId block);
// The pattern slot the block plays now; nothing for a missing block or one without a bank.
std::optional<uint32_t> overlay_pattern(const Document& doc, const PatternOverlay& patterns, NodeId block);
// Every block that plays muted now, with its display name, in block order.
std::vector<std::pair<NodeId, std::string>> muted_blocks(const Document& doc, const MuteOverlay& mutes);

// Whether every action of the scene holds now: an `On` needs its block playing, an `Off` muted, a
// pattern every banked member of its block on that pattern's slot. An empty scene, a toggle, a
// target that is not a node and a block that is gone never hold.
bool scene_active(const Document& doc, const Scene& scene, const MuteOverlay& mutes, const PatternOverlay& patterns);

// What a capture stores: one `On`/`Off` per top-level block (the root left out) in block order,
// then one pattern selection per banked block at any depth whose playing slot has a name, in block
// order; every action on the next bar, none from the top. Empty for a patch with no blocks.
std::vector<Launch> capture_actions(const Document& doc, const MuteOverlay& mutes, const PatternOverlay& patterns);

}  // namespace vesk
