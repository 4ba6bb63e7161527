// Every limit a description states is the limit the code applies.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "vesk_api/meta.hpp"
#include "vesk_contract/morph.hpp"
#include "vesk_engine/analysis/bounce.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/fit.hpp"
#include "vesk_engine/edit/gesture_builder.hpp"
#include "vesk_node/spec.hpp"

using vesk::api::ToolId;

namespace {

// Where a text of a row holds the phrase.
bool states(ToolId id, const std::string& phrase) {
  // Looks in the long description first, then in each argument's text, and stops at the first hit.
  // A limit may therefore be stated in either place.
  const auto& m = vesk::api::row(id);
  if (m.long_desc.find(phrase) != std::string_view::npos) return true;
  for (const auto& a : m.args)
    if (a.doc.find(phrase) != std::string_view::npos) return true;
  return false;
}

}  // namespace

TEST(ToolLimits, DescriptionsStateTheLimitsTheCodeApplies) {
  namespace bounce = vesk::analysis::bounce;
  // A plain int, so the highest slot index can be computed and formatted as a number.
  const int slots = vesk::kMacroSlots;
  // Each phrase is built from the constant itself, so changing a limit without rewording its
  // description fails here. With 8 slots the macro phrases become "outside 0..7" and "0-7".
  const struct {
    ToolId tool;
    std::string phrase;
  } cases[] = {
      {ToolId::set_notes, fmt::format("more than {} notes in one lane", vesk::MAX_LANE_NOTES)},
      {ToolId::set_notes, fmt::format("more than {} simultaneous notes", vesk::MAX_PLAYER_NOTES)},
      {ToolId::gesture, fmt::format("At most {} lanes and {} points per lane", vesk::kMaxGestureLanes,
                                    vesk::kMaxLaneBreakpoints)},
      {ToolId::render_audio, fmt::format("{} s to a file", bounce::kCeilingSeconds)},
      {ToolId::render_audio, fmt::format("{} s inline", bounce::kWindowCeilingSeconds)},
      {ToolId::listen, fmt::format("`seconds` is capped at {}", bounce::kListenCeilingSeconds)},
      {ToolId::listen, fmt::format("{} s of 48 kHz", bounce::kListenCeilingSeconds)},
      {ToolId::listen, fmt::format("up to {} s to disk", bounce::kCeilingSeconds)},
      {ToolId::listen, fmt::format("in (0, {}] seconds", bounce::kListenCeilingSeconds)},
      {ToolId::analyze, fmt::format("in (0, {}]", bounce::kWindowCeilingSeconds)},
      {ToolId::pattern, fmt::format("at most {}", vesk::GraphBuilder::kMaxPatterns)},
      {ToolId::set_macro, fmt::format("outside 0..{}", slots - 1)},
      {ToolId::morph, fmt::format("0-{}", slots - 1)},
      {ToolId::osc, fmt::format("0-{}", slots - 1)},
  };
  // The check inside does not stop the loop, so one run reports every description that has fallen
  // behind, with its tool and the missing phrase.
  for (const auto& c : cases)
    EXPECT_TRUE(states(c.tool, c.phrase)) << vesk::api::row(c.tool).name << ": " << c.phrase;
  // The gesture builder and the capture fit keep one ceiling on the points of a lane.
  EXPECT_EQ(vesk::GestureBuilder::kMaxPoints, vesk::kMaxLaneBreakpoints);
  // This description spells the count as a word, which cannot be formatted from the constant. The
  // next line pins the number, so a change to it points back to this wording.
  EXPECT_TRUE(states(ToolId::set_macro, "eight host macros"));
  EXPECT_EQ(slots, 8);
}
