#pragma once
// The switchable tier filter of one served service.
//
// The tools of a service are grouped into named tiers; only enabled tiers are advertised (tool
// calls are routed whatever the tiers). `Tiers` holds the service table, the ordered tier names
// (the first is always enabled) and the enabled set. It is created once per server with
// `Tiers::create`, which checks that every tool row's tier is one of the names (a fatal assertion
// otherwise: a fault of the table, never a user error), and shared by every session of the server.
// `set` replaces the whole enabled set; requested names that are not tier names (misspelt,
// differently cased, padded) are ignored without a message, and telling listeners is the
// caller's next step.
//
// Thread safety: the enabled set sits behind a reader-writer lock, taken only to read or swap it.
//
// `Tiers` also keeps who hears of tool-list changes (`Listeners`, behind their own mutex): the
// client peers registered by their initialized notification, and the open listen subscriptions
// under ascending listener ids. `notify` tells them all after a `set`. The two locks are never
// held together, and nothing is sent to a client while the listeners lock is held.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "dorvek_api/meta/service.hpp"
#include "dorvek_api/meta/tool.hpp"
#include "dorvek_api/mcp/peer.hpp"

namespace dorvek::api {

class ToolRouter;
struct Route;

// One open listen subscription: where its notifications go and what ends it.
struct ListenSink {
  std::shared_ptr<Peer> peer;
  std::string subscription;         // the listen request's id, as JSON text
  bool tools_list_changed = true;   // the effective filter: only tool-list changes can remain
  std::shared_ptr<CancelSignal> cancel;
};

struct Listeners {
  std::vector<std::shared_ptr<Peer>> peers;     // in order of registration, repeats kept
  std::map<uint64_t, ListenSink> subscriptions;  // by listener id
  uint64_t next_id = 0;                          // never reused
};

// The held listeners lock; unlocks when it goes.
class ListenersGuard {
 public:
  Listeners& operator*() const { return *listeners_; }
  Listeners* operator->() const { return listeners_; }

 private:
  friend class Tiers;
  ListenersGuard(std::mutex& m, Listeners& l) : lock_(m), listeners_(&l) {}
  std::unique_lock<std::mutex> lock_;
  Listeners* listeners_;
};

class Tiers : public std::enable_shared_from_this<Tiers> {
 public:
  // `names` must outlive the record (a static list); `requested` is applied as by `set`.
  static std::shared_ptr<Tiers> create(const ServiceMeta& service,
                                       std::span<const std::string_view> names,
                                       std::span<const std::string> requested);

  // Enables the first tier name and every requested text equal to a tier name (same bytes);
  // repeats merge. Gives `enabled()`.
  std::vector<std::string_view> set(std::span<const std::string> requested);
  // The enabled tier names, in tier order.
  std::vector<std::string_view> enabled() const;

  // The declarations of the enabled tiers' tools, tier by tier in tier order and table order
  // within a tier, as the router holds them; a row the router has no route for is skipped.
  std::vector<Tool> list(const ToolRouter& router) const;
  // The same walk, giving the routes themselves.
  std::vector<const Route*> list_routes(const ToolRouter& router) const;

  // A client's initialized notification: drops every closed peer, then appends this one.
  void register_peer(std::shared_ptr<Peer> peer);
  ListenersGuard lock_listeners() { return ListenersGuard(listeners_lock_, listeners_); }
  // A listen subscription: files the sink under the next listener id, waits for its cancel
  // signal with no lock held, then removes it. Gives the id it had.
  asio::awaitable<uint64_t> listen(ListenSink sink);
  // Sends "notifications/tools/list_changed" to every registered peer, then every subscription,
  // each send bounded by one second (failures and time-outs ignored), all outside the lock; then
  // drops the peers found closed. Keeps this record alive while it runs.
  asio::awaitable<void> notify();
  // A session that ends: its peer and its subscriptions leave the listeners at once.
  void drop_session(const Peer& peer);

  const ServiceMeta& service() const { return *service_; }
  std::span<const std::string_view> names() const { return names_; }

 private:
  Tiers(const ServiceMeta& service, std::span<const std::string_view> names)
      : service_(&service), names_(names) {}

  const ServiceMeta* service_;
  std::span<const std::string_view> names_;
  mutable std::shared_mutex lock_;
  std::vector<bool> on_;  // by index into names_
  std::mutex listeners_lock_;
  Listeners listeners_;
};

}  // namespace dorvek::api
