// Every kind of edit of a block's record shows on the next frame of a canvas that keeps what it
// measured and drew of its blocks: after each, its frames are the frame a fresh canvas draws.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "canvas_shot.hpp"
#include "editor_rig.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_ui/canvas/block.hpp"
#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_ui/paint/pixels.hpp"

namespace vesk::ui {
namespace {

// Runs a table of edits in order against one editor and one long-lived canvas, comparing each
// resulting frame byte for byte with that of a canvas built new for that edit. The fixture places
// five blocks and one cable and draws once before the test body starts. Edits are not rolled back
// between rows, so each acts on the document the earlier ones left; undo and redo therefore sit
// right after a recorded edit.
constexpr float kEditsW = 900, kEditsH = 500;

struct Edits : ::testing::Test {
  void SetUp() override {
    std::string why;
    h = paint::PixelHarness::make(kEditsW, kEditsH, 1.0f, why);
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so nothing later meets a
    // null h.
    if (!h) GTEST_SKIP() << why;
    saw = add("saw_osc", 1, 1);
    gain = add("gain", 6, 1);
    mixer = add("mixer", 11, 1);
    steps = add("sequencer", 1, 6);
    svf = add("svf", 7, 6);
    const Document& doc = e->builder.doc();
    ASSERT_TRUE(e->builder.apply(cmd::Connect{*doc.port_by_name(saw, "out"), *doc.port_by_name(svf, "in")}));
    e->set_viewport(editor::Rect{0, 0, kEditsW, kEditsH});
    e->frame_pending = false;
    e->zoom = 1.0f;
    (void)shot(view);  // the windows' first frame
  }

  NodeId add(const char* kind, float x, float y) { return *e->builder.add_node_at(kRootId, kind, Pos{x, y}); }

  // The node must have at least one parameter, since front() of an empty list is undefined.
  ParamRef first_knob(NodeId node) const { return {node, e->builder.doc().node(node)->params.front().control}; }

  std::vector<uint8_t> shot(canvas::Canvas& canvas) { return test::canvas_shot(*h, canvas, *e, kEditsW, kEditsH); }

  // Declared before e so that it is set up before quiet_editor() runs and torn down after the
  // editor is gone.
  test::QuietEnv env;
  std::unique_ptr<paint::PixelHarness> h;
  std::unique_ptr<editor::Editor> e = test::quiet_editor();
  canvas::Canvas view{canvas::block_parts(nodes::shared_registry())};
  NodeId saw, gain, mixer, steps, svf;
};

TEST_F(Edits, EachKindOfEditShowsOnTheNextFrameAsAFreshCanvasDrawsIt) {
  struct Edit {
    const char* what;
    std::function<void()> run;
    // False only for the rename, whose frames must still match a fresh canvas's.
    bool shows = true;  // the edit changes the picture
  };
  // ASSERT_TRUE inside a lambda returns from that lambda only, so after a failed edit the loop
  // still draws and compares.
  const std::vector<Edit> edits = {
      {"a knob set", [&] { ASSERT_TRUE(e->builder.apply(cmd::SetParam{first_knob(saw), 2000.0f})); }},
      {"a knob dragged (nothing recorded)",
       [&] { ASSERT_TRUE(e->builder.doc_mut().set_param_value_unrecorded(first_knob(gain), 0.1f)); }},
      {"renamed", [&] { ASSERT_TRUE(e->builder.apply(cmd::Rename{saw, "lead"})); }, false},
      {"moved", [&] { ASSERT_TRUE(e->builder.apply(cmd::SetPosition{gain, Pos{6, 2}})); }},
      {"recoloured", [&] { ASSERT_TRUE(e->builder.apply(cmd::SetColor{svf, Color{40, 200, 90}})); }},
      {"muted", [&] { ASSERT_TRUE(e->builder.apply(cmd::SetMuted{gain, true})); }},
      {"grown", [&] { ASSERT_TRUE(e->builder.apply(cmd::SetArity{mixer, 5})); }},
      {"its steps set",
       [&] {
         const ParamRef lane{steps, e->builder.doc().node(steps)->arrays.front().control};
         ASSERT_TRUE(e->builder.apply(cmd::SetArray{lane, {1, 0, 1, 1, 0, 0, 1, 0}}));
       }},
      {"a pattern added", [&] { ASSERT_TRUE(e->builder.apply(cmd::AddPattern{steps, std::nullopt})); }},
      {"undone", [&] { ASSERT_TRUE(e->builder.undo()); }},
      {"redone", [&] { ASSERT_TRUE(e->builder.redo()); }},
      {"written through the record", [&] { e->builder.doc_mut().node_mut(svf)->pos = Pos{8, 7}; }},
  };
  for (const Edit& edit : edits) {
    // Drawn by the kept canvas, so whatever it keeps matches the document just before the edit and
    // would be stale after it.
    const std::vector<uint8_t> before = shot(view);
    edit.run();
    const std::vector<uint8_t> first = shot(view);
    const std::vector<uint8_t> second = shot(view);
    canvas::Canvas fresh(canvas::block_parts(*e->registry));
    const std::vector<uint8_t> afresh = shot(fresh);
    EXPECT_TRUE(first == afresh) << edit.what << ": the first frame after it";
    EXPECT_TRUE(second == afresh) << edit.what << ": the second frame after it";
    // Without this an edit that did nothing would pass, as the kept and the fresh frames would
    // still agree.
    if (edit.shows) EXPECT_FALSE(first == before) << edit.what << ": the picture changed";
  }
  // The last frame drawn is the fresh canvas's after the final edit.
  if (const char* dir = std::getenv("VESK_UI_SHOTS")) h->write_png(std::filesystem::path(dir) / "canvas_edits.png");
}

}  // namespace
}  // namespace vesk::ui
