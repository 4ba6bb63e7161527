// The module search popup's and the OSC learn popup's frame logic.

#include "vesk_view/canvas/popups.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vesk_editor/editor.hpp"
#include "vesk_view/controls/osc_pick.hpp"

namespace vesk::editor::canvas::popups {

SearchKeys search_keys(Editor& editor, FrameInput& input, size_t rows) {
  SearchKeys keys;
  // Escape is handled before the other keys, so a frame that closes the browser neither moves the
  // selection nor reports Enter.
  if (input.consume(Key::Escape, mods::kNone)) {
    editor.close_browser();
    keys.closed = true;
    return keys;
  }
  // Both arrows are consumed before either is acted on; if both arrive in one frame, down wins.
  const bool up = input.consume(Key::ArrowUp, mods::kNone, true);
  const bool down = input.consume(Key::ArrowDown, mods::kNone, true);
  size_t& selected = editor.browser.selected;
  const size_t last = rows == 0 ? 0 : rows - 1;
  if (down) {
    selected = std::min(selected + 1, last);
    keys.scroll = true;
  } else if (up) {
    selected = std::min(selected == 0 ? 0 : selected - 1, last);
    keys.scroll = true;
  } else {
    // The list may have shrunk since the last frame: selected 7 with 3 rows becomes 2, and with no
    // rows 0. This correction does not ask for a scroll.
    selected = std::min(selected, last);
  }
  keys.enter = input.consume(Key::Enter, mods::kNone);
  return keys;
}

// Clicking the category already in force goes back to all categories.
uint8_t chip_click(uint8_t filter, uint8_t category) {
  return filter == category ? browser::listing::kAllCategories : category;
}

bool apply_search(Editor& editor, const SearchOutcome& outcome, bool enter) {
  // The comparison needs the old filter, so it comes before the assignment below; a changed list
  // starts again at its first row.
  if (outcome.query_changed || outcome.filter != editor.browser.filter) editor.browser.selected = 0;
  editor.browser.filter = outcome.filter;
  if (outcome.dragged && !editor.swap_target) editor.browser.carried = outcome.dragged;
  if (outcome.picked) {
    // The browser's place is passed to add_item before close_browser runs. A picked row also takes
    // precedence over Enter in the same frame.
    const bool added = editor.add_item(*outcome.picked, editor.browser.place);
    editor.close_browser();
    return added;
  }
  if (enter) return editor.browser_activate_selected();
  return false;
}

std::string osc_title(const Editor& editor) {
  return fmt::format("Bind OSC \u2192 {}", editor.osc_learn_label().value_or(std::string()));
}

OscKeys osc_keys(Editor& editor, FrameInput& input) {
  OscKeys keys;
  const bool up = input.consume(Key::ArrowUp, mods::kNone, true);
  const bool down = input.consume(Key::ArrowDown, mods::kNone, true);
  // Down wins when both arrows arrive. The pick steps through the addresses in osc_seen.
  if (up || down) {
    controls::osc_pick::AddressPick pick{editor.osc_picker, false};
    pick.step(editor.osc_seen, down);
    keys.scroll = true;
  }
  keys.enter = input.consume(Key::Enter, mods::kNone);
  return keys;
}

OscPlace osc_place(Editor& editor, float screen_width) {
  OscPlace place;
  if (editor.osc_pick_anchor) {
    place.at = Pt{editor.osc_pick_anchor->x0, editor.osc_pick_anchor->y1 + kAnchorGap};
  } else {
    place.at = Pt{screen_width * 0.5f, kTopGap};
    place.top_centre = true;
  }
  // The anchor serves one call: unless it is set again, the next call places the popup at the top
  // centre.
  editor.osc_pick_anchor.reset();
  return place;
}

bool apply_osc(Editor& editor, const std::optional<std::string>& clicked, bool enter,
               const std::function<bool(Editor&)>& confirm) {
  if (clicked) {
    const auto seen = std::find_if(editor.osc_seen.begin(), editor.osc_seen.end(),
                                   [&](const midi::OscSeen& s) { return s.address == *clicked; });
    // An address that is no longer in the seen list, or was seen without a value, is still bound,
    // with the flag false and 0 in place of the value.
    const std::optional<float> value = seen != editor.osc_seen.end() ? seen->value : std::nullopt;
    return editor.bind_osc_learned(*clicked, value.has_value(), value.value_or(0.0f));
  }
  // Calling an empty std::function throws, so Enter without a confirm callback does nothing.
  if (enter && confirm) return confirm(editor);
  return false;
}

}  // namespace vesk::editor::canvas::popups
