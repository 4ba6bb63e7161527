// Launches, the session overlay and scenes: the live road through the editor's launch strip, the
// offline road over the service's own launch state.

#include "vesk_agent/launches.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "dorvek_serial/text.hpp"
#include "vesk_agent/quantize.hpp"
#include "vesk_agent/resolve.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/edit/labels.hpp"
#include "vesk_engine/edit/overlay.hpp"

namespace vesk::agent {

using dorvek::serial::debug_str;

namespace {

// Chooses between the two outcomes in offline_arm: an immediate launch is written into the overlay
// at once, any other waits in the list of armed launches.
bool immediate(const LaunchQuantize& quantize) {
  return std::holds_alternative<LaunchQuantize::Immediate>(quantize.value);
}

// Toggle leaves the switch and shares the last return, so a value outside the enumerators also
// becomes a toggle. Nothing is refused here: a caller that must not accept a toggle has to rely on
// a later check.
LaunchState state_of(api::LaunchStateArg state) {
  switch (state) {
    case api::LaunchStateArg::On: return LaunchState::on();
    case api::LaunchStateArg::Off: return LaunchState::off();
    case api::LaunchStateArg::Toggle: break;
  }
  return LaunchState::toggle();
}

// A grid given to a launch or a fire, tested against the bar of the transport in use.
Served<LaunchQuantize> launch_grid(const GridService& service, std::string_view text) {
  auto grid = read_launch_grid(text, service.transport_in_use()->bar_beats());
  if (!grid) return fail(std::move(grid.error()));
  return std::move(*grid);
}

// An id the document no longer holds gives an empty name instead of an error, so a row that names
// a removed block can still be listed.
std::string name_of(const Document& doc, NodeId id) {
  const NodeRecord* record = doc.node(id);
  return record ? record->name : std::string();
}

// The kind is tested before `node` is read, so a launch aimed at anything but a node never matches
// and is left alone by the erasures in offline_arm.
bool is_node(const Launch& launch, NodeId block) {
  return launch.target.kind == LaunchTarget::Kind::Node && launch.target.node == block;
}

// The banked blocks whose session slot differs from the document's selection and has a name.
std::vector<api::PatternOverrideView> pattern_overrides(const Document& doc,
                                                        const std::vector<std::pair<NodeId, uint32_t>>& states) {
  std::vector<api::PatternOverrideView> out;
  for (const auto& [id, slot] : states) {
    const NodeRecord* record = doc.node(id);
    // Where session and document agree there is nothing to report: with the document on slot 2, a
    // session entry of 2 is skipped, while an entry of 3 gives a row if slot 3 has a name. A block
    // with an empty pattern_name is skipped whatever its slot.
    if (!record || record->pattern_name.empty() || record->pattern == slot) continue;
    const auto pattern = record->pattern_name_of(slot);
    if (!pattern) continue;
    out.push_back(api::PatternOverrideView{id.text(), record->name, std::string(*pattern)});
  }
  return out;
}

// `active` is passed in because the two roads judge it differently: the editor asks its own
// session, the offline road compares the scene with the service's maps.
api::SceneView scene_view(const Scene& scene, const Document& doc, bool active) {
  api::SceneView view;
  view.name = scene.name;
  view.active = active;
  view.actions.reserve(scene.actions.size());
  for (const Launch& action : scene.actions) {
    api::SceneActionView a;
    // An action with another kind of target keeps its row with `node` and `name` unset, so the
    // rows of the view still match the scene's actions one to one.
    if (action.target.kind == LaunchTarget::Kind::Node) {
      a.node = action.target.node.text();
      a.name = name_of(doc, action.target.node);
    }
    a.state = std::string(LaunchState::name(action.state.kind));
    // Set for a pattern action alone; for the other kinds the field stays as constructed, which
    // tells a reader of the view that `state` says it all.
    if (action.state.kind == LaunchState::Kind::Pattern) a.pattern = action.state.pattern;
    a.quantize = action.quantize.spell();
    a.from_top = action.from_top;
    view.actions.push_back(std::move(a));
  }
  return view;
}

// One scene command at the top level, as one transaction; the edit layer's refusal unprefixed.
Served<api::ScenesView> scene_command(GridService& service, std::string label, const EditCommand& command) {
  // The view is built after the transaction has returned, so the reply shows the scenes as the
  // edit left them. A refused command returns before that, with the error text alone.
  const ApplyResult applied = service.transact_command(std::move(label), kRootId, command);
  if (!applied) return fail(applied.error().text());
  return scenes_view(service);
}

}  // namespace

// ---- Launches -------------------------------------------------------------------------------

Served<api::LaunchesView> launch(GridService& service, std::string_view node,
                                 std::optional<api::LaunchStateArg> state, const std::optional<std::string>& pattern,
                                 const std::optional<std::string>& quantize, bool from_top) {
  // Past these two checks exactly one of `state` and `pattern` is present. The next line depends
  // on it: when `state` is absent it dereferences `pattern` without another test.
  if (!state && !pattern) return fail("give `state` (on/off/toggle) or `pattern` (a name)");
  if (state && pattern) return fail("give `state` or `pattern`, not both \u2014 a launch says one thing");
  LaunchState what = state ? state_of(*state) : LaunchState::select(*pattern);
  LaunchQuantize grid;
  if (quantize) {
    auto given = launch_grid(service, *quantize);
    if (!given) return dorvek::unexpected(std::move(given.error()));
    grid = std::move(*given);
  } else {
    // With no `quantize` given, the grid in force is put into the request, so both roads receive a
    // concrete grid and neither has to look up a default.
    grid = service.effective_launch_quantize();
  }
  NodeId block;
  {
    // The guard lives for this scope only, and nothing but the block's id leaves it. It must be
    // released before the launch is carried out, because offline_arm asks the host for the
    // document again.
    const std::unique_ptr<DocGuard> guard = service.host().document();
    auto resolved = resolve_block(guard->doc(), node);
    if (!resolved) return fail(std::move(resolved.error()));
    block = *resolved;
  }
  const Launch request{LaunchTarget::of_node(block), std::move(what), std::move(grid), from_top};

  std::optional<editor::TextResult> answered;
  // Two answers are kept apart: with_editor tells whether an editor took the call, `answered` what
  // that editor said. An editor that refuses ends the call with its error and does not fall back
  // to the offline road, which runs only when with_editor answers false.
  if (service.host().with_editor([&](editor::Editor& e) { answered = e.launch(request); })) {
    if (answered && !*answered) return fail(std::move(answered->error()));
  } else if (auto armed = offline_arm(service, request); !armed) {
    return dorvek::unexpected(std::move(armed.error()));
  }
  return launches_view(service);
}

// Carries out one launch on the service's own state. On, off and toggle end in `muted`, a pattern
// in `patterns`; with a grid that is not immediate the launch is put in `launches` instead.
// Earlier waiting launches of the same sort for the same block are erased first, so the newest
// wins. A target that is not a node succeeds without any effect. The document guard is taken in
// here, so callers must not hold one.
Served<dorvek::Ok> offline_arm(GridService& service, const Launch& launch) {
  if (launch.target.kind != LaunchTarget::Kind::Node) return dorvek::ok;
  OfflineLaunches& offline = service.offline_launches;
  const NodeId block = launch.target.node;
  const bool now = immediate(launch.quantize);

  if (launch.state.kind != LaunchState::Kind::Pattern) {
    // A waiting mute and a waiting pattern switch of one block coexist; a new mute replaces the old.
    std::erase_if(offline.launches, [&](const Launch& armed) {
      return is_node(armed, block) && armed.state.kind != LaunchState::Kind::Pattern;
    });
    // The erasure above has run in either case, so an immediate mute also cancels one that was
    // still waiting and would otherwise land later and undo it.
    if (!now) {
      offline.launches.push_back(launch);
      return dorvek::ok;
    }
    // The overlay stores mutes, so the sense is turned round: Off gives true and On gives false.
    // Toggle starts as false here and is settled just below.
    bool muted = launch.state.kind == LaunchState::Kind::Off;
    if (launch.state.kind == LaunchState::Kind::Toggle) {
      const std::unique_ptr<DocGuard> guard = service.host().document();
      // A toggle is turned into a fixed value at this moment, because the overlay holds plain
      // booleans. When overlay_muted has no answer the block counts as not muted, so toggling it
      // gives !false and mutes it.
      muted = !overlay_muted(guard->doc(), offline.muted, block).value_or(false);
    }
    offline.muted[block] = muted;
    return dorvek::ok;
  }

  // A pattern name given for one block may stand for several banked blocks, each with its own
  // slot. The pairs are copied out under the guard, which is gone again before the offline state
  // is changed.
  std::vector<std::pair<NodeId, uint32_t>> members;
  {
    const std::unique_ptr<DocGuard> guard = service.host().document();
    members = guard->doc().banked_members(block, launch.state.pattern);
  }
  // Checked before the loop, so an unknown pattern name leaves the waiting launches and the
  // overlay as they were.
  if (members.empty()) return fail("no pattern " + debug_str(launch.state.pattern) + " on that block");
  for (const auto& [member, slot] : members) {
    // Only a waiting pattern switch of this member is replaced; a mute waiting on the same member
    // stays armed.
    std::erase_if(offline.launches, [&](const Launch& armed) {
      return is_node(armed, member) && armed.state.kind == LaunchState::Kind::Pattern;
    });
    // An immediate switch stores the slot, a waiting one keeps the pattern's name and is
    // retargeted to the member. If the members are A with slot 1 and B with slot 2, the immediate
    // case sets patterns[A] to 1 and patterns[B] to 2, and the waiting case adds two launches.
    if (now) offline.patterns[member] = slot;
    else offline.launches.push_back(Launch{LaunchTarget::of_node(member), launch.state, launch.quantize, launch.from_top});
  }
  return dorvek::ok;
}

api::LaunchesView launches_view(const GridService& service) {
  api::LaunchesView view;
  // Asked before the editor is locked: the host's launch grid takes the editor's lock itself.
  view.launch_quantize = service.effective_launch_quantize().spell();

  // The callback fills the whole view while the editor is held. If with_editor answers false, the
  // same view, with its grid already set, is filled from the offline state further down.
  const bool live = service.host().with_editor([&](editor::Editor& e) {
    const Document& doc = e.builder.doc();
    for (const auto& [id, muted] : e.pending_mutes)
      view.armed.push_back(api::ArmedLaunchView{id.text(), name_of(doc, id), muted, std::nullopt});
    for (const auto& [id, slot] : e.pending_patterns) {
      // A pending switch is listed even if its block or the name of its slot is gone: the name is
      // then empty, or the pattern absent. `muted` is false here and says nothing about the
      // block's present mute.
      const NodeRecord* record = doc.node(id);
      std::optional<std::string> pattern;
      if (record)
        if (const auto name = record->pattern_name_of(slot)) pattern = std::string(*name);
      view.armed.push_back(api::ArmedLaunchView{id.text(), record ? record->name : std::string(), false, pattern});
    }
    for (auto& [id, name] : e.muted_now()) view.muted.push_back(api::BlockRefView{id.text(), std::move(name)});
    view.patterns = pattern_overrides(doc, e.session_pattern_states());
  });
  if (live) return view;

  const OfflineLaunches& offline = service.offline_launches;
  const std::unique_ptr<DocGuard> guard = service.host().document();
  const Document& doc = guard->doc();
  for (const Launch& armed : offline.launches) {
    if (armed.target.kind != LaunchTarget::Kind::Node) continue;
    const NodeRecord* record = doc.node(armed.target.node);
    // Unlike the live listing above, a waiting launch whose block has left the document is passed
    // over.
    if (!record) continue;
    api::ArmedLaunchView a{armed.target.node.text(), record->name, false, std::nullopt};
    switch (armed.state.kind) {
      case LaunchState::Kind::On: break;
      case LaunchState::Kind::Off: a.muted = true; break;
      // A waiting toggle is shown as the state it would bring about now: a block that is muted is
      // listed with `muted` false. This is worked out anew for each view, so the row turns round
      // if the overlay changes while the toggle waits.
      case LaunchState::Kind::Toggle: a.muted = !overlay_muted(doc, offline.muted, armed.target.node).value_or(false); break;
      case LaunchState::Kind::Pattern: a.pattern = armed.state.pattern; break;
    }
    view.armed.push_back(std::move(a));
  }
  // The map's entries are copied into the list of pairs that pattern_overrides takes, so the live
  // and the offline road share one filter.
  view.patterns = pattern_overrides(doc, {offline.patterns.begin(), offline.patterns.end()});
  for (auto& [id, name] : muted_blocks(doc, offline.muted))
    view.muted.push_back(api::BlockRefView{id.text(), std::move(name)});
  return view;
}

// ---- Scenes ---------------------------------------------------------------------------------

api::ScenesView scenes_view(const GridService& service) {
  api::ScenesView view;
  // Both roads list the scenes in the document's order and differ only in who decides which is
  // active: the editor through scene_is_active, or scene_active over the offline mutes and
  // patterns.
  const bool live = service.host().with_editor([&](editor::Editor& e) {
    const Document& doc = e.builder.doc();
    view.scenes.reserve(doc.scenes.size());
    for (const Scene& scene : doc.scenes) view.scenes.push_back(scene_view(scene, doc, e.scene_is_active(scene)));
  });
  if (live) return view;
  const OfflineLaunches& offline = service.offline_launches;
  const std::unique_ptr<DocGuard> guard = service.host().document();
  const Document& doc = guard->doc();
  view.scenes.reserve(doc.scenes.size());
  for (const Scene& scene : doc.scenes)
    view.scenes.push_back(scene_view(scene, doc, scene_active(doc, scene, offline.muted, offline.patterns)));
  return view;
}

// Each verb checks just the arguments it needs and ignores the rest, so a `to` sent along with a
// delete has no effect. An accepted edit goes through scene_command, which makes it one
// transaction and answers with the new list of scenes.
Served<api::ScenesView> scene_edit(GridService& service, api::SceneAction action, std::string_view name,
                                   const std::optional<std::string>& to,
                                   const std::optional<std::vector<api::SceneActionArg>>& actions,
                                   std::optional<uint64_t> index) {
  switch (action) {
    case api::SceneAction::Capture: {
      std::vector<Launch> captured;
      // The session state is read from whichever side holds it. The captured list is a value of
      // its own, kept outside the callback and the guard, so neither is still held when
      // scene_command opens its transaction.
      const bool live = service.host().with_editor([&](editor::Editor& e) {
        captured = capture_actions(e.builder.doc(), e.session_mutes, e.session_patterns);
      });
      if (!live) {
        const OfflineLaunches& offline = service.offline_launches;
        const std::unique_ptr<DocGuard> guard = service.host().document();
        captured = capture_actions(guard->doc(), offline.muted, offline.patterns);
      }
      // Every block stands under the root, so no top-level block means no block at all.
      if (captured.empty()) return fail("nothing to capture \u2014 this patch has no blocks");
      return scene_command(service, "scene " + std::string(name), cmd::SetScene{std::string(name), std::move(captured)});
    }
    case api::SceneAction::Set: {
      // Only a missing list is refused here. An empty one passes through the loop untouched and
      // reaches the edit layer as a scene without actions.
      if (!actions) return fail("`set` authors the list \u2014 pass `actions` (or use `capture`)");
      std::vector<Launch> authored;
      {
        // All actions are resolved under one guard, so they are tested against one state of the
        // document. The first bad one returns before any command is made, so a partly valid list
        // changes nothing.
        const std::unique_ptr<DocGuard> guard = service.host().document();
        for (const api::SceneActionArg& given : *actions) {
          auto block = resolve_block(guard->doc(), given.node);
          if (!block) return fail(std::move(block.error()));
          // An action without its own grid gets one bar, not the launch grid in force that
          // launch() falls back on, so what the scene stores does not depend on the current
          // setting.
          LaunchQuantize grid = LaunchQuantize::bars(1);
          if (given.quantize) {
            auto read = read_quantize(*given.quantize);
            if (!read) return fail(std::move(read.error()));
            grid = std::move(*read);
          }
          if (!given.state && !given.pattern) return fail("a scene action needs `state` (on/off) or `pattern` (a name)");
          if (given.state && given.pattern) return fail("a scene action takes `state` or `pattern`, not both");
          // A toggle goes on to the edit layer, which refuses it with its own sentence.
          LaunchState state = given.state ? state_of(*given.state) : LaunchState::select(*given.pattern);
          authored.push_back(Launch{LaunchTarget::of_node(*block), std::move(state), std::move(grid),
                                    given.from_top.value_or(false)});
        }
      }
      return scene_command(service, "scene " + std::string(name), cmd::SetScene{std::string(name), std::move(authored)});
    }
    case api::SceneAction::Rename:
      if (!to) return fail("`rename` needs `to`, the new name");
      return scene_command(service, "rename scene to " + *to, cmd::RenameScene{std::string(name), *to});
    case api::SceneAction::Delete:
      return scene_command(service, "delete scene " + std::string(name), cmd::RemoveScene{std::string(name)});
    case api::SceneAction::Move:
      if (!index) return fail("`move` needs `index`, the new position (0-based)");
      return scene_command(service, "move scene " + std::string(name), cmd::MoveScene{std::string(name), *index});
  }
  // Each enumerator above returns from its own case, so this is reached only by a value outside
  // them.
  return fail("unknown scene action");
}

Served<api::LaunchesView> fire_scene(GridService& service, std::string_view name,
                                     const std::optional<std::string>& quantize) {
  // Left empty, this lets each action keep the grid stored with it; when set, it replaces the grid
  // of all actions for this firing alone, and the stored scene is not changed.
  std::optional<LaunchQuantize> override;
  if (quantize) {
    auto given = launch_grid(service, *quantize);
    if (!given) return dorvek::unexpected(std::move(given.error()));
    override = std::move(*given);
  }

  std::optional<editor::TextResult> answered;
  // An editor fires the scene as a whole, and its answer ends the call either way. The steps below
  // are the offline counterpart, which arms the actions one by one.
  if (service.host().with_editor([&](editor::Editor& e) { answered = e.fire_scene(name, override); })) {
    if (answered && !*answered) return fail(std::move(answered->error()));
    return launches_view(service);
  }

  // The actions are copied out so that the guard can be released first: offline_arm takes the
  // document itself for each of them.
  std::vector<Launch> live;
  {
    const std::unique_ptr<DocGuard> guard = service.host().document();
    const Document& doc = guard->doc();
    const auto found = doc.scene(name);
    if (!found) return fail(no_scene(doc, name).text());
    for (const Launch& stored : found->second->actions) {
      // Actions whose block has been removed are passed over. A scene of three actions with one
      // such block arms the other two; firing is refused only when none is left.
      if (stored.target.kind != LaunchTarget::Kind::Node || !doc.node(stored.target.node)) continue;
      Launch action = stored;
      if (override) action.quantize = *override;
      live.push_back(std::move(action));
    }
  }
  if (live.empty()) return fail("scene " + debug_str(name) + " holds no live actions \u2014 re-capture it");
  // An action whose pattern its block no longer has does nothing.
  for (const Launch& action : live) (void)offline_arm(service, action);
  // Built once after the last action, so the reply shows the combined result: immediate actions
  // already in the overlay, the others as armed.
  return launches_view(service);
}

}  // namespace vesk::agent
