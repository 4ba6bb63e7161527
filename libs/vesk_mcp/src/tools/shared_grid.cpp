/*
 * Turns each tool call on the shared grid into one service operation plus a reply builder, and
 * hands both to the shapes in protocol.hpp, which take the lock, journal where due and answer once
 * the lock is released. Reply builders therefore see only the operation's result and the call's
 * own arguments, never the service. Replay can't use those shapes: it takes the write lock twice,
 * once to copy journal entries out and once to close the run, and dispatches the copies in between
 * with no lock held. The factory at the end builds a grid whose journal already records.
 */
#include "vesk_mcp/tools/shared_grid.hpp"

#include <algorithm>
#include <functional>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/json_value.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_api/dispatch.hpp"
#include "vesk_api/request.hpp"
#include "vesk_mcp/pipeline/session.hpp"
#include "vesk_mcp/tools/batch.hpp"
#include "protocol.hpp"

namespace vesk::mcp {

namespace {

using namespace protocol;

// The result is a view into the caller's text, so it must not outlive it. Text of nothing but
// blanks gives an empty view.
std::string_view trimmed(std::string_view s) {
  // Six ASCII characters compared directly, so the bytes of a multi-byte UTF-8 character never
  // match and no locale plays a part.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

template <class P>
std::string cable_text(const P& a) {
  return fmt::format("{}.{} -> {}.{}", a.from_node, a.from_port, a.to_node, a.to_port);
}

}  // namespace

void SharedGrid::add_node(api::VeskApiAddNodeParams args, api::Done<api::NodeAdded> done) {
  run_edit<ToolId::add_node, api::NodeAdded, api::NodeAdded>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiAddNodeParams& a) {
        // Leaving `with_companion` out counts as true; only an explicit false turns it off.
        return s.add_node_inner(a.kind, a.x, a.y, a.with_companion.value_or(true));
      },
      same, std::move(done));
}

// The service answers with the removed node's name, since the reply is made after the lock is gone
// and could not look it up. "Osc" for node "n3" reads "removed Osc (n3)".
void SharedGrid::remove_node(api::VeskApiRemoveNodeParams args, api::Done<std::string> done) {
  run_edit<ToolId::remove_node, std::string, std::string>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiRemoveNodeParams& a) { return s.remove_node(a.node); },
      [](std::string name, const api::VeskApiRemoveNodeParams& a) { return fmt::format("removed {} ({})", name, a.node); },
      std::move(done));
}

// The operation returns the former name, which the arguments don't hold.
void SharedGrid::rename_node(api::VeskApiRenameNodeParams args, api::Done<std::string> done) {
  run_edit<ToolId::rename_node, std::string, std::string>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiRenameNodeParams& a) { return s.rename_node(a.node, a.name); },
      [](std::string old, const api::VeskApiRenameNodeParams& a) {
        // Trimming affects this message alone; the service was given the name as sent. "  Lead "
        // is reported as "Lead".
        return fmt::format("renamed {} ({}) to {}", old, a.node, trimmed(a.name));
      },
      std::move(done));
}

void SharedGrid::connect(api::VeskApiConnectParams args, api::Done<std::string> done) {
  run_edit<ToolId::connect, dorvek::Ok, std::string>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiConnectParams& a) {
        return s.connect(a.from_node, a.from_port, a.to_node, a.to_port, a.amount);
      },
      [](dorvek::Ok, const api::VeskApiConnectParams& a) {
        // Tests whether an amount was given, not its value, so an explicit 0 is still reported.
        if (a.amount) return fmt::format("connected {} (amount {})", cable_text(a), dorvek::serial::display_f32(*a.amount));
        return "connected " + cable_text(a);
      },
      std::move(done));
}

void SharedGrid::disconnect(api::VeskApiDisconnectParams args, api::Done<std::string> done) {
  run_edit<ToolId::disconnect, dorvek::Ok, std::string>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiDisconnectParams& a) {
        return s.disconnect(a.from_node, a.from_port, a.to_node, a.to_port);
      },
      [](dorvek::Ok, const api::VeskApiDisconnectParams& a) { return "disconnected " + cable_text(a); },
      std::move(done));
}

void SharedGrid::set_modulation_amount(api::VeskApiSetModulationAmountParams args, api::Done<std::string> done) {
  run_edit<ToolId::set_modulation_amount, dorvek::Ok, std::string>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiSetModulationAmountParams& a) {
        return s.set_modulation_amount(a.from_node, a.from_port, a.to_node, a.to_port, a.amount);
      },
      [](dorvek::Ok, const api::VeskApiSetModulationAmountParams& a) {
        return fmt::format("{} amount = {}", cable_text(a), dorvek::serial::display_f32(a.amount));
      },
      std::move(done));
}

// Copying changes nothing on the grid, so the read lock is enough and nothing reaches the journal.
void SharedGrid::copy_nodes(api::VeskApiCopyNodesParams args, api::Done<std::string> done) {
  run_read<ToolId::copy_nodes, std::string, std::string>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiCopyNodesParams& a) { return s.copy_nodes(a.nodes); },
      same, std::move(done));
}

void SharedGrid::paste(api::VeskApiPasteParams args, api::Done<api::PasteResult> done) {
  run_edit<ToolId::paste, std::vector<std::string>, api::PasteResult>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiPasteParams& a) { return s.paste(a.patch, a.x, a.y, a.subgrid); },
      [](std::vector<std::string> ids, const api::VeskApiPasteParams&) { return api::PasteResult{std::move(ids)}; },
      std::move(done));
}

// The whole batch is one service call under one hold of the write lock, so no other call's edit
// lands between its commands.
void SharedGrid::apply(api::VeskApiApplyParams args, api::Done<api::ApplyResult> done) {
  run_edit<ToolId::apply, std::vector<std::string>, api::ApplyResult>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiApplyParams& a) { return apply_commands(s, a.commands); },
      [](std::vector<std::string> ids, const api::VeskApiApplyParams& a) {
        // The count comes from the request, not from the ids: three commands yielding one id
        // answer 3 with a single id.
        return api::ApplyResult{a.commands.size(), std::move(ids)};
      },
      std::move(done));
}

void SharedGrid::undo(api::VeskApiUndoParams args, api::Done<api::UndoRedoResult> done) {
  run_edit<ToolId::undo, api::UndoRedoResult, api::UndoRedoResult>(
      *grid_, std::move(args), [](agent::GridService& s, const api::VeskApiUndoParams&) { return s.undo(); }, same,
      std::move(done));
}

void SharedGrid::redo(api::VeskApiRedoParams args, api::Done<api::UndoRedoResult> done) {
  run_edit<ToolId::redo, api::UndoRedoResult, api::UndoRedoResult>(
      *grid_, std::move(args), [](agent::GridService& s, const api::VeskApiRedoParams&) { return s.redo(); }, same,
      std::move(done));
}

// The trailing underscore is needed because `goto` is a C++ keyword.
void SharedGrid::goto_(api::VeskApiGotoParams args, api::Done<api::GotoResult> done) {
  run_edit<ToolId::goto_, api::GotoResult, api::GotoResult>(
      *grid_, std::move(args),
      [](agent::GridService& s, const api::VeskApiGotoParams& a) { return s.goto_history(a.id); }, same,
      std::move(done));
}

void SharedGrid::history(api::VeskApiHistoryParams args, api::Done<api::HistoryView> done) {
  run_read<ToolId::history, api::HistoryView, api::HistoryView>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiHistoryParams&) -> agent::Served<api::HistoryView> {
        return s.history();
      },
      same, std::move(done));
}

void SharedGrid::changes_since(api::VeskApiChangesSinceParams args, api::Done<api::ChangesView> done) {
  run_read<ToolId::changes_since, api::ChangesView, api::ChangesView>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiChangesSinceParams& a) -> agent::Served<api::ChangesView> {
        std::optional<uint64_t> cursor;
        // A missing cursor stays empty instead of becoming 0, so the service can tell the two
        // apart.
        if (a.cursor) cursor = static_cast<uint64_t>(*a.cursor);
        return s.changes_since(cursor);
      },
      same, std::move(done));
}

// Entries are appended under the write lock, so the read lock gives a view no append can disturb.
void SharedGrid::journal(api::VeskApiJournalParams args, api::Done<api::JournalView> done) {
  run_read<ToolId::journal, api::JournalView, api::JournalView>(
      *grid_, std::move(args),
      [](const agent::GridService& s, const api::VeskApiJournalParams&) -> agent::Served<api::JournalView> {
        return s.journal_view();
      },
      same, std::move(done));
}

namespace {

constexpr std::string_view kNotFresh =
    "replay requires a fresh service (an empty patch) so state isn't                      double-applied \u2014 "
    "goto history node 0 first, then replay";

}  // namespace

void SharedGrid::replay(api::VeskApiReplayParams args, api::Done<api::ReplayResult> done) {
  using Reply = api::ReplayResult;
  // Shared because several callbacks, the work's and the refusal's, must reach the same `done`.
  auto finish = std::make_shared<api::Done<Reply>>(std::move(done));
  // Taken here, on the starting thread; the later callbacks use the captured copy.
  std::shared_ptr<Abandon> abandon = take_starting_call();
  // Without `from_seq` the run starts at 0, which no unsigned sequence number is below, so the
  // entire journal is replayed.
  const uint64_t from_seq = args.from_seq.value_or(0);
  std::shared_ptr<Grid> grid = grid_;
  grid->write<Reply>(
      abandon,
      [grid, abandon, from_seq, finish](agent::GridService& s, Held held) {
        // Checked before the flag is set, so a refusal leaves nothing to clear.
        if (!s.is_fresh()) {
          held.release();
          (*finish)(dorvek::unexpected(fail(std::string(kNotFresh))));
          return;
        }
        // Stays set after this lock is released, for the length of the run, until the closing
        // write clears it.
        s.journal.replaying = true;
        const auto& entries = s.journal.entries;
        // Relies on entries being in ascending `seq` order. With 1, 2, 5, 6 and `from_seq` 3 it
        // lands on 5; past the last entry, nothing is copied.
        const auto first = std::lower_bound(entries.begin(), entries.end(), from_seq,
                                            [](const agent::RequestJournal::Entry& e, uint64_t seq) { return e.seq < seq; });
        // Copied because `entries` refers into the service, where other calls may append once the
        // lock is released.
        std::vector<api::ReplayEntry> copies;
        for (auto it = first; it != entries.end(); ++it) copies.push_back(api::ReplayEntry{it->seq, it->request});
        // Must come before the run starts, since the dispatched calls need this same lock.
        held.release();
        // The dispatched calls go through a handle of their own, which lives as long as the run.
        auto caller = std::make_shared<SharedGrid>(grid);
        // The handle is passed by reference, and the completion callback's capture of `caller`,
        // though unused in its body, is what keeps it alive until the run ends. A call without an
        // abandonment signal never asks to stop.
        api::replay_run(
            std::move(copies), *caller, [abandon] { return abandon != nullptr && abandon->fired(); },
            [grid, caller, finish](dorvek::Result<api::ReplayCount, ApiError> count) {
              // Not abandonable: the flag is cleared whatever ended the run.
              grid->write<Reply>(
                  nullptr,
                  [count = std::move(count), finish](agent::GridService& s, Held held) mutable {
                    // Comes ahead of the branches, so failure, stop and success all clear it.
                    s.journal.replaying = false;
                    // This error is already an ApiError and passes on as it is, without `fail`.
                    if (!count) {
                      held.release();
                      (*finish)(dorvek::unexpected(std::move(count.error())));
                      return;
                    }
                    // A stopped run answers as abandoned and its count is dropped; nothing here
                    // takes back entries already replayed.
                    if (count->stopped) {
                      held.release();
                      (*finish)(dorvek::unexpected(fail(std::string(kAbandoned))));
                      return;
                    }
                    // Built while the lock is held, because `graph()` reads the service; only the
                    // finished reply is used after the release.
                    Reply reply{count->replayed, s.graph()};
                    held.release();
                    (*finish)(std::move(reply));
                  },
                  [finish](dorvek::Result<Reply, ApiError> r) { (*finish)(std::move(r)); });
            });
      },
      [finish](dorvek::Result<Reply, ApiError> r) { (*finish)(std::move(r)); });
}

std::shared_ptr<SharedGrid> service_on(std::shared_ptr<agent::DocumentHost> host, storage::Storage storage,
                                       Runtime runtime, const Registry& registry) {
  std::unique_ptr<agent::GridService> service = agent::GridService::on(std::move(host), std::move(storage), registry);
  // Switched on before the service moves into the grid, while no other call can reach it, so this
  // needs no lock and recording is on from the first edit.
  service->journal.recording = true;
  return std::make_shared<SharedGrid>(std::make_shared<SharedGrid::Grid>(std::move(service), std::move(runtime)));
}

std::shared_ptr<dorvek::api::McpApiServer> mcp_server(const std::shared_ptr<SharedGrid>& grid,
                                                      std::shared_ptr<dorvek::api::Tiers> tiers,
                                                      std::shared_ptr<dorvek::api::Peer> peer) {
  return mcp_server_for(grid, std::move(tiers), std::move(peer));
}

}  // namespace vesk::mcp
