#pragma once
// The stdio transport: one MCP session over newline-delimited JSON-RPC on two streams.
//
// Each line read is one message, handled as its own task on the given executor (a thread pool);
// replies and notifications are written one per line, whole, under one lock. When input ends the
// session ends (`McpApiServer::end`: its listens are answered and leave the listeners), the
// transport waits for the tasks still running, and the peer is closed.

#include <cstdio>
#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>

#include "dorvek_api/mcp/server.hpp"

namespace dorvek::api {

// Makes the server object of a new session, given its client's peer.
using SessionFactory = std::function<std::shared_ptr<McpApiServer>(std::shared_ptr<Peer>)>;

// Serves one session until `in` ends; returns once every task of the session has finished.
void serve_stdio(const SessionFactory& make, asio::any_io_executor executor, std::FILE* in, std::FILE* out);

}  // namespace dorvek::api
