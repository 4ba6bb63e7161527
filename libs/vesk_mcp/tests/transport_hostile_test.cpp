// The endpoint under requests made to slip a second one past it, over HTTP on the loopback: header
// values that are no UTF-8, heads the library would read only in part (white space before a colon,
// a bare LF or CR, a folded line, a line without a colon, a framing header without a value), each
// with a whole call hidden where the body would be, and a handler that throws. Each is a clear
// error, the hidden call never runs, and the human's patch and its history are what they were.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server_rig.hpp"
#include "tools_rig.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_mcp/pipeline/session.hpp"
#include "vesk_nodes/table.hpp"

namespace transport_hostile_test {

using nlohmann::json;
using server_rig::Client;
using server_rig::Raw;
using server_rig::request_body;
using namespace std::string_literals;

// The tool table over a headless host's grid: a document and a history to keep.
struct Patch {
  tools_rig::Home home;
  std::shared_ptr<vesk::agent::HeadlessHost> host =
      std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  std::shared_ptr<vesk::mcp::SharedGrid> grid;
  std::optional<vesk::mcp::Server> server;
  std::optional<server_rig::ToolClient> tools;
  json graph, history;

  explicit Patch(vesk::mcp::TransportLimits limits = {}) {
    server = server_rig::serve_tools(
        grid,
        [this](vesk::mcp::Runtime runtime) {
          return vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home.path)),
                                       std::move(runtime), vesk::nodes::shared_registry());
        },
        limits);
    if (!server) return;
    tools.emplace(server->port());
    (void)tools->ok("add_node", {{"kind", "saw_osc"}, {"name", "kept"}});
    graph = tools->ok("get_graph");
    history = tools->ok("history");
  }
  uint16_t port() const { return server->port(); }
  // The document and its history are as they were after the human's edit.
  void unchanged(const std::string& after) {
    server_rig::ToolClient look(port());
    EXPECT_EQ(look.ok("get_graph"), graph) << after;
    EXPECT_EQ(look.ok("history"), history) << after;
  }
};

// What came back on a connection until the server closed it, or until the time ran out.
struct Exchange {
  std::string got;
  bool closed = false;
};
Exchange converse(uint16_t port, const std::string& sent) {
  Exchange e;
  Raw raw(port);
  if (!raw.send(sent)) return e;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return e;
    pollfd p{raw.fd, POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) return e;
    char buf[4096];
    const ssize_t n = ::recv(raw.fd, buf, sizeof buf, 0);
    if (n <= 0) {
      e.closed = true;
      return e;
    }
    e.got.append(buf, size_t(n));
  }
}

// The answers in what came back: their count, and the first one's status, head and body.
struct Answer {
  int status = 0;
  size_t answers = 0;
  std::string head;
  json body;
};
Answer first_answer(const std::string& got) {
  Answer a;
  for (size_t at = got.find("HTTP/1.1 "); at != std::string::npos; at = got.find("HTTP/1.1 ", at + 1)) ++a.answers;
  const size_t end = got.find("\r\n\r\n");
  if (got.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return a;
  a.status = std::stoi(got.substr(9, 3));
  a.head = got.substr(0, end + 2);
  size_t length = 0;
  if (const size_t at = a.head.find("Content-Length: "); at != std::string::npos) length = std::stoul(a.head.substr(at + 16));
  a.body = json::parse(got.substr(end + 4, length), nullptr, false);
  return a;
}

std::string head_of(uint16_t port, const std::string& headers, bool accept = true) {
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
         (accept ? "Accept: application/json, text/event-stream\r\n" : "") + "Content-Type: application/json\r\n" +
         headers;
}

// The calls hidden behind a request: a session opened, and an edit of the human's patch.
struct Hidden {
  std::string name, request;
};
std::vector<Hidden> hidden_calls(uint16_t port, const std::string& session) {
  const std::string open = R"({"jsonrpc":"2.0","id":"SMUGGLED","method":"initialize","params":{"protocolVersion":)"
                           R"("2025-06-18","capabilities":{},"clientInfo":{"name":"smuggler","version":"1"}}})";
  const std::string edit = R"({"jsonrpc":"2.0","id":"SMUGGLED","method":"tools/call","params":{"name":"add_node",)"
                           R"("arguments":{"kind":"saw_osc","name":"smuggled"}}})";
  const auto post = [&](const std::string& body, const std::string& extra) {
    return head_of(port, extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n") + body;
  };
  return {{"an initialize", post(open, "")}, {"an edit", post(edit, "Mcp-Session-Id: " + session + "\r\n")}};
}

// Checks the answer to an abuse that hid a call: one answer, refused as `status` with a JSON-RPC
// error of `code` whose message holds `said`, the connection closed after it, the hidden call never
// answered.
void refused_and_closed(const Exchange& e, int status, int code, const std::string& said, const std::string& name) {
  const Answer a = first_answer(e.got);
  EXPECT_EQ(a.status, status) << name << ": " << e.got;
  EXPECT_EQ(a.answers, 1u) << name << ": only the abuse is answered: " << e.got;
  EXPECT_TRUE(e.closed) << name << ": the connection closes after the refusal";
  EXPECT_EQ(e.got.find("SMUGGLED"), std::string::npos) << name << ": the hidden call ran: " << e.got;
  EXPECT_EQ(e.got.find("EXCEPTION_WHAT"), std::string::npos) << name << ": " << e.got;
  EXPECT_EQ(e.got.find("Mcp-Session-Id"), std::string::npos) << name << ": a session opened: " << e.got;
  EXPECT_NE(a.head.find("Content-Type: application/json"), std::string::npos) << name << ": " << a.head;
  ASSERT_TRUE(a.body.is_object() && a.body.contains("error")) << name << ": " << e.got;
  EXPECT_EQ(a.body["error"].value("code", 0), code) << name << ": " << a.body.dump();
  const std::string message = a.body["error"].value("message", "");
  EXPECT_NE(message.find(said), std::string::npos) << name << ": " << message;
}

TEST(TransportHostile, AHeaderValueThatIsNoUtf8IsRefusedWithItsBytesShownAndTheConnectionClosed) {
  Patch p;
  ASSERT_TRUE(p.server);
  const uint16_t port = p.port();
  const std::string session = "Mcp-Session-Id: " + p.tools->client.session + "\r\n";
  const std::string ping = request_body(7, "ping");
  const std::string ping_length = "Content-Length: " + std::to_string(ping.size()) + "\r\n";
  struct Case {
    std::string name;
    std::string headers;  // the head's own headers, its framing among them where it has one
    bool accept;
    bool framed;  // the hidden call follows a body the head frames, rather than standing as the body
    int status, code;
    std::string said;
  };
  const Case cases[] = {
      {"Content-Length", "Content-Length: \xff\r\n", true, false, 400, -32000,
       "Content-Length \\xFF is no count of bytes"},
      {"Content-Length, digits then a byte", "Content-Length: 12\xfe\r\n", true, false, 400, -32000,
       "Content-Length 12\\xFE is no count"},
      {"Transfer-Encoding", "Transfer-Encoding: \xff\r\n", true, false, 400, -32000,
       "Transfer-Encoding \\xFF names no transfer coding"},
      {"Transfer-Encoding, chunked then a byte", "Transfer-Encoding: chunked\xff\r\n", true, false, 400, -32000,
       "Transfer-Encoding chunked\\xFF names no transfer coding"},
      {"Content-Encoding", "Content-Encoding: \xff\r\n" + ping_length, true, false, 415, -32000,
       "Content-Encoding \\xFF is not read"},
      {"Content-Encoding, a broken sequence", "Content-Encoding: gz\xc3(ip\r\n" + ping_length, true, false, 415,
       -32000, "Content-Encoding gz\\xC3(ip is not read"},
      {"MCP-Protocol-Version", "MCP-Protocol-Version: \xff\r\n" + ping_length, true, true, 400, -32000,
       "Unsupported protocol version: \\xFF"},
      {"MCP-Protocol-Version, an overlong sequence", "MCP-Protocol-Version: 2025\xc0\xae" "06\r\n" + ping_length, true,
       true, 400, -32000, "Unsupported protocol version: 2025\\xC0\\xAE06"},
      {"Accept", "Accept: \xff\r\n" + ping_length, false, false, 406, -32000, "Not Acceptable"},
  };
  for (const Case& k : cases) {
    for (const Hidden& h : hidden_calls(port, p.tools->client.session)) {
      const std::string head = head_of(port, session + k.headers + "\r\n", k.accept);
      const std::string sent = k.framed ? head + ping + h.request : head + h.request;
      refused_and_closed(converse(port, sent), k.status, k.code, k.said, k.name + ", hiding " + h.name);
    }
  }
  // The server goes on serving the session it had.
  EXPECT_TRUE(p.tools->client.post(ping)->status == 200);
  p.unchanged("after the header values that are no UTF-8");
}

// A handler that throws (here: the making of a session) is answered as an
// internal error, closes its connection, and says nothing of the exception in a header.
TEST(TransportHostile, AnExceptionInAHandlerIsAnInternalErrorAndClosesTheConnection) {
  auto spawned = vesk::mcp::Server::spawn(
      [](std::shared_ptr<dorvek::api::Tiers>, vesk::mcp::Runtime) -> dorvek::api::SessionFactory {
        return [](std::shared_ptr<dorvek::api::Peer>) -> std::shared_ptr<dorvek::api::McpApiServer> {
          throw std::runtime_error("a session could not be made \xff\r\nX-Injected: 1");
        };
      },
      0, vesk::mcp::parse_tools("all"));
  ASSERT_TRUE(spawned);
  const uint16_t port = spawned->port();
  const std::string open = server_rig::initialize_body();
  const std::string behind = server_rig::post_request(port, "", request_body(8, "ping"));
  const Exchange e =
      converse(port, head_of(port, "Content-Length: " + std::to_string(open.size()) + "\r\n\r\n") + open + behind);
  const Answer a = first_answer(e.got);
  EXPECT_EQ(a.status, 500) << e.got;
  EXPECT_EQ(a.answers, 1u) << e.got;
  EXPECT_TRUE(e.closed);
  EXPECT_EQ(e.got.find("EXCEPTION_WHAT"), std::string::npos) << e.got;
  EXPECT_EQ(a.head.find("X-Injected"), std::string::npos) << e.got;
  ASSERT_TRUE(a.body.is_object()) << e.got;
  EXPECT_EQ(a.body["error"].value("code", 0), -32603) << e.got;
  EXPECT_NE(a.body["error"].value("message", "").find("Internal Error"), std::string::npos) << e.got;
}

TEST(TransportHostile, AHeadTheLibraryWouldReadInPartIsRefusedAndClosed) {
  Patch p;
  ASSERT_TRUE(p.server);
  const uint16_t port = p.port();
  const std::string session = "Mcp-Session-Id: " + p.tools->client.session + "\r\n";
  struct Case {
    std::string name;
    // The head's lines about its body, before the blank line; `{}` stands for the hidden call's length.
    std::string framing;
    std::string said;
  };
  const Case cases[] = {
      {"white space before the colon of Content-Length", "Content-Length : {}\r\n", "white space before its colon"},
      {"a tab before the colon of Content-Length", "Content-Length\t: {}\r\n", "white space before its colon"},
      {"white space before the colon of Transfer-Encoding", "Transfer-Encoding : chunked\r\n",
       "white space before its colon"},
      {"white space before the colon of Content-Encoding", "Content-Encoding : identity\r\nContent-Length: {}\r\n",
       "white space before its colon"},
      {"a header line ending in a bare LF", "Content-Length: {}\n", "a bare LF"},
      {"the request's last header line ending in a bare LF", "X-Last: 1\n", "a bare LF"},
      {"a folded Content-Length", "Content-Length: 1\r\n {}\r\n", "folded"},
      {"a line folded onto another header", "X-Note: a\r\n\tContent-Length: {}\r\n", "folded"},
      {"a bare CR inside a line", "X-Note: a\rContent-Length: {}\r\n", "a CR that ends no line"},
      {"a NUL inside a line", "X-Note: a\0b\r\nContent-Length: {}\r\n"s, "a NUL"},
      {"a line without a colon", "Content-Length {}\r\n", "no colon"},
      {"a line with no name", ": {}\r\n", "no name"},
      {"a Content-Length without a value", "Content-Length:\r\n", "gives Content-Length no value"},
      {"a Transfer-Encoding without a value", "Transfer-Encoding: \t\r\n", "gives Transfer-Encoding no value"},
  };
  for (const Case& k : cases) {
    for (const Hidden& h : hidden_calls(port, p.tools->client.session)) {
      std::string framing = k.framing;
      if (const size_t at = framing.find("{}"); at != std::string::npos) {
        framing.replace(at, 2, std::to_string(h.request.size()));
      }
      const std::string head = head_of(port, session + framing + "\r\n");
      refused_and_closed(converse(port, head + h.request), 400, -32700, k.said, k.name + ", hiding " + h.name);
    }
  }
  // A request line ending in a bare LF, and then a whole call.
  for (const Hidden& h : hidden_calls(port, p.tools->client.session)) {
    const Exchange e = converse(port, "POST /mcp HTTP/1.1\n" + h.request.substr(h.request.find("\r\n") + 2));
    const Answer a = first_answer(e.got);
    EXPECT_EQ(a.status, 400) << e.got;
    EXPECT_TRUE(e.closed);
    EXPECT_EQ(e.got.find("SMUGGLED"), std::string::npos) << e.got;
  }
  // A head as HTTP/1.1 has it is still served, white space around a value and all.
  const std::string ping = request_body(9, "ping");
  const Exchange ok = converse(port, head_of(port, session + "X-Spaced:   a b \t\r\nX-Empty:\r\nContent-Length: " +
                                                       std::to_string(ping.size()) + "\r\nConnection: close\r\n\r\n") +
                                         ping);
  EXPECT_EQ(first_answer(ok.got).status, 200) << ok.got;
  EXPECT_NE(ok.got.find("\"id\":9"), std::string::npos) << ok.got;
  p.unchanged("after the heads read in part");
}

}  // namespace transport_hostile_test
