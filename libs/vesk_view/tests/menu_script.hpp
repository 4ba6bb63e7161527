#pragma once
// A menu toolkit for tests: every nested menu open, each widget written as one line of a log, and
// one entry clicked by its label (the first entry so labelled, once).
//
//   "button Pack 3 blocks"            a button, then " | {hover}" when it has one
//   "select 2–3 [on] [off]"           a selectable, then " [on]" when selected, " [off]" disabled
//   "check Modulation wires [on]"     a checkbox
//   "menu Output" … "end"             a nested menu and its content
//   "text …", "small 8.5 #9aa2ab …"   labels; "sep"; "width 132"; "swatch 3"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "vesk_view/canvas/menu.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::test {

struct MenuScript final : canvas::menu::MenuUi {
  std::vector<std::string> log;
  std::optional<std::string> click;   // the label of the entry to click
  std::optional<size_t> click_swatch;
  std::optional<size_t> hover_swatch;
  bool closed = false;
  paint::RecordingPainter recorder;

  explicit MenuScript(std::optional<std::string> clicking = std::nullopt) : click(std::move(clicking)) {}

  void limit_width(float points) override { log.push_back(fmt::format("width {}", points)); }
  void separator() override { log.push_back("sep"); }
  void text(std::string_view text) override { log.push_back(fmt::format("text {}", text)); }
  void small_text(std::string_view text, float size, paint::Color32 c) override {
    log.push_back(fmt::format("small {} #{:02x}{:02x}{:02x} {}", size, c.r, c.g, c.b, text));
  }
  bool button(std::string_view label, std::string_view hover) override {
    log.push_back(hover.empty() ? fmt::format("button {}", label) : fmt::format("button {} | {}", label, hover));
    return take(label);
  }
  bool selectable(std::string_view label, bool selected, bool enabled) override {
    log.push_back(fmt::format("select {}{}{}", label, selected ? " [on]" : "", enabled ? "" : " [off]"));
    return enabled && take(label);
  }
  bool checkbox(std::string_view label, bool& value, std::string_view) override {
    const bool flip = take(label);
    if (flip) value = !value;
    log.push_back(fmt::format("check {}{}", label, value ? " [on]" : ""));
    return flip;
  }
  bool begin_menu(std::string_view label) override {
    log.push_back(fmt::format("menu {}", label));
    return true;
  }
  void end_menu() override { log.push_back("end"); }
  Swatch swatch(size_t index, float size) override {
    log.push_back(fmt::format("swatch {}", index));
    const float x = 20.0f * static_cast<float>(index % 6), y = 20.0f * static_cast<float>(index / 6);
    Swatch s;
    s.rect = paint::Rect{x, y, x + size, y + size};
    s.hovered = hover_swatch == index;
    s.clicked = click_swatch == index;
    return s;
  }
  paint::Painter& painter() override { return recorder; }
  void close() override { closed = true; }

  // Whether the log holds this line.
  bool has(std::string_view line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  // The lines that start with `prefix`.
  std::vector<std::string> starting(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const std::string& line : log)
      if (line.starts_with(prefix)) out.push_back(line);
    return out;
  }

 private:
  bool take(std::string_view label) {
    if (!click || *click != label) return false;
    click.reset();
    closed = true;  // the toolkit closes the menu for buttons and selectables
    return true;
  }
};

}  // namespace vesk::editor::test
