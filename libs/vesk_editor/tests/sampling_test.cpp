// Sampler blocks in the editor: loading and clearing a sample with its report and events, the
// store's failures, the one selected sampler, warping to a heard beat and back, snapping to zero
// crossings, the renewal of every sample with its change reports, and an undo whose sample a loader
// reads off the editor's thread.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vesk_library/samples/loader.hpp"

#include "samples_fixture.hpp"
#include "vesk_node/sample/warp.hpp"

namespace vesk::editor::test {
namespace {

struct Sampling : SamplerRig, ::testing::Test {
  NodeId sampler = add("sampler", "Sampler");
  uint16_t slot = slot_of("sampler");
  Sampling() { e->take_outbox(); }
};

TEST_F(Sampling, LoadingReportsAndAnnouncesInOrderAndClearingUndoes) {
  shelve("kick", std::vector<float>(44100, 0.25f), 44100);
  const size_t before = position();
  ASSERT_TRUE(e->set_sample(sampler, named("kick")));
  EXPECT_NE(position(), before);
  const std::vector<EditorEvent> out = e->take_outbox();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::get<EditorEvent::SampleChanged>(out[0].value), (EditorEvent::SampleChanged{sampler, slot}));
  EXPECT_EQ(std::get<EditorEvent::Status>(out[1].value).text, "loaded kick \u2014 1.00 s mono");
  // The document keeps the file as it stands, and the view shows it.
  ASSERT_NE(held(sampler), nullptr);
  EXPECT_EQ(held(sampler)->frames, 44100u);
  EXPECT_TRUE(held(sampler)->sha256.has_value());
  ASSERT_NE(views().of(sampler), nullptr);
  EXPECT_EQ(views().of(sampler)->name, "kick");
  EXPECT_EQ(views().of(sampler)->peaks.size(), kSampleViewColumns);
  EXPECT_FLOAT_EQ(views().of(sampler)->seconds, 1.0f);

  const size_t loaded = position();
  ASSERT_TRUE(e->set_sample(sampler, std::nullopt));
  EXPECT_EQ(held(sampler), nullptr);
  const std::vector<EditorEvent> cleared = e->take_outbox();
  EXPECT_EQ(all_of<EditorEvent::SampleChanged>(cleared).size(), 1u);
  EXPECT_EQ(status_texts(cleared), std::vector<std::string>{"sample cleared"});
  EXPECT_TRUE(views().of(sampler)->peaks.empty());
  e->undo();
  EXPECT_EQ(position(), loaded);
  ASSERT_NE(held(sampler), nullptr);
  EXPECT_EQ(held(sampler)->name, "kick");
}

TEST_F(Sampling, AFileTheStoreCannotLoadIsKeptWithItsReason) {
  fs::create_directories(shelf());
  { std::ofstream(shelf() / "junk.wav") << "not a wave file at all, only words"; }
  shelve("stereo", std::vector<float>(9600, 0.1f));
  const struct {
    std::string name;
    std::string report;
  } cases[] = {
      {"kick", "kick stays empty: it is not on the shelf"},
      {"junk", "junk stays empty: the file is not audio this build can decode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(e->set_sample(sampler, named(c.name)));
    EXPECT_EQ(status_texts(e->take_outbox()), std::vector<std::string>{c.report});
    ASSERT_NE(held(sampler), nullptr);
    EXPECT_EQ(held(sampler)->name, c.name);
  }
  // The report for each reason the store gives, worded the same way.
  for (const auto failure : {samples::SampleFailure::NotOnShelf, samples::SampleFailure::Unreadable,
                             samples::SampleFailure::Undecodable, samples::SampleFailure::TooLongCompressed})
    EXPECT_FALSE(samples::reason_text(failure).empty());
  // A reference the store never saw.
  EXPECT_EQ(e->sample_report(named("never")), "loaded never");
}

TEST_F(Sampling, RefusalsSayWhyAndChangeNothing) {
  const NodeId osc = add("sine_osc", "Osc");
  shelve("kick", std::vector<float>(4800, 0.25f));
  e->take_outbox();
  const size_t before = position();
  EXPECT_FALSE(e->set_sample(osc, named("kick")));
  EXPECT_FALSE(e->set_sample(NodeId{900, 0}, named("kick")));
  EXPECT_EQ(status_texts(e->take_outbox()),
            (std::vector<std::string>{"that block does not play a file", "that block does not play a file"}));

  e->builder.refuse_command_at(0);
  EXPECT_FALSE(e->set_sample(sampler, named("kick")));
  const std::vector<EditorEvent> refused = e->take_outbox();
  EXPECT_TRUE(all_of<EditorEvent::SampleChanged>(refused).empty());
  EXPECT_EQ(status_texts(refused), std::vector<std::string>{"can't load that: refused by a test is not supported"});
  EXPECT_EQ(held(sampler), nullptr);

  EXPECT_FALSE(e->load_sample(sampler, "/nowhere/kick.wav"));
  const std::vector<std::string> lines = status_texts(e->take_outbox());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("there is no file at /nowhere/kick.wav \u2014")) << lines[0];
  EXPECT_EQ(position(), before);

  EXPECT_TRUE(e->load_sample(sampler, "kick"));
  EXPECT_EQ(status_texts(e->take_outbox()), std::vector<std::string>{"loaded kick \u2014 0.10 s mono"});
}

TEST_F(Sampling, OnlyOneSelectedSamplerIsTheSelectedSampler) {
  const NodeId other = add("sampler", "Sampler 2");
  const NodeId osc = add("sine_osc", "Osc");
  const struct {
    std::vector<NodeId> selected;
    std::optional<NodeId> answer;
  } cases[] = {
      {{}, std::nullopt},
      {{osc}, std::nullopt},
      {{osc, sampler}, sampler},
      {{other}, other},
      {{sampler, osc, other}, std::nullopt},
  };
  for (const auto& c : cases) {
    e->select_nodes(c.selected);
    EXPECT_EQ(e->selected_sampler(), c.answer);
  }
}

TEST_F(Sampling, WarpRefusalsLeaveNoEntry) {
  shelve("noise", noise(14400));  // too short a grab of noise to hold a beat
  // Longer than ten minutes, so played from disk rather than held.
  shelve("long", std::vector<float>(601 * 1000, 0.0f), 1000);
  const NodeId noisy = add("sampler", "Noisy");
  const NodeId streamed = add("sampler", "Long");
  ASSERT_TRUE(e->set_sample(noisy, named("noise")));
  ASSERT_TRUE(e->set_sample(streamed, named("long")));
  e->take_outbox();
  const size_t before = position();
  const Message empty = e->warp_sample(sampler, true);
  EXPECT_EQ(empty, Message::warn("nothing to listen to \u2014 load a file into the block first"));
  EXPECT_EQ(e->warp_sample(streamed, true),
            Message::warn("too long to hold, so too long to warp \u2014 trim it first"));
  const Message heard = e->warp_sample(noisy, true);
  EXPECT_TRUE(heard.warning);
  EXPECT_TRUE(heard.text.starts_with("no beat heard (confidence 0.")) << heard.text;
  EXPECT_TRUE(heard.text.ends_with(") \u2014 nothing to warp to")) << heard.text;
  EXPECT_EQ(position(), before);
  EXPECT_TRUE(e->take_outbox().empty());
}

TEST_F(Sampling, AClickLoopWarpsToItsTempoAndBack) {
  shelve("loop", click_loop(48000, 120.0f, 8.0f));
  ASSERT_TRUE(e->set_sample(sampler, named("loop")));
  e->take_outbox();
  const Message warped = e->warp_sample(sampler, true);
  EXPECT_FALSE(warped.warning);
  EXPECT_TRUE(warped.text.starts_with("warped: ")) << warped.text;
  EXPECT_NE(warped.text.find(" markers, 120.0 bpm at confidence "), std::string::npos) << warped.text;
  EXPECT_TRUE(warped.text.ends_with(", 4.00 bars \u2014 on the patch's tempo now")) << warped.text;
  EXPECT_EQ(last_label(), "warp");
  EXPECT_TRUE(warp::is_warped(*e->builder.doc().node(sampler)));
  const std::vector<EditorEvent> out = e->take_outbox();
  const std::vector<EditorEvent::ArrayEdited> lanes = all_of<EditorEvent::ArrayEdited>(out);
  ASSERT_EQ(lanes.size(), 2u);
  EXPECT_EQ(lanes[0].array, warp::kSlicesControl);
  EXPECT_EQ(lanes[1].array, warp::kBeatsControl);
  const std::vector<EditorEvent::ParamValue> knobs = all_of<EditorEvent::ParamValue>(out);
  ASSERT_EQ(knobs.size(), 1u);
  EXPECT_EQ(knobs[0].node, sampler);
  EXPECT_EQ(knobs[0].control, warp::kModeControl);
  EXPECT_EQ(knobs[0].value, 4.0f);

  EXPECT_EQ(e->warp_sample(sampler, false), Message{"un-warped \u2014 playing as recorded; the markers stay as slices"});
  EXPECT_EQ(last_label(), "un-warp");
  EXPECT_FALSE(warp::is_warped(*e->builder.doc().node(sampler)));

  e->builder.refuse_command_at(0);
  const size_t before = position();
  EXPECT_EQ(e->warp_sample(sampler, false), Message::warn("the warp did not land: refused by a test is not supported"));
  EXPECT_EQ(position(), before);
}

TEST_F(Sampling, MarkersSnapToTheNearestCrossingWithinFiveMilliseconds) {
  EXPECT_EQ(e->snap_to_zero_crossing(sampler, 0.3f), 0.3f);  // no audio
  // 10 Hz: a crossing every 50 ms, each half a frame before a whole frame; one second long.
  shelve("sine", sine(10.0f, 48000, 48000));
  ASSERT_TRUE(e->set_sample(sampler, named("sine")));
  const float snapped = e->snap_to_zero_crossing(sampler, 0.102f);  // 2 ms past the crossing at 0.1
  EXPECT_NEAR(snapped, 0.1f, 1.0f / 48000.0f);
  const float far = e->snap_to_zero_crossing(sampler, 0.125f);  // 25 ms from either crossing
  EXPECT_EQ(far, 0.125f);
}

TEST_F(Sampling, RenewalReportsAChangedFileOncePerMessage) {
  shelve("kick", std::vector<float>(48000, 0.25f));
  const NodeId twin = add("sampler", "Twin");
  ASSERT_TRUE(e->set_sample(sampler, named("kick")));
  ASSERT_TRUE(e->set_sample(twin, named("kick")));
  e->take_outbox();
  e->renew_samples();
  EXPECT_TRUE(e->take_outbox().empty());  // nothing changed

  shelve("kick", std::vector<float>(24000, 0.5f));
  e->renew_samples();
  EXPECT_EQ(status_texts(e->take_outbox()),
            std::vector<std::string>{"! kick.wav changed since this patch was saved (1.00 s \u2192 0.50 s)"});
  EXPECT_FLOAT_EQ(views().of(sampler)->seconds, 0.5f);
  e->renew_samples();
  EXPECT_TRUE(e->take_outbox().empty());

  // A warped block adds the hint to listen again; messages come sorted.
  shelve("loop", click_loop(48000, 120.0f, 4.0f));
  ASSERT_TRUE(e->set_sample(twin, named("loop")));
  ASSERT_FALSE(e->warp_sample(twin, true).warning);
  shelve("loop", click_loop(48000, 120.0f, 2.0f));
  shelve("kick", std::vector<float>(12000, 0.5f));
  e->take_outbox();
  e->renew_samples();
  EXPECT_EQ(status_texts(e->take_outbox()),
            (std::vector<std::string>{
                "! kick.wav changed since this patch was saved (1.00 s \u2192 0.25 s)",
                "! loop.wav changed since this patch was saved (4.00 s \u2192 2.00 s) \u2014 re-run Warp to re-listen"}));

  // A file gone since: it stays empty, and says so.
  fs::remove(shelf() / "kick.wav");
  e->renew_samples();
  EXPECT_EQ(status_texts(e->take_outbox()), std::vector<std::string>{"! kick stays empty: it is not on the shelf"});
}

TEST_F(Sampling, TheSameDocumentFolderTwiceRenewsOnce) {
  auto counting = std::make_shared<WholeRebuilds>();
  e->sample_views = counting;
  const fs::path folder = scratch.path / "songs";
  e->set_document_dir(folder);
  e->set_document_dir(scratch.path / "songs/");  // the same folder, written otherwise
  e->set_document_dir(fs::path(scratch.path.string() + "//songs"));
  EXPECT_EQ(e->document_dir, folder);
  EXPECT_EQ(counting->cleared, 1u);
  e->set_document_dir(std::nullopt);
  e->set_document_dir(std::nullopt);
  EXPECT_EQ(counting->cleared, 2u);

  // The folder is where samples are found first.
  write_wav(folder / "samples" / "snare.wav", 48000, 1, std::vector<float>(480, 0.1f));
  e->set_document_dir(folder);
  const samples::SampleSources sources = e->sample_sources();
  EXPECT_EQ(sources.document_folder, folder);
  EXPECT_EQ(sources.library_root, e->user_library->root);
  e->sample_views = std::make_shared<SampleViewMap>(e->sample_store);
  ASSERT_TRUE(e->set_sample(sampler, named("snare")));
  EXPECT_EQ(status_texts(e->take_outbox()).back(), "loaded snare \u2014 0.01 s mono");
}

// With a loader, an undo that brings back a sample the store gave back leaves the file to it: the
// undo returns with the slot empty, and what was read lands with `land_samples`, in the slot that
// still wants it (its buffer announced) or, when the document moved on meanwhile, given back at once.
TEST_F(Sampling, AnUndoLeavesTheFileToTheLoaderAndWhatWasReadLandsWhereItIsStillWanted) {
  const struct {
    const char* name;
    bool moved_on;  // the undo is redone before the file lands
  } cases[] = {{"still wanted", false}, {"moved on", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shelve("kick", std::vector<float>(48000, 0.25f));
    ASSERT_TRUE(e->set_sample(sampler, named("kick")));
    const SampleRef kick = *held(sampler);
    ASSERT_TRUE(e->set_sample(sampler, std::nullopt));
    e->renew_samples();
    ASSERT_EQ(e->sample_store.entry(kick), nullptr) << "the cleared sample was given back";
    e->sample_loader = std::make_shared<samples::Loader>();
    (void)e->repaint->take_requested();
    e->take_outbox();

    e->undo();
    ASSERT_NE(held(sampler), nullptr);
    EXPECT_EQ(*held(sampler), kick);
    EXPECT_EQ(e->sampler_audio(sampler), nullptr) << "the undo read the file itself";
    // The loader wakes the window once it has read the file (a bound for a loader that never does).
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!e->repaint->take_requested() && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    if (c.moved_on) e->redo();
    e->take_outbox();
    EXPECT_EQ(e->land_samples(), !c.moved_on) << "a redo lands what was read first";
    const std::vector<EditorEvent> out = e->take_outbox();
    if (c.moved_on) {
      EXPECT_EQ(e->sample_store.entry(kick), nullptr) << "audio no block wants stays";
      EXPECT_TRUE(all_of<EditorEvent::SampleChanged>(out).empty());
    } else {
      ASSERT_NE(e->sampler_audio(sampler), nullptr);
      EXPECT_EQ(e->sampler_audio(sampler)->frames(), 48000u);
      EXPECT_EQ(all_of<EditorEvent::SampleChanged>(out), (std::vector<EditorEvent::SampleChanged>{{sampler, slot}}));
      EXPECT_FLOAT_EQ(views().of(sampler)->seconds, 1.0f);
    }
    EXPECT_FALSE(e->land_samples()) << "each read lands once";
    e->sample_loader.reset();
    ASSERT_TRUE(e->set_sample(sampler, std::nullopt));
    e->renew_samples();
  }
}

}  // namespace
}  // namespace vesk::editor::test
