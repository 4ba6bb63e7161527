// The MCP host: the server over the application's editor, started, re-ported, re-tiered and stopped
// as the settings say, with its status line.

// The tool table's headers come first: its reply names are then looked up before the edit layer's
// names of the same spelling are seen.
#include "vesk_mcp/tools/shared_grid.hpp"

#include "vesk_gui/mcp.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

#include "vesk_editor/shell/shared.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_link/sync.hpp"
#include "vesk_mcp/server/editor_host.hpp"
#include "vesk_mcp/server/editor_port.hpp"
#include "vesk_mcp/server/server.hpp"
#include "vesk_ui/view.hpp"

namespace vesk::gui::mcp {

namespace {

// The server as the host drives it.
// The transport the server's editor host acts on. The host is made on the server's thread once
// the port is bound, so a new transport may arrive before it exists: the host takes the newest
// one when it is registered here.
struct HostSlot {
  std::mutex mu;
  std::shared_ptr<Transport> transport;
  std::weak_ptr<::vesk::mcp::EditorHost> host;

  void follow(std::shared_ptr<Transport> next) {
    std::lock_guard lock(mu);
    transport = std::move(next);
    if (auto live = host.lock()) live->follow_transport(transport);
  }
  void adopt(const std::shared_ptr<::vesk::mcp::EditorHost>& live) {
    std::lock_guard lock(mu);
    live->follow_transport(transport);
    host = live;
  }
};

class Served final : public RunningServer {
 public:
  Served(::vesk::mcp::Server server, std::shared_ptr<HostSlot> slot)
      : server_(std::move(server)), slot_(std::move(slot)) {}
  std::string endpoint() const override { return server_.endpoint(); }
  void set_tools(std::span<const std::string> tools) override { (void)server_.set_tools(tools); }
  void set_transport(std::shared_ptr<Transport> transport) override { slot_->follow(std::move(transport)); }

 private:
  ::vesk::mcp::Server server_;
  std::shared_ptr<HostSlot> slot_;
};

std::string loopback_endpoint(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/mcp"; }

void to_stderr(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

SpawnResult spawn_server(const McpHandles& handles, uint16_t port, std::span<const std::string> tools) {
  // The editor host is built on the server's thread once the port is bound; the server's shutdown
  // drops it, and with it the host's hold on the editor.
  auto slot = std::make_shared<HostSlot>();
  slot->transport = handles.transport;
  auto service = [slot, editor = handles.editor, deck = handles.deck, transport = handles.transport, link = handles.link,
                  osc = handles.osc](std::shared_ptr<dorvek::api::Tiers> tiers,
                                     ::vesk::mcp::Runtime runtime) -> dorvek::api::SessionFactory {
    auto host = ::vesk::mcp::EditorHost::live(::vesk::mcp::editor_port(editor), deck, transport, link, osc);
    // Screenshots draw the editor offscreen, where this machine can (none: the tool says so).
    host->set_view_renderer(::vesk::ui::offscreen_view_renderer());
    slot->adopt(host);
    auto grid = ::vesk::mcp::service_on(host, std::move(runtime));
    return [grid, tiers](std::shared_ptr<dorvek::api::Peer> peer) {
      return ::vesk::mcp::mcp_server(grid, tiers, std::move(peer));
    };
  };
  auto server = ::vesk::mcp::Server::spawn(std::move(service), port, tools);
  if (!server) return dorvek::unexpected(server.error().message());
  return std::unique_ptr<RunningServer>(std::make_unique<Served>(std::move(*server), std::move(slot)));
}

std::vector<std::string> parse_tools(std::string_view text) { return ::vesk::mcp::parse_tools(text); }

std::string McpStatus::line() const {
  return "MCP " + endpoint + " \u00b7 " + state + (error ? ": " + *error : std::string());
}

McpHost::McpHost(McpHandles handles, McpConfig settings, Spawner spawn, Log log)
    : handles_(std::move(handles)),
      settings_(std::move(settings)),
      spawn_(spawn ? std::move(spawn) : Spawner(spawn_server)),
      log_(log ? std::move(log) : Log(to_stderr)) {}

McpHost::~McpHost() = default;

McpHost::State McpHost::state() const {
  if (server_) return State::Serving;
  if (failure_) return State::Failed;
  return State::Off;
}

void McpHost::apply() {
  // 1. Off: a running server stops and its thread is joined here.
  server_.reset();
  failure_.reset();
  // 2. On: a new server over clones of the handles.
  if (settings_.enabled) {
    SpawnResult started = spawn_(handles_, settings_.port, settings_.tools);
    if (started) server_ = std::move(*started);
    else failure_ = std::move(started.error());
  }
  // 3. The status line, whatever happened.
  log_("vesk-gui: " + status().line() + "\n");
}

McpStatus McpHost::status() const {
  McpStatus out;
  out.tools = settings_.tools;
  out.port = settings_.port;
  out.enabled = settings_.enabled;
  if (server_) {
    out.endpoint = server_->endpoint();
    out.state = "serving";
  } else {
    out.endpoint = loopback_endpoint(settings_.port);
    out.state = failure_ ? "failed" : "off";
    out.error = failure_;
  }
  return out;
}

void McpHost::set_transport(std::shared_ptr<Transport> transport) {
  handles_.transport = transport;
  if (server_) server_->set_transport(std::move(transport));
}

void McpHost::set_tools(std::vector<std::string> tools) {
  if (tools == settings_.tools) return;
  settings_.tools = std::move(tools);
  if (server_) server_->set_tools(settings_.tools);
}

AgentLink::AgentLink(std::shared_ptr<link::LinkSync> sync) : sync_(std::move(sync)) {}

api::LinkView AgentLink::view() { return sync_->view(); }
api::LinkView AgentLink::set_enabled(bool on) { return sync_->set_enabled(on); }
api::LinkView AgentLink::set_offset_ms(double ms) { return sync_->set_offset_ms(ms); }

}  // namespace vesk::gui::mcp

namespace vesk::gui {

// ---- The application's MCP host ----

void App::host_mcp(const McpConfig& settings) {
  std::shared_ptr<agent::LinkHandle> link = link_host_ ? std::make_shared<mcp::AgentLink>(link_host_) : nullptr;
  mcp::McpHandles handles{shared_, deck_, transport_, std::move(link), osc_host_};
  mcp_ = std::make_unique<mcp::McpHost>(std::move(handles), settings);
  mcp_->apply();
}

}  // namespace vesk::gui
