// The shortcut sheet's layout and painting, measured by the recording painter (each character half
// its size wide, one size tall): columns for the screen's width, the shell's rows, where groups go,
// the sheet's size and scrolling, and where chords and descriptions are drawn.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk_editor/editor/shortcuts.hpp"
#include "vesk_view/overlays/shortcuts.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::overlays {
namespace {

namespace p = paint;

const SheetGroup* group_named(const SheetLayout& layout, std::string_view heading) {
  for (const SheetGroup& g : layout.groups)
    if (g.heading == heading) return &g;
  return nullptr;
}

TEST(Sheet, ColumnsFitTheScreenWidthFromOneToThree) {
  const std::vector<std::pair<float, size_t>> cases = {
      {0, 1}, {100, 1}, {390, 1}, {711, 1}, {712, 2}, {730, 2}, {1055, 2}, {1056, 3}, {1100, 3}, {4000, 3}};
  for (const auto& [width, columns] : cases) EXPECT_EQ(sheet_columns(width), columns) << width;
}

TEST(Sheet, GroupsMoveOnWhenTheColumnPassesTheTargetHeight) {
  struct Case {
    std::vector<float> heights;
    size_t columns;
    std::vector<size_t> want;
  };
  const std::vector<Case> cases = {
      {{100, 100, 100}, 3, {0, 1, 2}},
      {{300, 10, 10, 10}, 2, {0, 1, 1, 1}},  // a tall first group still takes the first column alone
      {{10, 10, 10, 300}, 2, {0, 0, 0, 1}},
      {{50, 50, 50, 50}, 3, {0, 1, 2, 2}},   // the last column takes what is left
      {{50, 50, 50, 50}, 1, {0, 0, 0, 0}},
      {{40, 20, 20, 40}, 2, {0, 0, 1, 1}},   // 60 ≥ 40 + 10, then 60 < 60 + 10
  };
  for (const Case& c : cases) EXPECT_EQ(place_groups(c.heights, c.columns), c.want);
}

TEST(Sheet, TheShellsFileRowsShowOnlyWithTheShellFlag) {
  p::RecordingPainter painter;
  const p::Rect screen{0, 0, 1280, 800};
  const SheetLayout off = sheet_layout(painter, screen, Os::Linux, false);
  const SheetLayout on = sheet_layout(painter, screen, Os::Linux, true);
  ASSERT_EQ(off.groups.size(), 9u);
  EXPECT_EQ(group_named(off, "library & files")->rows.size(), 7u);
  EXPECT_EQ(group_named(off, "recording")->rows.size(), 4u);
  EXPECT_EQ(group_named(on, "library & files")->rows.size(), 10u);
  EXPECT_EQ(group_named(on, "recording")->rows.size(), 5u);
  size_t rows = 0;
  for (const SheetGroup& g : on.groups) rows += g.rows.size();
  EXPECT_EQ(rows, shortcuts::kRows);
  // Chords are spelled for the platform.
  const SheetGroup& history = *group_named(off, "history");
  EXPECT_EQ(history.rows[1].chord, std::vector<std::string>{"Ctrl+Shift+Z"});
  EXPECT_EQ(group_named(sheet_layout(painter, screen, Os::MacOs, false), "history")->rows[1].chord,
            std::vector<std::string>{"⇧⌘Z"});
  // A one-line row is 14 + 3 tall; the group 19 more than its rows.
  EXPECT_EQ(history.rows[0].height, 17.0f);
  EXPECT_EQ(history.height, 19.0f + 3 * 17.0f);
}

TEST(Sheet, LongTextsWrapAndTheRowGrowsWithThem) {
  p::RecordingPainter painter;
  // 9-point text is 4.5 points a character: 48 fit in 220.
  const std::vector<std::string> lines =
      wrap_text(painter, p::proportional(9), "roll the dice on every step lane of the selection and more", 220);
  EXPECT_EQ(lines, (std::vector<std::string>{"roll the dice on every step lane of the", "selection and more"}));
  EXPECT_EQ(wrap_text(painter, p::proportional(9), "", 220), std::vector<std::string>{""});
  EXPECT_EQ(wrap_text(painter, p::proportional(9), std::string(60, 'x'), 220).size(), 1u) << "one long word";
  // "delete backspace" at 10 points is 80 wide: one line; a wider chord breaks at its blank.
  const SheetLayout layout = sheet_layout(painter, {0, 0, 1280, 800}, Os::Linux, false);
  const SheetRow& del = group_named(layout, "selection & blocks")->rows[5];
  EXPECT_EQ(del.chord, std::vector<std::string>{"delete backspace"});
  EXPECT_EQ(group_named(layout, "the grid & camera")->rows[0].chord, std::vector<std::string>{"Alt+F Ctrl+Alt+F"});
  for (const SheetGroup& g : layout.groups)
    for (const SheetRow& r : g.rows) {
      const float chord = 10.0f * static_cast<float>(r.chord.size());
      const float description = 9.0f * static_cast<float>(r.description.size());
      EXPECT_EQ(r.height, std::max({chord, description, 14.0f}) + 3.0f);
    }
}

TEST(Sheet, ATooTallSheetScrollsAndWidensForTheScrollBar) {
  p::RecordingPainter painter;
  const SheetLayout roomy = sheet_layout(painter, {0, 0, 1100, 3000}, Os::Linux, false);
  EXPECT_FALSE(roomy.scrolls);
  EXPECT_EQ(roomy.rect.width(), 3 * 320.0f + 2 * 24.0f + 24.0f);
  EXPECT_EQ(roomy.rect.height(), roomy.tallest + 54.0f);
  EXPECT_EQ(roomy.rect.centre(), (p::Pt{550, 1500}));

  const SheetLayout cramped = sheet_layout(painter, {100, 50, 1200, 350}, Os::Linux, false);
  EXPECT_TRUE(cramped.scrolls);
  EXPECT_EQ(cramped.room, 222.0f);
  EXPECT_EQ(cramped.rect.width(), roomy.rect.width() + 14.0f);
  EXPECT_EQ(cramped.rect.height(), 222.0f + 54.0f);
  EXPECT_EQ(cramped.rect.centre(), (p::Pt{650, 200}));
  EXPECT_EQ(cramped.scroll.y0, cramped.rect.y0 + 42.0f);
  EXPECT_EQ(cramped.scroll.y1, cramped.rect.y1 - 12.0f);

  // The room is never under 68, and the sheet never wider than the screen less 24.
  const SheetLayout tiny = sheet_layout(painter, {0, 0, 300, 40}, Os::Linux, false);
  EXPECT_EQ(tiny.room, 68.0f);
  EXPECT_EQ(tiny.rect.width(), 276.0f);
}

TEST(Sheet, TheFrameAndColumnsPaintWhereTheLayoutSays) {
  p::RecordingPainter painter;
  const SheetLayout layout = sheet_layout(painter, {0, 0, 1280, 800}, Os::Linux, false);
  painter.shapes.clear();
  paint_sheet_frame(painter, layout);
  const p::Rect& r = layout.rect;
  const auto fills = painter.of(p::Shape::Kind::RectFilled);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].fill, p::Color32::stored(0x1a, 0x1c, 0x20, 0xb8));
  const auto texts = painter.of(p::Shape::Kind::Text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "every key");
  EXPECT_EQ(texts[0].points[0], (p::Pt{r.x0 + 12, r.y0 + 12}));
  EXPECT_EQ(texts[0].font, p::medium(11));
  EXPECT_EQ(texts[1].text, "? or esc closes · so does a click, or any key on this sheet");
  EXPECT_EQ(texts[1].points[0].x + 0.5f * 9 * 59, r.x1 - 12);  // right-aligned, 59 characters
  const auto rule = painter.of(p::Shape::Kind::Line);
  ASSERT_EQ(rule.size(), 1u);
  EXPECT_EQ(rule[0].points, (std::vector<p::Pt>{{r.x0 + 12, r.y0 + 34}, {r.x1 - 12, r.y0 + 34}}));
  EXPECT_EQ(rule[0].stroke.colour, p::Color32::from_straight(0xe8, 0xec, 0xef, 26));

  painter.shapes.clear();
  paint_sheet_columns(painter, layout, {20, 100});
  const auto rows = painter.of(p::Shape::Kind::Text);
  // The first group: its heading 6 above 19 down, then "space" right-aligned to 88 and its
  // description from 100.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].text, "transport");
  EXPECT_EQ(rows[0].points[0].y + 9, 100 + 19 - 6.0f);
  EXPECT_EQ(rows[1].text, "space");
  EXPECT_EQ(rows[1].points[0], (p::Pt{20 + 88 - 25, 119}));
  EXPECT_EQ(rows[1].fill, p::Color32::rgb(0xe8ecef));
  EXPECT_EQ(rows[2].text, "start and stop the transport");
  EXPECT_EQ(rows[2].points[0], (p::Pt{120, 119}));
  EXPECT_EQ(rows[2].fill, p::Color32::rgb(0x9aa2ab));
  // Groups in the second column start 344 to the right.
  bool second = false;
  for (const p::Shape& s : rows) second = second || s.points[0].x == 20 + 344.0f;
  EXPECT_EQ(layout.columns, 3u);
  EXPECT_TRUE(second);
}

}  // namespace
}  // namespace vesk::editor::overlays
