// The command menu's commands, their ranking against the query, their enabling, the open menu's
// keys and running a chosen command.

#include "vesk_editor/overlays/menu.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "vesk_editor/editor.hpp"

namespace vesk::editor::overlays {

using G = MenuGroup;

// Positions matter: the index of a row is cast to MenuItem, so the rows must stay in the order of
// that enum, and it is also the order in which a group shows them. Keywords are compared with a
// lowered query without being lowered themselves, so they must be written in lower case. A
// trailing number marks a command handed to the shell and is cast to ShellCommand, so it must
// agree with that enum.
const std::array<MenuCommand, kMenuItems> kCommands = {{
    {"New", "⌘N", G::File, {"blank", "init"}},
    {"Open…", "⌘O", G::File, {"load", "browse", "preset"}},
    {"Open File…", "⇧⌘O", G::File, {"load", "browse", "preset"}, 1},
    {"Save", "⌘S", G::File, {"write", "store"}},
    {"Save to…", "⌥⌘S", G::File, {"write", "store"}},
    {"Save As File…", "⇧⌘S", G::File, {"write", "store"}, 3},
    {"Export a Copy…", "", G::File, {"copy", "share"}, 4},
    {"Import to Library…", "", G::File, {"add", "copy in"}, 7},
    {"Bounce…", "⌘B", G::Samples, {"render", "wav", "export audio"}},
    {"Load Sample…", "⌘L", G::Samples, {"sampler", "audio file", "wav"}},
    {"Collect Samples…", "", G::Samples, {"audio", "wav"}, 5},
    {"Install Samples…", "", G::Samples, {"audio", "wav"}, 6},
    {"Capture Gesture", "⌘R", G::Gestures, {"record"}, 8},
    {"Play Gesture…", "⇧⌘R", G::Gestures, {"replay"}},
    {"Stop Gestures", "⌘.", G::Gestures, {"halt"}},
    {"Undo", "⌘Z", G::Edit, {"revert"}},
    {"Redo", "⇧⌘Z", G::Edit, {"revert"}},
    {"History", "⌘Y", G::Edit, {"undo tree", "revert"}},
    {"Scenes", "⌘E", G::Edit, {"snapshot"}},
    {"Bindings", "⌘J", G::Edit, {"midi", "osc", "cc", "learn", "controller"}},
    {"Containerize", "⌘G", G::Edit, {"group", "subgrid"}},
    {"Inline Subgrid", "⇧⌘G", G::Edit, {"ungroup", "flatten"}},
    {"Swap Kind…", "⌘K", G::Edit, {"replace", "change module"}},
    {"Settings…", "⌘,", G::Edit, {"preferences", "audio device", "library root"}, 0},
    {"Zoom to Fit", "⌥F", G::View, {"frame", "fit"}},
    {"Zoom In", "⌘+", G::View, {"zoom", "scale"}},
    {"Zoom Out", "⌘\u2212", G::View, {"zoom", "scale"}},
    {"Actual Size", "⌘0", G::View, {"zoom", "scale"}},
    {"Auto Layout", "⌥L", G::View, {"arrange", "tidy"}},
    {"Modulation wires", "⌘M", G::View, {"cables", "hide"}},
    {"Keyboard Shortcuts", "?", G::View, {"keys", "help", "hotkeys"}},
}};

// The names are indexed by the enum's value, so they must follow its order, and a value outside
// the enum would read past the array.
std::string_view group_name(MenuGroup group) {
  static constexpr std::array<std::string_view, kMenuGroups> kNames = {"File", "Samples", "Gestures", "Edit",
                                                                       "View"};
  return kNames[static_cast<size_t>(group)];
}

namespace {

// ICU replaces malformed UTF-8 with U+FFFD while converting, so any bytes can be passed in.
icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Moves by whole code points, so a surrogate pair is never split. "  a " ends with start 2 and end
// 3 and yields "a"; text of white space alone brings start up to end and yields an empty string.
icu::UnicodeString trim(const icu::UnicodeString& s) {
  int32_t start = 0;
  int32_t end = s.length();
  while (start < end && u_isUWhiteSpace(s.char32At(start))) start = s.moveIndex32(start, 1);
  while (end > start) {
    const int32_t before = s.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(s.char32At(before))) break;
    end = before;
  }
  return icu::UnicodeString(s, start, end - start);
}

// The root locale keeps the result the same on every machine; under a Turkish locale, for
// instance, "I" would lower to a dotless letter and miss the query.
std::string lowered(std::string_view text) { return utf8(unicode(text).toLower(icu::Locale::getRoot())); }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Whether the query holds a character that is not a letter, a digit or the space character.
bool has_symbol(const icu::UnicodeString& query) {
  // Steps by code point, so a character outside the basic plane is classified as a whole and not
  // as two surrogates.
  for (int32_t i = 0; i < query.length(); i = query.moveIndex32(i, 1)) {
    const UChar32 c = query.char32At(i);
    if (c == U' ' || u_isUAlphabetic(c)) continue;
    const int8_t type = u_charType(c);
    if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) continue;
    return true;
  }
  return false;
}

// A lower rank is a better match: 0 for the start of the label, 1 for the start of a later word, 2
// for elsewhere in the label, 3 for a keyword, 4 for the shortcut. For "sample", Load Sample… gets
// 1; for "undo", Undo gets 0 and History gets 3 through "undo tree". Both query arguments must
// hold the same text, already trimmed and lowered.
std::optional<uint8_t> rank_lowered(MenuItem item, const icu::UnicodeString& query_u, std::string_view query) {
  // With nothing typed every command ties at the best rank, so the caller's list keeps the table's
  // order.
  if (query.empty()) return 0;
  const MenuCommand& command = command_of(item);
  const std::string label = lowered(command.label);
  if (starts_with(label, query)) return 0;
  // Visits the start of each word. In "open file…" the first pass looks at 0 and moves to the
  // space at 4, the second finds "file…" at 5. After the last word, find gives npos, which ends
  // the loop.
  for (size_t at = 0; at < label.size();) {
    const size_t word = label.find_first_not_of(' ', at);
    if (word == std::string::npos) break;
    if (starts_with(std::string_view(label).substr(word), query)) return 1;
    at = label.find(' ', word);
  }
  if (contains(label, query)) return 2;
  for (std::string_view keyword : command.keywords)
    if (!keyword.empty() && contains(keyword, query)) return 3;
  // Shortcuts are searched only when the query holds a symbol. Otherwise a plain "n" would also
  // bring up commands that merely have that letter in their shortcut, while "⌘n" still finds New.
  if (!has_symbol(query_u) || command.shortcut.empty()) return std::nullopt;
  // The shortcut is lowered because the query is, and its Windows spelling is tried too, so either
  // way of writing it can match.
  if (contains(lowered(command.shortcut), query) || contains(lowered(spell(command.shortcut, Os::Windows)), query))
    return 4;
  return std::nullopt;
}

}  // namespace

// The round trip through UTF-16 is what does the work: malformed bytes come back as U+FFFD and
// well-formed text is unchanged.
std::string valid_utf8(std::string_view text) { return utf8(unicode(text)); }

std::string trimmed(std::string_view text) { return utf8(trim(unicode(text))); }

// Prepares the query for a single command. menu_matches does the same preparation once and reuses
// it for the whole table.
std::optional<uint8_t> match_rank(MenuItem item, std::string_view query) {
  const icu::UnicodeString q = trim(unicode(query)).toLower(icu::Locale::getRoot());
  return rank_lowered(item, q, utf8(q));
}

bool listed(MenuItem item, const Editor& editor) { return command_of(item).shell < 0 || editor.shell_commands; }

// activate_menu_item relies on these answers: a case that calls a hook there must test that hook
// here, since calling an empty std::function throws. Commands without a case count as enabled.
bool enabled(MenuItem item, const Editor& e, const KeyHooks& hooks) {
  if (command_of(item).shell >= 0) return e.shell_commands;
  const bool picked = !e.selection.nodes().empty();
  switch (item) {
    case MenuItem::New: return static_cast<bool>(hooks.new_patch);
    case MenuItem::Open: return static_cast<bool>(hooks.open_shelf_browser);
    // Either route is enough, because activation sends Save to the shell when it routes the keys
    // and calls the hook otherwise.
    case MenuItem::Save: return e.routes_shell_keys || static_cast<bool>(hooks.save_document);
    case MenuItem::SaveTo: return static_cast<bool>(hooks.open_save_prompt);
    case MenuItem::Bounce: return !hooks.bounce_running && static_cast<bool>(hooks.open_bounce_prompt);
    // The sampler test also covers activation, which dereferences selected_sampler without looking
    // again.
    case MenuItem::LoadSample: return hooks.open_sample_browser_on && selected_sampler(e).has_value();
    case MenuItem::PlayGesture: return e.gesture_deck != nullptr && static_cast<bool>(hooks.open_gesture_browser);
    case MenuItem::StopGestures: return e.gesture_deck != nullptr && !e.gesture_deck->list().empty();
    case MenuItem::Containerize:
    case MenuItem::InlineSubgrid:
    case MenuItem::SwapKind: return picked;
    default: return true;
  }
}

// A position in this result is what menu_item holds. Disabled commands stay in the list, and only
// unlisted ones are left out.
std::vector<MenuItem> group_items(MenuGroup group, const Editor& editor) {
  std::vector<MenuItem> items;
  for (size_t i = 0; i < kMenuItems; ++i) {
    const auto item = static_cast<MenuItem>(i);
    if (kCommands[i].group == group && listed(item, editor)) items.push_back(item);
  }
  return items;
}

// A group with no listed command is dropped, so a position here can differ from the enum's value.
// At the group level menu_cursor indexes this list.
std::vector<MenuGroup> visible_groups(const Editor& editor) {
  std::vector<MenuGroup> groups;
  for (size_t g = 0; g < kMenuGroups; ++g)
    if (!group_items(static_cast<MenuGroup>(g), editor).empty()) groups.push_back(static_cast<MenuGroup>(g));
  return groups;
}

// A query of spaces alone does not count as a search, so the groups stay in use.
bool searching(const Editor& editor) { return !trimmed(editor.menu_query).empty(); }

std::vector<MenuItem> menu_matches(const Editor& editor) {
  const icu::UnicodeString q = trim(unicode(editor.menu_query)).toLower(icu::Locale::getRoot());
  const std::string query = utf8(q);
  std::vector<std::pair<uint8_t, MenuItem>> kept;
  for (size_t i = 0; i < kMenuItems; ++i) {
    const auto item = static_cast<MenuItem>(i);
    if (!listed(item, editor)) continue;
    if (const std::optional<uint8_t> rank = rank_lowered(item, q, query)) kept.emplace_back(*rank, item);
  }
  // Only ranks are compared, and the stable sort keeps table order among equals. For "zoom" the
  // three Zoom commands come first with 0, then Actual Size, which matches by keyword with 3.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<MenuItem> items;
  items.reserve(kept.size());
  for (const auto& [rank, item] : kept) items.push_back(item);
  return items;
}

// menu_cursor picks the row during a search; otherwise menu_group and menu_item do, and both must
// be set. An index beyond the current list gives nothing, since the list can shrink between calls.
std::optional<MenuItem> menu_highlighted(const Editor& editor) {
  if (searching(editor)) {
    const std::vector<MenuItem> matches = menu_matches(editor);
    if (editor.menu_cursor < matches.size()) return matches[editor.menu_cursor];
    return std::nullopt;
  }
  if (!editor.menu_group || !editor.menu_item) return std::nullopt;
  const std::vector<MenuItem> items = group_items(*editor.menu_group, editor);
  if (*editor.menu_item < items.size()) return items[*editor.menu_item];
  return std::nullopt;
}

namespace {

std::optional<size_t> first_enabled(std::span<const MenuItem> items, const Editor& e, const KeyHooks& hooks) {
  for (size_t i = 0; i < items.size(); ++i)
    if (enabled(items[i], e, hooks)) return i;
  return std::nullopt;
}

// The nearest enabled row above (step −1) or below (step +1) `from`; none when there is none.
std::optional<size_t> nearest_enabled(std::span<const MenuItem> items, size_t from, int step, const Editor& e,
                                      const KeyHooks& hooks) {
  // The index is signed so that stepping up from row 0 reaches -1 and ends the loop. There is no
  // wrapping round: with rows on, off, on, a step down from 0 lands on 2, and another finds
  // nothing.
  for (auto i = static_cast<ptrdiff_t>(from) + step; i >= 0 && i < static_cast<ptrdiff_t>(items.size()); i += step)
    if (enabled(items[static_cast<size_t>(i)], e, hooks)) return static_cast<size_t>(i);
  return std::nullopt;
}

// The empty case is handled apart because size - 1 would wrap. The 0 it gives is then no valid
// index, so callers still check the list before reading from it.
size_t clamped(size_t index, size_t size) { return size == 0 ? 0 : std::min(index, size - 1); }

}  // namespace

// Must follow each edit of menu_query: the cursor indexes the filtered list, so its old value
// could point at another command. With no enabled match it rests on row 0.
void menu_query_changed(Editor& editor, const KeyHooks& hooks) {
  editor.menu_group.reset();
  editor.menu_item.reset();
  const std::vector<MenuItem> matches = menu_matches(editor);
  editor.menu_cursor = first_enabled(matches, editor, hooks).value_or(0);
  editor.menu_scroll = true;
}

void reset_menu(Editor& editor) {
  editor.menu_query.clear();
  editor.menu_cursor = 0;
  editor.menu_group.reset();
  editor.menu_item.reset();
}

std::optional<MenuItem> menu_keys(Editor& e, FrameInput& in, const KeyHooks& hooks) {
  using mods::kNone;
  // The keys are taken before anything is decided, so the ones the menu uses are not left for
  // later handlers in the frame, even when they change nothing.
  const bool up = in.consume(Key::ArrowUp, kNone, true);
  const bool down = in.consume(Key::ArrowDown, kNone, true);
  const bool enter = in.consume(Key::Enter, kNone);
  const bool escape = in.consume(Key::Escape, kNone);
  // Left and Right are taken only while the query is empty. With text in it they are left in the
  // input, where they can move the text caret.
  const bool bare = e.menu_query.empty();
  const bool left = bare && in.consume(Key::ArrowLeft, kNone, true);
  const bool right = bare && in.consume(Key::ArrowRight, kNone, true);

  // Escape works in two stages, first clearing the query and then closing the menu. It also wins
  // over other menu keys pressed in the same frame.
  if (escape) {
    if (!e.menu_query.empty()) {
      e.menu_query.clear();
      menu_query_changed(e, hooks);
    } else {
      e.menu_open = false;
      reset_menu(e);
    }
    return std::nullopt;
  }
  if (!(up || down || enter || left || right)) return std::nullopt;
  e.menu_scroll = true;

  // Enter on a disabled row yields nothing and leaves the menu open. A returned item has not been
  // run yet; that is up to the caller.
  const auto run_if_enabled = [&](std::optional<MenuItem> item) -> std::optional<MenuItem> {
    if (item && enabled(*item, e, hooks)) return item;
    return std::nullopt;
  };

  if (searching(e)) {
    const std::vector<MenuItem> matches = menu_matches(e);
    // The matches may have shrunk since the last key, so the cursor is brought into range before a
    // step is taken from it.
    e.menu_cursor = clamped(e.menu_cursor, matches.size());
    if (up) e.menu_cursor = nearest_enabled(matches, e.menu_cursor, -1, e, hooks).value_or(e.menu_cursor);
    if (down) e.menu_cursor = nearest_enabled(matches, e.menu_cursor, +1, e, hooks).value_or(e.menu_cursor);
    return enter ? run_if_enabled(menu_highlighted(e)) : std::nullopt;
  }

  // A row inside an open group has the focus. Up and Down skip disabled rows and stay put when
  // there is no enabled one further on.
  if (e.menu_group && e.menu_item) {
    const std::vector<MenuItem> items = group_items(*e.menu_group, e);
    size_t row = clamped(*e.menu_item, items.size());
    if (up) row = nearest_enabled(items, row, -1, e, hooks).value_or(row);
    if (down) row = nearest_enabled(items, row, +1, e, hooks).value_or(row);
    // Written back before Enter is handled, because menu_highlighted reads it. An arrow and Enter
    // in one frame therefore run the row moved to.
    e.menu_item = row;
    // menu_cursor is left alone, so the focus goes back to the group level where it was.
    if (left) {
      e.menu_item.reset();
      e.menu_group.reset();
      return std::nullopt;
    }
    return enter ? run_if_enabled(menu_highlighted(e)) : std::nullopt;
  }

  const std::vector<MenuGroup> groups = visible_groups(e);
  if (up || down) {
    if (groups.empty()) {
      e.menu_cursor = 0;
      e.menu_group.reset();
    } else {
      size_t cursor = clamped(e.menu_cursor, groups.size());
      if (up && cursor > 0) --cursor;
      // Stops at the last group: with five groups, cursor 4 becomes 5 and is clamped back to 4.
      if (down) cursor = clamped(cursor + 1, groups.size());
      e.menu_cursor = cursor;
      // A group that is already showing follows the cursor; with none showing, the arrows move the
      // cursor without opening one.
      if (e.menu_group) e.menu_group = groups[cursor];
    }
  }
  if (left) e.menu_group.reset();
  // Enter on a group opens it just as Right does and runs nothing, so a command takes a second
  // Enter. The row starts on the first enabled command, or on 0 if none is enabled.
  if ((right || enter) && !groups.empty()) {
    e.menu_cursor = clamped(e.menu_cursor, groups.size());
    const MenuGroup group = groups[e.menu_cursor];
    e.menu_group = group;
    const std::vector<MenuItem> items = group_items(group, e);
    e.menu_item = first_enabled(items, e, hooks).value_or(0);
  }
  return std::nullopt;
}

bool activate_menu_item(Editor& e, KeyHooks& hooks, MenuItem item) {
  // Checked again here because this can be reached without the menu's own key handling. The hook
  // calls and the dereference below depend on it.
  if (!enabled(item, e, hooks)) return false;
  const MenuCommand& command = command_of(item);
  if (command.shell >= 0) {
    e.emit(EditorEvent::ShellCommand{static_cast<ShellCommand>(command.shell)});
    return true;
  }
  switch (item) {
    case MenuItem::New: hooks.new_patch(unsaved_work(e)); break;
    case MenuItem::Open: hooks.open_shelf_browser(false); break;
    case MenuItem::Save:
      if (e.routes_shell_keys) e.emit(EditorEvent::ShellCommand{ShellCommand::Save});
      else hooks.save_document();
      break;
    case MenuItem::SaveTo: hooks.open_save_prompt(); break;
    case MenuItem::Bounce: hooks.open_bounce_prompt(); break;
    case MenuItem::LoadSample: hooks.open_sample_browser_on(*selected_sampler(e)); break;
    case MenuItem::PlayGesture: hooks.open_gesture_browser(); break;
    case MenuItem::StopGestures: e.stop_gestures(); break;
    case MenuItem::Undo: e.undo(); break;
    case MenuItem::Redo: e.redo(); break;
    case MenuItem::History: e.history_open = !e.history_open; break;
    case MenuItem::Scenes: e.scenes_open = !e.scenes_open; break;
    case MenuItem::Bindings: toggle_bindings_panel(e, hooks); break;
    // The results of the editing operations are dropped, so true from this function means the
    // command was sent on, not that the document changed.
    case MenuItem::Containerize: (void)e.containerize_selection(); break;
    case MenuItem::InlineSubgrid: (void)e.inline_selection(); break;
    case MenuItem::SwapKind: (void)e.swap_selection(); break;
    case MenuItem::ZoomToFit: e.zoom_to_fit(); break;
    // The factors for zooming in and out are reciprocals, 1.25 × 0.8 = 1, so one step each way
    // cancels out. Actual Size uses the inverse of the current zoom: at 2 the factor is 0.5.
    case MenuItem::ZoomIn: e.zoom_by(1.25f); break;
    case MenuItem::ZoomOut: e.zoom_by(0.8f); break;
    case MenuItem::ActualSize: e.zoom_by(1.0f / e.zoom); break;
    case MenuItem::AutoLayout: (void)e.auto_layout_scope(e.current_scope()); break;
    case MenuItem::ModulationWires: e.toggle_modulation_wires(); break;
    case MenuItem::KeyboardShortcuts: e.sheet_open = !e.sheet_open; break;
    default: return false;  // the shell commands went out above
  }
  return true;
}

// The menu is closed and its state cleared before the command runs, and it stays closed even if
// the command turns out to be disabled. When it was not open, its query and cursor are left
// untouched.
bool choose_menu_item(Editor& editor, KeyHooks& hooks, MenuItem item) {
  if (editor.menu_open) reset_menu(editor);
  editor.menu_open = false;
  return activate_menu_item(editor, hooks, item);
}

std::optional<std::string> menu_hover(MenuItem item, const Editor& editor, const KeyHooks& hooks) {
  switch (item) {
    case MenuItem::Save:
      if (hooks.writable_home)
        return fmt::format("writes back to your {} shelf as {}", hooks.writable_home->first,
                           hooks.writable_home->second);
      return std::string("asks where — this document has no writable home on patches");
    case MenuItem::Bounce:
      // This test comes first because the fallback below reads the renders folder from the library
      // and needs one to be attached.
      if (!editor.user_library) return std::string("no library is attached — set a library root in Settings");
      return fmt::format("renders this patch to a WAV in {}",
                         editor.renders_dir ? editor.renders_dir->string() : editor.user_library->renders().string());
    case MenuItem::ZoomToFit:
      return std::string("frames the whole grid you are in — or just the selection, when more than one block is picked");
    default: return std::nullopt;
  }
}

}  // namespace vesk::editor::overlays
