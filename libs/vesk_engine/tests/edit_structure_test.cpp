// The structure commands: LoadSubgrid, Paste, Containerize and Inline.

#include <gtest/gtest.h>

#include "edit_grid_fixture.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/fragment.hpp"
#include "vesk_engine/edit/load.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk {
namespace {

using E = ApplyError;

// Commands go to the builder g through ok when they should succeed and through refuse when they
// should fail, so the outcome is checked where the command is issued. Positions, ids and edges are
// then read back from g.doc(), which is the live document: a test that needs the earlier state
// must copy it before the next command.
struct EditStructure : grid::Fixture {
  // Takes a full copy first, because g.doc() would show the state after the command. Only the
  // nodes are compared, not edges or history. If the command succeeds by mistake, the failed
  // expectation is recorded and EmptySelection is returned merely to let the test run on.
  ApplyError refuse(const EditCommand& c, NodeId scope = kRootId) {
    const Document before = g.doc();
    auto r = g.apply_in(scope, c);
    EXPECT_FALSE(r.has_value());
    EXPECT_EQ(g.doc().nodes, before.nodes);
    return r ? E{E::EmptySelection{}} : r.error();
  }
  // A failure is recorded with the error's text, and an Applied::Done takes the place of the
  // missing result so that the helper can still return a value.
  Applied ok(const EditCommand& c, NodeId scope = kRootId) {
    auto r = g.apply_in(scope, c);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
    return r ? *r : Applied{Applied::Done{}};
  }
  // The result must hold a NewNode, as those of AddNode, LoadSubgrid and Containerize do here.
  NodeId shell_of(const Applied& a) { return a.as<Applied::NewNode>()->id; }
};

// The corner is the smallest x and y of the pasted nodes, here (10, 5). Pasting at (0, 0) moves
// the first node to (0, 0) and the second, at (12, 9), to (12 - 10, 9 - 5) = (2, 4).
TEST_F(EditStructure, PasteKeepsOffsetsFromTheCorner) {
  GraphBuilder src{reg};
  const NodeId a = *src.add_node_at(kRootId, "sine_osc", Pos{10, 5});
  const NodeId b = *src.add_node_at(kRootId, "sine_osc", Pos{12, 9});
  ASSERT_TRUE(src.connect_in(kRootId, {a, "out"}, {b, "fm"}).has_value());
  ASSERT_TRUE(src.set_edge_amount_in(kRootId, {a, "out"}, {b, "fm"}, 0.25f).has_value());
  const std::string text = encode_patch_file(src.doc(), History{}, PatchMeta{});

  // One block already stands in the target, so the paste has to add to a document in use. It has
  // no cable, which is why the single edge found later must be the pasted one.
  add_at("sine_osc", Pos{0, 0});
  const Applied pasted = ok(cmd::Paste{text, Pos{0, 0}});
  const auto& ids = pasted.as<Applied::NewNodes>()->ids;
  ASSERT_EQ(ids.size(), 2u);
  // Ids rise in the order of the source nodes, and the two position checks below rely on that.
  EXPECT_LT(ids[0], ids[1]);
  EXPECT_EQ(g.doc().node(ids[0])->pos, (Pos{0, 0}));
  EXPECT_EQ(g.doc().node(ids[1])->pos, (Pos{2, 4}));
  ASSERT_EQ(g.doc().edges.size(), 1u);
  EXPECT_EQ(g.doc().edge_amount(g.doc().edges[0]), 0.25f);
  EXPECT_EQ(g.history().undo_labels().size(), 2u);  // the block, then the paste

  EXPECT_NE(refuse(cmd::Paste{"not json", Pos{}}).as<E::NotAPatch>(), nullptr);
  // A freshly created document holds nothing besides its root, so there is nothing to paste.
  EXPECT_EQ(refuse(cmd::Paste{encode_patch_file(Document::create(), History{}, PatchMeta{}), Pos{}}),
            E{E::EmptySelection{}});
  Document stale = src.doc();
  // The kind is changed on a copy, past the builder's checks. The name is stored separately and
  // stays "sine_osc 1", which is why the message shows the old kind in the name and the new one as
  // unknown.
  stale.node_mut(a)->kind = "warp_osc";
  EXPECT_EQ(refuse(cmd::Paste{encode_patch_file(stale, History{}, PatchMeta{}), Pos{}}),
            E{E::NotAPatch{"node \"sine_osc 1\" has unknown module kind \"warp_osc\""}});
}

TEST_F(EditStructure, APastedPortInBelongsInsideAShell) {
  GraphBuilder src{reg};
  src.begin(Author::human(), "shell");
  const NodeId shell = src.insert_subgrid_shell(kRootId, std::nullopt, Pos{});
  src.commit();
  ASSERT_TRUE(src.add_node_at(shell, "port_in", Pos{}).has_value());
  const std::string text = fragment_text(src.doc(), {shell});
  // Hand-made text with the terminal at the top level, as another program might write it.
  Document flat = src.doc();
  for (auto& [id, n] : flat.nodes)
    if (n.kind == "port_in") {
      n.owner = kRootId;
      // A terminal's exterior port is an entry on the node that owns it, so the entries must move
      // to the root together with the terminal. They are copied before the shell's list is
      // cleared.
      flat.node_mut(kRootId)->ports.entries = flat.node(shell)->ports.entries;
      flat.node_mut(shell)->ports.entries.clear();
    }
  const std::string loose = encode_patch_file(flat, History{}, PatchMeta{});
  EXPECT_EQ(refuse(cmd::Paste{loose, Pos{}}), E{E::TerminalOutsideSubgrid{}});
  const NodeId host = shell_of(ok(cmd::AddNode{ModuleKind{"subgrid"}, Pos{}}));
  // The same text that the root refused is accepted here, because the pasted terminal now has a
  // shell around it.
  ok(cmd::Paste{loose, Pos{}}, host);
  EXPECT_EQ(g.doc().node(host)->ports.entries.size(), 1u);  // the terminal maps a port of its new shell
  EXPECT_EQ(validate_document(reg, g.doc()), std::nullopt);
}

TEST_F(EditStructure, LoadSubgridThroughThePartStore) {
  // A store with at most one part, handed out for whatever name is asked. While part is empty, the
  // name only serves to fill the not-found error.
  struct Shelf : PartStore {
    std::optional<StoredPart> part;
    dorvek::Result<StoredPart, LibraryError> load(std::string_view name) override {
      if (!part) return dorvek::unexpected(LibraryError::not_found(std::string(name)));
      return *part;
    }
    dorvek::Result<std::filesystem::path, LibraryError> save_part(std::string_view, const Document&,
                                                                  const PatchMeta&) override {
      return dorvek::unexpected(LibraryError::io("read-only"));
    }
  };
  EXPECT_EQ(refuse(cmd::LoadSubgrid{SubgridRef{"verb"}, Pos{}}), E{E::Library{"no part store configured"}});
  // The reference is taken before ownership moves to the builder. Moving the unique_ptr does not
  // move the Shelf, so the test can go on changing the part while g holds the store.
  auto owned = std::make_unique<Shelf>();
  Shelf& shelf = *owned;
  g.set_library(std::move(owned));
  EXPECT_EQ(refuse(cmd::LoadSubgrid{SubgridRef{"verb"}, Pos{}}),
            E{E::Library{"no document called \"verb\" on the shelves"}});

  GraphBuilder part{reg};
  ASSERT_TRUE(part.add("sine_osc").has_value());
  shelf.part = StoredPart{part.doc(), History{}, PatchMeta{}};
  // The title differs from the reference "verb" on purpose: the landed shell must take its name
  // from the metadata, not from the name used for the lookup.
  shelf.part->meta.name = "Big Verb";
  EXPECT_EQ(refuse(cmd::LoadSubgrid{SubgridRef{"verb"}, Pos{}}),
            E{E::Library{"subgrid definition holds no subgrid shell"}});
  // The document still has no shell, yet the error is now about the version, so the schema check
  // comes before the search for a shell.
  shelf.part->document.schema_version = 3;
  EXPECT_EQ(refuse(cmd::LoadSubgrid{SubgridRef{"verb"}, Pos{}}),
            E{E::Library{"patch uses schema version 3; this build reads version 2"}});

  part.begin(Author::human(), "shell");
  const NodeId shell = part.insert_subgrid_shell(kRootId, std::nullopt, Pos{});
  part.commit();
  ASSERT_TRUE(part.add_in(shell, "sine_osc").has_value());
  // Replacing the document also replaces the altered schema version, while the title in meta
  // stays.
  shelf.part->document = part.doc();
  const NodeId landed = shell_of(ok(cmd::LoadSubgrid{SubgridRef{"verb"}, Pos{6, 2}}));
  EXPECT_EQ(g.doc().node(landed)->name, "Big Verb");
  EXPECT_EQ(g.doc().node(landed)->pos, (Pos{6, 2}));
  // Root, landed shell and the oscillator inside it. The part's own top-level oscillator is not
  // brought along.
  EXPECT_EQ(g.doc().nodes.size(), 3u);
}

// Containerize and Inline are checked as a round trip: positions, ports, cables and amounts must
// come back, though not the order of the cables.
TEST_F(EditStructure, ContainerizeReroutesInPlaceAndInlineRestores) {
  const NodeId osc = add_at("sine_osc", Pos{0, 0});
  ASSERT_TRUE(g.apply(cmd::Rename{osc, "Lead Osc"}).has_value());
  const NodeId a = add_at("sine_osc", Pos{10, 2});
  const NodeId b = add_at("svf", Pos{14, 6});
  const NodeId speaker = add_at("audio_out", Pos{20, 4});
  ok(cmd::Connect{out(osc), in(a, "fm")});
  ok(cmd::Connect{out(osc), in(b)});
  ok(cmd::Connect{out(osc), in(b, "cutoff")});
  ok(cmd::SetEdgeAmount{Edge{out(osc), in(b, "cutoff")}, 0.5f});
  ok(cmd::Connect{out(b, "lp"), in(speaker)});
  const Document before = g.doc();
  const std::vector<Edge> edges_before = before.edges;
  const size_t entries = g.history().undo_labels().size();

  // The selection is unordered and names a twice. Each node counts once for the centre: x is 44 /
  // 3, about 14.67, where counting a twice would give 54 / 4 = 13.5.
  const NodeId shell = shell_of(ok(cmd::Containerize{{b, speaker, a, a}, std::nullopt}));
  const Document& d = g.doc();
  // Copied, since d follows the live document and the shell is gone after Inline.
  const Pos s = d.node(shell)->pos;
  EXPECT_FLOAT_EQ(s.x, (10.0f + 14.0f + 20.0f) / 3.0f);
  EXPECT_FLOAT_EQ(s.y, 4.0f);
  std::vector<NodeId> terms;
  for (const auto& [id, n] : d.nodes)
    if (n.owner == shell && n.kind == "port_in") terms.push_back(id);
  // Three cables cross the boundary but share one source port, so they share one terminal.
  ASSERT_EQ(terms.size(), 1u);
  const NodeRecord& t = *d.node(terms[0]);
  EXPECT_EQ(t.name, "Lead_Osc_out");
  // Positions inside are relative to the shell. The leftmost node, a, stands at 10 - s.x, and the
  // terminal goes 4 further left.
  EXPECT_FLOAT_EQ(t.pos.x, 10.0f - s.x - 4.0f);
  EXPECT_FLOAT_EQ(t.pos.y, 2.0f - s.y);
  // Three cables rerouted in their old places with their amounts, one new cable at the end.
  const PortId t_out = t.ports.entries[0].id;
  EXPECT_EQ(d.edges[0], (Edge{t_out, in(a, "fm")}));
  EXPECT_EQ(d.edges[1], (Edge{t_out, in(b)}));
  EXPECT_EQ(d.edges[2], (Edge{t_out, in(b, "cutoff")}));
  EXPECT_EQ(d.edge_amount(d.edges[2]), 0.5f);
  EXPECT_EQ(d.edges.back().from, out(osc));
  EXPECT_EQ(d.edges.back().to, *d.node(shell)->ports.port_by_name("Lead_Osc_out"));
  // The audio_out moved in; a twin at the shell + (4, 0) keeps the root's port, fed by the shell.
  NodeId twin;
  for (const auto& [id, n] : d.nodes)
    if (n.owner == kRootId && n.kind == "audio_out") twin = id;
  EXPECT_EQ(d.node(twin)->pos, (Pos{s.x + 4.0f, s.y}));
  // The root's exterior port keeps its identity through the twin, although the original audio_out
  // now sits inside the shell.
  EXPECT_EQ(d.node(twin)->terminal_port, before.node(speaker)->terminal_port);
  EXPECT_EQ(d.node(speaker)->owner, shell);
  EXPECT_EQ(validate_document(reg, d), std::nullopt);
  EXPECT_EQ(g.history().undo_labels().size(), entries + 1);

  ok(cmd::Inline{shell});
  const Document& back = g.doc();
  EXPECT_EQ(back.nodes.size(), before.nodes.size());
  for (NodeId id : {a, b, speaker}) {
    EXPECT_EQ(back.node(id)->owner, kRootId);
    // Subtracting and adding back a centre such as 44 / 3 is inexact in float, hence the
    // tolerance.
    EXPECT_NEAR(back.node(id)->pos.x, before.node(id)->pos.x, 1e-5);
    EXPECT_NEAR(back.node(id)->pos.y, before.node(id)->pos.y, 1e-5);
  }
  EXPECT_EQ(back.node(speaker)->terminal_port, before.node(speaker)->terminal_port);
  // Inline may leave the cables in another order, so both lists are sorted before they are
  // compared.
  std::vector<Edge> sorted_back = back.edges, sorted_before = edges_before;
  std::sort(sorted_back.begin(), sorted_back.end());
  std::sort(sorted_before.begin(), sorted_before.end());
  EXPECT_EQ(sorted_back, sorted_before);
  EXPECT_EQ(back.edge_amount(Edge{out(osc), in(b, "cutoff")}), 0.5f);
  EXPECT_EQ(validate_document(reg, back), std::nullopt);
}

TEST_F(EditStructure, BoundaryTerminalsStandBesideTheSelection) {
  const NodeId lfo = add_at("sine_osc", Pos{-10, 0});
  const NodeId osc = add_at("sine_osc", Pos{-10, 8});
  const NodeId left = add_at("sine_osc", Pos{2, 1});
  const NodeId right = add_at("svf", Pos{6, 5});
  const NodeId after = add_at("svf", Pos{20, 0});
  ok(cmd::Connect{out(lfo), in(left, "fm")});
  ok(cmd::Connect{out(osc), in(right)});
  ok(cmd::Connect{out(right, "lp"), in(after)});
  // With the shell placed at (0, 0), positions inside equal the old ones and the expected numbers
  // can be read off directly: 2 - 4 = -2 on the left, 6 + 4 = 10 on the right.
  const NodeId shell = shell_of(ok(cmd::Containerize{{left, right}, Pos{0, 0}}));
  std::vector<Pos> ins;
  std::vector<Pos> outs;
  for (const auto& [id, n] : g.doc().nodes) {
    if (n.owner != shell) continue;
    if (n.kind == "port_in") ins.push_back(n.pos);
    if (n.kind == "port_out") outs.push_back(n.pos);
  }
  EXPECT_EQ(ins, (std::vector<Pos>{{-2, 1}, {-2, 4}}));  // 4 left of the leftmost, 3 apart from the top row
  EXPECT_EQ(outs, (std::vector<Pos>{{10, 1}}));          // 4 right of the rightmost
  EXPECT_EQ(validate_document(reg, g.doc()), std::nullopt);
}

TEST_F(EditStructure, ContainerizeAndInlineRefusals) {
  const NodeId osc = add_at("sine_osc", Pos{});
  EXPECT_EQ(refuse(cmd::Containerize{{}, std::nullopt}), E{E::EmptySelection{}});
  // One bad member refuses the whole selection, even though osc alone would be valid.
  EXPECT_NE(refuse(cmd::Containerize{{osc, kRootId}, std::nullopt}).as<E::RootIsImmutable>(), nullptr);
  const NodeId gone{9, 0};
  EXPECT_EQ(refuse(cmd::Containerize{{gone}, std::nullopt}), E{E::UnknownNode{gone}});
  EXPECT_EQ(refuse(cmd::Inline{osc}), E{E::NotASubgrid{osc}});
  const NodeId outer = shell_of(ok(cmd::AddNode{ModuleKind{"subgrid"}, Pos{}}));
  const NodeId inner = shell_of(ok(cmd::AddNode{ModuleKind{"subgrid"}, Pos{}}, outer));
  // The command runs in the root scope, while inner belongs to outer. A node must be a direct
  // child of the scope to be inlined or containerized.
  EXPECT_EQ(refuse(cmd::Inline{inner}), E{E::OutOfScope{inner}});
  EXPECT_EQ(refuse(cmd::Containerize{{inner}, std::nullopt}), E{E::OutOfScope{inner}});
}

TEST_F(EditStructure, NamesOfBoundaryPorts) {
  struct Case {
    std::string block;
    std::string expect;
  };
  // "***" has no character that a port name can keep, so the block part drops out together with
  // its underscore and the bare port name "out" remains.
  for (const Case& c : {Case{"Lead Osc", "Lead_Osc_out"}, Case{"***", "out"}}) {
    GraphBuilder b{reg};
    const NodeId src = *b.add_node_at(kRootId, "sine_osc", Pos{});
    const NodeId dst = *b.add_node_at(kRootId, "sine_osc", Pos{4, 0});
    ASSERT_TRUE(b.apply(cmd::Rename{src, c.block}).has_value());
    ASSERT_TRUE(b.connect_in(kRootId, {src, "out"}, {dst, "fm"}).has_value());
    auto made = b.apply(cmd::Containerize{{dst}, Pos{4, 0}});
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(b.doc().node(made->as<Applied::NewNode>()->id)->ports.entries.at(0).name, c.expect);
  }
}

}  // namespace
}  // namespace vesk
