// The document gate, the builders made from checked documents, preset loading and grafting a
// document in as a subgrid.

#include <gtest/gtest.h>

#include <functional>

#include "edit_grid_fixture.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/fragment.hpp"
#include "vesk_engine/edit/load.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk {
namespace {

// Checks that damaged documents are refused with the right message, and that valid ones can be
// opened, loaded over a patch or inserted as a subgrid. A small patch with one subgrid supplies
// the material, and each test damages or replaces copies of it. Successful loads and inserts are
// then checked through the undo history, where each must appear as one entry.
struct EditLoad : grid::Fixture {
  // A shell holding an oscillator wired to a port_out, fed nothing; the root has an audio_out.
  struct Patch {
    NodeId osc, shell, inner, term, speaker;
  };
  // The order of the adds matters, because default names carry a running number: sine_osc 1,
  // audio_out 2, subgrid 3, sine_osc 4 and port_out 5 all appear in expected messages. The inner
  // cable is connected in the shell's scope, where both its ends live.
  Patch patch() {
    Patch p;
    p.osc = add("sine_osc");
    p.speaker = add("audio_out");
    auto shell = g.apply(EditCommand{cmd::AddNode{ModuleKind{"subgrid"}, Pos{5, 5}}});
    p.shell = shell->as<Applied::NewNode>()->id;
    p.inner = add("sine_osc", p.shell);
    p.term = add("port_out", p.shell);
    EXPECT_TRUE(g.apply_in(p.shell, EditCommand{cmd::Connect{out(p.inner), in(p.term)}}).has_value());
    return p;
  }
};

TEST_F(EditLoad, GateRefusalsInOrder) {
  const Patch p = patch();
  // The undamaged patch must pass first, otherwise the refusals below would not prove that the
  // damage caused them.
  ASSERT_EQ(validate_document(reg, g.doc()), std::nullopt);
  using Break = std::function<void(Document&)>;
  struct Case {
    const char* what;
    Break damage;
    std::string text;
  };
  // Each row breaks one thing in a fresh copy of the patch and gives the exact refusal. Rows that
  // move or rewire blocks leave kinds, ports and parameters intact, so the earlier manifest checks
  // do not answer first.
  const Case cases[] = {
      {"version", [](Document& d) { d.schema_version = 3; }, "patch uses schema version 3; this build reads version 2"},
      {"kind",
       [&](Document& d) {
         d.node_mut(p.osc)->kind = "warp_osc";
         d.node_mut(p.osc)->name = "My \"Osc\"";
       },
       "node \"My \\\"Osc\\\"\" has unknown module kind \"warp_osc\""},
      {"ports", [&](Document& d) { d.node_mut(p.osc)->ports.entries.pop_back(); },
       "node \"sine_osc 1\" (sine_osc) has ports that don't match this build's manifest — the patch is stale"},
      {"params", [&](Document& d) { d.node_mut(p.osc)->params.pop_back(); },
       "node \"sine_osc 1\" (sine_osc) has params that don't match this build's manifest — the patch is stale"},
      {"port_in at the root", [&](Document& d) { d.node_mut(p.term)->owner = kRootId; },
       "node \"port_out 5\": boundary terminal outside a subgrid"},
      {"unmapped audio_out", [&](Document& d) { d.node_mut(p.speaker)->terminal_port.reset(); },
       "node \"audio_out 2\": terminal has no exterior port mapping"},
      {"misdirected", [&](Document& d) { d.node_mut(p.shell)->ports.entries[0].dir = PortDir::Input; },
       "node \"port_out 5\": terminal's exterior port is missing or misdirected"},
      {"stray mapping", [&](Document& d) { d.node_mut(p.osc)->terminal_port = d.node(p.speaker)->terminal_port; },
       "node \"sine_osc 1\": only boundary nodes carry an exterior port mapping"},
      {"self-owned shell", [&](Document& d) { d.node_mut(p.shell)->owner = p.shell; },
       "node \"subgrid 3\": ownership cycle — a subgrid contains itself"},
      {"owner gone", [&](Document& d) { d.node_mut(p.inner)->owner = NodeId{40, 0}; },
       "node \"sine_osc 4\": owning graph is no live subgrid"},
      {"unbacked shell port",
       [&](Document& d) { d.node_mut(p.shell)->ports.entries.push_back({PortId{99, 0}, "extra", PortDir::Input}); },
       "node \"subgrid 3\": exterior port not backed by exactly one interior boundary node"},
      {"doubly backed root port",
       [&](Document& d) {
         // The twin copies the speaker's exterior mapping, so two blocks now back the same root
         // port. It gets its own port id, which leaves the shared mapping as the conflict to be
         // found.
         NodeRecord twin = *d.node(p.speaker);
         twin.ports.entries[0].id = PortId{98, 0};
         twin.name = "twin";
         d.insert_node_raw(NodeId{30, 0}, twin);
       },
       "node \"root\": exterior port not backed by exactly one interior boundary node"},
      {"cross scope", [&](Document& d) { d.edges.push_back(Edge{out(p.inner), in(p.speaker)}); },
       "patch has a cable crossing a subgrid boundary"},
      {"dangling", [&](Document& d) { d.edges.push_back(Edge{PortId{77, 0}, in(p.speaker)}); },
       "patch has a cable endpoint that belongs to no node"},
      {"damaged allocator", [&](Document& d) { d.node_ids.free.push_back(p.osc.index); },
       "node id allocator lists index 1 as free while it is in use — the patch is damaged; open an earlier copy of it"},
  };
  for (const Case& c : cases) {
    Document d = g.doc();
    c.damage(d);
    // The damage edits port lists directly, which leaves the owner index out of date. It is
    // rebuilt here from the nodes, so the check meets the intended fault and not a stale index.
    d.port_owners.clear();
    for (const auto& [id, n] : d.nodes)
      for (const PortEntry& e : n.ports.entries) d.port_owners.register_port(e.id, id);
    const auto e = validate_document(reg, d);
    ASSERT_TRUE(e.has_value()) << c.what;
    // Only the closing advice is compared for the damaged allocator, and the loading check below
    // is skipped for it.
    if (c.text.find("allocator") != std::string::npos) {
      EXPECT_NE(e->text().find("the patch is damaged; open an earlier copy of it"), std::string::npos) << e->text();
      continue;
    }
    EXPECT_EQ(e->text(), c.text) << c.what;
    // Migration adds the missing ports and knobs of an earlier build; nothing else is mended.
    const bool mended = std::string_view(c.what) == "ports" || std::string_view(c.what) == "params";
    EXPECT_EQ(GraphBuilder::from_document(reg, d).has_value(), mended) << c.what;
  }
}

TEST_F(EditLoad, DebugFormsNameTheFields) {
  // The debug form prints just the fields that belong to the error's kind; the empty strings do
  // not show up.
  LoadError e{LoadError::Kind::SchemaVersion, 3, 2, {}, {}, {}};
  EXPECT_EQ(e.debug(), "SchemaVersion { found: 3, supported: 2 }");
  e = LoadError{LoadError::Kind::UnknownKind, 0, 0, "Osc", "x", {}};
  EXPECT_EQ(e.debug(), "UnknownKind { node: \"Osc\", kind: \"x\" }");
}

TEST_F(EditLoad, HistoryKeptAsSavedUnlessMigrationChangedSomething) {
  const Patch p = patch();
  // This document is already at the current version, so nothing is migrated and the history must
  // come back with the same labels and position.
  auto loaded = GraphBuilder::from_document_with_history(reg, g.doc(), g.history());
  ASSERT_TRUE(loaded.has_value());
  const GraphBuilder& copy = *loaded;
  EXPECT_EQ(copy.history().undo_labels(), g.history().undo_labels());
  EXPECT_EQ(copy.history_position(), g.history_position());

  Document old = g.doc();
  // The older version number and the missing knob both give the migration something to change,
  // which is what adds an entry.
  old.schema_version = 1;
  old.node_mut(p.osc)->params.pop_back();  // an earlier build's oscillator lacked its last knob
  auto migrated = GraphBuilder::from_document_with_history(reg, old, g.history());
  ASSERT_TRUE(migrated.has_value());
  const auto labels = migrated->history().undo_labels();
  ASSERT_EQ(labels.size(), g.history().undo_labels().size() + 1);
  // Labels are listed newest first, so the migration is at the front and the saved entries follow
  // it.
  EXPECT_EQ(labels.front(), "migrate patch to schema v2");
  EXPECT_EQ(migrated->history().entry(migrated->history_position())->author, Author::by_agent("schema-migrator"));
  // Migration can be undone like any edit, and the nodes go back to their saved state, still
  // without the knob.
  EXPECT_EQ(migrated->undo(), "migrate patch to schema v2");
  EXPECT_EQ(migrated->doc().nodes, old.nodes);
}

TEST_F(EditLoad, LoadPatchReplacesTheContentAsOneEntry) {
  const Patch mine = patch();
  // Fills a macro slot, a scene and a morph end as one entry, so the load has something of each
  // kind to clear.
  g.begin(Author::human(), "setup");
  g.doc_mut().set_macro_slot(0, ParamRef{mine.osc, ControlId{0}});
  g.doc_mut().insert_scene(0, Scene{"verse", {}});
  g.doc_mut().set_morph_end(MorphEnd::A, {MorphValue{ParamRef{mine.osc, ControlId{0}}, 1.0f}});
  g.commit();
  // Taken after the setup entry, so undoing the load must bring back the macro and the scene as
  // well as the blocks.
  const Document before = g.doc();
  const size_t entries = g.history().undo_labels().size();

  // The preset is made in a separate builder, so its node ids have no connection to those in the
  // receiving document.
  GraphBuilder preset{reg};
  const NodeId bass = *preset.add("sine_osc");
  const NodeId speaker = *preset.add("audio_out");
  ASSERT_TRUE(preset.connect_in(kRootId, {bass, "out"}, {speaker, "in"}).has_value());
  preset.begin(Author::human(), "macro");
  preset.doc_mut().set_macro_slot(3, ParamRef{bass, ControlId{1}});
  preset.commit();

  ASSERT_EQ(g.load_patch(preset.doc(), "load preset Bass"), std::nullopt);
  EXPECT_EQ(g.history().undo_labels().size(), entries + 1);
  EXPECT_EQ(g.history().undo_labels().front(), "load preset Bass");
  const Document& d = g.doc();
  std::vector<std::string> kinds;
  NodeId copied_osc;
  // The copied oscillator is found by its kind, because its id in this document cannot be assumed
  // to match the preset's. The macro check below then shows that the binding was moved to the new
  // id.
  for (const auto& [id, n] : d.nodes)
    if (n.owner == kRootId) {
      kinds.push_back(n.kind);
      if (n.kind == "sine_osc") copied_osc = id;
    }
  EXPECT_EQ(kinds, (std::vector<std::string>{"sine_osc", "audio_out"}));
  EXPECT_EQ(d.macros[3], (ParamRef{copied_osc, ControlId{1}}));
  EXPECT_EQ(d.macros[0], std::nullopt);
  EXPECT_TRUE(d.scenes.empty());
  EXPECT_TRUE(d.morph.a.empty());
  // The one root port belongs to the preset's speaker; the port of the replaced speaker must be
  // gone.
  EXPECT_EQ(d.node(kRootId)->ports.entries.size(), 1u);
  EXPECT_EQ(d.edges.size(), 1u);
  EXPECT_EQ(validate_document(reg, d), std::nullopt);

  EXPECT_EQ(g.undo(), "load preset Bass");
  EXPECT_EQ(g.doc().nodes, before.nodes);
  EXPECT_EQ(g.doc().macros, before.macros);
  EXPECT_EQ(g.doc().scenes, before.scenes);

  Document bad = preset.doc();
  // A refused load must leave the document as it was, so the nodes are compared again with the
  // earlier snapshot.
  bad.schema_version = 3;
  EXPECT_EQ(g.load_patch(bad, "bad")->kind, LoadError::Kind::SchemaVersion);
  EXPECT_EQ(g.doc().nodes, before.nodes);
}

TEST_F(EditLoad, InsertingADocumentAsASubgrid) {
  struct Case {
    std::string shell_name;  // empty: two top-level blocks, no shell
    std::string expect;
  };
  // A name in the default form, such as "subgrid 3", gives way to the name passed in, while a
  // chosen name like "Keys" is kept. Loose top-level blocks have no shell of their own, so they
  // get one under the passed name.
  const Case cases[] = {{"subgrid 3", "Pads"}, {"Keys", "Keys"}, {"", "Pads"}};
  for (const Case& c : cases) {
    GraphBuilder part{reg};
    if (c.shell_name.empty()) {
      const NodeId osc = *part.add("sine_osc");
      const NodeId speaker = *part.add("audio_out");
      ASSERT_TRUE(part.connect_in(kRootId, {osc, "out"}, {speaker, "in"}).has_value());
    } else {
      // The shell is inserted between begin and commit, since this call edits within an open
      // entry.
      part.begin(Author::human(), "shell");
      const NodeId shell = part.insert_subgrid_shell(kRootId, c.shell_name, Pos{});
      part.commit();
      ASSERT_TRUE(part.add_in(shell, "sine_osc").has_value());
    }
    GraphBuilder host{reg};
    // The count is taken before the insert, so wrapping, copying and naming must together add a
    // single undo step.
    const size_t entries = host.history().undo_labels().size();
    auto shell = host.insert_document_as_subgrid(kRootId, part.doc(), "Pads", Pos{2, 3});
    ASSERT_TRUE(shell.has_value());
    const NodeRecord& s = *host.doc().node(*shell);
    EXPECT_EQ(s.kind, "subgrid");
    EXPECT_EQ(s.name, c.expect) << c.shell_name;
    EXPECT_EQ(s.pos, (Pos{2, 3}));
    EXPECT_EQ(host.history().undo_labels().size(), entries + 1);
    // The label uses the name passed in even when the shell keeps its own, as in the "Keys" case.
    EXPECT_EQ(host.history().undo_labels().front(), "insert Pads");
    if (c.shell_name.empty()) {
      // The inserted patch's output is the shell's output.
      ASSERT_EQ(s.ports.entries.size(), 1u);
      EXPECT_EQ(s.ports.entries[0].dir, PortDir::Output);
    }
    EXPECT_EQ(validate_document(reg, host.doc()), std::nullopt);
  }
}

}  // namespace
}  // namespace vesk
