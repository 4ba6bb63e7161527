// The endpoint under bad input and load, over HTTP on the loopback: a message nested past the
// depth limit, an envelope that is no JSON-RPC 2.0, two Host headers, batches by the session's
// protocol version, a body past the size limit, event streams and sessions past their caps, idle
// sessions ending, and tool arguments past their length limits; lines that never end, bodies past
// the shared budget, a foreign origin with a large body, requests arriving too slowly, idle
// threads, and framing a client got wrong. Each refusal is a clear error and the server keeps
// serving.

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server_rig.hpp"
#include "tools_rig.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_mcp/pipeline/session.hpp"
#include "vesk_nodes/table.hpp"

namespace transport_limits_test {

using nlohmann::json;
using server_rig::Client;
using server_rig::Raw;
using server_rig::Rig;
using server_rig::request_body;

// The error a refused POST carries.
json rpc_error(const httplib::Result& r) {
  if (!r) return json{{"missing", true}};
  const json body = json::parse(r->body, nullptr, false);
  return body.is_object() && body.contains("error") ? body["error"] : json{{"body", r->body}};
}

bool pings(Client& c) {
  auto r = c.post(request_body(77, "ping"));
  return r && r->status == 200 && json::parse(r->body).value("id", 0) == 77;
}

// `depth` arrays one inside the other, as text.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string initialize_at(std::string_view version) {
  return json{{"jsonrpc", "2.0"},
              {"id", 1},
              {"method", "initialize"},
              {"params",
               {{"protocolVersion", version},
                {"capabilities", json::object()},
                {"clientInfo", {{"name", "rig"}, {"version", "1"}}}}}}
      .dump();
}

TEST(TransportLimits, AMessageNestedPastTheLimitIsRefusedAndTheServerKeepsAnswering) {
  Rig rig;
  Client c(rig.port());
  ASSERT_TRUE(c.open());
  // The message object and its params are two levels; the arrays inside them the rest.
  const size_t limit = dorvek::api::kMaxMessageDepth;
  const std::string at_limit = R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"deep":)" + nested(limit - 2) + "}}";
  auto ok = c.post(at_limit);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200) << ok->body;

  for (size_t depth : {limit - 1, size_t(100'000)}) {
    const std::string deep = R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"get_graph","arguments":{"x":)" +
                             nested(depth) + "}}}";
    auto r = c.post(deep);
    ASSERT_TRUE(r) << depth;
    EXPECT_EQ(r->status, 400) << depth;
    const json e = rpc_error(r);
    EXPECT_EQ(e.value("code", 0), -32600) << depth;
    EXPECT_NE(e.value("message", "").find(std::to_string(limit) + " levels"), std::string::npos) << e.dump();
  }
  EXPECT_TRUE(pings(c));
}

TEST(TransportLimits, AnEnvelopeThatIsNoJsonRpcTwoIsAnInvalidRequest) {
  Rig rig;
  Client c(rig.port());
  ASSERT_TRUE(c.open());
  const std::pair<std::string, json> cases[] = {
      {R"({"jsonrpc":"1.0","id":3,"method":"ping"})", 3},
      {R"({"id":4,"method":"ping"})", 4},
      {R"({"jsonrpc":2.0,"id":"five","method":"ping"})", "five"},
      {R"({"jsonrpc":"2.0 ","method":"notifications/initialized"})", nullptr},
  };
  for (const auto& [body, id] : cases) {
    auto r = c.post(body);
    ASSERT_TRUE(r) << body;
    EXPECT_EQ(r->status, 400) << body;
    const json reply = json::parse(r->body);
    EXPECT_EQ(reply["error"]["code"], -32600) << body;
    EXPECT_EQ(reply["error"]["message"], R"(invalid request: a message carries "jsonrpc": "2.0")") << body;
    EXPECT_EQ(reply["id"], id) << body;
  }
  EXPECT_TRUE(pings(c));
}

TEST(TransportLimits, TwoHostOrTwoOriginHeadersAreABadRequestWhicheverComesFirst) {
  Rig rig;
  const std::string host = rig.host();
  const std::string origin = "http://" + rig.host();
  struct Case {
    std::string header, first, second;
  };
  const Case cases[] = {{"Host", host, "evil.example"}, {"Host", "evil.example", host}, {"Host", host, host},
                        {"Origin", origin, "http://evil.example"}, {"Origin", "http://evil.example", origin},
                        {"Origin", origin, origin}};
  for (const Case& c : cases) {
    for (const std::string method : {"GET", "POST"}) {
      const std::string body = server_rig::initialize_body();
      std::string req = method + " /mcp HTTP/1.1\r\n";
      req += c.header == "Host" ? "" : "Host: " + host + "\r\n";
      req += c.header + ": " + c.first + "\r\n" + c.header + ": " + c.second +
             "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\n";
      req += method == "POST" ? "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body : "\r\n";
      Raw raw(rig.port());
      ASSERT_TRUE(raw.send(req));
      std::string got;
      ASSERT_TRUE(raw.read_until("\r\n\r\n", got)) << got;
      EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 400") << method << " " << c.first << " / " << c.second << ": " << got;
      EXPECT_EQ(got.find("Mcp-Session-Id"), std::string::npos) << "no session opens";
    }
  }
}

TEST(TransportLimits, BatchesFollowTheNegotiatedVersion) {
  Rig rig;
  Client old(rig.port());
  auto init = old.post(initialize_at("2025-03-26"));
  ASSERT_TRUE(init && init->status == 200);
  old.session = init->get_header_value("Mcp-Session-Id");

  const json batch = json::array({json::parse(request_body(1, "ping")),
                                  json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}},
                                  json{{"jsonrpc", "1.0"}, {"id", 2}, {"method", "ping"}},
                                  json::parse(server_rig::initialize_body(3)), json::parse(request_body(4, "ping"))});
  auto r = old.post(batch.dump());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const json replies = json::parse(r->body);
  ASSERT_TRUE(replies.is_array()) << r->body;
  ASSERT_EQ(replies.size(), 4u) << r->body;
  EXPECT_EQ(replies[0]["id"], 1);
  EXPECT_TRUE(replies[0].contains("result"));
  EXPECT_EQ(replies[1]["id"], 2);
  EXPECT_EQ(replies[1]["error"]["code"], -32600);
  EXPECT_EQ(replies[2]["id"], 3);
  EXPECT_EQ(replies[2]["error"]["message"], "invalid request: initialize is sent alone, never in a batch");
  EXPECT_EQ(replies[3]["id"], 4);

  auto only_notes = old.post(json::array({json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}}).dump());
  ASSERT_TRUE(only_notes);
  EXPECT_EQ(only_notes->status, 202);
  auto empty = old.post("[]");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 400);
  EXPECT_EQ(rpc_error(empty).value("code", 0), -32600);

  Client now(rig.port());
  ASSERT_TRUE(now.open());  // 2025-06-18
  auto refused = now.post(json::array({json::parse(request_body(1, "ping"))}).dump());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(rpc_error(refused).value("code", 0), -32600);
  EXPECT_NE(rpc_error(refused).value("message", "").find("2025-06-18, which has no batches"), std::string::npos)
      << refused->body;
  EXPECT_TRUE(pings(now));
}

TEST(TransportLimits, ABodyPastTheLimitIs413AndTheServerKeepsServing) {
  vesk::mcp::TransportLimits limits;
  limits.body_bytes = 64 * 1024;
  Rig rig({"all"}, limits);
  Client c(rig.port());
  ASSERT_TRUE(c.open());
  const std::string big = request_body(9, "tools/call",
                                       {{"name", "add_node"}, {"arguments", {{"kind", "osc"}, {"name", std::string(100'000, 'n')}}}});
  auto r = c.post(big);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  EXPECT_NE(rpc_error(r).value("message", "").find("65536 bytes"), std::string::npos) << r->body;
  Client after(rig.port());
  after.session = c.session;
  EXPECT_TRUE(pings(after));
}

// Opens `n` sessions, each on a connection of its own that closes after the answer.
std::vector<std::string> open_sessions(uint16_t port, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) {
    Client c(port);
    c.http.set_keep_alive(false);
    if (!c.open()) break;
    out.push_back(c.session);
  }
  return out;
}

TEST(TransportLimits, EventStreamsPastTheCapAre503AndCallsStillGetThrough) {
  Rig rig;
  const size_t cap = vesk::mcp::TransportLimits{}.streams;
  const std::vector<std::string> ids = open_sessions(rig.port(), 200);
  ASSERT_EQ(ids.size(), 200u);

  std::vector<std::unique_ptr<Raw>> streams;
  size_t held = 0, refused = 0;
  for (const std::string& id : ids) {
    auto raw = std::make_unique<Raw>(rig.port());
    ASSERT_TRUE(raw->send(server_rig::get_stream_request(rig.port(), id)));
    std::string got;
    ASSERT_TRUE(raw->read_until("\r\n\r\n", got)) << got;
    if (got.substr(0, 12) == "HTTP/1.1 200") {
      ++held;
    } else {
      ++refused;
      EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 503") << got;
      EXPECT_EQ(got.find("Retry-After: "), std::string::npos) << "when a stream ends is not known: " << got;
      EXPECT_TRUE(raw->wait_closed(std::chrono::seconds(5))) << "a refused stream's connection is closed";
    }
    streams.push_back(std::move(raw));  // every connection stays open on the client's side
  }
  EXPECT_EQ(held, cap);
  EXPECT_EQ(refused, 200 - cap);

  Client c(rig.port());
  c.session = ids.back();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(pings(c));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  Client fresh(rig.port());
  EXPECT_TRUE(fresh.open()) << "a new session opens beside the streams";
}

TEST(TransportLimits, AFullSessionTableEndsTheSessionIdleLongestAndRefusesOnlyWhenAllAreInUse) {
  vesk::mcp::TransportLimits limits;
  limits.sessions = 3;
  limits.evict_idle = std::chrono::milliseconds(0);
  Rig rig({"all"}, limits);
  std::vector<std::string> ids = open_sessions(rig.port(), 3);
  ASSERT_EQ(ids.size(), 3u);
  const auto ping_of = [&](const std::string& id) {
    Client c(rig.port());
    c.session = id;
    auto r = c.post(request_body(2, "ping"));
    return r ? r->status : -1;
  };
  // The first session is used again: the second is now the one idle the longest.
  EXPECT_EQ(ping_of(ids[0]), 200);
  Client extra(rig.port());
  ASSERT_TRUE(extra.open()) << "a newcomer is served on a full table";
  EXPECT_EQ(ping_of(ids[1]), 404) << "the session idle the longest has ended";
  EXPECT_EQ(ping_of(ids[0]), 200);
  EXPECT_EQ(ping_of(ids[2]), 200);
  EXPECT_EQ(ping_of(extra.session), 200);

  // Every session in use (each holds its event stream): refused, with no promise of when.
  std::vector<std::unique_ptr<Raw>> streams;
  for (const std::string& id : {ids[0], ids[2], extra.session}) {
    streams.push_back(std::make_unique<Raw>(rig.port()));
    ASSERT_TRUE(streams.back()->send(server_rig::get_stream_request(rig.port(), id)));
    std::string head;
    ASSERT_TRUE(streams.back()->read_until("\r\n\r\n", head));
    ASSERT_EQ(head.substr(0, 12), "HTTP/1.1 200") << head;
  }
  Client refused(rig.port());
  auto r = refused.post(server_rig::initialize_body());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_FALSE(r->has_header("Retry-After"));
  EXPECT_NE(rpc_error(r).value("message", "").find("3 sessions are open and in use"), std::string::npos) << r->body;
  streams.pop_back();  // its stream closed, that session is idle again
  bool opened = false;
  for (int i = 0; i < 200 && !opened; ++i) {
    Client again(rig.port());
    opened = again.open();
    if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(opened);
}

// Ordinary clients that open a session, make one call and go without a DELETE, more of them than
// the table holds: once their sessions are idle past the floor, the table never locks out the next
// one.
TEST(TransportLimits, OneCallClientsThatNeverDeleteDoNotLockOutTheNext) {
  vesk::mcp::TransportLimits limits;
  limits.evict_idle = std::chrono::milliseconds(0);  // every idle session may make room
  Rig rig({"all"}, limits);
  const size_t cap = vesk::mcp::TransportLimits{}.sessions;
  std::string first;
  for (size_t i = 0; i < cap + 44; ++i) {
    Client c(rig.port());
    c.http.set_keep_alive(false);
    ASSERT_TRUE(c.open()) << "client " << i;
    ASSERT_TRUE(pings(c)) << "client " << i;
    if (i == 0) first = c.session;
  }
  Client next(rig.port());
  ASSERT_TRUE(next.open());
  EXPECT_TRUE(pings(next));
  Client gone(rig.port());
  gone.session = first;
  auto r = gone.post(request_body(3, "ping"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404) << "the first client's session made room; it starts again";
}

TEST(TransportLimits, SimultaneousInitializesNeverOpenMoreThanTheCap) {
  vesk::mcp::TransportLimits limits;
  limits.sessions = 8;
  Rig rig({"all"}, limits);
  constexpr size_t kClients = 300;
  std::vector<std::string> ids(kClients);
  std::vector<int> status(kClients, -1);
  {
    std::vector<std::thread> clients;
    std::atomic<bool> go{false};
    for (size_t i = 0; i < kClients; ++i) {
      clients.emplace_back([&, i] {
        Client c(rig.port());
        c.http.set_keep_alive(false);
        while (!go.load()) std::this_thread::yield();
        auto r = c.post(server_rig::initialize_body());
        if (!r) return;
        status[i] = r->status;
        ids[i] = r->get_header_value("Mcp-Session-Id");
      });
    }
    go = true;
    for (auto& t : clients) t.join();
  }
  size_t answered = 0, live = 0;
  for (size_t i = 0; i < kClients; ++i) {
    if (status[i] == -1) continue;  // the listener's backlog overflowed: never answered, not counted
    ++answered;
    EXPECT_TRUE(status[i] == 200 || status[i] == 503) << status[i];
    if (status[i] != 200) continue;
    Client c(rig.port());
    c.session = ids[i];
    auto r = c.post(request_body(2, "ping"));
    ASSERT_TRUE(r);
    if (r->status == 200) ++live;
  }
  EXPECT_GT(answered, kClients / 2);
  EXPECT_LE(live, limits.sessions);
  EXPECT_GE(live, 1u);
}

size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * size_t(::sysconf(_SC_PAGESIZE));
}

// The most this process has held resident since `reset_peak`.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
size_t peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

std::string hex(size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", n);
  return text;
}

// `megabytes` MiB of spaces, then `tail`, gzipped.
std::string gzipped(size_t megabytes, const std::string& tail = "") {
  httplib::detail::gzip_compressor gz;
  const std::string mib(1 << 20, ' ');
  std::string out;
  const auto add = [&](const char* d, size_t n) {
    out.append(d, n);
    return true;
  };
  for (size_t i = 0; i < megabytes; ++i) gz.compress(mib.data(), mib.size(), false, add);
  gz.compress(tail.data(), tail.size(), true, add);
  return out;
}

// A POST of a body the server is not to take whole: the head, then the body from `piece` (which
// gives the next part, or false at the end) written by a thread of its own while the answer is
// read here. The answer's head, or what came before the connection ended.
std::string post_body(uint16_t port, const std::string& head, std::function<bool(std::string&)> piece) {
  Raw raw(port);
  if (!raw.send(head)) return "";
  std::thread writer([&] {
    std::string part;
    while (piece(part) && raw.send(part)) {
    }
  });
  std::string got;
  raw.read_until("\r\n\r\n", got);
  ::shutdown(raw.fd, SHUT_RDWR);  // the writer stops at once if still writing
  writer.join();
  return got;
}

std::string post_head(uint16_t port, std::string_view framing) {
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\n" +
         std::string(framing) + "\r\n";
}

// A chunked body of `megabytes` MiB of spaces, 64 KiB a chunk, then `tail`.
std::function<bool(std::string&)> chunked_body(size_t megabytes, std::string tail = "") {
  return [chunks = megabytes * 16, sent = size_t(0), tail = std::move(tail)](std::string& part) mutable {
    if (sent > chunks) return false;
    if (sent++ < chunks) {
      part = "10000\r\n" + std::string(65536, ' ') + "\r\n";
    } else {
      part = (tail.empty() ? "" : hex(tail.size()) + "\r\n" + tail + "\r\n") + "0\r\n\r\n";
    }
    return true;
  };
}

std::function<bool(std::string&)> whole_body(std::string body) {
  return [body = std::move(body), sent = false](std::string& part) mutable {
    if (sent) return false;
    part = std::move(body);
    sent = true;
    return true;
  };
}

TEST(TransportLimits, ChunkedAndGzippedBodiesAreCountedAsTheyArriveAndInflate) {
  vesk::mcp::TransportLimits limits;
  limits.body_bytes = 1 << 20;
  Rig rig({"all"}, limits);
  Client c(rig.port());
  ASSERT_TRUE(c.open());
  const std::string bomb = gzipped(64);  // about 64 KB on the wire
  struct Case {
    std::string name, framing;
    std::function<bool(std::string&)> body;
  };
  const Case cases[] = {
      {"chunked, 64 MiB", "Transfer-Encoding: chunked\r\n", chunked_body(64)},
      {"gzip, 64 MiB inflated", "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n",
       whole_body(bomb)},
      {"gzip, chunked", "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
       whole_body(hex(bomb.size()) + "\r\n" + bomb + "\r\n0\r\n\r\n")},
  };
  for (const Case& k : cases) {
    reset_peak();
    const size_t before = resident_bytes();
    const std::string got = post_body(rig.port(), post_head(rig.port(), k.framing), k.body);
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 413") << k.name << ": " << got;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(peak_resident_bytes(), before + (16u << 20)) << k.name << ": " << before;
#endif
    EXPECT_TRUE(pings(c)) << k.name;
  }
  // Within the limit a compressed body is taken.
  httplib::detail::gzip_compressor gz;
  std::string small;
  const std::string ping = request_body(8, "ping");
  gz.compress(ping.data(), ping.size(), true, [&](const char* d, size_t n) {
    small.append(d, n);
    return true;
  });
  Raw raw(rig.port());
  ASSERT_TRUE(raw.send(post_head(rig.port(), "Mcp-Session-Id: " + c.session + "\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                                 std::to_string(small.size()) + "\r\n") +
                       small));
  std::string got;
  ASSERT_TRUE(raw.read_until("\"id\":8", got)) << got;
  EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 200") << got;
  // A coding the server does not read.
  const std::string odd = post_body(rig.port(), post_head(rig.port(), "Content-Encoding: zstd\r\nContent-Length: 4\r\n"),
                                    whole_body("abcd"));
  EXPECT_EQ(odd.substr(0, 12), "HTTP/1.1 415") << odd;
}

// A client sending a request a byte every little while, from more connections than the server
// has threads for.
TEST(TransportLimits, SlowConnectionsPastTheCapAreRefusedAtOnceAndCutAtTheirDeadline) {
  vesk::mcp::TransportLimits limits;
  limits.request_read = std::chrono::milliseconds(1500);
  Rig rig({"all"}, limits);
  Client kept(rig.port());
  ASSERT_TRUE(kept.open());
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: " + rig.host() + "\r\nX-Slow: ";
  std::vector<std::unique_ptr<Raw>> slow;
  for (int i = 0; i < 300; ++i) {
    slow.push_back(std::make_unique<Raw>(rig.port()));
    ASSERT_TRUE(slow.back()->send(head.substr(0, 1)));
  }
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (size_t at = 1; !stop; ++at) {
      for (auto& r : slow) (void)r->send(at < head.size() ? head.substr(at, 1) : "s");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  struct Join {
    std::atomic<bool>& stop;
    std::thread& t;
    ~Join() {
      stop = true;
      t.join();
    }
  } join{stop, feeder};

  // The session already open is answered on its connection.
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(pings(kept));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // A new connection is answered at once, its request unread: 503, with when to try again.
  start = std::chrono::steady_clock::now();
  {
    Raw fresh(rig.port());
    ASSERT_TRUE(fresh.send(server_rig::post_request(rig.port(), "", server_rig::initialize_body())));
    std::string got;
    EXPECT_TRUE(fresh.read_until("\r\n\r\n", got, std::chrono::seconds(5))) << got;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 503") << got;
    const size_t at = got.find("Retry-After: ");
    ASSERT_NE(at, std::string::npos) << got;
    EXPECT_LE(std::stoi(got.substr(at + 13)), 2) << got;
  }
  // The slow ones are cut once their deadline passes, and a newcomer is served.
  EXPECT_TRUE(slow.front()->wait_closed(std::chrono::seconds(10)));
  bool opened = false;
  for (int i = 0; i < 100 && !opened; ++i) {
    Client next(rig.port());
    opened = next.open();
    if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(opened);
}

TEST(TransportLimits, IdleSessionsEndAndTheirMemoryGoesWithThem) {
  vesk::mcp::TransportLimits limits;
  limits.idle_session = std::chrono::milliseconds(300);
  Rig rig({"all"}, limits);
  // One session keeps its event stream open the whole time: a session in use is not idle.
  Client kept(rig.port());
  ASSERT_TRUE(kept.open());
  Raw stream(rig.port());
  ASSERT_TRUE(stream.send(server_rig::get_stream_request(rig.port(), kept.session)));
  std::string head;
  ASSERT_TRUE(stream.read_until("\r\n\r\n", head));

  (void)open_sessions(rig.port(), 5);  // the allocator's first growth, not counted
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const size_t before = resident_bytes();
  const std::vector<std::string> ids = open_sessions(rig.port(), 100);
  ASSERT_EQ(ids.size(), 100u);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));

  for (const std::string& id : ids) {
    Client c(rig.port());
    c.session = id;
    auto r = c.post(request_body(2, "ping"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << "an ended session is not found";
  }
  EXPECT_TRUE(pings(kept)) << "the session holding its stream lives on";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(resident_bytes(), before + 4 * 1024 * 1024) << "before: " << before;
#endif
}

// `bytes` bytes of `fill`, 64 KiB a part, then nothing more.
std::function<bool(std::string&)> endless(size_t bytes, char fill, std::string first = "") {
  return [left = bytes, fill, first = std::move(first)](std::string& part) mutable {
    if (left == 0) return false;
    part = std::move(first);
    first.clear();
    const size_t n = std::min<size_t>(left, 65536);
    part.append(n, fill);
    left -= n;
    return true;
  };
}

// The tool table over a headless host's grid.
struct Served {
  tools_rig::Home home;
  std::shared_ptr<vesk::agent::HeadlessHost> host =
      std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  std::shared_ptr<vesk::mcp::SharedGrid> grid;
  std::optional<vesk::mcp::Server> server;
  explicit Served(vesk::mcp::TransportLimits limits = {}) {
    server = server_rig::serve_tools(
        grid,
        [this](vesk::mcp::Runtime runtime) {
          return vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home.path)),
                                       std::move(runtime), vesk::nodes::shared_registry());
        },
        limits);
  }
};

TEST(TransportLimits, TextArgumentsPastTheirLimitsAreToolErrorsAndChangeNothing) {
  Served s;
  ASSERT_TRUE(s.server);
  server_rig::ToolClient t(s.server->port());
  const json graph = t.ok("get_graph");
  const json history = t.ok("history");
  const std::string name(vesk::mcp::kMaxNameArgument + 1, 'n');
  const std::string path = "/tmp/" + std::string(vesk::mcp::kMaxPathArgument, 'p');
  struct Case {
    std::string tool;
    json args;
    std::string said;
  };
  const Case cases[] = {
      {"add_node", {{"kind", "saw_osc"}, {"name", name}},
       "argument `name` is 1025 bytes long, more than the 1024 bytes it may have \u2014 give a shorter one"},
      {"save_patch", {{"path", path}},
       "argument `path` is 4101 bytes long, more than the 4096 bytes it may have \u2014 give a shorter one"},
      {"copy_nodes", {{"nodes", json::array({"a", name})}},
       "argument `nodes` holds a text of 1025 bytes at `nodes[1]`, more than the 1024 bytes one may have \u2014 give "
       "a shorter one"},
      {"set_document", {{"document", {{"nodes", json::array({{{"name", std::string(70'000, 'd')}}})}}}},
       "argument `document` holds a text of 70000 bytes at `document.nodes[0].name`, more than the 65536 bytes one "
       "may have \u2014 give a shorter one"},
  };
  for (const Case& c : cases) EXPECT_EQ(t.refused(c.tool, c.args), c.said) << c.tool;
  EXPECT_EQ(t.ok("get_graph"), graph);
  EXPECT_EQ(t.ok("history"), history);
  // At the limit a name is taken.
  const json added = t.ok("add_node", {{"kind", "saw_osc"}, {"name", std::string(vesk::mcp::kMaxNameArgument, 'n')}});
  EXPECT_FALSE(added.is_null());
}

// The patch the human has open and not saved, beside every abuse of the endpoint: bodies past the
// limit that hold a whole call after their padding, a coding it does not read, two Origins, lines
// that never end, a foreign Origin, framing at odds with itself, bodies past the shared budget, a
// full session table, a client sending slowly. Nothing reaches the document or its history.
TEST(TransportLimits, TheHumansUnsavedPatchSurvivesEveryAbuse) {
  vesk::mcp::TransportLimits limits;
  limits.evict_idle = std::chrono::milliseconds(0);  // the flood of sessions below makes room
  limits.body_bytes = 512 << 10;
  limits.bodies_bytes = 1 << 20;
  limits.request_read = std::chrono::milliseconds(2000);
  Served s(limits);
  ASSERT_TRUE(s.server);
  const uint16_t port = s.server->port();
  server_rig::ToolClient t(port);
  (void)t.ok("add_node", {{"kind", "saw_osc"}, {"name", "kept"}});
  const json graph = t.ok("get_graph");
  const json history = t.ok("history");
  const std::string call = request_body(40, "tools/call", {{"name", "add_node"}, {"arguments", {{"kind", "saw_osc"}, {"name", "smuggled"}}}});
  const std::string session = "Mcp-Session-Id: " + t.client.session + "\r\n";
  const std::string bomb = gzipped(20, call);
  const std::pair<std::string, std::string> refused[] = {
      {post_body(port, post_head(port, session + "Transfer-Encoding: chunked\r\n"), chunked_body(20, call)), "413"},
      {post_body(port, post_head(port, session + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n"),
                 whole_body(bomb)),
       "413"},
      {post_body(port, post_head(port, session + "Content-Encoding: compress\r\nContent-Length: " + std::to_string(call.size()) + "\r\n"),
                 whole_body(call)),
       "415"},
      {post_body(port,
                 post_head(port, session + "Origin: http://" + std::string("127.0.0.1:") + std::to_string(port) +
                                     "\r\nOrigin: http://evil.example\r\nContent-Length: " + std::to_string(call.size()) + "\r\n"),
                 whole_body(call)),
       "400"},
      {post_body(port, post_head(port, session + "Transfer-Encoding: chunked\r\n"), endless(64u << 20, 'f', call)), "400"},
      {post_body(port, post_head(port, session + "X-Long: "), endless(64u << 20, 'h', call)), "431"},
      {post_body(port,
                 post_head(port, session + "Origin: http://evil.example\r\nContent-Length: " + std::to_string(call.size()) + "\r\n"),
                 whole_body(call)),
       "403"},
      {post_body(port, post_head(port, session + "Content-Length: -" + std::to_string(call.size()) + "\r\n"), whole_body(call)),
       "400"},
      {post_body(port, post_head(port, session + "Content-Length: " + std::to_string(call.size()) + "\r\nTransfer-Encoding: chunked\r\n"),
                 whole_body("0\r\n\r\n" + call)),
       "400"},
      {post_body(port, post_head(port, session + "Content-Length: " + std::to_string((1 << 20) + 1) + "\r\n"), whole_body(call)),
       "413"},
  };
  for (const auto& [got, status] : refused) EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 " + status) << got;
  // Bodies past the shared budget, each holding the call after its padding.
  {
    const std::string padded = std::string(400 << 10, ' ') + call;
    std::vector<std::string> got(3);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < got.size(); ++i) {
      clients.emplace_back([&, i] {
        Raw raw(port);
        // The whole length declared, the body sent but its last byte: each held until its deadline.
        if (raw.send(post_head(port, session + "Content-Length: " + std::to_string(padded.size()) + "\r\n") +
                     padded.substr(0, padded.size() - 1))) {
          raw.read_until("\r\n\r\n", got[i]);
        }
      });
    }
    for (std::thread& t : clients) t.join();
    size_t busy = 0, late = 0;
    for (const std::string& g : got) {
      busy += g.substr(0, 12) == "HTTP/1.1 503";
      late += g.substr(0, 12) == "HTTP/1.1 408";
    }
    EXPECT_EQ(busy, 1u);
    EXPECT_EQ(late, 2u);
  }
  // More one-call clients than the table holds: sessions end to make room, the document stays.
  for (size_t i = 0; i < vesk::mcp::TransportLimits{}.sessions + 4; ++i) {
    Client c(port);
    c.http.set_keep_alive(false);
    ASSERT_TRUE(c.open());
  }
  // A client sending a call a byte now and then.
  Raw slow(port);
  ASSERT_TRUE(slow.send(server_rig::post_request(port, t.client.session, call).substr(0, 20)));
  Client fresh(port);
  ASSERT_TRUE(fresh.open());
  server_rig::ToolClient after(port);
  EXPECT_EQ(after.ok("get_graph"), graph);
  EXPECT_EQ(after.ok("history"), history);
}

// The threads of this process.
size_t thread_count() {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

std::string request_head(uint16_t port, std::string_view target = "/mcp") {
  return "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\n";
}

// A line that never ends, where each part of a request may hold one, and what it is answered.
struct Unending {
  std::string name, head, status;
  char fill;
};
std::vector<Unending> unending_lines(uint16_t port) {
  const std::string head = request_head(port);
  return {
      {"a chunk-size line", head + "Transfer-Encoding: chunked\r\n\r\n", "400", 'f'},
      {"a body sent chunked, not chunk-encoded", head + "Transfer-Encoding: chunked\r\n\r\n{\"jsonrpc\":\"2.0\",", "400",
       ' '},
      {"the trailers", head + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-Trailer: ", "431", 't'},
      {"a header line", head + "X-Long: ", "431", 'h'},
      {"the request line", "POST /mcp?", "400", 'q'},
      {"the head, in short header lines", head, "431", '\0'},
  };
}

std::function<bool(std::string&)> unending_body(const Unending& u, size_t bytes) {
  if (u.fill != '\0') return endless(bytes, u.fill);
  // Header lines of a few bytes each, one after another.
  return [left = bytes / 8](std::string& part) mutable {
    if (left == 0) return false;
    part.clear();
    for (int i = 0; i < 4096 && left > 0; ++i, --left) part += "X-A: b\r\n";
    return true;
  };
}

TEST(TransportLimits, EveryLineReadIsBoundedAndHoldsLittleMemory) {
  Rig rig;
  Client c(rig.port());
  ASSERT_TRUE(c.open());
  for (const Unending& u : unending_lines(rig.port())) {
    reset_peak();
    const size_t before = resident_bytes();
    const std::string got = post_body(rig.port(), u.head, unending_body(u, 256u << 20));
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 " + u.status) << u.name << ": " << got;
    EXPECT_NE(got.find("Connection: close"), std::string::npos) << u.name << ": " << got;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(peak_resident_bytes(), before + (16u << 20)) << u.name << ": " << before;
#endif
    EXPECT_TRUE(pings(c)) << u.name;
  }
}

TEST(TransportLimits, EightUnendingLinesAtOnceHoldLittleMemory) {
  Rig rig;
  Client c(rig.port());
  ASSERT_TRUE(c.open());
  const std::vector<Unending> lines = unending_lines(rig.port());
  reset_peak();
  const size_t before = resident_bytes();
  std::vector<std::string> got(8);
  {
    std::vector<std::thread> clients;
    for (size_t i = 0; i < got.size(); ++i) {
      clients.emplace_back([&, i] {
        const Unending& u = lines[i % lines.size()];
        got[i] = post_body(rig.port(), u.head, unending_body(u, 256u << 20));
      });
    }
    for (std::thread& t : clients) t.join();
  }
  for (size_t i = 0; i < got.size(); ++i) {
    const Unending& u = lines[i % lines.size()];
    EXPECT_EQ(got[i].substr(0, 12), "HTTP/1.1 " + u.status) << u.name << ": " << got[i];
  }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(peak_resident_bytes(), before + (32u << 20)) << before;
#endif
  EXPECT_TRUE(pings(c));
}

// `bytes` of spaces, gzipped.
std::string gzipped_spaces(size_t bytes) {
  httplib::detail::gzip_compressor gz;
  const std::string in(bytes, ' ');
  std::string out;
  gz.compress(in.data(), in.size(), true, [&](const char* d, size_t n) {
    out.append(d, n);
    return true;
  });
  return out;
}

// Reads the answers arriving on `conns`, each into its `got` up to the end of its head, until
// `enough` holds or every connection has answered or closed; false where a minute passes first.
bool read_answers(const std::vector<std::unique_ptr<Raw>>& conns, std::vector<std::string>& got,
                  const std::function<bool()>& enough) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::vector<bool> over(conns.size());
  for (size_t i = 0; i < conns.size(); ++i) over[i] = got[i].find("\r\n\r\n") != std::string::npos;
  for (;;) {
    if (enough()) return true;
    std::vector<pollfd> fds;
    std::vector<size_t> which;
    for (size_t i = 0; i < conns.size(); ++i) {
      if (over[i]) continue;
      fds.push_back({conns[i]->fd, POLLIN, 0});
      which.push_back(i);
    }
    if (fds.empty()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(fds.data(), fds.size(), int(left.count())) < 0) return false;
    for (size_t j = 0; j < fds.size(); ++j) {
      if (fds[j].revents == 0) continue;
      const size_t i = which[j];
      char buf[4096];
      const ssize_t n = ::recv(conns[i]->fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got[i].append(buf, size_t(n));
      over[i] = n <= 0 || got[i].find("\r\n\r\n") != std::string::npos;
    }
  }
}

// Connections that each send a body's head, or its first chunk (which inflates whole), and then
// nothing: the bodies held at once stay within the shared budget and the rest are refused at once.
// No body held is let go before the server has judged every one: the deadline is far off, the
// refusals are waited for, and only then do the clients of the bodies held stop sending, each then
// answered as a body cut short, its share given back.
TEST(TransportLimits, BodiesHeldAtOncePastTheSharedBudgetAre503) {
  vesk::mcp::TransportLimits limits;
  limits.body_bytes = 1 << 20;
  limits.bodies_bytes = 4 << 20;
  // Far off: no body held is let go by its deadline while the others are being judged.
  limits.request_read = std::chrono::minutes(10);
  const size_t at_once = limits.bodies_bytes / limits.body_bytes;
  Rig rig({"all"}, limits);
  Client c(rig.port());
  ASSERT_TRUE(c.open());
  const std::string inflating = gzipped_spaces(900 << 10);
  struct Case {
    std::string name;
    std::string sent;
    size_t connections;
  };
  const Case cases[] = {
      {"declared lengths", request_head(rig.port()) + "Content-Length: " + std::to_string((1 << 20) - 1000) + "\r\n\r\n",
       12},
      {"chunked gzip inflating",
       request_head(rig.port()) + "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
           hex(inflating.size()) + "\r\n" + inflating + "\r\n",
       24},
  };
  const auto is_503 = [](const std::string& g) { return g.substr(0, 12) == "HTTP/1.1 503"; };
  for (const Case& k : cases) {
    reset_peak();
    const size_t before = resident_bytes();
    std::vector<std::unique_ptr<Raw>> conns;
    for (size_t i = 0; i < k.connections; ++i) conns.push_back(std::make_unique<Raw>(rig.port()));
    for (const auto& raw : conns) ASSERT_TRUE(raw->send(k.sent)) << k.name;
    std::vector<std::string> got(k.connections);
    const auto refused = [&] {
      size_t n = 0;
      for (const std::string& g : got) n += is_503(g) && g.find("\r\n\r\n") != std::string::npos;
      return n;
    };
    // Nothing held has been let go: at most the budget's worth of bodies go unrefused.
    ASSERT_TRUE(read_answers(conns, got, [&] { return refused() >= k.connections - at_once; }))
        << k.name << ": " << refused() << " of " << k.connections << " refused, more than " << at_once
        << " bodies held at once";
    for (size_t i = 0; i < k.connections; ++i) {
      if (got[i].empty()) ::shutdown(conns[i]->fd, SHUT_WR);
    }
    ASSERT_TRUE(read_answers(conns, got, [] { return false; })) << k.name;
    size_t held = 0;
    for (const std::string& g : got) {
      if (is_503(g)) {
        EXPECT_NE(g.find("Connection: close"), std::string::npos) << g;
      } else {
        ++held;
        EXPECT_EQ(g.substr(0, 12), "HTTP/1.1 400") << k.name << ": " << g;
        EXPECT_NE(g.find("Connection: close"), std::string::npos) << g;
      }
    }
    EXPECT_LE(held, at_once) << k.name;
    EXPECT_GE(held, 1u) << k.name;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(peak_resident_bytes(), before + (16u << 20)) << k.name << ": " << before;
#endif
    EXPECT_TRUE(pings(c)) << k.name << ": the budget is given back";
  }
}

TEST(TransportLimits, AForeignHostOrOriginIsRefusedBeforeAnyBodyIsRead) {
  Rig rig;
  const std::string ours = "Host: 127.0.0.1:" + std::to_string(rig.port()) + "\r\n";
  const std::string body = "Content-Length: " + std::to_string(20u << 20) + "\r\n";
  const std::string rest = "Accept: application/json, text/event-stream\r\nContent-Type: application/json\r\n";
  struct Case {
    std::string name, head;
  };
  const Case cases[] = {
      {"a foreign Origin, 20 MB", ours + "Origin: http://evil.example\r\n" + rest + body},
      {"a foreign Host, 20 MB", "Host: evil.example\r\n" + rest + body},
      {"a foreign Origin, past the body limit", ours + "Origin: http://evil.example\r\n" + rest + "Content-Length: " +
                                                    std::to_string(100u << 20) + "\r\n"},
      {"a foreign Origin, a coding not read", ours + "Origin: http://evil.example\r\nContent-Encoding: zstd\r\n" + rest + body},
      {"a foreign Origin, not JSON", ours + "Origin: http://evil.example\r\nAccept: */*\r\nContent-Type: text/plain\r\n" + body},
      {"a foreign Origin, chunked", ours + "Origin: http://evil.example\r\n" + rest + "Transfer-Encoding: chunked\r\n"},
  };
  for (const Case& k : cases) {
    Raw raw(rig.port());
    // The head alone: the answer comes without a byte of the body.
    ASSERT_TRUE(raw.send("POST /mcp HTTP/1.1\r\n" + k.head + "\r\n"));
    std::string got;
    EXPECT_TRUE(raw.read_until("\r\n\r\n", got)) << k.name << ": " << got;
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 403") << k.name << ": " << got;
    EXPECT_TRUE(raw.wait_closed(std::chrono::seconds(5))) << k.name;
  }
}

// Requests that arrive too slowly, 20 of each at once: a head or a body that stops, and one
// dripped a byte now and then past the deadline. Each is answered 408 at its deadline, never
// sooner, and its connection closed.
TEST(TransportLimits, ALateHeadOrBodyIs408AtTheDeadlineEveryTime) {
  Rig rig;
  const auto deadline = vesk::mcp::TransportLimits{}.request_read;
  const std::string call = request_body(5, "ping");
  const std::string whole = server_rig::post_request(rig.port(), "", call);
  const size_t body_at = whole.find("\r\n\r\n") + 4;
  struct Case {
    std::string name;
    std::string first;
    bool drip;
  };
  const Case cases[] = {
      {"a silent head", whole.substr(0, 30), false},
      {"a silent body", whole.substr(0, body_at + 5), false},
      {"a dripped head", whole.substr(0, 1), true},
      {"a dripped body", whole.substr(0, body_at), true},
  };
  constexpr size_t kEach = 20;
  struct Conn {
    const Case* k;
    std::unique_ptr<Raw> raw;
    std::chrono::steady_clock::time_point sent;
    std::string got;
    std::optional<std::chrono::milliseconds> answered;
    bool closed = false;
  };
  std::vector<Conn> conns;
  for (const Case& k : cases) {
    for (size_t i = 0; i < kEach; ++i) conns.push_back({&k, std::make_unique<Raw>(rig.port())});
  }
  for (Conn& c : conns) {
    c.sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.raw->send(c.k->first));
  }
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    // A byte of the rest every 400 ms: the whole request takes far longer than the deadline.
    for (size_t at = 0; !stop; ++at) {
      for (Conn& c : conns) {
        if (!c.k->drip) continue;
        const size_t from = c.k->first.size() + at;
        (void)c.raw->send(whole.substr(std::min(from, whole.size() - 1), 1));
      }
      for (int i = 0; i < 40 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  {
    std::vector<std::thread> readers;
    for (Conn& c : conns) {
      readers.emplace_back([&c, deadline] {
        c.raw->read_until("\r\n\r\n", c.got, deadline + std::chrono::seconds(20));
        c.answered = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - c.sent);
        c.closed = c.raw->wait_closed(std::chrono::seconds(10)).has_value();
      });
    }
    for (std::thread& t : readers) t.join();
  }
  stop = true;
  feeder.join();
  for (const Case& k : cases) {
    size_t timely = 0;
    for (const Conn& c : conns) {
      if (c.k != &k) continue;
      EXPECT_EQ(c.got.substr(0, 12), "HTTP/1.1 408") << k.name << ": " << c.got;
      EXPECT_NE(c.got.find("Connection: close"), std::string::npos) << k.name << ": " << c.got;
      EXPECT_TRUE(c.closed) << k.name;
      EXPECT_GE(*c.answered, deadline) << k.name << ": answered before its deadline";
      timely += c.got.substr(0, 12) == "HTTP/1.1 408";
    }
    EXPECT_EQ(timely, kEach) << k.name;
  }
  Client after(rig.port());
  EXPECT_TRUE(after.open());
}

TEST(TransportLimits, ConnectionThreadsEndOnceIdle) {
  vesk::mcp::TransportLimits limits;
  limits.idle_thread = std::chrono::milliseconds(200);
  limits.request_read = std::chrono::milliseconds(500);
  Rig rig({"all"}, limits);
  Client c(rig.port());
  ASSERT_TRUE(c.open());
  c.http.set_keep_alive(false);
  const size_t before = thread_count();
  {
    std::vector<std::unique_ptr<Raw>> slow;
    for (int i = 0; i < 100; ++i) {
      slow.push_back(std::make_unique<Raw>(rig.port()));
      ASSERT_TRUE(slow.back()->send("POST /mcp HTTP/1.1\r\n"));
    }
    for (auto& s : slow) {
      std::string got;
      EXPECT_TRUE(s->read_until("\r\n\r\n", got)) << got;
      EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 408") << got;
    }
    // Each closes its connection once the client has read the answer and gone.
    EXPECT_GT(thread_count(), before + 50) << "each slow connection held a thread";
  }
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = thread_count() <= before + 2;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(ended) << thread_count() << " threads, " << before << " before";
  EXPECT_TRUE(pings(c)) << "a new thread serves the next connection";
}

// A client pausing between its calls while another opens sessions as fast as it can: the full table
// ends no session that has not been idle for the floor, and the newcomers are refused instead.
TEST(TransportLimits, AFullTableEndsOnlyASessionIdlePastTheFloor) {
  vesk::mcp::TransportLimits limits;
  limits.sessions = 8;
  limits.evict_idle = std::chrono::seconds(5);
  Rig rig({"all"}, limits);
  Client pausing(rig.port());
  ASSERT_TRUE(pausing.open());
  const auto first_opened = std::chrono::steady_clock::now();
  size_t opened = 0, refused = 0;
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 20; ++i) {
      Client c(rig.port());
      c.http.set_keep_alive(false);
      auto r = c.post(server_rig::initialize_body());
      ASSERT_TRUE(r);
      if (r->status == 200) {
        ++opened;
      } else {
        ++refused;
        EXPECT_EQ(r->status, 503);
        EXPECT_NE(rpc_error(r).value("message", "").find("used in the last 5 s"), std::string::npos) << r->body;
      }
    }
    EXPECT_TRUE(pings(pausing)) << "round " << round;
  }
  EXPECT_EQ(opened, 7u);
  EXPECT_EQ(refused, 93u);
  // Past the floor, the session idle the longest makes room (the pausing one has just called), and
  // not before.
  bool made_room = false;
  for (int i = 0; i < 1500 && !made_room; ++i) {
    Client c(rig.port());
    c.http.set_keep_alive(false);
    made_room = c.open();
    if (!made_room) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(made_room);
  EXPECT_GE(std::chrono::steady_clock::now() - first_opened, limits.evict_idle);
  EXPECT_TRUE(pings(pausing)) << "the session called last is not the one ended";
}

TEST(TransportLimits, AMessageWithoutAMethodAndOddFramingAreClearErrors) {
  Rig rig;
  Client c(rig.port());
  ASSERT_TRUE(c.open());
  const std::string session = "Mcp-Session-Id: " + c.session + "\r\n";
  const std::string ping = request_body(8, "ping");
  httplib::detail::gzip_compressor gz;
  std::string zipped;
  gz.compress(ping.data(), ping.size(), true, [&](const char* d, size_t n) {
    zipped.append(d, n);
    return true;
  });
  const auto length_of = [](const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n"; };
  const std::string len = length_of(ping);
  const std::string no_method = R"({"jsonrpc":"2.0","id":1})";
  const std::string bare = R"({"jsonrpc":"2.0"})";
  const std::string answer = R"({"jsonrpc":"2.0","id":1,"result":{}})";
  struct Case {
    std::string name, framing, body, status;
  };
  const Case cases[] = {
      {"no method", length_of(no_method), no_method, "400"},
      {"no method, no id", length_of(bare), bare, "400"},
      {"a client's answer", length_of(answer), answer, "202"},
      {"GZIP in capitals", "Content-Encoding: GZIP\r\nContent-Length: " + std::to_string(zipped.size()) + "\r\n",
       zipped, "200"},
      {"Gzip, chunked", "Content-Encoding: Gzip\r\nTransfer-Encoding: Chunked\r\n",
       hex(zipped.size()) + ";ext=1\r\n" + zipped + "\r\n0\r\nX-Trailer: 1\r\n\r\n", "200"},
      {"a negative Content-Length", "Content-Length: -5\r\n", ping, "400"},
      {"a Content-Length that is no number", "Content-Length: 12a\r\n", ping, "400"},
      {"two Content-Lengths", len + len, ping, "400"},
      {"a Content-Length beside chunked", len + "Transfer-Encoding: chunked\r\n", ping, "400"},
      {"a framing not read", "Transfer-Encoding: gzip, chunked\r\n", ping, "501"},
      {"a chunk larger than its data says", "Transfer-Encoding: chunked\r\n", "2\r\n" + ping + "\r\n0\r\n\r\n", "400"},
      {"not gzip at all", "Content-Encoding: gzip\r\n" + len, ping, "400"},
  };
  for (const Case& k : cases) {
    Raw raw(rig.port());
    ASSERT_TRUE(raw.send(request_head(rig.port()) + session + k.framing + "\r\n" + k.body));
    std::string got;
    ASSERT_TRUE(raw.read_until("\r\n\r\n", got)) << k.name << ": " << got;
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 " + k.status) << k.name << ": " << got;
    if (k.status == "200") EXPECT_TRUE(raw.read_until("\"id\":8", got)) << k.name << ": " << got;
    if (k.name.rfind("no method", 0) == 0) {
      EXPECT_TRUE(raw.read_until("no method", got)) << got;
      EXPECT_NE(got.find("-32600"), std::string::npos) << got;
    }
  }
  EXPECT_TRUE(pings(c));
}

}  // namespace transport_limits_test
