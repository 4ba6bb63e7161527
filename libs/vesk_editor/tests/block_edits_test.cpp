// The editor's commands on blocks: groups as one undo entry, moves, mutes against the session
// overlay, names and colours, replacing the document; delete with healing, tail sizes, retypes,
// subgrids in and out, and the pattern bank commands in their block's own grid.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "editor_fixture.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_engine/compile/driver.hpp"

namespace vesk::editor::test {
namespace {

// Each of these tests drives one editor through its commands, then reads back the document, the
// undo history and the outbox of events. The helpers build blocks and cables straight on the
// builder, so setup does not pass through the commands under test. Reading the outbox empties it,
// which is why some tests call events() merely to drop what an earlier step queued. A test that
// needs another registry or a home folder replaces the editor before it adds its blocks.
struct BlockEdits : ::testing::Test {
  QuietEnv env;
  std::unique_ptr<Editor> e = editor_on(no_folders());

  // The block lands in the scope the editor currently shows, and the kind has to be one the
  // registry knows, since the result is dereferenced at once. A name is given by a second command
  // after the add, so tests read position() only once their blocks are in place.
  NodeId add(std::string_view kind, Pos at = {}, std::string_view name = {}) {
    const NodeId id = *e->builder.add_node_at(e->current_scope(), kind, at);
    if (!name.empty()) {
      EXPECT_TRUE(e->builder.apply(cmd::Rename{id, std::string(name)}).has_value());
    }
    return id;
  }
  // The direction is part of the lookup, so an input and an output may share a name. A miss is
  // recorded as a failure and yields a default id, letting the test run on to its next check.
  PortId port(NodeId node, std::string_view name, PortDir dir) const {
    const auto p = e->builder.doc().port_by_name_and_dir(node, name, dir);
    EXPECT_TRUE(p.has_value()) << name;
    return p.value_or(PortId{});
  }
  // Connects in the current scope and hands the edge back, so that a test can also select the
  // cable. Blocks whose ports are not called "out" and "in" need the names passed.
  Edge wire(NodeId from, NodeId to, std::string_view out = "out", std::string_view in = "in") {
    const Edge edge{port(from, out, PortDir::Output), port(to, in, PortDir::Input)};
    EXPECT_TRUE(e->builder.apply_in(e->current_scope(), cmd::Connect{edge.from, edge.to}).has_value());
    return edge;
  }
  // Compares the owners of the two ports and not the ports themselves: one cable from the first
  // block to the second is enough, whichever sockets it uses. The reverse direction does not
  // count.
  bool cabled(NodeId from, NodeId to) const {
    const Document& doc = e->builder.doc();
    for (const Edge& edge : doc.edges)
      if (doc.port_owner(edge.from) == from && doc.port_owner(edge.to) == to) return true;
    return false;
  }
  const NodeRecord* node(NodeId id) const { return e->builder.doc().node(id); }
  // Reads the entry at the current position and not the newest one, so after an undo it names the
  // entry that is now on top. With no entry there it gives an empty string.
  std::string last_label() const {
    const TransactionRecord* entry = e->builder.history().entry(e->builder.history_position());
    return entry ? entry->label : std::string();
  }
  // Taken before and after a command, an equal value shows that a refusal left no undo entry
  // behind.
  size_t position() const { return e->builder.history_position(); }
  // Drains the outbox: a second call sees just what was queued since the first.
  std::vector<EditorEvent> events() { return e->take_outbox(); }
  // Also drains the whole outbox and throws away the events that are not statuses. A test that
  // wants to count recompiles for the same step has to call events() instead.
  std::vector<std::string> statuses() {
    std::vector<std::string> lines;
    for (const EditorEvent& event : e->take_outbox())
      if (const auto* s = std::get_if<EditorEvent::Status>(&event.value)) lines.push_back(s->text);
    return lines;
  }
  template <class E>
  static size_t count_of(const std::vector<EditorEvent>& events) {
    size_t n = 0;
    // The bool from holds_alternative adds 0 or 1.
    for (const EditorEvent& event : events) n += std::holds_alternative<E>(event.value);
    return n;
  }
  // Sets the selection directly and looks nothing up, so a test can put in an id the patch lacks.
  void select(std::vector<NodeId> nodes) { e->selection.set_nodes(nodes); }
};

// ---- Groups and moves ----

TEST_F(BlockEdits, AGroupIsAllOrNothing) {
  const NodeId a = add("gain", Pos{1, 1});
  const size_t before = position();
  // An empty group counts as not applied, and it must not leave an empty entry to undo.
  EXPECT_FALSE(e->apply_group(kRootId, "nothing", {}));
  EXPECT_EQ(position(), before);
  // The second command names a block the patch lacks: the first move goes back too, silently.
  EXPECT_FALSE(e->apply_group(kRootId, "two moves",
                              {cmd::SetPosition{a, Pos{5, 5}}, cmd::SetPosition{NodeId{99, 0}, Pos{1, 1}}}));
  EXPECT_EQ(node(a)->pos, (Pos{1, 1}));
  EXPECT_EQ(position(), before);
  EXPECT_TRUE(e->outbox().empty());
  EXPECT_TRUE(e->apply_group(kRootId, "one move", {cmd::SetPosition{a, Pos{5, 5}}}));
  EXPECT_EQ(last_label(), "one move");
}

TEST_F(BlockEdits, ADroppedBlockCarriesItsSelection) {
  // The drop gives the cell for b alone; the others follow by the same shift. From (4, 0) to (6,
  // 1) that is (+2, +1), so a goes from (0, 0) to (2, 1) and c from (8, 3) to (10, 4).
  const NodeId a = add("gain", Pos{0, 0}), b = add("gain", Pos{4, 0}), c = add("gain", Pos{8, 3});
  const NodeId lone = add("gain", Pos{0, 9});
  select({a, b, c});
  const size_t before = position();
  EXPECT_FALSE(e->drop_block(b, 4, 0));  // its own cell
  EXPECT_EQ(position(), before);

  ASSERT_TRUE(e->drop_block(b, 6, 1));
  EXPECT_EQ(last_label(), "move 3 blocks");
  EXPECT_EQ(node(a)->pos, (Pos{2, 1}));
  EXPECT_EQ(node(b)->pos, (Pos{6, 1}));
  EXPECT_EQ(node(c)->pos, (Pos{10, 4}));

  // The dragged block is outside the selection, so it moves by itself. The three selected blocks
  // stay put, as the check on a shows.
  ASSERT_TRUE(e->drop_block(lone, 1, 9));
  EXPECT_EQ(last_label(), "move 1 block");
  EXPECT_EQ(node(lone)->pos, (Pos{1, 9}));
  EXPECT_EQ(node(a)->pos, (Pos{2, 1}));
  // One undo takes the group back whole.
  ASSERT_TRUE(e->builder.undo());
  // The first undo took back the move of the lone block; this one takes back the move of three.
  ASSERT_TRUE(e->builder.undo());
  EXPECT_EQ(node(c)->pos, (Pos{8, 3}));
}

TEST_F(BlockEdits, NudgeMovesTheSelectionByWholeCells) {
  const NodeId a = add("gain", Pos{3, 3}), b = add("gain", Pos{6, 3});
  EXPECT_FALSE(e->nudge_selection(1, 0));  // nothing selected
  select({a, b});
  // A step of zero is refused even with blocks selected, so it cannot fill the history with moves
  // that change nothing.
  EXPECT_FALSE(e->nudge_selection(0, 0));
  ASSERT_TRUE(e->nudge_selection(-1, 0));
  // The label carries the signed step as well as the count.
  EXPECT_EQ(last_label(), "nudge 2 blocks by (-1, 0)");
  EXPECT_EQ(node(a)->pos, (Pos{2, 3}));
  EXPECT_EQ(node(b)->pos, (Pos{5, 3}));
}

// ---- Mutes ----

TEST_F(BlockEdits, MutesAreOneEntryLaunchedAtTheReachableGrid) {
  const NodeId a = add("gain", {}, "drums"), b = add("gain", {}, "bass");
  // The grid asked for stays at one bar for the whole test. What changes is transport_playing, and
  // with it the grid the launches really carry.
  e->launch_quantize = LaunchQuantize::bars(1);
  // The overlay holds a value that disagrees with the mute about to be made. The command has to
  // erase it, or later reads would still take the block for playing.
  e->session_mutes[a] = false;

  // Transport stopped: the bar cannot be reached, so the launch is immediate.
  const NodeId one[] = {a};
  e->mute_nodes(one, true);
  EXPECT_EQ(last_label(), "mute");
  EXPECT_TRUE(node(a)->muted);
  EXPECT_FALSE(e->session_mutes.contains(a));
  std::vector<EditorEvent> out = events();
  ASSERT_EQ(out.size(), 2u);
  // The launches come first in the outbox, and a single status closes the command.
  EXPECT_EQ(std::get<EditorEvent::LaunchMute>(out[0].value),
            (EditorEvent::LaunchMute{LaunchQuantize::immediate(), a, true}));
  EXPECT_EQ(std::get<EditorEvent::Status>(out[1].value).text, "muted drums");

  // Playing: on the bar. A block the patch lacks is skipped; the others still mute together.
  e->transport_playing = true;
  // The ids are handled in the order given, so b launches before a. The label counts the three ids
  // passed in, while the status counts the two blocks that were found.
  const NodeId three[] = {b, NodeId{99, 0}, a};
  e->mute_nodes(three, false);
  EXPECT_EQ(last_label(), "unmute 3 blocks");
  EXPECT_FALSE(node(a)->muted);
  out = events();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(std::get<EditorEvent::LaunchMute>(out[0].value), (EditorEvent::LaunchMute{LaunchQuantize::bars(1), b, false}));
  EXPECT_EQ(std::get<EditorEvent::LaunchMute>(out[1].value), (EditorEvent::LaunchMute{LaunchQuantize::bars(1), a, false}));
  EXPECT_EQ(std::get<EditorEvent::Status>(out[2].value).text, "2 blocks come back on the next bar");
}

TEST_F(BlockEdits, ToggleReadsTheSessionOverlayFirst) {
  const NodeId a = add("gain"), b = add("gain"), c = add("gain");
  e->toggle_mute_selection();
  // With nothing selected the toggle answers with a hint.
  EXPECT_EQ(statuses(), std::vector<std::string>{"select a block to mute"});

  ASSERT_TRUE(e->builder.apply(cmd::SetMuted{b, true}));
  ASSERT_TRUE(e->builder.apply(cmd::SetMuted{c, true}));
  // The document still has this block unmuted. Read from the document alone, one of the three
  // would be playing and the toggle would mute them all; read through the overlay, all three are
  // muted and so the toggle unmutes.
  e->session_mutes[a] = true;  // muted by a launch only
  select({a, b, c});
  e->toggle_mute_selection();
  EXPECT_EQ(last_label(), "unmute 3 blocks");
  for (const NodeId id : {a, b, c}) EXPECT_FALSE(node(id)->muted);
  // The overlay entry goes with the toggle, leaving the document as the one source for the next
  // read.
  EXPECT_TRUE(e->session_mutes.empty());

  // One of them playing: the toggle mutes all.
  events();
  e->toggle_mute_selection();
  EXPECT_EQ(last_label(), "mute 3 blocks");
  for (const NodeId id : {a, b, c}) EXPECT_TRUE(node(id)->muted);
}

// ---- Names and colours ----

TEST_F(BlockEdits, RenameTrimsAndRefusesBlankNames) {
  const NodeId a = add("saw_osc", {}, "osc");
  // Spaces and tabs are stripped at both ends before the name is stored, and the undo label shows
  // the trimmed form.
  e->rename_node(a, "  bass \t");
  EXPECT_EQ(node(a)->name, "bass");
  EXPECT_EQ(last_label(), "rename osc \u2192 bass");

  const size_t before = position();
  // Three renames that must change nothing: a blank name, which gets a status, the name the block
  // already has, and a block that does not exist. The position check below covers them together.
  e->rename_node(a, "   ");
  EXPECT_EQ(statuses(), std::vector<std::string>{"a block needs a name"});
  e->rename_node(a, "bass");
  e->rename_node(NodeId{99, 0}, "x");
  EXPECT_EQ(position(), before);
  EXPECT_EQ(node(a)->name, "bass");
  EXPECT_EQ(Editor::node_label(e->builder.doc(), a), "bass");
  // A block that is gone has no name to show, so the label falls back to the two numbers of its
  // id.
  EXPECT_EQ(Editor::node_label(e->builder.doc(), NodeId{7, 0}), "7:0");
}

TEST_F(BlockEdits, RecolourCountsBlocksAlreadyThatColour) {
  const Color red{200, 40, 40};
  const NodeId a = add("gain"), b = add("gain");
  ASSERT_TRUE(e->builder.apply(cmd::SetColor{a, red}));
  // The label counts a, which already has the colour, and b, but not the id the patch lacks. That
  // gives 2 from a selection of 3.
  select({a, b, NodeId{99, 0}});
  ASSERT_TRUE(e->recolor_selection(red));
  EXPECT_EQ(last_label(), "recolour 2 blocks");
  EXPECT_EQ(node(b)->color, red);
}

// ---- Replacing the document ----

TEST_F(BlockEdits, SetDocumentStartsTheViewAfresh) {
  Scratch scratch;
  // This test needs an editor with a home folder, since it checks the user library at the end.
  e = editor_on(home_at(scratch.path));
  const NodeId a = add("gain", Pos{2, 2});
  select({a});
  // From here each piece of view and session state gets a value other than its starting one, so
  // the checks after the replacement show that it was really reset.
  e->session_mutes[a] = true;
  e->session_patterns[a] = 1;
  e->pending_patterns[a] = 2;
  e->scope_path = {a};
  e->pan = {40.0f, -12.0f};
  e->zoom = 2.0f;

  // A patch written without positions: every block at (0, 0).
  GraphBuilder incoming(nodes::shared_registry());
  // The order matters for the undo further down: the gain is added last, so it is the edit that
  // one undo takes back.
  const NodeId osc = *incoming.add_node_at(kRootId, "saw_osc", Pos{});
  const NodeId gain = *incoming.add_node_at(kRootId, "gain", Pos{});
  // The position and label are read before the builder is moved into the editor, because the local
  // one must not be relied on afterwards.
  const size_t opened_at = incoming.history_position();
  const std::string opened_label = incoming.history().entry(opened_at)->label;
  e->set_document(std::move(incoming));

  EXPECT_TRUE(e->session_mutes.empty());
  EXPECT_TRUE(e->session_patterns.empty());
  EXPECT_TRUE(e->pending_patterns.empty());
  EXPECT_TRUE(e->selection.empty());
  EXPECT_TRUE(e->scope_path.empty());
  EXPECT_EQ(e->pan, (std::pair{0.0f, 0.0f}));
  EXPECT_EQ(e->zoom, 1.0f);
  EXPECT_TRUE(e->frame_pending);  // fitted once the canvas gives its viewport
  // Both blocks came in on the same cell, so differing positions prove that the layout ran.
  EXPECT_FALSE(node(osc)->pos == node(gain)->pos);
  // The layout is part of the opening: no undo entry, the history where the patch brought it.
  EXPECT_EQ(position(), opened_at);
  EXPECT_EQ(last_label(), opened_label);
  const Pos osc_placed = node(osc)->pos;
  ASSERT_TRUE(e->builder.undo().has_value());
  EXPECT_EQ(node(gain), nullptr) << "one undo takes back the patch's own last edit";
  EXPECT_TRUE(node(osc)->pos == osc_placed) << "not the layout: the block stays where it was laid out";
  ASSERT_TRUE(e->user_library.has_value());
  // The new builder was made from the registry alone, and the editor has to see that it ends up
  // with a library.
  EXPECT_NE(e->builder.library(), nullptr);

  // A placed patch stays where it is.
  EXPECT_FALSE(e->layout_if_unpositioned());
}

// ---- Delete ----

TEST_F(BlockEdits, DeleteKeepsTheOnlyTopLevelOutput) {
  // The output sits between two plain blocks in the selection, so keeping it must not stop the
  // deletion of the block after it.
  const NodeId out = add("audio_out"), a = add("gain"), b = add("gain");
  select({a, out, b});
  e->delete_selected();
  EXPECT_TRUE(e->selection.empty());
  EXPECT_EQ(node(a), nullptr);
  EXPECT_EQ(node(b), nullptr);
  ASSERT_NE(node(out), nullptr);
  // The label counts the selection, kept output included: 3, although two blocks went.
  EXPECT_EQ(last_label(), "delete 3 blocks");
  const std::vector<EditorEvent> out_events = events();
  EXPECT_EQ(count_of<EditorEvent::Recompile>(out_events), 1u);
  ASSERT_EQ(count_of<EditorEvent::Status>(out_events), 1u);

  // Alone in the selection, nothing goes: no recompile.
  select({out});
  e->delete_selected();
  ASSERT_NE(node(out), nullptr);
  // The counts above drained the outbox, so this looks at the second delete alone.
  EXPECT_EQ(count_of<EditorEvent::Recompile>(events()), 0u);

  // With a second output at the top, it goes.
  add("audio_out");
  select({out});
  e->delete_selected();
  EXPECT_EQ(node(out), nullptr);
}

TEST_F(BlockEdits, DeletingACableDisconnectsItAlone) {
  const NodeId a = add("gain"), b = add("gain");
  const Edge cable = wire(a, b);
  // A selected cable is what delete_selected removes here; the blocks at its ends stay.
  e->selection.cable = cable;
  e->delete_selected();
  EXPECT_TRUE(e->builder.doc().edges.empty());
  EXPECT_EQ(last_label(), "disconnect");
  EXPECT_NE(node(a), nullptr);
  EXPECT_EQ(count_of<EditorEvent::Recompile>(events()), 1u);
  // The selection must let go of the edge, which no longer exists in the document.
  EXPECT_FALSE(e->selection.cable.has_value());
}

TEST_F(BlockEdits, DeleteHealsOverAndStillCompiles) {
  // osc feeds the gain and the output directly; deleting the gain heals osc → out, which
  // already exists: that connection is skipped and the rest stands.
  const NodeId osc = add("saw_osc"), gain = add("gain"), out = add("audio_out"), spare = add("gain");
  // The gain has one source, osc, and two targets, out and spare. Healing therefore tries osc to
  // out and osc to spare, and just the second is new.
  wire(osc, gain);
  wire(gain, out);
  wire(osc, out);
  wire(gain, spare);
  select({gain});
  e->delete_selected();
  EXPECT_EQ(node(gain), nullptr);
  EXPECT_TRUE(cabled(osc, out));
  EXPECT_TRUE(cabled(osc, spare));
  // Four cables, less the three that touched the gain, plus the one healed to the spare block.
  EXPECT_EQ(e->builder.doc().edges.size(), 2u);
  // The skipped duplicate is no failure worth telling, so the user sees no status.
  EXPECT_EQ(count_of<EditorEvent::Status>(events()), 0u);
  const auto plan = compile::compile(e->builder.doc(), *e->registry, compile::CompileOptions{});
  // The error text is read only when there is no plan, since error() has no valid value on
  // success.
  EXPECT_TRUE(plan.has_value()) << (plan ? std::string() : plan.error().text());
  // One entry, undone whole.
  ASSERT_TRUE(e->builder.undo());
  EXPECT_NE(node(gain), nullptr);
  // All four cables are back after one undo, so the delete and its healing share an entry.
  EXPECT_EQ(e->builder.doc().edges.size(), 4u);
}

// ---- Tails, retypes, subgrids ----

TEST_F(BlockEdits, ArityNamesTheTail) {
  const NodeId mix = add("mixer", {}, "mix");
  e->set_node_arity(mix, 3);
  EXPECT_EQ(last_label(), "mix \u2014 3 ins");
  EXPECT_EQ(statuses(), std::vector<std::string>{"mix has 3 ins"});
  const size_t before = position();
  e->set_node_arity(mix, 1);  // below the mixer's two
  const std::vector<std::string> lines = statuses();
  ASSERT_EQ(lines.size(), 1u);
  // Only the start of the message is fixed here; the reason that follows may be worded freely.
  EXPECT_EQ(lines[0].rfind("can't resize mix: ", 0), 0u) << lines[0];
  EXPECT_EQ(position(), before);

  // The gain has no tail that can grow, so the refusal reads like the one for a count out of
  // range. Using at(0) makes a missing status throw instead of reading past the end.
  const NodeId gain = add("gain", {}, "amp");
  e->set_node_arity(gain, 3);
  EXPECT_EQ(statuses().at(0).rfind("can't resize amp: ", 0), 0u);
}

// A tail of plain sockets, one or more: the noun is the tail's own name.
constexpr std::array<PortSpec, 1> kTapPorts = {PortSpec{.name = "out", .dir = PortDir::Output}};
constexpr ModuleSpec kTaps{.id = "t_taps", .ports = kTapPorts, .primary_out = "out"};
// The minimum of one is what lets the test reach the singular; the mixer's tail stops at two.
const VariadicSpec kTapTail{.base = "socket", .min_count = 1, .max_count = 4, .dir = PortDir::Input};

TEST_F(BlockEdits, ArityCountsTheNounOnce) {
  Registry reg;
  reg.register_with_arrays(kTaps);
  // The tail is registered on its own, after the kind it belongs to.
  reg.register_variadic(kTaps, kTapTail);
  e = std::make_unique<Editor>(GraphBuilder(reg), reg, no_folders());
  const NodeId mix = add("t_taps", {}, "mix");
  e->set_node_arity(mix, 3);
  EXPECT_EQ(last_label(), "mix \u2014 3 sockets");
  // Nothing drains the outbox between the two resizes, so the next check sees both statuses in
  // order, plural and then singular.
  e->set_node_arity(mix, 1);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"mix has 3 sockets", "mix has 1 socket"}));
}

TEST_F(BlockEdits, SwapSelectionOpensTheBrowserForOneBlock) {
  const NodeId a = add("saw_osc", {}, "osc"), b = add("gain");
  EXPECT_FALSE(e->swap_selection());
  select({a, b});
  EXPECT_FALSE(e->swap_selection());
  EXPECT_EQ(statuses(), (std::vector<std::string>{"select a block to swap its kind",
                                                  "2 blocks are selected \u2014 a swap retypes one"}));
  select({a});
  // Success only opens the browser and notes the target. The kind itself changes later, through
  // swap_kind.
  EXPECT_TRUE(e->swap_selection());
  EXPECT_TRUE(e->browser_open);
  EXPECT_EQ(e->swap_target, a);

  e->browser_open = false;
  select({a, b});
  const std::optional<NodeId> shell = e->containerize_selection();
  ASSERT_TRUE(shell);
  // Drops the events of the containerize step, so the refusal is the one status left to compare.
  events();
  EXPECT_FALSE(e->swap_selection());
  EXPECT_EQ(statuses(), std::vector<std::string>{fmt::format(
                            "{} is a subgrid \u2014 inline it, then swap what it held", node(*shell)->name)});
}

TEST_F(BlockEdits, SwapKindReportsWhatChanged) {
  const NodeId osc = add("saw_osc", {}, "osc");
  // Swapping to the same kind counts as no swap: it returns false and asks for no recompile.
  EXPECT_FALSE(e->swap_kind(osc, "saw_osc"));
  std::vector<EditorEvent> out = events();
  EXPECT_EQ(count_of<EditorEvent::Recompile>(out), 0u);
  EXPECT_EQ(std::get<EditorEvent::Status>(out.at(0).value).text, "osc is already a saw_osc");

  EXPECT_FALSE(e->swap_kind(osc, "no_such_kind"));
  EXPECT_EQ(statuses().at(0).rfind("can't swap osc: ", 0), 0u);

  EXPECT_TRUE(e->swap_kind(osc, "sine_osc"));
  // The block keeps its id across the swap, so the old id still finds it.
  EXPECT_EQ(node(osc)->kind, "sine_osc");
  out = events();
  EXPECT_EQ(count_of<EditorEvent::Recompile>(out), 1u);
  // The status is the last event, and only its start is checked, as more may follow the new kind.
  EXPECT_EQ(std::get<EditorEvent::Status>(out.back().value).text.rfind("swapped osc to sine_osc", 0), 0u);
}

TEST_F(BlockEdits, ContainerizeAndInlineRoundTrip) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The subgrid takes the smallest x and the smallest y of its blocks. One y is NaN and has to be
  // left out: x is the least of 4, 6 and 9, y the least of 2 and 5, which gives (4, 2).
  const NodeId a = add("gain", Pos{4, nan}), b = add("gain", Pos{6, 2}), c = add("gain", Pos{9, 5});
  // A default edge will do, since the refusal depends on a cable being selected and not on which
  // one.
  e->selection.cable = Edge{};
  e->containerize_selection();
  EXPECT_EQ(statuses(), std::vector<std::string>{"a cable can't be containerized \u2014 select blocks"});

  select({a, b, c});
  const std::optional<NodeId> shell = e->containerize_selection();
  ASSERT_TRUE(shell);
  EXPECT_EQ(node(*shell)->pos, (Pos{4, 2}));
  EXPECT_EQ(e->selection.nodes(), std::vector<NodeId>{*shell});
  std::vector<EditorEvent> out = events();
  EXPECT_EQ(count_of<EditorEvent::Recompile>(out), 1u);
  EXPECT_EQ(std::get<EditorEvent::Status>(out.back().value).text,
            fmt::format("containerized 3 blocks into {}", node(*shell)->name));

  // Copied now, because the inline removes the subgrid and its record with it.
  const std::string label = node(*shell)->name;
  ASSERT_TRUE(e->inline_selection());
  EXPECT_EQ(node(*shell), nullptr);
  EXPECT_EQ(e->selection.size(), 3u);
  // The freed blocks keep the ids they had before they went in, and they become the selection.
  for (const NodeId id : {a, b, c}) EXPECT_TRUE(e->selection.contains(id));
  EXPECT_EQ(statuses().back(), fmt::format("inlined {} \u2014 3 blocks freed", label));

  select({a});
  EXPECT_FALSE(e->inline_selection());
  EXPECT_EQ(statuses(), std::vector<std::string>{fmt::format("{} is not a subgrid \u2014 nothing to inline", node(a)->name)});
}

// ---- Patterns ----

TEST_F(BlockEdits, PatternCommandsRunInTheBlocksOwnGrid) {
  const NodeId seq = add("sequencer", {}, "seq");
  // The block goes into a subgrid; the view stays at the top.
  select({seq});
  ASSERT_TRUE(e->containerize_selection());
  events();

  // The id still names the block inside the subgrid, but the view's scope is the top grid. The
  // command has to find the scope that holds the block instead of using the current one.
  ASSERT_TRUE(e->pattern_command(cmd::AddPattern{seq, std::string("verse")}));
  ASSERT_TRUE(e->pattern_command(cmd::AddPattern{seq, std::string("chorus")}));
  std::vector<EditorEvent> out = events();
  // Two adds leave a single Recompile in the outbox.
  EXPECT_EQ(count_of<EditorEvent::Recompile>(out), 1u);
  EXPECT_EQ(std::get<EditorEvent::Status>(out.back().value).text, "added a pattern");

  // A choice made by a launch sits in the overlay. A successful pattern command has to clear it,
  // as the check after the rename shows.
  e->session_patterns[seq] = 0;
  const TextResult renamed = e->pattern_command(cmd::RenamePattern{seq, "chorus", "hook"});
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed, "renamed pattern to hook");
  // A rename leaves the sound as it was, so no recompile is asked for.
  EXPECT_EQ(count_of<EditorEvent::Recompile>(events()), 0u);
  EXPECT_FALSE(e->session_patterns.contains(seq));

  const TextResult selected = e->select_pattern_named(seq, "verse");
  ASSERT_TRUE(selected);
  EXPECT_EQ(*selected, "pattern verse");
  out = events();
  ASSERT_FALSE(out.empty());
  // The selection event comes first and carries the index now stored in the document.
  EXPECT_EQ(std::get<EditorEvent::PatternSelected>(out.front().value),
            (EditorEvent::PatternSelected{seq, node(seq)->pattern}));
  EXPECT_EQ(node(seq)->pattern_name, "verse");

  const TextResult missing = e->select_pattern_named(seq, "bridge");
  ASSERT_FALSE(missing);
  // An unknown pattern name is both returned as the error and posted as a status, with the same
  // text.
  EXPECT_EQ(statuses(), std::vector<std::string>{missing.error()});
}

TEST_F(BlockEdits, RemovingAPatternCountsTheScenesNamingIt) {
  const NodeId seq = add("sequencer", {}, "seq");
  for (const char* name : {"a", "b", "c"}) {
    const TextResult added = e->pattern_command(cmd::AddPattern{seq, std::string(name)});
    ASSERT_TRUE(added) << added.error();
  }
  // An ASSERT in the lambda leaves the lambda and not the test, so a scene that fails to apply
  // shows up again in the counts below.
  auto scene = [&](const char* name, const char* pattern) {
    ASSERT_TRUE(e->builder.apply(cmd::SetScene{name, {Launch{LaunchTarget::of_node(seq), LaunchState::select(pattern),
                                                             LaunchQuantize::bars(1)}}}));
  };
  // Two scenes name a, one names b and none names c, which covers the plural, the singular and the
  // bare message.
  scene("one", "a");
  scene("two", "a");
  scene("three", "b");
  struct Case {
    const char* pattern;
    const char* text;
  };
  const Case cases[] = {
      {"a", "deleted pattern a \u2014 2 scenes still name it and will skip it"},
      {"b", "deleted pattern b \u2014 1 scene still names it and will skip it"},
      {"c", "deleted pattern c"},
  };
  ASSERT_TRUE(e->select_pattern_named(seq, "1"));
  // The removals run one after another on the same block, so the counts must follow the scenes'
  // pattern names, which stay as they were when earlier patterns go.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const TextResult done = e->pattern_command(cmd::RemovePattern{seq, c.pattern});
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, c.text);
  }
}

TEST_F(BlockEdits, PatternCommandRefusals) {
  const size_t before = position();
  const TextResult root = e->pattern_command(cmd::AddPattern{kRootId, std::nullopt});
  ASSERT_FALSE(root);
  // The root's id is a scope and not a block, so it is reported like any id that is not found.
  EXPECT_EQ(root.error(), "no node 0:0 in this patch");
  EXPECT_FALSE(e->select_pattern_named(NodeId{42, 0}, "a").has_value());
  // The kind of command is checked before its target: this one also names the root, yet the answer
  // is about the command.
  const TextResult other = e->pattern_command(cmd::SetMuted{kRootId, true});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().rfind("not a pattern command: {\"SetMuted\"", 0), 0u) << other.error();
  // These refusals come back as return values only and post no status.
  EXPECT_TRUE(e->outbox().empty());
  EXPECT_EQ(position(), before);
}

// Only 1 takes the singular; zero takes the plural like the larger counts.
TEST(CountedNoun, OneIsSingular) {
  EXPECT_EQ(counted(0, "block"), "0 blocks");
  EXPECT_EQ(counted(1, "block"), "1 block");
  EXPECT_EQ(counted(16, "lane"), "16 lanes");
}

}  // namespace
}  // namespace vesk::editor::test
