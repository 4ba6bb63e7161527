// The sampler's warp markers as the tools write them: the edits, the warped test, the mono mix and
// the changed-file line, against the built-in sampler.
#include "vesk_node/sample/warp.hpp"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::warp {
namespace {

using V = std::vector<float>;
using nodes::shared_registry;

// The markers go in unsorted, (0.5, beat 2) before (0, beat 0), and come out in position order:
// control 10 gets beats 0, 2, each beat still paired with its own marker. Control 6 gets two
// values for each marker, led by its position, so two markers make four values. The last command
// sets control 0 to 4.
TEST(WarpCommands, WarpAndUnwarp) {
  const NodeId node{3, 1};
  const std::vector<MarkerPair> markers = {{0.5f, 2}, {0, 0}};
  const auto warp = warp_commands(node, markers);
  ASSERT_EQ(warp.size(), 3u);
  EXPECT_EQ(std::get<cmd::SetArray>(warp[0]),
            (cmd::SetArray{ParamRef{node, ControlId{6}}, {0, 0.5f, 0.5f, 0.5f}}));
  EXPECT_EQ(std::get<cmd::SetArray>(warp[1]), (cmd::SetArray{ParamRef{node, ControlId{10}}, {0, 2}}));
  EXPECT_EQ(std::get<cmd::SetParam>(warp[2]), (cmd::SetParam{ParamRef{node, ControlId{0}}, 4}));
  // No markers: empty beats and the mode; the slice table, which holds at least one slice, stays.
  const auto none = warp_commands(node, {});
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(std::get<cmd::SetArray>(none[0]), (cmd::SetArray{ParamRef{node, ControlId{10}}, {}}));
  EXPECT_EQ(std::get<cmd::SetParam>(none[1]), (cmd::SetParam{ParamRef{node, ControlId{0}}, 4}));
  const auto unwarp = unwarp_commands(node);
  // Clearing the beats is shared with the call that had no markers; the difference is the mode, 1
  // here and 4 there.
  ASSERT_EQ(unwarp.size(), 2u);
  EXPECT_EQ(std::get<cmd::SetArray>(unwarp[0]), (cmd::SetArray{ParamRef{node, ControlId{10}}, {}}));
  EXPECT_EQ(std::get<cmd::SetParam>(unwarp[1]), (cmd::SetParam{ParamRef{node, ControlId{0}}, 1}));
}

TEST(WarpCommands, IsWarpedWhenASamplerHoldsBeats) {
  NodeRecord r;
  r.kind = "sampler";
  EXPECT_FALSE(is_warped(r));
  // An array that is present but empty does not count as warped, which is the state an unwarp
  // leaves behind.
  r.arrays.push_back(ArrayValue{ControlId{10}, "beats", {}});
  EXPECT_FALSE(is_warped(r));
  r.arrays[0].values = {0, 4};
  EXPECT_TRUE(is_warped(r));
  // The beats are still there, so this shows that the kind is tested too.
  r.kind = "clip";
  EXPECT_FALSE(is_warped(r));
}

TEST(WarpProposal, MonoMixesTheChannels) {
  // Each frame is the mean of both channels: (1+3)/2, (2+2)/2 and (3+1)/2 all give 2.
  const auto stereo = SampleBuffer::make({1, 2, 3}, {3, 2, 1}, 48000);
  EXPECT_EQ(mono(*stereo), (V{2, 2, 2}));
  // An empty second channel means a mono buffer, whose values come back as they are, not halved.
  const auto single = SampleBuffer::make({1, 2, 3}, {}, 48000);
  EXPECT_EQ(mono(*single), (V{1, 2, 3}));
  ASSERT_TRUE(analyze(*single, false).has_value());
  // The duration is frames over rate, so 3 frames at 48000 last 62.5 microseconds.
  EXPECT_FLOAT_EQ(analyze(*single, false)->duration_s, 3.0f / 48000.0f);
}

TEST(WarpChange, TheStoreReportGainsTheWarpHint) {
  const Registry& registry = shared_registry();
  NodeRecord sampler{"sampler", "sampler 1", kRootId};
  // Plays the store's part: it has a report for loops/a and none for another name.
  const ChangeReportOf changed = [](const SampleRef& r) -> std::optional<std::string> {
    if (r.name != "loops/a") return std::nullopt;
    return "a.wav changed since this patch was saved (1.00 s \u2192 2.00 s)";
  };
  EXPECT_FALSE(change_report(sampler, registry, changed));  // no sample in its slot
  sampler.samples.push_back({ControlId{7}, "sample", SampleRef{"loops/a", std::nullopt, std::nullopt, 48000, 2, 48000}});
  EXPECT_EQ(change_report(sampler, registry, changed), "a.wav changed since this patch was saved (1.00 s \u2192 2.00 s)");
  // Beats make the sampler warped, so the hint is appended to the text the callback gave.
  sampler.arrays.push_back({ControlId{kBeatsControl}, "beats", {0, 4}});
  EXPECT_EQ(change_report(sampler, registry, changed),
            "a.wav changed since this patch was saved (1.00 s \u2192 2.00 s) \u2014 re-run Warp to re-listen");
  // The beats are still set, but the hint needs a report to attach to and makes no line alone.
  sampler.samples[0].sample.name = "loops/b";
  EXPECT_FALSE(change_report(sampler, registry, changed));  // the store has nothing to say
  NodeRecord osc{"saw_osc", "saw", kRootId};
  osc.samples = sampler.samples;
  EXPECT_FALSE(change_report(osc, registry, changed));  // a kind without a sample slot
}

}  // namespace
}  // namespace vesk::warp
