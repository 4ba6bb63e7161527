// The shortcut sheet's rows, columns, size and painting.

#include "vesk_view/overlays/shortcuts.hpp"

#include <algorithm>
#include <cmath>

#include "vesk_editor/editor/shortcuts.hpp"
#include "vesk_editor/paint/font.hpp"

namespace vesk::editor::overlays {

namespace {

// Rows listed only when the shell offers its own file commands: ⇧⌘O, ⇧⌘S, ⌘, and ⌘R.
bool shell_row(std::string_view chord) { return chord == "⇧⌘O" || chord == "⇧⌘S" || chord == "⌘," || chord == "⌘R"; }

// These fonts both measure text in sheet_layout and paint it in paint_sheet_columns. Using
// different ones would break the wrapping and row heights.
constexpr paint::FontChoice kChordFont = paint::medium(10.0f);
constexpr paint::FontChoice kDescriptionFont = paint::proportional(9.0f);
constexpr paint::FontChoice kHeadingFont = paint::proportional(9.0f);

// Measures the first line and multiplies, taking the lines of one font to be equally tall.
float lines_height(paint::Painter& painter, paint::FontChoice font, const std::vector<std::string>& lines) {
  if (lines.empty()) return 0;
  return painter.measure(font, lines.front()).y * static_cast<float>(lines.size());
}

}  // namespace

// Breaks at spaces, filling each line while it fits. With room for nine equally wide characters,
// "open the file" gives "open the" and "file". A single word wider than `wrap` is not split and
// overflows its line.
std::vector<std::string> wrap_text(paint::Painter& painter, paint::FontChoice font, std::string_view text, float wrap) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  // The test includes text.size(), so empty text still passes through once; after the last word
  // `at` is one past the size and the loop ends.
  while (at <= text.size()) {
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string_view word = text.substr(at, end - at);
    std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (!line.empty() && painter.measure(font, joined).x > wrap) {
      lines.push_back(std::move(line));
      line = std::string(word);
    } else {
      line = std::move(joined);
    }
    at = end + 1;
  }
  // Gives at least one line, so empty text returns a single empty line.
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

// Between 1 and 3 columns. The negated test catches NaN as well as narrow screens, and comes
// before the cast because a negative float can't be converted to size_t.
size_t sheet_columns(float screen_width) {
  const float fit = std::floor((screen_width - 48.0f + 24.0f) / (kColumnWidth + kColumnGap));
  if (!(fit >= 1.0f)) return 1;
  return fit >= 3.0f ? 3 : static_cast<size_t>(fit);
}

// Fills columns in order without reordering groups, moving on when more than half of the next
// group would pass the average height. Heights 100, 60, 80, 40 in two columns have a target of
// 140: 60 stays (130), 80 moves on (200), giving 0, 0, 1, 1. The last column takes whatever
// remains.
std::vector<size_t> place_groups(const std::vector<float>& heights, size_t columns) {
  float total = 0;
  for (float h : heights) total += h;
  const float target = total / static_cast<float>(std::max<size_t>(columns, 1));
  std::vector<size_t> placed;
  size_t column = 0;
  float height = 0;
  size_t in_column = 0;
  for (float h : heights) {
    // A column must hold a group before it is left, so one tall group can't leave an empty column.
    if (column + 1 < columns && in_column > 0 && target < height + h * 0.5f) {
      ++column;
      height = 0;
      in_column = 0;
    }
    placed.push_back(column);
    height += h;
    ++in_column;
  }
  return placed;
}

SheetLayout sheet_layout(paint::Painter& painter, paint::Rect screen, Os os, bool shell_commands) {
  SheetLayout layout;
  for (size_t g = 0; g < shortcuts::kGroups.size(); ++g) {
    // The starting height of 19 is the heading's share and must match the step paint_sheet_columns
    // takes before a group's rows.
    SheetGroup group{shortcuts::kGroups[g], {}, 19.0f, 0};
    for (size_t i = 0; i < shortcuts::kRows; ++i) {
      if (shortcuts::kGroupOf[i] != g) continue;
      if (!shell_commands && shell_row(shortcuts::kChords[i])) continue;
      SheetRow row;
      // The chord is spelled for the platform before wrapping because the spelling changes its
      // width.
      row.chord = wrap_text(painter, kChordFont, spell(shortcuts::kChords[i], os), kChordWrap);
      row.description = wrap_text(painter, kDescriptionFont, shortcuts::kDescriptions[i], kDescriptionWrap);
      // The taller side sets the height, with a minimum of 14 and a gap of 3: a 12-unit chord
      // beside two 11-unit description lines gives 25.
      row.height = std::max({lines_height(painter, kChordFont, row.chord),
                             lines_height(painter, kDescriptionFont, row.description), 14.0f}) +
                   3.0f;
      group.height += row.height;
      group.rows.push_back(std::move(row));
    }
    // A group whose rows were all left out is dropped, so no bare heading appears.
    if (!group.rows.empty()) layout.groups.push_back(std::move(group));
  }

  layout.columns = sheet_columns(screen.width());
  std::vector<float> heights;
  for (const SheetGroup& group : layout.groups) heights.push_back(group.height);
  const std::vector<size_t> placed = place_groups(heights, layout.columns);
  std::vector<float> column_heights(layout.columns, 0.0f);
  for (size_t i = 0; i < layout.groups.size(); ++i) {
    layout.groups[i].column = placed[i];
    column_heights[placed[i]] += layout.groups[i].height;
  }
  // sheet_columns gives at least 1, so there is an element to read; without groups the result is
  // 0.
  layout.tallest = *std::max_element(column_heights.begin(), column_heights.end());

  const float content = kColumnWidth * static_cast<float>(layout.columns) +
                        kColumnGap * static_cast<float>(layout.columns - 1);
  // On a 600-unit screen the room is 522. Columns 700 tall then scroll, and the sheet is 522 + 54
  // = 576 high, 12 units from the top and bottom edges.
  layout.room = std::max(screen.height() - 78.0f, 68.0f);
  layout.scrolls = layout.tallest > layout.room;
  const float height = std::min(layout.tallest, layout.room) + 54.0f;
  const float width = std::min(content + 24.0f + (layout.scrolls ? 14.0f : 0.0f), screen.width() - 24.0f);
  const paint::Pt centre = screen.centre();
  layout.rect = {centre.x - width * 0.5f, centre.y - height * 0.5f, centre.x + width * 0.5f, centre.y + height * 0.5f};
  // The 42 units above and 12 below are the 54 added to the height, so the scroll area is exactly
  // as tall as the visible columns.
  layout.scroll = {layout.rect.x0 + 12.0f, layout.rect.y0 + 34.0f + 8.0f, layout.rect.x1 - 12.0f,
                   layout.rect.y1 - 12.0f};
  return layout;
}

void paint_sheet_frame(paint::Painter& painter, const SheetLayout& layout) {
  const paint::Rect& r = layout.rect;
  painter.rect_filled(r, 0.0f, kSheetPanel);
  painter.text({r.x0 + 12.0f, r.y0 + 12.0f}, paint::kLeftTop, paint::medium(11.0f), kSheetTitle, kSheetLight);
  painter.text({r.x1 - 12.0f, r.y0 + 12.0f}, {paint::Align::End, paint::Align::Start}, paint::proportional(9.0f),
               kSheetNote, kSheetGrey);
  // The rule sits at 34, the same offset sheet_layout uses, so the scroll area starts 8 units
  // below it.
  painter.line({r.x0 + 12.0f, r.y0 + 34.0f}, {r.x1 - 12.0f, r.y0 + 34.0f},
               {1.0f, paint::Color32::from_straight(0xe8, 0xec, 0xef, 26)});
}

// `origin` is the top left of the columns. Each column has its own running y, so a group lands
// below the previous one in its column.
void paint_sheet_columns(paint::Painter& painter, const SheetLayout& layout, paint::Pt origin) {
  std::vector<float> y(layout.columns, origin.y);
  for (const SheetGroup& group : layout.groups) {
    const float left = origin.x + (kColumnWidth + kColumnGap) * static_cast<float>(group.column);
    float& at = y[group.column];
    at += 19.0f;
    painter.text({left, at - 6.0f}, {paint::Align::Start, paint::Align::End}, kHeadingFont, group.heading, kSheetGrey);
    for (const SheetRow& row : group.rows) {
      float line_y = at;
      for (const std::string& line : row.chord) {
        const paint::Rect box =
            painter.text({left + kChordWrap, line_y}, {paint::Align::End, paint::Align::Start}, kChordFont, line,
                         kSheetLight);
        line_y += box.height();
      }
      // Back to the row's top, so the description starts level with the chord instead of below it.
      line_y = at;
      for (const std::string& line : row.description) {
        const paint::Rect box =
            painter.text({left + kDescriptionLeft, line_y}, paint::kLeftTop, kDescriptionFont, line, kSheetDim);
        line_y += box.height();
      }
      // Advances by the height from the layout, not by what was painted, so the columns end where
      // sheet_layout's scroll decision assumed.
      at += row.height;
    }
  }
}

}  // namespace vesk::editor::overlays
