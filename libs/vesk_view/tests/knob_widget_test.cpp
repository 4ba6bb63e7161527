// Knob rows and cells as widgets, driven by injected pointer frames on a headless area: the scrub
// with its memory, Shift and the canvas zoom, the choice click and list, the double-click reset on
// the face, the hover fill and the hand, and what the response reports.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "vesk_view/controls/knob/area.hpp"
#include "vesk_view/controls/knob/row.hpp"
#include "vesk_view/controls/knob/scrub.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_view/controls/knob/cell.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::controls::knob::widget_cases {
namespace {

using paint::RecordingPainter;
using paint::Shape;
using K = Shape::Kind;

const Color32 kInk = Color32::rgb(0x3fcbb4);

KnobSpec linear(float min, float max, float def) {
  KnobSpec k;
  k.min = min;
  k.max = max;
  k.default_value = def;
  return k;
}

constexpr std::string_view kThree[] = {"saw", "square", "sine"};
constexpr std::string_view kEight[] = {"a", "b", "c", "d", "e", "f", "g", "h"};

KnobSpec choice(std::span<const std::string_view> labels) {
  KnobSpec k = linear(0, float(labels.size() - 1), 0);
  k.taper = Taper::Stepped;
  k.labels = labels;
  k.role = 33;
  return k;
}

// One knob widget in a headless area; each call is one frame of the pointer.
struct Rig {
  enum class Widget { Row, Cell };
  KnobSpec knob;
  float value = 0;
  Widget widget = Widget::Row;
  Rect rect{0, 0, 120, 20};
  RecordingPainter painter;
  HeadlessArea area{painter};
  double time = 0;

  Response frame(std::optional<Pt> pointer, bool down, bool shift = false, double dt = 0.05) {
    time += dt;
    area.frame({pointer, down, Mods{.shift = shift}, time});
    painter.shapes.clear();
    return widget == Widget::Row ? row(area, value, knob, rect, kInk, {}, KnobLook{})
                                 : cell(area, value, knob, rect, kInk, {}, KnobLook{});
  }
  // A press at `at`, then the pointer `dy` points down from it (screen points).
  Response press_and_move(Pt at, float dy, bool shift = false) {
    frame(at, true, shift);
    return frame(Pt{at.x, at.y + dy}, true, shift);
  }
  // A click: press and release in place, `dt` after the last frame.
  Response click(Pt at, double dt = 1.0) {
    frame(at, true, false, dt);
    return frame(at, false);
  }
};

TEST(KnobWidgetScrub, TwoHundredPointsUpSweepTheRangeThenClamp) {
  for (Rig::Widget w : {Rig::Widget::Row, Rig::Widget::Cell}) {
    SCOPED_TRACE(w == Rig::Widget::Row ? "row" : "cell");
    Rig rig{linear(0, 1, 0), 0, w};
    const Pt at{60, 10};
    rig.frame(at, true);
    struct Step {
      float dy;
      float value;
      bool changed;
    };
    // The pointer may leave the widget: the drag stays its own.
    const Step steps[] = {{-100, 0.5f, true}, {-200, 1, true}, {-260, 1, false}, {-200, 1, false},
                          {60, 0, true},      {300, 0, false}, {-50, 0.25f, true}};
    for (const Step& s : steps) {
      const Response r = rig.frame(Pt{at.x, at.y + s.dy}, true);
      EXPECT_TRUE(r.dragged);
      EXPECT_FLOAT_EQ(rig.value, s.value) << s.dy;
      EXPECT_EQ(r.changed, s.changed) << s.dy;
      EXPECT_EQ(r.reading, reading_as(rig.knob, 3, rig.value));
    }
    const Response up = rig.frame(Pt{at.x, at.y - 50}, false);
    EXPECT_TRUE(up.drag_stopped);
    EXPECT_FALSE(up.changed);
    EXPECT_TRUE(rig.area.memories().empty());  // the memory lasts as long as the drag
  }
}

// Shift held when the drag starts: 1600 points for the range, kept when Shift is let go; the
// memory sits under the response's identity and "scrub-from" while the drag lasts.
TEST(KnobWidgetScrub, ShiftAtTheStartMakesItEightTimesFiner) {
  Rig rig{linear(0, 1, 0)};
  const Pt at{60, 10};
  const Response start = rig.press_and_move(at, -1, true);
  ASSERT_TRUE(start.drag_started);
  const auto memory = rig.area.recall(widget_id(start.id, "scrub-from"));
  ASSERT_TRUE(memory.has_value());
  EXPECT_TRUE(memory->fine);
  EXPECT_EQ(memory->start, 0.0f);
  rig.frame(Pt{at.x, at.y - 200}, true, false);
  EXPECT_FLOAT_EQ(rig.value, 0.125f);
  rig.frame(Pt{at.x, at.y - 1600}, true, false);
  EXPECT_FLOAT_EQ(rig.value, 1.0f);
  rig.frame(at, false);

  // Shift pressed only after the drag began changes nothing.
  Rig late{linear(0, 1, 0)};
  late.press_and_move(at, -1, false);
  late.frame(Pt{at.x, at.y - 100}, true, true);
  EXPECT_FLOAT_EQ(late.value, 0.5f);
}

// Under a canvas zoom of 2 the drag is counted in canvas points: 400 screen points sweep the range.
TEST(KnobWidgetScrub, CanvasZoomCountsCanvasPoints) {
  Rig rig{linear(0, 1, 0)};
  rig.painter.push_transform({{100, 50}, 2.0f});
  const Pt at{100 + 2 * 60, 50 + 2 * 10};  // the row's middle on the screen
  rig.press_and_move(at, -200);
  EXPECT_FLOAT_EQ(rig.value, 0.5f);
  rig.frame(Pt{at.x, at.y - 400}, true);
  EXPECT_FLOAT_EQ(rig.value, 1.0f);
  // A press outside the zoomed rectangle claims nothing.
  Rig miss{linear(0, 1, 0)};
  miss.painter.push_transform({{100, 50}, 2.0f});
  EXPECT_FALSE(miss.press_and_move({100 + 2 * 130, 70}, -200).dragged);
  EXPECT_EQ(miss.value, 0.0f);
}

TEST(KnobWidgetScrub, BadValuesAndEmptyRanges) {
  // A value that is not a number starts from position 0 and never writes NaN.
  Rig nan{linear(0, 1, 0.5f), NAN};
  nan.press_and_move({60, 10}, -50);
  EXPECT_FLOAT_EQ(nan.value, 0.25f);
  Rig nan_still{linear(0, 1, 0.5f), NAN};
  const Response r = nan_still.press_and_move({60, 10}, 30);
  EXPECT_FLOAT_EQ(nan_still.value, 0.0f);  // clamped at the minimum: a finite value replaces NaN
  EXPECT_TRUE(r.changed);
  // A knob whose minimum is its maximum stays at the minimum and reports nothing.
  Rig flat{linear(2, 2, 2), 2};
  EXPECT_FALSE(flat.press_and_move({60, 10}, -80).changed);
  EXPECT_EQ(flat.value, 2.0f);
  // A press that does not move is a click, not a scrub.
  Rig still{linear(0, 1, 0), 0.3f};
  still.frame(Pt{60, 10}, true);
  const Response click = still.frame(Pt{60, 10}, false);
  EXPECT_TRUE(click.clicked);
  EXPECT_FALSE(click.changed);
  EXPECT_EQ(still.value, 0.3f);
}

TEST(KnobWidgetPick, FewLabelsStepOnAClick) {
  for (Rig::Widget w : {Rig::Widget::Row, Rig::Widget::Cell}) {
    Rig rig{choice(kThree), 2, w};
    const Response r = rig.click({60, 10});
    EXPECT_EQ(rig.value, 0.0f);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.reading, "saw");
    EXPECT_FALSE(rig.area.open().has_value());
  }
}

// Eight labels: a click opens the "list" popup with the current label selected in the ink; a click
// on a button sets min + its index and closes it.
TEST(KnobWidgetPick, ManyLabelsOpenAList) {
  KnobSpec k = choice(kEight);
  k.min = 10;
  k.max = 17;
  Rig rig{k, 13};
  const Response opened = rig.click({60, 10});
  EXPECT_EQ(rig.value, 13.0f);
  EXPECT_FALSE(opened.changed);
  EXPECT_EQ(rig.area.open(), widget_id(opened.id, "list"));
  EXPECT_EQ(rig.area.shown_popup(), widget_id(opened.id, "list"));
  const auto& shown = rig.area.shown();
  ASSERT_EQ(shown.size(), 8u);
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].text, kEight[i]);
    EXPECT_EQ(shown[i].selected, i == 3);
    EXPECT_EQ(shown[i].colour, i == 3 ? std::optional<Color32>(kInk) : std::nullopt);
  }
  // The list stays open from frame to frame until a button is clicked.
  rig.frame(Pt{200, 200}, false);
  EXPECT_EQ(rig.area.shown().size(), 8u);
  rig.area.click_item(6);
  const Response chose = rig.frame(Pt{200, 200}, false);
  EXPECT_EQ(rig.value, 16.0f);
  EXPECT_TRUE(chose.changed);
  EXPECT_FALSE(rig.area.open().has_value());
  // A value past the range selects the last label.
  Rig past{k, 40};
  past.click({60, 10});
  EXPECT_TRUE(past.area.shown().back().selected);
}

TEST(KnobWidgetRow, DoubleClickOnTheFaceResetsToTheDefault) {
  struct Case {
    const char* name;
    KnobSpec knob;
    float value;
    Pt at;
    float want;
    bool changed;
  };
  const Case cases[] = {
      {"on the face", linear(0, 1, 0.25f), 0.8f, {8, 10}, 0.25f, true},
      {"already the default", linear(0, 1, 0.25f), 0.25f, {8, 10}, 0.25f, false},
      {"on the text part", linear(0, 1, 0.25f), 0.8f, {80, 10}, 0.8f, false},
      {"a choice knob", choice(kEight), 5, {8, 10}, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig{c.knob, c.value};
    rig.click(c.at);
    const Response second = rig.click(c.at, 0.1);
    EXPECT_EQ(second.double_clicked, true);
    EXPECT_EQ(rig.value, c.want);
    EXPECT_EQ(second.changed, c.changed);
  }
  // Two clicks far apart are no double click.
  Rig slow{linear(0, 1, 0.25f), 0.8f};
  slow.click({8, 10});
  EXPECT_FALSE(slow.click({8, 10}, 1.0).double_clicked);
  EXPECT_EQ(slow.value, 0.8f);
  // Under a zoom the face square is found in the area's units.
  Rig zoomed{linear(0, 1, 0.25f), 0.8f};
  zoomed.painter.push_transform({{100, 50}, 2.0f});
  zoomed.click({100 + 2 * 8, 50 + 2 * 10});
  zoomed.click({100 + 2 * 8, 50 + 2 * 10}, 0.1);
  EXPECT_EQ(zoomed.value, 0.25f);
  Rig zoomed_text{linear(0, 1, 0.25f), 0.8f};
  zoomed_text.painter.push_transform({{100, 50}, 2.0f});
  zoomed_text.click({100 + 2 * 30, 50 + 2 * 10});
  zoomed_text.click({100 + 2 * 30, 50 + 2 * 10}, 0.1);
  EXPECT_EQ(zoomed_text.value, 0.8f);
  // A cell has no reset.
  Rig cell{linear(0, 1, 0.25f), 0.8f, Rig::Widget::Cell};
  cell.click({8, 10});
  EXPECT_TRUE(cell.click({8, 10}, 0.1).double_clicked);
  EXPECT_EQ(cell.value, 0.8f);
}

// The hover fill while hovered or dragged, and the hand while hovered.
TEST(KnobWidgetRow, HoverFillAndTheHand) {
  for (Rig::Widget w : {Rig::Widget::Row, Rig::Widget::Cell}) {
    Rig rig{linear(0, 1, 0), 0, w};
    const auto filled = [&] {
      return !rig.painter.shapes.empty() && rig.painter.shapes[0].kind == K::RectFilled &&
             rig.painter.shapes[0].fill == paint::theme::kHovered;
    };
    const Response hovered = rig.frame(Pt{60, 10}, false);
    EXPECT_TRUE(hovered.hovered);
    EXPECT_TRUE(filled());
    EXPECT_TRUE(rig.area.hand());
    rig.frame(Pt{60, 40}, false);
    EXPECT_FALSE(filled());
    EXPECT_FALSE(rig.area.hand());
    rig.frame(Pt{60, 10}, true);
    const Response away = rig.frame(Pt{60, 60}, true);  // dragged off the widget
    EXPECT_FALSE(away.hovered);
    EXPECT_TRUE(filled());
    EXPECT_FALSE(rig.area.hand());
  }
}

TEST(KnobWidgetArea, TextSizesAreMeasuredOncePerFrame) {
  RecordingPainter p;
  TextSizes sizes;
  EXPECT_EQ(sizes.measure(p, paint::medium(10), "440"), p.measure(paint::medium(10), "440"));
  sizes.measure(p, paint::medium(10), "440");
  sizes.measure(p, paint::medium(8), "440");
  EXPECT_EQ(sizes.size(), 2u);
  p.push_transform({{0, 0}, 2.0f});  // another scale is another size
  EXPECT_EQ(sizes.measure(p, paint::medium(10), "440"), p.measure(paint::medium(10), "440"));
  EXPECT_EQ(sizes.size(), 3u);
  // The area's cache starts empty each frame.
  HeadlessArea area(p);
  area.text_sizes().measure(p, paint::medium(10), "1");
  area.frame({});
  EXPECT_EQ(area.text_sizes().size(), 0u);
  // Identities repeat frame after frame, and differ between claims.
  const WidgetId first = area.claim({0, 0, 1, 1}).id;
  const WidgetId second = area.claim({0, 0, 1, 1}).id;
  area.frame({});
  EXPECT_EQ(area.claim({0, 0, 1, 1}).id, first);
  EXPECT_NE(first, second);
  EXPECT_NE(widget_id(first, "scrub-from"), widget_id(first, "list"));
}

}  // namespace
}  // namespace vesk::editor::controls::knob::widget_cases
