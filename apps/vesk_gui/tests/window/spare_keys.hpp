#pragma once
// Keys of the test's own display for characters its keyboard map lacks, as a user's layout that
// has them (a French one for "é", say) puts them on keys. Its own unit: Xlib's macros stay out of
// the tests.

#include <string_view>
#include <vector>

namespace vesk::gui::window_tests {

// While it lives, each character given that no key of the display (DISPLAY) produces sits on a
// spare key of its own; the keys are spare again after. xdotool then types such a character with
// that key, as it types "a". Without it, xdotool maps the character onto a spare key for the one
// key press and puts the map back a moment later: a window that reads the press after that (a busy
// machine's) finds no character on the key and loses it.
class SpareKeys {
 public:
  explicit SpareKeys(std::u32string_view characters);
  ~SpareKeys();
  SpareKeys(const SpareKeys&) = delete;
  SpareKeys& operator=(const SpareKeys&) = delete;

  // Every character given has a key: the display opened and had enough spare keys.
  bool ready() const { return ready_; }

 private:
  std::vector<unsigned> keycodes_;
  bool ready_ = false;
};

}  // namespace vesk::gui::window_tests
