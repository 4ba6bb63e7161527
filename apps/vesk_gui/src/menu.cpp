// The menu bar: its items, chords read from their texts, and the Dear ImGui bar.

#include "vesk_gui/menu.hpp"

#include <imgui.h>

#include <algorithm>
#include <cctype>

namespace vesk::gui {

namespace {

using editor::Chord;
using editor::Key;

constexpr std::string_view kAppName = "Dorvek Vesk";
// ImGui derives the popup's id from this text as well as its title, so OpenPopup and
// BeginPopupModal must get the same string or the dialog never shows.
constexpr const char* kAboutPopup = "About Dorvek Vesk";

struct KeyName {
  std::string_view name;
  Key key;
};

// Read in both directions: key_named accepts each spelling, while key_label prints the first entry
// that has the key. The order therefore matters: Key::Plus prints as "+" because that entry stands
// before "Plus", and Key::Enter prints as "Enter", not "Return".
constexpr std::array<KeyName, 24> kNamedKeys = {{
    {",", Key::Comma},          {".", Key::Period},        {"/", Key::Slash},         {"=", Key::Equals},
    {"-", Key::Minus},          {"+", Key::Plus},          {"?", Key::Questionmark},  {"Plus", Key::Plus},
    {"Space", Key::Space},      {"Escape", Key::Escape},   {"Esc", Key::Escape},      {"Tab", Key::Tab},
    {"Enter", Key::Enter},      {"Return", Key::Enter},    {"Delete", Key::Delete},   {"Backspace", Key::Backspace},
    {"Left", Key::ArrowLeft},   {"Right", Key::ArrowRight}, {"Up", Key::ArrowUp},     {"Down", Key::ArrowDown},
    {"Comma", Key::Comma},      {"Period", Key::Period},   {"Slash", Key::Slash},     {"Minus", Key::Minus},
}};

// A single letter matches in either case, but the table's names match exactly, so "Space" is found
// and "space" is not.
std::optional<Key> key_named(std::string_view name) {
  if (name.size() == 1) {
    const char c = name[0];
    // The cast keeps a negative char out of isalpha, where it would be undefined. The result
    // counts on A to Z being consecutive in Key: 's' becomes 'S', 18 places after 'A', so Key::A +
    // 18.
    if (std::isalpha(static_cast<unsigned char>(c)))
      return static_cast<Key>(static_cast<int>(Key::A) + (std::toupper(static_cast<unsigned char>(c)) - 'A'));
    if (c >= '0' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Num0) + (c - '0'));
  }
  for (const KeyName& k : kNamedKeys)
    if (k.name == name) return k.key;
  return std::nullopt;
}

std::string key_label(Key key) {
  const int k = static_cast<int>(key);
  if (k >= static_cast<int>(Key::A) && k <= static_cast<int>(Key::Z)) return std::string(1, static_cast<char>('A' + k));
  if (key >= Key::Num0 && key <= Key::Num9)
    return std::string(1, static_cast<char>('0' + (k - static_cast<int>(Key::Num0))));
  for (const KeyName& n : kNamedKeys)
    if (n.key == key) return std::string(n.name);
  // A key with no name falls back to the same text that Key::Questionmark has in the table.
  return "?";
}

// A chord text that parse_chord rejects leaves the item without a shortcut and raises no error, so
// a typo in the constructor shows only as a missing chord.
AppMenu::Item item(std::string label, std::optional<ShellCommand> code, std::string_view chord = {},
                   bool separator_before = false) {
  return AppMenu::Item{std::move(label), code, chord.empty() ? std::nullopt : parse_chord(chord), separator_before};
}

}  // namespace

// The key is what follows the last plus, and the tokens before it are modifiers in any order:
// "CmdOrCtrl+Shift+O" splits into "O" and "CmdOrCtrl+Shift". One unknown key or modifier rejects
// the whole text.
std::optional<Chord> parse_chord(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view key_text;
  std::string_view mods_text;
  // Here the plus is the key itself: "Ctrl++" gives key "+" and modifiers "Ctrl". Splitting at the
  // last plus would leave an empty key name.
  if (text.size() >= 2 && text.substr(text.size() - 2) == "++") {
    key_text = "+";
    mods_text = text.substr(0, text.size() - 2);
  } else if (const size_t plus = text.rfind('+'); plus == std::string_view::npos) {
    key_text = text;
  } else {
    key_text = text.substr(plus + 1);
    mods_text = text.substr(0, plus);
  }
  Chord chord;
  const auto key = key_named(key_text);
  if (!key) return std::nullopt;
  chord.key = *key;
  while (!mods_text.empty()) {
    const size_t plus = mods_text.find('+');
    const std::string_view token = mods_text.substr(0, plus);
    // After the last token the view becomes empty, which ends the loop.
    mods_text = plus == std::string_view::npos ? std::string_view{} : mods_text.substr(plus + 1);
    if (token == "CmdOrCtrl" || token == "CommandOrControl" || token == "Cmd" || token == "Command" ||
        token == "Ctrl" || token == "Control") {
      // Each command or control spelling sets both flags, and take_chords compares the modifiers
      // as a whole, so a key event has to carry both to match.
      chord.mods.ctrl = true;
      chord.mods.command = true;
    } else if (token == "Shift") {
      chord.mods.shift = true;
    } else if (token == "Alt" || token == "Option") {
      chord.mods.alt = true;
    } else {
      return std::nullopt;
    }
  }
  return chord;
}

// The modifiers come out in a fixed order however they were written: "Shift+CmdOrCtrl+S" is shown
// as "Ctrl+Shift+S".
std::string chord_label(const Chord& chord) {
  std::string out;
  if (chord.mods.ctrl || chord.mods.command) out += "Ctrl+";
  if (chord.mods.alt) out += "Alt+";
  if (chord.mods.shift) out += "Shift+";
  return out + key_label(chord.key);
}

AppMenu::AppMenu() {
  // About and Quit carry no command code; draw recognises them by their labels, so the texts here
  // and there must change together.
  menus_.push_back(Menu{std::string(kAppName),
                        {item("About", std::nullopt), item("Settings\u2026", ShellCommand::Settings, "CmdOrCtrl+,", true),
                         item("Quit", std::nullopt, {}, true)}});
  menus_.push_back(Menu{"File",
                        {item("Open File\u2026", ShellCommand::OpenFile, "CmdOrCtrl+Shift+O"),
                         item("Save", ShellCommand::Save, "CmdOrCtrl+S"),
                         item("Save As File\u2026", ShellCommand::SaveAsFile, "CmdOrCtrl+Shift+S"),
                         item("Export a Copy\u2026", ShellCommand::ExportCopy),
                         item("Collect Samples\u2026", ShellCommand::CollectSamples, {}, true),
                         item("Install Samples\u2026", ShellCommand::InstallSamples),
                         item("Import to Library\u2026", ShellCommand::ImportToLibrary),
                         item("Capture Gesture", ShellCommand::CaptureGesture, "CmdOrCtrl+R", true)}});
}

// Only fresh, unconsumed presses count. Modifiers must be equal, not merely included, so the chord
// of Save As File does not also pick Save.
void AppMenu::take_chords(editor::FrameInput& input) {
  for (size_t i = 0; i < input.keys.size(); ++i) {
    const editor::KeyEvent event = input.keys[i];
    if (event.consumed || !event.pressed || event.repeat) continue;
    for (const Menu& menu : menus_) {
      for (const Item& it : menu.items) {
        if (!it.code || !it.chord || it.chord->key != event.key || !(it.chord->mods == event.mods)) continue;
        if (input.consume(*it.chord)) picked_.push_back(static_cast<uint8_t>(*it.code));
      }
    }
  }
}

// Call this straight after the widget it measures, because ImGui reports the rectangle of the last
// item submitted. Titles, items and the OK button share one list keyed by label, so two widgets
// with equal texts would overwrite each other.
void AppMenu::record_rect(const std::string& label) {
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const std::array<float, 4> rect{min.x, min.y, max.x, max.y};
  for (auto& [name, r] : rects_) {
    if (name == label) {
      r = rect;
      return;
    }
  }
  rects_.emplace_back(label, rect);
}

float AppMenu::draw() {
  float height = 0.0f;
  if (ImGui::BeginMainMenuBar()) {
    height = ImGui::GetWindowSize().y;
    for (const Menu& menu : menus_) {
      const bool open = ImGui::BeginMenu(menu.title.c_str());
      record_rect(menu.title);
      // EndMenu may be called only when BeginMenu returned true, so a closed menu skips it.
      if (!open) continue;
      for (const Item& it : menu.items) {
        if (it.separator_before) ImGui::Separator();
        const std::string shortcut = it.chord ? chord_label(*it.chord) : std::string();
        const bool picked = ImGui::MenuItem(it.label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str());
        record_rect(it.label);
        if (!picked) continue;
        if (it.code) picked_.push_back(static_cast<uint8_t>(*it.code));
        else if (it.label == "About") about_ = true;
        else if (it.label == "Quit") quit_ = true;
      }
      ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
  }
  // The popup is opened out here because ImGui mixes the enclosing menu into a popup's id; opened
  // inside the menu, it would not match the BeginPopupModal below.
  if (about_) {
    ImGui::OpenPopup(kAboutPopup);
    about_ = false;
  }
  if (ImGui::BeginPopupModal(kAboutPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextUnformatted(kAppName.data(), kAppName.data() + kAppName.size());
    const bool ok = ImGui::Button("OK");
    record_rect("OK");
    if (ok) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  return height;
}

// Hands over chord and click picks in the order they were made and leaves the list empty, so each
// is delivered once.
std::vector<uint8_t> AppMenu::poll() { return std::exchange(picked_, {}); }

// The rectangle is the one from the last time the label was drawn, so an item of a menu since
// closed still reports its old place.
std::optional<std::array<float, 4>> AppMenu::last_rect(std::string_view label) const {
  for (const auto& [name, rect] : rects_)
    if (name == label) return rect;
  return std::nullopt;
}

}  // namespace vesk::gui
