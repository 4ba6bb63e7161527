#include "vesk_editor/shell/input.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>

namespace vesk::editor::shell {

namespace {

constexpr std::array<std::string_view, 5> kModifierNames = {"none", "shift", "alt", "cmd", "ctrl"};
// What a settings file may say: the names, then the two long forms.
constexpr std::array<std::string_view, 7> kModifierForms = {"none", "shift", "alt", "cmd", "ctrl", "command", "control"};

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

std::string_view modifier_name(Modifier m) { return kModifierNames[static_cast<size_t>(m)]; }

std::optional<Modifier> modifier_named(std::string_view text) {
  for (size_t i = 0; i < kModifierForms.size(); ++i) {
    if (kModifierForms[i] != text) continue;
    if (i == 5) return Modifier::Cmd;
    if (i == 6) return Modifier::Ctrl;
    return static_cast<Modifier>(i);
  }
  return std::nullopt;
}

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

}  // namespace vesk::editor::shell

namespace dorvek::serial {

namespace sh = vesk::editor::shell;

sh::Modifier Serial<sh::Modifier>::read(In in) {
  const size_t i = read_unit_enum(in, sh::kModifierForms);
  return *sh::modifier_named(sh::kModifierForms[i]);
}

void Serial<sh::Modifier>::write(Writer& w, sh::Modifier m) { w.string(sh::modifier_name(m)); }

namespace {

constexpr auto kInputConfig =
    record<sh::InputConfig>("InputConfig", "", defaulted("zoom_modifier", &sh::InputConfig::zoom_modifier),
                            defaulted("pan_modifier", &sh::InputConfig::pan_modifier),
                            defaulted("select_modifier", &sh::InputConfig::select_modifier),
                            defaulted("invert_zoom", &sh::InputConfig::invert_zoom));

}  // namespace

sh::InputConfig Serial<sh::InputConfig>::read(In in) {
  if (in.node.kind != JNode::Kind::Object) invalid_type(in, "struct InputConfig");
  return read_record(in, kInputConfig);
}

void Serial<sh::InputConfig>::write(Writer& w, const sh::InputConfig& c) { write_record(w, kInputConfig, c); }

}  // namespace dorvek::serial
