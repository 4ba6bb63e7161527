#include "spare_keys.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>

namespace vesk::gui::window_tests {
namespace {

// The key symbol that stands for a character: Latin-1 ones are their own code, the rest the code
// in X's Unicode range.
KeySym keysym_of(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<KeySym>(c);
  return static_cast<KeySym>(0x01000000u | c);
}

// Changes the display's map: `keycode` produces `sym` (NoSymbol: nothing) in every column.
void put_key(Display* display, unsigned keycode, KeySym sym) {
  KeySym row[1] = {sym};
  XChangeKeyboardMapping(display, static_cast<int>(keycode), 1, row, 1);
}

}  // namespace

SpareKeys::SpareKeys(std::u32string_view characters) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  int low = 0, high = 0;
  XDisplayKeycodes(display, &low, &high);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &per);
  std::vector<unsigned> spare;
  for (int code = high; code >= low && map != nullptr; --code) {
    bool empty = true;
    for (int column = 0; column < per; ++column) empty = empty && map[(code - low) * per + column] == NoSymbol;
    if (empty) spare.push_back(static_cast<unsigned>(code));
  }
  if (map != nullptr) XFree(map);
  std::vector<KeySym> wanted;
  for (const char32_t c : characters) {
    const KeySym sym = keysym_of(c);
    if (XKeysymToKeycode(display, sym) == 0 && std::find(wanted.begin(), wanted.end(), sym) == wanted.end())
      wanted.push_back(sym);
  }
  ready_ = wanted.size() <= spare.size();
  for (size_t i = 0; ready_ && i < wanted.size(); ++i) {
    keycodes_.push_back(spare[i]);
    put_key(display, spare[i], wanted[i]);
  }
  XSync(display, False);  // the map has changed before anything is typed
  XCloseDisplay(display);
}

SpareKeys::~SpareKeys() {
  if (keycodes_.empty()) return;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  for (const unsigned code : keycodes_) put_key(display, code, NoSymbol);
  XSync(display, False);
  XCloseDisplay(display);
}

}  // namespace vesk::gui::window_tests
