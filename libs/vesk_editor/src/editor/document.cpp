// The editor's commands on the blocks of the grid in view: move, nudge, mute, recolour, rename;
// delete with healing, tail sizes, retyping, wrapping into and dissolving subgrids, pattern bank
// edits; and replacing the open document. Each command is one transaction, so one undo entry.

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <utility>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/json.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_editor/place/autolayout.hpp"
#include "vesk_editor/place/insert.hpp"
#include "vesk_node/record.hpp"

namespace vesk {
namespace detail {
// The white-space trim of the document model, so block names trim as the edit layer trims names.
std::string_view trim_white_space(std::string_view s);
}  // namespace detail

namespace editor {

namespace {

// Both coordinates equal, a NaN matching a NaN: a move that leaves a block where it is.
bool same_place(Pos a, Pos b) {
  // NaN never equals itself, so without the second test a block with a NaN coordinate would seem
  // to move on every drag.
  auto same = [](float u, float v) { return u == v || (std::isnan(u) && std::isnan(v)); };
  return same(a.x, b.x) && same(a.y, b.y);
}

// The moves of `nodes` by (dx, dy): one SetPosition per block that exists and lands elsewhere;
// `count` is the number of blocks that exist.
std::vector<EditCommand> moves_by(const Document& doc, std::span<const NodeId> nodes, float dx, float dy,
                                  size_t& count) {
  std::vector<EditCommand> moves;
  count = 0;
  for (const NodeId id : nodes) {
    const NodeRecord* node = doc.node(id);
    if (!node) continue;
    // Counted before the place test, so the label speaks of all the blocks found even if some stay
    // put.
    ++count;
    const Pos to{node->pos.x + dx, node->pos.y + dy};
    // Compared after the float addition: at a coordinate of 1e9 a shift of 1 rounds away, and no
    // command is made for it.
    if (!same_place(to, node->pos)) moves.emplace_back(cmd::SetPosition{id, to});
  }
  return moves;
}

// How many blocks of the top grid are audio outputs.
size_t top_audio_outs(const Document& doc) {
  size_t n = 0;
  // Audio outs inside subgrids do not count.
  for (const auto& [id, node] : doc.nodes)
    if (node.kind == "audio_out" && node.owner == kRootId) ++n;
  return n;
}

}  // namespace

// ---- Groups ----------------------------------------------------------------------------------

bool Editor::apply_group(NodeId scope, std::string label, std::vector<EditCommand> commands) {
  // An empty group leaves no undo entry, and the front() below needs at least one command.
  if (commands.empty()) return false;
  const ApplyResult done =
      builder.transact_provenanced(builder.author(), std::move(label), std::nullopt, [&](GraphBuilder& g) {
        ApplyResult last = g.apply_in(scope, commands.front());
        // Stops at the first refused command and hands that result to the transaction, so callers
        // filter out missing blocks beforehand where they can.
        for (size_t i = 1; i < commands.size() && last; ++i) last = g.apply_in(scope, commands[i]);
        return last;
      });
  return done.has_value();
}

// Falls back to the id's text, so messages can name a block that is gone. Returns its own string,
// which stays valid after an edit removes or renames the block.
std::string Editor::node_label(const Document& document, NodeId block) {
  if (const NodeRecord* node = document.node(block)) return node->name;
  return block.text();
}

// ---- Moves -----------------------------------------------------------------------------------

bool Editor::drop_block(NodeId block, float x, float y) {
  const NodeRecord* node = builder.doc().node(block);
  if (!node) return false;
  // The drop point belongs to the grabbed block; the others move by the same offset. A block
  // dragged from (10, 20) to (15, 20) shifts the whole selection by 5 in x.
  const float dx = x - node->pos.x, dy = y - node->pos.y;
  // A block outside the selection moves alone and leaves the selected ones where they are.
  const std::vector<NodeId> moving = selection.contains(block) ? selection.nodes() : std::vector<NodeId>{block};
  size_t count = 0;
  std::vector<EditCommand> moves = moves_by(builder.doc(), moving, dx, dy, count);
  return apply_group(current_scope(), fmt::format("move {}", counted(count, "block")), std::move(moves));
}

bool Editor::nudge_selection(int32_t dx, int32_t dy) {
  // A zero nudge is turned away before any label or command is built.
  if (selection.nodes().empty() || (dx == 0 && dy == 0)) return false;
  const std::vector<NodeId> moving = selection.nodes();
  size_t count = 0;
  std::vector<EditCommand> moves =
      moves_by(builder.doc(), moving, static_cast<float>(dx), static_cast<float>(dy), count);
  return apply_group(current_scope(), fmt::format("nudge {} by ({}, {})", counted(count, "block"), dx, dy),
                     std::move(moves));
}

// ---- Mute, colour, name ----------------------------------------------------------------------

void Editor::mute_nodes(std::span<const NodeId> blocks, bool muted) {
  const char* verb = muted ? "mute" : "unmute";
  std::string label = blocks.size() == 1 ? std::string(verb) : fmt::format("{} {}", verb, counted(blocks.size(), "block"));
  // Worked out once, so each launch event and the status line carry the same quantize.
  const LaunchQuantize quantize = launch_quantize.reachable(transport_playing);
  const NodeId scope = current_scope();
  std::vector<std::string> names;
  builder.begin(builder.author(), std::move(label));
  for (const NodeId block : blocks) {
    // A refused block is skipped and the rest go on, unlike apply_group, which stops. Only the
    // blocks that took the change are named and launched.
    if (!builder.apply_in(scope, cmd::SetMuted{block, muted})) continue;
    session_mutes.erase(block);  // the authored value rules now
    if (const NodeRecord* node = builder.doc().node(block)) names.push_back(node->name);
    emit(EditorEvent::LaunchMute{quantize, block, muted});
  }
  (void)builder.commit();
  if (std::optional<std::string> line = mute_line(names, muted, quantize)) emit(EditorEvent::Status{std::move(*line)});
}

void Editor::toggle_mute_selection() {
  if (selection.nodes().empty()) {
    emit(EditorEvent::Status{"select a block to mute"});
    return;
  }
  const std::vector<NodeId> nodes = selection.nodes();
  bool all_muted = true;
  for (const NodeId id : nodes) {
    const NodeRecord* node = builder.doc().node(id);
    const auto overlay = session_mutes.find(id);
    // Goes by what is in force: a session mute, if there is one, overrides the authored flag. A
    // block authored as muted but unmuted in the session counts as unmuted.
    if (!node || !(overlay != session_mutes.end() ? overlay->second : node->muted)) {
      all_muted = false;
      break;
    }
  }
  // Unmutes only when all the blocks are muted; a mixed selection becomes muted throughout, and
  // the next toggle unmutes it.
  mute_nodes(nodes, !all_muted);
}

bool Editor::recolor_nodes(std::span<const NodeId> blocks, std::optional<Color> color) {
  std::vector<EditCommand> commands;
  for (const NodeId id : blocks)
    if (builder.doc().node(id)) commands.emplace_back(cmd::SetColor{id, color});
  std::string label = fmt::format("recolour {}", counted(commands.size(), "block"));
  return apply_group(current_scope(), std::move(label), std::move(commands));
}

bool Editor::recolor_selection(std::optional<Color> color) {
  const std::vector<NodeId> nodes = selection.nodes();
  return recolor_nodes(nodes, color);
}

void Editor::rename_node(NodeId block, std::string_view text) {
  // Trimmed before the tests below, so a name of spaces counts as empty and added outer spaces do
  // not make a new name.
  const std::string name(detail::trim_white_space(text));
  const NodeRecord* node = builder.doc().node(block);
  if (!node) return;
  if (name.empty()) {
    emit(EditorEvent::Status{"a block needs a name"});
    return;
  }
  // An unchanged name returns early and leaves no undo entry.
  if (name == node->name) return;
  std::string label = fmt::format("rename {} \u2192 {}", node->name, name);
  std::vector<EditCommand> commands{cmd::Rename{block, name}};
  (void)apply_group(current_scope(), std::move(label), std::move(commands));
}

// ---- The document itself ---------------------------------------------------------------------

void Editor::set_document(GraphBuilder replacement, bool lay_out) {
  // Drags in flight end on the document they were made in: their knobs' values go back there,
  // never into the incoming patch.
  cancel_gestures();
  builder = std::move(replacement);
  sketches.clear();  // the new history may stand at the old one's position
  session_mutes.clear();
  session_patterns.clear();
  pending_patterns.clear();
  // The library sits on the builder, so the incoming one needs its own copy of the user's parts.
  if (user_library) builder.set_library(std::make_unique<parts::Library>(user_library->parts()));
  // Runs before the view is fitted, so the fit sees the final positions.
  if (lay_out) (void)layout_if_unpositioned();
  // The selection, scope path, camera stack and open clip refer to the old document's blocks, so
  // they are dropped before the view is fitted to the top grid.
  selection.clear();
  scope_path.clear();
  camera_stack.clear();
  open_clip.reset();
  pan = {0.0f, 0.0f};
  zoom = 1.0f;
  zoom_to_fit_scope();

  renew_samples();
  refresh_sample_views();
}

bool Editor::layout_if_unpositioned() {
  // A document that already has positions is left alone, and false says nothing was laid out.
  if (!place::is_unpositioned(builder.doc(), kRootId)) return false;
  // Written straight into the document, outside any transaction: the layout belongs to the
  // opening, so undo stops at the patch as it opened, laid out, and a saved history starts there.
  if (builder.open_transaction() != nullptr) (void)builder.commit();
  const BlockGeometry geometry(*registry, *seats);
  return place::apply_layout_to_document(builder.doc_mut(), *registry, geometry, kRootId, 1.0f, 1.0f);
}

// ---- Structure -------------------------------------------------------------------------------

void Editor::delete_selected() {
  // The selection is taken over whole and the editor's own cleared at once, so nothing stays
  // selected that this call removes. The list stays fixed while the loop edits the document.
  Selection taken = std::move(selection);
  selection.clear();
  const NodeId scope = current_scope();
  // A selected cable is handled first and alone; blocks are not looked at then.
  if (taken.cable) {
    if (builder.apply_in(scope, cmd::Disconnect{*taken.cable})) ask_recompile();
    return;
  }
  const std::vector<NodeId>& nodes = taken.nodes();
  bool kept_output = false;
  size_t removed = 0;
  builder.begin(builder.author(), fmt::format("delete {}", counted(nodes.size(), "block")));
  for (const NodeId id : nodes) {
    const NodeRecord* node = builder.doc().node(id);
    // Counted afresh for each block, because earlier removals in this loop lower the number. With
    // both of two audio outs selected, the first is deleted and the second kept.
    if (node && node->kind == "audio_out" && node->owner == kRootId && top_audio_outs(builder.doc()) == 1) {
      kept_output = true;
      continue;
    }
    // Only successful removals count, and the recompile is asked for once, after the commit.
    if (place::heal_and_remove(builder, *registry, scope, id)) ++removed;
  }
  (void)builder.commit();
  if (kept_output) emit(EditorEvent::Status{"the audio out can't be deleted"});
  if (removed > 0) ask_recompile();
}

void Editor::set_node_arity(NodeId block, uint64_t count) {
  std::string noun = "socket";
  if (const NodeRecord* node = builder.doc().node(block)) {
    const ModuleSpec* spec = registry->get(node->kind);
    const VariadicSpec* tail = registry->variadic(node->kind);
    // The message uses the tail's own name for its sockets when the block has a variadic tail, and
    // "socket" otherwise.
    if (spec && tail && tail_len(*spec, tail, *node)) noun = std::string(tail->base);
  }
  const std::string label = node_label(builder.doc(), block);
  // Shared by the undo label and the status line: a count of 1 gives "1 socket", 3 gives "3
  // sockets".
  const std::string amount = fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
  const NodeId scope = current_scope();
  const ApplyResult done = builder.transact_provenanced(
      builder.author(), fmt::format("{} \u2014 {}", label, amount), std::nullopt,
      [&](GraphBuilder& g) { return g.apply_in(scope, cmd::SetArity{block, count}); });
  if (!done) {
    emit(EditorEvent::Status{fmt::format("can't resize {}: {}", label, done.error().text())});
    return;
  }
  ask_recompile();
  emit(EditorEvent::Status{fmt::format("{} has {}", label, amount)});
}

// Checks that one block is selected and opens the browser for it; the retyping itself is
// swap_kind. True means the browser was opened, not that anything was swapped.
bool Editor::swap_selection() {
  const std::vector<NodeId>& nodes = selection.nodes();
  if (nodes.empty()) {
    emit(EditorEvent::Status{"select a block to swap its kind"});
    return false;
  }
  if (nodes.size() > 1) {
    emit(EditorEvent::Status{fmt::format("{} blocks are selected \u2014 a swap retypes one", nodes.size())});
    return false;
  }
  const NodeId block = nodes.front();
  const NodeRecord* node = builder.doc().node(block);
  if (node && node->kind != "subgrid") {
    open_swap_browser(block);
    return true;
  }
  emit(EditorEvent::Status{
      fmt::format("{} is a subgrid \u2014 inline it, then swap what it held", node_label(builder.doc(), block))});
  return false;
}

bool Editor::swap_kind(NodeId block, std::string_view kind) {
  // Read before the edit, so the messages use the name the block had when the swap was asked for.
  const std::string label = node_label(builder.doc(), block);
  const ApplyResult done = builder.apply_in(current_scope(), cmd::SwapKind{block, ModuleKind{std::string(kind)}});
  if (!done) {
    emit(EditorEvent::Status{fmt::format("can't swap {}: {}", label, done.error().text())});
    return false;
  }
  const auto* swapped = done->as<Applied::Swapped>();
  DORVEK_ASSERT(swapped != nullptr, "an applied swap carries its report");
  const SwapReport& report = swapped->report;
  // A swap to the kind the block already has can succeed without changing it; it returns false and
  // asks for no recompile.
  if (report.from == report.to) {
    emit(EditorEvent::Status{fmt::format("{} is already a {}", label, report.to.name)});
    return false;
  }
  ask_recompile();
  // An empty summary means there is nothing to add beyond the two kinds.
  const std::string summary = report.summary();
  emit(EditorEvent::Status{summary.empty() ? fmt::format("swapped {} to {}", label, report.to.name)
                                           : fmt::format("swapped {} to {} \u2014 {}", label, report.to.name, summary)});
  return true;
}

std::optional<NodeId> Editor::containerize_selection() {
  // A copy, because the selection is replaced by the new shell before the closing message counts
  // these blocks.
  const std::vector<NodeId> nodes = selection.nodes();
  if (nodes.empty()) {
    emit(EditorEvent::Status{selection.cable ? "a cable can't be containerized \u2014 select blocks"
                                             : "select blocks to containerize"});
    return std::nullopt;
  }
  // The top-left: each axis on its own, NaN coordinates left out.
  std::optional<float> x, y;
  bool any = false;
  for (const NodeId id : nodes) {
    const NodeRecord* node = builder.doc().node(id);
    if (!node) continue;
    any = true;
    // The two axes may come from different blocks: (10, 50) and (30, 20) give the corner (10, 20).
    if (!std::isnan(node->pos.x)) x = std::min(x.value_or(node->pos.x), node->pos.x);
    if (!std::isnan(node->pos.y)) y = std::min(y.value_or(node->pos.y), node->pos.y);
  }
  std::optional<Pos> corner;
  // An axis with no usable coordinate becomes 0. If none of the blocks exist, the corner stays
  // empty.
  if (any) corner = Pos{x.value_or(0.0f), y.value_or(0.0f)};
  const ApplyResult done = builder.apply_in(current_scope(), cmd::Containerize{nodes, corner});
  if (!done) {
    emit(EditorEvent::Status{fmt::format("can't containerize: {}", done.error().text())});
    return std::nullopt;
  }
  const auto* shell = done->as<Applied::NewNode>();
  DORVEK_ASSERT(shell != nullptr, "an applied containerize names its shell");
  const NodeId id = shell->id;
  // The shell becomes the whole selection, so inline_selection can undo the wrapping straight
  // away.
  selection.set_nodes(std::span<const NodeId>(&id, 1));
  ask_recompile();
  emit(EditorEvent::Status{fmt::format("containerized {} into {}", counted(nodes.size(), "block"),
                                       node_label(builder.doc(), id))});
  return id;
}

bool Editor::inline_selection() {
  const std::vector<NodeId>& nodes = selection.nodes();
  if (nodes.empty()) {
    emit(EditorEvent::Status{"select a subgrid to inline"});
    return false;
  }
  if (nodes.size() > 1) {
    emit(EditorEvent::Status{fmt::format("{} blocks are selected \u2014 inline takes one subgrid", nodes.size())});
    return false;
  }
  const NodeId shell = nodes.front();
  const std::string label = node_label(builder.doc(), shell);
  const NodeRecord* node = builder.doc().node(shell);
  if (!node || node->kind != "subgrid") {
    emit(EditorEvent::Status{fmt::format("{} is not a subgrid \u2014 nothing to inline", label)});
    return false;
  }
  std::vector<NodeId> interior;
  // Gathered before the edit, while the blocks still name the shell as their owner.
  for (const auto& [id, n] : builder.doc().nodes)
    if (n.owner == shell) interior.push_back(id);
  const NodeId scope = current_scope();
  const ApplyResult done = builder.apply_in(scope, cmd::Inline{shell});
  if (!done) {
    emit(EditorEvent::Status{fmt::format("can't inline {}: {}", label, done.error().text())});
    return false;
  }
  selection.set_nodes(interior);
  // Drops the ids that did not come out as blocks of this grid, so the count in the message is of
  // what was really freed.
  selection.retain_live(builder.doc(), scope);
  ask_recompile();
  emit(EditorEvent::Status{fmt::format("inlined {} \u2014 {} freed", label, counted(selection.size(), "block"))});
  return true;
}

// ---- Patterns --------------------------------------------------------------------------------

TextResult Editor::pattern_command(const EditCommand& command) {
  // Each branch picks the target block and words the success message before anything is applied,
  // since the removal message depends on the document as it stands now.
  NodeId block;
  std::string text;
  bool rename = false;
  if (const auto* c = std::get_if<cmd::AddPattern>(&command)) {
    block = c->node;
    text = "added a pattern";
  } else if (const auto* c = std::get_if<cmd::DuplicatePattern>(&command)) {
    block = c->node;
    text = "duplicated the pattern";
  } else if (const auto* c = std::get_if<cmd::RenamePattern>(&command)) {
    block = c->node;
    text = fmt::format("renamed pattern to {}", c->to);
    rename = true;
  } else if (const auto* c = std::get_if<cmd::RemovePattern>(&command)) {
    block = c->node;
    text = fmt::format("deleted pattern {}", c->name);
    size_t naming = 0;
    for (const Scene& scene : builder.doc().scenes) {
      // A scene counts once however many of its launches name the pattern.
      const bool names_it = std::any_of(scene.actions.begin(), scene.actions.end(), [&](const Launch& launch) {
        return launch.target.kind == LaunchTarget::Kind::Node && launch.target.node == c->node &&
               launch.state.kind == LaunchState::Kind::Pattern && launch.state.pattern == c->name;
      });
      if (names_it) ++naming;
    }
    if (naming == 1) text += " \u2014 1 scene still names it and will skip it";
    else if (naming > 1) text += fmt::format(" \u2014 {} scenes still name it and will skip it", naming);
  } else {
    // Any other command is turned away before the document is touched.
    return dorvek::unexpected(fmt::format("not a pattern command: {}", dorvek::serial::to_json_text(command)));
  }

  const NodeRecord* node = builder.doc().node(block);
  if (!node || !node->owner) return dorvek::unexpected(fmt::format("no node {} in this patch", block.text()));
  // Applied in the grid that owns the block, not the one in view, so it works on a block in any
  // subgrid.
  const ApplyResult done = builder.apply_in(*node->owner, command);
  if (!done) {
    std::string why = done.error().text();
    emit(EditorEvent::Status{why});
    return dorvek::unexpected(std::move(why));
  }
  // After a successful edit the session's own choice is dropped and the block follows the
  // document's pattern. A refusal returns earlier and leaves that choice in place.
  session_patterns.erase(block);
  // A rename changes only the name, so it asks for no recompile.
  if (!rename) ask_recompile();
  emit(EditorEvent::Status{text});
  return text;
}

TextResult Editor::select_pattern_named(NodeId block, std::string_view name) {
  const NodeRecord* node = builder.doc().node(block);
  if (!node || !node->owner) return dorvek::unexpected(fmt::format("no node {} in this patch", block.text()));
  const ApplyResult done = builder.apply_in(*node->owner, cmd::SelectPattern{block, std::string(name)});
  if (!done) {
    std::string why = done.error().text();
    emit(EditorEvent::Status{why});
    return dorvek::unexpected(std::move(why));
  }
  session_patterns.erase(block);
  // The record is looked up again after the edit, so the event carries the pattern the document
  // now holds. Unlike the bank edits, a selection sends this event instead of asking for a
  // recompile.
  emit(EditorEvent::PatternSelected{block, builder.doc().node(block)->pattern});
  std::string text = fmt::format("pattern {}", name);
  emit(EditorEvent::Status{text});
  return text;
}

}  // namespace editor
}  // namespace vesk
