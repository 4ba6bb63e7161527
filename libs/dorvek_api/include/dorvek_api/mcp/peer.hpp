#pragma once
// One connected client as the server sees it, and the signal that ends a long-lived request.
//
// A `Peer` is the outgoing side of one client connection: the transport implements it (the stdio
// transport, an HTTP session's event stream, a test's recorder). The server sends notifications
// through it (the subscription acknowledgement, "notifications/tools/list_changed"); a closed peer
// takes nothing more and is dropped from the listeners when next seen.
//
// A `CancelSignal` fires once (a client's cancellation, the end of its session) and wakes the one
// coroutine waiting on it; a wait that begins after the signal fired returns at once. Both are
// safe to use from any thread.

#include <memory>
#include <string>

#include <asio/awaitable.hpp>

namespace dorvek::api {

class Peer {
 public:
  virtual ~Peer() = default;
  // Sends one JSON-RPC message (a JSON text without line breaks). Raises when it cannot be sent;
  // a send may be abandoned (cancelled) by a caller that waited long enough.
  virtual asio::awaitable<void> send(std::string message) = 0;
  // True once the connection's outgoing channel is shut.
  virtual bool closed() const = 0;
};

class CancelSignal {
 public:
  CancelSignal();
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  // Fires the signal; later calls do nothing.
  void fire();
  bool fired() const;
  // Completes when the signal fires (at once when it has). One waiter at a time.
  asio::awaitable<void> wait();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace dorvek::api
