#include "vesk_ui/focus.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace vesk::ui {

namespace {

// At the end of NewFrame, once the frame's keys are read and navigation has turned a Tab press
// into a tabbing request, and before any widget sees the request: drop it. The key stays pressed
// for whoever reads it this frame.
void tab_guard(ImGuiContext* context, ImGuiContextHook*) {
  ImGuiContext& g = *context;
  const int tab = g.IO.KeyMap[ImGuiKey_Tab];
  if (tab < 0 || tab >= IM_ARRAYSIZE(g.IO.KeysDown)) return;
  const bool pressed = g.IO.KeysDown[tab] && g.IO.KeysDownDuration[tab] == 0.0f;
  if (!pressed) return;
  if (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing)) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    ImGui::NavMoveRequestCancel();
    ImGui::SetCurrentContext(previous);
  }
  g.NavTabbingDir = 0;
  g.NavTabbingCounter = 0;
}

}  // namespace

void hold_focus_against_tab(ImGuiContext* context) {
  const ImGuiID marker = ImHashStr(kTabGuardMarker);
  for (const ImGuiContextHook& hook : context->Hooks)
    if (hook.Owner == marker && hook.Type != ImGuiContextHookType_PendingRemoval_) return;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_NewFramePost;
  hook.Owner = marker;
  hook.Callback = tab_guard;
  hook.UserData = const_cast<char*>(kTabGuardHook);
  ImGui::AddContextHook(context, &hook);
}

}  // namespace vesk::ui
