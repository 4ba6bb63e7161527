/*
 * Implements a one-shot cancel signal: a flag records that it fired, and a channel wakes the
 * coroutine waiting on it. Both are guarded by one mutex, so a waiter either sees the flag and
 * returns at once or has its channel in place before `fire` looks for it.
 */
#include "dorvek_api/mcp/peer.hpp"

#include <mutex>
#include <optional>

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "dorvek_serial/fatal.hpp"

namespace dorvek::api {

struct CancelSignal::Impl {
  using Channel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;
  std::mutex m;
  bool fired = false;
  std::optional<Channel> channel;  // made by the waiter, on its executor
};

CancelSignal::CancelSignal() : impl_(std::make_shared<Impl>()) {}
CancelSignal::~CancelSignal() = default;

void CancelSignal::fire() {
  std::lock_guard lk(impl_->m);
  if (impl_->fired) return;
  impl_->fired = true;
  if (impl_->channel) (void)impl_->channel->try_send(asio::error_code{}, true);
}

bool CancelSignal::fired() const {
  std::lock_guard lk(impl_->m);
  return impl_->fired;
}

asio::awaitable<void> CancelSignal::wait() {
  const std::shared_ptr<Impl> impl = impl_;  // the signal may go while its waiter is woken
  auto ex = co_await asio::this_coro::executor;
  {
    std::lock_guard lk(impl->m);
    if (impl->fired) co_return;
    DORVEK_ASSERT(!impl->channel, "a cancel signal has one waiter");
    // The one-slot buffer keeps a value sent after the unlock but before the receive starts;
    // without it that wake-up would be lost.
    impl->channel.emplace(ex, 1);
  }
  (void)co_await impl->channel->async_receive(asio::use_awaitable);
}

}  // namespace dorvek::api
