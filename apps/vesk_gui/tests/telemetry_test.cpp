// The probe subscriptions with the clock injected: how long an unwanted port or display keeps its
// subscription, the outputs of the top grid, display specs and ports, handles gone from the last
// plan, the traced cable, the resyncs an unchanged frame does not run, and the frame's readouts in
// the application over a fake output device.
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "audio_fixture.hpp"
#include "gui_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/telemetry.hpp"
#include "vesk_library/samples/source.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"

namespace vesk::gui {
namespace {

using namespace std::chrono_literals;
using editor::DisplayRequest;
using editor::Watched;
using Instant = Probes::Instant;

const Instant t0 = Instant(100s);

// sine → audio_out at the top, a scope on the sine, and a subgrid holding an audio_out of its own;
// a second audio_out at the top.
struct Patch {
  GraphBuilder builder{nodes::shared_registry()};
  NodeId osc, out, out2, scope, sub, inner_out;
  PortId osc_out, osc_freq, scope_out;

  Patch() {
    osc = *builder.add("sine_osc");
    out = *builder.add("audio_out");
    out2 = *builder.add("audio_out");
    scope = *builder.add("scope");
    sub = *builder.add("subgrid");
    inner_out = builder.add_node_at(sub, "audio_out", Pos{1, 1}).value();
    EXPECT_TRUE(builder.connect_in(kRootId, {osc, "out"}, {out, "in"}).has_value());
    const Document& d = builder.doc();
    osc_out = *d.port_by_name_and_dir(osc, "out", PortDir::Output);
    osc_freq = *d.port_by_name_and_dir(osc, "fm", PortDir::Input);
    scope_out = *d.port_by_name_and_dir(scope, "out", PortDir::Output);
  }
  const Document& doc() const { return builder.doc(); }
};

Watched ports(std::vector<PortId> wanted) { return Watched{std::move(wanted), {}, std::nullopt}; }

Watched scope_of(NodeId block, PortId port, uint32_t millis) {
  return Watched{{}, {DisplayRequest{DisplayRequest::Scope{millis}, block, port}}, std::nullopt};
}

TEST(Probes, APortUnseenForLessThan750MsIsKeptAndDroppedAtTheNextPruning) {
  Patch patch;
  Probes probes;
  probes.follow(ports({patch.osc_out}), patch.doc(), t0);
  ASSERT_EQ(probes.live().size(), 1u);
  const ProbeId id = probes.live().at(patch.osc_out).id();
  const uint64_t resyncs = probes.resyncs();
  // Pruned 749,999,999 ns after it was last wanted: kept.
  probes.follow(ports({}), patch.doc(), t0 + 749'999'999ns);
  ASSERT_EQ(probes.live().size(), 1u);
  EXPECT_EQ(probes.live().at(patch.osc_out).id(), id);
  // 750 ms: only the next pruning, 375 ms after the last, drops it.
  probes.follow(ports({}), patch.doc(), t0 + 750ms);
  EXPECT_EQ(probes.live().size(), 1u);
  EXPECT_EQ(probes.resyncs(), resyncs);
  probes.follow(ports({}), patch.doc(), t0 + 749'999'999ns + 375ms - 1ns);
  EXPECT_EQ(probes.live().size(), 1u);
  probes.follow(ports({}), patch.doc(), t0 + 749'999'999ns + 375ms);
  EXPECT_TRUE(probes.live().empty());
  EXPECT_EQ(probes.resyncs(), resyncs + 1);
}

TEST(Probes, APortBackWithinHalfASecondKeepsItsSubscription) {
  Patch patch;
  Probes probes;
  probes.follow(ports({patch.osc_out}), patch.doc(), t0);
  const ProbeId id = probes.live().at(patch.osc_out).id();
  for (auto at = t0 + 30ms; at < t0 + 500ms; at += 30ms) probes.follow(ports({}), patch.doc(), at);
  probes.follow(ports({patch.osc_out}), patch.doc(), t0 + 500ms);
  EXPECT_EQ(probes.live().at(patch.osc_out).id(), id);
  // Off screen for two seconds: unsubscribed.
  for (auto at = t0 + 530ms; at < t0 + 2500ms; at += 30ms) probes.follow(ports({}), patch.doc(), at);
  EXPECT_TRUE(probes.live().empty());
}

TEST(Probes, AnUnchangedFrameRunsNoResync) {
  Patch patch;
  Probes probes;
  Watched wanted = ports({patch.osc_out, patch.osc_freq});
  wanted.displays.push_back(DisplayRequest{DisplayRequest::Spectrum{2048}, patch.scope, patch.scope_out});
  probes.follow(wanted, patch.doc(), t0);
  EXPECT_EQ(probes.resyncs(), 1u);
  // Frames every 16 ms for three seconds, prunings included, nothing new and nothing gone.
  for (auto at = t0 + 16ms; at < t0 + 3s; at += 16ms) probes.follow(wanted, patch.doc(), at);
  EXPECT_EQ(probes.resyncs(), 1u);
  // One new port: one resync.
  wanted.ports.push_back(patch.scope_out);
  probes.follow(wanted, patch.doc(), t0 + 3s);
  EXPECT_EQ(probes.resyncs(), 2u);
  EXPECT_EQ(probes.live().size(), 3u);
}

TEST(Probes, TopLevelAudioOutputsAreAlwaysProbed) {
  testing::ScratchHome home;
  Patch patch;
  editor::Editor editor(std::move(patch.builder), nodes::shared_registry(), home.storage);
  const Document& doc = editor.builder.doc();
  Probes probes;
  probes.resync(doc);
  ASSERT_EQ(probes.outputs().size(), 2u);
  EXPECT_TRUE(probes.outputs().contains(patch.out));
  EXPECT_TRUE(probes.outputs().contains(patch.out2));
  EXPECT_EQ(probes.outputs().at(patch.out).port(), doc.port_by_name(patch.out, "in"));
  EXPECT_TRUE(probes.live().empty());
  // The editor gets two output levels a frame.
  probes.frame(editor, t0);
  EXPECT_EQ(editor.output_levels.size(), 2u);
  // A removed output goes; the kept one keeps its handle.
  const ProbeId kept = probes.outputs().at(patch.out).id();
  ASSERT_TRUE(editor.builder.apply(cmd::RemoveNode{patch.out2}));
  probes.resync(editor.builder.doc());
  ASSERT_EQ(probes.outputs().size(), 1u);
  EXPECT_EQ(probes.outputs().at(patch.out).id(), kept);
}

TEST(Probes, ADisplayIsResubscribedWhenItsSpecOrPortChanges) {
  Patch patch;
  Probes probes;
  probes.follow(scope_of(patch.scope, patch.scope_out, 5), patch.doc(), t0);
  ASSERT_EQ(probes.displays().size(), 1u);
  const ProbeId first = probes.displays().at(patch.scope).handle.id();
  // Same request: same subscription.
  probes.follow(scope_of(patch.scope, patch.scope_out, 5), patch.doc(), t0 + 16ms);
  EXPECT_EQ(probes.displays().at(patch.scope).handle.id(), first);
  // Another window length on the same block and port: replaced on the next frame.
  probes.follow(scope_of(patch.scope, patch.scope_out, 20), patch.doc(), t0 + 32ms);
  const Probes::Display& longer = probes.displays().at(patch.scope);
  EXPECT_NE(longer.handle.id(), first);
  EXPECT_EQ(longer.spec, Probes::DisplaySpec(DisplayRequest::Scope{20}));
  // The same spec on another port: replaced too.
  const ProbeId second = longer.handle.id();
  probes.follow(scope_of(patch.scope, patch.osc_out, 20), patch.doc(), t0 + 48ms);
  EXPECT_NE(probes.displays().at(patch.scope).handle.id(), second);
  EXPECT_EQ(probes.displays().at(patch.scope).handle.port(), patch.osc_out);
  // Unwanted for 750 ms: dropped at a pruning.
  for (auto at = t0 + 64ms; at < t0 + 1300ms; at += 16ms) probes.follow(ports({}), patch.doc(), at);
  EXPECT_TRUE(probes.displays().empty());
}

TEST(Probes, DisplaySpecsBecomeTheirProbeShapes) {
  EXPECT_EQ(probe_shape(DisplayRequest::Spectrum{2048}).index(), 1u);
  EXPECT_EQ(std::get<telemetry::shape::Spectrum>(probe_shape(DisplayRequest::Spectrum{2048})).size, 2048u);
  EXPECT_EQ(std::get<telemetry::shape::Scope>(probe_shape(DisplayRequest::Scope{40})).millis, 40u);
  EXPECT_TRUE(std::holds_alternative<telemetry::shape::Xy>(probe_shape(DisplayRequest::Xy{})));
  EXPECT_TRUE(std::holds_alternative<telemetry::shape::Levels>(probe_shape(DisplayRequest::Vu{})));
}

TEST(Probes, AGoneHandleIsDroppedAndRenewedWhileWanted) {
  Patch patch;
  Probes probes;
  Watched wanted = ports({patch.osc_out});
  wanted.displays.push_back(DisplayRequest{DisplayRequest::Scope{5}, patch.scope, patch.scope_out});
  probes.follow(wanted, patch.doc(), t0);
  const ProbeId live_id = probes.live().at(patch.osc_out).id();
  const ProbeId display_id = probes.displays().at(patch.scope).handle.id();
  const ProbeId output_id = probes.outputs().at(patch.out2).id();
  // The oscillator, the scope and the second output leave the patch; the plan bound after it
  // lacks them.
  for (NodeId gone : {patch.osc, patch.scope, patch.out2}) ASSERT_TRUE(patch.builder.apply(cmd::RemoveNode{gone}));
  compile::CompileOptions options;
  ASSERT_TRUE(compile::compile_with(patch.doc(), nodes::shared_registry(), options, &probes.registry(),
                                    samples::NoSamples{}));
  EXPECT_EQ(probes.live().at(patch.osc_out).status(), ProbeStatus::Missing);
  EXPECT_EQ(probes.outputs().at(patch.out2).status(), ProbeStatus::Missing);
  probes.resync(patch.doc());
  // Still wanted: renewed under a new subscription; the output block is gone: dropped.
  ASSERT_EQ(probes.live().size(), 1u);
  EXPECT_NE(probes.live().at(patch.osc_out).id(), live_id);
  EXPECT_NE(probes.live().at(patch.osc_out).status(), ProbeStatus::Missing);
  ASSERT_EQ(probes.displays().size(), 1u);
  EXPECT_NE(probes.displays().at(patch.scope).handle.id(), display_id);
  EXPECT_FALSE(probes.outputs().contains(patch.out2));
  EXPECT_TRUE(probes.outputs().contains(patch.out));
  (void)output_id;
}

TEST(Probes, TheTracedCableIsFollowedAndNoneStopsIt) {
  Patch patch;
  Probes probes;
  std::vector<MinMax> points;
  Watched traced = ports({});
  traced.trace = editor::TraceRequest{patch.osc_out, 4};
  probes.follow(traced, patch.doc(), t0);
  EXPECT_EQ(probes.registry().drain_wire(points), patch.osc_out);
  probes.follow(ports({}), patch.doc(), t0 + 16ms);
  EXPECT_EQ(probes.registry().drain_wire(points), std::nullopt);
}

TEST(Probes, TheApplicationFollowsTheProbesBeforeItCompilesAndReadsThemEachFrame) {
  testing::ScratchHome home;
  editor::shell::SharedEditor shared{std::make_unique<editor::Editor>(
      default_patch::empty_grid(nodes::shared_registry()), nodes::shared_registry(), home.storage)};
  dorvek::audio::FakeLayer layer;
  testing::one_output(layer);
  auto app = App::on_shared(shared, std::make_shared<GestureDeck>(), std::make_shared<Transport>(),
                            nodes::shared_registry(), OpenPatch{});
  Instant now = t0;
  app->probes().clock = [&now] { return now; };
  app->use_devices(layer);
  // Without audio the editor is shown nothing live.
  app->frame();
  EXPECT_TRUE(shared.lock()->output_levels.empty());
  // The restart subscribes the top grid's output before it compiles, so the plan binds it.
  app->restart_audio();
  ASSERT_NE(app->audio(), nullptr);
  ASSERT_EQ(app->probes().outputs().size(), 1u);
  EXPECT_EQ(app->probes().outputs().begin()->second.status(), ProbeStatus::Bound);
  // The first frame subscribes what the screen shows; the frames after it change nothing.
  now += 33ms;
  app->frame();
  EXPECT_EQ(shared.lock()->output_levels.size(), 1u);
  EXPECT_EQ(app->probes().live().size(), shared.lock()->watched().ports.size());
  const uint64_t resyncs = app->probes().resyncs();
  for (int i = 0; i < 5; ++i) {
    now += 33ms;
    app->frame();
  }
  EXPECT_EQ(app->probes().resyncs(), resyncs);
  // A recompile resyncs once more.
  app->recompile_and_swap();
  EXPECT_EQ(app->probes().resyncs(), resyncs + 1);
}

}  // namespace
}  // namespace vesk::gui
