// Value edits heard in a rendered plan: drag steps and their undo reach the knob's slot through
// the parameter ring, a setting recompiles once, and a macro reaches the bank the plan plays.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "vesk_editor_testkit/shell.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk::editor::testkit {
namespace {

struct Folderless : storage::Fs {
  std::optional<std::filesystem::path> platform_dir(storage::PlatformDir) const override { return std::nullopt; }
};

// sine_osc → audio_out on the root's "main", plus an unconnected lfo.
class Heard : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"VESK_LIBRARY", "VESK_PREFS", "VESK_MIDI_CONFIG", "VESK_HOME"}) ::unsetenv(name);
    const Registry& reg = nodes::shared_registry();
    GraphBuilder g(reg);
    osc = *g.add("sine_osc");
    const NodeId out = *g.add("audio_out");
    lfo = *g.add("lfo");
    Document& doc = g.doc_mut();
    const PortId root_port = doc.alloc_port_id();
    doc.add_port(kRootId, root_port, "main", PortDir::Output);
    doc.set_terminal_port(out, root_port);
    doc.add_edge(Edge{*doc.port_by_name_and_dir(osc, "out", PortDir::Output),
                      *doc.port_by_name_and_dir(out, "in", PortDir::Input)});
    editor = std::make_unique<Editor>(std::move(g), reg, storage::Storage(std::make_shared<Folderless>()));
    knob = ParamRef{osc, editor->builder.doc().node(osc)->params.front().control};
    for (const auto& p : editor->builder.doc().node(lfo)->params)
      if (reg.is_structural("lfo", p.control.value)) setting = ParamRef{lfo, p.control};
    shell = std::make_unique<TestShell>(*editor);
  }

  float slot_value() {
    const ParamBinding* binding = shell->plan().params.find(knob);
    EXPECT_NE(binding, nullptr);
    return binding ? shell->plan().pool.slot_data(binding->slot)[0] : -1.0f;
  }
  // One batch, then two blocks so a value ramps all the way in.
  Batch frame() {
    Batch b = shell->handle(*editor);
    shell->render(64);
    shell->render(64);
    return b;
  }

  NodeId osc, lfo;
  ParamRef knob, setting;
  std::unique_ptr<Editor> editor;
  std::unique_ptr<TestShell> shell;
};

TEST_F(Heard, DragStepsAndTheirUndoReachThePlan) {
  shell->render(64);
  const float start = slot_value();
  editor->set_value(ValueTarget::knob(knob), ValueMode::drag(false), start + 50.0f);
  EXPECT_EQ(frame().sent, 1u);
  EXPECT_EQ(slot_value(), start + 50.0f);
  editor->set_value(ValueTarget::knob(knob), ValueMode::drag(false), start + 110.0f);
  frame();
  EXPECT_EQ(slot_value(), start + 110.0f);
  // The release records the edit and tells the plan nothing new.
  EXPECT_TRUE(editor->set_value(ValueTarget::knob(knob), ValueMode::drag(true), start + 110.0f));
  EXPECT_EQ(frame().events, 0u);
  EXPECT_EQ(slot_value(), start + 110.0f);
  editor->undo();
  const Batch undone = frame();
  EXPECT_FALSE(undone.compiled);
  EXPECT_EQ(slot_value(), start);
  editor->redo();
  frame();
  EXPECT_EQ(slot_value(), start + 110.0f);
}

TEST_F(Heard, ASettingRecompilesOnceAndAMacroReachesTheBank) {
  ASSERT_NE(setting.node, NodeId{});
  EXPECT_TRUE(editor->set_value(ValueTarget::knob(setting), ValueMode::set(), 1.0f));
  editor->undo();
  editor->redo();
  const Batch b = frame();
  EXPECT_TRUE(b.compiled);
  EXPECT_FALSE(b.compile_error.has_value());
  EXPECT_EQ(b.sent, 0u);

  EXPECT_TRUE(editor->set_value(ValueTarget::macro(4), ValueMode::set(), 0.3f));
  EXPECT_EQ(frame().sent, 1u);
  EXPECT_EQ(editor->macros->get(4), 0.3f);
}

}  // namespace
}  // namespace vesk::editor::testkit
