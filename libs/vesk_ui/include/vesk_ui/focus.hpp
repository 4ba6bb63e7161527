#pragma once
// Keeps the Tab key for the editor: Dear ImGui would move keyboard focus from widget to widget on
// Tab, while the editor uses Tab itself.

struct ImGuiContext;

namespace vesk::ui {

// Installs, once per context, a hook that Dear ImGui runs at the start of every frame: when the
// frame's input holds a press of Tab, any pending keyboard-focus move is cancelled, so Tab never
// moves focus; the key itself stays in the input for the editor. Calling it again changes nothing.
// GUI thread.
void hold_focus_against_tab(ImGuiContext* context);

// The identifier the guard's marker is kept under in the context, and the hook's name.
inline constexpr const char* kTabGuardMarker = "vesk-editor::tab-focus-guard";
inline constexpr const char* kTabGuardHook = "vesk_editor_tab_focus_guard";

}  // namespace vesk::ui
