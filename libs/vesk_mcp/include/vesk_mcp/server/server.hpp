#pragma once
// The MCP server: a thread of its own ("vesk-mcp") that binds the loopback endpoint, builds the
// shared service once the port is bound, and serves it over streamable HTTP at "/mcp"
// (http/transport.hpp) until shut down.
//
// `Server::spawn` blocks until the port is bound (or gives the system's error at once: a taken
// port is not retried and no other is tried). The thread runs the pipeline's runtime: one worker
// per core for sessions and tool calls, blocking workers for offline renders. Once bound it calls
// `ServiceOn` with the shared tier filter and the runtime, which builds the service and answers
// the factory of each session's server object; every session shares that one service.
//
// `set_tools` replaces the enabled tiers ("edit" always on, names that are no tier ignored) and,
// without waiting, tells every listening client that the tool list changed (each send bounded by
// one second, failures ignored). `shutdown` stops accepting, lets requests in flight finish for at
// most 250 ms, cuts the connections still open, waits for running renders and joins the thread;
// a second call, or the destructor after one, does nothing. Should serving fail after the bind,
// the thread writes "vesk: MCP server stopped: {}" to stderr and `failed` gives the reason.
//
// `parse_tools` reads a tier list as the command line and the settings give it: "all" (white space
// around it trimmed) is the four tiers; anything else is split at commas, pieces trimmed, empty
// ones skipped, names kept as written (the tier filter ignores the ones that are no tier).
//
// Thread safety: a `Server` is driven from one thread (the caller's); the server thread and the
// runtime's workers never touch it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dorvek_api/mcp/stdio.hpp"
#include "dorvek_api/meta/tiers.hpp"
#include "dorvek_serial/result.hpp"
#include "vesk_mcp/http/transport.hpp"
#include "vesk_mcp/pipeline/guarded.hpp"

namespace vesk::mcp {

// Builds the shared service on the server thread and answers how each session's server is made.
using ServiceOn = std::function<dorvek::api::SessionFactory(std::shared_ptr<dorvek::api::Tiers>, Runtime)>;

class Server {
 public:
  static dorvek::Result<Server, std::error_code> spawn(ServiceOn service, uint16_t port,
                                                       std::span<const std::string> tools,
                                                       TransportLimits limits = {});

  Server(Server&&) noexcept;
  Server& operator=(Server&&) noexcept;
  ~Server();

  // "http://127.0.0.1:{port}/mcp", with the port bound.
  std::string endpoint() const;
  uint16_t port() const;
  // The tier names now enabled, in tier order.
  std::vector<std::string> set_tools(std::span<const std::string> requested);
  void shutdown();
  // Why serving stopped by itself, once it has.
  std::optional<std::string> failed() const;

  struct State;

 private:
  explicit Server(std::shared_ptr<State> s);
  std::shared_ptr<State> state_;
};

std::vector<std::string> parse_tools(std::string_view text);

}  // namespace vesk::mcp
