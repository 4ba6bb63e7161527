/*
 * Checks how migrate_document brings older documents into line with the module registry. Each test
 * builds a document holding a block in some earlier shape, migrates it, and compares ports,
 * params, arrays, cables or macro slots with what the registry declares. add_fitting supplies
 * blocks that already match, and tests damage them or place them beside legacy ones. The boolean
 * result says whether the document was changed, and the tests lean on it to tell a real migration
 * from a document left alone.
 */
#include "vesk_format/migrate.hpp"

#include <gtest/gtest.h>

#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;

const Registry& reg() { return nodes::shared_registry(); }

// A block of `kind` exactly as the registry declares it, added to the top grid.
NodeId add_fitting(Document& d, std::string_view kind, NodeId owner = kRootId) {
  // `kind` must be registered, since the lookup is dereferenced unchecked.
  const ModuleSpec& spec = *reg().get(kind);
  NodeRecord r;
  r.kind = std::string(kind);
  r.owner = owner;
  for (const PortSpec& p : spec.ports) r.ports.entries.push_back({d.alloc_port_id(), std::string(p.name), p.dir});
  for (const ParamSpec& p : spec.params) r.params.push_back({ControlId{p.control}, std::string(p.name), p.default_value});
  if (const VariadicSpec* tail = reg().variadic(kind)) {
    // A kind with a variable tail starts with its minimum number of lanes. Each lane is a port
    // and, where the registry has a lane knob template and a control base, also a param of the
    // same name.
    for (size_t i = 0; i < tail->min_count; ++i) {
      r.ports.entries.push_back({d.alloc_port_id(), tail->port_name(i), tail->dir});
      if (tail->lane_knob_template && tail->control_base)
        r.params.push_back({ControlId{*tail->control_id(i)}, tail->port_name(i), tail->lane_knob_template->default_value});
    }
  }
  // Values are copied out of the spec, so a test can change the block's array without touching the
  // registry.
  for (const ArraySpec* a : reg().step_arrays(kind))
    r.arrays.push_back({ControlId{a->control}, std::string(a->name), {a->default_values.begin(), a->default_values.end()}});
  const NodeId id = d.alloc_node_id();
  d.insert_node(id, std::move(r));
  return id;
}

PortId port_named(const Document& d, NodeId n, std::string_view name) { return *d.node(n)->ports.port_by_name(name); }

// A document that already fits gives false and stays equal to its copy. With the version set back
// to 1 the result is true, and the document equals the copy again, so nothing but the version
// number has moved.
TEST(Migrate, AMatchingDocumentIsOnlyBumpedFromVersionOne) {
  Document d = Document::create();
  for (std::string_view kind : {"ladder", "crossfade", "cv_steps", "pitch_quantize", "keyboard"}) add_fitting(d, kind);
  const Document before = d;
  EXPECT_FALSE(migrate_document(reg(), d));
  EXPECT_EQ(d, before);
  d.schema_version = 1;
  EXPECT_TRUE(migrate_document(reg(), d));
  EXPECT_EQ(d, before);
}

// The block keeps its node id, its name and its old port, so cables and the poly flag that refer
// to that port id stay valid without being rewritten.
TEST(Migrate, ALegacyPitchInputBecomesAKeyboardKeepingIdsAndCables) {
  Document d = Document::create();
  const NodeId ladder = add_fitting(d, "ladder");
  NodeRecord legacy;
  legacy.kind = "pitch_in";
  legacy.owner = kRootId;
  legacy.name = "old pitch";
  const PortId kept = d.alloc_port_id();
  legacy.ports.entries.push_back({kept, "legacy pitch", PortDir::Output});
  const NodeId id = d.alloc_node_id();
  d.insert_node(id, legacy);
  d.set_poly(kept, true);
  const Edge cable{kept, port_named(d, ladder, "cutoff")};
  d.add_edge(cable);

  EXPECT_TRUE(migrate_document(reg(), d));
  const NodeRecord& k = *d.node(id);
  EXPECT_EQ(k.kind, "keyboard");
  EXPECT_EQ(k.name, "old pitch");
  const ModuleSpec& spec = *reg().get("keyboard");
  // The one extra port is the legacy output, which matches no declared port by name and would take
  // its cable with it if dropped.
  ASSERT_EQ(k.ports.entries.size(), spec.ports.size() + 1);
  for (size_t i = 0; i < spec.ports.size(); ++i) {
    EXPECT_EQ(k.ports.entries[i].name, spec.ports[i].name);
    EXPECT_EQ(k.ports.entries[i].dir, spec.ports[i].dir);
  }
  EXPECT_EQ(k.ports.entries.back().id, kept);  // after the declared ones
  EXPECT_TRUE(d.is_poly(kept));
  EXPECT_EQ(d.edges, std::vector<Edge>{cable});
  EXPECT_TRUE(reg().params_match(spec, k.params));
  // The lookup from port to owner must also hold after the port table was rebuilt.
  EXPECT_EQ(d.port_owner(kept), id);
}

// A quantiser as older builds stored it: scale selector (control 0) and root (control 1) knobs,
// with "scale" and "root" ports.
NodeId legacy_quantizer(Document& d, float selector, float root) {
  NodeRecord q;
  q.kind = "pitch_quantize";
  q.owner = kRootId;
  for (const char* name : {"in", "scale", "root"}) q.ports.entries.push_back({d.alloc_port_id(), name, PortDir::Input});
  q.ports.entries.push_back({d.alloc_port_id(), "out", PortDir::Output});
  q.params = {{ControlId{0}, "scale", selector}, {ControlId{1}, "root", root}};
  const NodeId id = d.alloc_node_id();
  d.insert_node(id, q);
  return id;
}

// Spreads a 12-bit mask into twelve values, bit i giving element i: 0xab5 sets elements 0, 2, 4,
// 5, 7, 9 and 11 to 1 and the rest to 0.
std::vector<float> mask_values(unsigned mask) {
  std::vector<float> v(12);
  for (unsigned i = 0; i < 12; ++i) v[i] = (mask >> i) & 1u ? 1.0f : 0.0f;
  return v;
}

TEST(Migrate, TheQuantisersScaleKnobsBecomeItsScaleArray) {
  struct Case {
    float selector, root;
    unsigned mask;
  };
  // The root rotates the mask. With selector 1 the unrotated mask is 0xab5; root 2.4 rounds to 2
  // and moves each set bit up two places, with 11 wrapping to 1, which gives 0xad6. Root 14 wraps
  // to 2 and gives the same mask, while -3 acts as 0. Selector 0 sets all twelve bits, so its root
  // makes no difference.
  const Case cases[] = {{1.0f, 2.4f, 0xad6}, {9.0f, 0.0f, 0x6b5}, {1.0f, -3.0f, 0xab5}, {1.0f, 14.0f, 0xad6},
                        {0.0f, 5.0f, 0xfff}, {2.5f, 0.0f, 0x9ad}};
  for (const Case& c : cases) {
    Document d = Document::create();
    const NodeId q = legacy_quantizer(d, c.selector, c.root);
    ASSERT_TRUE(migrate_document(reg(), d));
    const NodeRecord& r = *d.node(q);
    // Stops the test before arrays[0] is read from an empty list.
    ASSERT_FALSE(r.arrays.empty());
    EXPECT_EQ(r.arrays[0].name, "scale");
    EXPECT_EQ(r.arrays[0].control, ControlId{0});
    EXPECT_EQ(r.arrays[0].values, mask_values(c.mask)) << c.selector << " " << c.root;
    EXPECT_TRUE(reg().params_match(*reg().get("pitch_quantize"), r.params));
    EXPECT_TRUE(reg().ports_match(*reg().get("pitch_quantize"), r.ports));
  }
}

// The ports and knobs for scale and root disappear, so whatever pointed at them has to go too. The
// cable into "in" and the macro slot on the other block show that nothing unrelated is removed.
TEST(Migrate, TheQuantisersScalePortsLoseTheirCablesAndMacroSlotsAreCleared) {
  Document d = Document::create();
  const NodeId src = add_fitting(d, "crossfade");
  const NodeId q = legacy_quantizer(d, 1.0f, 2.0f);
  const PortId out = port_named(d, src, "out");
  const Edge into_scale{out, port_named(d, q, "scale")};
  const Edge into_root{out, port_named(d, q, "root")};
  const Edge into_in{out, port_named(d, q, "in")};
  d.add_edge(into_scale);
  // The surviving cable is added between the two doomed ones, so removal has to cope with entries
  // on both sides of it.
  d.add_edge(into_in);
  d.add_edge(into_root);
  d.set_macro_slot(0, ParamRef{q, ControlId{1}});
  d.set_macro_slot(3, ParamRef{q, ControlId{0}});
  d.set_macro_slot(5, ParamRef{src, ControlId{0}});
  ASSERT_TRUE(migrate_document(reg(), d));
  EXPECT_EQ(d.edges, std::vector<Edge>{into_in});
  EXPECT_FALSE(d.macros[0]);
  EXPECT_FALSE(d.macros[3]);
  EXPECT_EQ(d.macros[5], (ParamRef{src, ControlId{0}}));
}

TEST(Migrate, AFormerPortNameIsRenamedUnlessTheCurrentNameIsElsewhere) {
  const ModuleSpec& spec = *reg().get("crossfade");
  // Finds the position of "mix" in the declared ports; the renamed port must still be there after
  // migration.
  size_t mix_at = 0;
  while (spec.ports[mix_at].name != "mix") ++mix_at;
  // Both former names lead to the same current one, and the port id stays, so cables on it
  // survive.
  for (const char* former : {"cv", "position"}) {
    Document d = Document::create();
    const NodeId n = add_fitting(d, "crossfade");
    const PortId mix = d.node(n)->ports.entries[mix_at].id;
    d.rename_port(n, mix, former);
    ASSERT_TRUE(migrate_document(reg(), d));
    EXPECT_EQ(d.node(n)->ports.entries[mix_at].name, "mix");
    EXPECT_EQ(d.node(n)->ports.entries[mix_at].id, mix);
  }
  Document d = Document::create();
  const NodeId n = add_fitting(d, "crossfade");
  const PortId mix = d.node(n)->ports.entries[mix_at].id;
  d.rename_port(n, mix, "cv");
  // With "mix" already taken by another port, renaming "cv" would give two ports of one name, so
  // the port table must stay as it is.
  d.add_port(n, d.alloc_port_id(), "mix", PortDir::Input);
  const PortTable before = d.node(n)->ports;
  migrate_document(reg(), d);
  EXPECT_EQ(d.node(n)->ports, before);
}

TEST(Migrate, ALadderResonanceWithinItsCeilingComesDownToOne) {
  // Stored values of 1.2 and 1.25 come down to 1, while 1.3 and 0.9 are kept. The 1.25 case shows
  // that the upper end of the range is included.
  for (auto [stored, expected] : {std::pair{1.2f, 1.0f}, {1.3f, 1.3f}, {0.9f, 0.9f}, {1.25f, 1.0f}}) {
    Document d = Document::create();
    const NodeId n = add_fitting(d, "ladder");
    d.set_param_value(ParamRef{n, ControlId{1}}, stored);
    // The result is not checked, because two of the four cases leave the value alone.
    migrate_document(reg(), d);
    EXPECT_EQ(*d.node(n)->param(ControlId{1}), expected) << stored;
  }
}

// The length comes from the number of stored steps, up to 64: 11 steps give 11, and 100 steps give
// 64.
TEST(Migrate, AStepArrayWithoutItsLengthKnobGetsOneFromItsContent) {
  for (auto [steps, expected] : {std::pair{size_t{11}, 11.0f}, {size_t{100}, 64.0f}}) {
    Document d = Document::create();
    const NodeId n = add_fitting(d, "cv_steps");
    // Control 4 is the length knob; taking it away imitates a block stored before it existed.
    d.remove_param(n, ControlId{4});
    d.set_array_values(ParamRef{n, ControlId{reg().step_arrays("cv_steps")[0]->control}}, std::vector<float>(steps, 0.5f));
    ASSERT_TRUE(migrate_document(reg(), d));
    const NodeRecord& r = *d.node(n);
    EXPECT_EQ(r.param(ControlId{4}), expected) << steps;
    EXPECT_TRUE(reg().params_match(*reg().get("cv_steps"), r.params));
  }
}

TEST(Migrate, RootLevelAudioOutputsGetTheNextFreeRootPorts) {
  Document d = Document::create();
  // Takes the name "out 1" in advance, so numbering has to start from the next free one.
  d.add_port(kRootId, d.alloc_port_id(), "out 1", PortDir::Output);
  const NodeId first = add_fitting(d, "audio_out");
  const NodeId second = add_fitting(d, "audio_out");
  NodeRecord grid;
  grid.kind = "subgrid";
  grid.owner = kRootId;
  const NodeId shell = d.alloc_node_id();
  d.insert_node(shell, grid);
  // This output sits inside the subgrid, not at the top level, so it must get no terminal port.
  const NodeId inner = add_fitting(d, "audio_out", shell);
  ASSERT_TRUE(migrate_document(reg(), d));
  const PortTable& root = d.node(kRootId)->ports;
  ASSERT_TRUE(d.node(first)->terminal_port);
  ASSERT_TRUE(d.node(second)->terminal_port);
  EXPECT_EQ(root.name_of(*d.node(first)->terminal_port), "out 2");
  EXPECT_EQ(root.name_of(*d.node(second)->terminal_port), "out 3");
  // One port was there before and two were added; a third new one would mean the inner output had
  // been counted.
  EXPECT_EQ(root.entries.size(), 3u);
  EXPECT_FALSE(d.node(inner)->terminal_port);
}

TEST(Migrate, SamplesAtControlsWithoutASampleSlotGo) {
  Document d = Document::create();
  const NodeId n = add_fitting(d, "ladder");
  // The ladder has no sample slot at control 7, so the reference can belong to nothing and is
  // removed.
  d.set_sample_ref(ParamRef{n, ControlId{7}}, "kick", SampleRef{"kick", std::nullopt, std::nullopt, 100, 2, 48000});
  ASSERT_TRUE(migrate_document(reg(), d));
  EXPECT_TRUE(d.node(n)->samples.empty());
}

}  // namespace
