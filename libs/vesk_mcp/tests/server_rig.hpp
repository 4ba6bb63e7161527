#pragma once
// The server tests' rig: a server on a free port over a probe service, an HTTP client speaking the
// transport's protocol, and a raw connection for event streams and hang-ups; for the tool tests, a
// server of the tool table over a grid of the test's making, a session calling its tools, and a
// headless host lent the application's live parts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "vesk_agent/headless.hpp"
#include "vesk_mcp/pipeline/abandon.hpp"
#include "vesk_mcp/pipeline/session.hpp"
#include "not_yet.hpp"
#include "vesk_mcp/pipeline/shapes.hpp"
#include "vesk_mcp/server/server.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"

namespace server_rig {

// Every tool not implemented yet but `get_graph`, which waits until the test answers it or its call
// is abandoned; it keeps the abandonment signal it was started with.
class ProbeService : public vesk::mcp::testing::NotYet {
 public:
  void get_graph(vesk::api::VeskApiGetGraphParams, vesk::api::Done<vesk::api::GraphView> done) override {
    auto signal = vesk::mcp::take_starting_call();
    auto shared = std::make_shared<vesk::api::Done<vesk::api::GraphView>>(std::move(done));
    {
      std::lock_guard lk(m_);
      waiting_ = shared;
      signal_ = signal;
      ++calls_;
    }
    cv_.notify_all();
    if (signal) {
      signal->on_fire([this, shared] {
        {
          std::lock_guard lk(m_);
          ++abandoned_;
          // The answer holds the call's continuation, which holds this service: kept here after
          // it is given, the two would keep each other alive past the test.
          if (waiting_ == shared) waiting_.reset();
        }
        cv_.notify_all();
        (*shared)(dorvek::unexpected(vesk::api::ApiError{"abandoned"}));
      });
    }
  }
  // Waits for the n-th call of get_graph.
  bool wait_calls(int n) {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return calls_ >= n; });
  }
  bool wait_abandoned(int n) {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return abandoned_ >= n; });
  }
  bool had_signal() {
    std::lock_guard lk(m_);
    return signal_ != nullptr;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::shared_ptr<vesk::api::Done<vesk::api::GraphView>> waiting_;
  std::shared_ptr<vesk::mcp::Abandon> signal_;
  int calls_ = 0;
  int abandoned_ = 0;
};

struct Rig {
  std::shared_ptr<ProbeService> service = std::make_shared<ProbeService>();
  std::shared_ptr<dorvek::api::Tiers> tiers;
  std::optional<vesk::mcp::Server> server;

  explicit Rig(std::vector<std::string> tools = {"all"}, vesk::mcp::TransportLimits limits = {}) {
    auto svc = service;
    auto r = vesk::mcp::Server::spawn(
        [this, svc](std::shared_ptr<dorvek::api::Tiers> t, vesk::mcp::Runtime) -> dorvek::api::SessionFactory {
          tiers = t;
          return [svc, t](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server_for(svc, t, peer); };
        },
        0, tools.size() == 1 && tools[0] == "all" ? vesk::mcp::parse_tools("all") : tools, limits);
    if (r) server.emplace(std::move(*r));
  }
  uint16_t port() const { return server->port(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
};

inline std::string initialize_body(int id = 1) {
  return nlohmann::json{{"jsonrpc", "2.0"},
                        {"id", id},
                        {"method", "initialize"},
                        {"params",
                         {{"protocolVersion", "2025-06-18"},
                          {"capabilities", nlohmann::json::object()},
                          {"clientInfo", {{"name", "rig"}, {"version", "1"}}}}}}
      .dump();
}

inline std::string request_body(int id, std::string_view method, nlohmann::json params = nlohmann::json::object()) {
  return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}.dump();
}

inline std::string notification_body(std::string_view method, nlohmann::json params = nlohmann::json::object()) {
  return nlohmann::json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}.dump();
}

// An HTTP client of the endpoint holding one session.
struct Client {
  httplib::Client http;
  std::string session;

  explicit Client(uint16_t port) : http("127.0.0.1", port) {
    // Only a guard against a server that never answers: a render under a sanitizer on a busy
    // machine takes well past ten seconds.
    http.set_read_timeout(60, 0);
    http.set_keep_alive(true);
  }
  httplib::Result post(const std::string& body, httplib::Headers extra = {}) {
    httplib::Headers h = {{"Accept", "application/json, text/event-stream"}};
    if (!session.empty()) h.emplace("Mcp-Session-Id", session);
    for (auto& [k, v] : extra) h.emplace(k, v);
    return http.Post("/mcp", h, body, "application/json");
  }
  // Opens a session: initialize, then the initialized notification.
  bool open() {
    auto r = post(initialize_body());
    if (!r || r->status != 200) return false;
    session = r->get_header_value("Mcp-Session-Id");
    auto n = post(notification_body("notifications/initialized"));
    return n && n->status == 202 && !session.empty();
  }
};

// A raw connection: writes a request, reads what comes back.
struct Raw {
  int fd = -1;
  explicit Raw(uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~Raw() {
    if (fd >= 0) ::close(fd);
  }
  bool send(const std::string& s) { return fd >= 0 && ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size()); }
  // Ends the client's side: no more requests, the answers still read.
  void half_close() { ::shutdown(fd, SHUT_WR); }
  // Hangs up at once, resetting the connection (a close that sends nothing more but the reset).
  void reset() {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
    fd = -1;
  }
  // Reads until `needle` arrives, the peer closes or the time runs out; false on the last two.
  bool read_until(std::string_view needle, std::string& got, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.find(needle) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) return false;
      char buf[4096];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got.append(buf, size_t(n));
    }
    return true;
  }
  // Waits for the peer to close; the time it took, or nothing within the limit.
  std::optional<std::chrono::milliseconds> wait_closed(std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) return std::nullopt;
      char buf[4096];
      if (::recv(fd, buf, sizeof buf, 0) <= 0) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      }
    }
  }
};

inline std::string get_stream_request(uint16_t port, const std::string& session) {
  return "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAccept: text/event-stream\r\nMcp-Session-Id: " + session + "\r\n\r\n";
}

inline std::string post_request(uint16_t port, const std::string& session, const std::string& body) {
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\nMcp-Session-Id: " +
         session + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A server on a free loopback port serving every tool over the grid `make` builds from the server's
// runtime; `grid` holds that grid once the server runs. Nothing (and a failure) where it did not start.
inline std::optional<vesk::mcp::Server> serve_tools(
    std::shared_ptr<vesk::mcp::SharedGrid>& grid,
    const std::function<std::shared_ptr<vesk::mcp::SharedGrid>(vesk::mcp::Runtime)>& make,
    vesk::mcp::TransportLimits limits = {}) {
  std::promise<std::shared_ptr<vesk::mcp::SharedGrid>> made;
  auto spawned = vesk::mcp::Server::spawn(
      [&](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime runtime) -> dorvek::api::SessionFactory {
        auto g = make(std::move(runtime));
        made.set_value(g);
        return [g, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(g, tiers, peer); };
      },
      0, vesk::mcp::parse_tools("all"), limits);
  EXPECT_TRUE(spawned) << spawned.error().message();
  if (!spawned) return std::nullopt;
  grid = made.get_future().get();
  return std::move(*spawned);
}

// How a reply's text block is read: as JSON wherever it is JSON, or only where it is an array (a
// record's text, a clipboard say, then stays the text).
enum class TextReply { json, array };

// What a tool's result answers: its structured record, else its first text block read as JSON (as
// `read` says), else that text; nothing where the result holds neither.
inline nlohmann::json reply_value(nlohmann::json result, TextReply read = TextReply::json) {
  if (result.contains("structuredContent")) return result["structuredContent"];
  const nlohmann::json& blocks = result.contains("content") ? result["content"] : nlohmann::json();
  if (!blocks.is_array() || blocks.empty() || !blocks[0].is_object()) return nullptr;
  const std::string text = blocks[0].value("text", "");
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  const bool keep = read == TextReply::json ? !parsed.is_discarded() : parsed.is_array();
  return keep ? parsed : nlohmann::json(text);
}

// One open session calling tools as a client does.
struct ToolClient {
  Client client;
  TextReply read;
  int next = 2;

  explicit ToolClient(uint16_t port, TextReply read = TextReply::json) : client(port), read(read) {
    if (!client.open()) throw std::runtime_error("no session");
  }
  // Posts one tools/call, under the next id unless given one.
  httplib::Result post_call(std::string_view tool, nlohmann::json args, std::optional<int> id = std::nullopt) {
    return client.post(request_body(id ? *id : next++, "tools/call", {{"name", tool}, {"arguments", std::move(args)}}));
  }
  // The `result` of one tools/call, or {"status": n} where the transport refused it.
  nlohmann::json call(std::string_view tool, nlohmann::json args) {
    auto r = post_call(tool, std::move(args));
    if (!r) {
      ADD_FAILURE() << tool << ": no answer";
      return nlohmann::json::object();
    }
    if (r->status != 200) return nlohmann::json{{"status", r->status}};
    return nlohmann::json::parse(r->body)["result"];
  }
  // The reply of a call that must succeed (see `reply_value`).
  nlohmann::json ok(std::string_view tool, nlohmann::json args = nlohmann::json::object()) {
    const std::string asked = args.dump();
    nlohmann::json r = call(tool, std::move(args));
    EXPECT_EQ(r.value("isError", true), false) << tool << " " << asked << ": " << r.dump();
    return reply_value(std::move(r), read);
  }
  // The error text of a call that must fail.
  std::string refused(std::string_view tool, nlohmann::json args) {
    const std::string asked = args.dump();
    nlohmann::json r = call(tool, std::move(args));
    EXPECT_EQ(r.value("isError", false), true) << tool << " " << asked << ": " << r.dump();
    return r["content"][0].value("text", "");
  }
};

// A headless host lent some of the application's live parts: the document is the inner host's (a
// test edits it there as the human would); the transport, macro bank and tempo link are whatever
// the test sets, none by default; there is no deck, editor, bindings or OSC.
class ForwardingHost final : public vesk::agent::DocumentHost {
 public:
  explicit ForwardingHost(std::shared_ptr<vesk::agent::HeadlessHost> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<vesk::Transport> clock;
  std::shared_ptr<vesk::MacroBank> bank;
  std::shared_ptr<vesk::agent::LinkHandle> tempo_link;

  std::unique_ptr<vesk::agent::DocGuard> document() override { return inner_->document(); }
  void replace_document(vesk::GraphBuilder b, vesk::PatchMeta meta, std::optional<std::filesystem::path> folder,
                        std::string status) override {
    inner_->replace_document(std::move(b), std::move(meta), std::move(folder), std::move(status));
  }
  std::optional<std::filesystem::path> document_dir() override { return inner_->document_dir(); }
  std::shared_ptr<vesk::GestureDeck> gesture_deck() override { return nullptr; }
  std::shared_ptr<vesk::Transport> transport() override { return clock; }
  std::shared_ptr<vesk::MacroBank> macros() override { return bank; }
  std::optional<vesk::RecordArmSetting> record_arm() override { return std::nullopt; }
  bool set_record_arm(vesk::RecordArmSetting) override { return false; }
  std::optional<vesk::LaunchQuantize> launch_quantize() override { return std::nullopt; }
  bool set_launch_quantize(vesk::LaunchQuantize) override { return false; }
  std::shared_ptr<vesk::agent::LinkHandle> link() override { return tempo_link; }
  std::shared_ptr<vesk::agent::OscHandle> osc() override { return nullptr; }
  bool macro_turned(size_t, float) override { return false; }
  bool with_bindings(const std::function<void(vesk::midi::ActiveBindings&)>&) override { return false; }
  bool with_editor(const std::function<void(vesk::editor::Editor&)>&) override { return false; }

 private:
  std::shared_ptr<vesk::agent::HeadlessHost> inner_;
};

}  // namespace server_rig
