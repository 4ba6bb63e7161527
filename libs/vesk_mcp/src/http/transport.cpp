#include "vesk_mcp/http/transport.hpp"

// g++ 12 takes asio's coroutine frame allocator for a mismatched pair; it is not.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <fmt/core.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "dorvek_api/mcp/server.hpp"
#include "dorvek_serial/json_value.hpp"
#include "vesk_mcp/pipeline/abandon.hpp"

namespace vesk::mcp {

namespace {

using dorvek::api::McpApiServer;
using dorvek::api::Peer;

constexpr size_t kConnectionThreads = 64;
constexpr size_t kHeldNotifications = 64;
constexpr auto kPollStep = std::chrono::milliseconds(20);
constexpr const char* kSessionHeader = "Mcp-Session-Id";
constexpr const char* kVersionHeader = "MCP-Protocol-Version";

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// "name[:port]" or "[v6][:port]" into its name and port (-1: absent, -2: malformed).
std::pair<std::string_view, int> split_authority(std::string_view a) {
  std::string_view name = a;
  std::string_view port;
  if (!a.empty() && a.front() == '[') {
    const size_t close = a.find(']');
    if (close == std::string_view::npos) return {a, -2};
    name = a.substr(0, close + 1);
    std::string_view rest = a.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return {a, -2};
      port = rest.substr(1);
    }
  } else if (const size_t colon = a.rfind(':'); colon != std::string_view::npos) {
    name = a.substr(0, colon);
    port = a.substr(colon + 1);
  }
  if (port.data() == nullptr) return {name, -1};
  if (port.empty() || port.size() > 5) return {name, -2};
  int p = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return {name, -2};
    p = p * 10 + (c - '0');
  }
  return {name, p};
}

bool loopback_name(std::string_view name) {
  return name == "127.0.0.1" || iequals(name, "localhost") || name == "[::1]";
}

std::string rpc_error_body(int code, std::string_view message) {
  nlohmann::json j = {{"jsonrpc", "2.0"}, {"error", {{"code", code}, {"message", message}}}, {"id", nullptr}};
  return j.dump();
}

bool accepts(const httplib::Request& req, std::string_view type) {
  if (!req.has_header("Accept")) return true;
  const std::string a = req.get_header_value("Accept");
  return a.find(type) != std::string::npos || a.find("*/*") != std::string::npos;
}

std::string new_session_id() {
  static std::mutex m;
  static std::mt19937_64 gen = [] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }();
  std::lock_guard lk(m);
  return fmt::format("{:016x}{:016x}", gen(), gen());
}

// The sockets of this process accepted on the loopback `port`: connections whose local end is that
// port (the listening socket has no peer). With `peer_port`, the one connection from that port.
std::vector<int> server_connections(uint16_t port, int peer_port = -1) {
  std::vector<int> out;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return out;
  const int own = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == own) continue;
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (::getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &len) != 0) continue;
    if (local.ss_family != AF_INET) continue;
    if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) != port) continue;
    sockaddr_storage remote{};
    len = sizeof remote;
    if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&remote), &len) != 0) continue;
    if (peer_port >= 0 && ntohs(reinterpret_cast<sockaddr_in*>(&remote)->sin_port) != peer_port) continue;
    out.push_back(int(fd));
  }
  ::closedir(d);
  return out;
}

// The socket of this process listening on the loopback `port`.
std::vector<int> listening_sockets(uint16_t port) {
  std::vector<int> out;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return out;
  const int own = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == own) continue;
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (::getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &len) != 0) continue;
    if (local.ss_family != AF_INET || ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) != port) continue;
    sockaddr_storage remote{};
    len = sizeof remote;
    if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&remote), &len) == 0) continue;
    int listening = 0;
    len = sizeof listening;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening) out.push_back(int(fd));
  }
  ::closedir(d);
  return out;
}

// True when the connection's client hung up.
bool hung_up(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Whether `fd` is still the server's end of the connection from `peer_port` on `port`.
bool is_connection(int fd, uint16_t port, int peer_port) {
  sockaddr_in local{}, remote{};
  socklen_t len = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET ||
      ntohs(local.sin_port) != port) {
    return false;
  }
  len = sizeof remote;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &len) == 0 && ntohs(remote.sin_port) == peer_port;
}

// The outgoing side of one session: notifications queue up for its event stream.
class HttpPeer final : public Peer {
 public:
  asio::awaitable<void> send(std::string message) override {
    {
      std::lock_guard lk(m_);
      if (closed_) throw std::runtime_error("the session has ended");
      if (queue_.size() >= kHeldNotifications) queue_.pop_front();
      queue_.push_back(std::move(message));
    }
    cv_.notify_all();
    co_return;
  }
  bool closed() const override {
    std::lock_guard lk(m_);
    return closed_;
  }
  void close() {
    {
      std::lock_guard lk(m_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  // Takes the stream; false while another holds it.
  bool open_stream() {
    std::lock_guard lk(m_);
    if (streaming_ || closed_) return false;
    streaming_ = true;
    return true;
  }
  void close_stream() {
    std::lock_guard lk(m_);
    streaming_ = false;
  }
  enum class Next : uint8_t { message, idle, ended };
  Next next(std::string& out, std::chrono::milliseconds wait) {
    std::unique_lock lk(m_);
    cv_.wait_for(lk, wait, [&] { return closed_ || !queue_.empty(); });
    if (closed_) return Next::ended;
    if (queue_.empty()) return Next::idle;
    out = std::move(queue_.front());
    queue_.pop_front();
    return Next::message;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  bool closed_ = false;
  bool streaming_ = false;
};

struct Session {
  std::string id;
  std::shared_ptr<HttpPeer> peer;
  std::shared_ptr<McpApiServer> server;
  std::mutex m;
  bool ended = false;
  std::map<std::string, std::shared_ptr<Abandon>> calls;  // by request id, as JSON text

  void end() {
    std::vector<std::shared_ptr<Abandon>> abandon;
    {
      std::lock_guard lk(m);
      if (ended) return;
      ended = true;
      for (auto& [key, a] : calls) abandon.push_back(a);
    }
    for (auto& a : abandon) a->fire();
    server->end();
    peer->close();
  }
};

// One message handled on the executor: the answer, or nothing.
struct Pending {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::optional<std::string> reply;
};

asio::awaitable<std::optional<std::string>> handle_one(std::shared_ptr<McpApiServer> server, std::string message,
                                                       std::shared_ptr<Abandon> abandon) {
  // The session's dispatch reaches the tool's operation before its first suspension.
  starting_call(std::move(abandon));
  co_return co_await server->handle(std::move(message));
}

}  // namespace

bool loopback_host(std::string_view host, uint16_t port) {
  const auto [name, p] = split_authority(host);
  if (p == -2 || !loopback_name(name)) return false;
  return (p == -1 ? 80 : p) == port;
}

bool loopback_origin(std::string_view origin, uint16_t port) {
  int default_port = 0;
  std::string_view rest;
  if (origin.substr(0, 7) == "http://") {
    default_port = 80;
    rest = origin.substr(7);
  } else if (origin.substr(0, 8) == "https://") {
    default_port = 443;
    rest = origin.substr(8);
  } else {
    return false;
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const auto [name, p] = split_authority(rest);
  if (p == -2 || !loopback_name(name)) return false;
  return (p == -1 ? default_port : p) == port;
}

struct HttpTransport::Impl {
  httplib::Server http;
  uint16_t port = 0;
  SessionFactory make;
  asio::any_io_executor executor;

  mutable std::mutex m;
  std::condition_variable idle;
  std::map<std::string, std::shared_ptr<Session>> sessions;
  size_t in_flight = 0;
  bool stopping = false;
  bool entered = false;
  bool returned = false;
  std::atomic<bool> cut{false};
  // The server's end of each client connection, by the client's port: the library keeps its
  // sockets to itself, so they are found once per connection among this process's descriptors.
  std::mutex fds_m;
  std::map<int, int> fds;

  int connection_fd(int peer_port) {
    std::lock_guard lk(fds_m);
    if (auto it = fds.find(peer_port); it != fds.end() && is_connection(it->second, port, peer_port)) return it->second;
    const std::vector<int> found = server_connections(port, peer_port);
    if (found.size() != 1) {
      fds.erase(peer_port);
      return -1;
    }
    fds[peer_port] = found.front();
    return found.front();
  }

  void routes() {
    http.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
    http.set_tcp_nodelay(true);
    http.set_keep_alive_max_count(100000);
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      // A request that carries a body is refused by its handler instead, once the library has read
      // the body: refused here, the unread body would stay on a kept-alive connection and be taken
      // for the next request's head.
      if (!carries_body(req) && refused(req, res)) return httplib::Server::HandlerResponse::Handled;
      // Answers go out at once: the library writes a response's head and body apart, which
      // Nagle's algorithm would otherwise hold back for the client's delayed acknowledgement.
      if (const int fd = connection_fd(req.remote_port); fd >= 0) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    const std::string path = R"(/mcp(/.*)?)";
    http.Post(path, [this](const httplib::Request& req, httplib::Response& res) { post(req, res); });
    http.Get(path, [this](const httplib::Request& req, httplib::Response& res) { get(req, res); });
    http.Delete(path, [this](const httplib::Request& req, httplib::Response& res) { del(req, res); });
  }

  // Answers 403 to a request whose Host is not this server's loopback address, or that comes from a
  // page of another origin (a web page in the user's browser must not reach the patch).
  bool refused(const httplib::Request& req, httplib::Response& res) const {
    if (!loopback_host(req.get_header_value("Host"), port)) {
      res.status = 403;
      res.set_content("Forbidden: the Host header does not name this server's loopback address", "text/plain");
      return true;
    }
    if (req.has_header("Origin") && !loopback_origin(req.get_header_value("Origin"), port)) {
      res.status = 403;
      res.set_content("Forbidden: the Origin is not a page of this machine's loopback address", "text/plain");
      return true;
    }
    return false;
  }

  static bool carries_body(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding")) return true;
    const std::string length = req.get_header_value("Content-Length");
    return !length.empty() && length != "0";
  }

  static void refuse(httplib::Response& res, int status, int code, std::string_view message) {
    res.status = status;
    res.set_content(rpc_error_body(code, message), "application/json");
  }

  // The session the request names, or the refusal already written.
  std::shared_ptr<Session> session_of(const httplib::Request& req, httplib::Response& res) {
    if (!req.has_header(kSessionHeader)) {
      refuse(res, 400, -32000, "Bad Request: Mcp-Session-Id header is required");
      return nullptr;
    }
    std::shared_ptr<Session> s;
    {
      std::lock_guard lk(m);
      if (auto it = sessions.find(req.get_header_value(kSessionHeader)); it != sessions.end()) s = it->second;
    }
    if (!s) {
      refuse(res, 404, -32001, "Session not found");
      return nullptr;
    }
    return s;
  }

  bool version_spoken(const httplib::Request& req, httplib::Response& res) {
    if (!req.has_header(kVersionHeader)) return true;
    const std::string v = req.get_header_value(kVersionHeader);
    for (std::string_view s : dorvek::api::supported_protocol_versions()) {
      if (s == v) return true;
    }
    std::string known;
    for (std::string_view s : dorvek::api::supported_protocol_versions()) {
      if (!known.empty()) known += ", ";
      known += s;
    }
    refuse(res, 400, -32000, fmt::format("Bad Request: Unsupported protocol version: {} (supported versions: {})", v, known));
    return false;
  }

  // Counts a request in flight; false once stopping.
  bool enter() {
    std::lock_guard lk(m);
    if (stopping) return false;
    ++in_flight;
    return true;
  }
  void leave() {
    std::lock_guard lk(m);
    --in_flight;
    idle.notify_all();
  }

  // Handles one message of a session; waits for its answer while the call is wanted.
  std::optional<std::string> run(const std::shared_ptr<Session>& s, std::string message, const std::string& call_key,
                                 const httplib::Request& req) {
    auto abandon = std::make_shared<Abandon>();
    if (!call_key.empty()) {
      std::lock_guard lk(s->m);
      if (s->ended) return std::nullopt;
      s->calls[call_key] = abandon;
    }
    auto pending = std::make_shared<Pending>();
    asio::co_spawn(executor, handle_one(s->server, std::move(message), abandon),
                   [pending](std::exception_ptr, std::optional<std::string> reply) {
                     std::lock_guard lk(pending->m);
                     pending->reply = std::move(reply);
                     pending->done = true;
                     pending->cv.notify_all();
                   });
    const int fd = connection_fd(req.remote_port);
    std::optional<std::string> out;
    {
      std::unique_lock lk(pending->m);
      while (!pending->cv.wait_for(lk, kPollStep, [&] { return pending->done; })) {
        lk.unlock();
        const bool gone = cut.load() || hung_up(fd);
        lk.lock();
        if (gone) break;
      }
      if (pending->done) {
        out = std::move(pending->reply);
      } else {
        abandon->fire();
      }
    }
    abandon->settle();
    if (!call_key.empty()) {
      std::lock_guard lk(s->m);
      if (auto it = s->calls.find(call_key); it != s->calls.end() && it->second == abandon) s->calls.erase(it);
    }
    return out;
  }

  void post(const httplib::Request& req, httplib::Response& res) {
    if (refused(req, res)) return;
    if (!enter()) {
      refuse(res, 503, -32000, "Service Unavailable: the server is stopping");
      return;
    }
    struct Leave {
      Impl* i;
      ~Leave() { i->leave(); }
    } leave_on_exit{this};

    if (req.has_header("Content-Type") &&
        req.get_header_value("Content-Type").find("application/json") == std::string::npos) {
      refuse(res, 415, -32000, "Unsupported Media Type: Content-Type must be application/json");
      return;
    }
    if (!accepts(req, "application/json") && !accepts(req, "text/event-stream")) {
      refuse(res, 406, -32000, "Not Acceptable: the client must accept application/json or text/event-stream");
      return;
    }
    const nlohmann::json msg = nlohmann::json::parse(req.body, nullptr, /*allow_exceptions=*/false);
    if (msg.is_discarded()) {
      const auto parsed = dorvek::serial::parse_json(req.body);
      const std::string why = parsed ? std::string("invalid JSON") : parsed.error().to_string();
      refuse(res, 400, dorvek::api::rpc::kParseError, "parse error: " + why);
      return;
    }
    if (!msg.is_object()) {
      refuse(res, 400, dorvek::api::rpc::kInvalidRequest, "invalid request: a message is one JSON object");
      return;
    }
    const auto method = msg.find("method");
    const bool is_request = msg.contains("id") && method != msg.end();
    const bool initialize = is_request && method->is_string() && method->get_ref<const std::string&>() == "initialize";

    std::shared_ptr<Session> s;
    bool opened = false;
    if (initialize && !req.has_header(kSessionHeader)) {
      s = std::make_shared<Session>();
      s->id = new_session_id();
      s->peer = std::make_shared<HttpPeer>();
      s->server = make(s->peer);
      opened = true;
    } else {
      s = session_of(req, res);
      if (!s) return;
      if (!version_spoken(req, res)) return;
    }

    if (!is_request) {
      // A notification or a client's answer: taken, never answered.
      if (method != msg.end() && method->is_string() && method->get_ref<const std::string&>() == "notifications/cancelled") {
        const auto params = msg.find("params");
        if (params != msg.end() && params->is_object()) {
          if (const auto r = params->find("requestId"); r != params->end()) {
            std::shared_ptr<Abandon> a;
            {
              std::lock_guard lk(s->m);
              if (auto it = s->calls.find(r->dump()); it != s->calls.end()) a = it->second;
            }
            if (a) a->fire();
          }
        }
      }
      (void)run(s, req.body, "", req);
      res.status = 202;
      return;
    }

    std::optional<std::string> reply = run(s, req.body, msg["id"].dump(), req);
    if (!reply) {
      refuse(res, 503, -32000, "Service Unavailable: the call was abandoned");
      return;
    }
    if (opened) {
      std::lock_guard lk(m);
      if (stopping) {
        s->end();
        refuse(res, 503, -32000, "Service Unavailable: the server is stopping");
        return;
      }
      sessions.emplace(s->id, s);
    }
    if (opened) res.set_header(kSessionHeader, s->id);
    // The answer becomes the body as it is: a large one (a scene list, a listen's audio) is not
    // copied again on its way out.
    if (accepts(req, "application/json")) {
      res.body = std::move(*reply);
      res.set_header("Content-Type", "application/json");
    } else {
      constexpr std::string_view head = "event: message\ndata: ";
      res.body.reserve(head.size() + reply->size() + 2);
      res.body += head;
      res.body += *reply;
      res.body += "\n\n";
      res.set_header("Cache-Control", "no-cache");
      res.set_header("Content-Type", "text/event-stream");
    }
  }

  void get(const httplib::Request& req, httplib::Response& res) {
    if (refused(req, res)) return;
    if (!req.has_header("Accept") || req.get_header_value("Accept").find("text/event-stream") == std::string::npos) {
      refuse(res, 406, -32000, "Not Acceptable: the client must accept text/event-stream");
      return;
    }
    std::shared_ptr<Session> s = session_of(req, res);
    if (!s) return;
    if (!version_spoken(req, res)) return;
    if (!s->peer->open_stream()) {
      refuse(res, 409, -32000, "Conflict: only one event stream is allowed per session");
      return;
    }
    const int fd = connection_fd(req.remote_port);
    std::shared_ptr<HttpPeer> peer = s->peer;
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, peer, fd](size_t, httplib::DataSink& sink) {
          std::string message;
          switch (peer->next(message, kPollStep * 5)) {
            case HttpPeer::Next::ended:
              sink.done();
              return true;
            case HttpPeer::Next::idle:
              return !cut.load() && !hung_up(fd);
            case HttpPeer::Next::message: {
              const std::string event = "event: message\ndata: " + message + "\n\n";
              return sink.write(event.data(), event.size());
            }
          }
          return false;
        },
        [peer](bool) { peer->close_stream(); });
  }

  void del(const httplib::Request& req, httplib::Response& res) {
    if (refused(req, res)) return;
    std::shared_ptr<Session> s = session_of(req, res);
    if (!s) return;
    if (!version_spoken(req, res)) return;
    {
      std::lock_guard lk(m);
      sessions.erase(s->id);
    }
    s->end();
    res.status = 200;
  }

  void end_sessions() {
    std::map<std::string, std::shared_ptr<Session>> all;
    {
      std::lock_guard lk(m);
      all.swap(sessions);
    }
    for (auto& [id, s] : all) s->end();
  }
};

HttpTransport::HttpTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpTransport::~HttpTransport() {
  stop(std::chrono::milliseconds(0));
}

dorvek::Result<std::unique_ptr<HttpTransport>, std::error_code> HttpTransport::bind(uint16_t port, SessionFactory make,
                                                                                   asio::any_io_executor executor) {
  auto impl = std::make_unique<Impl>();
  impl->make = std::move(make);
  impl->executor = std::move(executor);
  // SO_REUSEADDR only: a port another socket listens on stays taken.
  impl->http.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  int bound = -1;
  errno = 0;
  if (port == 0) {
    bound = impl->http.bind_to_any_port("127.0.0.1");
  } else if (impl->http.bind_to_port("127.0.0.1", port)) {
    bound = port;
  }
  if (bound <= 0) {
    // The library keeps the reason to itself: ask the system once more for it.
    int err = errno != 0 ? errno : EADDRINUSE;
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe >= 0) {
      int yes = 1;
      ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) err = errno;
      ::close(probe);
    }
    return dorvek::unexpected(std::error_code(err, std::system_category()));
  }
  impl->port = uint16_t(bound);
  impl->routes();
  return std::unique_ptr<HttpTransport>(new HttpTransport(std::move(impl)));
}

uint16_t HttpTransport::port() const { return impl_->port; }

std::optional<std::string> HttpTransport::serve() {
  {
    std::lock_guard lk(impl_->m);
    if (impl_->stopping) return std::nullopt;
    impl_->entered = true;
  }
  errno = 0;
  const bool ok = impl_->http.listen_after_bind();
  const int err = errno;
  bool stopping = false;
  {
    std::lock_guard lk(impl_->m);
    impl_->returned = true;
    stopping = impl_->stopping;
  }
  impl_->end_sessions();
  if (ok || stopping) return std::nullopt;
  return fmt::format("accepting connections failed ({})", err != 0 ? std::strerror(err) : "no reason given");
}

void HttpTransport::stop(std::chrono::milliseconds drain) {
  Impl& i = *impl_;
  bool entered = false;
  {
    std::lock_guard lk(i.m);
    if (i.stopping) return;
    i.stopping = true;
    entered = i.entered;
  }
  if (entered) {
    // The listener may still be starting: stop it once it runs (or has already returned).
    for (;;) {
      {
        std::lock_guard lk(i.m);
        if (i.returned) break;
      }
      if (i.http.is_running()) {
        i.http.stop();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (!entered) {
    // Never served: the listening socket goes now.
    for (int fd : listening_sockets(i.port)) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }
  {
    std::unique_lock lk(i.m);
    i.idle.wait_for(lk, drain, [&] { return i.in_flight == 0; });
  }
  i.cut = true;
  i.end_sessions();
  for (int fd : server_connections(i.port)) ::shutdown(fd, SHUT_RDWR);
}

size_t HttpTransport::sessions() const {
  std::lock_guard lk(impl_->m);
  return impl_->sessions.size();
}

}  // namespace vesk::mcp
