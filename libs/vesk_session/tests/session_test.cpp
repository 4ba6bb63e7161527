// The session between an editor and its running plan: what a batch sends and what it leaves to the
// shell in queue order, nothing sent while no plan plays, one compile however often asked; and the
// audio side's block step: rings drained, then the MIDI-action rings in their order, then the
// shell's transport, then the render, allocating nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/runtime/live.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_session/block.hpp"
#include "vesk_session/outlet.hpp"
#include "vesk_session/session.hpp"

namespace vesk::session {
namespace {

using editor::EditorEvent;

struct NoFolders : storage::Fs {
  std::optional<std::filesystem::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

// sine_osc → audio_out on the root's "main", its first plan started on an outlet and a core.
struct Rig {
  Rig() {
    for (const char* name : {"VESK_LIBRARY", "VESK_PREFS", "VESK_MIDI_CONFIG", "VESK_HOME"}) ::unsetenv(name);
    const Registry& reg = nodes::shared_registry();
    GraphBuilder g(reg);
    osc = *g.add("sine_osc");
    const NodeId out = *g.add("audio_out");
    Document& doc = g.doc_mut();
    const PortId root_port = doc.alloc_port_id();
    doc.add_port(kRootId, root_port, "main", PortDir::Output);
    doc.set_terminal_port(out, root_port);
    doc.add_edge(Edge{*doc.port_by_name_and_dir(osc, "out", PortDir::Output),
                      *doc.port_by_name_and_dir(out, "in", PortDir::Input)});
    editor = std::make_unique<editor::Editor>(std::move(g), reg, storage::Storage(std::make_shared<NoFolders>()));
    knob = ParamRef{osc, editor->builder.doc().node(osc)->params.front().control};
    auto first = compile::compile_with(editor->builder.doc(), reg, {}, nullptr, editor->sample_store);
    EXPECT_TRUE(first) << first.error().text();
    auto plan = std::make_unique<Plan>(std::move(*first));
    outlet.start_with(*plan, 48000);
    core = std::make_unique<CallbackCore>(outlet.rings(), std::move(plan));
    session.attach(&outlet);
  }
  ~Rig() {
    session.attach(nullptr);
    core.reset();
  }

  NodeId osc;
  ParamRef knob;
  std::unique_ptr<editor::Editor> editor;
  Outlet outlet;
  std::unique_ptr<CallbackCore> core;
  std::shared_ptr<GestureDeck> deck = std::make_shared<GestureDeck>();
  Session session{std::make_shared<MacroBank>(), deck};
};

TEST(Session, ABatchSendsItsValuesLeavesTheRestInOrderAndCompilesOnce) {
  Rig rig;
  const EditorEvent knob = EditorEvent::ParamValue{rig.knob.node, rig.knob.control.value, 0.5f};
  rig.editor->emit(EditorEvent::Status{"one"});
  rig.editor->emit(knob);
  rig.editor->emit(EditorEvent::Recompile{});
  rig.editor->emit(EditorEvent::ToggleTransport{});
  rig.editor->emit(EditorEvent::NotePlayed{{0.5f, 60, true}});
  rig.editor->emit(EditorEvent::Recompile{});
  rig.editor->emit(EditorEvent::StatusWarning{"two"});
  const Batch batch = rig.session.take(*rig.editor, rig.editor->take_outbox());
  EXPECT_EQ(batch.events, 7u);
  EXPECT_EQ(batch.sent, 1u);
  ASSERT_TRUE(batch.recompile);
  auto plan = rig.session.compile(*rig.editor);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_FALSE(rig.session.hand_over(std::move(*plan)));
  EXPECT_EQ(rig.outlet.rings().new_plans.size(), 1u);
  EXPECT_EQ(rig.outlet.rings().params.size(), 1u);
  EXPECT_EQ(rig.outlet.rings().notes.size(), 1u);
  ASSERT_EQ(batch.left.size(), 3u);
  EXPECT_TRUE(batch.left[0].is<EditorEvent::Status>());
  EXPECT_TRUE(batch.left[1].is<EditorEvent::ToggleTransport>());
  EXPECT_TRUE(batch.left[2].is<EditorEvent::StatusWarning>());

  // No plan playing: the values go nowhere and nothing compiles; the shell's kinds are still left.
  rig.session.attach(nullptr);
  const Batch idle = rig.session.take(*rig.editor, {knob, EditorEvent::Recompile{}, EditorEvent::MacroValue{1, 0.5f},
                                                    EditorEvent::Status{"three"}});
  EXPECT_EQ(idle.sent + idle.dropped, 0u);
  EXPECT_TRUE(idle.recompile);
  EXPECT_EQ(idle.left.size(), 1u);
  EXPECT_EQ(rig.outlet.rings().params.size(), 1u);
  EXPECT_EQ(rig.outlet.rings().new_plans.size(), 1u);
  rig.session.attach(&rig.outlet);
}

TEST(Session, ACompileTakesTheOutletsRateOnceItsPlanStartedAndThePolicysRefusal) {
  Rig rig;
  rig.session.options.sample_rate = 22050;
  rig.session.options.max_block = 128;
  auto started = rig.session.compile(*rig.editor);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ((*started)->sample_rate, 48000.0f);
  EXPECT_EQ((*started)->max_block, 128u);
  // An outlet whose plan has not started (a plug-in between activations): the options' rate.
  Outlet waiting;
  rig.session.attach(&waiting);
  auto idle = rig.session.compile(*rig.editor);
  ASSERT_TRUE(idle) << idle.error();
  EXPECT_EQ((*idle)->sample_rate, 22050.0f);
  EXPECT_TRUE(waiting.rings().new_plans.empty());

  // A refusal: the compiler's text, or the policy's.
  rig.session.attach(&rig.outlet);
  Document& doc = rig.editor->builder.doc_mut();
  for (auto it = doc.nodes.begin(); it != doc.nodes.end(); ++it) {
    if (it->second.kind == "audio_out") {
      doc.nodes.erase(it);
      break;
    }
  }
  auto own = rig.session.compile(*rig.editor);
  ASSERT_FALSE(own);
  EXPECT_FALSE(own.error().empty());
  rig.session.policy.refusal = "document failed to compile";
  auto refused = rig.session.compile(*rig.editor);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "document failed to compile");
  EXPECT_EQ(rig.outlet.rings().new_plans.size(), 0u);
}

// What becomes of a plan the full new-plan ring refuses, by the policy, and of a plan handed to an
// outlet whose plan has not started.
TEST(Session, APlanTheFullRingRefusedIsFreedOrWaitsForTheNextHousekeeping) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "freed");
    Rig rig;
    rig.session.policy.keep_refused_plan = keep;
    const auto compiled = [&rig] {
      auto plan = rig.session.compile(*rig.editor);
      EXPECT_TRUE(plan) << plan.error();
      return std::move(*plan);
    };
    CallbackRings& rings = rig.outlet.rings();
    while (!rings.new_plans.full()) ASSERT_FALSE(rig.session.hand_over(compiled()));
    const size_t full = rings.new_plans.size();
    EXPECT_EQ(rig.session.hand_over(compiled()), "the new-plan ring is full");
    EXPECT_EQ(rig.session.plan_waiting(), keep);
    rig.session.housekeep(0);
    EXPECT_EQ(rings.new_plans.size(), full);
    // The audio side takes one: the waiting plan goes at the next housekeeping.
    (void)rings.new_plans.pop();
    rig.session.housekeep(0);
    EXPECT_EQ(rings.new_plans.size(), keep ? full : full - 1);
    EXPECT_FALSE(rig.session.plan_waiting());
    while (rings.new_plans.pop()) {
    }
  }
  // An outlet whose plan has not started takes no plan; one still waiting goes with the outlet.
  Rig rig;
  rig.session.policy.keep_refused_plan = true;
  Outlet waiting;
  rig.session.attach(&waiting);
  auto plan = rig.session.compile(*rig.editor);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_FALSE(rig.session.hand_over(std::move(*plan)));
  EXPECT_TRUE(waiting.rings().new_plans.empty());
  EXPECT_FALSE(rig.session.plan_waiting());
  rig.session.attach(&rig.outlet);
}

// A transport step that records what the plan held when it was told.
struct Told final : BlockTransport {
  float knob_value = -1;
  uint32_t pending_launches = 0;
  const ParamRef* knob = nullptr;
  void before_render(Plan& plan, size_t) noexcept override {
    const ParamBinding* binding = plan.params.find(*knob);
    knob_value = binding && binding->pending < plan.pending_params.size() ? plan.pending_params[binding->pending].target
                                                                          : -2.0f;
    pending_launches = static_cast<uint32_t>(plan.pending_launches.size());
  }
};

struct Discard final : BlockSink {
  void after(const Plan&, size_t, size_t) noexcept override {}
};

TEST(BlockStep, DrainsTheRingsThenTheActionRingsInOrderThenTheTransportAllocatingNothing) {
  Rig rig;
  SpscRing<MidiAction> first(8), second(8);
  ASSERT_TRUE(rig.outlet.rings().params.push(ParamWrite{rig.knob, 100.0f}));
  ASSERT_TRUE(first.push(MidiAction::of_param({rig.knob, 200.0f})));
  ASSERT_TRUE(second.push(MidiAction::of_param({rig.knob, 300.0f})));
  ASSERT_TRUE(second.push(MidiAction::of_launch_in({rig.osc, 0, 0, 1, 0, false})));
  SpscRing<MidiAction>* const rings[] = {&first, nullptr, &second};
  Told told;
  told.knob = &rig.knob;
  Discard sink;
  {
    dorvek::testkit::AllocGuard guard;
    block_step(*rig.core, rings, &told, 256, nullptr, sink);
  }
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(second.empty());
  EXPECT_TRUE(rig.outlet.rings().params.empty());
  EXPECT_EQ(told.knob_value, 300.0f) << "the last ring's value was the last written before the transport";
  EXPECT_EQ(told.pending_launches, 1u);
}

}  // namespace
}  // namespace vesk::session
