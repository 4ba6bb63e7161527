// Scenes: firing one (every action becomes a launch of the session, nothing in the document
// changes), capturing what plays now, the authoring commands (each one undo entry), and the two
// questions the scene chips ask every frame.

#include <fmt/format.h>

#include "arming.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_engine/edit/labels.hpp"
#include "vesk_engine/edit/overlay.hpp"

namespace vesk::editor {

namespace {

using dorvek::serial::debug_str;

// The name as the edit layer will store it (trimmed), or as given when it will refuse it.
std::string stored_scene_name(std::string_view name) {
  auto accepted = scene_name(name);
  return accepted ? std::move(*accepted) : std::string(name);
}

}  // namespace

// ---- Firing ---------------------------------------------------------------------------------

TextResult Editor::fire_scene(std::string_view name, std::optional<LaunchQuantize> quantize) {
  // A given quantize replaces the one stored in each action; without it each action keeps its own.
  // Refusals are only returned, not shown as a status, so the caller decides what to do with them,
  // while success is both emitted and returned.
  const Document& doc = builder.doc();
  const auto found = doc.scene(name);
  if (!found) return dorvek::unexpected(no_scene_line(doc, name));
  const std::string quoted = debug_str(name);
  const Scene& scene = *found->second;
  if (scene.actions.empty()) return dorvek::unexpected(fmt::format("scene {} holds no actions — re-capture it", quoted));

  // Firing changes no document, so the scene and its blocks stay where they are while it arms.
  size_t armed = 0;
  size_t missed = 0;
  Launch action;
  for (const Launch& stored : scene.actions) {
    // Targets that are not blocks are passed over and do not count as missed.
    if (stored.target.kind != LaunchTarget::Kind::Node) continue;
    const NodeId block = stored.target.node;
    if (!doc.node(block)) {
      ++missed;
      continue;
    }
    // Works on a copy, so the quantize override never reaches the stored scene.
    action = stored;
    if (quantize) action.quantize = *quantize;
    if (action.state.kind == LaunchState::Kind::Pattern) {
      // One pattern action may stand for several member blocks, so armed can exceed the number of
      // actions. If no member comes back, the action counts as one miss.
      const auto members = doc.banked_members(block, action.state.pattern);
      if (members.empty()) {
        ++missed;
        continue;
      }
      armed += arming::patterns(*this, members, action);
    } else {
      arming::mute(*this, block, action);
      ++armed;
    }
  }
  // A partly outdated scene still fires and reports its misses below; it is refused only when not
  // a single launch was armed.
  if (armed == 0)
    return dorvek::unexpected(
        fmt::format("scene {} names only blocks this patch no longer has — re-capture it", quoted));

  std::string text;
  // The armed count is shown only when the stored quantizes were used. With an override the line
  // gives the scene's name alone if it is immediate, or else what it waits for. Two armed launches
  // read "(2 launches armed)".
  if (!quantize) text = fmt::format("scene {} ({} launch{} armed)", quoted, armed, armed == 1 ? "" : "es");
  else if (arming::immediate(*quantize)) text = fmt::format("scene {}", quoted);
  else text = fmt::format("scene {} on the next {}", quoted, quantize->spell());
  if (missed > 0)
    text += fmt::format(" — {} action{} named deleted blocks and did nothing", missed, missed == 1 ? "" : "s");
  emit(EditorEvent::Status{text});
  return text;
}

// An index past the last scene does nothing. The name is copied out, so the call does not depend
// on the scene list's storage.
void Editor::fire_scene_slot(size_t index) {
  const std::vector<Scene>& scenes = builder.doc().scenes;
  if (index >= scenes.size()) return;
  const std::string name = scenes[index].name;
  (void)fire_scene(name, std::nullopt);  // a refused slot fire shows nothing
}

// ---- Capture and authoring ------------------------------------------------------------------

TextResult Editor::capture_scene(std::string_view name) {
  // Records the session's mutes and patterns on top of the document, so it stores what plays now
  // and not just what the document says.
  std::vector<Launch> actions = capture_actions(builder.doc(), session_mutes, session_patterns);
  if (actions.empty()) return dorvek::unexpected(std::string("nothing to capture — this patch has no blocks"));

  // The same trimmed name goes into the undo label, the command and the status, so all three
  // agree.
  const std::string trimmed = stored_scene_name(name);
  const NodeId scope = current_scope();
  // The command runs in the current scope. A refusal by the edit layer is both emitted and
  // returned, unlike the empty capture above, which is only returned.
  const ApplyResult stored = builder.transact_provenanced(
      builder.author(), fmt::format("scene {}", trimmed), std::nullopt, [&](GraphBuilder& g) {
        return g.apply_in(scope, cmd::SetScene{trimmed, std::move(actions)});
      });
  if (!stored) {
    std::string refusal = stored.error().text();
    emit(EditorEvent::Status{refusal});
    return dorvek::unexpected(std::move(refusal));
  }
  std::string text = fmt::format("captured scene {}", debug_str(trimmed));
  emit(EditorEvent::Status{text});
  return text;
}

// Shared by the edit, rename, move and delete commands. The caller words the success line
// beforehand; it is shown only if the command is accepted, and otherwise the refusal takes its
// place. Either way the text emitted is also the text returned.
TextResult Editor::apply_scene_edit(const EditCommand& command, std::string status) {
  const ApplyResult applied = builder.apply(command);
  if (!applied) {
    std::string refusal = applied.error().text();
    emit(EditorEvent::Status{refusal});
    return dorvek::unexpected(std::move(refusal));
  }
  emit(EditorEvent::Status{status});
  return status;
}

// The command gets the name as given and leaves the trimming to the edit layer; only the status
// line uses the stored form.
TextResult Editor::set_scene_actions(std::string_view name, std::vector<Launch> actions) {
  std::string text = fmt::format("scene {} edited", debug_str(stored_scene_name(name)));
  return apply_scene_edit(cmd::SetScene{std::string(name), std::move(actions)}, std::move(text));
}

// The new name is shown as it will be stored, so renaming to " b " reports "b". The old name is
// quoted as given.
TextResult Editor::rename_scene(std::string_view from, std::string_view to) {
  std::string text = fmt::format("renamed scene {} to {}", debug_str(from), debug_str(stored_scene_name(to)));
  return apply_scene_edit(cmd::RenameScene{std::string(from), std::string(to)}, std::move(text));
}

TextResult Editor::move_scene(std::string_view name, uint64_t index) {
  return apply_scene_edit(cmd::MoveScene{std::string(name), index}, fmt::format("moved scene {}", debug_str(name)));
}

TextResult Editor::delete_scene(std::string_view name) {
  return apply_scene_edit(cmd::RemoveScene{std::string(name)}, fmt::format("deleted scene {}", debug_str(name)));
}

// ---- What the chips show --------------------------------------------------------------------

bool Editor::scene_is_active(const Scene& scene) const {
  // Compares the scene with the session's mutes and patterns, the same state capture_scene reads.
  return scene_active(builder.doc(), scene, session_mutes, session_patterns);
}

// True as soon as one action of the scene is found waiting, so a scene that has partly landed
// still counts as pending. It looks only at the pending maps and never at what already plays.
bool Editor::scene_is_pending(const Scene& scene) const {
  const Document& doc = builder.doc();
  for (const Launch& action : scene.actions) {
    if (action.target.kind != LaunchTarget::Kind::Node) continue;
    const NodeId block = action.target.node;
    if (action.state.kind == LaunchState::Kind::Pattern) {
      for (const auto& [member, slot] : doc.banked_members(block, action.state.pattern)) {
        // The member must be waiting for this very slot; a wait for another pattern does not
        // belong to this scene.
        const auto waiting = pending_patterns.find(member);
        if (waiting != pending_patterns.end() && waiting->second == slot) return true;
      }
      continue;
    }
    // The map's value is the mute state to come: true means the block will be muted. An Off action
    // therefore matches true and an On action matches false, so a block waiting to be unmuted does
    // not light a scene that turns it off.
    const auto waiting = pending_mutes.find(block);
    if (waiting == pending_mutes.end()) continue;
    switch (action.state.kind) {
      case LaunchState::Kind::Off:
        if (waiting->second) return true;
        break;
      case LaunchState::Kind::On:
        if (!waiting->second) return true;
        break;
      default: return true;  // a toggle waits whichever way it goes
    }
  }
  return false;
}

}  // namespace vesk::editor
