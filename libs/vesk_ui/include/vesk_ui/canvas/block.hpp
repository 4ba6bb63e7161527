#pragma once
// Block drawing on Dear ImGui: the editor core's `block_ui` (vesk_view/canvas/block/block.hpp)
// run inside each block's window, its sockets and pattern chips as invisible buttons placed through
// the block layer's transform (ids salted with the item's salt and id, so that each is one item of
// the block's window), their tooltips as Dear ImGui tooltips.
//
// Threads: the GUI thread, inside a Dear ImGui frame and a block's window, under `gui_mutex`, with
// the editor locked by the caller.

#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_view/canvas/block/block.hpp"

namespace vesk::ui::canvas {

// The toolkit side of one block: items in the current window at the transform's screen places.
class BlockItems final : public editor::canvas::block::Widgets {
 public:
  explicit BlockItems(const editor::paint::Transform& layer, const editor::FrameInput* input = nullptr)
      : layer_(layer), input_(input) {}
  editor::canvas::block::Item item(std::string_view salt, uint64_t id, const editor::paint::Rect& rect) override;
  void tooltip(std::string_view text) override;
  // A body handle as an invisible button salted "body-handle" and the handle's text; the pointer
  // brought back to block-layer units.
  editor::canvas::block::HandleItem body_handle(std::string_view id, const editor::paint::Rect& rect,
                                                bool clicks_only) override;
  // The typed field at the rectangle's screen place (nothing drawn without the frame's input).
  editor::controls::field::FieldOutcome field(const editor::paint::Rect& rect,
                                              editor::controls::field::OpenEntry& entry) override;
  // A trim as an invisible button salted "trim" and the cable's two ports.
  editor::canvas::block::HandleItem trim(const Edge& cable, const editor::paint::Rect& rect) override;
  float pointer_dy() override;
  float frame_seconds() override;
  void repaint() override;

 private:
  // A handle that answers nothing: the pointer and the modifiers alone.
  editor::canvas::block::HandleItem at_rest() const;
  void with_pointer(editor::canvas::block::HandleItem& out) const;
  editor::paint::Transform layer_;
  const editor::FrameInput* input_ = nullptr;
};

// The canvas's block drawing: `block_ui` with Dear ImGui items and the given seams.
void add_blocks(CanvasParts& parts, editor::canvas::block::BlockSeams seams = {});

// The plain parts (`plain_parts`) with the blocks drawn by `block_ui` in place of their plain face,
// their bodies drawn and operated, and the bodies' edits applied.
CanvasParts block_parts(const Registry& registry);

}  // namespace vesk::ui::canvas
