#pragma once
// Where the window draws a patch's blocks: each top-level block's rectangle in screen points, as the
// editor's camera puts it this frame, for tests that point at blocks and their sockets.

#include <vector>

#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/editor.hpp"

namespace vesk::gui::testing {

struct ScreenBlock {
  NodeId id;
  const NodeRecord* record = nullptr;
  editor::Rect rect;  // screen points
};

// The top-level blocks of the locked editor's document, in document order.
inline std::vector<ScreenBlock> screen_blocks(const editor::Editor& editor) {
  const editor::BlockGeometry geometry(*editor.registry, *editor.seats);
  const editor::Camera camera = editor::canvas::camera_of(editor);
  const Pos origin{editor.view_rect.x0, editor.view_rect.y0};
  std::vector<ScreenBlock> out;
  for (const auto& [id, record] : editor.builder.doc().nodes)
    if (record.owner && *record.owner == kRootId)
      out.push_back({id, &record, editor::canvas::to_screen(camera, geometry.block_rect_as(record, 0, origin))});
  return out;
}

}  // namespace vesk::gui::testing
