// The shelf browser overlay's frame before and after its panel is drawn, and its section headers.

#include "vesk_view/shelf/overlay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_editor/shelf/browser.hpp"
#include "vesk_format/name.hpp"

namespace vesk::editor::shelf {

namespace {

// Runs the shelf browser for one frame, around a panel that is drawn elsewhere. The steps go in
// order: browser_step says whether the browser, a prompt or nothing is up, build_browser_frame
// turns the rows into what the panel shows, and finish_browser_frame applies what the panel
// reports back. They share editor.shelf_browser, whose selected field is a position in the frame's
// visible list while drag is an index into rows. The frame passed to finishing must therefore be
// the one just built. paint_section_header stands apart and only draws.
constexpr float kHeaderRadius = 4.0f;
constexpr float kTopCaretLeft = 5.0f;
constexpr float kTopTitleLeft = 13.0f;
constexpr float kFolderCaretLeft = 8.0f;
constexpr float kFolderLeafLeft = 16.0f;
constexpr float kCountRight = 6.0f;

enum class OverlayMode : uint8_t { Library, Gestures, Samples };

// Gestures win when both mode fields are set. finish_browser_frame tests them in the same order,
// so the hint shown and the action taken agree.
OverlayMode overlay_mode(const ShelfBrowser& browser) {
  if (browser.gestures) return OverlayMode::Gestures;
  if (browser.sample_target) return OverlayMode::Samples;
  return OverlayMode::Library;
}

bool pressed_plain(FrameInput& input, Key key) { return input.consume(key, mods::kNone, true); }

// Looks without consuming, so the event stays in the input. An Enter that something else has
// already consumed does not count, and modifiers are not looked at.
bool enter_pressed(const FrameInput& input) {
  for (const KeyEvent& k : input.keys)
    if (k.key == Key::Enter && k.pressed && !k.consumed) return true;
  return false;
}

bool escape_pressed(FrameInput& input) { return input.consume(Key::Escape, mods::kNone); }

// Leaves gestures and sample_target alone: finish_browser_frame closes first and then reads them
// to decide what the chosen row is for.
void close_browser(ShelfBrowser& browser) {
  browser.open = false;
  browser.drag.reset();
}

std::string samples_empty_text(const Editor& editor) {
  if (!editor.user_library) return "no library is configured \u2014 set a library root in Settings";
  return fmt::format("no audio on your shelf yet \u2014 put files in {}",
                     editor.user_library->dir(LibraryKind::samples).string());
}

}  // namespace

// One step per slash in the folder path: "a/b/c" is indented by two steps, while "a" sits level
// with a header that has no folder.
float section_indent(const Section& section) {
  if (!section.folder) return 0.0f;
  return kSectionIndent * float(std::count(section.folder->begin(), section.folder->end(), '/'));
}

std::string_view section_label(const Section& section) {
  if (section.folder) return name::shelf_leaf(*section.folder);
  return section.title;
}

// Returns the areas it painted. fill is set only when the header is hovered, and the caret's area
// is a square of 6 points around its centre.
HeaderPainted paint_section_header(paint::Painter& painter, paint::Rect rect, const Section& section, bool hovered,
                                   bool dragging) {
  HeaderPainted painted;
  const float mid = (rect.y0 + rect.y1) * 0.5f;
  const uint8_t direction = section.collapsed ? 3 : 1;
  const std::string count = fmt::format("{}", section.rows.size());
  if (!section.folder) {
    if (hovered) {
      painter.rect_filled(rect, kHeaderRadius, kSectionHover);
      painted.fill = rect;
    }
    paint::theme::caret(painter, direction, kSectionCaretTop, {rect.x0 + kTopCaretLeft, mid});
    painted.caret = {rect.x0 + kTopCaretLeft - 3, mid - 3, rect.x0 + kTopCaretLeft + 3, mid + 3};
    painted.label = painter.text({rect.x0 + kTopTitleLeft, mid}, paint::kLeftCentre,
                                 paint::proportional(kSectionTitleSize), section.title, kSectionTitle);
  } else {
    // Only the left edge moves with depth. The right edge stays at rect.x1, which keeps the counts
    // of nested folders in one column.
    const paint::Rect box{rect.x0 + section_indent(section), rect.y0, rect.x1, rect.y1};
    if (hovered) {
      // The drop colour exists only on this branch: a header without a folder keeps the plain
      // hover colour during a drag.
      painter.rect_filled(box, kHeaderRadius, dragging ? kSectionDrop : kSectionHover);
      painted.fill = box;
    }
    paint::theme::caret(painter, direction, kSectionTitle, {box.x0 + kFolderCaretLeft, mid});
    painted.caret = {box.x0 + kFolderCaretLeft - 3, mid - 3, box.x0 + kFolderCaretLeft + 3, mid + 3};
    painted.label = painter.text({box.x0 + kFolderLeafLeft, mid}, paint::kLeftCentre,
                                 paint::proportional(kSectionLeafSize), section_label(section), kSectionLeaf);
  }
  painted.count = painter.text({rect.x1 - kCountRight, mid}, paint::kRightCentre, paint::proportional(kSectionCountSize),
                               count, kSectionCount);
  return painted;
}

BrowserStep browser_step(Editor& editor, FrameInput& input) {
  ShelfBrowser& browser = editor.shelf_browser;
  if (!browser.open) return BrowserStep::Closed;
  // The prompt is looked at before the browser's own Escape, so one press drops the prompt and
  // leaves browser.open true. The browser can then come back on the next call, and a second Escape
  // closes it.
  if (editor.shelf_prompt) {
    if (escape_pressed(input)) {
      editor.shelf_prompt.reset();
      return BrowserStep::Closed;
    }
    return BrowserStep::Prompt;
  }
  if (escape_pressed(input)) {
    close_browser(browser);
    return BrowserStep::Closed;
  }
  return BrowserStep::List;
}

BrowserFrame build_browser_frame(Editor& editor, FrameInput& input) {
  ShelfBrowser& browser = editor.shelf_browser;
  BrowserFrame frame;
  const std::vector<LibraryKind> shelves = browser.shelves();
  frame.sections = sections(browser.rows, browser.folders, browser.query, browser.shelf_filter, shelves,
                            browser.recent, browser.collapsed);
  for (const Section& section : frame.sections) {
    // Sections without a shelf add nothing to shown, though their rows can still be selected
    // through visible. Collapsed sections do count here, so folding one does not change the
    // footer's figure.
    if (section.shelf) frame.shown += section.rows.size();
    // visible is flat and holds indices into browser.rows, in the order of the sections. The
    // arrows and Enter work on it, which is why rows in collapsed sections cannot be reached by
    // keyboard.
    if (section.visible && !section.collapsed) frame.visible.insert(frame.visible.end(), section.rows.begin(), section.rows.end());
  }
  for (const DocRow& row : browser.rows) frame.total += row.source.kind == DocSource::Kind::Library;

  // The arrows are the browser's: nothing else sees them.
  const bool up = pressed_plain(input, Key::ArrowUp);
  // Both arrows are taken before either is tested. If both arrive in one frame, down wins.
  const bool down = pressed_plain(input, Key::ArrowDown);
  const size_t count = frame.visible.size();
  if (up || down) {
    if (count == 0) {
      browser.selected = 0;
    } else {
      // The list may have shrunk since the selection was set, so it is clamped before the step.
      // With selected 9 and 4 rows left, up goes from 3 to 2 instead of seeming to do nothing.
      const size_t from = std::min(browser.selected, count - 1);
      browser.selected = down ? std::min(from + 1, count - 1) : (from == 0 ? 0 : from - 1);
    }
    browser.scroll_to_selected = true;
  }
  // Also needed without an arrow press, since a new query or a folded section can shorten the list
  // under the selection.
  browser.selected = count == 0 ? 0 : std::min(browser.selected, count - 1);
  // Only noted here. It is acted on in finish_browser_frame, once the panel has reported clicks,
  // because a click on a row goes before Enter.
  frame.enter = enter_pressed(input);

  for (const LibraryKind shelf : shelves) {
    size_t n = 0;
    // Counts over all library rows, not over the sections, so a chip's number does not follow the
    // query or the filter. A shelf with no rows still gets a chip with 0.
    for (const DocRow& row : browser.rows) n += row.shelf == shelf && row.source.kind == DocSource::Kind::Library;
    frame.chips.emplace_back(shelf, n);
  }
  // drag is an index kept from an earlier frame, so it is checked against the present rows before
  // use.
  if (browser.drag && *browser.drag < browser.rows.size()) frame.dragged = browser.rows[*browser.drag];

  const OverlayMode mode = overlay_mode(browser);
  frame.library_mode = mode == OverlayMode::Library;
  switch (mode) {
    case OverlayMode::Samples:
      frame.hint = "search your samples \u2014 Enter loads, Esc closes";
      // A total of 0 means there is nothing to search, which calls for advice on adding files.
      // Otherwise the query or filter has left nothing.
      frame.empty_text = frame.total == 0 ? samples_empty_text(editor) : "nothing on the samples shelf matches";
      frame.footer = fmt::format("{} of {} \u2014 loading replaces this block's audio", frame.shown, frame.total);
      break;
    case OverlayMode::Gestures:
      frame.hint = "search your gestures \u2014 Enter plays, Esc closes";
      frame.empty_text = frame.total == 0 ? "no gestures saved yet \u2014 \u2318R records one"
                                          : "nothing on the gestures shelf matches";
      frame.footer = fmt::format("{} of {} \u2014 Enter plays it on the live patch; knobs are restored when it ends",
                                 frame.shown, frame.total);
      break;
    case OverlayMode::Library:
      frame.hint = "search your library \u2014 name, folder or tag; Enter opens, Esc closes";
      frame.empty_text = "nothing on any shelf matches";
      frame.footer = frame.dragged ? fmt::format("drop {} on a folder", frame.dragged->title)
                                   : fmt::format("{} of {} \u2014 opening replaces the patch; drag a row onto a "
                                                 "folder, right-click for more",
                                                 frame.shown, frame.total);
      break;
  }
  return frame;
}

// Settles the frame in a fixed order: a drop or tree action first, then a chosen row, then a press
// outside the panel. The first two return early, so one gesture has one result. The report is
// taken by value because a drop writes its action into it.
void finish_browser_frame(Editor& editor, const BrowserFrame& frame, PanelReport report,
                          std::optional<std::pair<float, float>> pointer, bool released, bool pressed) {
  ShelfBrowser& browser = editor.shelf_browser;
  // Must come before the next line stores the filter, or the change could no longer be seen.
  if (report.query_changed || report.filter != browser.shelf_filter) browser.selected = 0;
  browser.shelf_filter = report.filter;
  if (report.drag_start && *report.drag_start < browser.rows.size()) browser.drag = report.drag_start;

  if (released) {
    if (browser.drag && *browser.drag < browser.rows.size() && pointer) {
      const DocRow& row = browser.rows[*browser.drag];
      const auto [x, y] = *pointer;
      for (const DropTarget& target : report.drops) {
        if (x < target.rect.x0 || x > target.rect.x1 || y < target.rect.y0 || y > target.rect.y1) continue;
        // A row moves only within its own shelf. A target on another shelf is passed over and the
        // search goes on, so the first target that fits both place and shelf wins.
        if (target.shelf != row.shelf) continue;
        report.action = TreeAction{TreeAction::Move{row, target.folder}};
        break;
      }
    }
    // Any release ends the drag, also one that hit no target or came without a pointer position.
    browser.drag.reset();
  }

  if (report.action) {
    dispatch_tree_action(editor, std::move(*report.action));
    return;
  }

  // Holds a copy of the row, so it does not depend on browser.rows while the editor calls below
  // run.
  std::optional<DocRow> chosen;
  // A click reported in the frame where a drag starts is not taken as a choice. Enter is used when
  // there is no click or a drag has just started, and the bounds check covers an empty list.
  if (!report.drag_start && report.clicked && *report.clicked < browser.rows.size())
    chosen = browser.rows[*report.clicked];
  else if (frame.enter && (report.drag_start || !report.clicked) && browser.selected < frame.visible.size())
    chosen = browser.rows[frame.visible[browser.selected]];

  if (chosen) {
    close_browser(browser);
    if (browser.gestures) {
      browser.gestures = false;
      (void)editor.queue_saved_gesture(chosen->name);
    } else if (browser.sample_target) {
      // Reads the target and clears it in one step, so the browser has left sample mode before the
      // load begins.
      const NodeId block = *std::exchange(browser.sample_target, std::nullopt);
      (void)editor.load_sample(block, chosen->name);
    } else if (chosen->source.kind == DocSource::Kind::File) {
      editor.guard_swap(Swap{Swap::Path{chosen->source.path}});
    } else {
      editor.guard_swap(Swap{Swap::Row{std::move(*chosen)}});
    }
    return;
  }

  // An open menu may reach outside the panel, so a press there must not close the browser. Points
  // on the panel's edge count as inside.
  if (pressed && !report.menu_open && pointer) {
    const auto [x, y] = *pointer;
    const Rect& p = report.panel;
    if (x < p.x0 || x > p.x1 || y < p.y0 || y > p.y1) close_browser(browser);
  }
}

// Commit goes before cancel. With neither, the prompt is put back for the next frame. Cancel
// merely returns: this function refills editor.shelf_prompt but does not clear it.
void finish_prompt_frame(Editor& editor, ShelfPrompt prompt, bool commit, bool cancel) {
  if (commit) {
    commit_prompt(editor, std::move(prompt));
    return;
  }
  if (cancel) return;
  editor.shelf_prompt = std::move(prompt);
}

}  // namespace vesk::editor::shelf
