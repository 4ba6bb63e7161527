#pragma once
// The agent's performance operations on the live patch: launches and the session overlay, scenes,
// the A/B knob morph, pattern banks and the tempo-link switch.
//
// Session state and document content. A launch and a scene fire are session state: they never edit
// the document, leave no undo entry and never recompile, so a patch saves exactly as authored. The
// scene list, the morph and a block's pattern bank are document content: every edit is one agent
// transaction (author "mcp", the current request as provenance) and a refusal of the edit layer
// reaches the agent as its own sentence, unprefixed (never "edit rejected: …"), with the document
// and the history as they were.
//
// Two settings. With a live editor (`DocumentHost::with_editor` runs), launches, fires and the
// overlay are the editor's own, so the human's strip sees them at once. Without one the service
// keeps `OfflineLaunches` (render.hpp): the launches armed for a grid line, oldest first, and the
// mute and pattern overrides the immediate ones settled. Offline nothing lands an armed launch: it
// waits until a later launch of the same block and kind (mute or pattern) replaces it. Both settings
// read the overlay through the same rules (vesk_engine/edit/overlay.hpp).
//
// Grids are read with `read_quantize` (quantize.hpp). A division given to `launch` or `fire_scene`
// must divide the bar of the transport in use; an omitted grid (the session's) is never tested, nor
// is a scene action's grid when it is stored.
//
// The tempo link is the host's (`DocumentHost::link`): the service keeps no state of its own for
// it, and a host without one refuses every call, a read-back included.
//
// Threads: the editing operations run under the server's write lock, the views (`launches_view`,
// `scenes_view`, `morph_view`) under either; the offline launch state changes only under the write
// lock. A document access is always released before the host is asked for anything else.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_agent/error.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_api/args/types.hpp"
#include "vesk_api/replies/perform.hpp"
#include "vesk_api/replies/session.hpp"
#include "vesk_contract/launch.hpp"

namespace vesk::agent {

// ---- Launches (launches.cpp) ----

// Mutes, unmutes, toggles (`state`) or switches the pattern (`pattern`) of one block, named by id
// text or unique display name, on `quantize` (the effective launch grid when absent); exactly one of
// `state` and `pattern`. Answers the launch state after.
Served<api::LaunchesView> launch(GridService& service, std::string_view node,
                                 std::optional<api::LaunchStateArg> state, const std::optional<std::string>& pattern,
                                 const std::optional<std::string>& quantize, bool from_top);
// The session's launch state: what is armed (the editor's pending mutes then pending patterns, by
// block; offline the armed launches oldest first), what is muted now, the effective launch grid and
// the banked blocks whose session pattern differs from the document's. Never fails.
api::LaunchesView launches_view(const GridService& service);
// Offline: settles or arms one launch against the service's own launch state. A mute launch drops
// the block's armed mute launches, a pattern launch each member's armed pattern launches; an
// immediate one sets the override at once, a quantised one is appended. A pattern no member of the
// block has: "no pattern {name quoted} on that block". A target that is not a node does nothing.
Served<dorvek::Ok> offline_arm(GridService& service, const Launch& launch);

// ---- Scenes (launches.cpp) ----

// Every scene of the document in list order, with whether the session plays it now. Never fails.
api::ScenesView scenes_view(const GridService& service);
// One edit of the scene list (capture, set, rename, delete, move) as one transaction labelled
// "scene {name}", "rename scene to {to}", "delete scene {name}" or "move scene {name}"; answers the
// list after.
Served<api::ScenesView> scene_edit(GridService& service, api::SceneAction action, std::string_view name,
                                   const std::optional<std::string>& to,
                                   const std::optional<std::vector<api::SceneActionArg>>& actions,
                                   std::optional<uint64_t> index);
// Fires a scene's actions as launches, `quantize` replacing every action's own grid; answers the
// launch state after.
Served<api::LaunchesView> fire_scene(GridService& service, std::string_view name,
                                     const std::optional<std::string>& quantize);

// ---- The knob morph and pattern banks (perform.cpp) ----

// `show` reads; the other verbs are one transaction each ("capture morph A", "morph on macro 4",
// "unassign morph", "clear morph"). Answers the morph after.
Served<api::MorphView> morph_edit(GridService& service, api::MorphAction action, std::optional<uint32_t> slot);
// Both ends' sizes (null when empty), the macro the morph rides and the pairs a sweep moves: knobs
// captured in both ends with differing values, still in the patch and not structural. Never fails.
api::MorphView morph_view(const GridService& service);
// One block's pattern bank: `list` reads; `select`, `add`, `duplicate`, `delete` and `rename` are
// one transaction each in the block's own grid. Answers the bank after, with the document's
// selection and the slot the session plays.
Served<api::PatternsView> pattern_edit(GridService& service, std::string_view node, api::PatternAction action,
                                       const std::optional<std::string>& name, const std::optional<std::string>& to);

// ---- The tempo link (perform.cpp) ----

// Sets the offset (a finite number of milliseconds; the handle clamps it to −200…200), then the
// switch, and answers the link's view after; without arguments a read-back. A non-finite offset is
// refused before anything changes, the switch included.
Served<api::LinkView> set_link(GridService& service, std::optional<bool> enabled, std::optional<double> offset_ms);

}  // namespace vesk::agent
