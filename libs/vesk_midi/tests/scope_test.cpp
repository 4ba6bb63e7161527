// Scoping: membership by scope, the worked example end to end, stamping, merge order, adopt.

#include <gtest/gtest.h>

#include "vesk_midi/scope.hpp"

// A namespace of the file's own: the tests compile as one unit, beside files with helpers of these names.
namespace vesk::midi::scope_tests {
namespace {

// Checks which rows a scope hands to an edit, and where those rows stand afterwards. The tests
// build a MidiMap by hand, pass it through split, edit_scoped or adopt, and compare the lists. An
// edit sees the rows in its scope as a map of its own; the rows outside are merged back ahead of
// the edited ones. After that merge mapping rows come out by cc and osc rows by address, while
// launch and randomize rows keep the merged order. The tests depend on these positions, so they
// often compare by index.
const std::string P = "4be0a6d2-91c3-4f58-a7e1-30d9c5b2f864";
const std::string Q = "0c1d2e3f-0000-4000-8000-000000000001";

CcMapping knob(std::uint16_t cc, std::string node, std::string control, std::optional<std::string> patch) {
  return CcMapping{std::nullopt, std::move(patch), cc, std::move(node), std::move(control), 1.0f, false};
}

OscBinding with_patch(OscBinding row, std::optional<std::string> patch) {
  row.patch = std::move(patch);
  return row;
}

// The file of the worked example: mapping A (P), B (Q), C (none); osc D (transport), E (P); take T.
MidiMap example() {
  MidiMap m;
  // The lists are filled directly, not through set, so A and B can share cc 1 and the starting
  // order is the one written here.
  m.mapping = {knob(1, "3:0", "cutoff", P), knob(1, "5:0", "gain", Q), knob(2, "4:0", "res", std::nullopt)};
  m.osc = {OscBinding::for_transport("/play", "play"), with_patch(OscBinding::knob("/cut", "3:0", "cutoff"), P)};
  m.take = {{std::nullopt, std::nullopt, 64}};
  return m;
}

// Renders each row as cc, node and patch, with "-" for no patch, so one comparison covers content
// and order, and a failure prints readable rows.
std::vector<std::string> nodes(const std::vector<CcMapping>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(std::to_string(r.cc) + " " + r.node + " " + r.patch.value_or("-"));
  return out;
}
using Texts = std::vector<std::string>;

TEST(Scope, WorkedExampleSetReplacesOnlyThePatchsRow) {
  MidiMap m = example();
  // The new row carries no patch, yet it replaces A, which has P: within the scope a row is
  // matched without regard to its patch. B is also on cc 1 but survives, because the callback
  // never sees it.
  auto old = edit_scoped(m, BindingScope::of_patch(P), [](MidiMap& s) {
    // EXPECT and not ASSERT: this lambda returns a value, and a fatal assertion would need a plain
    // return.
    EXPECT_EQ(s.mapping.size(), 1u);  // A only
    EXPECT_EQ(s.osc.size(), 2u);      // D and E
    EXPECT_EQ(s.take.size(), 1u);
    return s.set(knob(1, "7:0", "level", std::nullopt));
  });
  ASSERT_TRUE(old);
  EXPECT_EQ(*old, example().mapping[0]);  // A
  // The rest is B, C and the edited part is N. Ordering by cc puts N before C, and on the shared
  // cc 1 the row from the rest, B, stays first.
  EXPECT_EQ(nodes(m.mapping), (Texts{"1 5:0 " + Q, "1 7:0 " + P, "2 4:0 -"}));  // B, N, C
  ASSERT_EQ(m.osc.size(), 2u);
  EXPECT_EQ(m.osc[0].address, "/cut");
  EXPECT_EQ(m.osc[0].patch, P);
  EXPECT_EQ(m.osc[1].address, "/play");
  EXPECT_FALSE(m.osc[1].patch);  // global: never stamped
  EXPECT_EQ(m.take, example().take);

  // A new source in P: nothing replaced, C stays beside the new row.
  m = example();
  EXPECT_FALSE(edit_scoped(m, BindingScope::of_patch(P), [](MidiMap& s) { return s.set(knob(2, "8:0", "x", {})); }));
  EXPECT_EQ(nodes(m.mapping), (Texts{"1 5:0 " + Q, "1 3:0 " + P, "2 4:0 -", "2 8:0 " + P}));
}

TEST(Scope, UnscopedRowsAreClearedOrKeptForAPatch) {
  MidiMap m = example();
  // Only C is in this scope. The transport row and the take row have no patch either, but they are
  // global, so emptying the map here leaves them alone.
  const size_t cleared = edit_scoped(m, BindingScope::unscoped(), [](MidiMap& s) {
    const size_t n = s.mapping.size() + s.launch.size() + s.osc.size() + s.randomize.size() + s.take.size();
    s = MidiMap{};
    return n;
  });
  EXPECT_EQ(cleared, 1u);
  EXPECT_EQ(nodes(m.mapping), (Texts{"1 3:0 " + P, "1 5:0 " + Q}));
  EXPECT_EQ(m.osc.size(), 2u);
  EXPECT_EQ(m.take.size(), 1u);

  // Keeping C for P: taken out unscoped, adopted in P's scope, where it replaces P's row on cc 2.
  m = example();
  m.mapping.push_back(knob(2, "9:0", "old", P));
  // C leaves the map in one edit and returns in another, since a single scope can't hold both the
  // patchless row and P's rows.
  auto taken = edit_scoped(m, BindingScope::unscoped(), [](MidiMap& s) { return s.remove(std::nullopt, 2); });
  ASSERT_TRUE(taken);
  MidiMap incoming;
  incoming.mapping.push_back(*taken);
  edit_scoped(m, BindingScope::of_patch(P), [&](MidiMap& s) { adopt(s, std::move(incoming)); });
  // The row on node 9:0 is gone: C arrived without a patch, replaced it on cc 2 and was then
  // stamped with P.
  EXPECT_EQ(nodes(m.mapping), (Texts{"1 5:0 " + Q, "1 3:0 " + P, "2 4:0 " + P}));
}

TEST(Scope, MembershipByScope) {
  OscBinding knob_and_transport = OscBinding::knob("/k", "3:0", "cutoff");
  knob_and_transport.transport = "play";  // hand-written: counts as global
  OscBinding macro;
  macro.address = "/m";
  macro.macro = 0;
  MidiMap m;
  m.mapping = {knob(1, "1:0", "a", "p1"), knob(2, "1:0", "b", "P1"), knob(3, "1:0", "c", std::nullopt)};
  m.osc = {knob_and_transport, with_patch(macro, "P1")};
  m.take = {{std::nullopt, Q, 64}};
  struct Case {
    BindingScope scope;
    size_t mapping, osc, take;
  };
  // Expected counts for mapping, osc and take. For "P1" the two osc rows are its macro row and the
  // global one; "p1" gets the global one alone. A patch scope without an id holds just the global
  // rows, whereas unscoped holds the patchless mapping row and no global ones.
  for (const Case& c : {Case{BindingScope::all(), 3, 2, 1}, Case{BindingScope::of_patch("P1"), 1, 2, 1},
                        Case{BindingScope::of_patch("p1"), 1, 1, 1}, Case{BindingScope::of_patch(std::nullopt), 0, 1, 1},
                        Case{BindingScope::unscoped(), 1, 0, 0}}) {
    auto [in, rest] = split(m, c.scope);
    EXPECT_EQ(in.mapping.size(), c.mapping);
    EXPECT_EQ(in.osc.size(), c.osc);
    EXPECT_EQ(in.take.size(), c.take);
    // The sizes of both halves must add up to the full list, so a split neither drops nor doubles
    // a row.
    EXPECT_EQ(in.mapping.size() + rest.mapping.size(), 3u);
    EXPECT_EQ(in.osc.size() + rest.osc.size(), 2u);
  }
  EXPECT_EQ(split(m, BindingScope::of_patch("P1")).first.mapping[0].control, "b");  // p1 is not P1
  EXPECT_TRUE(mentions_patch(m, Q));  // a take row's patch counts
  EXPECT_TRUE(mentions_patch(m, "p1"));
  // Ids are compared whole: "P" is a prefix of "P1" and still no match.
  EXPECT_FALSE(mentions_patch(m, "P"));
  EXPECT_FALSE(mentions_patch(MidiMap{}, P));
}

TEST(Scope, OnlyBlockRowsWithoutAPatchAreStamped) {
  MidiMap m;
  OscBinding macro;
  macro.address = "/m";
  macro.macro = 2;
  OscBinding knob_and_transport = OscBinding::knob("/k", "3:0", "cutoff");
  knob_and_transport.transport = "stop";
  edit_scoped(m, BindingScope::of_patch(P), [&](MidiMap& s) {
    s.set_osc(OscBinding::for_transport("/play", "play"));
    s.set_osc(macro);
    s.set_osc(knob_and_transport);
    s.set_take({std::nullopt, std::nullopt, 64});
    // A row that already names a patch keeps it, even when it is set inside another patch's scope.
    s.set(knob(1, "1:0", "a", Q));
    s.set(knob(2, "1:0", "b", std::nullopt));
    LaunchMapping l;
    l.cc = 3;
    s.set_launch(l);
    s.set_randomize({std::nullopt, std::nullopt, 4, "seq", std::nullopt, false});
  });
  // The indices below follow the address order /k, /m, /play, not the order of the set_osc calls.
  ASSERT_EQ(m.osc.size(), 3u);
  EXPECT_FALSE(m.osc[0].patch);  // /k: knob and transport, global
  EXPECT_EQ(m.osc[1].patch, P);  // /m: macro
  EXPECT_FALSE(m.osc[2].patch);  // /play
  EXPECT_FALSE(m.take[0].patch);
  EXPECT_EQ(m.mapping[0].patch, Q);
  EXPECT_EQ(m.mapping[1].patch, P);
  EXPECT_EQ(m.launch[0].patch, P);
  EXPECT_EQ(m.randomize[0].patch, P);

  // Unscoped and an id-less patch stamp nothing: a knob row made there plays nowhere.
  for (const auto& scope : {BindingScope::unscoped(), BindingScope::of_patch(std::nullopt)}) {
    MidiMap n;
    // The row is still merged into the map, although a split by the id-less patch scope would not
    // select it.
    edit_scoped(n, scope, [](MidiMap& s) { s.set(knob(1, "1:0", "a", std::nullopt)); });
    ASSERT_EQ(n.mapping.size(), 1u);
    EXPECT_FALSE(n.mapping[0].patch);
  }
}

TEST(Scope, AScopedEditThatChangesNothingMovesThePatchsLaunchRowsLast) {
  auto launch = [](std::uint16_t cc, std::optional<std::string> patch) {
    LaunchMapping l;
    l.cc = cc;
    l.patch = std::move(patch);
    return l;
  };
  MidiMap m;
  m.launch = {launch(1, P), launch(2, Q), launch(3, P), launch(4, std::nullopt)};
  m.randomize = {{std::nullopt, P, 1, "a", std::nullopt, false}, {std::nullopt, Q, 2, "b", std::nullopt, false}};
  m.take = {{std::nullopt, std::nullopt, 9}, {std::nullopt, std::nullopt, 1}};
  const MidiMap before = m;
  // Nothing has cc 99, so the edit itself changes nothing; any difference comes from splitting and
  // merging.
  auto removed = edit_scoped(m, BindingScope::of_patch(P), [](MidiMap& s) { return s.remove_launch("x", 99); });
  EXPECT_FALSE(removed);
  std::vector<int> ccs;
  for (const auto& l : m.launch) ccs.push_back(l.cc);
  // Rows 2 and 4 are outside P's scope and come first, then P's rows 1 and 3. Sorting by cc would
  // have given 1, 2, 3, 4.
  EXPECT_EQ(ccs, (std::vector<int>{2, 4, 1, 3}));
  EXPECT_EQ(m.randomize[0].node, "b");
  EXPECT_EQ(m.take, before.take);  // never reordered
  // An empty result from the callback therefore doesn't mean the map is unchanged; a caller has to
  // compare the maps.
  EXPECT_NE(m, before);

  const MidiMap merged = m;
  // Once the rows are in merged order, a further edit that does nothing must give an equal map.
  edit_scoped(m, BindingScope::of_patch(P), [](MidiMap&) {});
  EXPECT_EQ(m, merged);

  // All runs on the map itself: no stamp, no reorder.
  MidiMap all = before;
  // The ccs 5 and 1 are deliberately out of order: a merge would sort them, so equality below
  // shows that none took place.
  all.mapping = {knob(5, "1:0", "x", std::nullopt), knob(1, "1:0", "y", std::nullopt)};
  const MidiMap all_before = all;
  edit_scoped(all, BindingScope::all(), [](MidiMap& s) { EXPECT_EQ(s.launch.size(), 4u); });
  EXPECT_EQ(all, all_before);
  auto [in, rest] = split(all, BindingScope::all());
  EXPECT_EQ(in, all);
  EXPECT_EQ(rest, MidiMap{});
}

TEST(Scope, AdoptSetsEveryListAndLaterRowsReplaceEarlierOnes) {
  MidiMap m;
  m.mapping = {knob(7, "1:0", "old", std::nullopt)};
  MidiMap incoming;
  incoming.mapping = {knob(7, "2:0", "first", std::nullopt), knob(7, "3:0", "second", std::nullopt)};
  LaunchMapping l;
  l.cc = 7;
  incoming.launch = {l};
  incoming.osc = {OscBinding::knob("/a", "1:0", "x")};
  incoming.randomize = {{std::nullopt, std::nullopt, 7, "seq", std::nullopt, false}};
  incoming.take = {{std::nullopt, std::nullopt, 7}};
  // Rows are set one by one: "first" replaces "old" on cc 7, then "second" replaces "first". The
  // launch, randomize and take rows on cc 7 don't collide with it, as each list is matched on its
  // own.
  adopt(m, incoming);
  ASSERT_EQ(m.mapping.size(), 1u);
  EXPECT_EQ(m.mapping[0].control, "second");
  EXPECT_EQ(m.launch.size(), 1u);
  EXPECT_EQ(m.osc.size(), 1u);
  EXPECT_EQ(m.randomize.size(), 1u);
  EXPECT_EQ(m.take.size(), 1u);
}

}  // namespace
}  // namespace vesk::midi::scope_tests
