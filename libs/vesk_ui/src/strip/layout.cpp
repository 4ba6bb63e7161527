// The strip cells' layout over Dear ImGui.

#include "vesk_ui/strip/layout.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <unordered_map>
#include <utility>

#include "vesk_editor/editor/lines.hpp"
#include "vesk_ui/controls/field.hpp"
#include "vesk_ui/focus.hpp"
#include "vesk_ui/paint/draw_list.hpp"

namespace vesk::ui::strip {

namespace {

using editor::strip::cell::Response;
using editor::strip::cell::Role;

constexpr const char* kSlotMarker = "vesk-ui::strip-slot";

// What the strip keeps beside a context.
struct Slot {
  std::optional<std::string> hint;  // this frame's
  // Values that remember stores and recall reads back. Unlike the hint they outlast the frame and
  // go only with the slot.
  std::unordered_map<uint64_t, double> scrub_from;
};

// Runs as ImGui::NewFrame begins, so a hint lasts one frame unless set_hint is called again in the
// next.
void clear_hint(ImGuiContext*, ImGuiContextHook* hook) { static_cast<Slot*>(hook->UserData)->hint.reset(); }
// Both hooks point at the same slot, but only this shutdown hook deletes it, so the slot is freed
// once, when its context is destroyed.
void drop_slot(ImGuiContext*, ImGuiContextHook* hook) {
  delete static_cast<Slot*>(hook->UserData);
  hook->UserData = nullptr;
}

Slot* find_slot(ImGuiContext* context) {
  const ImGuiID marker = ImHashStr(kSlotMarker);
  // The two hooks share one owner, so the type is compared as well. The lookup reads the frame
  // hook, whose UserData stays set for the context's whole life.
  for (const ImGuiContextHook& hook : context->Hooks)
    if (hook.Owner == marker && hook.Type == ImGuiContextHookType_NewFramePre) return static_cast<Slot*>(hook.UserData);
  return nullptr;
}

// The current context's slot, made with its two hooks on first use.
Slot& slot() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (Slot* found = find_slot(context)) return *found;
  auto* made = new Slot;
  const ImGuiID marker = ImHashStr(kSlotMarker);
  ImGuiContextHook clear;
  clear.Type = ImGuiContextHookType_NewFramePre;
  clear.Owner = marker;
  clear.Callback = clear_hint;
  clear.UserData = made;
  // AddContextHook copies the struct into the context, so a local one will do; only the slot has
  // to live on the heap.
  ImGui::AddContextHook(context, &clear);
  ImGuiContextHook drop;
  drop.Type = ImGuiContextHookType_Shutdown;
  drop.Owner = marker;
  drop.Callback = drop_slot;
  drop.UserData = made;
  ImGui::AddContextHook(context, &drop);
  return *made;
}

}  // namespace

// Keeps the pointer, not a copy, so the input must outlive any draw_entry call. Null is allowed
// and stands for an empty input.
ImGuiLayout::ImGuiLayout(const editor::FrameInput* input) : input_(input) {}
ImGuiLayout::~ImGuiLayout() = default;

editor::paint::Painter& ImGuiLayout::painter() {
  ImDrawList* list = ImGui::GetWindowDrawList();
  // A painter is bound to one draw list, so it is reused within a window and rebuilt when the
  // current window's list is another one.
  if (!painter_ || list != list_) {
    painter_ = std::make_unique<paint::DrawListPainter>(*list, *ImGui::GetIO().Fonts);
    list_ = list;
  }
  return *painter_;
}

editor::paint::Rect ImGuiLayout::claim(float width, float height) {
  // Read before Dummy, which moves the cursor on. With the cursor at (10, 20), claiming 30 by 40
  // gives {10, 20, 40, 60} in screen coordinates.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, height));
  return editor::paint::Rect{at.x, at.y, at.x + width, at.y + height};
}

Response ImGuiLayout::interact(const editor::paint::Rect& r, std::string_view name, Role, bool interactive) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = window->GetID(name.data(), name.data() + name.size());
  const ImRect bb(r.x0, r.y0, r.x1, r.y1);
  Response out;
  out.id = id;
  // A clipped element reports its identifier and nothing else. A passive one is added under id 0,
  // so it can be hovered but never becomes the active item.
  if (!ImGui::ItemAdd(bb, interactive ? id : 0)) return out;
  if (!interactive) {
    out.hovered = ImGui::IsItemHovered();
    return out;
  }
  // An element yields the pointer to what is drawn over it later (the open entry's text edit).
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_AllowItemOverlap);
  ImGui::SetItemAllowOverlap();
  out.hovered = hovered;
  out.clicked = pressed;
  out.double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  // Activation is the press itself, before any movement; dragged waits until the pointer has
  // passed Dear ImGui's drag threshold. drag_released also follows a plain click.
  out.drag_started = ImGui::IsItemActivated();
  out.dragged = held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  out.drag_released = ImGui::IsItemDeactivated();
  // The zero threshold counts movement from the first pixel. Total and frame movement belong to
  // the mouse, not to this element, so they mean something only beside the drag flags.
  const ImVec2 total = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0.0f);
  out.drag_total = editor::paint::Pt{total.x, total.y};
  const ImVec2 moved = ImGui::GetIO().MouseDelta;
  out.drag_frame = editor::paint::Pt{moved.x, moved.y};
  return out;
}

std::optional<double> ImGuiLayout::recall(uint64_t key) {
  const Slot& s = slot();
  const auto found = s.scrub_from.find(key);
  return found == s.scrub_from.end() ? std::nullopt : std::optional<double>(found->second);
}

void ImGuiLayout::remember(uint64_t key, double value) { slot().scrub_from[key] = value; }

void ImGuiLayout::hold_focus_against_tab() { ui::hold_focus_against_tab(ImGui::GetCurrentContext()); }

editor::controls::field::FieldOutcome ImGuiLayout::draw_entry(const editor::paint::Rect& r,
                                                               editor::controls::field::OpenEntry& entry) {
  static const editor::FrameInput none;
  return controls::field::draw_at(r, controls::field::FieldAlign::Centre, entry, input_ ? *input_ : none);
}

// The last hint set in a frame wins.
void ImGuiLayout::set_hint(std::string_view text) { slot().hint = std::string(text); }

float ImGuiLayout::wash_radius() { return ImGui::GetStyle().FrameRounding; }

// Moves the hint out, so a second call in the same frame finds none. Looking the slot up without
// making it leaves an unused context without hooks.
std::optional<std::string> ImGuiLayout::take_hint() {
  Slot* s = find_slot(ImGui::GetCurrentContext());
  if (!s) return std::nullopt;
  return std::exchange(s->hint, std::nullopt);
}

bool ImGuiLayout::begin_menu(const Response& element) {
  // The menu's own identifier, apart from the element's.
  const ImGuiID id = static_cast<ImGuiID>(editor::strip::cell::salted(element.id, "menu"));
  // Opening and beginning must use the same id. A true result obliges the caller to call end_menu;
  // after false it must not.
  if (element.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) ImGui::OpenPopupEx(id);
  return ImGui::BeginPopupEx(id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                     ImGuiWindowFlags_NoSavedSettings);
}

bool ImGuiLayout::menu_item(std::string_view label, std::string_view hover) {
  const std::string text = editor::keys_named(label);
  const bool chosen = ImGui::MenuItem(text.c_str());
  // IsItemHovered asks about the last item, so this has to follow MenuItem directly.
  if (!hover.empty() && ImGui::IsItemHovered()) {
    const std::string named = editor::keys_named(hover);
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(named.data(), named.data() + named.size());
    ImGui::EndTooltip();
  }
  return chosen;
}

void ImGuiLayout::menu_separator() { ImGui::Separator(); }

void ImGuiLayout::end_menu() { ImGui::EndPopup(); }

// Copies the hint and leaves it in place, unlike take_hint. The context may be null and need not
// be the current one.
std::optional<std::string> strip_hint(ImGuiContext* context) {
  if (const Slot* s = context ? find_slot(context) : nullptr) return s->hint;
  return std::nullopt;
}

}  // namespace vesk::ui::strip
