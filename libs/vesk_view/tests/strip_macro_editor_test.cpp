// The macros row through the editor: a capture and a morph choice are one undo entry each, and the
// row the editor asks for is as wide as the fit it was given.

#include <gtest/gtest.h>

#include "strip_rig.hpp"
#include "value_fixture.hpp"
#include "vesk_view/strip/macros.hpp"

namespace vesk::editor::test {
namespace {

TEST_F(Values, TheMacroRowsCaptureAndMorphChoiceAreOneUndoEntryEach) {
  const auto answer = [&](MacroRowAnswer a) {
    e->macro_row(Rect{}, 192, 30, [&](const MacroRowView&) { return a; });
  };
  const size_t start = e->builder.history_position();
  MacroRowAnswer capture;
  capture.capture = MorphEnd::A;
  answer(capture);
  EXPECT_EQ(e->builder.history_position(), start + 1);
  EXPECT_FALSE(e->builder.doc().morph.a.empty());
  MacroRowAnswer ride;
  ride.morph = std::optional<uint8_t>(2);
  answer(ride);
  EXPECT_EQ(e->builder.history_position(), start + 2);
  EXPECT_EQ(e->builder.doc().morph.slot, std::optional<uint8_t>(2));
  MacroRowAnswer stop;
  stop.morph = std::optional<uint8_t>();
  answer(stop);
  EXPECT_EQ(e->builder.history_position(), start + 3);
  EXPECT_EQ(e->builder.doc().morph.slot, std::nullopt);
}

TEST_F(Values, TheRowDrawnForTheEditorShowsTheFittedMacrosAndTheMorph) {
  ok(cmd::AssignMorph{uint8_t{3}});
  strip::test::ScriptLayout layout;
  layout.next_frame();
  e->macro_row(Rect{}, 5 * 24, 30, [&](const MacroRowView& v) { return strip::macros::draw(layout, v); });
  EXPECT_EQ(layout.roles.size(), 5u);
  EXPECT_EQ(layout.colour_of("4"), strip::macros::kFillOn);
  layout.next_frame();
  e->macro_row(Rect{}, 8 * 40, 30, [&](const MacroRowView& v) { return strip::macros::draw(layout, v); });
  EXPECT_EQ(layout.roles.size(), 8u);
  // A drag through the editor: live, then released at the value reached.
  e->take_outbox();
  const float from = e->macros->get(0);
  layout.press("Macro 1");
  const auto frame = [&] { e->macro_row(Rect{}, 8 * 24, 30, [&](const MacroRowView& v) { return strip::macros::draw(layout, v); }); };
  frame();
  layout.drag("Macro 1", 0, -100);
  frame();
  layout.next_frame();
  layout.pointer.over = "Macro 1";
  layout.pointer.release = true;
  frame();
  const float to = std::min(1.0f, from + 0.5f);
  EXPECT_FLOAT_EQ(e->macros->get(0), to);
  std::vector<bool> released;
  for (const EditorEvent& event : e->take_outbox())
    if (const auto* m = std::get_if<EditorEvent::MacroValue>(&event.value)) released.push_back(m->final);
  EXPECT_EQ(released, (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace vesk::editor::test
