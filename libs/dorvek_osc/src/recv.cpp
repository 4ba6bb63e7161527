/*
 * Receives OSC packets over UDP on a background thread and hands them to a consumer through a
 * bounded queue. bind resolves the host, sets up the socket and starts read_loop, which parses
 * each datagram and offers the packet to the Shared state that both sides hold; recv_timeout takes
 * packets out. To shut down, stop sets a flag and joins; the thread sees the flag at its next
 * look, closes the socket and marks the queue as ended.
 */
#include "dorvek_osc/recv.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "dorvek_osc/wire.hpp"
#include "dorvek_serial/fatal.hpp"

namespace dorvek::osc {

namespace {

constexpr const char* kThreadName = "dorvek-osc listener";

// Name resolution failures, as getaddrinfo reports them.
class ResolveCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "getaddrinfo"; }
  std::string message(int code) const override { return gai_strerror(code); }
};

const std::error_category& resolve_category() {
  static const ResolveCategory category;
  return category;
}

// Has to run straight after the failing call, since a later call may overwrite errno.
std::error_code last_error() { return {errno, std::system_category()}; }

SocketAddress from_sockaddr(const sockaddr_storage& ss) {
  SocketAddress a;
  if (ss.ss_family == AF_INET6) {
    const auto& s6 = reinterpret_cast<const sockaddr_in6&>(ss);
    a.v6 = true;
    std::memcpy(a.ip.data(), &s6.sin6_addr, 16);
    a.port = ntohs(s6.sin6_port);
    a.scope_id = s6.sin6_scope_id;
  } else if (ss.ss_family == AF_INET) {
    const auto& s4 = reinterpret_cast<const sockaddr_in&>(ss);
    std::memcpy(a.ip.data(), &s4.sin_addr, 4);
    a.port = ntohs(s4.sin_port);
  }
  return a;
}

}  // namespace

std::string SocketAddress::ip_text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, ip.data(), buf, sizeof buf);
  return buf;
}

std::string SocketAddress::text() const {
  const std::string host = v6 ? "[" + ip_text() + "]" : ip_text();
  return host + ":" + std::to_string(port);
}

// What the consumer and the listener thread share: the queue (a ring of kQueueCapacity packets
// under one mutex), the stop flag and the dropped counter.
struct Listener::Shared {
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> dropped{0};

  std::mutex mutex;
  std::condition_variable ready;
  std::vector<std::optional<Inbound>> ring = std::vector<std::optional<Inbound>>(kQueueCapacity);
  // The occupied slots start at head, the oldest packet, and wrap at the end of the ring: with
  // head at kQueueCapacity - 1 and count 2, the next packet goes to slot 1. The mutex guards both
  // numbers.
  std::size_t head = 0;
  std::size_t count = 0;
  bool ended = false;  // the thread has ended: no packet will come

  // Queues the packet unless the queue is full.
  bool offer(Packet&& packet, const SocketAddress& from) {
    {
      std::lock_guard lock(mutex);
      if (count == kQueueCapacity) return false;
      ring[(head + count) % kQueueCapacity].emplace(Inbound{std::move(packet), from});
      ++count;
    }
    ready.notify_one();
    return true;
  }

  void end() {
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    ready.notify_all();
  }
};

namespace {

void read_loop(int fd, std::shared_ptr<Listener::Shared> shared) {
  // Gives "dorvek-osc list"; a longer name would make pthread_setname_np fail and leave the thread
  // unnamed.
  const std::string name = std::string(kThreadName).substr(0, 15);  // Linux's limit
  pthread_setname_np(pthread_self(), name.c_str());
  std::vector<std::uint8_t> buffer(kMaxDatagram, 0);
  while (!shared->stop.load(std::memory_order_acquire)) {
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) {
      // A time-out, and a signal that cut the wait short, only mean another look at the flag.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT || errno == EINTR) continue;
      break;
    }
    // An empty datagram gives n = 0, which is no end of stream here: it fails to parse and counts
    // as dropped. A parsed packet holds copies of its strings and blobs, so the buffer can be
    // reused for the next datagram.
    auto packet =
        parse_at_depth(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)), 0);
    if (!packet || !shared->offer(std::move(*packet), from_sockaddr(from)))
      shared->dropped.fetch_add(1, std::memory_order_relaxed);
  }
  close(fd);
  shared->end();
}

}  // namespace

Result<Listener, std::error_code> Listener::bind(std::string_view host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string host_text(host);
  const std::string port_text = std::to_string(port);
  const int rc = getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &found);
  if (rc != 0) {
    // EAI_SYSTEM means that the cause is in errno, not in rc.
    if (rc == EAI_SYSTEM) return unexpected(last_error());
    return unexpected(std::error_code(rc, resolve_category()));
  }
  int fd = -1;
  // Each address that fails replaces this value, so the caller gets the error of the last attempt.
  std::error_code error(EADDRNOTAVAIL, std::system_category());
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      error = last_error();
      continue;
    }
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0) break;
    error = last_error();
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  if (fd < 0) return unexpected(error);

  // Until the thread starts, bind owns the socket and has to close it on failure; afterwards
  // read_loop does. The last_error() passed in is evaluated before this close can disturb errno.
  const auto fail = [fd](std::error_code e) -> Result<Listener, std::error_code> {
    close(fd);
    return unexpected(e);
  };
  timeval timeout{};
  // tv_sec stays 0, so kReadTimeout has to be under one second. It also has to be above zero,
  // because a zero time-out makes recvfrom wait without limit and stop could then hang in its
  // join.
  timeout.tv_usec = static_cast<suseconds_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(kReadTimeout).count());
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return fail(last_error());
  sockaddr_storage local{};
  socklen_t local_len = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) return fail(last_error());

  auto shared = std::make_shared<Shared>();
  std::thread thread;
  try {
    thread = std::thread(read_loop, fd, shared);
  } catch (const std::system_error& e) {
    return fail(e.code());
  }
  return Listener(std::move(shared), std::move(thread), from_sockaddr(local));
}

Listener::Listener(std::shared_ptr<Shared> shared, std::thread thread, SocketAddress local)
    : shared_(std::move(shared)), thread_(std::move(thread)), local_(local) {}

Listener::Listener(Listener&&) noexcept = default;

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    // Assigning to a std::thread that is still joinable terminates the program, so the old thread
    // is joined first.
    stop();
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
    local_ = other.local_;
  }
  return *this;
}

Listener::~Listener() { stop(); }

// The flag has to be set before the join, or the loop would have no reason to finish. A second
// call, or one on a moved-from listener, finds no thread to join and does nothing more.
void Listener::stop() {
  if (shared_) shared_->stop.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

std::optional<Inbound> Listener::recv_timeout(std::chrono::nanoseconds wait) {
  DORVEK_ASSERT(shared_ != nullptr, "Listener: a moved-from listener was read");
  std::unique_lock lock(shared_->mutex);
  // The end of the thread also wakes the wait, but count is tested afterwards, so packets queued
  // before the end are still handed out.
  shared_->ready.wait_for(lock, wait, [&] { return shared_->count > 0 || shared_->ended; });
  if (shared_->count == 0) return std::nullopt;
  std::optional<Inbound> out = std::move(shared_->ring[shared_->head]);
  // A moved-from optional still holds a value, so the slot is emptied explicitly.
  shared_->ring[shared_->head].reset();
  shared_->head = (shared_->head + 1) % kQueueCapacity;
  --shared_->count;
  return out;
}

std::uint64_t Listener::dropped() const {
  DORVEK_ASSERT(shared_ != nullptr, "Listener: a moved-from listener was read");
  return shared_->dropped.load(std::memory_order_relaxed); }

}  // namespace dorvek::osc
