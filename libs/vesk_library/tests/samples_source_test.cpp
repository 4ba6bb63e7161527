/*
 * Pins the wording of what a person is told about a sample: why one failed to load, what to do
 * about it, and that its file differs from the one a patch was saved with. The saved() and found()
 * helpers build the two sides of that comparison, the reference kept in the patch and the result
 * of looking it up. The tests first compare the two directly, then go through a SampleSource,
 * where change_reports turns a source into a function from reference to optional text. Last, that
 * function is handed to warp::change_report for a whole sampler node.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <type_traits>

#include "vesk_contract/document.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_node/sample/warp.hpp"

namespace vesk::samples {
namespace {

// 64 characters is the length of a SHA-256 digest in hex. The tests need only that the two values
// differ.
const std::string kOld(64, 'a');
const std::string kNew(64, 'b');

// The defaults give 96000 / 48000 = 2.00 s. Passing std::nullopt as the digest stands for a
// reference that never recorded one.
SampleRef saved(uint32_t frames = 96000, uint32_t rate = 48000, std::optional<std::string> sha = kOld) {
  SampleRef r;
  r.name = "drums/kick";
  r.sha256 = std::move(sha);
  r.frames = frames;
  r.sample_rate = rate;
  r.channels = 1;
  return r;
}

// With the defaults the digest differs from the one in saved() and the length is 48000 / 48000 =
// 1.00 s, so found(path) against saved() counts as a change from 2.00 s to 1.00 s.
Resolved found(std::string path, std::optional<std::string> sha = kNew, uint32_t frames = 48000,
               uint32_t rate = 48000) {
  return Resolved{FoundFile{std::move(path), std::move(sha), frames, rate, 1}};
}

TEST(SampleFailureText, ReasonsAndRemedies) {
  struct Case {
    SampleFailure failure;
    std::string_view reason;
    // Empty when there is no separate remedy, as for TooLongCompressed, whose reason already says
    // which audio has no length limit.
    std::optional<std::string_view> remedy;
  };
  // The two rates check number formatting: a large whole rate prints in full, without an exponent,
  // and a fractional one keeps its decimals.
  const Case cases[] = {
      {SampleFailure::NotOnShelf, "it is not on the shelf", "drop it onto that shelf, or pick another file on the block"},
      {SampleFailure::Unreadable, "the file cannot be read", "check you can open it, or pick another on the block"},
      {SampleFailure::Undecodable, "the file is not audio this build can decode", "save it as WAV, AIFF, FLAC or MP3 first"},
      {SampleFailure::TooLongCompressed,
       "the file is longer than ten minutes and is compressed, so it cannot be played from disk \u2014 "
       "uncompressed audio has no length limit",
       std::nullopt},
      {SampleFailure::rate_out_of_range(2147483647),
       "the file claims a sample rate of 2147483647 Hz, outside the 1000 to 768000 Hz a file may have",
       "save it again at a common rate, such as 48000 Hz"},
      {SampleFailure::rate_out_of_range(2.7),
       "the file claims a sample rate of 2.7 Hz, outside the 1000 to 768000 Hz a file may have",
       "save it again at a common rate, such as 48000 Hz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reason_text(c.failure), c.reason);
    EXPECT_EQ(remedy_text(c.failure), c.remedy);
  }
  // The numeric values are pinned, so inserting or reordering enumerators ahead of these fails
  // here.
  EXPECT_EQ(static_cast<int>(SampleFailure::TooLongCompressed), 3);
  EXPECT_EQ(static_cast<int>(SampleFailure::RateOutOfRange), 4);
}

TEST(NoSamplesSource, SilenceAndNoResolutionForEveryReference) {
  const NoSamples none;
  const SampleSource& source = none;
  // A default-made reference, with no name or digest, must be answered as quietly as a filled one.
  for (const SampleRef& r : {saved(), SampleRef{}}) {
    EXPECT_EQ(source.buffer(r), SampleBuffer::empty());
    EXPECT_EQ(source.resolved(r), nullptr);
    EXPECT_FALSE(change_reports(source)(r));
  }
}

TEST(ChangedReport, NamesTheFileAndBothLengths) {
  EXPECT_EQ(changed_report(found("/lib/samples/drums/kick.wav"), saved()),
            "kick.wav changed since this patch was saved (2.00 s \u2192 1.00 s)");
  // A rate of 0 on either side counts as no length; lengths round to two decimals.
  EXPECT_EQ(changed_report(found("kick.wav", kNew, 1000, 0), saved(1, 3)),
            "kick.wav changed since this patch was saved (0.33 s \u2192 0.00 s)");
  // A trailing slash still yields the last named part of the path, and a saved rate of 0 gives
  // 0.00 s, not a division by zero.
  EXPECT_EQ(changed_report(found("/x/kick.wav/"), saved(0, 0)),
            "kick.wav changed since this patch was saved (0.00 s \u2192 1.00 s)");
}

TEST(ChangedReport, FallsBackToTheReferenceName) {
  // Not one of these paths ends in a usable file name: invalid UTF-8, the root, an empty path and
  // "..". The whole reference name is shown then, folder included.
  for (const char* path : {"/lib/\xff\xfe.wav", "/", "", "/lib/.."})
    EXPECT_EQ(changed_report(found(path), saved()),
              "drums/kick changed since this patch was saved (2.00 s \u2192 1.00 s)")
        << path;
}

TEST(ChangedReport, NothingWithoutTwoDifferentDigests) {
  EXPECT_FALSE(changed_report(found("/a/kick.wav"), saved(96000, 48000, std::nullopt)));  // never saved one
  EXPECT_FALSE(changed_report(found("/a/kick.wav", std::nullopt), saved()));              // streamed from disk
  EXPECT_FALSE(changed_report(found("/a/kick.wav", kOld), saved()));                      // unchanged
  for (SampleFailure f : {SampleFailure::NotOnShelf, SampleFailure::Unreadable})
    EXPECT_FALSE(changed_report(Resolved{f}, saved()));
}

// A source holding fixed resolutions, as a store would after its lookups.
class FixedSource final : public SampleSource {
 public:
  // Keyed by name alone, so references that differ only in digest or length share one resolution.
  std::map<std::string, Resolved> entries;
  SampleBufferRef buffer(const SampleRef&) const override { return SampleBuffer::empty(); }
  // The pointer refers into the map, so it lasts only while that entry does. Null means the name
  // was never looked up, which is distinct from a Resolved holding a failure.
  const Resolved* resolved(const SampleRef& r) const override {
    const auto it = entries.find(r.name);
    return it == entries.end() ? nullptr : &it->second;
  }
};

static_assert(std::is_same_v<decltype(change_reports(std::declval<const SampleSource&>())),
                             warp::ChangeReportOf>);

TEST(ChangeReports, AsksTheSourceForEachReference) {
  FixedSource source;
  source.entries.emplace("drums/kick", found("/s/kick.wav"));
  const auto report_of = change_reports(source);
  EXPECT_EQ(report_of(saved()), "kick.wav changed since this patch was saved (2.00 s \u2192 1.00 s)");
  // Only the name differs from the reference that reported, so the missing report comes from the
  // failed lookup and not from equal digests.
  SampleRef other = saved();
  other.name = "drums/snare";
  EXPECT_FALSE(report_of(other));
}

// The sampler's block line, through the source the compiler and the editor are given.
TEST(ChangeReports, TheSamplerLineReportsItsChangedFile) {
  const Registry& registry = nodes::shared_registry();
  NodeRecord sampler{"sampler", "sampler 1", kRootId};
  sampler.samples.push_back({ControlId{7}, "sample", saved()});
  FixedSource source;
  source.entries.emplace("drums/kick", found("/lib/samples/drums/kick.wav"));
  EXPECT_EQ(warp::change_report(sampler, registry, change_reports(source)),
            "kick.wav changed since this patch was saved (2.00 s \u2192 1.00 s)");
  // Adding a beats array is the only change, and it alone brings in the advice to run Warp again.
  sampler.arrays.push_back({ControlId{warp::kBeatsControl}, "beats", {0, 4}});
  EXPECT_EQ(warp::change_report(sampler, registry, change_reports(source)),
            "kick.wav changed since this patch was saved (2.00 s \u2192 1.00 s) \u2014 re-run Warp to re-listen");
  const NoSamples none;
  // The beats are still set here, but without a resolution there is no change to report and so no
  // line at all.
  EXPECT_FALSE(warp::change_report(sampler, registry, change_reports(none)));
}

}  // namespace
}  // namespace vesk::samples
