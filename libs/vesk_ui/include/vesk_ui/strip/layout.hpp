#pragma once
// The strip cells' layout over Dear ImGui (the cells are the editor core's,
// vesk_view/strip/cell.hpp): cells are claimed at the current window's cursor and painted on its
// draw list; elements are Dear ImGui items with their own identifiers, claimed in place without
// moving the cursor; the open entry is the GUI's typed value field.
//
// The frame's strip hint and the scrubs' start values live in a slot of our own beside the
// context, not in Dear ImGui's storage, which outlives frames: the hint is cleared as each new
// frame starts (a context hook), and the slot goes with the context.
//
// Threads: the GUI thread, inside a frame of the current context, with a window current.

#include <memory>
#include <optional>
#include <string>

#include "vesk_editor/editor/keys.hpp"
#include "vesk_view/strip/cell.hpp"

struct ImGuiContext;
struct ImDrawList;

namespace vesk::ui::paint {
class DrawListPainter;
}

namespace vesk::ui::strip {

class ImGuiLayout final : public editor::strip::cell::Layout {
 public:
  // `input`: the frame's input the open entry reads Enter, Tab and Escape from; none reads none.
  explicit ImGuiLayout(const editor::FrameInput* input = nullptr);
  ~ImGuiLayout() override;
  void set_input(const editor::FrameInput* input) { input_ = input; }

  editor::paint::Painter& painter() override;
  // At the window's cursor, which moves past it as an item of that size would.
  editor::paint::Rect claim(float width, float height) override;
  editor::strip::cell::Response interact(const editor::paint::Rect& r, std::string_view name,
                                         editor::strip::cell::Role role, bool interactive) override;
  std::optional<double> recall(uint64_t key) override;
  void remember(uint64_t key, double value) override;
  void hold_focus_against_tab() override;
  editor::controls::field::FieldOutcome draw_entry(const editor::paint::Rect& r,
                                                   editor::controls::field::OpenEntry& entry) override;
  void set_hint(std::string_view text) override;
  float wash_radius() override;
  // The frame's hint, taken: the status bar's.
  std::optional<std::string> take_hint() override;
  // A secondary click on the element opens its popup menu.
  bool begin_menu(const editor::strip::cell::Response& element) override;
  bool menu_item(std::string_view label, std::string_view hover) override;
  void menu_separator() override;
  void end_menu() override;

 private:
  const editor::FrameInput* input_ = nullptr;
  ImDrawList* list_ = nullptr;
  std::unique_ptr<paint::DrawListPainter> painter_;
};

// The hint a strip cell set in this frame of the context, if any.
std::optional<std::string> strip_hint(ImGuiContext* context);

}  // namespace vesk::ui::strip
