// The listener half of the tier filter: registered peers, listen subscriptions, notification.

#include <chrono>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "dorvek_api/mcp/server.hpp"
#include "dorvek_api/meta/tiers.hpp"

namespace dorvek::api {

namespace {

// Applies to each send separately and not to a whole round, so with sends awaited in turn three
// stalled listeners can hold a round for about three seconds.
constexpr auto kSendLimit = std::chrono::seconds(1);

// One send, abandoned after a second; failures are ignored.
asio::awaitable<void> bounded_send(Peer& peer, std::string message) {
  using namespace asio::experimental::awaitable_operators;
  if (peer.closed()) co_return;
  asio::steady_timer limit(co_await asio::this_coro::executor, kSendLimit);
  try {
    // Whichever finishes first cancels the other. The message is taken by value so that it lives
    // in this coroutine's frame across the suspension.
    co_await (peer.send(std::move(message)) || limit.async_wait(asio::use_awaitable));
  } catch (...) {
  }
}

}  // namespace

std::vector<const Route*> Tiers::list_routes(const ToolRouter& router) const {
  std::vector<const Route*> out;
  for (std::string_view tier : enabled()) {  // a copy: the tiers lock is not held from here on
    for (const MethodMeta& m : service_->tier(tier)) {
      // The pointers lead into the router's own routes, so the result must not outlive them.
      if (const Route* r = router.find(m.name)) out.push_back(r);
    }
  }
  return out;
}

std::vector<Tool> Tiers::list(const ToolRouter& router) const {
  std::vector<Tool> out;
  for (const Route* r : list_routes(router)) out.push_back(r->tool);
  return out;
}

void Tiers::register_peer(std::shared_ptr<Peer> peer) {
  ListenersGuard l = lock_listeners();
  std::erase_if(l->peers, [](const std::shared_ptr<Peer>& p) { return p->closed(); });
  l->peers.push_back(std::move(peer));
}

asio::awaitable<uint64_t> Tiers::listen(ListenSink sink) {
  // Copied out first because the sink, with its own reference, is moved into the map before the
  // wait.
  const std::shared_ptr<CancelSignal> cancel = sink.cancel;
  uint64_t id = 0;
  {
    ListenersGuard l = lock_listeners();
    id = l->next_id++;
    l->subscriptions.emplace(id, std::move(sink));
  }
  co_await cancel->wait();
  // The temporary guard holds the lock until the end of this statement. If `drop_session` has
  // already removed the entry, the erase finds nothing, and as ids are not reused it cannot hit
  // another subscription.
  lock_listeners()->subscriptions.erase(id);
  co_return id;
}

asio::awaitable<void> Tiers::notify() {
  const std::shared_ptr<Tiers> self = shared_from_this();
  std::vector<std::shared_ptr<Peer>> peers;
  std::vector<ListenSink> sinks;
  {
    ListenersGuard l = lock_listeners();
    // Copies of the shared pointers keep peers and signals alive during the sends, while others
    // may change the lists.
    peers = l->peers;
    for (const auto& [id, sink] : l->subscriptions) sinks.push_back(sink);
  }
  const std::string plain = nlohmann::json{{"jsonrpc", "2.0"}, {"method", "notifications/tools/list_changed"}}.dump();
  for (const std::shared_ptr<Peer>& p : peers) co_await bounded_send(*p, plain);
  for (const ListenSink& s : sinks) {
    // The snapshot may be stale by now: a subscription cancelled during earlier sends is skipped.
    if (!s.tools_list_changed || s.cancel->fired()) continue;
    // Parsing restores the id's JSON type: the text 7 becomes a number, while "7" with its quotes
    // stays a string.
    nlohmann::json m = {{"jsonrpc", "2.0"},
                        {"method", "notifications/tools/list_changed"},
                        {"params", {{"subscriptionId", nlohmann::json::parse(s.subscription)}}}};
    co_await bounded_send(*s.peer, m.dump());
  }
  ListenersGuard l = lock_listeners();
  // Filters the live list instead of storing the snapshot back, which would lose peers registered
  // during the sends.
  std::erase_if(l->peers, [](const std::shared_ptr<Peer>& p) { return p->closed(); });
}

void Tiers::drop_session(const Peer& peer) {
  ListenersGuard l = lock_listeners();
  // Matches by address, so repeated registrations of the peer all go. No cancel signal is fired
  // here.
  std::erase_if(l->peers, [&](const std::shared_ptr<Peer>& p) { return p.get() == &peer; });
  std::erase_if(l->subscriptions, [&](const auto& entry) { return entry.second.peer.get() == &peer; });
}

}  // namespace dorvek::api
