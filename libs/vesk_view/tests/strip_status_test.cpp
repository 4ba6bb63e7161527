// The status bar, the findings of small patches, the latency cell and the silence line fitted to
// its room, over a width measure of one point a character.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../../vesk_engine/tests/graph_fixture.hpp"
#include "strip_rig.hpp"
#include "vesk_engine/graph/latency.hpp"
#include "vesk_view/paint/theme.hpp"
#include "vesk_view/strip/status.hpp"

namespace vesk::editor::strip::test {
namespace {

// Checks the status bar's choices of text against exact strings, with this measure in place of a
// font: it skips UTF-8 continuation bytes (10xxxxxx), so an em dash or an ellipsis is one point
// wide. The silence line tests hand it to the fitting code as the width rule, while the cell and
// bar tests draw into a ScriptLayout and read back texts, colours and the hint. The last test
// builds a patch and checks which problems become status lines and which become faults at a node.
float chars(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return static_cast<float>(n);
}

// "⚠ " counts 2.
std::string fitted(std::vector<std::string> lines, float space) { return status::silence_text(lines, space, chars); }

// The room includes the 2 points of the warning sign, so a text of n characters needs n + 2. As
// the room shrinks the count goes first, then the remedy after the dash, then head and detail are
// reduced to their quoted names.
TEST(SilenceLine, FitsToItsRoom) {
  const std::string plain = "osc can only emit silence";  // 25
  const std::string line =
      "\"Lead osc\" can only emit silence: its \"level\" knob is at 0 \u2014 turn it up, or cable a modulator into it";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    float space;
    std::string shown;
  };
  // The 25 characters of the plain line need 27, and the count's 6 more make 33. The ellipsis is
  // measured too: the name and "level" with it take exactly 20. A first word wider than the room
  // still stays whole, which is why 0 and a NaN give the same text.
  const std::vector<Case> cases = {
      {"whole", {plain}, 27, plain},
      {"count", {plain, "b", "c"}, 33, plain + "  (+2)"},
      {"count dropped rather than the line cut", {plain, "b", "c"}, 30, plain},
      {"remedy dropped", {line}, 2 + 59, "\"Lead osc\" can only emit silence: its \"level\" knob is at 0"},
      {"head to its name", {line}, 2 + 40, "\"Lead osc\": its \"level\" knob is at 0"},
      {"detail cut after its name", {line}, 2 + 30, "\"Lead osc\": its \"level\"\u2026"},
      {"detail to its name", {line}, 2 + 20, "\"Lead osc\": \"level\"\u2026"},
      {"cut at spaces", {line}, 2 + 12, "\"Lead osc\":\u2026"},
      {"no space", {"unspaced_block_name_is_silent"}, 5, "unspaced_block_name_is_silent\u2026"},
      {"no room at all", {plain}, 0, "osc\u2026"},
      {"room not a number", {plain}, std::nanf(""), "osc\u2026"},
      {"no lines", {}, 100, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fitted(c.lines, c.space), c.shown) << c.name;
}

TEST(SilenceLine, CutAndQuoted) {
  const auto fits_in = [](float n) { return [n](std::string_view t) { return chars(t) <= n; }; };
  // The cut text is 8 wide with its ellipsis, and both spaces before the dropped word go with it.
  EXPECT_EQ(status::cut_to_fit("one two  three", fits_in(9)), "one two\u2026");
  EXPECT_EQ(status::cut_to_fit("one two three", fits_in(1)), "one\u2026");
  // The first pair of marks wins and the marks stay in the result; an unclosed mark yields no
  // value.
  EXPECT_EQ(status::quoted("a \"b c\" \"d\""), "\"b c\"");
  EXPECT_EQ(status::quoted("a \"b"), std::nullopt);
}

TEST(SilenceCell, ShowsTheWarningAndHintsEveryLine) {
  ScriptLayout layout;
  layout.next_frame();
  const std::vector<std::string> lines = {"a is silent", "b is silent"};
  EXPECT_FALSE(status::silence_cell(layout, {}, 300, 0));
  layout.pointer.over = "silence";
  EXPECT_TRUE(status::silence_cell(layout, lines, 300, 0));
  EXPECT_EQ(layout.texts(), std::vector<std::string>{"\u26a0 a is silent  (+1)"});
  EXPECT_EQ(layout.colour_of("\u26a0 a is silent  (+1)"), paint::theme::kWarning);
  EXPECT_EQ(layout.hint_text, "a is silent  \u00b7  b is silent");
}

TEST(LatencyCell, UnderAMillisecondDrawsNothing) {
  ScriptLayout layout;
  layout.next_frame();
  // 40 frames at 48000 are 0.83 ms, under the limit; 480 further down are 10 ms. A rate of 0 or
  // NaN gives no usable time, so the cell declines to draw.
  EXPECT_FALSE(status::latency_cell(layout, 40, 48000.0f));
  EXPECT_FALSE(status::latency_cell(layout, 480, 0.0f));
  EXPECT_FALSE(status::latency_cell(layout, 480, std::nanf("")));
  EXPECT_TRUE(layout.paint.shapes.empty());
  layout.pointer.over = "latency";
  EXPECT_TRUE(status::latency_cell(layout, 480, 48000.0f));
  EXPECT_EQ(layout.texts(), std::vector<std::string>{"late " + graph::label(480, 48000.0f)});
  EXPECT_EQ(layout.hint_text,
            "this patch runs 480 frames behind its input \u2014 nothing is compensated for, so a branch that should "
            "line up has to be lined up");
}

TEST(StatusBar, HintThenHoverThenTheLine) {
  ScriptLayout layout;
  const Rect area{0, 0, 400, 20};
  layout.next_frame();
  layout.hint_text = "the hint";
  status::bar(layout, area, std::string("hovered"), Message{"line", false});
  EXPECT_EQ(layout.texts(), std::vector<std::string>{"the hint"});
  EXPECT_EQ(layout.hint_text, std::nullopt);  // taken
  layout.next_frame();
  // The first call took the hint, so the same arguments now fall through to the hovered text.
  status::bar(layout, area, std::string("hovered"), Message{"line", false});
  EXPECT_EQ(layout.texts(), std::vector<std::string>{"hovered"});
  layout.next_frame();
  status::bar(layout, area, std::nullopt, Message::warn("careful"));
  EXPECT_EQ(layout.texts(), std::vector<std::string>{"\u26a0 careful"});
  EXPECT_EQ(layout.colour_of("\u26a0 careful"), paint::theme::kWarning);
  layout.next_frame();
  status::bar(layout, area, std::nullopt, Message{"plain", false});
  EXPECT_EQ(layout.colour_of("plain"), paint::theme::kText);
}

TEST(Findings, SilenceKindsBecomeLinesAndErrorsAtNodesFaults) {
  vesk::test::Patch p;
  const NodeId out = p.add("audio_out", "out");
  const NodeId odd = p.add("no_such_kind", "odd");
  const status::Findings found = status::findings(p.doc, p.reg);
  ASSERT_EQ(found.lines.size(), 1u);
  EXPECT_NE(found.lines[0].find("nothing reaches"), std::string::npos) << found.lines[0];
  // A silence finding must not be reported twice, once in the bar and again as a fault on a node.
  for (const auto& [node, texts] : found.faults)
    for (const std::string& t : texts) EXPECT_NE(t, found.lines[0]) << node.debug();
  (void)out;
  ASSERT_EQ(found.faults.count(odd), 1u);
  EXPECT_FALSE(found.faults.at(odd).empty());
  EXPECT_EQ(status::latency_frames(p.doc, p.reg), 0u);
}

}  // namespace
}  // namespace vesk::editor::strip::test
