// The endpoint under requests made to slip a second one past it, over HTTP on the loopback: header
// values that are no UTF-8, heads the library would read only in part (white space before a colon,
// a bare LF or CR, a folded line, a line without a colon, a framing header without a value, a
// request line it does not read), framing written in percent escapes that the library would decode,
// each with a whole call hidden where the body would be; and batches whose answers would hold far
// more than the request that asked for them. Each is a clear error that closes the connection and
// says so, the hidden call never runs, and the human's patch and its history are what they were.
// Beside them, what HTTP/1.1 lets a client do that the endpoint must still serve: a request target
// in absolute form, and a call whose client half-closes the connection once it has sent it.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dorvek_testkit/wav_file.hpp"
#include "server_rig.hpp"
#include "tools_rig.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_mcp/pipeline/abandon.hpp"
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
  EXPECT_NE(a.head.find("\r\nConnection: close\r\n"), std::string::npos) << name << ": " << a.head;
  EXPECT_EQ(a.head.find("Keep-Alive"), std::string::npos) << name << ": a closing answer offers to keep alive: " << a.head;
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
  // A request line the library does not read (its method, its version, a part missing), a whole
  // call behind it.
  for (const std::string line : {"FETCH /mcp HTTP/1.1", "POST /mcp HTTP/2.0", "POST /mcp"}) {
    for (const Hidden& h : hidden_calls(port, p.tools->client.session)) {
      const std::string sent = line + "\r\n" + h.request.substr(h.request.find("\r\n") + 2) + h.request;
      refused_and_closed(converse(port, sent), 400, -32700, "the request line \"" + line + "\" is not one this server reads",
                         line + ", hiding " + h.name);
    }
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

// The most this process has held resident since `reset_peak`, and what it holds now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
size_t status_bytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size())) * 1024;
  }
  return 0;
}
size_t peak_resident_bytes() { return status_bytes("VmHWM:"); }

// Opens a session at the protocol version that has batches.
std::string open_batching(uint16_t port) {
  Client c(port);
  const std::string init = json{{"jsonrpc", "2.0"},
                                {"id", 1},
                                {"method", "initialize"},
                                {"params",
                                 {{"protocolVersion", "2025-03-26"},
                                  {"capabilities", json::object()},
                                  {"clientInfo", {{"name", "batcher"}, {"version", "1"}}}}}}
                               .dump();
  auto r = c.post(init);
  if (!r || r->status != 200) return "";
  c.session = r->get_header_value("Mcp-Session-Id");
  auto n = c.post(server_rig::notification_body("notifications/initialized"));
  return n && n->status == 202 ? c.session : "";
}

// `n` messages of `method` in one batch, ids from 1, each padded with `pad` bytes of params.
std::string batch_of(size_t n, std::string_view method, size_t pad = 0) {
  std::string out = "[";
  const std::string padding = pad > 0 ? R"(,"params":{"_meta":{"pad":")" + std::string(pad, 'p') + "\"}}" : "";
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    out += R"({"jsonrpc":"2.0","id":)" + std::to_string(i + 1) + R"(,"method":")" + std::string(method) + "\"" +
           padding + "}";
  }
  return out + "]";
}

// A POST of `body` on `raw`, its answer read whole into `into` (whose room is made beforehand):
// the answer's status, or 0.
int post_batch(Raw& raw, uint16_t port, const std::string& session, const std::string& body, std::string& into,
               std::string_view accept = "application/json, text/event-stream") {
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAccept: " +
                           std::string(accept) + "\r\nContent-Type: application/json\r\nMcp-Session-Id: " + session +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  into.clear();
  if (!raw.send(head) || !raw.send(body)) return 0;
  size_t end = std::string::npos;
  size_t length = 0;
  char buf[65536];
  for (;;) {
    if (end == std::string::npos && (end = into.find("\r\n\r\n")) != std::string::npos) {
      const size_t at = into.find("Content-Length: ");
      if (at == std::string::npos || at > end) return 0;
      length = std::stoul(into.substr(at + 16));
    }
    if (end != std::string::npos && into.size() >= end + 4 + length) break;
    pollfd p{raw.fd, POLLIN, 0};
    if (::poll(&p, 1, 30'000) <= 0) return 0;
    const ssize_t n = ::recv(raw.fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    into.append(buf, size_t(n));
  }
  return std::stoi(into.substr(9, 3));
}

// The JSON body of an answer read by `post_batch`, unwrapped from its event where it is one.
json body_of(const std::string& answer) {
  std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
  if (body.rfind("event: message\ndata: ", 0) == 0) body = body.substr(21, body.size() - 23);
  return json::parse(body, nullptr, false);
}

TEST(TransportHostile, ABatchPastTheMessageBoundIsRefusedWholeAndRunsNothing) {
  Patch p;
  ASSERT_TRUE(p.server);
  const uint16_t port = p.port();
  const std::string session = open_batching(port);
  ASSERT_FALSE(session.empty());
  const size_t bound = vesk::mcp::TransportLimits{}.batch_messages;
  // Past the bound by one, an edit among the pings.
  std::string batch = batch_of(bound, "ping");
  batch.back() = ',';
  batch += R"({"jsonrpc":"2.0","id":"edit","method":"tools/call","params":{"name":"add_node","arguments":)"
           R"({"kind":"saw_osc","name":"batched"}}}])";
  Raw raw(port);
  std::string got;
  ASSERT_EQ(post_batch(raw, port, session, batch, got), 400) << got.substr(0, 2000);
  const json refusal = body_of(got);
  EXPECT_EQ(refusal["error"].value("code", 0), -32600) << refusal.dump();
  EXPECT_EQ(refusal["error"].value("message", ""),
            "invalid request: a batch holds at most " + std::to_string(bound) +
                " messages \u2014 send the rest in another request")
      << refusal.dump();
  // The connection serves the next batch, at the bound.
  ASSERT_EQ(post_batch(raw, port, session, batch_of(bound, "ping"), got), 200) << got.substr(0, 2000);
  const json answers = body_of(got);
  ASSERT_TRUE(answers.is_array());
  EXPECT_EQ(answers.size(), bound);
  p.unchanged("after a batch past the bound");
}

TEST(TransportHostile, ABatchsAnswersPastTheirBudgetLeaveTheRestUnrunAndSaySo) {
  Patch p;
  ASSERT_TRUE(p.server);
  const uint16_t port = p.port();
  const std::string session = open_batching(port);
  ASSERT_FALSE(session.empty());
  const vesk::mcp::TransportLimits limits;
  // Tool lists, each answer far larger than its message, then an edit the budget leaves unrun.
  std::string batch = batch_of(limits.batch_messages - 1, "tools/list");
  batch.back() = ',';
  batch += R"({"jsonrpc":"2.0","id":"edit","method":"tools/call","params":{"name":"add_node","arguments":)"
           R"({"kind":"saw_osc","name":"batched"}}}])";
  std::string got, next;
  for (const std::string_view accept : {"application/json, text/event-stream", "text/event-stream"}) {
    Raw raw(port);
    ASSERT_EQ(post_batch(raw, port, session, batch, got, accept), 200) << got.substr(0, 2000);
    // The connection is still served. Asked at once: reading the answer below can take longer,
    // under a sanitizer, than the server keeps an idle connection.
    ASSERT_EQ(post_batch(raw, port, session, batch_of(2, "ping"), next), 200) << next.substr(0, 2000);
    EXPECT_LT(got.size(), limits.batch_reply_bytes + (1u << 20)) << accept;
    const json answers = body_of(got);
    ASSERT_TRUE(answers.is_array()) << accept;
    ASSERT_EQ(answers.size(), limits.batch_messages) << accept;
    size_t run = 0;
    for (const json& a : answers) {
      if (a.contains("result")) {
        EXPECT_EQ(a["id"], json(run + 1)) << "the messages run are the first ones";
        ++run;
        continue;
      }
      EXPECT_EQ(a["error"].value("code", 0), -32000) << a.dump();
      EXPECT_EQ(a["error"].value("message", ""),
                "not run: the answers before it in this batch passed the " +
                    std::to_string(limits.batch_reply_bytes) +
                    " bytes one batch's answers may hold \u2014 send it again in another request")
          << a.dump();
    }
    EXPECT_GT(run, 0u) << accept;
    EXPECT_LT(run, limits.batch_messages - 1) << accept;
    EXPECT_EQ(answers.back()["id"], "edit");
    EXPECT_TRUE(answers.back().contains("error")) << answers.back().dump();
  }
  p.unchanged("after batches past their budget");
}

// The most a batch can make the server hold, whatever it asks, within the body limit: the body
// filled with the smallest messages whose answers are the largest, at the message bound with and
// without padding, answered as JSON and as an event. The process's peak grows by little.
TEST(TransportHostile, TheWorstBatchTheBodyLimitAdmitsHoldsLittleMemory) {
  Patch p;
  ASSERT_TRUE(p.server);
  const uint16_t port = p.port();
  const std::string session = open_batching(port);
  ASSERT_FALSE(session.empty());
  const vesk::mcp::TransportLimits limits;
  const std::string smallest = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"},)";
  std::string filled = "[" + std::string();
  filled.reserve(limits.body_bytes);
  while (filled.size() + smallest.size() < limits.body_bytes) filled += smallest;
  filled.back() = ']';
  const size_t pad = (limits.body_bytes - 100 * limits.batch_messages) / limits.batch_messages;
  struct Case {
    std::string name, body, accept;
    int status;
    bool given_back;  // the answer's memory is the process's no more once the answer is out
  };
  const Case cases[] = {
      // First the batches at the bound: past them, the rest would take the machine's memory.
      {"tool lists at the message bound", batch_of(limits.batch_messages, "tools/list"),
       "application/json, text/event-stream", 200, true},
      {"tool lists at the message bound, as an event", batch_of(limits.batch_messages, "tools/list"),
       "text/event-stream", 200, true},
      {"tool lists at the message bound, padded to the body limit",
       batch_of(limits.batch_messages, "tools/list", pad), "application/json, text/event-stream", 200, false},
      {"the body limit filled with tool lists", filled, "application/json, text/event-stream", 400, false},
  };
  Raw raw(port);
  std::string got;
  // The answers are read into room made and touched beforehand, so that only the server's memory counts.
  got.assign(limits.batch_reply_bytes + (4u << 20), ' ');
  ASSERT_EQ(post_batch(raw, port, session, batch_of(2, "tools/list"), got), 200);  // the first growth, not counted
  for (const Case& k : cases) {
    ASSERT_LE(k.body.size(), limits.body_bytes) << k.name;
    got.assign(limits.batch_reply_bytes + (4u << 20), ' ');
    reset_peak();
    const size_t before = status_bytes("VmRSS:");
    const int status = post_batch(raw, port, session, k.body, got, k.accept);
    const size_t peak = peak_resident_bytes();
    const size_t answer = got.size();
    EXPECT_EQ(status, k.status) << k.name << ": " << got.substr(0, 2000);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    ASSERT_LT(peak, before + (64u << 20)) << k.name << ": grew from " << before;
#endif
    // The next request on the connection begins once the answer before it is done with.
    std::string pong(4096, ' ');
    ASSERT_EQ(post_batch(raw, port, session, batch_of(1, "ping"), pong), 200) << k.name;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (k.given_back) EXPECT_LT(status_bytes("VmRSS:"), before + answer) << k.name << ": grew from " << before;
#endif
  }
  p.unchanged("after the worst batches");
}

// `text` with each byte written as a percent escape.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
  return out;
}

std::string chunked(const std::string& body) { return fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", body.size(), body); }

// The library decodes percent escapes in every header value; a body's framing is read from the
// bytes as they came, where an escape is nothing HTTP/1.1 frames a body with.
TEST(TransportHostile, FramingIsReadFromTheBytesThatCame) {
  Patch p;
  ASSERT_TRUE(p.server);
  const uint16_t port = p.port();
  const std::string session = "Mcp-Session-Id: " + p.tools->client.session + "\r\n";
  const std::string ping = request_body(7, "ping");
  const std::string length = std::to_string(ping.size());
  struct Case {
    std::string name;
    std::string framing;  // the head's framing line
    std::string body;     // the body as the decoded framing would read it, the hidden call after it
    std::string said;
  };
  const Case cases[] = {
      {"a Content-Length in escapes", "Content-Length: " + escaped(length) + "\r\n", ping,
       "Content-Length " + escaped(length) + " is no count of bytes"},
      {"a Content-Length with its last digit in an escape",
       "Content-Length: " + length.substr(0, length.size() - 1) + escaped(length.substr(length.size() - 1)) + "\r\n",
       ping, "is no count of bytes"},
      {"chunked in escapes", "Transfer-Encoding: %63hunked\r\n", chunked(ping),
       "Transfer-Encoding %63hunked does not end in chunked"},
      {"chunked with an escaped letter", "Transfer-Encoding: chunke%64\r\n", chunked(ping),
       "Transfer-Encoding chunke%64 does not end in chunked"},
  };
  for (const Case& k : cases) {
    for (const Hidden& h : hidden_calls(port, p.tools->client.session)) {
      const std::string sent = head_of(port, session + k.framing + "\r\n") + k.body + h.request;
      refused_and_closed(converse(port, sent), 400, -32000, k.said, k.name + ", hiding " + h.name);
    }
  }
  p.unchanged("after framing in escapes");
}

// A target in absolute form names the server it asks (HTTP/1.1 has a server accept it, and read the
// target's authority in place of the Host header): one naming this server is served as its path,
// one naming another is refused as a Host naming another would be.
TEST(TransportHostile, ARequestTargetInAbsoluteFormIsServedWhereItNamesThisServer) {
  Patch p;
  ASSERT_TRUE(p.server);
  const uint16_t port = p.port();
  const std::string ours = "127.0.0.1:" + std::to_string(port);
  const std::string ping = request_body(7, "ping");
  struct Case {
    std::string target, host;
    int status;
  };
  const Case cases[] = {
      {"http://" + ours + "/mcp", ours, 200},
      {"HTTP://localhost:" + std::to_string(port) + "/mcp", ours, 200},
      {"http://" + ours + "/mcp?x=1", ours, 200},
      {"http://" + ours + "/mcp", "evil.example", 200},  // the Host is not read
      {"http://" + ours + "/other", ours, 404},
      {"http://evil.example/mcp", ours, 403},
      {"http://127.0.0.1:" + std::to_string(port == 65535 ? 1 : port + 1) + "/mcp", ours, 403},
      {"http://user@" + ours + "/mcp", ours, 403},
      {"http://127.0.0.1%3A" + std::to_string(port) + "/mcp", ours, 403},
  };
  for (const Case& k : cases) {
    const std::string sent = "POST " + k.target + " HTTP/1.1\r\nHost: " + k.host +
                             "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\n"
                             "Mcp-Session-Id: " + p.tools->client.session + "\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(ping.size()) + "\r\n\r\n" + ping;
    const Exchange e = converse(port, sent);
    const Answer a = first_answer(e.got);
    EXPECT_EQ(a.status, k.status) << k.target << ": " << e.got;
    EXPECT_EQ(a.answers, 1u) << k.target << ": " << e.got;
    EXPECT_TRUE(e.closed) << k.target;
    if (k.status == 200) {
      EXPECT_EQ(a.body, json::parse(R"({"jsonrpc":"2.0","id":7,"result":{}})")) << k.target;
    }
    if (k.status == 403) {
      EXPECT_NE(e.got.find("Forbidden: the request target does not name this server's loopback address"),
                std::string::npos)
          << k.target << ": " << e.got;
    }
  }
  p.unchanged("after targets in absolute form");
}

// Holds the next agent call that takes the human's document: once it gives the document back, it
// waits (holding the service) until `open`, or the end of the test.
class Held {
 public:
  explicit Held(vesk::agent::HeadlessHost& host) {
    host.human_after(1, [s = s_](vesk::GraphBuilder&) {
      std::unique_lock lk(s->m);
      s->reached = true;
      s->cv.notify_all();
      s->cv.wait(lk, [&] { return s->open; });
    });
  }
  ~Held() { open(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool reached() {
    std::unique_lock lk(s_->m);
    return s_->cv.wait_for(lk, std::chrono::seconds(30), [&] { return s_->reached; });
  }
  void open() {
    {
      std::lock_guard lk(s_->m);
      s_->open = true;
    }
    s_->cv.notify_all();
  }

 private:
  // Shared with the call it holds, which may still be leaving it as the test ends.
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool reached = false;
    bool open = false;
  };
  std::shared_ptr<State> s_ = std::make_shared<State>();
};

// What came back on `raw` until the server closed it, or until the time ran out.
Exchange read_to_close(Raw& raw) {
  Exchange e;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{raw.fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return e;
    char buf[4096];
    const ssize_t n = ::recv(raw.fd, buf, sizeof buf, 0);
    if (n <= 0) {
      e.closed = n == 0;
      return e;
    }
    e.got.append(buf, size_t(n));
  }
}

// The labels of the undo list that are `label`.
size_t undo_entries(server_rig::ToolClient& tools, const std::string& label) {
  const json undo = tools.ok("history").value("undo", json::array());
  return size_t(std::count(undo.begin(), undo.end(), json(label)));
}

// A client may half-close its connection once it has sent its request (no more requests come):
// the call runs and is answered, under its id and with its own outcome, however long it takes, and
// the connection then closes. A batch is answered whole.
TEST(TransportHostile, AHalfClosedCallIsAnsweredWithItsOwnOutcome) {
  Patch p;
  ASSERT_TRUE(p.server);
  const uint16_t port = p.port();
  const std::string batching = open_batching(port);
  ASSERT_FALSE(batching.empty());
  const json sampler = p.tools->ok("add_node", {{"kind", "sampler"}});
  const std::string pad = sampler.value("id", ""), label = "load_sample " + sampler.value("name", "");
  const std::filesystem::path wav = p.home.path / "tone.wav";
  dorvek::testkit::write_pcm16_wav(wav, 48000, 1, std::vector<float>(48000, 0.25f));
  const std::string load = json{{"jsonrpc", "2.0"},
                                {"id", "slow"},
                                {"method", "tools/call"},
                                {"params", {{"name", "load_sample"}, {"arguments", {{"node", pad}, {"name", wav.string()}}}}}}
                               .dump();
  const std::string ping1 = request_body(1, "ping");
  const std::string ping3 = request_body(3, "ping");
  struct Case {
    std::string name, session, body;
    json ids;  // of the answers, in order
  };
  const Case cases[] = {
      {"a call", p.tools->client.session, load, json::array({"slow"})},
      {"a batch", batching, "[" + ping1 + "," + load + "," + ping3 + "]", json::array({1, "slow", 3})},
  };
  for (const Case& k : cases) {
    const size_t before = undo_entries(*p.tools, label);
    Raw raw(port);
    {
      Held held(*p.host);
      ASSERT_TRUE(raw.send(server_rig::post_request(port, k.session, k.body))) << k.name;
      raw.half_close();
      ASSERT_TRUE(held.reached()) << k.name;
      // Held well past the time the server once took to count a half-closed client as gone: no
      // answer comes while the call runs.
      pollfd poll_in{raw.fd, POLLIN, 0};
      EXPECT_EQ(::poll(&poll_in, 1, 1000), 0) << k.name << ": answered while the call still runs";
    }
    const Exchange e = read_to_close(raw);
    const Answer a = first_answer(e.got);
    EXPECT_EQ(a.status, 200) << k.name << ": " << e.got;
    EXPECT_EQ(a.answers, 1u) << k.name << ": " << e.got;
    EXPECT_TRUE(e.closed) << k.name << ": the connection closes after the answer";
    EXPECT_NE(a.head.find("\r\nConnection: close\r\n"), std::string::npos) << k.name << ": " << a.head;
    EXPECT_EQ(a.head.find("Keep-Alive"), std::string::npos) << k.name << ": " << a.head;
    const json answers = a.body.is_array() ? a.body : json::array({a.body});
    EXPECT_EQ(answers.size(), k.ids.size()) << k.name << ": " << e.got;
    for (size_t i = 0; i < std::min(answers.size(), k.ids.size()); ++i) {
      EXPECT_EQ(answers[i].value("id", json()), k.ids[i]) << k.name << ": " << answers[i].dump();
      EXPECT_TRUE(answers[i].contains("result")) << k.name << ": " << answers[i].dump();
      if (k.ids[i] != "slow" || !answers[i].contains("result")) continue;
      const json& result = answers[i]["result"];
      EXPECT_EQ(result.value("isError", true), false) << k.name << ": " << result.dump();
      EXPECT_EQ(result["content"][0].value("text", "").rfind("loaded " + wav.string() + " into " + sampler.value("name", ""), 0),
                0u)
          << result.dump();
    }
    EXPECT_EQ(undo_entries(*p.tools, label), before + 1) << k.name << ": the sample is loaded once";
  }
}

// A batch whose client half-closed is not given up for it while its call waits behind another
// session's edit; the call given up by its cancellation is answered as not run, under its id,
// beside the answers of the others.
TEST(TransportHostile, ABatchWithAGivenUpCallKeepsTheOtherAnswers) {
  Patch p;
  ASSERT_TRUE(p.server);
  const uint16_t port = p.port();
  const std::string batching = open_batching(port);
  ASSERT_FALSE(batching.empty());
  const json sampler = p.tools->ok("add_node", {{"kind", "sampler"}});
  const std::string label = "load_sample " + sampler.value("name", "");
  const std::filesystem::path wav = p.home.path / "tone.wav";
  dorvek::testkit::write_pcm16_wav(wav, 48000, 1, std::vector<float>(4800, 0.25f));
  const auto load = [&](const json& id) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", "load_sample"}, {"arguments", {{"node", sampler.value("id", "")}, {"name", wav.string()}}}}}}
        .dump();
  };
  const std::string add = json{{"jsonrpc", "2.0"},
                                {"id", "first"},
                                {"method", "tools/call"},
                                {"params", {{"name", "add_node"}, {"arguments", {{"kind", "sampler"}}}}}}
                               .dump();
  const size_t before = undo_entries(*p.tools, label);
  Raw first(port);
  {
    // Another session's edit holds the service (the write lock) for as long as the test says.
    Held held(*p.host);
    ASSERT_TRUE(first.send(server_rig::post_request(port, p.tools->client.session, add)));
    first.half_close();
    ASSERT_TRUE(held.reached());
    Raw batch(port);
    ASSERT_TRUE(batch.send(server_rig::post_request(
        port, batching, "[" + request_body(1, "ping") + "," + load("given up") + "," + request_body(3, "ping") + "]")));
    batch.half_close();
    // The batch's load waits for the service behind the held one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (p.grid->grid()->lock().queued() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(p.grid->grid()->lock().queued(), 1u);
    // The half-close gives nothing up: no answer comes while the batch's call waits.
    pollfd poll_in{batch.fd, POLLIN, 0};
    EXPECT_EQ(::poll(&poll_in, 1, 1000), 0) << "the batch was answered while its call waits";
    Client cancel(port);
    cancel.session = batching;
    auto cancelled = cancel.post(server_rig::notification_body("notifications/cancelled", {{"requestId", "given up"}}));
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->status, 202);
    // Answered while the other session's edit still holds the service.
    const Exchange e = read_to_close(batch);
    const Answer a = first_answer(e.got);
    EXPECT_EQ(a.status, 200) << e.got;
    EXPECT_TRUE(e.closed);
    ASSERT_TRUE(a.body.is_array()) << e.got;
    ASSERT_EQ(a.body.size(), 3u) << e.got;
    EXPECT_EQ(a.body[0], json::parse(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
    EXPECT_EQ(a.body[2], json::parse(R"({"jsonrpc":"2.0","id":3,"result":{}})"));
    const json& given_up = a.body[1];
    EXPECT_EQ(given_up.value("id", json()), "given up") << given_up.dump();
    EXPECT_EQ(given_up["result"].value("isError", false), true) << given_up.dump();
    EXPECT_EQ(given_up["result"]["content"][0].value("text", ""), std::string(vesk::mcp::kAbandoned)) << given_up.dump();
  }
  // The held edit answers as it was done; the given-up load loaded nothing.
  const Exchange e = read_to_close(first);
  EXPECT_NE(e.got.find("\"id\":\"first\""), std::string::npos) << e.got;
  EXPECT_NE(e.got.find("\"isError\":false"), std::string::npos) << e.got;
  EXPECT_EQ(undo_entries(*p.tools, label), before);
}

}  // namespace transport_hostile_test
