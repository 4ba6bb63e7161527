// Scene and morph commands: storing, renaming, deleting and moving scenes, storing a morph end
// and choosing the macro that sweeps the morph. Every command tests before its first change.

#include <algorithm>

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/labels.hpp"
#include "vesk_engine/edit/morph.hpp"
#include "vesk_engine/edit/scenes.hpp"

namespace vesk {

namespace {

ApplyError scene_error(std::string text) { return ApplyError{ApplyError::Scene{std::move(text)}}; }

// The first refusal of one launch, or nothing.
std::optional<ApplyError> check_action(const Document& doc, const Launch& action) {
  using dorvek::serial::debug_str;
  // The kind is settled before target.node is read below, so tags and scenes never get as far as
  // the node lookup.
  switch (action.target.kind) {
    case LaunchTarget::Kind::Tag:
      return scene_error(fmt::format("a scene action targets a node, not a tag ({}) — nothing consumes tags",
                                     debug_str(action.target.name)));
    case LaunchTarget::Kind::Scene:
      return scene_error(fmt::format("a scene cannot contain another scene ({}) — scenes do not nest",
                                     debug_str(action.target.name)));
    case LaunchTarget::Kind::Node: break;
  }
  const NodeId id = action.target.node;
  if (id == kRootId)
    return scene_error(
        "a scene never names the root — a root mute is transport state, not something a patch can be authored "
        "into");
  const NodeRecord* record = doc.node(id);
  if (!record) return scene_error("a scene action names no node: " + id.text());
  // A pattern launch needs its slot to exist on the target node. The text of the pattern error is
  // wrapped again as a scene error, so every refusal here has the same type.
  if (action.state.kind == LaunchState::Kind::Pattern && !record->pattern_slot_of(action.state.pattern)) {
    ApplyError missing = no_pattern(*record, action.state.pattern);
    return scene_error(missing.text());
  }
  if (action.state.kind == LaunchState::Kind::Toggle)
    return scene_error(
        "a scene stores on/off, never toggle — a toggle resolves against whatever was playing when you hit it, so "
        "the same scene would land differently every time");
  return std::nullopt;
}

}  // namespace

// Tests the count first, then reports the first bad action in list order. An empty list passes.
std::optional<ApplyError> check_scene_actions(const Document& doc, std::span<const Launch> actions) {
  if (actions.size() > kMaxSceneActions)
    return scene_error(fmt::format("a scene holds at most {} actions (the armed queue's whole capacity), got {}",
                                   kMaxSceneActions, actions.size()));
  for (const Launch& action : actions)
    if (auto e = check_action(doc, action)) return e;
  return std::nullopt;
}

// Commands read through doc() and call exclusive() only once nothing can be refused any more, so a
// failed command leaves the document as it was. A new command should keep that order.
ApplyResult GraphBuilder::apply_scene_command(const EditCommand& command) {
  auto fail = [](ApplyError e) -> ApplyResult { return dorvek::unexpected(std::move(e)); };
  const Applied done{Applied::Done{}};

  if (const auto* c = std::get_if<cmd::SetScene>(&command)) {
    // From here on the name returned by scene_name is used, for the lookup and for storing, not
    // the raw text of the command.
    auto name = scene_name(c->name);
    if (!name) return fail(std::move(name.error()));
    if (auto e = check_scene_actions(doc(), c->actions)) return fail(std::move(*e));
    const auto existing = doc().scene(*name);
    Scene scene{*name, c->actions};
    Document& d = exclusive();
    // An existing name is replaced at its own index, so the scene keeps its place; a new one goes
    // to the end.
    if (existing) d.replace_scene(existing->first, std::move(scene));
    else d.insert_scene(d.scenes.size(), std::move(scene));
    return done;
  }

  if (const auto* c = std::get_if<cmd::RenameScene>(&command)) {
    auto to = scene_name(c->to);
    if (!to) return fail(std::move(to.error()));
    const auto from = doc().scene(c->from);
    if (!from) return fail(no_scene(doc(), c->from));
    // Must come before the clash test, which would otherwise find the scene itself and refuse
    // renaming it to its own name.
    if (c->from == *to) return done;
    if (doc().scene(*to))
      return fail(scene_error(
          fmt::format("this patch already has a scene named {}", dorvek::serial::debug_str(*to))));
    // Copies the actions while from still refers to the unchanged document; the replacement keeps
    // the index.
    Scene renamed{*to, from->second->actions};
    exclusive().replace_scene(from->first, std::move(renamed));
    return done;
  }

  if (const auto* c = std::get_if<cmd::RemoveScene>(&command)) {
    const auto found = doc().scene(c->name);
    if (!found) return fail(no_scene(doc(), c->name));
    exclusive().remove_scene(found->first);
    return done;
  }

  if (const auto* c = std::get_if<cmd::MoveScene>(&command)) {
    const auto found = doc().scene(c->name);
    if (!found) return fail(no_scene(doc(), c->name));
    // Can't wrap below zero, because a scene was just found.
    const size_t last = doc().scenes.size() - 1;
    // An index past the end means the last place, not an error.
    const size_t target = c->index > last ? last : static_cast<size_t>(c->index);
    if (target == found->first) return done;
    Document& d = exclusive();
    // The target counts in the list after the removal, which is also the final index: moving A to
    // 2 in A, B, C, D first leaves B, C, D and then gives B, C, A, D.
    auto moved = d.remove_scene(found->first);
    DORVEK_ASSERT(moved.has_value(), "scene just found");
    d.insert_scene(target, std::move(*moved));
    return done;
  }

  if (const auto* c = std::get_if<cmd::SetMorphEnd>(&command)) {
    // One check and one setter serve whichever end the command names.
    if (auto e = check_morph_values(doc(), *registry_, c->values)) return fail(std::move(*e));
    exclusive().set_morph_end(c->end, c->values);
    return done;
  }

  if (const auto* c = std::get_if<cmd::AssignMorph>(&command)) {
    // Only a given slot is range-tested; an empty one is passed on as it is. The test is what lets
    // the assertion below hold.
    if (c->slot && *c->slot >= kMacroSlots)
      return fail(ApplyError{ApplyError::Morph{
          fmt::format("the macro bank has slots 0-{}, got {}", kMacroSlots - 1, unsigned{*c->slot})}});
    const auto set = exclusive().set_morph_slot(c->slot);
    DORVEK_ASSERT(set.has_value(), "slot in range");
    return done;
  }

  // Reached only when the caller routes a command of some other kind here, which is a programming
  // error rather than a refusal.
  dorvek::fatal("a scene or morph command");
}

}  // namespace vesk
