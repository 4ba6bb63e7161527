// The history and scenes panels without a toolkit: the history flattened into rows on landed
// trees (branches, eviction), author names, the jump and its refusals, where the history panel
// hangs, a history row's face; the scenes panel's edits through the editor's scene operations, the
// capture and rename steps, keys and buttons, placement over the scene strip, and the action cells.

#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/overlays/scenes_panel.hpp"
#include "vesk_view/overlays/history_panel.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::history_scenes_test {
namespace {

namespace hp = overlays::history_panel;
namespace sp = overlays::scenes_panel;

TransactionRecord record(std::string label, Author author = Author::human(), NodeId scope = kRootId) {
  TransactionRecord r;
  r.author = std::move(author);
  r.label = std::move(label);
  r.scope = scope;
  return r;
}

struct Tree {
  History::Tree tree;
  explicit Tree(size_t bound = 1000) : tree(bound) {}
  void push(std::string label) { (void)tree.push(record(std::move(label)), [](TransactionRecord&&) {}); }
  void undo() { (void)tree.undo([](const TransactionRecord&) {}); }
};

struct Shape {
  std::string label;
  uint32_t depth;
  bool branch, current;
};
std::vector<Shape> shape(const std::vector<hp::TreeRow>& rows) {
  std::vector<Shape> out;
  for (const hp::TreeRow& r : rows) out.push_back({r.label, r.depth, r.branch, r.current});
  return out;
}
bool operator==(const Shape& a, const Shape& b) {
  return a.label == b.label && a.depth == b.depth && a.branch == b.branch && a.current == b.current;
}
std::ostream& operator<<(std::ostream& os, const Shape& s) {
  return os << s.label << "@" << s.depth << (s.branch ? " fork" : "") << (s.current ? " current" : "");
}

TEST(HistoryPanel, TreeRowsOnLandedHistories) {
  Tree fresh;
  const std::vector<hp::TreeRow> one = hp::tree_rows(fresh.tree);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].label, "initial");
  EXPECT_FALSE(one[0].author);
  EXPECT_EQ(one[0].scope, kRootId);
  EXPECT_TRUE(one[0].current);

  // A, B, undo twice, C: C forks from the root one level deeper.
  Tree t;
  t.push("A");
  t.push("B");
  t.undo();
  t.undo();
  t.push("C");
  EXPECT_EQ(shape(hp::tree_rows(t.tree)),
            (std::vector<Shape>{{"initial", 0, false, false}, {"A", 0, false, false}, {"B", 0, false, false},
                                {"C", 1, true, true}}));
  // D after C stays on C's level; undo D, then E forks one deeper.
  t.push("D");
  EXPECT_EQ(shape(hp::tree_rows(t.tree)).back(), (Shape{"D", 1, false, true}));
  t.undo();
  t.push("E");
  EXPECT_EQ(shape(hp::tree_rows(t.tree)).back(), (Shape{"E", 2, true, true}));

  // A small bound: the oldest childless entries go; the rest keep their depths, and a parent whose
  // earliest child went makes the next surviving child its first.
  Tree small(3);
  small.push("A");  // 1
  small.undo();
  small.push("B");  // 2, a fork off the root
  small.undo();
  small.push("C");  // 3, another fork
  small.push("D");  // 4: over the bound, A (the oldest leaf) goes
  const std::vector<hp::TreeRow> rows = hp::tree_rows(small.tree);
  ASSERT_FALSE(std::any_of(rows.begin(), rows.end(), [](const hp::TreeRow& r) { return r.label == "A"; }));
  const auto b = std::find_if(rows.begin(), rows.end(), [](const hp::TreeRow& r) { return r.label == "B"; });
  ASSERT_NE(b, rows.end());
  EXPECT_FALSE(b->branch);  // the root's first surviving child now
  EXPECT_EQ(b->depth, 0u);
  const auto c = std::find_if(rows.begin(), rows.end(), [](const hp::TreeRow& r) { return r.label == "C"; });
  ASSERT_NE(c, rows.end());
  EXPECT_TRUE(c->branch);
  EXPECT_EQ(c->depth, 1u);

  EXPECT_EQ(hp::author_name(Author::human()), "human");
  EXPECT_EQ(hp::author_name(Author::preset()), "preset");
  EXPECT_EQ(hp::author_name(Author::by_agent("a1")), "agent \u00b7 a1");
}

TEST(HistoryPanel, AJumpMovesRecompilesAndSaysWhereOrRefusesAGoneEntry) {
  auto e = test::editor_on(test::no_folders());
  const NodeId a = e->builder.add("ladder").value();
  ASSERT_TRUE(e->builder.add("ladder"));
  e->selection.clear();
  (void)e->take_outbox();
  const uint64_t here = e->builder.history_position();

  // The current row: nothing at all.
  EXPECT_FALSE(hp::goto_history(*e, here));
  EXPECT_TRUE(e->take_outbox().empty());
  // A slot the history never had: refused, nothing else.
  EXPECT_FALSE(hp::goto_history(*e, 999));
  EXPECT_EQ(test::take_statuses(*e), std::vector<std::string>{"that history entry is gone"});
  EXPECT_EQ(e->builder.history_position(), here);

  // The root: the document as it began, the recompile before the line.
  EXPECT_TRUE(hp::goto_history(*e, 0));
  EXPECT_EQ(e->builder.doc().node(a), nullptr);
  const std::vector<EditorEvent> events = e->take_outbox();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<EditorEvent::Recompile>(events[0].value));
  EXPECT_EQ(std::get<EditorEvent::Status>(events[1].value).text, "jumped to initial");
  // And back to the latest entry, by its label.
  EXPECT_TRUE(hp::goto_history(*e, here));
  EXPECT_NE(e->builder.doc().node(a), nullptr);
  const std::vector<std::string> lines = test::take_statuses(*e);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "jumped to " + e->builder.history().entry(here)->label);

  // The scroll follows the position once per change.
  EXPECT_TRUE(hp::position_changed(*e));
  EXPECT_FALSE(hp::position_changed(*e));
  e->undo();
  EXPECT_TRUE(hp::position_changed(*e));
  EXPECT_FALSE(hp::position_changed(*e));
}

TEST(HistoryPanel, PlacementAndARowsFace) {
  const paint::Rect canvas{0, 40, 1200, 840};
  // Below the command menu's button, level with the Bindings panel; beside that panel (316 points
  // wide at a width of 300) 8 clear of it; below the pill standing in its place.
  EXPECT_EQ(hp::anchor(canvas, false, 300), (paint::Pt{1192, 92}));
  EXPECT_EQ(hp::anchor(canvas, true, 300), (paint::Pt{1200 - 8 - 316 - 8, 92}));
  EXPECT_EQ(hp::anchor(canvas, false, 300, 30), (paint::Pt{1192, 92 + 30 + 8}));
  EXPECT_EQ(hp::anchor(canvas, true, 300, 30), (paint::Pt{1200 - 332, 92}));
  EXPECT_EQ(hp::list_height(canvas, 92), 840.0f - 92 - 82);
  EXPECT_EQ(hp::list_height(paint::Rect{0, 0, 100, 150}, 52), 120.0f);

  Document doc;
  using paint::Shape;
  hp::TreeRow row{"add ladder", Author::by_agent("a1"), 3, 1, NodeId{42, 0}, true, true};
  paint::RecordingPainter p;
  hp::paint_history_row(p, paint::Rect{0, 0, 240, 24}, row, doc, false);
  const std::vector<Shape> fills = p.of(Shape::Kind::RectFilled);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].fill, paint::Color32::stored(0x0b, 0x25, 0x20, 0x2e));
  EXPECT_EQ(fills[0].radius, 4.0f);
  const std::vector<Shape> dots = p.of(Shape::Kind::CircleFilled);
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(dots[0].fill, paint::Color32::rgb(0x9b6ad1));
  EXPECT_EQ(dots[0].points[0].x, 6.0f + 12.0f + 12.0f + 3.0f);  // after the depth and the fork mark
  const std::vector<Shape> texts = p.of(Shape::Kind::Text);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].text, "\u203a");
  EXPECT_EQ(texts[1].text, "add ladder");
  EXPECT_EQ(texts[1].fill, hp::kLabel);
  EXPECT_EQ(texts[2].text, "\u25a3 ?");  // the block is gone
  EXPECT_EQ(hp::row_hover(row), "agent \u00b7 a1");

  hp::TreeRow root{"initial", std::nullopt, 0, 0, kRootId, false, false};
  paint::RecordingPainter q;
  hp::paint_history_row(q, paint::Rect{0, 0, 240, 24}, root, doc, true);
  EXPECT_EQ(q.of(Shape::Kind::RectFilled)[0].fill, paint::Color32::stored(8, 8, 8, 8));
  EXPECT_TRUE(q.of(Shape::Kind::CircleFilled).empty());
  EXPECT_EQ(q.of(Shape::Kind::Text).size(), 1u);
  EXPECT_EQ(q.of(Shape::Kind::Text)[0].fill, hp::kLabelDim);
  EXPECT_EQ(hp::row_hover(root), "the initial state");
  EXPECT_EQ(hp::author_dot(Author::human()), paint::Color32::rgb(0x3fcbb4));
  EXPECT_EQ(hp::author_dot(Author::preset()), paint::Color32::rgb(0x8b939c));
}

TEST(ScenesPanel, CaptureRenameKeysAndButtons) {
  std::string blank = "   ";
  EXPECT_FALSE(sp::commit_capture(blank));
  EXPECT_EQ(blank, "   ");
  std::string verse = " verse ";
  EXPECT_EQ(sp::commit_capture(verse), (sp::PanelEdit{sp::PanelEdit::Capture{"verse"}}));
  EXPECT_TRUE(verse.empty());

  EXPECT_EQ(sp::scene_key(0), "1");
  EXPECT_EQ(sp::scene_key(8), "9");
  EXPECT_EQ(sp::scene_key(9), "\u00b7");
  EXPECT_EQ(sp::name_hover(9, false), "click to rename \u00b7 key \u00b7 fires it");
  EXPECT_EQ(sp::name_hover(0, true), "live \u2014 every action matches the session right now; click to rename");
  EXPECT_FALSE(sp::can_move_up(0));
  EXPECT_TRUE(sp::can_move_up(1));
  EXPECT_FALSE(sp::can_move_down(0, 1));  // a single scene: both off
  EXPECT_TRUE(sp::can_move_down(0, 2));
  EXPECT_FALSE(sp::can_move_down(1, 2));

  Scene drop{"drop", {Launch::off(NodeId{5, 0})}};
  EXPECT_EQ(sp::actions_title(drop), "1 action");
  drop.actions.push_back(Launch::off(NodeId{6, 0}));
  EXPECT_EQ(sp::actions_title(drop), "2 actions");

  std::optional<sp::Rename> rename = sp::begin_rename(drop);
  EXPECT_EQ(rename->text, "drop");
  EXPECT_EQ(rename->focus, 1);
  EXPECT_FALSE(sp::end_rename(rename, false, false));  // the keyboard went elsewhere: still renaming
  ASSERT_TRUE(rename);
  rename->text = "  drop 2 ";
  EXPECT_EQ(sp::end_rename(rename, true, false), (sp::PanelEdit{sp::PanelEdit::Rename{"drop", "drop 2"}}));
  EXPECT_FALSE(rename);
  rename = sp::begin_rename(drop);
  EXPECT_FALSE(sp::end_rename(rename, false, true));  // Escape ends it, asking nothing
  EXPECT_FALSE(rename);

  // Over the scene strip, 6 above it; else 8 above the canvas bottom.
  const paint::Rect canvas{0, 40, 1000, 800};
  EXPECT_EQ(sp::bottom(canvas, std::nullopt), 792.0f);
  EXPECT_EQ(sp::bottom(canvas, paint::Rect{300, 760, 700, 790}), 754.0f);
  EXPECT_EQ(sp::list_height(canvas, 754.0f), 754.0f - 40.0f - 118.0f);
  EXPECT_EQ(sp::list_height(paint::Rect{0, 0, 100, 200}, 192.0f), 120.0f);
}

TEST(ScenesPanel, EditsRunTheSceneOperationsOneUndoEntryEach) {
  auto e = test::editor_on(test::no_folders());
  ASSERT_TRUE(e->builder.add("ladder"));
  (void)e->take_outbox();
  const size_t before = e->builder.history().tree().live_count();
  sp::perform(*e, {sp::PanelEdit::Capture{"verse"}});
  sp::perform(*e, {sp::PanelEdit::Capture{"chorus"}});
  ASSERT_EQ(e->builder.doc().scenes.size(), 2u);
  sp::perform(*e, {sp::PanelEdit::Move{"chorus", 0}});
  EXPECT_EQ(e->builder.doc().scenes[0].name, "chorus");
  sp::perform(*e, {sp::PanelEdit::Rename{"chorus", "verse"}});  // taken: the refusal is the status
  std::vector<std::string> lines = test::take_statuses(*e);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "this patch already has a scene named \"verse\"");
  sp::perform(*e, {sp::PanelEdit::SetActions{"verse", {}}});
  sp::perform(*e, {sp::PanelEdit::Recapture{"verse"}});
  EXPECT_FALSE(e->builder.doc().scenes[1].actions.empty());
  sp::perform(*e, {sp::PanelEdit::Delete{"chorus"}});
  ASSERT_EQ(e->builder.doc().scenes.size(), 1u);
  EXPECT_EQ(e->builder.history().tree().live_count(), before + 6);  // the refused rename left none
}

TEST(ScenesPanel, ActionCells) {
  const NodeId plain{5, 0}, chorus{6, 0}, other{7, 0};
  const std::vector<sp::Target> targets = {
      {"pad", {}, plain}, {"drums", {"verse", "chorus"}, chorus}, {"bass", {"chorus"}, other}};

  // A deleted target reads "(deleted)".
  EXPECT_EQ(sp::block_label(targets, Launch::off(NodeId{99, 0})), "(deleted)");
  EXPECT_EQ(sp::block_label(targets, Launch::off(plain)), "pad");

  // A toggle on a bankless block: a list; picking "on" makes it a box.
  Launch toggle = Launch::off(plain);
  toggle.state = LaunchState{LaunchState::Kind::Toggle, {}};
  EXPECT_TRUE(sp::state_is_list(toggle, &targets[0]));
  EXPECT_TRUE(sp::pick_state(toggle, LaunchState::on()));
  EXPECT_FALSE(sp::state_is_list(toggle, &targets[0]));
  EXPECT_TRUE(sp::state_is_list(toggle, &targets[1]));  // a block with a bank
  EXPECT_EQ(sp::state_label(LaunchState{LaunchState::Kind::Pattern, "chorus"}), "\u203a chorus");

  // A "chorus" action moved to a block without that pattern falls back to on; to one with it, kept.
  Launch pattern = Launch::off(chorus);
  pattern.state = LaunchState{LaunchState::Kind::Pattern, "chorus"};
  Launch kept = pattern;
  EXPECT_TRUE(sp::pick_block(kept, targets[2]));
  EXPECT_EQ(kept.state.pattern, "chorus");
  EXPECT_TRUE(sp::pick_block(pattern, targets[0]));
  EXPECT_EQ(pattern.state, LaunchState::on());
  EXPECT_FALSE(sp::pick_block(pattern, targets[0]));  // the same block changes nothing

  // The grid keeps the count; "now" counts 1 and hides it; "bar" after "now" is every bar.
  Launch grid = Launch::off(plain);
  grid.quantize = LaunchQuantize::bars(3);
  EXPECT_TRUE(sp::pick_grid(grid, "1/8"));
  EXPECT_EQ(grid.quantize, LaunchQuantize::grid("1/8", 3));
  EXPECT_EQ(sp::grid_label(grid.quantize), "1/8");
  EXPECT_TRUE(sp::pick_grid(grid, "now"));
  EXPECT_EQ(sp::grid_count(grid.quantize), 1u);
  EXPECT_FALSE(sp::set_count(grid, 4));  // nothing to count
  EXPECT_TRUE(sp::pick_grid(grid, "bar"));
  EXPECT_EQ(grid.quantize, LaunchQuantize::bars(1));
  EXPECT_FALSE(sp::set_count(grid, 0));  // held at 1
  EXPECT_EQ(grid.quantize, LaunchQuantize::bars(1));
  EXPECT_TRUE(sp::set_count(grid, 7));
  EXPECT_TRUE(sp::set_count(grid, -5));
  EXPECT_EQ(grid.quantize, LaunchQuantize::bars(1));
  EXPECT_TRUE(sp::set_count(grid, 5000));
  EXPECT_EQ(grid.quantize, LaunchQuantize::bars(999));
  const std::array<std::string_view, 20> labels = sp::grid_labels();
  EXPECT_EQ(labels[0], "now");
  EXPECT_EQ(labels[1], "bar");
  EXPECT_EQ(labels[2], "1/1.");
  EXPECT_EQ(labels[19], "1/32t");
  for (std::string_view l : labels) EXPECT_TRUE(LaunchQuantize::named(l, 2)) << l;
}

TEST(ScenesPanel, PlusActionTakesTheFirstUntouchedBlock) {
  auto e = test::editor_on(test::no_folders());
  const NodeId a = e->builder.add("ladder").value();
  const NodeId b = e->builder.add("ladder").value();
  const Document& doc = e->builder.doc();
  const std::vector<sp::Target> targets = sp::targets_of(doc);
  Scene scene{"s", {}};
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0].node, a);
  EXPECT_EQ(targets[1].node, b);
  std::optional<Launch> added = sp::new_action(doc, targets, scene);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->target.node, a);
  EXPECT_EQ(added->state, LaunchState::on());
  EXPECT_EQ(added->quantize, LaunchQuantize::bars(1));
  EXPECT_FALSE(added->from_top);
  // Every block named: the first target again.
  for (const sp::Target& t : targets) scene.actions.push_back(Launch::off(t.node));
  added = sp::new_action(doc, targets, scene);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->target.node, targets.front().node);
  // A scene naming only the first: the next untouched one.
  scene.actions = {Launch::off(targets.front().node)};
  added = sp::new_action(doc, targets, scene);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->target.node, b);
  // No blocks: nothing.
  EXPECT_FALSE(sp::new_action(doc, {}, scene));
}

}  // namespace
}  // namespace vesk::editor::history_scenes_test
