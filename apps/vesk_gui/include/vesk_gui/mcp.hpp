#pragma once
// `McpHost`: the in-app MCP server over the patch open in this window, so that an agent's MCP client
// reads and edits the very document (and undo history) the human edits. The host keeps the user's
// MCP settings (on or off, port, tool tiers), starts and stops the server when told to apply them,
// and gives the settings window and standard error a short status.
//
// `apply` makes the running server match the settings: whatever ran is stopped first (its shutdown
// fires and its thread is joined before `apply` goes on), then, when switched on, a server is
// started over the handles the host was made with and the port and tiers; it returns once the
// listener is bound or binding failed. Every `apply`, also switched off, writes one line to
// standard error: "vesk-gui: MCP {endpoint} · {state}{: error}". A failed start leaves the host
// `Failed` with the error's text until the next `apply`; nothing retries on its own, and nothing
// else in the application depends on the server.
//
// `set_tools` with the list already stored does nothing; otherwise the list is kept and, while
// serving, the running server switches its tiers at once (its clients hear that the tool list
// changed). A list set while off or failed is the one the next start uses.
//
// Dropping the host stops a running server and joins its thread; the application drops it before
// its handle on the editor.
//
// `AgentLink` is where the program composes tempo sync with the agent service: the tempo-sync host
// (`link::LinkSync`) as the agent's `LinkHandle`, each call passed through.
//
// Threads: the interface thread drives the host. The server runs on its own thread and its
// workers, and reaches the editor only through the shared editor's mutex.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_agent/host.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_gui/config.hpp"

namespace vesk {
class GestureDeck;
class Transport;
namespace link {
class LinkSync;
}  // namespace link
}  // namespace vesk

namespace vesk::gui::mcp {

// What every server the host starts is handed: the shared editor (with its repaint notifier), the
// gesture deck and the transport, and the tempo-sync and OSC hosts when the application has them.
struct McpHandles {
  editor::shell::SharedEditor editor;
  std::shared_ptr<GestureDeck> deck;
  std::shared_ptr<Transport> transport;
  std::shared_ptr<agent::LinkHandle> link;
  std::shared_ptr<agent::OscHandle> osc;
};

// The tempo-sync host as the agent reaches it. Any thread, as `LinkSync`'s operations.
class AgentLink final : public agent::LinkHandle {
 public:
  explicit AgentLink(std::shared_ptr<link::LinkSync> sync);
  api::LinkView view() override;
  api::LinkView set_enabled(bool on) override;
  api::LinkView set_offset_ms(double ms) override;
  const std::shared_ptr<link::LinkSync>& sync() const { return sync_; }

 private:
  std::shared_ptr<link::LinkSync> sync_;
};

// A running server as the host drives it. Destroying it stops the server and joins its thread.
class RunningServer {
 public:
  virtual ~RunningServer() = default;
  // "http://{bound address}/mcp".
  virtual std::string endpoint() const = 0;
  // Switches the tool tiers at once and tells the server's clients.
  virtual void set_tools(std::span<const std::string> tools) = 0;
  // Hands the agent the application's new transport.
  virtual void set_transport(std::shared_ptr<Transport> transport) { (void)transport; }
};

using SpawnResult = dorvek::Result<std::unique_ptr<RunningServer>, std::string>;
// Starts a server; returns once its listener is bound, or with the binding error's text.
using Spawner = std::function<SpawnResult(const McpHandles& handles, uint16_t port,
                                          std::span<const std::string> tools)>;

// The MCP server over the application's editor host, serving on the IPv4 loopback address at
// `port` under "/mcp" (0: a port the system picks).
SpawnResult spawn_server(const McpHandles& handles, uint16_t port, std::span<const std::string> tools);

// A tier list as the command line and the settings write it: "all" (blanks around it trimmed) is
// every tier; anything else is split at commas, pieces trimmed, empty ones dropped.
std::vector<std::string> parse_tools(std::string_view text);

// What the settings window and the log show of the host.
struct McpStatus {
  std::string endpoint;
  std::vector<std::string> tools;
  std::optional<std::string> error;  // only when failed
  std::string state;                 // "off", "serving" or "failed"
  uint16_t port = 0;
  bool enabled = false;

  // "MCP {endpoint} · {state}", then ": {error}" when there is one.
  std::string line() const;
  bool operator==(const McpStatus&) const = default;
};

class McpHost {
 public:
  enum class State : uint8_t { Off, Serving, Failed };
  // Where the host's lines go (standard error unless a test listens).
  using Log = std::function<void(const std::string& line)>;

  // Off, with the settings and the handles; starts nothing until `apply`.
  McpHost(McpHandles handles, McpConfig settings, Spawner spawn = spawn_server, Log log = {});
  ~McpHost();
  McpHost(const McpHost&) = delete;
  McpHost& operator=(const McpHost&) = delete;

  // Stops what runs, starts a server when switched on, and logs the status line.
  void apply();
  McpStatus status() const;
  // Replaces the requested tiers; a running server takes a changed list at once.
  void set_tools(std::vector<std::string> tools);

  // The settings; the setters change them only, `apply` acts on them.
  bool enabled() const { return settings_.enabled; }
  uint16_t port() const { return settings_.port; }
  const std::vector<std::string>& tools() const { return settings_.tools; }
  void set_enabled(bool enabled) { settings_.enabled = enabled; }
  void set_port(uint16_t port) { settings_.port = port; }
  // The application's transport after an audio restart: the running server's agent and every
  // later start act on it.
  void set_transport(std::shared_ptr<Transport> transport);

  State state() const;
  const McpHandles& handles() const { return handles_; }

 private:
  McpHandles handles_;
  McpConfig settings_;
  Spawner spawn_;
  Log log_;
  std::unique_ptr<RunningServer> server_;  // while serving
  std::optional<std::string> failure_;     // while failed
};

}  // namespace vesk::gui::mcp

namespace vesk::gui {
using mcp::McpHost;
using mcp::McpStatus;
}  // namespace vesk::gui
