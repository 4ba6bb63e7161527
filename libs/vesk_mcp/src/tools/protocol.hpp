#pragma once
// The tool call shapes the tool bodies share (see shared_grid.hpp for the edit protocol): `run_edit`
// (the write lock, the request as the current request, the journal; `run_edit_with` for a call
// that does work of its own before it), `run_write` (the write lock alone) and `run_read` (the read
// lock),
// each calling one service operation and making the reply outside the lock. Private to the tool
// bodies' sources.

#include <functional>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/json_value.hpp"
#include "vesk_api/dispatch.hpp"
#include "vesk_api/request.hpp"
#include "vesk_mcp/pipeline/session.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

namespace vesk::mcp::protocol {

using api::Params;
using api::ToolId;
using Held = AdmissionLock::Held;

template <ToolId I, class Out>
using ServiceCall = std::function<agent::Served<Out>(agent::GridService&, const Params<I>&)>;
template <ToolId I, class Out, class Reply>
using ReplyOf = std::function<Reply(Out, const Params<I>&)>;

// The edit protocol (see the header) for a call whose abandonment signal and replay mark were
// taken on the thread that started it (`run_edit` below takes them there).
template <ToolId I, class Out, class Reply>
void run_edit_with(SharedGrid::Grid& grid, std::shared_ptr<Abandon> abandon, bool replayed, Params<I> args,
                   ServiceCall<I, Out> call, ReplyOf<I, Out, Reply> reply, api::Done<Reply> done) {
  static_assert(I != ToolId::replay, "replay runs its own protocol");
  auto finish = std::make_shared<api::Done<Reply>>(std::move(done));
  grid.write<Reply>(
      std::move(abandon),
      [args = std::move(args), call = std::move(call), reply = std::move(reply), finish, replayed](
          agent::GridService& s, Held held) mutable {
        api::VeskRequest request{Params<I>(args)};
        dorvek::serial::Res<nlohmann::json> encoded = request.serialize();
        DORVEK_ASSERT(encoded.has_value(), "requests serialize");
        s.set_current_request(JsonText{dorvek::serial::value_text(*encoded)});
        agent::Served<Out> out = call(s, args);
        s.clear_current_request();
        if (out && api::mutates(I) && journaled(I) && s.journal.recording && !replayed) {
          s.journal.append(std::move(request));
        }
        held.release();
        if (!out) {
          (*finish)(dorvek::unexpected(fail(std::move(out.error().message))));
          return;
        }
        (*finish)(reply(std::move(*out), args));
      },
      [finish](dorvek::Result<Reply, ApiError> r) { (*finish)(std::move(r)); });
}

// The edit protocol (see the header).
template <ToolId I, class Out, class Reply>
void run_edit(SharedGrid::Grid& grid, Params<I> args, ServiceCall<I, Out> call, ReplyOf<I, Out, Reply> reply,
              api::Done<Reply> done) {
  // A replay marks the calls it starts on this thread; they are not journaled again.
  const bool replayed = api::dispatched_by_replay();
  run_edit_with<I, Out, Reply>(grid, take_starting_call(), replayed, std::move(args), std::move(call),
                               std::move(reply), std::move(done));
}

// Shape 2: the read lock, the service, the reply.
template <ToolId I, class Out, class Reply>
void run_read(SharedGrid::Grid& grid, Params<I> args,
              std::function<agent::Served<Out>(const agent::GridService&, const Params<I>&)> call,
              ReplyOf<I, Out, Reply> reply, api::Done<Reply> done) {
  auto finish = std::make_shared<api::Done<Reply>>(std::move(done));
  grid.read<Reply>(
      take_starting_call(),
      [args = std::move(args), call = std::move(call), reply = std::move(reply), finish](const agent::GridService& s,
                                                                                      Held held) mutable {
        agent::Served<Out> out = call(s, args);
        held.release();
        if (!out) {
          (*finish)(dorvek::unexpected(fail(std::move(out.error().message))));
          return;
        }
        (*finish)(reply(std::move(*out), args));
      },
      [finish](dorvek::Result<Reply, ApiError> r) { (*finish)(std::move(r)); });
}

// Shape 3: the write lock without the current request or the journal, the service, the reply.
template <ToolId I, class Out, class Reply>
void run_write(SharedGrid::Grid& grid, Params<I> args, ServiceCall<I, Out> call, ReplyOf<I, Out, Reply> reply,
               api::Done<Reply> done) {
  auto finish = std::make_shared<api::Done<Reply>>(std::move(done));
  grid.write<Reply>(
      take_starting_call(),
      [args = std::move(args), call = std::move(call), reply = std::move(reply), finish](agent::GridService& s,
                                                                                      Held held) mutable {
        agent::Served<Out> out = call(s, args);
        held.release();
        if (!out) {
          (*finish)(dorvek::unexpected(fail(std::move(out.error().message))));
          return;
        }
        (*finish)(reply(std::move(*out), args));
      },
      [finish](dorvek::Result<Reply, ApiError> r) { (*finish)(std::move(r)); });
}

// The service's own answer as the reply.
inline constexpr auto same = [](auto v, const auto&) { return v; };

}  // namespace vesk::mcp::protocol

namespace vesk::mcp {
// The name the library tools know the shapes by.
namespace tool_shapes = protocol;
}  // namespace vesk::mcp
