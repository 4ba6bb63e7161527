#pragma once
// The abandonment of one tool call: the client cancelled it ("notifications/cancelled"), its
// connection closed, or its session or the server ended. The transport makes one per tool call and
// fires it; the service handle that runs the call looks at it while the call waits for the service
// lock, and a call whose signal fired stops waiting and completes with `kAbandoned`. A call that
// already holds the lock runs to its end and releases it; its reply is then dropped unread.
//
// The operations of the tool interface take their arguments and a completion only, so the signal
// travels beside them: the transport hands it to the thread (`starting_call`) right before it hands
// the message to its session, whose dispatch reaches the operation without leaving the thread, and
// the first operation started there takes it (`take_starting_call`). The transport marks the signal
// settled once the call answered, so a signal left behind by a message that started no operation is
// never taken by a later one.
//
// Thread safety: `fire`, `fired` and `on_fire` from any thread; the callbacks run once, on the
// firing thread, or at once on the registering thread when the signal has already fired.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace vesk::mcp {

// The text a call completes with when it was abandoned before it ran.
inline constexpr std::string_view kAbandoned = "the call was abandoned before it ran";

class Abandon {
 public:
  void fire();
  bool fired() const;
  // Runs `f` once when the signal fires; gives a ticket for `forget`. Runs it at once (ticket 0)
  // when the signal has fired.
  uint64_t on_fire(std::function<void()> f);
  // Drops a callback that has not run.
  void forget(uint64_t ticket);
  // The call answered: the signal is no longer taken by an operation.
  void settle();
  bool settled() const;

 private:
  mutable std::mutex m_;
  bool fired_ = false;
  bool settled_ = false;
  uint64_t next_ = 1;
  std::vector<std::pair<uint64_t, std::function<void()>>> callbacks_;
};

// Hands the signal of the call about to be started to this thread.
void starting_call(std::shared_ptr<Abandon> signal);
// The signal handed to this thread, once; null when there is none or its call has answered.
std::shared_ptr<Abandon> take_starting_call();

}  // namespace vesk::mcp
