// The canvas popups' frame logic on a bare editor: the module search popup's keys, chips and
// outcome (selection resets, picks, Enter, drags by mode), and the OSC learn popup's keys,
// placement and binding by click or Enter. Keys are consumed through `FrameInput::consume`, and
// the toolkit hook sees each one.

#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_view/canvas/popups.hpp"

namespace vesk::editor::canvas::popups {
namespace {

using browser::listing::RowItem;
namespace listing = browser::listing;

KeyEvent press_of(Key key) { return KeyEvent{key, true, false, mods::kNone, false}; }

// The hook keeps the raw `forgotten` pointer, so that vector must outlive the returned input. It
// records the key of each chord in the order the hook is called; with null, no hook is set.
FrameInput input_of(std::vector<Key> keys, std::vector<Key>* forgotten = nullptr) {
  FrameInput input;
  for (Key k : keys) input.keys.push_back(press_of(k));
  if (forgotten) input.toolkit_consume = [forgotten](const Chord& c) { forgotten->push_back(c.key); };
  return input;
}

// The lookup result is dereferenced unchecked, so `kind` must be a registered name.
RowItem kind_item(std::string_view kind) {
  return RowItem::Kind{nodes::shared_registry().get(kind)->id, std::nullopt, false};
}

// Members are built in declaration order, so `env` is in place before the editor is made and is
// torn down after it.
struct SearchPopup : ::testing::Test {
  test::QuietEnv env;
  std::unique_ptr<Editor> e = test::editor_on(test::no_folders());

  // Overwrites the selection before running one frame of keys, so cases can share the editor
  // without one leaking into the next.
  size_t selected_after(size_t from, std::vector<Key> keys, size_t rows) {
    e->browser.selected = from;
    FrameInput input = input_of(std::move(keys));
    (void)search_keys(*e, input, rows);
    return e->browser.selected;
  }
};

TEST_F(SearchPopup, ArrowsMoveTheSelectionWithinTheRowsAndDownWins) {
  e->open_browser(Pos{2, 2});
  // With both arrows down, 2 goes to 3 rather than back to 2, so ↓ replaces ↑ instead of
  // cancelling it. The step comes before the clamp: 9 with ↑ is 8, then 4, the last of five rows.
  // With no rows the result is 0, where a plain `rows - 1` would wrap round.
  const struct {
    size_t from;
    std::vector<Key> keys;
    size_t rows;
    size_t to;
  } cases[] = {
      {0, {Key::ArrowUp}, 5, 0},   {0, {Key::ArrowDown}, 5, 1},
      {4, {Key::ArrowDown}, 5, 4}, {2, {Key::ArrowUp, Key::ArrowDown}, 5, 3},
      {9, {}, 5, 4},               {9, {Key::ArrowUp}, 5, 4},  // a stale index is the last row
      {3, {Key::ArrowDown}, 0, 0}, {3, {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " of " << c.rows);
    EXPECT_EQ(selected_after(c.from, c.keys, c.rows), c.to);
  }

  // The presses arrive as ↓, Enter, ↑ but are taken as ↑, ↓, Enter: the order is that of the
  // checks in `search_keys`, not of the input. The losing ↑ is taken as well, so no press is left
  // over for other handlers.
  std::vector<Key> forgotten;
  FrameInput input = input_of({Key::ArrowDown, Key::Enter, Key::ArrowUp}, &forgotten);
  const SearchKeys keys = search_keys(*e, input, 5);
  EXPECT_TRUE(keys.scroll);
  EXPECT_TRUE(keys.enter);
  EXPECT_FALSE(keys.closed);
  EXPECT_EQ(forgotten, (std::vector<Key>{Key::ArrowUp, Key::ArrowDown, Key::Enter}));
  EXPECT_FALSE(input.unconsumed_press());
}

TEST_F(SearchPopup, EscapeClosesAndClearsTheDragAndTheSwapTarget) {
  const NodeId block = *e->builder.add("sine_osc");
  e->open_swap_browser(block);
  // Set by hand, because a row dragged in swap mode is not carried.
  e->browser.carried = kind_item("vca");
  FrameInput input = input_of({Key::Escape, Key::ArrowDown});
  EXPECT_TRUE(search_keys(*e, input, 5).closed);
  EXPECT_FALSE(e->browser_open);
  EXPECT_FALSE(e->swap_target);
  EXPECT_FALSE(e->browser.carried);
  EXPECT_TRUE(input.unconsumed_press());  // nothing else was taken
}

// Clicking the chip that is already on returns the "all" value; clicking another one switches
// straight to it.
TEST_F(SearchPopup, ChipsToggleBackToAll) {
  EXPECT_EQ(chip_click(listing::kAllCategories, 3), 3);
  EXPECT_EQ(chip_click(3, 3), listing::kAllCategories);
  EXPECT_EQ(chip_click(3, 5), 5);
}

TEST_F(SearchPopup, AChangedQueryOrFilterResetsTheSelection) {
  e->open_browser(Pos{0, 0});
  e->browser.selected = 4;
  // The outcome holds, in order, the clicked row, the dragged row, whether the query changed, and
  // the filter. The result is true when a module was added, so a mere query change gives false.
  EXPECT_FALSE(apply_search(*e, SearchOutcome{std::nullopt, std::nullopt, true, listing::kAllCategories}, false));
  EXPECT_EQ(e->browser.selected, 0u);
  e->browser.selected = 4;
  (void)apply_search(*e, SearchOutcome{std::nullopt, std::nullopt, false, 2}, false);
  EXPECT_EQ(e->browser.selected, 0u);
  EXPECT_EQ(e->browser.filter, 2);
  // The same filter comes in again, as it does on a frame where no chip is clicked. Only a filter
  // that differs from the stored one may reset the selection, or the arrows could never move it
  // for long.
  e->browser.selected = 4;
  (void)apply_search(*e, SearchOutcome{std::nullopt, std::nullopt, false, 2}, false);
  EXPECT_EQ(e->browser.selected, 4u);
  EXPECT_TRUE(e->browser_open);
}

TEST_F(SearchPopup, AClickAddsAtThePlaceAndClosesAndEnterAddsTheSelectedRow) {
  e->open_browser(Pos{3, 1});
  const size_t before = e->builder.doc().nodes.size();
  EXPECT_TRUE(apply_search(*e, SearchOutcome{kind_item("vca"), std::nullopt, false, listing::kAllCategories}, false));
  EXPECT_FALSE(e->browser_open);
  EXPECT_GT(e->builder.doc().nodes.size(), before);

  e->open_browser(Pos{6, 1});
  const std::vector<listing::Section> sections = e->listing();
  // Row 1 must exist before Enter is tried on it.
  ASSERT_GT(listing::row_count(sections), 1u);
  e->browser.selected = 1;
  // Counted afresh, since the click above has already added to the document.
  const size_t now = e->builder.doc().nodes.size();
  EXPECT_TRUE(apply_search(*e, SearchOutcome{std::nullopt, std::nullopt, false, listing::kAllCategories}, true));
  EXPECT_GT(e->builder.doc().nodes.size(), now);
  EXPECT_FALSE(e->browser_open);
}

TEST_F(SearchPopup, NoMatchLeavesArrowsAndEnterWithNothingToDo) {
  e->open_browser(Pos{0, 0});
  e->browser.query = "zzzz-no-such-module";
  const std::vector<listing::Section> sections = e->listing();
  ASSERT_EQ(listing::row_count(sections), 0u);
  FrameInput input = input_of({Key::ArrowDown, Key::Enter});
  const SearchKeys keys = search_keys(*e, input, 0);
  EXPECT_EQ(e->browser.selected, 0u);
  const size_t before = e->builder.doc().nodes.size();
  EXPECT_FALSE(apply_search(*e, SearchOutcome{std::nullopt, std::nullopt, false, listing::kAllCategories}, keys.enter));
  EXPECT_EQ(e->builder.doc().nodes.size(), before);
  EXPECT_TRUE(e->browser_open);
}

// The second half starts with "vca" still carried from the first, so it also shows that no earlier
// drag survives into swap mode.
TEST_F(SearchPopup, RowsAreCarriedOutInAddModeOnly) {
  e->open_browser(Pos{0, 0});
  (void)apply_search(*e, SearchOutcome{std::nullopt, kind_item("vca"), false, listing::kAllCategories}, false);
  EXPECT_EQ(e->browser.carried, kind_item("vca"));
  const NodeId block = *e->builder.add("sine_osc");
  e->open_swap_browser(block);
  (void)apply_search(*e, SearchOutcome{std::nullopt, kind_item("vca"), false, listing::kAllCategories}, false);
  EXPECT_FALSE(e->browser.carried);
}

// ---- The OSC learn popup ----

struct OscPopup : ::testing::Test {
  test::QuietEnv env;
  test::Scratch scratch;
  // The initialiser uses `scratch`, so this must stay declared after it, and before `e` so that
  // the variable is set while the editor lives.
  dorvek::testkit::EnvVar map_var{"VESK_MIDI_CONFIG", (scratch / "midi.toml").string()};
  std::unique_ptr<Editor> e;
  ParamRef cutoff;

  OscPopup() {
    std::filesystem::create_directories(scratch / "home");
    e = test::editor_on(test::home_at(scratch / "home"));
    const NodeId bass = *e->builder.add("ladder");
    e->builder.doc_mut().node_mut(bass)->name = "Bass";
    // The control id is looked up by parameter name; if none matched, `cutoff` would stay
    // default-built.
    for (const ParamValue& p : e->builder.doc().node(bass)->params)
      if (p.name == "cutoff") cutoff = {bass, p.control};
    // The order matters: the arrow tests count rows in it. The values cover a fraction, an address
    // heard without a number, and one far above 1.
    e->osc_seen = {heard("/deck/1", 0.25f), heard("/deck/2", std::nullopt), heard("/deck/3", 440.0f)};
    e->start_osc_learn(OscLearnTarget::of_knob(cutoff));
    (void)e->take_outbox();
  }
  static midi::OscSeen heard(std::string address, std::optional<float> value) {
    midi::OscSeen s;
    s.address = std::move(address);
    s.value = value;
    s.activity = 0.5f;
    return s;
  }
};

TEST_F(OscPopup, TheTitleNamesTheTargetAndTheArrowsStepThePick) {
  EXPECT_EQ(osc_title(*e), "Bind OSC \u2192 Bass \u2014 cutoff");
  std::vector<Key> forgotten;
  FrameInput input = input_of({Key::ArrowUp, Key::ArrowDown}, &forgotten);
  const OscKeys keys = osc_keys(*e, input);
  EXPECT_TRUE(keys.scroll);
  EXPECT_FALSE(keys.enter);
  // No highlight counts as row 0, so one step lands on row 1.
  EXPECT_EQ(e->osc_picker.chosen, "/deck/2");  // ↓ wins: from no highlight, the second row
  EXPECT_EQ(forgotten, (std::vector<Key>{Key::ArrowUp, Key::ArrowDown}));
  // A new input is needed because the first one's presses are consumed; the pick itself stays in
  // the editor between frames.
  FrameInput up = input_of({Key::ArrowUp});
  (void)osc_keys(*e, up);
  EXPECT_EQ(e->osc_picker.chosen, "/deck/1");
}

TEST_F(OscPopup, ThePopupSitsUnderTheAnchorOrAtTheTopCentre) {
  e->osc_pick_anchor = Rect{100, 50, 220, 140};
  const OscPlace under = osc_place(*e, 800);
  // Left edge of the anchor, and 6 below its bottom: 140 + 6 = 146.
  EXPECT_EQ(under.at, (Pt{100, 146}));
  EXPECT_FALSE(under.top_centre);
  // Placing uses the anchor up, so it has to be set again for each frame; without it the popup
  // goes to 800 / 2 = 400 across and 24 down.
  EXPECT_FALSE(e->osc_pick_anchor);
  const OscPlace top = osc_place(*e, 800);  // not drawn this frame
  EXPECT_EQ(top.at, (Pt{400, 24}));
  EXPECT_TRUE(top.top_centre);
}

TEST_F(OscPopup, AClickedRowBindsWithItsValueAndEnterConfirmsThroughTheSeam) {
  int confirms = 0;
  // Returning false stands for a confirmation that bound nothing, so learning must stay on
  // afterwards.
  const auto confirm = [&](Editor&) {
    ++confirms;
    return false;
  };
  // Enter without a click goes to the confirmation; none installed: nothing.
  EXPECT_FALSE(apply_osc(*e, std::nullopt, true, {}));
  EXPECT_FALSE(apply_osc(*e, std::nullopt, true, confirm));
  EXPECT_EQ(confirms, 1);
  EXPECT_TRUE(e->osc_learn);

  // A click wins over Enter.
  EXPECT_TRUE(apply_osc(*e, std::string("/deck/3"), true, confirm));
  EXPECT_EQ(confirms, 1);
  EXPECT_FALSE(e->osc_learn);
  const std::vector<midi::OscBinding>& rows = e->bindings.cut().osc;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].address, "/deck/3");
  EXPECT_EQ(rows[0].range, e->osc_knob_row("/deck/3", cutoff, true, 440.0f).range);
  // Shows that the heard 440 shapes the range; if both ranges were equal, the check above would
  // prove nothing.
  EXPECT_NE(rows[0].range, e->osc_knob_row("/deck/3", cutoff, false, 0.0f).range);

  // An address not heard binds with no value.
  e->start_osc_learn(OscLearnTarget::of_knob(cutoff));
  EXPECT_TRUE(apply_osc(*e, std::string("/typed/one"), false, confirm));
  const auto& after = e->bindings.cut().osc;
  // Searched by address, since the earlier binding may share the list.
  const auto typed = std::find_if(after.begin(), after.end(), [](const auto& r) { return r.address == "/typed/one"; });
  ASSERT_NE(typed, after.end());
  EXPECT_EQ(typed->range, e->osc_knob_row("/typed/one", cutoff, false, 0.0f).range);
}

}  // namespace
}  // namespace vesk::editor::canvas::popups
