#pragma once
// A UDP sender on the loopback for the listener tests, and a look at a port's receive queue.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>

namespace dorvek::osc::test {

class UdpSender {
 public:
  explicit UdpSender(const char* ip = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~UdpSender() { close(fd_); }
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;

  std::uint16_t port() const { return port_; }

  bool send(std::span<const std::uint8_t> bytes, std::uint16_t to_port, const char* to_ip = "127.0.0.1") {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(to_port);
    inet_pton(AF_INET, to_ip, &to.sin_addr);
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(bytes.size());
  }
  bool send(const std::string& text, std::uint16_t to_port) {
    return send(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), to_port);
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Bytes waiting in the receive queue of the IPv4 UDP socket bound to `port`, as /proc/net/udp
// shows them; none where that is not readable.
inline std::optional<unsigned long> udp_rx_queue(std::uint16_t port) {
  std::ifstream in("/proc/net/udp");
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const auto colon = local.find(':');
    if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
    return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return std::nullopt;
}

// Waits (at most 5 s) until the socket bound to `port` has taken every datagram sent to it, so a
// burst never overflows the system's receive buffer; without /proc, waits a moment.
inline void wait_taken(std::uint16_t port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    const auto queued = udp_rx_queue(port);
    if (!queued) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return;
    }
    if (*queued == 0 || std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace dorvek::osc::test
