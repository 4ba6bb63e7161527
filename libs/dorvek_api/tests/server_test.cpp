/*
 * Drives the server in memory: messages go to handle() as text on a small thread pool, replies
 * come back through futures, and notifications land in a recording peer. The sessions of one test
 * share the fixture's Tiers filter, so a tier change or a closed peer in one session shows in what
 * the others see. A listen request is answered only when it ends. Tests therefore start it without
 * waiting, wait for its registration or acknowledgement, and collect the reply after a cancel or
 * the end of the session.
 */
#include "dorvek_api/mcp/server.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp_toy.hpp"

namespace {

using dorvek::api::McpApiServer;
using dorvek::api::Peer;
using dorvek::api::Tiers;
using nlohmann::json;
using Strings = std::vector<std::string>;

// A client connection that keeps what it was sent; it can stall each send or be shut.
class RecordingPeer final : public Peer {
 public:
  // The message is recorded last, after the probe and the stall, so a send that is given up while
  // stalled leaves nothing in sent_.
  asio::awaitable<void> send(std::string message) override {
    if (probe) {
      // Another thread takes the listeners lock while this send runs: it must not be held.
      auto other = std::async(std::launch::async, [t = probe] { (void)t->lock_listeners(); });
      // A free lock is taken and dropped at once, so half a second without success counts as the
      // lock being held.
      if (other.wait_for(std::chrono::milliseconds(500)) == std::future_status::timeout) locked_out = true;
    }
    if (stall.count() > 0) {
      // The timer suspends the coroutine instead of blocking a pool thread, so other sends can go
      // on meanwhile.
      asio::steady_timer t(co_await asio::this_coro::executor, stall);
      co_await t.async_wait(asio::use_awaitable);
    }
    // No co_await follows, so the mutex is not held across a suspension.
    std::lock_guard lk(m_);
    sent_.push_back(json::parse(message));
  }
  bool closed() const override { return shut; }

  // Returns a copy made under the lock, so callers can walk through it while further sends arrive.
  std::vector<json> sent() const {
    std::lock_guard lk(m_);
    return sent_;
  }
  size_t count(std::string_view method) const {
    size_t n = 0;
    // Messages without a "method", such as replies, fall back to the empty string and are not
    // counted; each match adds one.
    for (const json& j : sent()) n += j.value("method", "") == method;
    return n;
  }

  // Atomic, because the test thread sets it while pool threads may ask closed().
  std::atomic<bool> shut{false};
  // This and probe are plain members, so set them only while no send is running.
  std::chrono::milliseconds stall{0};
  std::shared_ptr<Tiers> probe;  // checks that sends run outside its listeners lock
  std::atomic<bool> locked_out{false};

 private:
  mutable std::mutex m_;
  // Guarded by m_.
  std::vector<json> sent_;
};

// The peer is kept beside the server so that a test can read what was sent to it and change how it
// behaves.
struct Session {
  std::shared_ptr<RecordingPeer> peer = std::make_shared<RecordingPeer>();
  std::shared_ptr<McpApiServer> server;
};

class McpServer : public ::testing::Test {
 protected:
  // With false the server gets no filter, but the router still holds the fixture's one, so the
  // tiers tool stays callable. Opening does not register the peer; that takes a
  // notifications/initialized message.
  Session open(bool with_tiers = true) {
    Session s;
    s.server = std::make_shared<McpApiServer>(mcp_toy::info(), mcp_toy::router(tiers),
                                              with_tiers ? tiers : nullptr, s.peer);
    return s;
  }
  // Returns at once with a future, as a listen needs; ask() would block until the listen ended.
  std::future<std::optional<std::string>> start(const Session& s, const json& message) {
    return asio::co_spawn(pool, s.server->handle(message.dump()), asio::use_future);
  }
  // The reply to a message, parsed; null for no reply.
  json ask(const Session& s, const std::string& text) {
    // Blocks the test thread until the message is fully handled, so its effects can be checked on
    // the next line.
    const auto reply = asio::co_spawn(pool, s.server->handle(text), asio::use_future).get();
    return reply ? json::parse(*reply) : json();
  }
  json ask(const Session& s, const json& message) { return ask(s, message.dump()); }
  // The id can be the same each time because one call is finished before the next begins.
  json call(const Session& s, const std::string& method, json params = json::object()) {
    return ask(s, json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", method}, {"params", std::move(params)}});
  }
  Strings listed(const Session& s, json params = json::object()) {
    Strings names;
    const json r = call(s, "tools/list", std::move(params));
    for (const json& t : r["result"]["tools"]) names.push_back(t["name"]);
    return names;
  }
  // Waits for the whole round of sends, so counts read afterwards are final.
  void notify() { asio::co_spawn(pool, tiers->notify(), asio::use_future).get(); }
  // The lock lasts only for this expression; keeping it longer would hold up the server's own use
  // of the listeners.
  size_t subscriptions() { return tiers->lock_listeners()->subscriptions.size(); }
  // Waits (at most 5 s) until `n` listens are registered.
  bool await_subscriptions(size_t n) {
    // 500 rounds of 10 ms make the 5 s. The count is read once more after the loop, so running out
    // of time is reported as false.
    for (int i = 0; i < 500 && subscriptions() != n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return subscriptions() == n;
  }

  asio::thread_pool pool{4};
  // No tier is asked for, yet "edit" is enabled, as the first listing shows. GoogleTest builds a
  // new fixture for each test, so tier changes do not carry over.
  std::shared_ptr<Tiers> tiers = Tiers::create(mcp_toy::kService, mcp_toy::kTierNames, {});
};

// Two kinds of change are asked for, but only the one for tools is granted in the acknowledgement.
// The request's id later serves as the subscription's id.
json listen_request(int id) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "subscriptions/listen"},
          {"params", {{"filter", {"notifications/tools/list_changed", "notifications/resources/list_changed"}}}}};
}
// The note has no id of its own and so gets no reply; requestId names the listen it ends.
json cancel_note(int id) {
  return {{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", id}}}};
}

TEST_F(McpServer, InitializeNegotiatesTheVersionAndAnnouncesOnlyTools) {
  const auto versions = dorvek::api::supported_protocol_versions();
  EXPECT_EQ(Strings(versions.begin(), versions.end()),
            (Strings{"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"}));
  const Session s = open();
  struct Case {
    json asked;
    std::string answered;
  };
  // A known version is echoed. Anything else, be it later, earlier, a number or null, is answered
  // with the newest, 2026-07-28, and is not an error.
  const Case cases[] = {{"2024-11-05", "2024-11-05"}, {"2025-06-18", "2025-06-18"}, {"2025-11-25", "2025-11-25"},
                        {"2026-07-28", "2026-07-28"}, {"2099-01-01", "2026-07-28"}, {"2024-10-07", "2026-07-28"},
                        {7, "2026-07-28"},            {nullptr, "2026-07-28"}};
  for (const Case& c : cases) {
    const json r = call(s, "initialize", {{"protocolVersion", c.asked}, {"capabilities", json::object()}});
    EXPECT_EQ(r["id"], 7);
    EXPECT_EQ(r["result"]["protocolVersion"], c.answered) << c.asked;
    EXPECT_EQ(r["result"]["capabilities"], json::parse(R"({"tools":{"listChanged":true}})"));
    EXPECT_EQ(r["result"]["serverInfo"], json::parse(R"({"name":"toy-mcp","version":"0.1.0","title":"Toy meters"})"));
    EXPECT_EQ(r["result"]["instructions"], "Meters for tests.");
  }
  const json d = call(s, "server/discover");
  EXPECT_EQ(d["result"]["supportedVersions"].size(), 5u);
  EXPECT_EQ(d["result"]["serverInfo"]["name"], "toy-mcp");
  // The information is fixed: a change of tiers does not touch it.
  const auto before = s.server->get_info();
  (void)tiers->set(Strings{"perform"});
  EXPECT_EQ(s.server->get_info(), before);
}

TEST_F(McpServer, ProtocolRefusals) {
  const Session s = open();
  struct Case {
    std::string text;
    json id;
    int code;
    std::string message;
  };
  // The id is echoed where it could be read and is null otherwise, as for broken text or the id
  // 1.5. The cut-off message is 23 characters long, hence "column 23". The last case never closes
  // its 100,000 brackets, yet gets the nesting refusal and not a parse error, so depth has to be
  // judged first.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"prompts/list"})", 1, -32601, "prompts/list"},
      {R"({"jsonrpc":"2.0","id":"a","method":"resources/read","params":{}})", "a", -32601, "resources/read"},
      {R"({"jsonrpc":"2.0","id":2,"method":"logging/setLevel"})", 2, -32601, "logging/setLevel"},
      {R"({"jsonrpc":"2.0","id":3)", nullptr, -32700, "parse error: EOF while parsing an object at line 1 column 23"},
      {"not json", nullptr, -32700, "parse error: expected ident at line 1 column 2"},
      {R"({"jsonrpc":"2.0","id":4})", 4, -32600, "invalid request: no method"},
      {R"({"jsonrpc":"2.0","id":5,"method":7})", 5, -32600, "invalid request: no method"},
      {R"([{"jsonrpc":"2.0","id":6,"method":"ping"}])", nullptr, -32600, "invalid request: a message is a JSON object"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", nullptr, -32600, "invalid request: the id is a string or an integer"},
      {R"({"jsonrpc":"1.0","id":8,"method":"ping"})", 8, -32600, R"(invalid request: a message carries "jsonrpc": "2.0")"},
      {R"({"id":9,"method":"ping"})", 9, -32600, R"(invalid request: a message carries "jsonrpc": "2.0")"},
      {R"({"jsonrpc":"2.0","id":10,"method":"ping","params":{"a":)" + std::string(100000, '[') + "}}", nullptr, -32600,
       "invalid request: the message nests arrays and objects deeper than 128 levels, the most a message may have"},
  };
  for (const Case& c : cases) {
    const json r = ask(s, c.text);
    EXPECT_EQ(r["id"], c.id) << c.text;
    EXPECT_EQ(r["error"], (json{{"code", c.code}, {"message", c.message}})) << c.text;
  }
  // After all the refusals the same session still answers a proper request.
  EXPECT_EQ(call(s, "ping")["result"], json::object());
  // Notifications and a client's answers are never answered.
  for (const char* quiet : {R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})",
                            R"({"jsonrpc":"2.0","method":"notifications/roots/list_changed"})",
                            R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99}})",
                            R"({"jsonrpc":"2.0","id":9,"result":{}})"}) {
    EXPECT_TRUE(ask(s, std::string(quiet)).is_null()) << quiet;
  }
}

// A ping whose params hold `zeros` numbers: with its objects, its array and the envelope's
// separators, a message of `zeros` + 5 values.
std::string ping_holding(size_t zeros) {
  // The count is one for each opening bracket and one for each comma: two objects, one array and
  // three commas of the envelope make 6, and the list adds zeros - 1, which gives zeros + 5.
  std::string text = R"({"jsonrpc":"2.0","id":12,"method":"ping","params":{"a":[)";
  // Each zero takes two characters with its comma, and three more close the message.
  text.reserve(text.size() + 2 * zeros + 3);
  for (size_t i = 0; i < zeros; ++i) text += i == 0 ? "0" : ",0";
  return text + "]}}";
}

TEST_F(McpServer, AMessageHoldingMoreValuesThanTheMostIsRefusedUnread) {
  const Session s = open();
  const size_t most = dorvek::api::kMaxMessageValues;
  // 262144 - 4 zeros make 262145 values, one over the most; five fewer than the most, as below,
  // hit it exactly.
  const json refused = ask(s, ping_holding(most - 4));
  // The id 12 stands in the text, but the message is turned away before it is read, so the reply
  // cannot name it.
  EXPECT_TRUE(refused["id"].is_null());
  EXPECT_EQ(refused["error"], (json{{"code", -32600},
                                    {"message", "invalid request: the message holds more than 262144 values in its "
                                                "arrays and objects, the most a message may have \u2014 send the rest "
                                                "in another call"}}));
  // At the most, the message is read and answered.
  EXPECT_EQ(ask(s, ping_holding(most - 5))["result"], json::object());
  // Commas and brackets inside strings are no values.
  EXPECT_EQ(ask(s, R"({"jsonrpc":"2.0","id":13,"method":"ping","params":{"a":")" + std::string(3 << 20, ',') + R"("}})")["result"],
            json::object());
}

TEST(JsonShape, TheFirstLimitPassedIsNamedAndStringsHoldNoStructure) {
  using dorvek::api::JsonShape;
  using dorvek::api::json_shape;
  struct Case {
    std::string text;
    JsonShape::Limits limits;
    bool deep, values, elements;
  };
  // Reaching a limit is allowed and passing it is not: three elements fit .elements = 3, four do
  // not. For .values = 3, [[1],[2]] has three opening brackets and one comma, which makes 4 and is
  // too many.
  const Case cases[] = {
      {R"([1,2,3])", {.elements = 3}, false, false, false},
      {R"( [1,2,3,4])", {.elements = 3}, false, false, true},
      {R"([{"a":[1,2,3,4,5]},[6,7]])", {.elements = 2}, false, false, false},  // nested commas are no elements
      {R"(["1,2,3","[[[["])", {.depth = 1, .elements = 2}, false, false, false},
      {R"({"a":1,"b":2,"c":3})", {.elements = 1}, false, false, false},  // an object has no elements
      {R"([[[1]]])", {.depth = 2}, true, false, false},
      {R"([[1],[2]])", {.values = 3}, false, true, false},
      {R"(["\",",","]")", {.values = 2, .elements = 2}, false, false, false},  // an escaped quote stays inside
  };
  for (const Case& c : cases) {
    // All three flags are compared, so a case also fails if a limit it did not mean to pass is
    // reported.
    const JsonShape shape = json_shape(c.text, c.limits);
    EXPECT_EQ(shape.too_deep, c.deep) << c.text;
    EXPECT_EQ(shape.too_many_values, c.values) << c.text;
    EXPECT_EQ(shape.too_many_elements, c.elements) << c.text;
  }
}

TEST_F(McpServer, ListingFollowsTheEnabledTiers) {
  const Session s = open();
  EXPECT_EQ(listed(s), (Strings{"ping"}));
  (void)tiers->set(Strings{"perform"});
  // Only "perform" was asked for, yet ping is still listed: "edit" stays enabled.
  EXPECT_EQ(listed(s), (Strings{"ping", "meter"}));
  // Tier-major, table order within a tier, whatever the order asked.
  (void)tiers->set(Strings{"session", "perform", "organise"});
  // readings comes before meter because organise precedes perform in kTierNames, even though the
  // rows stand the other way round.
  EXPECT_EQ(listed(s), (Strings{"ping", "readings", "meter", "tiers"}));
  // One page whatever the cursor, and no next cursor.
  const json page = call(s, "tools/list", {{"cursor", "anything"}});
  EXPECT_FALSE(page["result"].contains("nextCursor"));
  EXPECT_EQ(page["result"]["tools"].size(), 4u);
  // Declarations as the router holds them: an output schema only for an object reply.
  for (const json& t : page["result"]["tools"]) {
    EXPECT_EQ(t["inputSchema"]["type"], "object");
    // readings was given a list schema in the router, but it is not declared, in line with its
    // reply having no structuredContent.
    EXPECT_EQ(t.contains("outputSchema"), t["name"] == "meter") << t["name"];
  }
  EXPECT_EQ(page["result"]["tools"][2]["description"], "Read the level.");
  // Without a tier filter: every route by name.
  EXPECT_EQ(listed(open(false)), (Strings{"meter", "ping", "readings", "tiers"}));
}

TEST_F(McpServer, CallsAreRoutedByExactNameWhateverTheTiers) {
  const Session s = open();  // only "edit" enabled
  // meter belongs to "perform", which is off here. The filter decides what is listed, not what may
  // be called.
  const json meter = call(s, "tools/call", {{"name", "meter"}, {"arguments", {{"channel", 3}}}})["result"];
  EXPECT_EQ(meter["isError"], false);
  EXPECT_EQ(meter["content"][0]["text"], R"({"bar_beats":4.5,"channel":3,"level":0.25})");
  EXPECT_EQ(meter["structuredContent"], json::parse(R"({"bar_beats":4.5,"channel":3,"level":0.25})"));

  // Leaving out "arguments" is fine for a tool that needs none.
  const json list = call(s, "tools/call", {{"name", "readings"}})["result"];
  EXPECT_EQ(list["content"][0]["text"],
            R"([{"bar_beats":1.0,"channel":0,"level":0.5},{"bar_beats":2.0,"channel":1,"level":0.125}])");
  EXPECT_FALSE(list.contains("structuredContent"));

  const json failed = call(s, "tools/call", {{"name", "meter"}, {"arguments", {{"channel", 9}}}})["result"];
  EXPECT_EQ(failed, json::parse(R"({"content":[{"type":"text","text":"channel 9 does not exist \u2014 channels are 0 to 7"}],"isError":true})"));

  struct Bad {
    json params;
    std::string text;
  };
  // Arguments that do not fit the tool's struct give a result with isError, not a protocol error.
  // Missing arguments are read like an empty object, so both cases name the same missing field.
  const Bad bad_arguments[] = {
      {{{"name", "meter"}, {"arguments", {{"channel", "3"}}}},
       "failed to deserialize parameters: invalid type: string \"3\", expected u32"},
      {{{"name", "meter"}, {"arguments", json::object()}}, "failed to deserialize parameters: missing field `channel`"},
      {{{"name", "meter"}}, "failed to deserialize parameters: missing field `channel`"},
      {{{"name", "meter"}, {"arguments", {{"channel", -1}}}},
       "failed to deserialize parameters: invalid value: integer `-1`, expected u32"},
  };
  for (const Bad& b : bad_arguments) {
    const json r = call(s, "tools/call", b.params);
    EXPECT_EQ(r["result"]["isError"], true) << b.params;
    EXPECT_EQ(r["result"]["content"], (json{{{"type", "text"}, {"text", b.text}}})) << b.params;
  }
  // Names are compared exactly, so a capital or a trailing space is enough to miss. hush has a
  // table row but no route.
  for (const char* name : {"Ping", "hush", "ping ", ""}) {
    EXPECT_EQ(call(s, "tools/call", {{"name", name}})["error"],
              json::parse(R"({"code":-32602,"message":"tool not found"})")) << name;
  }
  // Arguments that are not an object, here the array [1], break the request itself and so give a
  // protocol error; a missing name does the same.
  EXPECT_EQ(call(s, "tools/call", {{"name", "ping"}, {"arguments", {1}}})["error"]["code"], -32602);
  EXPECT_EQ(call(s, "tools/call", {{"arguments", json::object()}})["error"]["code"], -32602);
}

TEST_F(McpServer, RegisteredPeersAreKeptTwiceAndPrunedWhenClosed) {
  const Session a = open();
  const Session b = open();
  const json initialized = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
  EXPECT_TRUE(ask(a, initialized).is_null());
  EXPECT_TRUE(ask(a, initialized).is_null());
  // Both entries belong to the same peer: registering does not look for duplicates.
  EXPECT_EQ(tiers->lock_listeners()->peers.size(), 2u);
  a.peer->shut = true;
  tiers->register_peer(b.peer);
  // Registering b drops both entries of the closed peer a, so 2 - 2 + 1 leaves one. This is an
  // ASSERT because the next line reads element 0.
  ASSERT_EQ(tiers->lock_listeners()->peers.size(), 1u);
  EXPECT_EQ(tiers->lock_listeners()->peers[0], b.peer);
  // Without a tier filter nothing registers.
  const Session c = open(false);
  (void)ask(c, initialized);
  EXPECT_EQ(tiers->lock_listeners()->peers.size(), 1u);
}

TEST_F(McpServer, NotifyReachesEveryListenerOnceThenPrunes) {
  Session a = open();
  Session b = open();
  (void)ask(a, json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  // The two listens run at the same time on the pool, so either may register first. The checks
  // below ask that ids 0 and 1 exist, not which session has which.
  auto first = start(a, listen_request(10));
  auto second = start(b, listen_request(11));
  ASSERT_TRUE(await_subscriptions(2));
  {
    // The inner scope releases the lock before the test goes on to notify.
    auto l = tiers->lock_listeners();
    EXPECT_EQ(l->next_id, 2u);
    EXPECT_TRUE(l->subscriptions.contains(0) && l->subscriptions.contains(1));
  }
  // Each listen was acknowledged with its effective filter.
  const json ack = a.peer->sent().at(0);
  // This reads the first message as soon as both listens are registered, so it relies on the
  // acknowledgement being sent before a listen registers.
  EXPECT_EQ(ack["method"], "notifications/subscriptions/acknowledged");
  EXPECT_EQ(ack["params"], json::parse(R"({"filter":["notifications/tools/list_changed"],"subscriptionId":10})"));

  (void)tiers->set(Strings{"perform"});
  a.peer->probe = b.peer->probe = tiers;
  notify();
  EXPECT_FALSE(a.peer->locked_out || b.peer->locked_out) << "a send ran under the listeners lock";
  a.peer->probe = b.peer->probe = nullptr;
  // Session a is both a registered peer and a listener and hears the change once for each, while b
  // only listens.
  EXPECT_EQ(a.peer->count("notifications/tools/list_changed"), 2u);  // the peer, and its listen
  EXPECT_EQ(b.peer->count("notifications/tools/list_changed"), 1u);
  EXPECT_EQ(b.peer->sent().back()["params"]["subscriptionId"], 11);

  // A cancelled listen is answered, leaves, and hears nothing more.
  EXPECT_TRUE(ask(b, cancel_note(11)).is_null());
  // The reply to a listen arrives when it ends; it carries the listen's own id and the server's
  // information.
  const json done = json::parse(*second.get());
  EXPECT_EQ(done["id"], 11);
  EXPECT_EQ(done["result"]["serverInfo"]["name"], "toy-mcp");
  ASSERT_TRUE(await_subscriptions(1));
  a.peer->shut = true;  // a closed peer is skipped, then pruned
  notify();
  // Neither count has moved since the first round: b's listen was cancelled and a's peer is shut.
  EXPECT_EQ(b.peer->count("notifications/tools/list_changed"), 1u);
  EXPECT_EQ(a.peer->count("notifications/tools/list_changed"), 2u);
  EXPECT_TRUE(tiers->lock_listeners()->peers.empty());
  // The listen of a is still open although its peer is closed, so the session is ended to let its
  // future finish.
  a.server->end();
  EXPECT_EQ(json::parse(*first.get())["id"], 10);
}

TEST_F(McpServer, AnEndedSessionLeavesAtOnceAndASlowPeerCostsOneSecond) {
  Session a = open();
  Session slow = open();
  Session c = open();
  for (const Session* s : {&a, &slow, &c}) (void)ask(*s, json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  auto listening = start(a, listen_request(1));
  ASSERT_TRUE(await_subscriptions(1));
  a.server->end();
  // Gone from the listeners before its listen has even woken.
  {
    // Nothing is awaited between end() and this check, so end() itself has to remove the session.
    // Three peers had registered, and two remain.
    auto l = tiers->lock_listeners();
    EXPECT_TRUE(l->subscriptions.empty());
    EXPECT_EQ(l->peers.size(), 2u);
  }
  EXPECT_EQ(json::parse(*listening.get())["result"]["serverInfo"]["version"], "0.1.0");
  // A listen after the end ends at once.
  EXPECT_EQ(json::parse(*start(a, listen_request(2)).get())["id"], 2);
  // A cancel that arrives before its listen is kept for it.
  (void)ask(c, cancel_note(5));
  // The cancel came first, so this listen must end by itself; were the cancel forgotten, get()
  // would block.
  EXPECT_EQ(json::parse(*start(c, listen_request(5)).get())["id"], 5);

  // The stall is far longer than the 5 s allowed below, so the test passes only if notify gives up
  // on the slow peer. The bound is loose to leave room for a busy machine.
  slow.peer->stall = std::chrono::seconds(30);
  const auto t0 = std::chrono::steady_clock::now();
  notify();
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, std::chrono::seconds(5));
  // The peer records after its stall, so a count of zero shows that the send was dropped and not
  // merely late.
  EXPECT_EQ(slow.peer->count("notifications/tools/list_changed"), 0u);
  // One slow peer must not cost the others their notification.
  EXPECT_EQ(c.peer->count("notifications/tools/list_changed"), 1u);
  EXPECT_EQ(a.peer->count("notifications/tools/list_changed"), 0u);
}

TEST_F(McpServer, WithoutTiersListensAreHeldOpenSilently) {
  Session s = open(false);
  auto listening = start(s, listen_request(3));
  // The acknowledgement is what to wait for here, since without a filter no subscription is
  // registered to count.
  for (int i = 0; i < 500 && s.peer->sent().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(s.peer->count("notifications/subscriptions/acknowledged"), 1u);
  EXPECT_EQ(subscriptions(), 0u);
  // The future must still be pending after 20 ms, which shows that the listen is held open and not
  // answered straight away.
  EXPECT_EQ(listening.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  (void)ask(s, cancel_note(3));
  EXPECT_EQ(json::parse(*listening.get())["id"], 3);
}

}  // namespace
