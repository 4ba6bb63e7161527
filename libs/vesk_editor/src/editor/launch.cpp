/*
 * Carries out launches, which change mutes and patterns in a session overlay and leave the
 * document alone. Editor::launch checks the request against the document, then the arming helpers
 * emit the event and, for an immediate launch, write the overlay at once. A quantised launch
 * leaves the overlay as it was. Effective state is read through overlay and document together, and
 * align_session_pattern can later move a pattern choice into the document.
 */
#include "vesk_editor/editor/launch.hpp"

#include <fmt/format.h>

#include "arming.hpp"
#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_engine/edit/overlay.hpp"

namespace vesk::editor {

// Steps through immediate, 1 bar, 2 bars, 4 bars and back to immediate. A value outside that
// cycle, such as 3 bars, also goes to immediate.
LaunchQuantize next_launch_quantize(const LaunchQuantize& quantize) {
  if (arming::immediate(quantize)) return LaunchQuantize::bars(1);
  if (const auto* bar = std::get_if<LaunchQuantize::Bar>(&quantize.value)) {
    if (bar->count == 1) return LaunchQuantize::bars(2);
    if (bar->count == 2) return LaunchQuantize::bars(4);
  }
  return LaunchQuantize::immediate();
}

LaunchAction launch_action(LaunchState::Kind state) {
  switch (state) {
    case LaunchState::Kind::On: return LaunchAction::On;
    case LaunchState::Kind::Off: return LaunchAction::Off;
    case LaunchState::Kind::Toggle: return LaunchAction::Toggle;
    case LaunchState::Kind::Pattern: return LaunchAction::Pattern;
  }
  dorvek::fatal("unknown launch state");
}

namespace arming {

bool mute(Editor& editor, NodeId block, const Launch& request) {
  bool muted = false;
  switch (request.state.kind) {
    case LaunchState::Kind::On: muted = false; break;
    case LaunchState::Kind::Off: muted = true; break;
    // Toggle flips what is in effect, not the document's flag: a block muted in the document but
    // unmuted in the session becomes muted. A block with no known state counts as unmuted, so it
    // is muted.
    case LaunchState::Kind::Toggle: muted = !editor.effective_muted(block).value_or(false); break;
    case LaunchState::Kind::Pattern: dorvek::fatal("a pattern launch is not a mute");
  }
  if (immediate(request.quantize)) editor.session_mutes[block] = muted;
  editor.emit(EditorEvent::LaunchPattern{request.quantize, request.state, LaunchTarget::of_node(block),
                                         request.from_top, launch_action(request.state.kind), 0, muted});
  return muted;
}

// Each member comes with its own slot number, since the same pattern may sit in different slots on
// different blocks.
size_t patterns(Editor& editor, std::span<const std::pair<NodeId, uint32_t>> members, const Launch& request) {
  const bool now = immediate(request.quantize);
  for (const auto& [member, slot] : members) {
    if (now) editor.session_patterns[member] = slot;
    editor.emit(EditorEvent::LaunchPattern{request.quantize, request.state, LaunchTarget::of_node(member),
                                           request.from_top, LaunchAction::Pattern, slot, false});
  }
  return members.size();
}

}  // namespace arming

// ---- Effective state ------------------------------------------------------------------------

std::optional<bool> Editor::effective_muted(NodeId block) const {
  return overlay_muted(builder.doc(), session_mutes, block);
}

std::optional<uint32_t> Editor::effective_pattern(NodeId block) const {
  return overlay_pattern(builder.doc(), session_patterns, block);
}

std::vector<std::pair<NodeId, bool>> Editor::session_mute_states() const {
  return {session_mutes.begin(), session_mutes.end()};
}

std::vector<std::pair<NodeId, uint32_t>> Editor::session_pattern_states() const {
  return {session_patterns.begin(), session_patterns.end()};
}

std::vector<std::pair<NodeId, std::string>> Editor::muted_now() const {
  return muted_blocks(builder.doc(), session_mutes);
}

// ---- The mute quantise ----------------------------------------------------------------------

void Editor::launch_cell(const LaunchCellDraw& draw) {
  // With an immediate quantise there is nothing to wait for, so the cell is not drawn.
  if (arming::immediate(launch_quantize)) return;
  // The view carries the address of the editor's entry, so the callback can change that state in
  // place.
  LaunchCellAnswer answer = draw(LaunchCellView{launch_quantize, pending_mutes.size(), beats_per_bar, &entry});
  if (answer.quantize) launch_quantize = std::move(*answer.quantize);
  if (answer.status) emit(EditorEvent::Status{std::move(*answer.status)});
}

void Editor::cycle_launch_quantize() {
  launch_quantize = next_launch_quantize(launch_quantize);
  emit(EditorEvent::Status{arming::immediate(launch_quantize)
                               ? std::string("mute takes effect now")
                               : fmt::format("mute takes effect on the next {}", launch_quantize.spell())});
}

// ---- The overlay meets the document ---------------------------------------------------------

void Editor::align_session_pattern(NodeId block) {
  const auto entry = session_patterns.find(block);
  if (entry == session_patterns.end()) return;
  const uint32_t slot = entry->second;
  const NodeRecord* record = builder.doc().node(block);
  if (!record) return;
  // The overlay entry is redundant once the document plays the same slot, and has no meaning on a
  // block without a bank.
  if (record->pattern_name.empty() || record->pattern == slot) {
    session_patterns.erase(entry);
    return;
  }
  const auto name = record->pattern_name_of(slot);
  // A slot without a name, or a block without an owner, cannot be expressed as an edit, so the
  // overlay entry stays.
  if (!name || !record->owner) return;
  const NodeId owner = *record->owner;
  const EditCommand select = cmd::SelectPattern{block, std::string(*name)};
  // The entry goes only if the edit succeeded; a refused edit leaves the session's choice in
  // force. Erasing by key avoids relying on the iterator found before the edit.
  if (builder.apply_in(owner, select).has_value()) session_patterns.erase(block);
}

// ---- One launch -----------------------------------------------------------------------------

TextResult Editor::launch(Launch request) {
  // A scene launch passes on just its name and quantise; the requested state and from_top are not
  // used.
  switch (request.target.kind) {
    case LaunchTarget::Kind::Tag:
      return dorvek::unexpected(std::string("nothing consumes a tag launch — name a node or a scene"));
    case LaunchTarget::Kind::Scene: return fire_scene(request.target.name, request.quantize);
    case LaunchTarget::Kind::Node: break;
  }
  const NodeId block = request.target.node;
  const NodeRecord* record = builder.doc().node(block);
  if (!record) return dorvek::unexpected(fmt::format("no node {} in this patch", block.text()));
  const std::string name = record->name;

  std::string text;
  if (request.state.kind == LaunchState::Kind::Pattern) {
    const std::string& pattern = request.state.pattern;
    const auto members = builder.doc().banked_members(block, pattern);
    // Checked before arming, so an unknown pattern returns an error with no event sent and no
    // overlay change.
    if (members.empty())
      return dorvek::unexpected(fmt::format("no pattern {} on {}", dorvek::serial::debug_str(pattern), name));
    arming::patterns(*this, members, request);
    text = arming::immediate(request.quantize)
               ? fmt::format("{} → pattern {}", name, pattern)
               : fmt::format("{} → pattern {} on the next {}", name, pattern, request.quantize.spell());
  } else {
    const bool muted = arming::mute(*this, block, request);
    text = *mute_line(std::span<const std::string>(&name, 1), muted, request.quantize);
  }
  emit(EditorEvent::Status{text});
  return text;
}

}  // namespace vesk::editor
