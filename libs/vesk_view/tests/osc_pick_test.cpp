// The OSC address picker on heard lists built here: its rows, the highlight's steps, the choice
// under both preferences, the text's replacement, untrusted text, and one row's painting.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vesk_view/controls/osc_pick.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::controls::osc_pick {
namespace {

// Builds one heard entry. The defaults suit tests that look only at addresses; passing
// std::nullopt as value gives an entry without a number, which value_text shows as "bang".
midi::OscSeen seen_at(std::string address, std::optional<float> value = 0.5f, float activity = 0.5f) {
  midi::OscSeen s;
  s.address = std::move(address);
  s.value = value;
  s.activity = activity;
  return s;
}

// Reduces rows to their addresses, keeping order and duplicates. The strings are owned copies, so
// the result can be compared after the temporary rows are gone.
std::vector<std::string> addresses_of(const std::vector<PickRow>& rows) {
  std::vector<std::string> out;
  for (const PickRow& r : rows) out.emplace_back(r.address);
  return out;
}

// Two entries share "deck" and one does not, so a filter on it leaves two of three rows, enough to
// tell the first row from the highlighted one.
const std::vector<midi::OscSeen> kThree = {seen_at("/deck/1/volume"), seen_at("/deck/2/volume"), seen_at("/fx/wet")};

// step moves down for true and up for false. The picker holds the OscPicker by reference, so each
// step is read back from the state that was passed in.
TEST(OscPick, EmptyTextListsTheHeardInOrderAndTheArrowsClampToThem) {
  OscPicker state;
  AddressPick pick{state, false};
  EXPECT_EQ(addresses_of(pick.rows(kThree)), (std::vector<std::string>{"/deck/1/volume", "/deck/2/volume", "/fx/wet"}));
  // Nothing is highlighted yet, and the first row is already the choice. That is why the first
  // step down lands on the second row and not on the first.
  EXPECT_EQ(pick.chosen(kThree)->address, "/deck/1/volume");
  EXPECT_EQ(pick.chosen(kThree)->entry, kThree[0]);
  pick.step(kThree, true);
  EXPECT_EQ(state.chosen, "/deck/2/volume");
  EXPECT_EQ(pick.chosen(kThree)->address, "/deck/2/volume");
  pick.step(kThree, false);
  EXPECT_EQ(state.chosen, "/deck/1/volume");
  pick.step(kThree, false);
  EXPECT_EQ(state.chosen, "/deck/1/volume");
  // Three steps down from index 0 go 1, 2, 2: the highlight stays on the last row and does not
  // wrap to the top.
  pick.step(kThree, true);
  pick.step(kThree, true);
  pick.step(kThree, true);
  EXPECT_EQ(state.chosen, "/fx/wet");

  // ↓ with nothing highlighted and one row highlights that row.
  const std::vector<midi::OscSeen> one = {seen_at("/only")};
  OscPicker lone;
  // The step clamps from row 0 back to row 0, but still stores it, so the implied choice becomes
  // an explicit highlight.
  AddressPick{lone, false}.step(one, true);
  EXPECT_EQ(lone.chosen, "/only");
  // With no rows the arrows do nothing.
  OscPicker none;
  AddressPick{none, false}.step({}, true);
  EXPECT_EQ(none.chosen, std::nullopt);
}

// Heard rows come before the typed row, so a match wins over the text itself when typed text is
// not preferred. For "/DECK/2" the rows are "/deck/2/volume" and then the text, and the first is
// chosen.
TEST(OscPick, TypedTextFiltersAndStandsAsTheTypedRowOnlyWhenUsableAndNew) {
  const struct {
    const char* text;
    std::vector<midi::OscSeen> heard;
    std::vector<std::string> rows;
    std::optional<std::string> chosen;
  } cases[] = {
      {"/a/b", {}, {"/a/b"}, "/a/b"},
      {"  /a/b\t", {}, {"/a/b"}, "/a/b"},  // trimmed
      {"/", {}, {}, std::nullopt},
      {"deck", kThree, {"/deck/1/volume", "/deck/2/volume"}, "/deck/1/volume"},  // not an address: no typed row
      {"/DECK/2", kThree, {"/deck/2/volume", "/DECK/2"}, "/deck/2/volume"},      // case ignored in the match
      {"/fx/wet", kThree, {"/fx/wet"}, "/fx/wet"},  // equal to a heard address: no second row
      {"/none", kThree, {"/none"}, "/none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    OscPicker state{c.text, std::nullopt, 0};
    AddressPick pick{state, false};
    EXPECT_EQ(addresses_of(pick.rows(c.heard)), c.rows);
    const std::optional<Choice> chosen = pick.chosen(c.heard);
    // Only the address is compared here; an absent choice maps to nullopt so that both sides have
    // the same type.
    EXPECT_EQ(chosen ? std::optional(chosen->address) : std::nullopt, c.chosen);
  }
  // Outside ASCII the shared rule decides, case ignored.
  const std::vector<midi::OscSeen> accented = {seen_at("/caf\u00e9/x"), seen_at("/tea")};
  // Matching É to é needs case folding beyond ASCII. The text has no leading slash, so the single
  // row can only be the heard one.
  OscPicker upper{"CAF\u00c9", std::nullopt, 0};
  EXPECT_EQ(addresses_of(AddressPick{upper, false}.rows(accented)), std::vector<std::string>{"/caf\u00e9/x"});

  OscPicker typed{"/a/b", std::nullopt, 0};
  // A choice made from the typed row carries no heard entry, hence the nullopt beside the address.
  EXPECT_EQ((AddressPick{typed, false}.chosen({})), (Choice{"/a/b", std::nullopt}));
}

TEST(OscPick, PreferTypedChoosesAValidTypedAddressUntilAnArrowMoves) {
  OscPicker state{"/my/own", std::nullopt, 0};
  AddressPick pick{state, true};
  // The typed address holds no heard row, and prefer_typed adds no typed row.
  EXPECT_TRUE(pick.rows(kThree).empty());
  // The choice does not have to be one of the rows: the list is empty here, yet the typed address
  // is chosen.
  EXPECT_EQ(pick.chosen(kThree), (Choice{"/my/own", std::nullopt}));

  state.typed = "/deck";
  ASSERT_EQ(pick.rows(kThree).size(), 2u);
  // Two heard rows match, but the usable text still wins because no arrow has set a highlight.
  EXPECT_EQ(pick.chosen(kThree), (Choice{"/deck", std::nullopt}));
  // The step starts from the first row, as it does without the preference, so one press reaches
  // the second match. From then on the highlight outranks the typed text.
  pick.step(kThree, true);
  EXPECT_EQ(pick.chosen(kThree)->address, "/deck/2/volume");

  OscPicker empty;
  // Empty text is no typed address, so the preference falls back to the first heard row, or to
  // nothing when nothing is heard.
  EXPECT_EQ((AddressPick{empty, true}.chosen(kThree)->address), "/deck/1/volume");
  EXPECT_EQ((AddressPick{empty, true}.chosen({})), std::nullopt);
  OscPicker bad{"deck", std::nullopt, 0};
  // "deck" matches two heard rows, but unusable text that is not empty gives no choice at all.
  // Without the preference the same text would choose "/deck/1/volume".
  EXPECT_EQ((AddressPick{bad, true}.chosen(kThree)), std::nullopt);
}

TEST(OscPick, AHighlightNoLongerHeardCountsAsAbsent) {
  OscPicker state;
  AddressPick pick{state, false};
  pick.step(kThree, true);
  pick.step(kThree, true);
  ASSERT_EQ(state.chosen, "/fx/wet");
  const std::vector<midi::OscSeen> shrunk = {kThree[0]};
  // The state still stores "/fx/wet", which is missing from the shrunken list, so the choice falls
  // back to the first row and not to a stale address.
  EXPECT_EQ(pick.chosen(shrunk)->address, "/deck/1/volume");
  pick.step(shrunk, true);  // from no highlight, one row: that row
  EXPECT_EQ(state.chosen, "/deck/1/volume");
}

// set_text drops the highlight only when the text differs, while edited drops it without any
// comparison.
TEST(OscPick, SetTextKeepsTheHighlightOnlyForTheSameText) {
  OscPicker state{"/deck", std::nullopt, 0};
  AddressPick pick{state, false};
  pick.step(kThree, true);
  ASSERT_TRUE(state.chosen);
  pick.set_text("/deck");
  EXPECT_TRUE(state.chosen);
  pick.set_text("/deck/");
  EXPECT_EQ(state.typed, "/deck/");
  EXPECT_FALSE(state.chosen);
  // Sets a highlight again, since set_text has just cleared it and edited would otherwise have
  // nothing to clear.
  pick.step(kThree, true);
  pick.edited();
  EXPECT_FALSE(state.chosen);
}

TEST(OscPick, AHugePasteGivesAtMostOneTypedRowPaintedInsideItsRow) {
  OscPicker state{"/" + std::string(10000, 'a'), std::nullopt, 0};
  AddressPick pick{state, false};
  const std::vector<PickRow> rows = pick.rows(kThree);
  // Either outcome is accepted for the huge address, refusal or one row. If it is chosen it must
  // be whole: the slash plus 10000 letters, 10001 in all.
  ASSERT_LE(rows.size(), 1u);
  if (pick.chosen(kThree)) EXPECT_EQ(pick.chosen(kThree)->address.size(), 10001u);
  std::string pasted(10000, 'x');
  OscPicker junk{pasted, std::nullopt, 0};
  // Without a leading slash the paste is no address, and it matches nothing heard, so there is
  // neither a row nor a choice.
  EXPECT_TRUE((AddressPick{junk, false}.rows(kThree).empty()));
  EXPECT_EQ((AddressPick{junk, false}.chosen(kThree)), std::nullopt);

  paint::RecordingPainter painter;
  paint_pick_row(painter, paint::Rect{0, 0, 300, kRowHeight}, state.typed, nullptr, false, false);
  ASSERT_FALSE(painter.shapes.empty());
  // The clip must be the first shape and its pop the last, so that text far wider than 300 points
  // stays inside the row and later drawing is not clipped.
  EXPECT_EQ(painter.shapes.front().kind, paint::Shape::Kind::PushClip);
  EXPECT_EQ(painter.shapes.front().points, (std::vector<paint::Pt>{{0, 0}, {300, kRowHeight}}));
  EXPECT_EQ(painter.shapes.back().kind, paint::Shape::Kind::PopClip);
}

TEST(OscPick, TheHeadingTheFillAndTheValue) {
  EXPECT_EQ(heading(3), "heard 3 unbound address(es) \u2014 the one moving is on top");
  EXPECT_EQ(heading(0), "nothing heard yet \u2014 move a control on the sender");

  // The bar is 18 points wide at full level. A positive level has a floor of 2.16, so 0.05 does
  // not shrink to 0.9; 0.5 gives 9, 3.0 clamps to 18, and zero or less gives no bar.
  const struct {
    float level;
    float width;
  } fills[] = {{0.05f, 2.16f}, {0.5f, 9.0f}, {3.0f, 18.0f}, {0.0f, 0.0f}, {-1.0f, 0.0f}};
  for (const auto& f : fills) {
    const midi::OscSeen s = seen_at("/x", 1.0f, f.level);
    EXPECT_NEAR(fill_width(&s), f.width, 1e-5) << f.level;
  }
  EXPECT_EQ(fill_width(nullptr), 0.0f);

  // Small values get three decimals and large ones none. Size is judged by magnitude, so -150.4
  // becomes "-150" while 99.5 stays "99.500".
  const struct {
    std::optional<float> value;
    const char* text;
  } values[] = {{0.5f, "0.500"}, {440.0f, "440"}, {-150.4f, "-150"}, {99.5f, "99.500"}, {std::nullopt, "bang"}};
  for (const auto& v : values) {
    const midi::OscSeen s = seen_at("/x", v.value);
    EXPECT_EQ(value_text(&s), v.text);
  }
  EXPECT_EQ(value_text(nullptr), "typed \u2014 not heard yet");
}

TEST(OscPick, ARowPaintsItsBackgroundTrackFillAndTexts) {
  using paint::Shape;
  const midi::OscSeen s = seen_at("/deck/1/volume", 0.5f, 0.05f);
  const auto fills_of = [](const paint::RecordingPainter& p) { return p.of(Shape::Kind::RectFilled); };

  paint::RecordingPainter selected;
  // The last two arguments are selected and hovered. Rectangles are recorded in painting order:
  // background, track, fill.
  paint_pick_row(selected, paint::Rect{10, 40, 310, 60}, s.address, &s, true, true);
  std::vector<Shape> rects = fills_of(selected);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].fill, kSelected);  // selected wins over hovered
  EXPECT_EQ(rects[0].radius, 3.0f);
  // The track starts 5 points in from the row's left edge at 10 and is 18 wide. It is 4 tall and
  // centred on the row's middle, y = 50.
  EXPECT_EQ(rects[1].points, (std::vector<paint::Pt>{{15, 48}, {33, 52}}));
  EXPECT_EQ(rects[1].fill, kTrack);
  EXPECT_NEAR(rects[2].points[1].x - rects[2].points[0].x, 2.16f, 1e-4);
  EXPECT_EQ(rects[2].fill, kFill);
  const std::vector<Shape> texts = selected.of(Shape::Kind::Text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "/deck/1/volume");
  EXPECT_EQ(texts[0].font, paint::mono(kAddressSize));
  EXPECT_EQ(texts[0].fill, kHeardText);
  EXPECT_EQ(texts[0].points[0].x, 40.0f);
  EXPECT_EQ(texts[1].text, "0.500");
  EXPECT_EQ(texts[1].font, paint::mono(kValueSize));

  paint::RecordingPainter hovered;
  paint_pick_row(hovered, paint::Rect{0, 0, 300, 20}, "/typed", nullptr, false, true);
  rects = fills_of(hovered);
  ASSERT_EQ(rects.size(), 2u);  // no fill for a typed row
  EXPECT_EQ(rects[0].fill, kHovered);
  EXPECT_EQ(hovered.of(Shape::Kind::Text)[0].fill, kTypedText);

  paint::RecordingPainter plain;
  const midi::OscSeen still = seen_at("/still", 1.0f, 0.0f);
  paint_pick_row(plain, paint::Rect{0, 0, 300, 20}, still.address, &still, false, false);
  // With neither flag set there is no background, so the track moves to index 0; zero activity
  // adds no fill.
  ASSERT_EQ(fills_of(plain).size(), 1u);  // the bare track
  EXPECT_EQ(fills_of(plain)[0].fill, kTrack);
}

}  // namespace
}  // namespace vesk::editor::controls::osc_pick
