#include "dorvek_history/tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace probe {

// An entry that names itself; the target is the list of names applied, in order.
struct Step {
  std::string label;
  bool operator==(const Step&) const = default;
};
inline std::string_view history_label(const Step& s) { return s.label; }

}  // namespace probe

namespace dorvek::serial {
template <>
struct Serial<probe::Step> {
  static probe::Step read(In in) { return {read_string(in)}; }
  static void write(Writer& w, const probe::Step& s) { w.string(s.label); }
};
}  // namespace dorvek::serial

namespace {

using dorvek::history::History;
using probe::Step;
using Tree = History<Step>;

struct Target {
  std::vector<std::string> applied;
  std::vector<std::string> log;  // "+B", "-C" in call order
  std::vector<std::string> evicted;

  auto revert() {
    return [this](const Step& s) {
      ASSERT_FALSE(applied.empty());
      ASSERT_EQ(applied.back(), s.label);
      applied.pop_back();
      log.push_back("-" + s.label);
    };
  }
  auto apply() {
    return [this](const Step& s) {
      applied.push_back(s.label);
      log.push_back("+" + s.label);
    };
  }
  auto evict() {
    return [this](Step&& s) { evicted.push_back(std::move(s.label)); };
  }
  size_t push(Tree& t, std::string label) {
    applied.push_back(label);
    return t.push(Step{std::move(label)}, evict());
  }
  // A and B pushed and undone in turn: two children of the root, B the active one. Returns B.
  size_t two_undone(Tree& t) {
    push(t, "A");
    t.undo(revert());
    const size_t b = push(t, "B");
    t.undo(revert());
    return b;
  }
};

TEST(HistoryTree, FreshTreeHasNothingToUndoAndPushLeavesNothingToRedo) {
  Tree t;
  Target x;
  EXPECT_TRUE(t.is_empty());
  EXPECT_EQ(t.undo(x.revert()), nullptr);
  x.push(t, "A");
  EXPECT_FALSE(t.is_empty());
  EXPECT_EQ(t.redo(x.apply()), nullptr);
  ASSERT_NE(t.undo(x.revert()), nullptr);
  EXPECT_EQ(t.undo(x.revert()), nullptr);
  EXPECT_FALSE(t.is_empty());  // undone, still kept
  EXPECT_EQ(t.entry(0), nullptr);
  EXPECT_EQ(t.entry(9), nullptr);
  EXPECT_EQ(t.entry(1)->label, "A");
}

TEST(HistoryTree, EditingAfterUndoBranchesAndGotoWalksBetweenBranches) {
  Tree t;
  Target x;
  const size_t a = x.push(t, "A");
  const size_t b = x.push(t, "B");
  ASSERT_EQ(t.undo(x.revert())->label, "B");
  const size_t c = x.push(t, "C");
  EXPECT_EQ(t.node(a)->children, (std::vector<size_t>{b, c}));
  EXPECT_EQ(t.node(a)->active, c);
  EXPECT_EQ(t.redo_labels(), std::vector<std::string>{});
  EXPECT_EQ(t.undo_labels(), (std::vector<std::string>{"C", "A"}));

  x.log.clear();
  EXPECT_TRUE(t.go_to(b, x.revert(), x.apply()));
  EXPECT_EQ(x.log, (std::vector<std::string>{"-C", "+B"}));
  EXPECT_EQ(x.applied, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(t.node(a)->active, b);
  EXPECT_EQ(t.current(), b);

  // Down from the root: the redo path leads back to B.
  EXPECT_TRUE(t.go_to(0, x.revert(), x.apply()));
  EXPECT_EQ(t.redo_labels(), (std::vector<std::string>{"A", "B"}));
  x.log.clear();
  EXPECT_TRUE(t.go_to(c, x.revert(), x.apply()));
  EXPECT_EQ(x.log, (std::vector<std::string>{"+A", "+C"}));

  x.log.clear();
  EXPECT_TRUE(t.go_to(c, x.revert(), x.apply()));
  EXPECT_TRUE(x.log.empty());
  EXPECT_FALSE(t.go_to(99, x.revert(), x.apply()));
  EXPECT_EQ(t.current(), c);
}

TEST(HistoryTree, EvictionTakesTheOldestAbandonedLeafAndNeverTrimsAStraightLine) {
  {
    Tree t(2);
    Target x;
    const size_t b = x.two_undone(t);
    EXPECT_EQ(t.node(0)->active, b);
    const size_t c = x.push(t, "C");
    EXPECT_EQ(x.evicted, std::vector<std::string>{"A"});
    EXPECT_FALSE(t.nodes()[1].has_value());
    EXPECT_EQ(t.live_count(), 3u);
    EXPECT_EQ(t.node(0)->children, (std::vector<size_t>{b, c}));
  }
  {
    Tree t(2);
    Target x;
    x.push(t, "A");
    x.push(t, "B");
    x.push(t, "C");
    EXPECT_TRUE(x.evicted.empty());
    EXPECT_EQ(t.live_count(), 4u);
  }
}

// The eviction rule spelled out over the public slots: while more than `bound` entries live, the
// lowest-numbered live leaf besides the root and the fresh node goes. Returns the labels it takes.
std::vector<std::string> evictions_by_scan(std::vector<std::optional<Tree::Node>> nodes, size_t fresh, size_t bound) {
  std::vector<std::string> out;
  for (;;) {
    const auto live = static_cast<size_t>(std::count_if(nodes.begin(), nodes.end(), [](const auto& n) { return n.has_value(); }));
    if (live - 1 <= bound) return out;
    size_t victim = 0;
    for (size_t i = 1; i < nodes.size() && victim == 0; ++i)
      if (i != fresh && nodes[i] && nodes[i]->children.empty()) victim = i;
    if (victim == 0) return out;
    out.push_back(nodes[victim]->tx->label);
    std::erase(nodes[*nodes[victim]->parent]->children, victim);
    nodes[victim].reset();
  }
}

// Random edits, undos and jumps over a small bound: every push evicts what the rule picks, a long
// straight line included (an undo at its tip then lets a push eat it from the tip down).
TEST(HistoryTree, EvictionFollowsTheOldestLeafRuleOverManyEdits) {
  for (const size_t bound : {size_t{0}, size_t{1}, size_t{3}, size_t{8}}) {
    Tree t(bound);
    Target x;
    uint32_t seed = 12345 + static_cast<uint32_t>(bound);
    auto next = [&seed](uint32_t n) {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) % n;
    };
    for (int step = 0; step < 1500; ++step) {
      const uint32_t roll = next(10);
      if (roll < 5 || step % 500 < 20) {
        // The slot the push fills is the next one; the rule runs on the tree as it will be.
        std::vector<std::optional<Tree::Node>> after = t.nodes();
        const size_t fresh = after.size();
        after[t.current()]->children.push_back(fresh);
        after.emplace_back(Tree::Node{t.current(), std::nullopt, {}, Step{"e" + std::to_string(step)}});
        const std::vector<std::string> expected = evictions_by_scan(after, fresh, bound);
        x.evicted.clear();
        ASSERT_EQ(x.push(t, "e" + std::to_string(step)), fresh);
        ASSERT_EQ(x.evicted, expected) << "bound " << bound << ", step " << step;
      } else if (roll < 8) {
        t.undo(x.revert());
      } else {
        const size_t target = next(static_cast<uint32_t>(t.nodes().size()));
        t.go_to(target, x.revert(), x.apply());
      }
      ASSERT_EQ(t.live_count(), static_cast<size_t>(std::count_if(t.nodes().begin(), t.nodes().end(),
                                                                  [](const auto& n) { return n.has_value(); })));
    }
  }
}

// A tree read back from its saved form evicts as the one that was saved.
TEST(HistoryTree, SavedTreeEvictsAsTheOriginal) {
  Tree t;  // the default bound, as a loaded tree has
  Target x;
  for (int i = 0; i < 1005; ++i) {
    x.push(t, "e" + std::to_string(i));
    if (i % 3 != 2) t.undo(x.revert());
  }
  auto back = dorvek::serial::from_json_text<Tree>(dorvek::serial::to_json_text(t));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->live_count(), t.live_count());
  Target y = x;
  for (int i = 0; i < 40; ++i) {
    x.evicted.clear();
    y.evicted.clear();
    x.push(t, "f" + std::to_string(i));
    y.push(*back, "f" + std::to_string(i));
    ASSERT_EQ(y.evicted, x.evicted) << i;
  }
  EXPECT_EQ(dorvek::serial::to_json_text(*back), dorvek::serial::to_json_text(t));
}

TEST(HistoryTree, EvictingTheActiveChildMovesTheRedoLinkToTheLastRemainingChild) {
  Tree t(2);
  Target x;
  const size_t b = x.two_undone(t);
  // The root's redo link points at B; make A active again, then push from A's sibling position.
  ASSERT_TRUE(t.go_to(1, x.revert(), x.apply()));
  ASSERT_TRUE(t.go_to(0, x.revert(), x.apply()));
  EXPECT_EQ(t.node(0)->active, 1u);
  x.push(t, "C");  // evicts A, the root's active child
  EXPECT_EQ(x.evicted, std::vector<std::string>{"A"});
  EXPECT_EQ(t.node(0)->active, 3u);  // C was pushed last and is active
  ASSERT_TRUE(t.go_to(b, x.revert(), x.apply()));
  EXPECT_EQ(t.node(0)->active, b);
}

TEST(HistoryTree, SavedFormRoundTripsWithEmptySlotsAndTheDefaultBound) {
  Tree t(2);
  Target x;
  x.two_undone(t);
  x.push(t, "C");
  const std::string text = dorvek::serial::to_json_text(t);
  EXPECT_EQ(text,
            R"({"version":1,"minor":1,"nodes":[{"parent":null,"tx":null,"active":3},null,)"
            R"({"parent":0,"tx":"B","active":null},{"parent":0,"tx":"C","active":null}],"current":3})");
  auto back = dorvek::serial::from_json_text<Tree>(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->bound(), 1000u);
  EXPECT_EQ(back->current(), 3u);
  EXPECT_FALSE(back->nodes()[1].has_value());
  EXPECT_EQ(back->node(0)->children, (std::vector<size_t>{2, 3}));
  EXPECT_EQ(dorvek::serial::to_json_text(*back), text);
}

TEST(HistoryTree, LoadingRefusesEachBrokenInvariantWithItsText) {
  const std::string root = R"({"parent":null,"tx":null,"active":null})";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {R"({"version":2,"minor":1,"nodes":[],"current":0})",
       "saved history uses format version 2; this build reads version 1"},
      {R"({"version":1,"nodes":[{"parent":0,"tx":null,"active":null}],"current":0})",
       "invalid saved history: the root sentinel carries a parent or ops"},
      {R"({"version":1,"nodes":[{"tx":"A"}],"current":0})",
       "invalid saved history: the root sentinel carries a parent or ops"},
      {R"({"version":1,"nodes":[{"active":2},{"parent":0,"tx":"A"},{"parent":1,"tx":"B"}],"current":0})",
       "invalid saved history: node 0's redo link (2) is no child"},
      {R"({"version":1,"nodes":[{"active":5}],"current":0})",
       "invalid saved history: node 0's redo link (5) is no child"},
      {R"({"version":1,"nodes":[)" + root + R"(,{"parent":0}],"current":0})",
       "invalid saved history: node 1 is missing its parent or ops"},
      {R"({"version":1,"nodes":[)" + root + R"(,{"tx":"A"}],"current":0})",
       "invalid saved history: node 1 is missing its parent or ops"},
      {R"({"version":1,"nodes":[)" + root + R"(,{"parent":2,"tx":"A"},{"parent":0,"tx":"B"}],"current":0})",
       "invalid saved history: node 1 has a broken parent link (2)"},
      {R"({"version":1,"nodes":[)" + root + R"(,null,{"parent":1,"tx":"B"}],"current":0})",
       "invalid saved history: node 2 has a broken parent link (1)"},
      {R"({"version":1,"nodes":[)" + root + R"(,{"parent":0,"tx":"A","active":0}],"current":0})",
       "invalid saved history: node 1's redo link (0) is no child"},
      {R"({"version":1,"nodes":[)" + root + R"(,null],"current":1})",
       "invalid saved history: current position 1 is no live node"},
      {R"({"version":1,"nodes":[],"current":0})", "invalid saved history: current position 0 is no live node"},
      {R"({"version":1,"nodes":[null,{"parent":0,"tx":"A"}],"current":1})",
       "invalid saved history: node 1 has a broken parent link (0)"},
      {R"({"version":1,"nodes":[],"current":0,"version":1})", "duplicate field `version`"},
      {R"({"version":1,"current":0})", "missing field `nodes`"},
  };
  for (const Case& c : cases) {
    auto t = dorvek::serial::from_json_text<Tree>(c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error().message, c.message) << c.text;
  }
  // The minor number is read and not compared; unknown keys are ignored at both levels.
  for (const std::string text : {R"({"version":1,"minor":5,"nodes":[{}],"current":0})",
                                 R"({"version":1,"nodes":[{"note":1}],"current":0,"extra":true})"}) {
    auto t = dorvek::serial::from_json_text<Tree>(text);
    EXPECT_TRUE(t) << text << ": " << t.error().message;
  }
}

}  // namespace
