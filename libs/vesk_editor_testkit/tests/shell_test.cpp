// The test shell: an editor's knob edit reaches the rendered plan through the parameter ring, a
// recompile asked twice in a batch compiles once and the new plan takes over, a cable depth goes
// live or recompiles by the application's own rule, macros reach the bank the plan plays, and the
// batch's summary counts what the application decides after it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "vesk_editor_testkit/shell.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::editor::testkit {
namespace {

// A machine without platform folders: no library, no preferences, no mapping file.
struct NoFolders : storage::Fs {
  std::optional<std::filesystem::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

// A block of a registered kind with its declared ports and knobs at their defaults.
NodeId put(Document& doc, const Registry& reg, std::string_view kind) {
  NodeRecord r;
  r.kind = std::string(kind);
  r.name = std::string(kind);
  r.owner = kRootId;
  const ModuleSpec* spec = reg.get(kind);
  for (const PortSpec& p : spec->ports) r.ports.entries.push_back({doc.alloc_port_id(), std::string(p.name), p.dir});
  for (const ParamSpec& p : spec->params) r.params.push_back({ControlId{p.control}, std::string(p.name), p.default_value});
  const NodeId id = doc.alloc_node_id();
  doc.insert_node(id, std::move(r));
  return id;
}

class TestShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"VESK_LIBRARY", "VESK_PREFS", "VESK_MIDI_CONFIG", "VESK_HOME"}) ::unsetenv(name);
    const Registry& reg = nodes::shared_registry();
    Document doc = Document::create();
    osc = put(doc, reg, "sine_osc");
    const NodeId out = put(doc, reg, "audio_out");
    const PortId root_port = doc.alloc_port_id();
    doc.add_port(kRootId, root_port, "main", PortDir::Output);
    doc.set_terminal_port(out, root_port);
    doc.add_edge(Edge{*doc.port_by_name_and_dir(osc, "out", PortDir::Output),
                      *doc.port_by_name_and_dir(out, "in", PortDir::Input)});
    knob = ParamRef{osc, doc.node(osc)->params.front().control};
    auto builder = GraphBuilder::from_document(reg, std::move(doc));
    ASSERT_TRUE(builder.has_value());
    editor = std::make_unique<Editor>(std::move(*builder), reg, storage::Storage(std::make_shared<NoFolders>()));
    shell = std::make_unique<TestShell>(*editor);
  }

  // The value in the knob's slot of the running plan.
  float slot_value() {
    const ParamBinding* binding = shell->plan().params.find(knob);
    EXPECT_NE(binding, nullptr);
    return binding ? shell->plan().pool.slot_data(binding->slot)[0] : -1.0f;
  }

  NodeId osc;
  ParamRef knob;
  std::unique_ptr<Editor> editor;
  std::unique_ptr<TestShell> shell;
};

TEST_F(TestShellTest, AKnobEditReachesTheRenderedPlan) {
  shell->render(64);
  const float before = slot_value();
  const float wanted = before + 110.0f;
  ASSERT_TRUE(editor->builder.set_param(knob, wanted).has_value());
  editor->emit(EditorEvent::ParamValue{knob.node, knob.control.value, wanted});
  const Batch batch = shell->handle(*editor);
  EXPECT_EQ(batch.sent, 1u);
  EXPECT_FALSE(batch.compiled);
  EXPECT_TRUE(editor->outbox().empty());
  shell->render(64);  // the value ramps in over one block
  shell->render(64);
  EXPECT_EQ(slot_value(), wanted);
  EXPECT_TRUE(editor->dirty());
}

TEST_F(TestShellTest, ABatchCompilesOnceAndTheNewPlanTakesOver) {
  const float wanted = 330.0f;
  ASSERT_TRUE(editor->builder.set_param(knob, wanted).has_value());  // no live message: only the compile carries it
  const NodeId added = *editor->builder.add("sine_osc");
  editor->ask_recompile();
  editor->ask_recompile();
  editor->emit(EditorEvent::Recompile{});  // a careless emitter: still one compile
  const Batch batch = shell->handle(*editor);
  EXPECT_TRUE(batch.compiled) << batch.compile_error.value_or("");
  EXPECT_EQ(shell->rings().new_plans.size(), 1u);
  shell->render(64);
  EXPECT_TRUE(shell->rings().new_plans.empty());
  EXPECT_NE(shell->plan().nodes.size(), 0u);
  EXPECT_TRUE(shell->in_place().params.contains(ParamRef{added, knob.control}));
  EXPECT_EQ(slot_value(), wanted);
}

TEST_F(TestShellTest, ACableDepthGoesLiveOnlyWhenFiniteOnACableThePlanScales) {
  const Edge cable = editor->builder.doc().edges.front();
  // A cable at full depth has no gain in the plan: its first new depth waits for the compile.
  editor->emit(EditorEvent::EdgeDepth{cable, 0.5f});
  ASSERT_TRUE(editor->builder.apply(cmd::SetEdgeAmount{cable, 0.5f}).has_value());
  Batch batch = shell->handle(*editor);
  EXPECT_EQ(batch.sent, 1u);
  ASSERT_TRUE(batch.compiled) << batch.compile_error.value_or("");
  shell->render(64);
  ASSERT_TRUE(shell->in_place().edges.contains(cable));
  struct Case {
    const char* what;
    float amount;
    bool compiles;
  };
  const Case cases[] = {
      {"a finite depth", 0.25f, false}, {"not a number", NAN, true}, {"infinity", INFINITY, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    editor->emit(EditorEvent::EdgeDepth{cable, c.amount});
    batch = shell->handle(*editor);
    EXPECT_EQ(batch.compiled, c.compiles);
    shell->render(64);
  }
}

TEST_F(TestShellTest, MacrosReachTheBankThePlanPlays) {
  editor->emit(EditorEvent::MacroValue{2, 0.7f, true});
  editor->emit(EditorEvent::MacroValue{9, 0.5f, true});  // no such slot
  const Batch batch = shell->handle(*editor);
  EXPECT_EQ(batch.sent, 1u);
  shell->render(64);
  EXPECT_EQ(shell->plan().macros.get(), editor->macros.get());
  EXPECT_EQ(shell->plan().macros->get(2), 0.7f);
}

TEST_F(TestShellTest, TheBatchSummaryCountsTogglesAndKeepsTheLastPatch) {
  editor->emit(EditorEvent::ToggleTransport{});
  editor->emit(EditorEvent::OpenPatch{"a.veskpatch"});
  editor->emit(EditorEvent::ToggleTransport{});
  editor->emit(EditorEvent::Status{"saved"});
  editor->emit(EditorEvent::OpenPatch{"b.veskpatch"});
  editor->emit(EditorEvent::ToggleTransport{});
  const Batch batch = shell->handle(*editor);
  EXPECT_EQ(batch.events, 6u);
  EXPECT_EQ(batch.toggles % 2, 1u);
  EXPECT_EQ(batch.open_patch, "b.veskpatch");
  EXPECT_EQ(batch.statuses, (std::vector<std::string>{"saved"}));
  EXPECT_FALSE(batch.compiled);
  EXPECT_EQ(shell->handle(*editor).events, 0u);
}

}  // namespace
}  // namespace vesk::editor::testkit
