#pragma once
// MCP's streamable HTTP transport on the loopback interface, in front of the JSON-RPC sessions of
// the tool framework (`McpApiServer`).
//
// One endpoint path, "/mcp" (and every path below it); every other path answers 404. Every request,
// on any path, first passes the loopback check: a `Host` that is not 127.0.0.1, localhost or [::1]
// with the bound port, or an `Origin` present and not such a loopback origin (http or https),
// answers 403 before anything else is read, so no session opens and no tool runs (a web page that
// rebinds a name to this machine reaches nothing).
//
// - POST carries one JSON-RPC message. An `initialize` request without a session opens one: its
//   answer carries the new `Mcp-Session-Id`. Every other message names its session in that header:
//   400 without it, 404 for one unknown or ended. A present `MCP-Protocol-Version` that the server
//   does not speak is 400. A request is answered as JSON (200, application/json), or as one SSE
//   event when the client accepts only text/event-stream; a notification or a client's response is
//   taken with 202 and no body. A body that is no JSON is 400 with -32700. A tool call waits for its
//   answer; a client's "notifications/cancelled" for it, its connection closing, the session's end
//   or the server stopping abandons it (pipeline/abandon.hpp).
// - GET opens the session's event stream (SSE; 406 unless text/event-stream is accepted, 409 while
//   one is open): the server's notifications, "notifications/tools/list_changed" among them. Sent
//   while no stream is open, the last 64 wait for the next one.
// - DELETE ends the session: its listens end, its calls are abandoned, and it answers 404 from then.
//
// Connections are served by a pool of 64 threads (an open event stream keeps one). `stop` stops
// accepting at once, lets requests in flight finish for at most the drain time, then ends every
// session and cuts every connection still open.
//
// Thread safety: `serve` on one thread; `stop`, `port` and `sessions` from any.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <asio/any_io_executor.hpp>

#include "dorvek_api/mcp/stdio.hpp"
#include "dorvek_serial/result.hpp"

namespace vesk::mcp {

using dorvek::api::SessionFactory;

class HttpTransport {
 public:
  // Binds 127.0.0.1 on `port` (0: a free port the system picks). The system's error when the port
  // is taken or not permitted; nothing is retried. Sessions are made with `make`; their messages are
  // handled on `executor`.
  static dorvek::Result<std::unique_ptr<HttpTransport>, std::error_code> bind(uint16_t port, SessionFactory make,
                                                                            asio::any_io_executor executor);
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  uint16_t port() const;
  // Serves until `stop`. Gives the failure that ended serving otherwise.
  std::optional<std::string> serve();
  // Stops serving (see above); returns at once. Idempotent.
  void stop(std::chrono::milliseconds drain = std::chrono::milliseconds(250));
  // The sessions open now.
  size_t sessions() const;

  struct Impl;

 private:
  explicit HttpTransport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// True for a `Host` header naming this machine's loopback interface with `port` (a missing port
// reads as 80).
bool loopback_host(std::string_view host, uint16_t port);
// True for an `Origin` header of a page served from the loopback interface on `port`.
bool loopback_origin(std::string_view origin, uint16_t port);

}  // namespace vesk::mcp
