#include "vesk_mcp/tools/batch.hpp"

#include <memory>
#include <utility>

#include <fmt/core.h>

#include "vesk_engine/edit/apply.hpp"
#include "vesk_engine/edit/fragment.hpp"
#include "vesk_engine/edit/gesture_compile.hpp"
#include "vesk_engine/edit/labels.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::mcp {

namespace {

// The ids an applied command reports, appended as texts.
void add_ids(const Applied& applied, std::vector<std::string>& out) {
  if (const auto* one = applied.as<Applied::NewNode>()) {
    out.push_back(one->id.text());
  } else if (const auto* many = applied.as<Applied::NewNodes>()) {
    for (NodeId id : many->ids) out.push_back(id.text());
  }
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

}  // namespace

agent::Served<std::string> copy_nodes(const agent::GridService& service, const std::vector<std::string>& nodes) {
  if (nodes.empty()) return agent::fail("no nodes to copy");
  const std::unique_ptr<agent::DocGuard> guard = service.host().document();
  const Document& doc = guard->doc();
  std::vector<NodeId> ids;
  ids.reserve(nodes.size());
  for (const std::string& text : nodes) {
    auto id = gesture::resolve_node(doc, text);
    if (!id) return agent::fail(id.error());
    ids.push_back(*id);
  }
  return fragment_text(doc, ids);
}

agent::Served<std::vector<std::string>> paste(agent::GridService& service, std::string_view patch,
                                              std::optional<float> x, std::optional<float> y,
                                              const std::optional<std::string>& subgrid) {
  NodeId scope = kRootId;
  if (subgrid) {
    const std::unique_ptr<agent::DocGuard> guard = service.host().document();
    const Document& doc = guard->doc();
    auto id = gesture::resolve_node(doc, *subgrid);
    if (!id) return agent::fail(id.error());
    const NodeRecord* node = doc.node(*id);
    if (node == nullptr || node->kind != "subgrid") {
      return agent::fail(fmt::format("node {} ({}) is a {}, not a subgrid", node ? node->name : std::string(),
                                     *subgrid, node ? node->kind : std::string("block")));
    }
    scope = *id;
  }
  const Pos at = service.spawn_at_in(x, y, scope);
  ApplyResult r = service.transact_command("paste", scope, cmd::Paste{std::string(patch), at});
  if (!r) return agent::fail(agent::ServiceError(r.error()).message);
  std::vector<std::string> out;
  add_ids(*r, out);
  return out;
}

agent::Served<std::vector<std::string>> apply_commands(agent::GridService& service,
                                                       const std::vector<EditCommand>& commands) {
  std::optional<userlib::UserLibrary> library = userlib::UserLibrary::open(service.storage());
  std::vector<std::string> added;
  for (size_t k = 0; k < commands.size(); ++k) {
    const EditCommand& command = commands[k];
    ApplyResult r = service.transact(command_label(command), [&](GraphBuilder& b) -> ApplyResult {
      if (library) b.set_library(std::make_unique<parts::Library>(library->parts()));
      return b.apply_in(kRootId, command);
    });
    if (!r) {
      std::string message = fmt::format("command {} rejected: {}", k, r.error().text());
      if (k > 0) {
        message += fmt::format("; commands 0\u2013{} stay applied", k - 1);
        if (!added.empty()) message += fmt::format(" (they added {})", joined(added));
      }
      return agent::fail(std::move(message));
    }
    add_ids(*r, added);
  }
  return added;
}

}  // namespace vesk::mcp
