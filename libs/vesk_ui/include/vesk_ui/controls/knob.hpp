#pragma once
// The area knob rows and cells are lent, over Dear ImGui (the widgets are the editor core's,
// vesk_view/controls/knob/): each claim is an item of the current window, its identity the
// area's seed and the claim's number; a press on it makes it the active item until release, and
// its first move from the press point starts its drag; a release without a drag is a click, and
// Dear ImGui's double click on it a double click. The scrub's memory lives in the window's state
// storage under the memory key; the list is a Dear ImGui popup under the popup's identity, placed
// below the widget, with one selectable per label (the selected one's text in its colour). The
// pointing hand is Dear ImGui's hand cursor, which the GLFW backend shows.
//
// Threads: the GUI thread, inside a Dear ImGui frame, with a window current.

#include <cstdint>
#include <string_view>

#include "vesk_view/controls/knob/area.hpp"
#include "vesk_editor/editor/keys.hpp"

namespace vesk::ui::controls::knob {

namespace ek = editor::controls::knob;

class ImGuiArea final : public ek::Area {
 public:
  // `painter` paints into the current window, its transform the area's units; the modifiers are
  // the frame's (`FrameInput::held`). Areas with different seeds in one window keep apart.
  ImGuiArea(editor::paint::Painter& painter, const editor::FrameInput& input, std::string_view seed = "vesk-knobs");

  editor::paint::Painter& painter() override { return painter_; }
  ek::Response claim(editor::paint::Rect rect) override;
  editor::Mods held() override { return input_.held; }
  std::optional<ek::ScrubMemory> recall(ek::WidgetId key) override;
  void remember(ek::WidgetId key, const ek::ScrubMemory& memory) override;
  void forget(ek::WidgetId key) override;
  void open_popup(ek::WidgetId popup) override;
  bool popup_open(ek::WidgetId popup) override;
  std::optional<size_t> popup_list(ek::WidgetId popup, editor::paint::Rect anchor,
                                   std::span<const ek::ListItem> items) override;
  void pointing_hand() override;

 private:
  editor::paint::Painter& painter_;
  const editor::FrameInput& input_;
  uint32_t seed_ = 0;
  uint32_t next_ = 0;
};

}  // namespace vesk::ui::controls::knob
