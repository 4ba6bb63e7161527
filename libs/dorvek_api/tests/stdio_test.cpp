/*
 * Feeds a whole text of input lines to serve_stdio through C streams and checks what comes back.
 * Input is read from memory, replies go to a temporary file, and once the session has ended that
 * file is parsed into a multimap for the test to query. The test keeps its own handle on the tiers
 * given to the server, so it can also see which listeners the session leaves behind.
 */
#include "dorvek_api/mcp/stdio.hpp"

#include <cstdio>
#include <map>

#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp_toy.hpp"

namespace {

// Every line of `text` as one message through a session; the lines written back, by id (or by
// method for notifications).
std::multimap<std::string, nlohmann::json> serve_lines(const std::string& text,
                                                       std::shared_ptr<dorvek::api::Tiers> tiers) {
  // Reads straight from the buffer of `text`, which must outlive `in`; the const_cast is needed
  // for the signature only, as mode "r" never writes.
  std::FILE* in = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  std::FILE* out = std::tmpfile();
  asio::thread_pool pool(4);
  dorvek::api::serve_stdio(
      [&](std::shared_ptr<dorvek::api::Peer> peer) {
        return std::make_shared<dorvek::api::McpApiServer>(mcp_toy::info(), mcp_toy::router(tiers), tiers,
                                                           std::move(peer));
      },
      pool.get_executor(), in, out);
  // Handlers may still be on the pool when serve_stdio returns, so they are waited for before `in`
  // is closed and `out` is read back.
  pool.join();
  std::fclose(in);
  std::rewind(out);
  std::multimap<std::string, nlohmann::json> seen;
  char* buf = nullptr;
  size_t cap = 0;
  // getline allocates `buf` and grows it as needed, reusing it for each line, so one free after
  // the loop is enough.
  while (::getline(&buf, &cap, out) > 0) {
    const nlohmann::json m = nlohmann::json::parse(buf);
    // dump() keeps the JSON form of an id: 1 gives "1" and null gives "null", while a text id
    // would keep its quotes.
    seen.emplace(m.contains("id") ? m["id"].dump() : m["method"].get<std::string>(), m);
  }
  std::free(buf);
  std::fclose(out);
  return seen;
}

TEST(McpStdio, OneMessageALineUntilInputEnds) {
  auto tiers = dorvek::api::Tiers::create(mcp_toy::kService, mcp_toy::kTierNames, {});
  const std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\r\n"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"subscriptions/listen","params":{}})" "\n"
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"ping"}})" "\n"
      "{oops\n"
      R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})";  // no final line feed
  const auto seen = serve_lines(input, tiers);
  ASSERT_EQ(seen.count("1"), 1u);
  EXPECT_EQ(seen.find("1")->second["result"]["protocolVersion"], "2025-06-18");
  EXPECT_EQ(seen.find("3")->second["result"]["content"][0]["text"], "pong");
  EXPECT_EQ(seen.find("4")->second["result"]["tools"].size(), 1u);
  // A line that does not parse has no id to echo, so its error comes under null. The answer to id
  // 4 shows that the session reads on after it.
  EXPECT_EQ(seen.find("null")->second["error"]["code"], -32700);
  EXPECT_EQ(seen.count("notifications/subscriptions/acknowledged"), 1u);
  // The listen was still open when input ended: the session's end answers it, and the session
  // leaves the listeners.
  ASSERT_EQ(seen.count("2"), 1u);
  EXPECT_EQ(seen.find("2")->second["result"]["serverInfo"]["name"], "toy-mcp");
  // Four replies by id, one parse error and one acknowledgement; the blank line and the
  // initialized notification are answered with nothing.
  EXPECT_EQ(seen.size(), 6u);
  auto l = tiers->lock_listeners();
  EXPECT_TRUE(l->peers.empty());
  EXPECT_TRUE(l->subscriptions.empty());
  EXPECT_EQ(l->next_id, 1u);
}

}  // namespace
