// One editor frame: the steps in order over the window's seams, the clipboard step (copy, cut,
// paste at the pointer or a free cell, duplicate, the candidates tried in order, untrusted text
// refused whole) and the deferred block action.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_fixture.hpp"
#include "vesk_editor/editor/frame.hpp"

namespace vesk::editor::test {
namespace {

using namespace mods;

KeyEvent tap(Key key, Mods held = kNone) { return KeyEvent{key, true, false, held, false}; }

struct Frame : ::testing::Test {
  QuietEnv env;
  std::unique_ptr<Editor> e = editor_on(no_folders());
  KeyHooks hooks;
  CanvasArea area{Rect{0, 0, 800, 600}, Pos{0, 0}};
  std::vector<std::string> seen;  // what reached the window, in order
  std::vector<std::string> clipboard_writes;
  FrameSeams seams{
      [this] { seen.push_back("focus"); },
      [this](const std::string& text) { clipboard_writes.push_back(text); },
      [this](FrameInput& input) {
        seen.push_back("canvas");
        for (const KeyEvent& k : input.keys)
          if (!k.consumed) seen.push_back("canvas key");
      },
      [this] { seen.push_back("files"); },
      [this] {
        seen.push_back("bounce");
        return bouncing;
      },
      [this] { seen.push_back("another frame"); },
  };
  bool bouncing = false;

  NodeId add(std::string_view kind, Pos at = {}) { return *e->builder.add_node_at(e->current_scope(), kind, at); }
  FrameInput run(FrameInput input) {
    run_frame(*e, input, hooks, area, seams);
    return input;
  }
  FrameInput keys(std::vector<KeyEvent> events, std::optional<std::pair<float, float>> pointer = std::nullopt) {
    FrameInput input;
    input.keys = std::move(events);
    input.pointer = pointer;
    return run(std::move(input));
  }
  std::vector<std::string> statuses() {
    std::vector<std::string> lines;
    for (const EditorEvent& event : e->take_outbox())
      if (const auto* s = std::get_if<EditorEvent::Status>(&event.value)) lines.push_back(s->text);
    return lines;
  }
  size_t blocks() const { return e->builder.doc().nodes.size() - 1; }
  size_t position() const { return e->builder.history_position(); }
  Pos pos(NodeId id) const { return e->builder.doc().node(id)->pos; }
};

TEST_F(Frame, TheStepsRunInOrderAndTheCanvasSeesOnlyWhatTheKeysLeft) {
  add("gain");
  bouncing = true;
  keys({tap(Key::A, kCmd), tap(Key::Q)});
  EXPECT_EQ(seen, (std::vector<std::string>{"focus", "canvas", "canvas key", "files", "bounce", "another frame"}));
  EXPECT_EQ(statuses(), std::vector<std::string>{"selected 1 block"});
  seen.clear();
  bouncing = false;
  run(FrameInput{});
  EXPECT_EQ(seen, (std::vector<std::string>{"focus", "canvas", "files", "bounce"}));
  // A headless frame with no seams at all runs the editor's own steps.
  FrameInput input;
  input.keys = {tap(Key::A, kCmd)};
  run_frame(*e, input, hooks, area, FrameSeams{});
  EXPECT_TRUE(input.keys[0].consumed);
}

TEST_F(Frame, ANewPatchGoesThroughTheEditorsGateAndTheGuardComesLast) {
  seams.guard = [this](FrameInput&) { seen.push_back(e->pending_swap ? "guard pending" : "guard"); };
  add("gain");  // unsaved work: the swap waits
  keys({tap(Key::N, kCmd)});
  EXPECT_EQ(seen, (std::vector<std::string>{"focus", "canvas", "files", "guard pending", "bounce"}));
  EXPECT_TRUE(hooks.guard_pending);
  EXPECT_FALSE(hooks.new_patch) << "the editor's own hook lives for the frame only";
  e->dismiss_guard();
  e->mark_saved();
  keys({tap(Key::N, kCmd)});  // nothing unsaved: replaced at once
  EXPECT_FALSE(e->pending_swap);
  EXPECT_EQ(blocks(), 1u);  // the new patch's audio_out
  // The shell's own hook wins.
  std::vector<bool> parked;
  hooks.new_patch = [&](bool park) { parked.push_back(park); };
  add("gain");
  keys({tap(Key::N, kCmd)});
  EXPECT_EQ(parked, std::vector<bool>{true});
  EXPECT_FALSE(e->pending_swap);
}

TEST_F(Frame, ThePasteCellIsUnderThePointerHalvesAwayFromZeroElseAFreeCell) {
  e->pan = {10.0f, 20.0f};
  e->zoom = 2.0f;
  area.origin = Pos{-2.0f, 0.0f};
  struct Case {
    std::pair<float, float> pointer;
    Pos cell;
  };
  // ((pointer − pan) ÷ zoom − origin) ÷ 36
  const Case cases[] = {
      {{10, 20}, {0, 0}},                    // (0 + 2) / 36
      {{10 + 2 * 52, 20 + 2 * 54}, {2, 2}},  // 54 / 36 = 1.5 rounds away from zero
      {{10 + 2 * 48, 20 + 2 * 53}, {1, 1}},
      {{0, 20}, {0, 0}},                     // (−5 + 2) / 36 is −0, taken as 0
  };
  for (const Case& c : cases) {
    const Pos cell = paste_cell(*e, c.pointer, area);
    EXPECT_EQ(cell, c.cell) << c.pointer.first << ", " << c.pointer.second;
    EXPECT_FALSE(std::signbit(cell.x));
  }
  area.rect = Rect{0, 0, 400, 300};
  area.origin = Pos{0, 0};
  EXPECT_EQ(paste_cell(*e, std::pair{500.0f, 10.0f}, area), e->spawn_cell(area.rect, area.origin));
  EXPECT_EQ(paste_cell(*e, std::nullopt, area), e->spawn_cell(area.rect, area.origin));
}

TEST_F(Frame, CopyCutPasteAndDuplicateThroughTheFrame) {
  const NodeId a = add("gain", {3, 3});
  e->selection.set_nodes(std::vector{a});
  keys({tap(Key::C, kCmd)});
  ASSERT_EQ(clipboard_writes.size(), 1u);
  EXPECT_EQ(e->clipboard, clipboard_writes[0]);
  EXPECT_EQ(statuses(), std::vector<std::string>{"copied 1 block"});

  // ⌘V at the pointer: the editor's own copy lands under it.
  keys({tap(Key::V, kCmd)}, std::pair{36.0f * 10, 36.0f * 5});
  EXPECT_EQ(statuses(), std::vector<std::string>{"pasted 1 block"});
  ASSERT_EQ(e->selection.size(), 1u);
  const NodeId pasted = e->selection.nodes()[0];
  EXPECT_NE(pasted, a);
  EXPECT_EQ(pos(pasted), (Pos{10, 5}));

  // ⌘D: a copy beside, the copy selected, the editor's copy untouched.
  const std::optional<std::string> kept = e->clipboard;
  keys({tap(Key::D, kCmd)});
  EXPECT_EQ(statuses(), std::vector<std::string>{"duplicated 1 block"});
  EXPECT_NE(e->selection.nodes()[0], pasted);
  EXPECT_EQ(e->clipboard, kept);
  EXPECT_EQ(blocks(), 3u);

  // ⌘X: copied, then deleted.
  e->selection.set_nodes(std::vector{a});
  FrameInput cut;
  cut.cut = true;
  run(std::move(cut));
  EXPECT_EQ(clipboard_writes.size(), 2u);
  EXPECT_EQ(e->builder.doc().node(a), nullptr);
  EXPECT_EQ(blocks(), 2u);
}

TEST_F(Frame, PasteTriesTheSystemTextThenTheEditorsCopyAndSaysWhyNothingLanded) {
  const NodeId a = add("gain");
  {  // nothing anywhere
    keys({tap(Key::V, kCmd)});
    EXPECT_EQ(statuses(), std::vector<std::string>{"nothing copied yet"});
  }
  {  // foreign text alone: refused, no entry, nothing selected
    const size_t at = position();
    FrameInput input;
    input.pasted = "shopping list: eggs";
    run(std::move(input));
    const std::vector<std::string> lines = statuses();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("can't paste: ", 0), 0u) << lines[0];
    EXPECT_EQ(position(), at);
    EXPECT_EQ(blocks(), 1u);
  }
  e->selection.set_nodes(std::vector{a});
  ASSERT_TRUE(e->copy_selection());
  e->take_outbox();
  {  // foreign text first, then the editor's copy lands
    FrameInput input;
    input.pasted = "{\"not\": \"a patch\"}";
    run(std::move(input));
    EXPECT_EQ(statuses(), std::vector<std::string>{"pasted 1 block"});
    EXPECT_EQ(blocks(), 2u);
  }
  {  // both refused: the last refusal is the one reported
    e->clipboard = "still not a patch";
    FrameInput input;
    input.pasted = "{\"not\": \"a patch\"}";
    run(std::move(input));
    auto refused = e->graft("still not a patch", 0, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(statuses(), std::vector<std::string>{"can't paste: " + refused.error().text()});
  }
}

TEST_F(Frame, TenMegabytesOfForeignTextAreRefusedWhole) {
  add("gain");
  const Document before = e->builder.doc();
  const size_t at = position();
  // Ten megabytes of noise, an array nested a hundred thousand deep, and ten megabytes of padding
  // inside something shaped like a patch.
  for (const std::string& text : {std::string(10u << 20, 'x'), std::string(100000, '['),
                                  "{\"nodes\": [" + std::string(10u << 20, ' ') + "]}"}) {
    FrameInput input;
    input.pasted = text;
    run(std::move(input));
    const std::vector<std::string> lines = statuses();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("can't paste: ", 0), 0u) << lines[0].substr(0, 200);
    EXPECT_EQ(position(), at);
    EXPECT_EQ(e->builder.doc(), before);
  }
}

TEST_F(Frame, TheClipboardStepActsOnlyOnAFreeCanvas) {
  const NodeId a = add("gain");
  e->selection.set_nodes(std::vector{a});
  ASSERT_TRUE(e->copy_selection());
  e->take_outbox();
  const size_t at = position();
  {  // a focused text field keeps every clipboard chord
    FrameInput input;
    input.text_focus = true;
    input.keys = {tap(Key::C, kCmd), tap(Key::V, kCmd), tap(Key::D, kCmd), tap(Key::X, kCmd)};
    input = run(std::move(input));
    for (const KeyEvent& k : input.keys) EXPECT_FALSE(k.consumed);
  }
  hooks.shelf_open = true;  // an overlay: skipped entirely, the canvas still drawn
  seen.clear();
  keys({tap(Key::V, kCmd), tap(Key::D, kCmd)});
  EXPECT_EQ(position(), at);
  EXPECT_TRUE(statuses().empty());
  EXPECT_TRUE(clipboard_writes.empty());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "canvas"), seen.end());
}

TEST_F(Frame, TheDeferredActionSelectsItsBlockFirstAndSkipsAVanishedOne) {
  const NodeId a = add("gain", {0, 0}), b = add("gain", {4, 0}), c = add("gain", {8, 0});
  e->selection.set_nodes(std::vector{a, b});
  e->deferred = DeferredAction{DeferredAction::Kind::Containerize, c};
  run(FrameInput{});
  EXPECT_FALSE(e->deferred);
  ASSERT_EQ(e->selection.size(), 1u);
  const NodeId shell = e->selection.nodes()[0];
  EXPECT_EQ(e->builder.doc().node(c)->owner, shell) << "only the menu's block went in";
  EXPECT_EQ(e->builder.doc().node(a)->owner, kRootId);

  // A block of the selection takes the whole selection in.
  e->selection.set_nodes(std::vector{a, b});
  e->deferred = DeferredAction{DeferredAction::Kind::Containerize, b};
  run(FrameInput{});
  EXPECT_EQ(e->builder.doc().node(a)->owner, e->builder.doc().node(b)->owner);
  EXPECT_NE(e->builder.doc().node(a)->owner, kRootId);

  // Gone by the time the action runs: nothing happens to the selection or the patch.
  const size_t at = position();
  e->selection.set_nodes(std::vector{shell});
  e->deferred = DeferredAction{DeferredAction::Kind::Containerize, NodeId{999, 0}};
  run(FrameInput{});
  e->deferred = DeferredAction{DeferredAction::Kind::Inline, NodeId{999, 0}};
  run(FrameInput{});
  EXPECT_EQ(position(), at);
  EXPECT_EQ(e->selection.nodes(), std::vector{shell});

  e->selection.clear();
  e->deferred = DeferredAction{DeferredAction::Kind::Inline, shell};
  run(FrameInput{});
  EXPECT_EQ(e->builder.doc().node(shell), nullptr);
  EXPECT_EQ(e->builder.doc().node(c)->owner, kRootId);

  const NodeId mix = add("mixer");
  e->take_outbox();
  e->deferred = DeferredAction{DeferredAction::Kind::SetArity, mix, 5};
  run(FrameInput{});
  const std::vector<std::string> lines = statuses();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("has 5 "), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace vesk::editor::test
