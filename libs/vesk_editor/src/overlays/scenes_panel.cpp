// The scenes panel's edit, its targets, its texts, placement and action cells.

#include "vesk_editor/overlays/scenes_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "dorvek_serial/fatal.hpp"
#include "vesk_contract/division.hpp"
#include "vesk_editor/editor.hpp"

namespace vesk::editor::overlays::scenes_panel {

namespace {
namespace scene_cells {

// The result is a view into the argument, so it lives only as long as the text behind it. Text
// made of blanks alone gives an empty view.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t a = s.find_first_not_of(kSpace);
  // With nothing but blanks, `a` is npos, and substr would throw out_of_range on it.
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(kSpace) - a + 1);
}

// The node is compared only for launches whose target is of the Node kind; other targets count as
// naming no block. new_action uses this to pass over blocks the scene already launches.
bool names_block(const Scene& scene, NodeId node) {
  return std::any_of(scene.actions.begin(), scene.actions.end(), [&](const Launch& l) {
    return l.target.kind == LaunchTarget::Kind::Node && l.target.node == node;
  });
}

Launch fresh(NodeId node) {
  Launch l;
  l.target = LaunchTarget::of_node(node);
  l.state = LaunchState::on();
  l.quantize = LaunchQuantize::bars(1);
  l.from_top = false;
  return l;
}

}  // namespace scene_cells
}  // namespace

PanelEdit::PanelEdit(Capture kind) : what(std::move(kind)) {}
PanelEdit::PanelEdit(Rename kind) : what(std::move(kind)) {}
PanelEdit::PanelEdit(Recapture kind) : what(std::move(kind)) {}
PanelEdit::PanelEdit(Delete kind) : what(std::move(kind)) {}
PanelEdit::PanelEdit(Move kind) : what(std::move(kind)) {}
PanelEdit::PanelEdit(SetActions kind) : what(std::move(kind)) {}
PanelEdit::PanelEdit(const PanelEdit&) = default;
PanelEdit::PanelEdit(PanelEdit&&) noexcept = default;
PanelEdit& PanelEdit::operator=(const PanelEdit&) = default;
PanelEdit& PanelEdit::operator=(PanelEdit&&) noexcept = default;
PanelEdit::~PanelEdit() = default;
bool PanelEdit::operator==(const PanelEdit&) const = default;

// What the editor answers to an edit is discarded here, so a caller that needs the outcome has to
// look at the editor afterwards.
void perform(Editor& e, const PanelEdit& edit) {
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        // The closing else takes whatever the tests before it do not name. A new alternative of
        // the variant needs its own branch above it, or it is handled as a change of actions.
        if constexpr (std::is_same_v<A, PanelEdit::Capture>) (void)e.capture_scene(a.name);
        else if constexpr (std::is_same_v<A, PanelEdit::Rename>) (void)e.rename_scene(a.name, a.to);
        else if constexpr (std::is_same_v<A, PanelEdit::Recapture>) (void)e.capture_scene(a.name);
        else if constexpr (std::is_same_v<A, PanelEdit::Delete>) (void)e.delete_scene(a.name);
        else if constexpr (std::is_same_v<A, PanelEdit::Move>) (void)e.move_scene(a.name, a.index);
        else (void)e.set_scene_actions(a.name, a.actions);
      },
      edit.what);
}

std::vector<Target> targets_of(const Document& doc) {
  std::vector<Target> out;
  for (const auto& [id, rec] : doc.nodes) {
    // The root has an entry among the nodes too; skipping it keeps it out of the list a launch can
    // pick from.
    if (id == kRootId) continue;
    Target t;
    t.name = rec.name;
    for (auto& [slot, name] : rec.pattern_slots()) t.patterns.push_back(std::move(name));
    t.node = id;
    out.push_back(std::move(t));
  }
  return out;
}

// The pointer leads into `targets`, so it is void once that vector is changed or destroyed. It is
// null when no target has the node, as for a block deleted since.
const Target* target_of(const std::vector<Target>& targets, NodeId node) {
  const auto it = std::find_if(targets.begin(), targets.end(), [&](const Target& t) { return t.node == node; });
  return it == targets.end() ? nullptr : &*it;
}

// Blank text yields no edit and stays as typed. Otherwise the name is copied into the edit before
// the clear, because `name` is a view into `text`.
std::optional<PanelEdit> commit_capture(std::string& text) {
  const std::string_view name = scene_cells::trimmed(text);
  if (name.empty()) return std::nullopt;
  PanelEdit edit{PanelEdit::Capture{std::string(name)}};
  text.clear();
  return edit;
}

// Indices 0 to 8 give "1" to "9"; from index 9 on a middle dot stands in for the digit.
std::string scene_key(size_t index) { return index < 9 ? std::to_string(index + 1) : std::string("\u00b7"); }

std::string name_hover(size_t index, bool live) {
  if (live) return "live \u2014 every action matches the session right now; click to rename";
  return fmt::format("click to rename \u00b7 key {} fires it", scene_key(index));
}

bool can_move_up(size_t index) { return index > 0; }
// Adding to the index keeps an empty list right: count - 1 would wrap round at 0.
bool can_move_down(size_t index, size_t count) { return index + 1 < count; }

std::string actions_title(const Scene& scene) {
  return scene.actions.size() == 1 ? std::string("1 action") : fmt::format("{} actions", scene.actions.size());
}

Rename begin_rename(const Scene& scene) { return Rename{scene.name, scene.name, 1}; }

// With neither key the rename stays open. Enter closes it and gives an edit unless the trimmed
// text is blank or still the old name; escape alone closes it without one. The edit is built
// before the reset because `to` views the text that the reset destroys.
std::optional<PanelEdit> end_rename(std::optional<Rename>& rename, bool enter, bool escape) {
  if (!rename) return std::nullopt;
  std::optional<PanelEdit> edit;
  if (enter) {
    const std::string_view to = scene_cells::trimmed(rename->text);
    if (!to.empty() && to != rename->scene) edit = PanelEdit{PanelEdit::Rename{rename->scene, std::string(to)}};
  }
  if (enter || escape) rename.reset();
  return edit;
}

// The higher of two limits, y growing downwards: with canvas.y1 at 800 and a strip starting at
// 700, min(792, 694) gives 694.
float bottom(paint::Rect canvas, std::optional<paint::Rect> scene_strip) {
  const float b = canvas.y1 - 8.0f;
  return scene_strip ? std::min(b, scene_strip->y0 - 6.0f) : b;
}

// A floor of 120 holds on low canvases: with canvas.y0 at 0, a bottom of 792 gives 674, while 200
// would give 82 and so gives 120.
float list_height(paint::Rect canvas, float bottom) { return std::max(120.0f, bottom - canvas.y0 - 118.0f); }

// The two fixed entries leave 18 places, so kDivisions must not outgrow that or the loop writes
// past the array. With fewer divisions the last labels stay empty.
std::array<std::string_view, 20> grid_labels() {
  std::array<std::string_view, 20> out{};
  out[0] = "now";
  out[1] = "bar";
  for (size_t i = 0; i < kDivisions.size(); ++i) out[2 + i] = kDivisions[i].label;
  return out;
}

std::string grid_label(const LaunchQuantize& q) {
  if (std::holds_alternative<LaunchQuantize::Immediate>(q.value)) return "now";
  if (std::holds_alternative<LaunchQuantize::Bar>(q.value)) return "bar";
  return std::get<LaunchQuantize::Grid>(q.value).div;
}

// An immediate launch holds no count and reads as 1. pick_grid passes this number on, so going
// from 4 bars to a division asks for a count of 4, and going from "now" to bars asks for 1.
uint32_t grid_count(const LaunchQuantize& q) {
  if (const auto* b = std::get_if<LaunchQuantize::Bar>(&q.value)) return b->count;
  if (const auto* g = std::get_if<LaunchQuantize::Grid>(&q.value)) return g->count;
  return 1;
}

std::string block_label(const std::vector<Target>& targets, const Launch& action) {
  const Target* t = action.target.kind == LaunchTarget::Kind::Node ? target_of(targets, action.target.node) : nullptr;
  return t ? t->name : std::string(kDeleted);
}

// Returns whether the action changed. A pattern state survives the move only if the new block has
// a pattern of the same name; if not, it falls back to on. The other states are kept as they are.
bool pick_block(Launch& action, const Target& to) {
  if (action.target.kind == LaunchTarget::Kind::Node && action.target.node == to.node) return false;
  action.target = LaunchTarget::of_node(to.node);
  if (action.state.kind == LaunchState::Kind::Pattern &&
      std::find(to.patterns.begin(), to.patterns.end(), action.state.pattern) == to.patterns.end())
    action.state = LaunchState::on();
  return true;
}

// Toggle and pattern states answer true even with a null target or one without patterns; on and
// off depend on the target having patterns.
bool state_is_list(const Launch& action, const Target* target) {
  const LaunchState::Kind k = action.state.kind;
  return k == LaunchState::Kind::Toggle || k == LaunchState::Kind::Pattern || (target && !target->patterns.empty());
}

std::string state_label(const LaunchState& state) {
  switch (state.kind) {
    case LaunchState::Kind::On: return "on";
    case LaunchState::Kind::Off: return "off";
    case LaunchState::Kind::Toggle: return "toggle";
    case LaunchState::Kind::Pattern: return "\u203a " + state.pattern;
  }
  return "on";
}

bool pick_state(Launch& action, LaunchState state) {
  if (action.state == state) return false;
  action.state = std::move(state);
  return true;
}

// The label must be one that LaunchQuantize::named knows, which is what the assertion checks.
// Picking the label already set reports no change.
bool pick_grid(Launch& action, std::string_view label) {
  if (label == grid_label(action.quantize)) return false;
  std::optional<LaunchQuantize> q = LaunchQuantize::named(label, grid_count(action.quantize));
  DORVEK_ASSERT(q.has_value(), "every entry is the vocabulary's own");
  action.quantize = std::move(*q);
  return true;
}

bool set_count(Launch& action, int count) {
  // Clamped before the cast, since a negative int would turn into a huge unsigned number: -1
  // becomes 1, and 5000 becomes 999.
  const auto n = static_cast<uint32_t>(std::clamp(count, 1, 999));
  if (auto* b = std::get_if<LaunchQuantize::Bar>(&action.quantize.value)) {
    if (b->count == n) return false;
    b->count = n;
    return true;
  }
  if (auto* g = std::get_if<LaunchQuantize::Grid>(&action.quantize.value)) {
    if (g->count == n) return false;
    g->count = n;
    return true;
  }
  return false;
}

bool toggle_from_top(Launch& action) {
  action.from_top = !action.from_top;
  return true;
}

// Three choices in turn: a top-level block the scene does not launch yet, then such a block at
// whatever depth, then the first target even though the scene already launches it. Nothing is
// returned only when there are no targets.
std::optional<Launch> new_action(const Document& doc, const std::vector<Target>& targets, const Scene& scene) {
  if (targets.empty()) return std::nullopt;
  for (const Target& t : targets) {
    const NodeRecord* rec = doc.node(t.node);
    // A block is top-level when it has no owner or when the root owns it.
    const bool top = rec && (!rec->owner || *rec->owner == kRootId);
    if (top && !scene_cells::names_block(scene, t.node)) return scene_cells::fresh(t.node);
  }
  for (const Target& t : targets)
    if (!scene_cells::names_block(scene, t.node)) return scene_cells::fresh(t.node);
  return scene_cells::fresh(targets.front().node);
}

}  // namespace vesk::editor::overlays::scenes_panel
