// The launch, scene and performance tools over the agent edit service: launch, launches,
// fire_scene, scene, scenes, morph, pattern and set_link (vesk_agent/launches.hpp).

#include "protocol.hpp"
#include "vesk_agent/launches.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

namespace vesk::mcp {

using tool_shapes::run_edit;
using tool_shapes::run_read;
using tool_shapes::same;
using api::ToolId;

// The reply is a view of the launches and not a bare confirmation, in the same type that
// `launches` returns. A missing `from_top` counts as false.
void SharedGrid::launch(api::VeskApiLaunchParams args, api::Done<api::LaunchesView> done) {
  run_edit<ToolId::launch, api::LaunchesView, api::LaunchesView>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiLaunchParams& a) {
        return agent::launch(s, a.node, a.state, a.pattern, a.quantize, a.from_top.value_or(false));
      },
      same, std::move(done));
}

void SharedGrid::launches(api::VeskApiLaunchesParams args, api::Done<api::LaunchesView> done) {
  run_read<ToolId::launches, api::LaunchesView, api::LaunchesView>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiLaunchesParams&) -> agent::Served<api::LaunchesView> {
        return agent::launches_view(s);
      },
      same, std::move(done));
}

// Answers with the launches view, not the scenes view, so a caller reads the result just as it
// does after `launch`.
void SharedGrid::fire_scene(api::VeskApiFireSceneParams args, api::Done<api::LaunchesView> done) {
  run_edit<ToolId::fire_scene, api::LaunchesView, api::LaunchesView>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiFireSceneParams& a) { return agent::fire_scene(s, a.name, a.quantize); },
      same, std::move(done));
}

// One tool for every scene action. All the arguments are handed on whatever the action is, so a
// check on which of them an action needs belongs in `scene_edit`, not here.
void SharedGrid::scene(api::VeskApiSceneParams args, api::Done<api::ScenesView> done) {
  run_edit<ToolId::scene, api::ScenesView, api::ScenesView>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiSceneParams& a) {
        return agent::scene_edit(s, a.action, a.name, a.to, a.actions, a.index);
      },
      same, std::move(done));
}

// The reading counterpart of `scene`: it returns the same view type but takes the service as
// const.
void SharedGrid::scenes(api::VeskApiScenesParams args, api::Done<api::ScenesView> done) {
  run_read<ToolId::scenes, api::ScenesView, api::ScenesView>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiScenesParams&) -> agent::Served<api::ScenesView> {
        return agent::scenes_view(s);
      },
      same, std::move(done));
}

// Like `scene`, passes the action and its argument on unchecked and replies with a view.
void SharedGrid::morph(api::VeskApiMorphParams args, api::Done<api::MorphView> done) {
  run_edit<ToolId::morph, api::MorphView, api::MorphView>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiMorphParams& a) { return agent::morph_edit(s, a.action, a.slot); },
      same, std::move(done));
}

// `name` and `to` are handed over for each action, even one that has no use for them;
// `pattern_edit` sorts that out.
void SharedGrid::pattern(api::VeskApiPatternParams args, api::Done<api::PatternsView> done) {
  run_edit<ToolId::pattern, api::PatternsView, api::PatternsView>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiPatternParams& a) {
        return agent::pattern_edit(s, a.node, a.action, a.name, a.to);
      },
      same, std::move(done));
}

// Goes through the edit path like the launch tools, since the call needs the service non-const,
// and answers with the link view.
void SharedGrid::set_link(api::VeskApiSetLinkParams args, api::Done<api::LinkView> done) {
  run_edit<ToolId::set_link, api::LinkView, api::LinkView>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiSetLinkParams& a) { return agent::set_link(s, a.enabled, a.offset_ms); },
      same, std::move(done));
}

}  // namespace vesk::mcp
