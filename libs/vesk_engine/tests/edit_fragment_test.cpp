// Fragments: copies of a selection with their interiors and cables, and the clipboard text.

#include <gtest/gtest.h>

#include "edit_grid_fixture.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/fragment.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_node/registry.hpp"
#include "vesk_nodes/table.hpp"

namespace vesk {
namespace {

using EditFragment = grid::Fixture;

// Copies two of three blocks, then checks positions, ports, cables and the written text. The third
// block feeds the selection from outside, to show that a cable needs both of its ends selected.
TEST_F(EditFragment, ASelectionMovesToTheOriginWithItsCables) {
  const NodeId osc = add_at("sine_osc", Pos{12, 7});
  const NodeId speaker = add_at("audio_out", Pos{16, 9});
  const NodeId outside = add_at("sine_osc", Pos{0, 0});
  ASSERT_TRUE(g.connect_in(kRootId, {osc, "out"}, {speaker, "in"}).has_value());
  ASSERT_TRUE(g.set_edge_amount_in(kRootId, {osc, "out"}, {speaker, "in"}, 0.5f).has_value());
  ASSERT_TRUE(g.connect_in(kRootId, {outside, "out"}, {osc, "fm"}).has_value());

  // Node 99 does not exist. An unknown id in the selection is passed over and takes no number in
  // the copy.
  const Document f = fragment_of(g.doc(), {osc, NodeId{99, 0}, speaker});
  // The root counts as a node too: root, oscillator and output.
  ASSERT_EQ(f.nodes.size(), 3u);
  // Copies are numbered afresh from 1 in the order of the selection, whatever ids they had in the
  // patch.
  const NodeRecord& a = *f.node(NodeId{1, 0});
  const NodeRecord& b = *f.node(NodeId{2, 0});
  EXPECT_EQ(a.kind, "sine_osc");
  EXPECT_EQ(a.pos, (Pos{0, 0}));
  // The selection's top left corner, 12 and 7, is subtracted from each position: 16 - 12 and 9 -
  // 7.
  EXPECT_EQ(b.pos, (Pos{4, 2}));
  // The copied audio_out stands for a port of the fragment's root.
  ASSERT_EQ(f.node(kRootId)->ports.entries.size(), 1u);
  EXPECT_EQ(b.terminal_port, f.node(kRootId)->ports.entries[0].id);
  ASSERT_EQ(f.edges.size(), 1u);  // the cable from the unselected block stays behind
  // The amount is kept beside the cable, so it has to be carried over to the copied edge as well.
  EXPECT_EQ(f.edge_amount(f.edges[0]), 0.5f);

  const std::string text = encode_fragment(f);
  ASSERT_FALSE(text.empty());
  // The text ends in exactly one newline.
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n');
  // A fragment's text leaves out the history and empty names.
  EXPECT_EQ(text.find("\"history\""), std::string::npos);
  EXPECT_EQ(text.find("\"name\": \"\""), std::string::npos);
  EXPECT_EQ(text.rfind("{\n  \"schema_version\": 2,\n  \"nodes\"", 0), 0u) << text;
  EXPECT_NE(text.find("\"macros\": [null, null, null, null, null, null, null, null]"), std::string::npos) << text;
  const size_t order[] = {text.find("\"edges\""), text.find("\"macros\""), text.find("\"node_ids\""),
                          text.find("\"port_ids\""), text.find("\"poly\""), text.find("\"edge_amounts\"")};
  // The keys have a fixed order in the text, and each must come before its successor.
  for (size_t i = 1; i < std::size(order); ++i) EXPECT_LT(order[i - 1], order[i]) << i;
  // The text reads back as the same document.
  auto back = decode_patch_meta(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->document.nodes, f.nodes);
}

// Selecting a subgrid brings its interior along, while a port block picked without its subgrid
// yields nothing but the fragment's root.
TEST_F(EditFragment, ShellsTravelWholeAndTerminalsAloneAreSkipped) {
  auto made = g.apply(EditCommand{cmd::AddNode{ModuleKind{"subgrid"}, Pos{3, 3}}});
  const NodeId shell = made->as<Applied::NewNode>()->id;
  const NodeId inner = add_at("sine_osc", Pos{1, 1}, shell);
  const NodeId term = add_at("port_out", Pos{5, 1}, shell);
  ASSERT_TRUE(g.connect_in(shell, {inner, "out"}, {term, "in"}).has_value());

  EXPECT_EQ(fragment_of(g.doc(), {term}).nodes.size(), 1u);  // only its root

  const Document f = fragment_of(g.doc(), {shell});
  // Root, shell, oscillator and port block. The shell is numbered before its interior, which is
  // why the lookups below use 1, 2 and 3.
  ASSERT_EQ(f.nodes.size(), 4u);
  const NodeRecord& copy = *f.node(NodeId{1, 0});
  EXPECT_EQ(copy.pos, (Pos{0, 0}));
  EXPECT_EQ(f.node(NodeId{2, 0})->pos, (Pos{1, 1}));  // interiors keep their own positions
  // The inner port block must point at the port of the copied shell, not at that of the original.
  EXPECT_EQ(f.node(NodeId{3, 0})->terminal_port, copy.ports.entries.at(0).id);
  EXPECT_EQ(f.edges.size(), 1u);
  // The port belongs to the shell, so the fragment's root gains none.
  EXPECT_TRUE(f.node(kRootId)->ports.entries.empty());

  // Two pastes of one fragment get distinct fresh ids.
  Document host = Document::create();
  // The map names the fragment's root block and where it goes. The result leads from fragment ids
  // to the new ids in the host.
  const auto first = copy_roots(f, {{NodeId{1, 0}, Pos{0, 0}}}, host, kRootId);
  const auto second = copy_roots(f, {{NodeId{1, 0}, Pos{8, 0}}}, host, kRootId);
  EXPECT_NE(first.at(NodeId{1, 0}), second.at(NodeId{1, 0}));
  // The host's own root plus three nodes for each of the two pastes; each paste also brings its
  // one cable.
  EXPECT_EQ(host.nodes.size(), 7u);
  EXPECT_EQ(host.edges.size(), 2u);
}

TEST_F(EditFragment, SavingASubgridGoesThroughThePartStore) {
  // A store in memory: it notes the name and node count it was given and writes no file. Loading
  // always fails with not found.
  struct Shelf : PartStore {
    std::string saved;
    size_t nodes = 0;
    dorvek::Result<StoredPart, LibraryError> load(std::string_view name) override {
      return dorvek::unexpected(LibraryError::not_found(std::string(name)));
    }
    dorvek::Result<std::filesystem::path, LibraryError> save_part(std::string_view name, const Document& doc,
                                                                  const PatchMeta&) override {
      saved = name;
      nodes = doc.nodes.size();
      return std::filesystem::path("/shelf") / name;
    }
  } shelf;
  const NodeId osc = add_at("sine_osc", Pos{1, 1});
  // A plain oscillator has no interior to store, so the call returns an error with the node's id
  // in it.
  auto refused = save_subgrid(shelf, g.doc(), osc, "verb", PatchMeta{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "node NodeId { index: 1, generation: 0 } is not a subgrid — nothing to save");
  auto made = g.apply(EditCommand{cmd::AddNode{ModuleKind{"subgrid"}, Pos{3, 3}}});
  const NodeId shell = made->as<Applied::NewNode>()->id;
  add_at("sine_osc", Pos{1, 1}, shell);
  auto saved = save_subgrid(shelf, g.doc(), shell, "verb", PatchMeta{});
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, std::filesystem::path("/shelf/verb"));
  // The stored document holds a root, the subgrid and its oscillator. The oscillator outside is
  // not part of it.
  EXPECT_EQ(shelf.nodes, 3u);
}

}  // namespace
}  // namespace vesk
