#pragma once
// The scenes panel on Dear ImGui: the layer "scenes-panel", its bottom centre at the canvas's
// horizontal centre, 8 points above the canvas bottom or 6 above the scene strip ("scene-strip")
// when that stands higher, 340 points wide: the header ("scenes", "×", the hint), the capture line
// ("scene name", "capture"), and the scrolling list of scenes, each a head line (key, name or its
// rename field, ↑ ↓ ⟳ ×) over a folding list of its block actions (block, state, grid, count, ⟲,
// ×) and "+ action". One scene edit a frame, the last asked, carried out after the layer. What the
// cells do and the edit's execution are the editor core's (vesk_editor/overlays/scenes_panel.hpp).
//
// Scene and block names are the user's: drawn as data, clipped; item ids are salted with them
// through Dear ImGui's hashed id stack.
//
// Threads: the GUI thread, inside a Dear ImGui frame whose context holds the theme's fonts, with
// the editor locked.

#include <optional>
#include <vector>

#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/overlays/scenes_panel.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::ui::overlays {

// One scene at the cursor: its head line and its actions; the edit it asks for, if any.
std::optional<editor::overlays::scenes_panel::PanelEdit> scene_row(
    editor::Editor& editor, size_t index, const Scene& scene, size_t count, bool live,
    const std::vector<editor::overlays::scenes_panel::Target>& targets);

// The panel for this frame while it is open, over the canvas rectangle (screen points).
void scenes_panel(editor::Editor& editor, const editor::Rect& canvas);

}  // namespace vesk::ui::overlays
