// The insert menu: section titles, row texts and hover texts, the rows it lists and the one picked,
// placed where the menu opened; the way into the module browser; the two switches.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "menu_script.hpp"
#include "vesk_view/overlays/insert_menu.hpp"

namespace vesk::editor::overlays::insert_test {

using browser::listing::RowItem;
using test::MenuScript;

// A title that matches a category in any casing takes the category's spelling, as "LfO" shows.
// Others get an upper first letter that follows Unicode: "ß" grows into "SS" and "é" becomes "É".
// A digit or an empty title passes through unchanged.
TEST(InsertMenuTexts, TitlesTakeTheCategorysCasingOrAnUpperFirstLetter) {
  const std::pair<std::string, std::string> cases[] = {
      {"display", "Display"}, {"i/o", "I/O"},     {"lfo", "LFO"},         {"LfO", "LFO"},
      {"note i/o", "Note I/O"}, {"recent", "Recent"}, {"patterns", "Patterns"}, {"", ""},
      {"\u00dfeats", "SSeats"}, {"\u00e9t\u00e9", "\u00c9t\u00e9"}, {"3 bars", "3 bars"},
  };
  for (const auto& [title, shown] : cases) EXPECT_EQ(title_case(title), shown) << title;
}

TEST(InsertMenuTexts, RowLabelsAndHints) {
  const Registry& registry = nodes::shared_registry();
  shelf::DocRow doc;
  // Name and title differ on purpose: the row must show the title and not the path.
  doc.name = "bass/warm/Pluck";
  doc.title = "Warm Pluck";
  // An empty hint means that the row has no hover text, which is different from an empty text.
  struct Case {
    RowItem row;
    std::string label;
    std::optional<std::string_view> hint;
  };
  // The true flag on the port_in row is what adds "boundary" to its label. The swap row shows the
  // plain kind name; neither its first field nor its number appears.
  const Case cases[] = {
      {RowItem::Kind{"lfo", std::nullopt, false}, "lfo", registry.get("lfo")->description},
      {RowItem::Kind{"port_in", std::nullopt, true}, "port_in  \u00b7  boundary", registry.get("port_in")->description},
      {browser::listing::subgrid_row(), "subgrid  \u00b7  empty shell", std::nullopt},
      {RowItem::Doc{doc}, "Warm Pluck  \u00b7  patch", kPatchHint},
      {RowItem::Pattern{"riff"}, "riff  \u00b7  pattern", kPatternHint},
      {RowItem::Bindings{"live-rig"}, "live-rig  \u00b7  bindings", kBindingsHint},
      {RowItem::Swap{"drop-in", "saw_osc", 100}, "saw_osc", registry.get("saw_osc")->description},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row_label(c.row), c.label);
    EXPECT_EQ(row_hint(registry, c.row), c.hint) << c.label;
  }
  // The exact wording is pinned once here, because the table above compares the hint with the same
  // constant.
  EXPECT_EQ(kPatchHint, "Patch \u2014 inserts a copy as a subgrid wearing its name.");

  // A click picks a copy of the listed row; the subgrid row has no hover text.
  const RowItem rows[] = {browser::listing::subgrid_row(), RowItem::Doc{doc}};
  // The script plays the user: it presses the button with exactly this label, so the label must
  // match to the last space.
  MenuScript ui("Warm Pluck  \u00b7  patch");
  std::optional<RowItem> picked;
  section_rows(ui, registry, rows, picked);
  // The log writes hover text after a bar. The subgrid line has none, and both rows are listed
  // although the second is the one pressed.
  EXPECT_EQ(ui.log, (std::vector<std::string>{"button subgrid  \u00b7  empty shell",
                                              "button Warm Pluck  \u00b7  patch | " + std::string(kPatchHint)}));
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, rows[1]);
  EXPECT_TRUE(ui.closed);
}

// env stands before the editor, so it is set up first and torn down last.
struct InsertMenu : ::testing::Test {
  test::QuietEnv env;
  std::unique_ptr<Editor> e = test::editor_on(test::no_folders());
  // The coordinates differ, so a swapped x and y would show.
  const Pos at{5, 3};

  // Building the editor may leave messages and a changed state behind. Both are cleared, so the
  // status and dirty() checks below see what the menu did and nothing earlier.
  InsertMenu() {
    e->take_outbox();
    e->mark_saved();
  }
  size_t position() const { return e->builder.history_position(); }
};

TEST_F(InsertMenu, ListsTheSectionsAndPlacesThePickedRowWhereItOpened) {
  // A script without a label presses nothing, so this pass just records the menu.
  MenuScript look;
  EXPECT_FALSE(insert_menu(*e, look, at));
  EXPECT_EQ(look.log.front(), "small 8.5 #707882 INSERT");
  EXPECT_TRUE(look.has("menu LFO"));
  EXPECT_TRUE(look.has("menu Structure"));
  EXPECT_TRUE(look.has("button subgrid  \u00b7  empty shell"));
  // The sections above depend on the registry, so just the last five entries are compared exactly.
  const std::vector<std::string> tail(look.log.end() - 5, look.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"sep", "button Search modules\u2026        Tab", "sep",
                                            "check Modulation wires        \u2318M [on]", "check Default companions [on]"}));
  EXPECT_FALSE(e->dirty());

  // Off before the pick, so that the insert is made without default companions.
  e->companions = false;
  MenuScript pick("lfo");
  // True is returned when a row was inserted. Looking, searching, switching and a refused row
  // return false in the tests of this fixture.
  EXPECT_TRUE(insert_menu(*e, pick, at));
  EXPECT_TRUE(pick.closed);
  const Document& doc = e->builder.doc();
  // The node is found by its kind, since the test doesn't know the key it was given.
  const auto lfo = std::find_if(doc.nodes.begin(), doc.nodes.end(), [](const auto& n) { return n.second.kind == "lfo"; });
  ASSERT_NE(lfo, doc.nodes.end());
  EXPECT_EQ(lfo->second.pos, at);
}

TEST_F(InsertMenu, SearchOpensTheBrowserThereAndInsertsNothing) {
  // Leftovers of an earlier search. Opening the browser from the menu must clear both, or the user
  // would start with a list already narrowed.
  e->browser.query = "old";
  e->browser.filter = 3;
  MenuScript ui("Search modules\u2026        Tab");
  EXPECT_FALSE(insert_menu(*e, ui, at));
  EXPECT_TRUE(e->browser_open);
  EXPECT_TRUE(e->browser.focus_request);
  // The browser remembers where the menu opened, so a module chosen there can go to the same
  // place.
  EXPECT_EQ(e->browser.place, at);
  EXPECT_EQ(e->browser.query, "");
  EXPECT_EQ(e->browser.filter, browser::listing::kAllCategories);
  EXPECT_FALSE(e->dirty());
}

TEST_F(InsertMenu, TheSwitchesWriteTheirFlagsWithoutAStatus) {
  // The label leaves out the "[on]" that the log shows, as that is state. Both switches start on,
  // so one press turns each off.
  MenuScript wires("Modulation wires        \u2318M");
  EXPECT_FALSE(insert_menu(*e, wires, at));
  EXPECT_FALSE(e->show_wires);
  MenuScript companions("Default companions");
  EXPECT_FALSE(insert_menu(*e, companions, at));
  EXPECT_FALSE(e->companions);
  EXPECT_TRUE(test::take_statuses(*e).empty());
  // The switches are not part of the document, so they leave nothing to save.
  EXPECT_FALSE(e->dirty());
}

TEST_F(InsertMenu, ARefusedRowChangesNothingButTheStatus) {
  // The name is listed, but the editor was built without folders, so the row appears and picking
  // it is refused.
  e->binding_set_names = {"ghost"};
  const Document kept = e->builder.doc();
  MenuScript ui("ghost  \u00b7  bindings");
  EXPECT_FALSE(insert_menu(*e, ui, at));
  // Whole documents are compared, so a half-done insert would be caught as well.
  EXPECT_EQ(e->builder.doc(), kept);
  EXPECT_FALSE(e->dirty());
  const std::vector<std::string> lines = test::take_statuses(*e);
  // Exactly one status: the refusal is told once and with nothing beside it.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "this system has no data directory to save binding sets in");  // the set's refusal
}

}  // namespace vesk::editor::overlays::insert_test
