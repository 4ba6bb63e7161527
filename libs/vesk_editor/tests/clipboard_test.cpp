// Copy, duplicate and paste: what the selection lifts, the status lines, the landing as one undo
// entry with the copies selected, refused text leaving everything as it was, and fragment text
// carried between two editors over different patches.

#include <gtest/gtest.h>

#include <algorithm>

#include "editor_fixture.hpp"
#include "vesk_format/patch.hpp"

namespace vesk::editor::test {
namespace {

// Lifts blocks out of one document as patch text and lands them in the same or another one,
// checking the document, history, selection, clipboard and status lines. copy_selection turns the
// selection into text and keeps it in the clipboard; duplicate_selection lands copies without
// touching the clipboard; paste_text lands the text given to it. Both landing calls leave the
// copies selected, so a following copy or duplicate works on them. Outcomes are announced in the
// editor's outbox, and the helpers that read it also empty it, so tests drain it before the step
// they measure.
struct Clipboard : ::testing::Test {
  QuietEnv env;
  std::unique_ptr<Editor> e = editor_on(no_folders());

  static NodeId add(Editor& ed, std::string_view kind, Pos at, NodeId scope = kRootId) {
    return *ed.builder.add_node_at(scope, kind, at);
  }
  // Adds to the scope the editor is in, so after enter_subgrid new blocks land inside the shell.
  NodeId add(std::string_view kind, Pos at = {}) { return add(*e, kind, at, e->current_scope()); }
  // Finds the ports named out and in, so it suits kinds that have both; the edge it returns is
  // what a test uses to select the cable or set its amount.
  static Edge wire(Editor& ed, NodeId from, NodeId to, NodeId scope = kRootId) {
    const Document& doc = ed.builder.doc();
    const Edge edge{*doc.port_by_name_and_dir(from, "out", PortDir::Output),
                    *doc.port_by_name_and_dir(to, "in", PortDir::Input)};
    EXPECT_TRUE(ed.builder.apply_in(scope, cmd::Connect{edge.from, edge.to}).has_value());
    return edge;
  }
  Edge wire(NodeId from, NodeId to) { return wire(*e, from, to, e->current_scope()); }
  // Empties the whole outbox and drops what is not a status, so a recompiles() straight after it
  // finds nothing.
  std::vector<std::string> statuses() {
    std::vector<std::string> lines;
    for (const EditorEvent& event : e->take_outbox())
      if (const auto* s = std::get_if<EditorEvent::Status>(&event.value)) lines.push_back(s->text);
    return lines;
  }
  size_t recompiles() {
    size_t n = 0;
    for (const EditorEvent& event : e->take_outbox()) n += std::holds_alternative<EditorEvent::Recompile>(event.value);
    return n;
  }
  void select(std::vector<NodeId> nodes) { e->selection.set_nodes(nodes); }
  // A failed decode is recorded and a new document returned, so the caller's checks go on instead
  // of reading an empty result.
  static Document decoded(const std::string& text) {
    auto patch = decode_patch_meta(text);
    EXPECT_TRUE(patch.has_value());
    return patch ? std::move(patch->document) : Document::create();
  }
  // Counts direct children: blocks inside a subgrid have the subgrid as owner, not the scope
  // around it.
  static size_t owned_by(const Document& doc, NodeId scope) {
    return std::count_if(doc.nodes.begin(), doc.nodes.end(),
                         [&](const auto& entry) { return entry.second.owner == scope; });
  }
};

TEST_F(Clipboard, CopyingOneBlockGivesPatchTextAtTheOrigin) {
  const NodeId a = add("gain", Pos{7, 3});
  select({a});
  const std::optional<std::string> text = e->copy_selection();
  ASSERT_TRUE(text);
  EXPECT_EQ(statuses(), std::vector<std::string>{"copied 1 block"});
  EXPECT_EQ(e->clipboard, text);
  const Document fragment = decoded(*text);
  ASSERT_EQ(fragment.nodes.size(), 2u);  // the root and the copy
  ASSERT_EQ(owned_by(fragment, kRootId), 1u);
  for (const auto& [id, node] : fragment.nodes)
    if (node.owner == kRootId) {
      EXPECT_EQ(node.kind, "gain");
      // Places are relative to the fragment: {7, 3} in the patch becomes {0, 0}.
      EXPECT_EQ(node.pos, (Pos{0, 0}));
    }
}

TEST_F(Clipboard, NothingToLiftSaysWhy) {
  const NodeId a = add("gain", Pos{0, 0}), b = add("gain", Pos{4, 0});
  const Edge cable = wire(a, b);
  struct Case {
    bool with_cable;
    bool duplicate;
    const char* status;
  };
  const Case cases[] = {
      {false, false, "select blocks to copy"},
      {false, true, "select blocks to duplicate"},
      {true, false, "a cable can't be copy'd on its own \u2014 select blocks"},
      {true, true, "a cable can't be duplicate'd on its own \u2014 select blocks"},
  };
  for (const Case& c : cases) {
    e->selection.clear();
    // The cable is held apart from the selected nodes, so this is a selection with a cable and no
    // blocks.
    if (c.with_cable) e->selection.cable = cable;
    const size_t before = e->builder.doc().nodes.size();
    const bool lifted = c.duplicate ? e->duplicate_selection(1, 1).has_value() : e->copy_selection().has_value();
    EXPECT_FALSE(lifted) << c.status;
    EXPECT_EQ(statuses(), std::vector<std::string>{c.status});
    EXPECT_EQ(e->builder.doc().nodes.size(), before);
  }
  EXPECT_FALSE(e->clipboard);
}

TEST_F(Clipboard, TheScopesPortsStayWithTheScope) {
  const NodeId a = add("gain"), b = add("gain", Pos{4, 0});
  select({a, b});
  const std::optional<NodeId> shell = e->containerize_selection();
  ASSERT_TRUE(shell);
  e->enter_subgrid(*shell);
  ASSERT_EQ(e->current_scope(), *shell);
  const NodeId in = add("port_in", Pos{-4, 0}), out = add("port_out", Pos{8, 0});
  // Drains what building the shell queued, so that the next statuses() holds the copy's line
  // alone.
  e->take_outbox();

  select({a, in, b});
  const std::optional<std::string> text = e->copy_selection();
  ASSERT_TRUE(text);
  EXPECT_EQ(statuses(), std::vector<std::string>{"copied 2 blocks \u2014 1 block stayed with the scope"});
  // Both blocks came from inside the shell, yet the fragment holds them directly under its root.
  EXPECT_EQ(owned_by(decoded(*text), kRootId), 2u);

  // With a port as the whole selection nothing is left to lift, so this is a refusal rather than
  // an empty fragment.
  select({out});
  EXPECT_FALSE(e->copy_selection());
  EXPECT_EQ(statuses(), std::vector<std::string>{"a scope's ports stay with the scope \u2014 select blocks to copy"});
  EXPECT_EQ(e->clipboard, text);  // the last copy stays
}

TEST_F(Clipboard, CablesLeavingTheSelectionStayBehindInteriorsCome) {
  const NodeId a = add("gain", Pos{0, 0}), b = add("gain", Pos{4, 0}), c = add("gain", Pos{8, 0});
  wire(a, b);
  wire(b, c);
  const NodeId x = add("gain", Pos{0, 6}), y = add("gain", Pos{4, 6});
  wire(x, y);
  select({x, y});
  const std::optional<NodeId> shell = e->containerize_selection();
  ASSERT_TRUE(shell);
  // c is left out, which cuts b → c; x and y are not named but come along as the shell's contents.
  select({a, b, *shell});
  const std::optional<std::string> text = e->copy_selection();
  ASSERT_TRUE(text);
  const Document fragment = decoded(*text);
  EXPECT_EQ(owned_by(fragment, kRootId), 3u);
  size_t shells = 0, inside = 0;
  for (const auto& [id, node] : fragment.nodes)
    if (node.kind == "subgrid") {
      ++shells;
      inside = owned_by(fragment, id);
    }
  EXPECT_EQ(shells, 1u);
  EXPECT_EQ(inside, 2u);
  // a → b and the shell's own x → y; b → c reached outside.
  EXPECT_EQ(fragment.edges.size(), 2u);
}

TEST_F(Clipboard, DuplicateLandsCopiesAsOneEntryAndSelectsThem) {
  const NodeId a = add("gain", Pos{0, 0}), b = add("gain", Pos{4, 0});
  wire(a, b);
  select({a, b});
  e->take_outbox();
  // Taken after the setup edits, so that the undos below are measured against the duplicates
  // alone.
  const size_t position = e->builder.history_position();

  const auto first = e->duplicate_selection(0, 5);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 2u);
  // Keeps the events themselves since their order is checked: the recompile comes before the
  // status.
  const std::vector<EditorEvent> events = e->take_outbox();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<EditorEvent::Recompile>(events[0].value));
  const auto* status = std::get_if<EditorEvent::Status>(&events[1].value);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text, "duplicated 2 blocks");
  EXPECT_EQ(e->selection.nodes(), *first);
  EXPECT_FALSE(e->selection.cable);
  for (const NodeId id : *first) EXPECT_TRUE(id != a && id != b);
  EXPECT_EQ(e->builder.doc().nodes.size(), 5u);
  EXPECT_EQ(e->builder.doc().edges.size(), 2u);
  EXPECT_EQ(e->builder.doc().node(first->front())->pos, (Pos{0, 5}));
  EXPECT_FALSE(e->clipboard);

  // The second duplicate copies the copies.
  const auto second = e->duplicate_selection(0, 10);
  ASSERT_TRUE(second);
  for (const NodeId id : *second)
    EXPECT_TRUE(std::find(first->begin(), first->end(), id) == first->end() && id != a && id != b);
  EXPECT_EQ(e->builder.doc().nodes.size(), 7u);
  EXPECT_EQ(recompiles(), 1u);  // at most one waits between two drains

  // One undo for each duplicate; a second entry in either would leave the position short of the
  // start.
  e->undo();
  e->undo();
  EXPECT_EQ(e->builder.history_position(), position);
  EXPECT_EQ(e->builder.doc().nodes.size(), 3u);
}

TEST_F(Clipboard, RefusedTextChangesNothing) {
  const NodeId a = add("gain");
  select({a});
  e->take_outbox();
  // A copy by value, to compare with after each refused paste.
  const Document before = e->builder.doc();
  const size_t position = e->builder.history_position();
  // A fragment naming a kind this build lacks.
  std::string foreign = *e->copy_selection();
  e->take_outbox();
  const size_t at = foreign.find("\"gain\"");
  ASSERT_NE(at, std::string::npos);
  // Six characters: the name's four and its two quotes.
  foreign.replace(at, 6, "\"no_such_kind\"");
  // From no text through broken JSON and JSON of the wrong shape to a well-formed patch with an
  // unknown kind.
  for (const std::string& text : {std::string(), std::string("not a patch"), std::string("{\"nodes\": 3}"),
                                  std::string("[1, 2]"), foreign}) {
    const auto pasted = e->paste_text(text, 2, 2);
    ASSERT_FALSE(pasted) << text;
    EXPECT_EQ(statuses(), std::vector<std::string>{"can't paste: " + pasted.error().text()}) << text;
    EXPECT_FALSE(pasted.error().text().empty());
    EXPECT_EQ(e->builder.doc(), before) << text;
    EXPECT_EQ(e->builder.history_position(), position);
    EXPECT_EQ(e->selection.nodes(), std::vector<NodeId>{a});
  }
  // graft hands its error back without queueing a status; the line seen above comes with
  // paste_text.
  const auto grafted = e->graft("{", 0, 0);
  EXPECT_FALSE(grafted);
  EXPECT_TRUE(e->outbox().empty());
}

TEST_F(Clipboard, TextCarriesBlocksBetweenPatches) {
  // The first patch: a cable of amount 0.25, a knob moved, a subgrid with a cable inside.
  const NodeId a = add("gain", Pos{2, 2}), b = add("gain", Pos{6, 2});
  const Edge cable = wire(a, b);
  ASSERT_TRUE(e->builder.apply(cmd::SetEdgeAmount{cable, 0.25f}));
  // The first parameter, whichever it is; its control is kept to find the same knob in the other
  // patch.
  const ParamValue knob = e->builder.doc().node(a)->params.at(0);
  ASSERT_TRUE(e->builder.apply(cmd::SetParam{ParamRef{a, knob.control}, knob.value + 0.5f}));
  const NodeId x = add("gain", Pos{2, 8}), y = add("gain", Pos{6, 8});
  wire(x, y);
  select({x, y});
  const std::optional<NodeId> shell = e->containerize_selection();
  ASSERT_TRUE(shell);
  select({a, b, *shell});
  const std::optional<std::string> text = e->copy_selection();
  ASSERT_TRUE(text);

  // Another editor over another patch.
  std::unique_ptr<Editor> other = editor_on(no_folders());
  const NodeId own = add(*other, "gain", Pos{0, 0});
  const auto landed = other->paste_text(*text, 20, 20);
  ASSERT_TRUE(landed);
  // Top-level blocks alone are listed: the shell counts as one and its two inner blocks are left
  // out.
  EXPECT_EQ(landed->size(), 3u);
  const Document& doc = other->builder.doc();
  EXPECT_TRUE(doc.node(own));
  EXPECT_EQ(doc.nodes.size(), 1u + 1u + 3u + 2u);  // root, own block, three landed, the interior
  EXPECT_EQ(doc.edges.size(), 2u);
  size_t quarter = 0, moved = 0;
  // Adds a bool, so it counts the cables whose amount came across; 0.25 is exact in binary, so ==
  // holds.
  for (const Edge& edge : doc.edges) quarter += doc.edge_amount(edge) == 0.25f;
  for (const NodeId id : *landed) moved += doc.node(id)->param(knob.control) == knob.value + 0.5f;
  EXPECT_EQ(quarter, 1u);
  EXPECT_EQ(moved, 1u);
  EXPECT_EQ(other->selection.nodes(), *landed);

  // And back the other way: copying the landed blocks gives the same fragment.
  const std::optional<std::string> back = other->copy_selection();
  ASSERT_TRUE(back);
  const Document there = decoded(*back), here = decoded(*text);
  EXPECT_EQ(there.nodes.size(), here.nodes.size());
  EXPECT_EQ(there.edges.size(), here.edges.size());
  const size_t nodes_before = e->builder.doc().nodes.size();
  const auto returned = e->paste_text(*back, 30, 30);
  ASSERT_TRUE(returned);
  EXPECT_EQ(e->builder.doc().nodes.size(), nodes_before + 5u);
  // Two cables from the start and two landed with the text.
  EXPECT_EQ(e->builder.doc().edges.size(), 4u);
}

}  // namespace
}  // namespace vesk::editor::test
