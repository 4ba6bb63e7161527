/*
 * Checks the line the sampler shows when its file no longer matches the saved reference, from a
 * sample source through change_reports to the warp module's change_report.
 */
#include <gtest/gtest.h>

#include <map>
#include <type_traits>

#include "vesk_library/samples/source.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_nodes/warp.hpp"

namespace vesk::samples {
namespace {

// Nothing runs here: the build fails if the two libraries stop agreeing on the callback's exact
// type.
static_assert(std::is_same_v<decltype(change_reports(std::declval<const SampleSource&>())),
                             nodes::warp::ChangeReportOf>);

// A source as a store would stand after its lookups: one entry per shelf name.
class ShelfSource final : public SampleSource {
 public:
  // A map keeps its entries in place, so the pointers resolved() returns stay valid as others are
  // added.
  std::map<std::string, Resolved> entries;
  SampleBufferRef buffer(const SampleRef&) const override { return SampleBuffer::empty(); }
  const Resolved* resolved(const SampleRef& r) const override {
    const auto it = entries.find(r.name);
    return it == entries.end() ? nullptr : &it->second;
  }
};

// The sampler's block line, through the source the compiler and the editor are given.
TEST(SampleLine, TheSamplerReportsItsChangedFile) {
  const Registry& registry = nodes::shared_registry();
  NodeRecord sampler{"sampler", "sampler 1", kRootId};
  const SampleRef kick{"drums/kick", std::string(64, 'a'), std::nullopt, 96000, 1, 48000};
  sampler.samples.push_back({ControlId{7}, "sample", kick});

  ShelfSource source;
  // The 64-character strings differ, and 96000 saved frames against 48000 found, both at 48000 per
  // second, give 2.00 s and 1.00 s.
  source.entries.emplace("drums/kick", Resolved{FoundFile{"/lib/samples/drums/kick.wav", std::string(64, 'b'), 48000, 48000, 1}});
  EXPECT_EQ(nodes::warp::change_report(sampler, registry, change_reports(source)),
            "kick.wav changed since this patch was saved (2.00 s \u2192 1.00 s)");
  // Stored beats add the advice to run Warp again.
  sampler.arrays.push_back({ControlId{nodes::warp::kBeatsControl}, "beats", {0, 4}});
  EXPECT_EQ(nodes::warp::change_report(sampler, registry, change_reports(source)),
            "kick.wav changed since this patch was saved (2.00 s \u2192 1.00 s) \u2014 re-run Warp to re-listen");

  const NoSamples none;
  EXPECT_FALSE(nodes::warp::change_report(sampler, registry, change_reports(none)));
}

}  // namespace
}  // namespace vesk::samples
