// The knob widgets' area over Dear ImGui.

#include "vesk_ui/controls/knob.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "vesk_ui/paint/draw_list.hpp"

namespace vesk::ui::controls::knob {

namespace {

using editor::paint::Pt;
using editor::paint::Rect;

// Dear ImGui's identities are 32 bits wide: the two halves folded together.
ImGuiID fold(ek::WidgetId id) { return static_cast<ImGuiID>(id ^ (id >> 32)); }

// The widget's ID seeds the hash, so one name such as "drag" gives a separate storage key for each
// widget.
ImGuiID sub(ImGuiID id, const char* what) { return ImHashStr(what, 0, id); }

// Sorts the mapped corners, because a mirroring transform swaps them: x from 10 to 30 mapped to
// -10 and -30 comes back as -30 to -10.
Rect on_screen(const editor::paint::Painter& painter, Rect r) {
  const editor::paint::Transform& t = painter.transform();
  const Pt a = t.apply({r.x0, r.y0}), b = t.apply({r.x1, r.y1});
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

// The seed is hashed with the current window's ID stack, so construct the area inside the window
// it serves.
ImGuiArea::ImGuiArea(editor::paint::Painter& painter, const editor::FrameInput& input, std::string_view seed)
    : painter_(painter), input_(input), seed_(ImGui::GetID(seed.data(), seed.data() + seed.size())) {}

ek::Response ImGuiArea::claim(Rect rect) {
  ek::Response r;
  r.rect = rect;
  // Identity comes from the order of claims, so widgets must be claimed in the same order every
  // frame. If one were skipped, later ones would take over their neighbours' press and drag state.
  const uint32_t index = next_++;
  const ImGuiID id = ImHashData(&index, sizeof index, seed_);
  r.id = id;
  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsMousePosValid(&io.MousePos)) r.pointer = Pt{io.MousePos.x, io.MousePos.y};
  const Rect s = on_screen(painter_, rect);
  const ImRect bb(s.x0, s.y0, s.x1, s.y1);
  ImGui::KeepAliveID(id);  // an active claim stays active while its press lasts
  // A clipped widget returns here with just its rectangle, ID and pointer filled in.
  if (!ImGui::ItemAdd(bb, id)) return r;
  bool hovered = false, held = false;
  const bool released = ImGui::ButtonBehavior(bb, id, &hovered, &held,
                                              ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_PressedOnClickRelease);
  r.hovered = hovered;
  // The drag flag lives in the window's storage because the response is built afresh each frame.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID drag_key = sub(id, "drag");
  bool dragging = storage->GetBool(drag_key);
  if (held) {
    const ImVec2 press = io.MouseClickedPos[0];
    r.press = Pt{press.x, press.y};
    // There is no threshold: a press at (100, 100) with the pointer now at (101, 100) starts a
    // drag. The stored flag keeps it going even if the pointer returns to the press point.
    if (!dragging && (io.MousePos.x != press.x || io.MousePos.y != press.y)) {
      dragging = true;
      r.drag_started = true;
      storage->SetBool(drag_key, true);
    }
    r.dragged = dragging;
  } else if (dragging) {
    // Letting go after a drag reports the stop and not a click, so one press never yields both.
    r.drag_stopped = true;
    storage->SetBool(drag_key, false);
  } else {
    r.clicked = released;
  }
  r.double_clicked = hovered && io.MouseDoubleClicked[0];
  return r;
}

std::optional<ek::ScrubMemory> ImGuiArea::recall(ek::WidgetId key) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID k = fold(key);
  // Storage answers 0 or false for a key it has never held, so "kept" is what tells a remembered
  // start of 0 from no memory.
  if (!storage->GetBool(sub(k, "kept"))) return std::nullopt;
  return ek::ScrubMemory{storage->GetFloat(k), storage->GetBool(sub(k, "fine"))};
}

void ImGuiArea::remember(ek::WidgetId key, const ek::ScrubMemory& memory) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID k = fold(key);
  storage->SetFloat(k, memory.start);
  storage->SetBool(sub(k, "fine"), memory.fine);
  storage->SetBool(sub(k, "kept"), true);
}

// Clears the marker alone; the old start and fine values stay behind, unread until `remember`
// overwrites them.
void ImGuiArea::forget(ek::WidgetId key) { ImGui::GetStateStorage()->SetBool(sub(fold(key), "kept"), false); }

// The folded ID is used directly, not hashed with the ID stack, so a popup can be opened and
// listed from different ID scopes.
void ImGuiArea::open_popup(ek::WidgetId popup) { ImGui::OpenPopupEx(fold(popup)); }

bool ImGuiArea::popup_open(ek::WidgetId popup) { return ImGui::IsPopupOpen(fold(popup), 0); }

// An empty result means either that the popup is closed or that nothing was chosen this frame. The
// list opens at the anchor's lower left corner on screen.
std::optional<size_t> ImGuiArea::popup_list(ek::WidgetId popup, Rect anchor, std::span<const ek::ListItem> items) {
  const ImGuiID id = fold(popup);
  if (!ImGui::IsPopupOpen(id, 0)) return std::nullopt;
  const Rect s = on_screen(painter_, anchor);
  ImGui::SetNextWindowPos(ImVec2(s.x0, s.y1));
  if (!ImGui::BeginPopupEx(id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                   ImGuiWindowFlags_NoSavedSettings))
    return std::nullopt;
  std::optional<size_t> chosen;
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    const ek::ListItem& item = items[i];
    text.assign(item.text);
    // The index keeps items with equal text apart.
    ImGui::PushID(static_cast<int>(i));
    if (item.colour) ImGui::PushStyleColor(ImGuiCol_Text, paint::im_colour(*item.colour));
    if (ImGui::Selectable(text.c_str(), item.selected)) chosen = i;
    if (item.colour) ImGui::PopStyleColor();
    ImGui::PopID();
  }
  if (chosen) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return chosen;
}

void ImGuiArea::pointing_hand() { ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); }

}  // namespace vesk::ui::controls::knob
