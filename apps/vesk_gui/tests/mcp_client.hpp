#pragma once
// An MCP client of the in-app server for the tests: one session over streamable HTTP (initialize,
// the initialized notification, then tool calls answered as JSON), a raw request with a Host header
// of the test's choosing, and whether anything listens on a loopback port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "dorvek_serial/result.hpp"

namespace vesk::gui::testing {

// A socket holding a loopback port, listening, so that a server can't bind it.
struct HeldPort {
  int fd = -1;
  uint16_t port = 0;
  HeldPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
  }
  ~HeldPort() { ::close(fd); }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
};

// A loopback port nothing listens on just now.
inline uint16_t free_port() {
  HeldPort probe;
  return probe.port;
}

// Whether a connection to the loopback port is accepted.
inline bool accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The port of an endpoint "http://127.0.0.1:{port}/mcp"; 0 when it has none.
inline uint16_t endpoint_port(const std::string& endpoint) {
  const size_t colon = endpoint.rfind(':');
  const size_t slash = endpoint.find('/', colon == std::string::npos ? 0 : colon);
  if (colon == std::string::npos || slash == std::string::npos) return 0;
  return static_cast<uint16_t>(std::stoul(endpoint.substr(colon + 1, slash - colon - 1)));
}

class McpClient {
 public:
  explicit McpClient(uint16_t port) : http_("127.0.0.1", port) {
    http_.set_read_timeout(10, 0);
    http_.set_keep_alive(true);
  }

  // Opens the session; false when the server did not take it.
  bool open() {
    auto r = post(nlohmann::json{{"jsonrpc", "2.0"},
                                 {"id", 1},
                                 {"method", "initialize"},
                                 {"params",
                                  {{"protocolVersion", "2025-06-18"},
                                   {"capabilities", nlohmann::json::object()},
                                   {"clientInfo", {{"name", "vesk-gui-test"}, {"version", "1"}}}}}});
    if (!r || r->status != 200) return false;
    session_ = r->get_header_value("Mcp-Session-Id");
    auto n = post(nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    return n && n->status == 202 && !session_.empty();
  }

  // A tool call's answer (the JSON-RPC reply), or the transport's error as text.
  dorvek::Result<nlohmann::json, std::string> call(const std::string& tool, nlohmann::json arguments) {
    auto r = post(nlohmann::json{{"jsonrpc", "2.0"},
                                 {"id", ++id_},
                                 {"method", "tools/call"},
                                 {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}});
    if (!r) return dorvek::unexpected(httplib::to_string(r.error()));
    if (r->status != 200) return dorvek::unexpected("HTTP " + std::to_string(r->status) + ": " + r->body);
    return nlohmann::json::parse(r->body, nullptr, false);
  }

 private:
  httplib::Result post(const nlohmann::json& body) {
    httplib::Headers h = {{"Accept", "application/json, text/event-stream"}};
    if (!session_.empty()) h.emplace("Mcp-Session-Id", session_);
    return http_.Post("/mcp", h, body.dump(), "application/json");
  }

  httplib::Client http_;
  std::string session_;
  int id_ = 1;
};

// The status of an initialize request sent with the given Host header (0 when none came back), and
// the session it named, if any.
struct RawAnswer {
  int status = 0;
  std::optional<std::string> session;
};
inline RawAnswer post_with_host(uint16_t port, const std::string& host) {
  httplib::Client http("127.0.0.1", port);
  http.set_read_timeout(10, 0);
  const std::string body =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
      R"("capabilities":{},"clientInfo":{"name":"page","version":"1"}}})";
  auto r = http.Post("/mcp", {{"Host", host}, {"Accept", "application/json, text/event-stream"}}, body,
                     "application/json");
  RawAnswer out;
  if (!r) return out;
  out.status = r->status;
  if (r->has_header("Mcp-Session-Id")) out.session = r->get_header_value("Mcp-Session-Id");
  return out;
}

}  // namespace vesk::gui::testing
