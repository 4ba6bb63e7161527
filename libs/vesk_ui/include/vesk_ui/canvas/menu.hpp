#pragma once
// The canvas's menus on Dear ImGui: the menu seam of the editor core (vesk_view/canvas/menu.hpp)
// drawn with Dear ImGui's standard menu widgets inside the current popup, the block context menu
// as a popup "block-menu" of each block's window, opened by a secondary click on the block, and
// the canvas background menu, a popup "canvas-menu" of the canvas window holding the insert menu
// (vesk_view/overlays/insert_menu.hpp), opened by a secondary click on the empty canvas.
//
// Buttons and selectables are Dear ImGui selectables, which close the popup and every nested menu
// above it; the swatches are invisible buttons in a row that wraps at the width limit, painted by
// the core through a draw-list painter of the popup's window.
//
// Threads: the GUI thread, inside a Dear ImGui frame, under `gui_mutex`, with the editor locked by
// the caller.

#include <optional>
#include <string>

#include "vesk_ui/paint/draw_list.hpp"
#include "vesk_view/canvas/block/block.hpp"
#include "vesk_view/canvas/gestures.hpp"
#include "vesk_view/canvas/menu.hpp"

struct ImDrawList;

namespace vesk::ui::canvas {

// The menu seam over the current Dear ImGui window (an open popup or menu).
class ImGuiMenu final : public editor::canvas::menu::MenuUi {
 public:
  ImGuiMenu();
  void limit_width(float points) override;
  void separator() override;
  void text(std::string_view text) override;
  void small_text(std::string_view text, float size, editor::paint::Color32 colour) override;
  bool button(std::string_view label, std::string_view hover) override;
  bool selectable(std::string_view label, bool selected, bool enabled) override;
  bool checkbox(std::string_view label, bool& value, std::string_view hover) override;
  bool begin_menu(std::string_view label) override;
  void end_menu() override;
  Swatch swatch(size_t index, float size) override;
  editor::paint::Painter& painter() override;
  void close() override;

 private:
  const char* c_str(std::string_view text);
  std::string text_;
  int id_ = 0;
  float width_ = 0;           // the width limit; 0 for none
  float row_left_ = 0;        // the swatch row's left edge, screen points
  ImDrawList* list_ = nullptr;
  std::optional<paint::DrawListPainter> painter_;
};

// The block context menu of the block being drawn: opened by a secondary click on its background
// response, drawn while open (`block_menu`), into the `menus` seam.
void add_menus(editor::canvas::block::BlockSeams& seams);

// The canvas background menu, for the gestures' `insert_menu` seam.
std::function<bool(editor::Editor&, editor::canvas::FrameView&, Pos cell, bool open)> insert_menu_seam();

}  // namespace vesk::ui::canvas
