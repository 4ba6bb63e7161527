// Scopes: entering and leaving subgrids and clips, and the jumps between them.

#include <algorithm>
#include <cmath>

#include "vesk_editor/editor.hpp"

namespace vesk::editor {

namespace {

constexpr std::string_view kSubgrid = "subgrid";
constexpr std::string_view kClip = "clip";

// C lies 0.75 octave below A: the C boundaries are the pitches k − 0.75.
float c_below(float pitch) { return std::floor(pitch + 0.75f) - 0.75f; }
// Pitch 0.3 lies between the C at 0.25 and the C at 1.25. A pitch exactly on a C is returned by
// both functions, so the span between them can be zero.
float c_above(float pitch) { return std::ceil(pitch + 0.75f) - 0.75f; }

}  // namespace

// Spans the sounding notes of finite pitch, widened outwards to whole C boundaries. A lane with no
// such note gets the default window.
ClipWindow entry_window(const NoteLane& lane) {
  std::optional<float> low, high;
  for (const NoteEvent& note : lane.notes) {
    if (!sounds(note) || !std::isfinite(note.pitch)) continue;
    low = low ? std::min(*low, note.pitch) : note.pitch;
    high = high ? std::max(*high, note.pitch) : note.pitch;
  }
  if (!low) return ClipWindow{};
  ClipWindow window{c_below(*low), c_above(*high), false};
  // Widens to at least two octaves, going down first. A lone note at 0.25 starts at zero width and
  // becomes -0.75..1.25; a window of one octave grows only downwards.
  while (window.high - window.low < 2.0f) {
    window.low -= 1.0f;
    if (window.high - window.low < 2.0f) window.high += 1.0f;
  }
  return window;
}

// The first Notes array of the kind decides: its stored lane, or else its default. Nullopt means
// the node is gone or its kind has no such array.
std::optional<NoteLane> Editor::clip_lane_of(NodeId node) const {
  const NodeRecord* record = builder.doc().node(node);
  if (!record) return std::nullopt;
  for (const ArraySpec& array : registry->arrays(record->kind)) {
    if (array.kind != ArrayKind::Notes) continue;
    if (const NoteLane* stored = record->note_lane(ControlId{array.control})) return *stored;
    return array.default_lane();
  }
  return std::nullopt;
}

// scope_path and camera_stack grow together: the camera pushed is the one of the scope being left,
// and ascend_to restores it. It must be saved before pan and zoom are reset.
void Editor::enter_subgrid(NodeId node) {
  const NodeRecord* record = builder.doc().node(node);
  if (!record || record->kind != kSubgrid) return;
  open_clip.reset();
  scope_path.push_back(node);
  camera_stack.push_back(Camera{pan, zoom});
  pan = {0.0f, 0.0f};
  zoom = 1.0f;
  zoom_to_fit_scope();
  selection.clear();
  cancel_gestures();
}

// A clip adds nothing to scope_path or camera_stack, so leave_clip has no camera to restore.
void Editor::enter_clip(NodeId node) {
  const NodeRecord* record = builder.doc().node(node);
  if (!record || record->kind != kClip) return;
  const std::optional<NoteLane> lane = clip_lane_of(node);
  ClipWindow window = lane ? entry_window(*lane) : ClipWindow{};
  window.fresh = true;
  open_clip = node;
  clip_window = window;
  clip_view = ClipView{};
  selection.clear();
  cancel_gestures();
}

void Editor::leave_clip() {
  if (!open_clip) return;
  open_clip.reset();
  clip_window.fresh = true;
  clip_view = ClipView{};
  selection.clear();
  cancel_gestures();
}

// Keeps the first level entries of the path, 0 being the root. From a path of three, level 1
// leaves one entry and restores the camera saved on entering the second. A level at or past the
// current depth does nothing.
void Editor::ascend_to(size_t level) {
  if (level >= scope_path.size()) return;
  open_clip.reset();
  // Copied because the resize below drops this entry.
  const Camera saved = camera_stack[level];
  scope_path.resize(level);
  camera_stack.resize(level);
  pan = saved.pan;
  zoom = saved.zoom;
  selection.clear();
  cancel_gestures();
}

// Walks the owners up to the root before changing anything, so a broken chain leaves the view as
// it was. Only the innermost node may be a clip.
void Editor::enter_scope_of(NodeId node) {
  std::vector<NodeId> chain;  // innermost first
  NodeId at = node;
  while (true) {
    const NodeRecord* record = builder.doc().node(at);
    if (!record) return;
    const bool clip_first = chain.empty() && record->kind == kClip;
    if (!clip_first && record->kind != kSubgrid) return;
    chain.push_back(at);
    if (!record->owner) return;
    if (*record->owner == kRootId) break;
    at = *record->owner;
  }
  if (!scope_path.empty()) ascend_to(0);
  // Closes a clip opened directly in the root, where ascend_to was not called.
  leave_clip();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // Each step may write the document (a drag put back), so it is looked up afresh.
    const NodeRecord* record = builder.doc().node(*it);
    if (record && record->kind == kClip) enter_clip(*it);
    else enter_subgrid(*it);
  }
}

void Editor::focus_scope(NodeId scope) {
  if (scope == current_scope()) return;
  if (scope == kRootId) {
    ascend_to(0);
    return;
  }
  if (builder.doc().node(scope)) enter_scope_of(scope);
}

}  // namespace vesk::editor
