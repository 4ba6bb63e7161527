// Module swap (planning, applying, candidates) and the port-tail length command.

#include <gtest/gtest.h>

#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/swap.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk {
namespace {

using E = ApplyError;

// "wide": a linear "steps" knob, "level" at control 4, a tail of 2 to 8 inputs with lane knobs and
// an 8-step "pattern"; "narrow": a stepped "steps" knob 0..4, "level" at control 7, a tail of 2 to
// 4 inputs and a "pattern" of at most 4 steps; "bare" has no tail.
constexpr float kEight[] = {1, 2, 3, 4, 5, 6, 7, 8};
// The narrow kind's default pattern, which a swapped block shows when its old pattern is too long
// to be carried over.
constexpr float kTwo[] = {0, 1};
// Both patterns sit at control 10 under the same name, so their length limits, 8 and 4, decide
// whether the values fit.
constexpr ArraySpec kWideArrays[] = {{.name = "pattern", .default_values = kEight, .min_len = 1, .max_len = 8, .control = 10}};
constexpr ArraySpec kNarrowArrays[] = {{.name = "pattern", .default_values = kTwo, .min_len = 1, .max_len = 4, .control = 10}};
// Knobs are stated twice, here and in the matching params table, with the same control number,
// range and default. Change both together.
const PortSpec kWidePorts[] = {
    {.knob = KnobSpec{.default_value = 1, .min = 0, .max = 10, .control = 1}, .name = "steps"},
    {.knob = KnobSpec{.default_value = 0.5f, .control = 4}, .name = "level"},
    {.name = "out", .dir = PortDir::Output},
};
constexpr ParamSpec kWideParams[] = {{.name = "steps", .default_value = 1, .min = 0, .max = 10, .control = 1},
                                     {.name = "level", .default_value = 0.5f, .control = 4}};
// "level" has control 7 here and 4 in the wide kind, so a swap can find it only by its name.
const PortSpec kNarrowPorts[] = {
    {.knob = KnobSpec{.taper = Taper::Stepped, .default_value = 1, .min = 0, .max = 4, .control = 1}, .name = "steps"},
    {.knob = KnobSpec{.default_value = 0.5f, .control = 7}, .name = "level"},
    {.name = "out", .dir = PortDir::Output},
};
constexpr ParamSpec kNarrowParams[] = {{.name = "steps", .default_value = 1, .min = 0, .max = 4, .control = 1},
                                       {.name = "level", .default_value = 0.5f, .control = 7}};
const PortSpec kBarePorts[] = {{.name = "out", .dir = PortDir::Output}};
const ModuleSpec kWide{.id = "wide", .description = "t", .ports = kWidePorts, .params = kWideParams};
const ModuleSpec kNarrow{.id = "narrow", .description = "t", .ports = kNarrowPorts, .params = kNarrowParams};
const ModuleSpec kBare{.id = "bare", .description = "t", .ports = kBarePorts};
// The lane knob of "in n" has control control_base + n - 1: 21 for "in 2" and 23 for "in 4". In
// the narrow tail, which starts at 30, "in 2" has control 31.
const VariadicSpec kWideTail{.lane_knob_template = LaneKnob{.default_value = 1, .min = 0, .max = 2},
                             .base = "in", .min_count = 2, .max_count = 8, .control_base = 20};
const VariadicSpec kNarrowTail{.lane_knob_template = LaneKnob{.default_value = 1, .min = 0, .max = 1},
                               .base = "in", .min_count = 2, .max_count = 4, .control_base = 30};

// Built once, on the first call, and then shared by the builders of these tests. Each tail is
// registered right after the kind it belongs to.
const Registry& registry() {
  static const Registry reg = [] {
    Registry r;
    r.register_with_arrays(kWide, kWideArrays);
    r.register_variadic(kWide, kWideTail);
    r.register_with_arrays(kNarrow, kNarrowArrays);
    r.register_variadic(kNarrow, kNarrowTail);
    r.register_with_arrays(kBare);
    return r;
  }();
  return reg;
}

// Drives a builder over the small registry above, so that the numbers in the tests follow from the
// specs in this file.
struct EditSwap : ::testing::Test {
  GraphBuilder g{registry()};

  // An empty name lets the builder name the block after its kind and index, and a swap later
  // renames such a block. The insert is its own transaction, labelled "add", the text that undo
  // returns.
  NodeId block(const ModuleSpec& spec, std::string_view name = {}) {
    g.begin(Author::human(), "add");
    const NodeId id = g.insert_manifest_node(spec, kRootId, name.empty() ? std::nullopt : std::optional<std::string>(name),
                                             std::nullopt, 0, 0);
    g.commit();
    return id;
  }
  // The assertion ends only this helper, not the calling test, which goes on after a failure.
  void ok(const EditCommand& c) {
    auto r = g.apply(c);
    ASSERT_TRUE(r.has_value()) << (r ? "" : r.error().text());
  }
};

// Six inputs, an out-of-range knob, an eight-step pattern, a macro slot and a morph value meet a
// kind with less room, so that one swap shows both what is carried and what is reported.
TEST_F(EditSwap, WideToNarrowCarriesWhatFitsAndReportsTheRest) {
  const NodeId w = block(kWide);
  const NodeId src = block(kBare, "src");
  // Six inputs are within the wide limit of 8 but two over the narrow limit of 4, so "in 5" and
  // "in 6" have to go.
  ok(cmd::SetArity{w, 6});
  const PortId src_out = g.doc().node(src)->ports.entries[0].id;
  for (int i = 1; i <= 6; ++i)
    ok(cmd::Connect{src_out, *g.doc().port_by_name(w, "in " + std::to_string(i))});
  // These direct writes are grouped in one transaction, as the builder's commands would be.
  g.begin(Author::human(), "values");
  // The narrow knob ends at 4, so 7.3 arrives as 4 and is reported with both values.
  g.doc_mut().set_param_value(ParamRef{w, ControlId{1}}, 7.3f);
  g.doc_mut().set_param_value(ParamRef{w, ControlId{21}}, 1.5f);  // lane knob of "in 2"
  g.doc_mut().set_macro_slot(2, ParamRef{w, ControlId{4}});
  g.doc_mut().set_morph_end(MorphEnd::A, {MorphValue{ParamRef{w, ControlId{4}}, 0.25f}});
  g.commit();
  // Port ids are noted before the swap to show later that the surviving inputs are the same ports
  // and not new ones of the same name.
  const std::vector<PortId> kept = {*g.doc().port_by_name(w, "in 1"), *g.doc().port_by_name(w, "in 4")};

  auto swapped = g.apply(cmd::SwapKind{w, ModuleKind{"narrow"}});
  ASSERT_TRUE(swapped.has_value()) << swapped.error().text();
  const SwapReport& r = swapped->as<Applied::Swapped>()->report;
  // Only "steps" is listed. The lane knob of "in 2" is brought from 1.5 down to 1 as well, without
  // an entry of its own.
  ASSERT_EQ(r.clamped_knobs.size(), 1u);
  EXPECT_EQ(r.clamped_knobs[0], (ClampedKnob{"steps", 7.3f, 4.0f}));
  ASSERT_EQ(r.dropped_ports.size(), 2u);
  // The last number is the count of cables lost with the port, one for each input here.
  EXPECT_EQ(r.dropped_ports[0], (DroppedPort{"in 5", PortDir::Input, 1}));
  EXPECT_EQ(r.dropped_ports[1], (DroppedPort{"in 6", PortDir::Input, 1}));
  ASSERT_EQ(r.dropped_arrays.size(), 1u);
  EXPECT_EQ(r.dropped_arrays[0], (DroppedArray{"pattern", "8 steps"}));
  // Slot 2 now points at control 7 instead of 4, because "level" moved.
  EXPECT_EQ(r.remapped_macros, (std::vector<uint8_t>{2}));

  const Document& d = g.doc();
  const NodeRecord& n = *d.node(w);
  EXPECT_EQ(n.kind, "narrow");
  // The block still had its automatic name, so the name follows the new kind and keeps the index.
  EXPECT_EQ(n.name, "narrow " + std::to_string(w.index));
  EXPECT_EQ(*d.port_by_name(w, "in 1"), kept[0]);  // inputs 1-4 keep their ports and cables
  EXPECT_EQ(*d.port_by_name(w, "in 4"), kept[1]);
  EXPECT_FALSE(d.port_by_name(w, "in 5").has_value());
  // Six cables less the two on the dropped inputs.
  EXPECT_EQ(d.edges.size(), 4u);
  EXPECT_EQ(n.param(ControlId{31}), 1.0f);  // the lane knob, clamped into the new range
  // A pattern that is too long is not cut to its first four steps; the new kind's default takes
  // its place.
  EXPECT_EQ(*n.array(ControlId{10}), (std::vector<float>{0, 1}));
  EXPECT_EQ(d.macros[2], (ParamRef{w, ControlId{7}}));
  ASSERT_EQ(d.morph.a.size(), 1u);  // the morph follows the knob's name too
  EXPECT_EQ(d.morph.a[0].param, (ParamRef{w, ControlId{7}}));
  EXPECT_EQ(validate_document(registry(), d), std::nullopt);

  // Back to the wide kind: a slot whose knob the new kind lacks is cleared.
  const NodeId bare = block(kBare, "Keep");
  // Removes the block just added, so the next swap again starts from w alone with its source.
  EXPECT_EQ(g.undo(), "add");
  (void)bare;
  // The target is bare, which has no knobs, so slot 2 and the morph value for "level" have nothing
  // to point at and are cleared.
  auto to_bare = g.apply(cmd::SwapKind{w, ModuleKind{"bare"}});
  ASSERT_TRUE(to_bare.has_value());
  EXPECT_EQ(to_bare->as<Applied::Swapped>()->report.dropped_macros, (std::vector<uint8_t>{2}));
  EXPECT_FALSE(g.doc().macros[2].has_value());
  EXPECT_TRUE(g.doc().morph.a.empty());
  EXPECT_EQ(g.doc().node(w)->name, "bare " + std::to_string(w.index));
}

TEST_F(EditSwap, RefusalsAndTheUnchangedSwap) {
  const NodeId w = block(kWide, "Bass");
  auto refused = g.apply(cmd::SwapKind{kRootId, ModuleKind{"narrow"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "the root is the patch itself — it has no kind to swap");
  EXPECT_EQ(g.apply(cmd::SwapKind{w, ModuleKind{"nothing"}}).error(), E{E::UnknownKind{ModuleKind{"nothing"}}});
  // The count of live history entries shows that a swap to the block's own kind succeeds without
  // recording anything.
  const size_t entries = g.history().tree().live_count();
  auto same = g.apply(cmd::SwapKind{w, ModuleKind{"wide"}});
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(g.history().tree().live_count(), entries);
  auto renamed = g.apply(cmd::SwapKind{w, ModuleKind{"narrow"}});
  ASSERT_TRUE(renamed.has_value());
  // A name given by hand is kept, unlike an automatic one.
  EXPECT_EQ(g.doc().node(w)->name, "Bass");
  g.begin(Author::human(), "bank");
  // An open pattern bank on the block is enough to refuse the swap. The check below compares only
  // the start of the message.
  ASSERT_TRUE(g.doc_mut().open_bank(w, 0, "A"));
  g.commit();
  EXPECT_EQ(g.apply(cmd::SwapKind{w, ModuleKind{"wide"}}).error().text().find("this block holds a pattern bank"), 0u);
}

TEST_F(EditSwap, HeldTexts) {
  EXPECT_EQ(held_notes(1), "1 note");
  EXPECT_EQ(held_notes(3), "3 notes");
  EXPECT_EQ(held_steps(8), "8 steps");
  EXPECT_EQ(held_steps(1), "1 step");
}

TEST_F(EditSwap, SetArityGrowsAndShrinksTheTail) {
  const NodeId w = block(kWide);
  const NodeId src = block(kBare);
  const size_t entries = g.history().tree().live_count();
  // A new tail has its minimum length, 2, so this request changes nothing.
  ok(cmd::SetArity{w, 2});
  EXPECT_EQ(g.history().tree().live_count(), entries);  // the current length: nothing journaled
  // The error carries the requested length and the allowed range, 2 to 8.
  EXPECT_EQ(g.apply(cmd::SetArity{w, 1}).error(), (E{E::Arity{w, 1, 2, 8}}));
  ok(cmd::SetArity{w, 4});
  ok(cmd::Connect{g.doc().node(src)->ports.entries[0].id, *g.doc().port_by_name(w, "in 4")});
  const PortId old_fourth = *g.doc().port_by_name(w, "in 4");
  // Shrinking removes "in 4" together with its cable and its lane knob, control 23.
  ok(cmd::SetArity{w, 3});
  EXPECT_TRUE(g.doc().edges.empty());
  EXPECT_FALSE(g.doc().node(w)->param(ControlId{23}).has_value());
  ok(cmd::SetArity{w, 4});
  // Growing again makes a new port: the name returns but the id does not, and the lane knob starts
  // from its default of 1.
  EXPECT_NE(*g.doc().port_by_name(w, "in 4"), old_fourth);
  EXPECT_EQ(g.doc().node(w)->param(ControlId{23}), 1.0f);
  EXPECT_EQ(validate_document(registry(), g.doc()), std::nullopt);

  EXPECT_NE(g.apply(cmd::SetArity{kRootId, 2}).error().as<E::RootIsImmutable>(), nullptr);
  EXPECT_EQ(g.apply(cmd::SetArity{src, 2}).error(), (E{E::NotVariadic{src, "bare has no growable port tail"}}));
  // A shell gains ports through the terminals inside it and has no tail, so it is refused like any
  // block of fixed size.
  const NodeId shell = g.apply(cmd::AddNode{ModuleKind{"subgrid"}, Pos{}})->as<Applied::NewNode>()->id;
  EXPECT_NE(g.apply(cmd::SetArity{shell, 2}).error().as<E::NotVariadic>(), nullptr);
}

TEST(EditSwapBuiltin, FilterRenameAndCandidateOrder) {
  const Registry& reg = nodes::shared_registry();
  GraphBuilder g{reg};
  NodeId filter;
  // Twelve blocks give the last one a two-digit index, so the rename has to recognise "svf 12" in
  // full as an automatic name.
  for (int i = 0; i < 12; ++i) filter = *g.add("svf");
  ASSERT_EQ(filter.index, 12u);
  EXPECT_EQ(g.doc().node(filter)->name, "svf 12");
  auto report = g.plan_swap(filter, "ladder");
  ASSERT_TRUE(report.has_value());
  ASSERT_TRUE(g.apply(cmd::SwapKind{filter, ModuleKind{"ladder"}}).has_value());
  EXPECT_EQ(g.doc().node(filter)->name, "ladder 12");

  const NodeId term = *g.add("audio_out");
  EXPECT_EQ(g.apply(cmd::SwapKind{term, ModuleKind{"svf"}}).error().as<E::CannotSwap>()->why,
            "a boundary terminal is the exterior port it projects");

  // A query of blanks filters nothing out. The list runs from the most to the least compatible and
  // leaves out the block's current kind, by now "ladder".
  const auto all = g.swap_candidates(filter, "  ");
  ASSERT_FALSE(all.empty());
  for (size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i - 1].compatibility, all[i].compatibility);
  for (const SwapCandidate& c : all) EXPECT_NE(c.spec->id, "ladder");
  const auto found = g.swap_candidates(filter, "filter");
  ASSERT_FALSE(found.empty());
  // An unknown node gives an empty list and not an error.
  EXPECT_TRUE(g.swap_candidates(NodeId{99, 0}, "").empty());
}

TEST(EditSwapBuiltin, ASyncedTimeIsCarriedIntoItsFreeUnit) {
  const Registry& reg = nodes::shared_registry();
  GraphBuilder g{reg};
  const NodeId echo = *g.add("delay");
  // With control 4 on, control 0 counts beats, so the value 1 set next means one beat. Copied as a
  // bare number, it would arrive as 1 ms.
  ASSERT_TRUE(g.set_param(ParamRef{echo, ControlId{4}}, 1.0f).has_value());  // synced
  ASSERT_TRUE(g.set_param(ParamRef{echo, ControlId{0}}, 1.0f).has_value());  // one beat
  auto swapped = g.apply(cmd::SwapKind{echo, ModuleKind{"mod_delay"}});
  ASSERT_TRUE(swapped.has_value()) << swapped.error().text();
  // One beat at the reference tempo of 120 BPM is 500 ms, not 1 ms.
  EXPECT_EQ(g.doc().node(echo)->param(ControlId{0}), 500.0f);
  // Converting the unit is not a clamp, so the change from 1 to 500 is not reported.
  EXPECT_TRUE(swapped->as<Applied::Swapped>()->report.clamped_knobs.empty());
}

}  // namespace
}  // namespace vesk
