/*
 * Applies edit commands in order, each in its own `transact` call, and gathers the texts of the
 * ids they add. The first rejection ends the run without undoing the earlier commands, so the
 * error has to say what stays applied.
 */
#include "vesk_mcp/tools/batch.hpp"

#include <memory>
#include <utility>

#include <fmt/core.h>

#include "vesk_engine/edit/apply.hpp"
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

agent::Served<std::vector<std::string>> apply_commands(agent::GridService& service,
                                                       const std::vector<EditCommand>& commands) {
  std::optional<userlib::UserLibrary> library = userlib::UserLibrary::open(service.storage());
  std::vector<std::string> added;
  for (size_t k = 0; k < commands.size(); ++k) {
    const EditCommand& command = commands[k];
    ApplyResult r = service.transact(command_label(command), [&](GraphBuilder& b) -> ApplyResult {
      // The builder takes ownership of its library, so a new one is made from the opened parts for
      // each transaction. If no library could be opened, the commands run without one.
      if (library) b.set_library(std::make_unique<parts::Library>(library->parts()));
      return b.apply_in(kRootId, command);
    });
    if (!r) {
      std::string message = fmt::format("command {} rejected: {}", k, r.error().text());
      // A rejection at `k` = 2 reports that commands 0–1 stay applied, with the ids they added; at
      // `k` = 0 there is nothing to report.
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
