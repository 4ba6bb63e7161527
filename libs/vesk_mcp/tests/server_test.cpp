// The server and its streamable HTTP transport: binding, paths, sessions, the loopback check,
// tier switching with its notification, abandoned calls, and shut-down.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server_rig.hpp"
#include "vesk_api/meta.hpp"
#include "vesk_api/router.hpp"
#include "vesk_mcp/http/transport.hpp"

namespace {

using namespace server_rig;
using nlohmann::json;

// Names are trimmed (the no-break space included) and empty ones dropped, but not checked: "ALL"
// passes through as it stands. "all" expands only when it is the whole list, so "all,edit" stays
// two names.
TEST(ParseTools, ReadsTheTierListAsTheSettingsGiveIt) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {" all ", {"edit", "organise", "perform", "session"}},
      {"\xC2\xA0" "all\t", {"edit", "organise", "perform", "session"}},
      {"edit, perform,,session ", {"edit", "perform", "session"}},
      {"", {}},
      {" , ,", {}},
      {"ALL", {"ALL"}},
      {"all,edit", {"all", "edit"}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(vesk::mcp::parse_tools(text), want) << '"' << text << '"';
}

TEST(Server, PortZeroBindsAFreePortThatTheEndpointShows) {
  Rig rig;
  ASSERT_TRUE(rig.server);
  EXPECT_NE(rig.port(), 0);
  EXPECT_EQ(rig.server->endpoint(), "http://127.0.0.1:" + std::to_string(rig.port()) + "/mcp");
}

TEST(Server, ATakenPortGivesTheSystemsBindErrorAtOnce) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the system picks a free one; listening on it then makes it
  // surely taken.
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(holder, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
  // `getsockname` has overwritten the address with the port really bound, in network byte order.
  const uint16_t port = ntohs(a.sin_port);

  bool built = false;
  auto r = vesk::mcp::Server::spawn(
      [&](std::shared_ptr<dorvek::api::Tiers>, vesk::mcp::Runtime) -> dorvek::api::SessionFactory {
        // Records that the factory callback ran; binding has to fail before the server asks for
        // any service.
        built = true;
        return nullptr;
      },
      port, {});
  ::close(holder);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EADDRINUSE) << r.error().message();
  EXPECT_EQ(r.error().message(), "Address already in use");
  EXPECT_FALSE(built) << "no service is built for a server that never bound";
}

TEST(Server, OnlyTheMcpPathAndThePathsBelowItAreServed) {
  Rig rig;
  httplib::Client c("127.0.0.1", rig.port());
  // "/mcpx" shows that the match ends at a path segment and "/other/mcp" that it starts at the
  // root.
  for (const char* path : {"/", "/mcpx", "/other/mcp", "/favicon.ico"}) {
    auto g = c.Get(path);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->status, 404) << path;
    // The body is a valid initialize, which opens a session on a served path, so the 404 can only
    // come from the path.
    auto p = c.Post(path, initialize_body(), "application/json");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->status, 404) << path;
  }
  auto below = c.Post("/mcp/anything", initialize_body(), "application/json");
  ASSERT_TRUE(below);
  EXPECT_EQ(below->status, 200);
  EXPECT_FALSE(below->get_header_value("Mcp-Session-Id").empty());
}

// Follows one session from before it opens until after it is deleted. The steps depend on their
// order: `Client` sends the session header only once `open` has stored an id, and the refusals in
// between must leave the session usable for the next step.
TEST(Transport, SessionsOpenAtInitializeAndAreNamedByTheirHeaderAfterwards) {
  Rig rig;
  Client c(rig.port());
  // Before a session: anything but initialize is 400.
  auto early = c.post(request_body(1, "tools/list"));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, 400);
  EXPECT_EQ(json::parse(early->body)["error"]["message"], "Bad Request: Mcp-Session-Id header is required");
  EXPECT_EQ(json::parse(early->body)["id"], 1) << "a refusal carries its request's id";

  ASSERT_TRUE(c.open());
  auto init = json::parse(c.post(request_body(2, "ping"))->body);
  EXPECT_EQ(init["result"], json::object());

  auto list = c.post(request_body(3, "tools/list"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  EXPECT_EQ(list->get_header_value("Content-Type"), "application/json");
  // The rig has every tier on, so the list must hold exactly the tools that have a route; each
  // `routed` answer adds 0 or 1.
  size_t routed = 0;
  for (size_t i = 0; i < vesk::api::kToolCount; ++i) routed += vesk::api::routed(vesk::api::ToolId(i));
  EXPECT_EQ(json::parse(list->body)["result"]["tools"].size(), routed);

  // Unknown session, unknown protocol version.
  Client stranger(rig.port());
  // Set by hand without opening a session: an id the server never gave out is 404, where a missing
  // one was 400.
  stranger.session = "0123456789abcdef0123456789abcdef";
  auto unknown = stranger.post(request_body(4, "ping"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(json::parse(unknown->body)["id"], 4) << unknown->body;
  auto version = c.post(request_body(5, "ping"), {{"MCP-Protocol-Version", "1999-01-01"}});
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 400);
  EXPECT_EQ(json::parse(version->body)["id"], 5) << version->body;
  // The same session answers again under the version it was opened with, so the refused version
  // did not end it.
  auto spoken = c.post(request_body(6, "ping"), {{"MCP-Protocol-Version", "2025-06-18"}});
  EXPECT_EQ(spoken->status, 200);

  // Bad JSON, an unknown method, a notification.
  auto bad = c.post("{\"jsonrpc\": \"2.0\", ");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  // JSON cut short has no request to answer, so it fails at the HTTP level too; the unknown method
  // below parses, and its error is read from the JSON-RPC reply.
  EXPECT_EQ(json::parse(bad->body)["error"]["code"], -32700);
  auto unknown_method = json::parse(c.post(request_body(7, "prompts/list"))->body);
  EXPECT_EQ(unknown_method["error"]["code"], -32601);
  // A notification has no id and so no reply: it is accepted with an empty body even when nothing
  // acts on it.
  auto note = c.post(notification_body("notifications/progress"));
  EXPECT_EQ(note->status, 202);
  EXPECT_TRUE(note->body.empty());

  // A tool whose service has not arrived, and a tool that is no tool.
  auto not_yet = json::parse(c.post(request_body(8, "tools/call", {{"name", "remove_node"}, {"arguments", {{"node", "1:0"}}}}))->body);
  // A known tool that fails still gives a JSON-RPC result, flagged `isError`; a name that is no
  // tool gives a JSON-RPC error instead.
  EXPECT_EQ(not_yet["result"]["isError"], true);
  EXPECT_EQ(not_yet["result"]["content"][0]["text"], "not implemented yet: remove_node");
  auto analyze = json::parse(c.post(request_body(9, "tools/call", {{"name", "analyze"}}))->body);
  EXPECT_EQ(analyze["error"]["code"], -32602);

  // DELETE ends it.
  auto del = c.http.Delete("/mcp", httplib::Headers{{"Mcp-Session-Id", c.session}});
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 200);
  // `c.session` still holds the deleted id, so this ping names a session that is gone and gets the
  // same 404 as an unknown one.
  auto after = c.post(request_body(10, "ping"));
  EXPECT_EQ(after->status, 404);
}

TEST(Transport, ARequestAcceptingOnlyEventStreamsIsAnsweredAsOneEvent) {
  Rig rig;
  Client c(rig.port());
  ASSERT_TRUE(c.open());
  // Posted directly because `Client::post` would also accept JSON, and the answer would then come
  // as plain JSON.
  auto r = c.http.Post("/mcp",
                       httplib::Headers{{"Accept", "text/event-stream"}, {"Mcp-Session-Id", c.session}},
                       request_body(2, "ping"), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/event-stream");
  // The JSON library writes keys in alphabetical order, hence `id` before `jsonrpc`; the blank
  // line ends the event.
  EXPECT_EQ(r->body, "event: message\ndata: {\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n\n");
}

TEST(Transport, AForeignHostOrOriginIsRefusedBeforeAnySessionOpens) {
  Rig rig;
  const std::string port = std::to_string(rig.port());
  struct Case {
    std::string host;
    std::string origin;
    int status;
  };
  // An empty origin means that no Origin header is sent. Host and Origin must each name the
  // loopback and the served port: "localhost:" with the right port still fails when its origin
  // says port 1. Letter case and an https scheme make no difference.
  const Case cases[] = {
      {"evil.example.com:" + port, "", 403},
      {"evil.example.com", "http://evil.example.com", 403},
      {"127.0.0.1:" + port, "http://evil.example.com", 403},
      {"127.0.0.1:1", "", 403},                       // another port
      {"127.0.0.2:" + port, "", 403},                 // not the loopback address served
      {"localhost:" + port, "http://localhost:1", 403},
      {"127.0.0.1:" + port, "null", 403},
      {"localhost:" + port, "http://localhost:" + port, 200},
      {"[::1]:" + port, "", 200},
      {"LOCALHOST:" + port, "https://127.0.0.1:" + port, 200},
  };
  for (const Case& k : cases) {
    // A new connection for each case, so no refusal can affect the next one.
    httplib::Client c("127.0.0.1", rig.port());
    httplib::Headers h = {{"Host", k.host}, {"Accept", "application/json, text/event-stream"}};
    if (!k.origin.empty()) h.emplace("Origin", k.origin);
    auto r = c.Post("/mcp", h, initialize_body(), "application/json");
    ASSERT_TRUE(r) << k.host;
    EXPECT_EQ(r->status, k.status) << "Host " << k.host << ", Origin " << k.origin;
    if (k.status == 403) {
      EXPECT_TRUE(r->get_header_value("Mcp-Session-Id").empty());
    }
  }
  EXPECT_TRUE(vesk::mcp::loopback_host("localhost", 80));
  // A colon with no port after it and a bracket never closed are malformed, and refused although
  // the name before them looks local.
  EXPECT_FALSE(vesk::mcp::loopback_host("localhost:", 80));
  EXPECT_FALSE(vesk::mcp::loopback_host("[::1", 80));
}

TEST(Transport, ARefusedRequestLeavesAKeptAliveConnectionInStep) {
  Rig rig;
  const std::string port = std::to_string(rig.port());
  httplib::Client c("127.0.0.1", rig.port());
  c.set_keep_alive(true);
  const httplib::Headers accept = {{"Accept", "application/json, text/event-stream"}};
  // Bodies larger than one read of the connection: an undrained one would be parsed as the next head.
  for (const size_t pad : {size_t{0}, size_t{8000}, size_t{70000}}) {
    // The wrapper adds 10 characters, so the bodies are 10, 8010 and 70010 bytes long.
    const std::string body = "{\"pad\":\"" + std::string(pad, 'x') + "\"}";
    httplib::Headers foreign = accept;
    foreign.emplace("Origin", "http://evil.example.com");
    auto refused = c.Post("/mcp", foreign, body, "application/json");
    ASSERT_TRUE(refused) << pad;
    EXPECT_EQ(refused->status, 403) << pad;
    // Sent on the kept-alive connection: it is understood only if the server consumed exactly the
    // refused body, leaving this request's head next in line.
    auto next = c.Post("/mcp", accept, initialize_body(), "application/json");
    ASSERT_TRUE(next) << pad;
    EXPECT_EQ(next->status, 200) << pad;
    EXPECT_FALSE(next->get_header_value("Mcp-Session-Id").empty()) << pad;
  }
  // Bodiless requests are refused before routing, on any path.
  httplib::Headers foreign_host = {{"Host", "evil.example.com:" + port}};
  // "/elsewhere" would be 404 if the path were looked at first; 403 shows that the host check
  // comes earlier.
  for (const char* path : {"/mcp", "/elsewhere"}) {
    auto r = c.Get(path, foreign_host);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 403) << path;
  }
  auto d = c.Delete("/mcp", foreign_host);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->status, 403);
}

TEST(Transport, SetToolsWithNoRealTierLeavesEditAndStillNotifiesTheStream) {
  Rig rig;
  Client c(rig.port());
  ASSERT_TRUE(c.open());
  // A raw connection, because the stream's answer never completes while it is open and an ordinary
  // GET would block on it.
  Raw stream(rig.port());
  ASSERT_TRUE(stream.send(get_stream_request(rig.port(), c.session)));
  std::string got;
  // Seeing the response head proves that the stream is attached before the tiers change; otherwise
  // the notification could be sent with nobody listening.
  ASSERT_TRUE(stream.read_until("text/event-stream", got)) << got;

  // Each is a near miss: wrong case, another spelling, a leading space. `set_tools` neither trims
  // nor expands as `parse_tools` does, so none counts and only "edit" remains.
  const std::vector<std::string> bogus = {"ALL", "organize", " perform"};
  EXPECT_EQ(rig.server->set_tools(bogus), (std::vector<std::string>{"edit"}));
  // `got` keeps everything read so far, so a notification that arrived along with the head is
  // still found.
  ASSERT_TRUE(stream.read_until("notifications/tools/list_changed", got)) << got;
  auto list = json::parse(c.post(request_body(2, "tools/list"))->body);
  for (const auto& t : list["result"]["tools"]) {
    const std::string name = t["name"];
    // Stays false for a name found in no row, so a listed tool missing from the table fails as
    // well.
    bool edit = false;
    for (size_t i = 0; i < vesk::api::kToolCount; ++i) {
      if (vesk::api::row(vesk::api::ToolId(i)).name == name) edit = vesk::api::row(vesk::api::ToolId(i)).tier == "edit";
    }
    EXPECT_TRUE(edit) << name << " is listed with only the edit tier on";
  }
  // A second stream for the same session is refused while the first is open.
  Raw second(rig.port());
  ASSERT_TRUE(second.send(get_stream_request(rig.port(), c.session)));
  std::string refused;
  ASSERT_TRUE(second.read_until("\r\n\r\n", refused));
  // Twelve characters cover "HTTP/1.1 409", leaving out the reason phrase.
  EXPECT_EQ(refused.substr(0, 12), "HTTP/1.1 409");
}

TEST(Transport, ACallIsAbandonedByItsCancellationOrByItsClientHangingUp) {
  Rig rig;
  Client c(rig.port());
  ASSERT_TRUE(c.open());
  // Cancelled by the client.
  {
    // The call gets no answer until it is abandoned, so it has its own connection and `c` stays
    // free to send the cancellation.
    Raw call(rig.port());
    ASSERT_TRUE(call.send(post_request(rig.port(), c.session, request_body(41, "tools/call", {{"name", "get_graph"}}))));
    // Cancelling before the service holds the call would test nothing, so wait until `get_graph`
    // has been entered.
    ASSERT_TRUE(rig.service->wait_calls(1));
    EXPECT_TRUE(rig.service->had_signal());
    // `requestId` must equal the id of the pending call, 41, sent over another connection of the
    // same session.
    auto r = c.post(notification_body("notifications/cancelled", {{"requestId", 41}, {"reason", "enough"}}));
    EXPECT_EQ(r->status, 202);
    EXPECT_TRUE(rig.service->wait_abandoned(1));
  }
  // The client hangs up while it waits: its connection reset. (A close that only ends the client's
  // side is a half-close to the server, which answers it: see the hostile transport tests.)
  {
    Raw call(rig.port());
    ASSERT_TRUE(call.send(post_request(rig.port(), c.session, request_body(42, "tools/call", {{"name", "get_graph"}}))));
    // The probe's counters run on through the test, so this second call is awaited as 2.
    ASSERT_TRUE(rig.service->wait_calls(2));
    call.reset();
    EXPECT_TRUE(rig.service->wait_abandoned(2));
  }
}

TEST(Server, ShutdownCutsAConnectedClientOffAndJoinsOnce) {
  Rig rig;
  Client c(rig.port());
  ASSERT_TRUE(c.open());
  Raw stream(rig.port());
  ASSERT_TRUE(stream.send(get_stream_request(rig.port(), c.session)));
  std::string got;
  // The stream has to be established first, or shutdown would have no open stream to cut.
  ASSERT_TRUE(stream.read_until("text/event-stream", got));
  Raw idle(rig.port());  // connected, no request sent

  // Times the shutdown call alone; the waits for the two connections to close have limits of their
  // own.
  const auto start = std::chrono::steady_clock::now();
  rig.server->shutdown();
  const auto took = std::chrono::steady_clock::now() - start;
  // The bounds catch a connection left open or a join that never returns, far above what a busy
  // machine takes.
  EXPECT_TRUE(stream.wait_closed(std::chrono::seconds(20)).has_value()) << "the event stream was left open";
  EXPECT_TRUE(idle.wait_closed(std::chrono::seconds(20)).has_value()) << "the idle connection was left open";
  EXPECT_LT(took, std::chrono::seconds(20));
  rig.server->shutdown();  // again: nothing
  rig.server.reset();      // and the destructor after it: nothing
}

// The listening socket of this process on `port`.
int listening_fd(uint16_t port) {
  DIR* d = ::opendir("/proc/self/fd");
  int found = -1;
  while (dirent* e = ::readdir(d)) {
    // The entries "." and ".." become 0 here and are skipped below together with the standard
    // streams.
    const int fd = std::atoi(e->d_name);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // `getsockname` fails on descriptors that are not sockets, which passes over files and pipes.
    if (fd <= 2 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) continue;
    int listening = 0;
    len = sizeof listening;
    // Accepted connections share the listener's local port, so the port alone can't tell them
    // apart; `SO_ACCEPTCONN` is set only on the listening socket.
    if (ntohs(a.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening) found = fd;
  }
  ::closedir(d);
  return found;
}

TEST(Server, AFailureWhileServingIsLoggedAndReported) {
  Rig rig;
  const int fd = listening_fd(rig.port());
  ASSERT_GE(fd, 0);
  // Capture starts before the socket is broken, because the server may log the failure at any
  // moment after that.
  testing::internal::CaptureStderr();
  ::shutdown(fd, SHUT_RDWR);  // accepting fails from now on
  // Polls for up to 500 × 10 ms, about five seconds, and stops as soon as a failure is reported.
  for (int i = 0; i < 500 && !rig.server->failed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  rig.server->shutdown();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(rig.server->failed());
  // Compared whole, so the failure must be logged exactly once, with the same text that `failed`
  // still gives after shutdown.
  EXPECT_EQ(err, "vesk: MCP server stopped: " + *rig.server->failed() + "\n");
  EXPECT_NE(rig.server->failed()->find("accepting connections failed"), std::string::npos);
}

TEST(Transport, CurlSeesTheRefusals) {
  // The shell's `command -v` exits with 0 only where curl is found; elsewhere the test is skipped,
  // not failed.
  if (std::system("command -v curl >/dev/null 2>&1") != 0) GTEST_SKIP() << "curl is not installed";
  Rig rig;
  const std::string url = rig.server->endpoint();
  // Gives only the status code as text: the body is discarded and `-w` prints the number. The
  // arguments go through a shell, so the JSON is wrapped in single quotes and must contain none
  // itself.
  auto status = [&](const std::string& args) {
    const std::string cmd = "curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' "
                            "-H 'Accept: application/json, text/event-stream' " + args + " '" + url + "'";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[64];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
  };
  const std::string ping = "-d '" + request_body(1, "ping") + "'";
  EXPECT_EQ(status(ping), "400");
  // Naming an unknown session turns the 400 above into 404, the same distinction that the library
  // client sees.
  EXPECT_EQ(status(ping + " -H 'Mcp-Session-Id: nosuchsession'"), "404");
  EXPECT_EQ(status("-d '" + initialize_body() + "' -H 'Host: evil.example.com'"), "403");
  EXPECT_EQ(status("-d '" + initialize_body() + "' -H 'Origin: http://evil.example.com'"), "403");
  // The same initialize without the foreign header succeeds, so the two refusals above came from
  // the headers and not from the body.
  EXPECT_EQ(status("-d '" + initialize_body() + "'"), "200");
}

}  // namespace
