#pragma once
// The OSC listener: a UDP socket read on a thread of its own ("dorvek-osc listener"), each datagram
// parsed (wire.hpp) and handed to the consumer through a queue of 1024 packets. A datagram that does
// not parse, or that finds the queue full, is counted in `dropped()` and otherwise forgotten.
//
// The listener binds exactly the host it is given and hands on every sender's packets with the
// sender's address: which interfaces to listen on, and whom to trust, is the caller's choice.
//
// The thread owns the socket (read time-out 100 ms) and one 65,507-byte receive buffer for its
// life; nothing else is allocated per datagram but the parsed packet. Dropping the listener sets a
// stop flag the thread reads between receives and joins it, so it returns within about one read
// time-out. The stop flag and the counter are single atomic words; the queue is the only channel
// for packets.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "dorvek_osc/types.hpp"
#include "dorvek_serial/result.hpp"

namespace dorvek::osc {

inline constexpr std::size_t kQueueCapacity = 1024;
inline constexpr std::size_t kMaxDatagram = 65507;
inline constexpr std::chrono::milliseconds kReadTimeout{100};

// An IPv4 or IPv6 socket address.
struct SocketAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> ip{};  // IPv4 in the first 4 bytes
  std::uint16_t port = 0;
  std::uint32_t scope_id = 0;  // IPv6 only

  // "127.0.0.1", "::1".
  std::string ip_text() const;
  // "127.0.0.1:9000", "[::1]:9000".
  std::string text() const;
  bool operator==(const SocketAddress&) const = default;
};

// One received packet and who sent it.
struct Inbound {
  Packet packet;
  SocketAddress from;
};

class Listener {
 public:
  // Binds a UDP socket to the first address `host` and `port` resolve to that binds (port 0 takes a
  // free port: see `local_address`) and starts the listener thread. The system's error when no
  // address binds (the last attempt's), the port is taken, or the socket or thread cannot be set
  // up; then nothing is left open and no thread runs.
  static Result<Listener, std::error_code> bind(std::string_view host, std::uint16_t port);

  Listener(Listener&&) noexcept;
  Listener& operator=(Listener&&) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  // The next packet in arrival order, waiting at most `wait`; none when the time passes, or when
  // the listener thread has ended and the queue is empty.
  std::optional<Inbound> recv_timeout(std::chrono::nanoseconds wait);

  // Datagrams received and thrown away since bind: those that did not parse and those that found
  // the queue full.
  std::uint64_t dropped() const;

  // The address actually bound.
  const SocketAddress& local_address() const { return local_; }

  struct Shared;

 private:
  Listener(std::shared_ptr<Shared> shared, std::thread thread, SocketAddress local);
  void stop();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  SocketAddress local_;
};

}  // namespace dorvek::osc
