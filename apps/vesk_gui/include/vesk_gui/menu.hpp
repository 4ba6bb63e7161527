#pragma once
// The menu bar: a Dear ImGui main menu bar at the top of the window with the application menu
// ("Dorvek Vesk": About, Settings…, Quit) and the File menu. Picking one of the program's own items,
// with the pointer or by its chord, queues its one-byte shell command; `poll` hands the queue to
// the frame, which performs the commands in the order picked. About opens a popup naming the
// program and Quit closes the window; neither gives a code.
//
// Chords are read from their "CmdOrCtrl+…" texts, Cmd read as Ctrl; a text that does not read
// leaves its item without a chord. As a platform menu's key equivalents do, the chords are taken
// from the frame's input before anything else sees it, also while a text field has the keyboard:
// the editor never sees a chord the menu took.
//
// GUI thread only; `draw` runs inside a frame of the current Dear ImGui context.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_editor/editor/keys.hpp"

namespace vesk::gui {

// A command only the application performs.
enum class ShellCommand : uint8_t {
  Settings = 0,
  OpenFile = 1,
  Save = 2,
  SaveAsFile = 3,
  ExportCopy = 4,
  CollectSamples = 5,
  InstallSamples = 6,
  ImportToLibrary = 7,
  CaptureGesture = 8,
};

// The chord of a "CmdOrCtrl+Shift+O" text: modifiers (CmdOrCtrl, Cmd, Command, Ctrl, Control,
// Shift, Alt, Option) then one key, joined by "+"; nothing for a text that does not read.
std::optional<editor::Chord> parse_chord(std::string_view text);
// How a chord is shown beside its item: "Ctrl+", "Alt+", "Shift+" in that order, then the key.
std::string chord_label(const editor::Chord& chord);

class AppMenu {
 public:
  struct Item {
    std::string label;
    std::optional<ShellCommand> code;  // none: the platform's own item
    std::optional<editor::Chord> chord;
    bool separator_before = false;
  };
  struct Menu {
    std::string title;
    std::vector<Item> items;
  };

  // Builds the two menus, each item's chord read from its text.
  AppMenu();

  // Takes the frame's chords of the program's items from the input, queueing their codes.
  void take_chords(editor::FrameInput& input);
  // Draws the bar (and the About popup); picks queue their codes. Returns the bar's height.
  float draw();
  // The codes picked since the last call, in the order picked.
  std::vector<uint8_t> poll();
  // Whether Quit was picked.
  bool quit_requested() const { return quit_; }
  // Whether Quit was picked since the last call.
  bool take_quit() { return std::exchange(quit_, false); }

  const std::vector<Menu>& menus() const { return menus_; }
  // Where the last drawn bar put a menu title or an item of an open menu (screen points: x0, y0,
  // x1, y1), for tests that pick with the pointer.
  std::optional<std::array<float, 4>> last_rect(std::string_view label) const;

 private:
  void record_rect(const std::string& label);
  std::vector<Menu> menus_;
  std::vector<uint8_t> picked_;
  bool quit_ = false;
  bool about_ = false;
  std::vector<std::pair<std::string, std::array<float, 4>>> rects_;
};

}  // namespace vesk::gui
