// The endpoint judges the bytes of a request's head as they came, over HTTP on the loopback: one
// limit on a head's length however the connection cuts it, Host and Origin as the client wrote them
// (no percent escape decoded, no empty line dropped), Connection read as a list of options over
// every line that carries it, and an HTTP/1.0 request closed unless it asks to be kept, its answer
// saying which. Each case is one connection carrying a call that adds a block, a second such call
// pipelined behind it, and a ping that closes the connection; the blocks in the patch afterwards
// show which calls ran.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server_rig.hpp"
#include "tools_rig.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_mcp/pipeline/session.hpp"
#include "vesk_nodes/table.hpp"

namespace transport_heads_test {

using nlohmann::json;
using server_rig::Raw;
using server_rig::request_body;

// A server of the tool table over a headless host's patch, and a session of its own to look.
struct Endpoint {
  tools_rig::Home home;
  std::shared_ptr<vesk::agent::HeadlessHost> host =
      std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  std::shared_ptr<vesk::mcp::SharedGrid> grid;
  std::optional<vesk::mcp::Server> server;
  std::optional<server_rig::ToolClient> tools;

  Endpoint() {
    server = server_rig::serve_tools(grid, [this](vesk::mcp::Runtime runtime) {
      return vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home.path)),
                                   std::move(runtime), vesk::nodes::shared_registry());
    });
    if (server) tools.emplace(server->port());
  }
  uint16_t port() const { return server->port(); }
  size_t blocks() { return tools->ok("get_graph").value("nodes", json::array()).size(); }
};

// One answer on the connection.
struct Reply {
  int status = 0;
  std::string head;  // status line and header lines, each ended by CRLF
  std::string body;
  bool says(std::string_view line) const { return head.find("\r\n" + std::string(line) + "\r\n") != std::string::npos; }
  bool offers_keep_alive() const { return head.find("\r\nKeep-Alive:") != std::string::npos; }
};

// The answers in what came back, one after another (each framed by its Content-Length).
std::vector<Reply> replies(const std::string& got) {
  std::vector<Reply> out;
  size_t at = 0;
  while (got.compare(at, 9, "HTTP/1.1 ") == 0) {
    const size_t end = got.find("\r\n\r\n", at);
    if (end == std::string::npos) break;
    Reply r;
    r.status = std::stoi(got.substr(at + 9, 3));
    r.head = got.substr(at, end + 2 - at);
    size_t length = 0;
    if (const size_t l = r.head.find("\r\nContent-Length: "); l != std::string::npos) {
      length = std::stoul(r.head.substr(l + 18));
    }
    r.body = got.substr(end + 4, length);
    at = end + 4 + length;
    out.push_back(std::move(r));
  }
  return out;
}

// Writes `pieces` on one connection, one write each, and reads what comes back until the server
// closes it (false where it does not within the bound).
bool exchange(uint16_t port, const std::vector<std::string>& pieces, std::string& got) {
  Raw raw(port);
  if (raw.fd < 0) return false;
  int one = 1;
  ::setsockopt(raw.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (const std::string& piece : pieces) {
    // The server may answer and close before it has read everything.
    if (!raw.send(piece)) break;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{raw.fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return false;
    char buf[16384];
    const ssize_t n = ::recv(raw.fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
    got.append(buf, size_t(n));
  }
}

std::string with_port(std::string text, uint16_t port) {
  for (size_t at = text.find("{PORT}"); at != std::string::npos; at = text.find("{PORT}", at)) {
    text.replace(at, 6, std::to_string(port));
  }
  return text;
}

std::string add_block(int id) {
  return request_body(id, "tools/call",
                      {{"name", "add_node"}, {"arguments", {{"kind", "saw_osc"}, {"with_companion", false}}}});
}

// A well-formed POST of the session, HTTP/1.1.
std::string post(uint16_t port, const std::string& session, const std::string& body, std::string_view extra = "") {
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\nMcp-Session-Id: " +
         session + "\r\n" + std::string(extra) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The first request of a case: how it differs from a well-formed call.
struct First {
  std::string version = "HTTP/1.1";
  std::optional<std::string> host_lines;  // in place of "Host: 127.0.0.1:{PORT}\r\n"
  std::string lines;                      // more header lines
  size_t head_bytes = 0;                  // where given, the head padded to this length, its blank line included
};

// How the case is answered: the first call's status, and what its refusal says where it is one;
// whether the connection is kept after it (the call behind then runs, and the closing ping is
// answered).
struct Outcome {
  int status;
  bool kept;
  std::string_view said = "";
};

struct Case {
  std::string name;
  First first;
  Outcome outcome;
  // The head's bytes written in pieces of at most this many bytes (0: the case in one write).
  size_t piece = 0;
  bool behind = true;  // a call and the closing ping follow the first on the connection
};

std::string first_request(const First& f, uint16_t port, const std::string& session, const std::string& body) {
  std::string head = "POST /mcp " + f.version + "\r\n" +
                     with_port(f.host_lines.value_or("Host: 127.0.0.1:{PORT}\r\n"), port) +
                     "Accept: application/json, text/event-stream\r\nContent-Type: application/json\r\n"
                     "Mcp-Session-Id: " + session + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                     with_port(f.lines, port);
  if (f.head_bytes > 0) {
    // 900 header lines of nearly one length, the head's bytes exactly as asked.
    constexpr size_t kLines = 900;
    const size_t room = f.head_bytes - head.size() - 2;
    for (size_t i = 0; i < kLines; ++i) {
      const std::string name = fmt::format("X-Pad-{:03}: ", i);
      const size_t length = room / kLines + (i < room % kLines ? 1 : 0);
      head += name + std::string(length - name.size() - 2, 'p') + "\r\n";
    }
  }
  return head + "\r\n" + body;
}

// Runs each case on a connection of its own and checks what it was answered and what ran.
void run(Endpoint& ep, const std::vector<Case>& cases) {
  const uint16_t port = ep.port();
  const std::string& session = ep.tools->client.session;
  int n = 0;
  for (const Case& k : cases) {
    ++n;
    const size_t before = ep.blocks();
    const std::string request = first_request(k.first, port, session, add_block(100 + n));
    std::vector<std::string> pieces;
    const size_t head_end = request.find("\r\n\r\n") + 4;
    for (size_t at = 0; at < head_end;) {
      const size_t take = k.piece == 0 ? request.size() : std::min(k.piece, head_end - at);
      pieces.push_back(request.substr(at, take));
      at += take;
    }
    if (k.piece > 0) pieces.push_back(request.substr(head_end));
    if (k.behind) {
      pieces.back() += post(port, session, add_block(200 + n)) +
                       post(port, session, request_body(300 + n, "ping"), "Connection: close\r\n");
    }
    std::string got;
    ASSERT_TRUE(exchange(port, pieces, got)) << k.name << ": the connection was left open: " << got;
    const std::vector<Reply> answers = replies(got);
    ASSERT_FALSE(answers.empty()) << k.name << ": no answer: " << got;
    const Reply& a = answers.front();
    EXPECT_EQ(a.status, k.outcome.status) << k.name << ": " << got.substr(0, 1000);
    EXPECT_NE(a.body.find(k.outcome.said), std::string::npos) << k.name << ": " << a.body;
    // The blocks added: the first call's where it was served, the call behind's where the
    // connection was kept.
    const bool ran_behind = k.outcome.kept && k.behind;
    EXPECT_EQ(ep.blocks() - before, size_t(k.outcome.status == 200) + size_t(ran_behind))
        << k.name << ": which calls ran: " << got.substr(0, 1000);
    if (k.outcome.kept) {
      EXPECT_FALSE(a.says("Connection: close")) << k.name << ": " << a.head;
      if (k.first.version == "HTTP/1.0") {
        EXPECT_TRUE(a.says("Connection: keep-alive")) << k.name << ": the answer does not say it keeps: " << a.head;
      }
      EXPECT_EQ(answers.size(), k.behind ? 3u : 1u) << k.name << ": " << got.substr(0, 1000);
    } else {
      EXPECT_TRUE(a.says("Connection: close")) << k.name << ": the answer does not say it closes: " << a.head;
      EXPECT_FALSE(a.offers_keep_alive()) << k.name << ": a closing answer offers to keep alive: " << a.head;
      EXPECT_EQ(answers.size(), 1u) << k.name << ": more was answered after the close: " << got.substr(0, 1000);
    }
  }
}

constexpr Outcome kServedAndKept{200, true};
constexpr Outcome kServedAndClosed{200, false};
constexpr Outcome kTooLarge{431, false, "the head at most 65536 \u2014 send shorter headers"};
constexpr Outcome kForbiddenHost{403, false, "Forbidden: the Host header does not name this server"};
constexpr Outcome kForbiddenOrigin{403, false, "Forbidden: the Origin is not a page of this machine"};
constexpr Outcome kNoHost{400, false, "is no host and port \u2014 send Host: 127.0.0.1:"};
constexpr Outcome kTwoHosts{400, false, "Bad Request: the request carries more than one Host header"};
constexpr Outcome kTwoOrigins{400, false, "Bad Request: the request carries more than one Origin header"};

TEST(TransportHeads, OneHeadLimitHoweverTheBytesArrive) {
  Endpoint ep;
  ASSERT_TRUE(ep.server);
  run(ep, {
              {"a head of 65,536 bytes, the most, in one write", {.head_bytes = 65536}, kServedAndKept},
              {"a head of 65,536 bytes in writes of 1,000", {.head_bytes = 65536}, kServedAndKept, 1000},
              {"a head of 65,537 bytes in one write", {.head_bytes = 65537}, kTooLarge},
              {"a head of 65,537 bytes in writes of 1,000", {.head_bytes = 65537}, kTooLarge, 1000},
              {"a head of 67,266 bytes in one write", {.head_bytes = 67266}, kTooLarge},
              {"a head of 71,216 bytes in one write", {.head_bytes = 71216}, kTooLarge},
              {"a head of 73,586 bytes in one write", {.head_bytes = 73586}, kTooLarge},
              {"a head of 67,266 bytes in two writes", {.head_bytes = 67266}, kTooLarge, 66000},
          });
}

TEST(TransportHeads, HostAndOriginAreJudgedAsTheyWereSent) {
  Endpoint ep;
  ASSERT_TRUE(ep.server);
  run(ep, {
              {"Host 127.0.0.1%3A and the port", {.host_lines = "Host: 127.0.0.1%3A{PORT}\r\n"}, kForbiddenHost},
              {"Host %6cocalhost", {.host_lines = "Host: %6cocalhost:{PORT}\r\n"}, kForbiddenHost},
              {"Origin http://127.0.0.1%3A and the port", {.lines = "Origin: http://127.0.0.1%3A{PORT}\r\n"},
               kForbiddenOrigin},
              {"Origin http://%6cocalhost", {.lines = "Origin: http://%6cocalhost:{PORT}\r\n"}, kForbiddenOrigin},
              {"an empty Origin", {.lines = "Origin:\r\n"}, kForbiddenOrigin},
              {"an Origin of white space", {.lines = "Origin: \t \r\n"}, kForbiddenOrigin},
              {"an empty Host", {.host_lines = "Host:\r\n"}, kForbiddenHost},
              {"no Host", {.host_lines = ""}, kForbiddenHost},
              {"an empty Host beside ours", {.host_lines = "Host:\r\nHost: 127.0.0.1:{PORT}\r\n"}, kTwoHosts},
              {"an empty Origin beside ours", {.lines = "Origin:\r\nOrigin: http://127.0.0.1:{PORT}\r\n"}, kTwoOrigins},
              {"a Host with a path", {.host_lines = "Host: 127.0.0.1:{PORT}/mcp\r\n"}, kNoHost},
              {"a Host with a user", {.host_lines = "Host: user@127.0.0.1:{PORT}\r\n"}, kNoHost},
              {"a Host with a space inside", {.host_lines = "Host: 127.0.0.1 :{PORT}\r\n"}, kNoHost},
              {"a Host with a broken escape", {.host_lines = "Host: %6zocalhost:{PORT}\r\n"}, kNoHost},
              {"a Host of an address not in brackets", {.host_lines = "Host: ::1:{PORT}\r\n"}, kNoHost},
              {"a Host and an Origin of this machine",
               {.host_lines = "Host: localhost:{PORT}\r\n", .lines = "Origin: http://localhost:{PORT}\r\n"},
               kServedAndKept},
              {"a Host of the address in brackets", {.host_lines = "Host: [::1]:{PORT}\r\n"}, kServedAndKept},
              {"a Host in capitals and a secure Origin",
               {.host_lines = "Host: LOCALHOST:{PORT}\r\n", .lines = "Origin: https://127.0.0.1:{PORT}\r\n"},
               kServedAndKept},
          });
}

TEST(TransportHeads, ConnectionIsAListAndACloseAnywhereInItCloses) {
  Endpoint ep;
  ASSERT_TRUE(ep.server);
  run(ep, {
              {"Connection: Close", {.lines = "Connection: Close\r\n"}, kServedAndClosed},
              {"Connection: keep-alive, close", {.lines = "Connection: keep-alive, close\r\n"}, kServedAndClosed},
              {"Connection: close, TE", {.lines = "Connection: close, TE\r\nTE: trailers\r\n"}, kServedAndClosed},
              {"Connection: TE, close", {.lines = "Connection: TE, close\r\nTE: trailers\r\n"}, kServedAndClosed},
              {"Connection: TE,CLOSE", {.lines = "Connection: TE,CLOSE\r\nTE: trailers\r\n"}, kServedAndClosed},
              {"keep-alive, then close on a line of its own",
               {.lines = "Connection: keep-alive\r\nConnection: close\r\n"},
               kServedAndClosed},
              {"Connection: close", {.lines = "Connection: close\r\n"}, kServedAndClosed},
              {"Connection: keep-alive", {.lines = "Connection: keep-alive\r\n"}, kServedAndKept},
              {"Connection: TE", {.lines = "Connection: TE\r\nTE: trailers\r\n"}, kServedAndKept},
              {"no Connection", {}, kServedAndKept},
          });
}

TEST(TransportHeads, AnHttp10RequestIsClosedUnlessItAsksToBeKeptAndIsToldWhich) {
  Endpoint ep;
  ASSERT_TRUE(ep.server);
  run(ep, {
              {"HTTP/1.0, alone", {.version = "HTTP/1.0"}, kServedAndClosed, 0, false},
              {"HTTP/1.0, a request behind", {.version = "HTTP/1.0"}, kServedAndClosed},
              {"HTTP/1.0 asking keep-alive", {.version = "HTTP/1.0", .lines = "Connection: keep-alive\r\n"},
               kServedAndKept},
              {"HTTP/1.0 asking Keep-Alive", {.version = "HTTP/1.0", .lines = "Connection: Keep-Alive\r\n"},
               kServedAndKept},
              {"HTTP/1.0 asking keep-alive, close", {.version = "HTTP/1.0", .lines = "Connection: keep-alive, close\r\n"},
               kServedAndClosed},
              {"HTTP/1.0 naming another option", {.version = "HTTP/1.0", .lines = "Connection: TE\r\nTE: trailers\r\n"},
               kServedAndClosed},
          });
}


// HTTP/1.0 has no chunked coding: an event stream asked for over it comes as the events themselves,
// ended by the connection's close, and the server's notices still reach it.
TEST(TransportHeads, AnHttp10EventStreamComesUnchunkedAndEndsWithTheConnection) {
  Endpoint ep;
  ASSERT_TRUE(ep.server);
  server_rig::Client c(ep.port());
  ASSERT_TRUE(c.open());
  std::string ask = server_rig::get_stream_request(ep.port(), c.session);
  ask.replace(ask.find("HTTP/1.1"), 8, "HTTP/1.0");
  Raw stream(ep.port());
  ASSERT_TRUE(stream.send(ask));
  std::string got;
  ASSERT_TRUE(stream.read_until("\r\n\r\n", got)) << got;
  const std::string head = got.substr(0, got.find("\r\n\r\n") + 2);
  EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 200") << head;
  EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("\r\nKeep-Alive:"), std::string::npos) << head;

  ep.server->set_tools(std::vector<std::string>{"edit"});
  ASSERT_TRUE(stream.read_until("notifications/tools/list_changed", got)) << got;
  EXPECT_NE(got.find("\r\n\r\nevent: message\ndata: "), std::string::npos) << "the event came framed: " << got;
}

}  // namespace transport_heads_test
