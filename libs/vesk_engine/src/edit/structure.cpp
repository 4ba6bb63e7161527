// The structure commands: loading a saved part as a subgrid, pasting a fragment, putting a
// selection inside a new subgrid and dissolving a subgrid into its grid. Each tests before its
// first change; one command is one transaction however much it moves.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_engine/edit/fragment.hpp"
#include "vesk_engine/graph/flatten.hpp"
#include "vesk_format/migrate.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_node/registry.hpp"

namespace vesk {

using E = ApplyError;

namespace {

ApplyResult fail(ApplyError e) { return dorvek::unexpected(std::move(e)); }

constexpr std::string_view kContainRoot =
    "the root is the patch itself — it cannot be put inside one of its own subgrids";

// std::min with a NaN depends on the order of its arguments. Here the other value wins, so one NaN
// position can't spoil a corner or a bound; the result is NaN only if both are.
float min_nan(float a, float b) { return std::isnan(b) ? a : std::isnan(a) ? b : std::min(a, b); }
float max_nan(float a, float b) { return std::isnan(b) ? a : std::isnan(a) ? b : std::max(a, b); }

// Gives the place of a cable in the document's order, so that its replacement can go in at the
// same index.
size_t edge_index(const Document& doc, const Edge& e) {
  const auto it = std::find(doc.edges.begin(), doc.edges.end(), e);
  DORVEK_ASSERT(it != doc.edges.end(), "edge just partitioned");
  return size_t(it - doc.edges.begin());
}

// Cables grouped by their source port, the groups in order of their first cable.
using Groups = std::vector<std::pair<PortId, std::vector<Edge>>>;
// The order of the groups matters: cross creates ports and terminals in it, so their names and
// positions follow the order of the cables.
void group(Groups& groups, const Edge& e) {
  for (auto& [source, cables] : groups)
    if (source == e.from) {
      cables.push_back(e);
      return;
    }
  groups.push_back({e.from, {e}});
}

}  // namespace

// Hands each command to its handler; a command of any other kind is a routing error and ends in
// fatal.
ApplyResult GraphBuilder::apply_structure_command(NodeId scope, const EditCommand& command) {
  if (const auto* c = std::get_if<cmd::Paste>(&command)) return paste(scope, *c);
  if (const auto* c = std::get_if<cmd::LoadSubgrid>(&command)) return load_subgrid(scope, *c);
  if (const auto* c = std::get_if<cmd::Containerize>(&command)) return containerize(scope, *c);
  if (const auto* c = std::get_if<cmd::Inline>(&command)) return inline_shell(scope, *c);
  if (const auto* c = std::get_if<cmd::SwapKind>(&command)) return swap_kind(scope, *c);
  if (const auto* c = std::get_if<cmd::SetArity>(&command)) return set_arity(scope, *c);
  dorvek::fatal("a structure command");
}

// Works on a decoded document of its own and touches the live one only at copy_roots, so a bad
// fragment changes nothing. The new ids come back in the order of the fragment's top-level nodes.
ApplyResult GraphBuilder::paste(NodeId scope, const cmd::Paste& c) {
  auto decoded = decode_patch_meta(c.patch);
  if (!decoded) return fail(E::NotAPatch{decoded.error().to_string()});
  Document fragment = std::move(decoded->document);
  // Runs before validation, so that the check sees the migrated form.
  migrate_document(*registry_, fragment);
  if (auto e = validate_fragment(*registry_, fragment)) return fail(E::NotAPatch{e->text()});
  std::vector<CopyRoot> roots;
  for (const auto& [id, n] : fragment.nodes)
    if (id != kRootId && n.owner == kRootId) roots.push_back({id, n.pos});
  if (roots.empty()) return fail(E::EmptySelection{});
  // At the root there is no enclosing shell whose port a terminal could stand for, so a fragment
  // with one at its top level is refused.
  if (scope == kRootId)
    for (const CopyRoot& r : roots)
      if (graph::flat_role(fragment.node(r.node)->kind, false) < graph::FlatRole::Subgrid)
        return fail(E::TerminalOutsideSubgrid{});
  Pos corner = roots.front().at;
  for (const CopyRoot& r : roots) corner = Pos{min_nan(corner.x, r.at.x), min_nan(corner.y, r.at.y)};
  // Moves the selection's corner to the paste point and keeps the spacing. Roots at (2, 5) and (6,
  // 3) have the corner (2, 3), so pasting at (10, 10) puts them at (10, 12) and (14, 10).
  for (CopyRoot& r : roots) r.at = Pos{(r.at.x + c.at.x) - corner.x, (r.at.y + c.at.y) - corner.y};
  const auto copied = copy_roots(fragment, roots, exclusive(), scope);
  std::vector<NodeId> ids;
  for (const CopyRoot& r : roots) {
    const auto it = copied.find(r.node);
    DORVEK_ASSERT(it != copied.end(), "no entry found for key");
    ids.push_back(it->second);
  }
  return Applied{Applied::NewNodes{std::move(ids)}};
}

// Every failure, from a missing store to a part without a shell, is reported as a library error,
// before exclusive() is called.
ApplyResult GraphBuilder::load_subgrid(NodeId scope, const cmd::LoadSubgrid& c) {
  if (!library_) return fail(E::Library{"no part store configured"});
  auto loaded = library_->load(c.def.key);
  if (!loaded) return fail(E::Library{loaded.error().message()});
  Document part = std::move(loaded->document);
  if (auto e = admit_document(*registry_, part)) return fail(E::Library{e->text()});
  std::optional<NodeId> shell;
  for (const auto& [id, n] : part.nodes)
    if (id != kRootId && n.owner == kRootId && n.kind == "subgrid") {
      // The first top-level subgrid in node order is the part; others beside it are ignored.
      shell = id;
      break;
    }
  if (!shell) return fail(E::Library{LibraryError::no_shell().message()});
  return Applied{Applied::NewNode{copy_shell_as_part(part, *shell, exclusive(), scope, c.at, loaded->meta.name)}};
}

// Checks the selection, sorts the crossing cables, creates the shell, rebuilds its boundary and
// only then moves the blocks in. Positions inside the shell are relative to its own position s.
ApplyResult GraphBuilder::containerize(NodeId scope, const cmd::Containerize& c) {
  std::vector<NodeId> selection = c.nodes;
  // Sorting serves the binary search in inside, and removing duplicates keeps a block named twice
  // from being averaged or moved twice.
  std::sort(selection.begin(), selection.end());
  selection.erase(std::unique(selection.begin(), selection.end()), selection.end());
  if (selection.empty()) return fail(E::EmptySelection{});
  for (NodeId id : selection) {
    if (id == kRootId) return fail(E::RootIsImmutable{std::string(kContainRoot)});
    const NodeRecord* n = doc().node(id);
    if (!n) return fail(E::UnknownNode{id});
    if (n->owner != scope) return fail(E::OutOfScope{id});
  }
  // Both terminal kinds are looked up before any change, so a registry that lacks one fails the
  // command cleanly.
  auto port_in = terminal_kind(*registry_, "port_in");
  if (!port_in) return fail(port_in.error());
  auto port_out = terminal_kind(*registry_, "port_out");
  if (!port_out) return fail(port_out.error());

  const Document& before = doc();
  // A port without an owner counts as outside.
  auto inside = [&](std::optional<NodeId> block) {
    return block && std::binary_search(selection.begin(), selection.end(), *block);
  };
  Groups incoming;
  Groups outgoing;
  // Only cables with one end in the selection are grouped; those wholly inside or wholly outside
  // stay as they are.
  for (const Edge& e : before.edges) {
    const bool from_in = inside(before.port_owner(e.from));
    const bool to_in = inside(before.port_owner(e.to));
    if (!from_in && to_in) group(incoming, e);
    if (from_in && !to_in) group(outgoing, e);
  }

  Pos s;
  if (c.at) {
    s = *c.at;
  } else {
    // Starts at negative zero because adding positive zero would turn a sum of negative zeros
    // positive.
    float sx = -0.0f;
    float sy = -0.0f;
    for (NodeId id : selection) {
      sx += before.node(id)->pos.x;
      sy += before.node(id)->pos.y;
    }
    const float count = float(selection.size());
    s = Pos{sx / count, sy / count};
  }
  // The bounds are relative to s, ready for placing terminals inside the shell. There is no lower
  // bound, since terminals are stacked downwards from min_y.
  float min_x = std::numeric_limits<float>::max();
  float min_y = std::numeric_limits<float>::max();
  float max_x = -std::numeric_limits<float>::max();
  for (NodeId id : selection) {
    const Pos p = before.node(id)->pos;
    min_x = min_nan(min_x, p.x - s.x);
    min_y = min_nan(min_y, p.y - s.y);
    max_x = max_nan(max_x, p.x - s.x);
  }

  const NodeId shell = insert_subgrid_shell(scope, std::nullopt, s);
  Document& d = exclusive();

  // Blocks that are terminals of the scope move in as the shell's terminals; a twin outside takes
  // over their exterior port, fed from or feeding the shell.
  size_t inputs = 0;
  size_t outputs = 0;
  for (NodeId id : selection) {
    const NodeRecord& x = *d.node(id);
    const auto dir = kinds::boundary_dir(x.kind);
    if (!dir) continue;
    const bool input = *dir == PortDir::Input;
    const size_t k = input ? inputs++ : outputs++;
    // Read before set_terminal_port points the block at the new shell port; the twin needs the old
    // one, so that cables outside the scope stay attached.
    const std::optional<PortId> former = x.terminal_port;
    std::optional<std::string> twin_name;
    std::string port_name;
    const NodeRecord* scope_node = d.node(scope);
    const auto named = former && scope_node ? scope_node->ports.name_of(*former) : std::nullopt;
    if (named) {
      twin_name = std::string(*named);
      port_name = unique_port_name(shell, std::string(*named));
    } else {
      // Used when the block had no exterior port or that port has no name; the twin is then
      // inserted without a name.
      port_name = kinds::free_port_name(d, shell, *dir);
    }
    const std::string kind = x.kind;
    const PortId p = d.alloc_port_id();
    d.add_port(shell, p, port_name, *dir);
    d.set_terminal_port(id, p);
    const ModuleSpec* spec = registry_->get(kind);
    DORVEK_ASSERT(spec != nullptr, "a live node's kind is registered");
    const NodeId twin = insert_manifest_node(*spec, scope, twin_name, former, s.x + (input ? -4.0f : 4.0f),
                                             s.y + 3.0f * float(k));
    DORVEK_ASSERT(d.node(twin)->ports.entries.size() == 1, "a terminal has exactly one manifest port");
    const PortId twin_port = single_port(twin);
    d.add_edge(input ? Edge{twin_port, p} : Edge{p, twin_port});
  }

  // One boundary terminal per distinct source of the crossing cables.
  auto cross = [&](const Groups& groups, bool input) {
    const ModuleSpec& spec = input ? **port_in : **port_out;
    const float x = input ? min_x - 4.0f : max_x + 4.0f;
    size_t k = 0;
    for (const auto& [source, cables] : groups) {
      // The name is built from the source block and its port, so slugs osc and out give osc_out.
      // If one is empty the other stands alone, and if both are, port remains.
      std::string wanted = "port";
      if (const auto owner = d.port_owner(source); owner && d.node(*owner)) {
        const NodeRecord& block = *d.node(*owner);
        const auto found = block.ports.name_of(source);
        const std::string a = slug(block.name);
        const std::string b = found ? slug(*found) : std::string();
        if (!a.empty() && !b.empty()) wanted = a + "_" + b;
        else if (!a.empty()) wanted = a;
        else if (!b.empty()) wanted = b;
      }
      const std::string name = unique_port_name(shell, wanted);
      const PortId p = d.alloc_port_id();
      d.add_port(shell, p, name, input ? PortDir::Input : PortDir::Output);
      const NodeId t = insert_manifest_node(spec, shell, name, p, x, min_y + 3.0f * float(k));
      DORVEK_ASSERT(d.node(t)->ports.entries.size() == 1, "a terminal has exactly one manifest port");
      const PortId t_port = single_port(t);
      for (const Edge& e : cables) {
        // Index and amount are read before the removal. Putting the new cable back at the same
        // index keeps the cable order, and the amount stays with its destination.
        const size_t i = edge_index(d, e);
        const float amount = d.edge_amount(e);
        d.remove_edge(e);
        d.insert_edge_with_amount(Edge{input ? t_port : p, e.to}, i, amount);
      }
      // The single shared cable between the source and the boundary, added without an amount
      // because the fan-out cables carry theirs.
      d.add_edge(input ? Edge{source, p} : Edge{source, t_port});
      ++k;
    }
  };
  cross(incoming, true);
  cross(outgoing, false);

  for (NodeId id : selection) {
    // Turns a scope position into one relative to the shell: with s at (4, 4), a block at (5, 7)
    // lands on (1, 3). inline_shell adds the offset back.
    const Pos p = d.node(id)->pos;
    DORVEK_ASSERT(d.set_owner(id, shell).has_value(), "validated");
    d.set_position(id, Pos{p.x - s.x, p.y - s.y});
  }
  return Applied{Applied::NewNode{shell}};
}

ApplyResult GraphBuilder::inline_shell(NodeId scope, const cmd::Inline& c) {
  const NodeRecord* record = doc().node(c.subgrid);
  if (!record) return fail(E::UnknownNode{c.subgrid});
  if (record->kind != "subgrid") return fail(E::NotASubgrid{c.subgrid});
  if (record->owner != scope) return fail(E::OutOfScope{c.subgrid});
  const NodeId shell = c.subgrid;
  const Pos at = record->pos;

  // exterior is the terminal's port on the shell and own is the port on its inner side; through is
  // set when the terminal can merge with one of the surrounding scope.
  struct Terminal {
    NodeId id;
    bool input;
    PortId exterior;
    PortId own;
    std::optional<PassThrough> through;
  };
  std::vector<Terminal> terminals;
  // Collected up front, because the loop below removes nodes and must not do so while walking
  // them. The pass-through test therefore also sees the unedited document.
  for (const auto& [id, n] : doc().nodes) {
    if (n.owner != shell || !n.terminal_port || n.ports.entries.empty()) continue;
    const auto dir = kinds::boundary_dir(n.kind);
    if (!dir) continue;
    const bool input = *dir == PortDir::Input;
    terminals.push_back({id, input, *n.terminal_port, n.ports.entries.front().id,
                         pass_through_collapse(scope, n.kind, input, *n.terminal_port)});
  }

  Document& d = exclusive();
  for (const Terminal& t : terminals) {
    // The shell port only leads on to a terminal of the scope. That outer terminal goes, and the
    // inner one takes over its exterior port and moves up with the other children, undoing the
    // twin made by containerize.
    if (t.through) {
      d.remove_edge(t.through->edge);
      d.remove_node(t.through->terminal);
      d.remove_port(shell, t.exterior);
      d.set_terminal_port(t.id, t.through->terminal_port);
      continue;
    }
    // Rebuilt for each terminal, since the one before may have changed the cables; its indices
    // have to match d.edges.
    std::vector<graph::FlatEdge> cables;
    cables.reserve(d.edges.size());
    for (const Edge& e : d.edges) cables.push_back({{e}, e.from, e.to, d.edge_amount(e)});
    const graph::Splice splice = graph::splice_terminal(cables, t.input, t.exterior, t.own);
    // Goes from the highest index down, so that removing and inserting does not shift the cables
    // still to be handled.
    for (const auto& [index, replacements] : splice.descending()) {
      d.remove_edge(cables[index].via.front());
      if (!replacements) continue;
      for (size_t j = 0; j < replacements->size(); ++j) {
        const graph::FlatEdge& r = (*replacements)[j];
        const Edge e{r.from, r.to};
        // A cable that already exists is kept with its own amount rather than added twice.
        if (std::find(d.edges.begin(), d.edges.end(), e) != d.edges.end()) continue;
        // Replacements take the place of the old cable, so two for index 5 go to 5 and 6. The
        // clamp covers an index that lies past the end of the list.
        d.insert_edge_with_amount(e, std::min(index + j, d.edges.size()), r.amount);
      }
    }
    d.remove_node(t.id);
    d.remove_port(shell, t.exterior);
  }

  // Listed first, so that owners are not changed while the node table is being walked.
  std::vector<NodeId> children;
  for (const auto& [id, n] : d.nodes)
    if (n.owner == shell) children.push_back(id);
  for (NodeId id : children) {
    const NodeRecord* n = d.node(id);
    DORVEK_ASSERT(n != nullptr, "just listed");
    const Pos p = n->pos;
    d.set_owner(id, scope);
    d.set_position(id, Pos{p.x + at.x, p.y + at.y});
  }
  // Comes last, when no block names the shell as its owner any more.
  d.remove_node(shell);
  return Applied{Applied::Done{}};
}

}  // namespace vesk

