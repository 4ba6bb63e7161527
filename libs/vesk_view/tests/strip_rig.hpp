#pragma once
// A strip layout for tests: a recording painter, one pointer state per frame addressed by element
// name, the toolkit's temporary memory as a map, and a scripted text edit for the open entry.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vesk_view/strip/cell.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::strip::test {

using namespace cell;

struct ScriptLayout final : Layout {
  // This frame's pointer: the element it is over, and what it does there.
  struct Pointer {
    std::string over;
    bool click = false;
    bool double_click = false;
    bool press = false;  // the press that starts a drag
    bool held = false;   // dragging
    bool release = false;  // the press that held it ends
    bool menu = false;     // a secondary click opens its menu
    std::string choose;    // the menu item chosen this frame
    std::optional<Pt> total;
    Pt this_frame;
  };
  Pointer pointer;
  // What the open entry's edit does this frame: the text typed into it and its outcome.
  std::optional<std::string> typed;
  FieldOutcome entry_outcome = FieldOutcome::Editing;

  paint::RecordingPainter paint;
  std::map<uint64_t, double> memory;
  std::optional<std::string> hint_text;
  std::map<std::string, Role> roles;  // every element claimed this frame
  std::vector<Rect> entries;          // where the entry was drawn this frame
  int tab_holds = 0;
  std::vector<std::pair<std::string, std::string>> items;  // the open menu's items and hover texts
  bool menu_open = false;
  Rect at{10.0f, 20.0f, 10.0f, 20.0f};  // the row's next place (its top-left)

  void next_frame() {
    pointer = {};
    typed.reset();
    entry_outcome = FieldOutcome::Editing;
    paint.shapes.clear();
    hint_text.reset();
    roles.clear();
    entries.clear();
    tab_holds = 0;
    items.clear();
    menu_open = false;
  }

  paint::Painter& painter() override { return paint; }
  Rect claim(float width, float height) override { return Rect{at.x0, at.y0, at.x0 + width, at.y0 + height}; }
  Response interact(const Rect&, std::string_view name, Role role, bool interactive) override {
    roles[std::string(name)] = role;
    Response r;
    r.id = std::hash<std::string_view>{}(name);
    if (pointer.over != name) return r;
    r.hovered = true;
    if (!interactive) return r;
    r.clicked = pointer.click || pointer.double_click;
    r.double_clicked = pointer.double_click;
    r.drag_started = pointer.press;
    r.dragged = pointer.held;
    r.drag_total = pointer.total;
    r.drag_frame = pointer.this_frame;
    r.drag_released = pointer.release;
    return r;
  }
  std::optional<double> recall(uint64_t key) override {
    const auto found = memory.find(key);
    return found == memory.end() ? std::nullopt : std::optional<double>(found->second);
  }
  void remember(uint64_t key, double value) override { memory[key] = value; }
  void hold_focus_against_tab() override { ++tab_holds; }
  FieldOutcome draw_entry(const Rect& r, OpenEntry& entry) override {
    // As the GUI's edit answers: Escape first, then a pending focus request (the edit takes the
    // focus this frame and reports editing), then what the frame typed.
    entries.push_back(r);
    if (entry_outcome == FieldOutcome::Cancel) return FieldOutcome::Cancel;
    if (entry.focus_request) {
      entry.focus_request = false;
      return FieldOutcome::Editing;
    }
    if (typed) entry.text = *typed;
    return entry_outcome;
  }
  void set_hint(std::string_view text) override { hint_text = std::string(text); }
  float wash_radius() override { return 4.0f; }
  std::optional<std::string> take_hint() override { return std::exchange(hint_text, std::nullopt); }
  bool begin_menu(const Response& element) override {
    menu_open = pointer.menu && element.hovered;
    return menu_open;
  }
  bool menu_item(std::string_view label, std::string_view hover) override {
    items.emplace_back(std::string(label), std::string(hover));
    return !pointer.choose.empty() && pointer.choose == label;
  }
  void menu_separator() override { items.emplace_back("-", ""); }
  void end_menu() override {}

  // Helpers for one frame of pointer work.
  void press(std::string name) {
    next_frame();
    pointer.over = std::move(name);
    pointer.press = true;
    pointer.held = true;
    pointer.total = Pt{0, 0};
  }
  void drag(std::string name, float dx, float dy) {
    next_frame();
    pointer.over = std::move(name);
    pointer.held = true;
    pointer.total = Pt{dx, dy};
  }
  void double_click(std::string name) {
    next_frame();
    pointer.over = std::move(name);
    pointer.double_click = true;
  }
  void commit(std::string text, bool tab = false) {
    next_frame();
    typed = std::move(text);
    entry_outcome = tab ? FieldOutcome::CommitTab : FieldOutcome::Commit;
  }

  // The texts drawn this frame, in order.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const paint::Shape& s : paint.of(paint::Shape::Kind::Text)) out.push_back(s.text);
    return out;
  }
  // The colour of the first text drawn with these words.
  std::optional<Color32> colour_of(std::string_view text) const {
    for (const paint::Shape& s : paint.of(paint::Shape::Kind::Text))
      if (s.text == text) return s.fill;
    return std::nullopt;
  }
};

}  // namespace vesk::editor::strip::test
