#pragma once
// The knob shelf on Dear ImGui: the editor core's `shelf_ui` (vesk_view/canvas/block/shelf.hpp)
// with its knobs in an `ImGuiArea` of the block's window, the pointer's move from Dear ImGui's
// input, the typed field as the GUI's field drawn where the shelf places it, and the knob menu as a
// Dear ImGui popup opened by a secondary click on the knob (its texts in #9aa2ab, its tips as
// tooltips).
//
// Threads: the GUI thread, inside a Dear ImGui frame and a block's window, with the editor locked.

#include "vesk_ui/controls/knob.hpp"
#include "vesk_view/canvas/block/shelf.hpp"

namespace vesk::ui::canvas {

class ShelfItems final : public editor::canvas::block::shelf::ShelfWidgets {
 public:
  ShelfItems(editor::paint::Painter& painter, const editor::FrameInput& input);
  editor::controls::knob::Area& knobs() override { return area_; }
  float pointer_dy() override;
  editor::controls::field::FieldOutcome field(const editor::paint::Rect& rect, uint8_t mode,
                                              editor::controls::field::OpenEntry& entry) override;
  std::optional<size_t> knob_menu(const editor::controls::knob::Response& knob,
                                  std::span<const editor::canvas::block::shelf::MenuItem> items) override;
  bool knob_menu_wanted(const editor::controls::knob::Response& knob) override;

 private:
  editor::paint::Painter& painter_;
  const editor::FrameInput& input_;
  controls::knob::ImGuiArea area_;
};

// Fills the block seam of the knob shelf. The blocks of one frame share one cache of text sizes.
void add_shelf(editor::canvas::block::BlockSeams& seams);

}  // namespace vesk::ui::canvas
