/*
 * Works out which blocks are muted and which patterns play when overlays of live changes are laid
 * over the stored document, and compares or captures that state for scenes. An overlay entry wins,
 * and the document's own value stands in where there is none. The scene check and the capture both
 * get their state through the two single-block lookups, so they agree on what is current. Nothing
 * here changes the document or the overlays.
 */
#include "vesk_engine/edit/overlay.hpp"

namespace vesk {

std::optional<bool> overlay_muted(const Document& doc, const MuteOverlay& mutes, NodeId block) {
  const NodeRecord* record = doc.node(block);
  // An unknown block gives no answer even if the overlay still has an entry for it.
  if (!record) return std::nullopt;
  const auto entry = mutes.find(block);
  return entry != mutes.end() ? entry->second : record->muted;
}

std::optional<uint32_t> overlay_pattern(const Document& doc, const PatternOverlay& patterns, NodeId block) {
  const NodeRecord* record = doc.node(block);
  // An empty pattern name marks a block without a bank, which has no pattern to report. An
  // overlay's slot is returned as it stands, without a check that the bank contains it.
  if (!record || record->pattern_name.empty()) return std::nullopt;
  const auto entry = patterns.find(block);
  return entry != patterns.end() ? entry->second : record->pattern;
}

std::vector<std::pair<NodeId, std::string>> muted_blocks(const Document& doc, const MuteOverlay& mutes) {
  std::vector<std::pair<NodeId, std::string>> out;
  for (const auto& [id, record] : doc.nodes) {
    const auto entry = mutes.find(id);
    if (entry != mutes.end() ? entry->second : record.muted) out.emplace_back(id, record.name);
  }
  return out;
}

// True only if every action already matches the current state. An empty scene is never active, and
// neither is one with a toggle, which names no state to compare with.
bool scene_active(const Document& doc, const Scene& scene, const MuteOverlay& mutes, const PatternOverlay& patterns) {
  if (scene.actions.empty()) return false;
  for (const Launch& action : scene.actions) {
    if (action.target.kind != LaunchTarget::Kind::Node) return false;
    const NodeId block = action.target.node;
    switch (action.state.kind) {
      case LaunchState::Kind::On:
        // Compared as optionals, so a block that no longer exists equals neither true nor false
        // and fails both On and Off.
        if (overlay_muted(doc, mutes, block) != std::optional<bool>(false)) return false;
        break;
      case LaunchState::Kind::Off:
        if (overlay_muted(doc, mutes, block) != std::optional<bool>(true)) return false;
        break;
      case LaunchState::Kind::Toggle: return false;
      case LaunchState::Kind::Pattern: {
        const auto members = doc.banked_members(block, action.state.pattern);
        if (members.empty()) return false;
        // A pattern name can resolve to several members, each with its own slot, and all of them
        // must be playing theirs.
        for (const auto& [member, slot] : members)
          if (overlay_pattern(doc, patterns, member) != std::optional<uint32_t>(slot)) return false;
        break;
      }
    }
  }
  return true;
}

std::vector<Launch> capture_actions(const Document& doc, const MuteOverlay& mutes, const PatternOverlay& patterns) {
  std::vector<Launch> actions;
  for (const auto& [id, record] : doc.nodes) {
    // Mutes are captured only for blocks directly on the root grid. The pattern pass below covers
    // nodes at any depth.
    if (id == kRootId || record.owner != kRootId) continue;
    Launch action = Launch::off(id);
    if (!overlay_muted(doc, mutes, id).value_or(false)) action.state = LaunchState::on();
    actions.push_back(std::move(action));
  }
  for (const auto& [id, record] : doc.nodes) {
    const auto slot = overlay_pattern(doc, patterns, id);
    if (!slot) continue;
    // A slot the bank has no name for is left out, because a launch selects its pattern by name.
    const auto pattern = record.pattern_name_of(*slot);
    if (!pattern) continue;
    actions.push_back(Launch{LaunchTarget::of_node(id), LaunchState::select(std::string(*pattern)),
                             LaunchQuantize::bars(1), false});
  }
  return actions;
}

}  // namespace vesk
