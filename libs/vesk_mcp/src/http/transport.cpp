#include "vesk_mcp/http/transport.hpp"

// g++ 12 takes asio's coroutine frame allocator for a mismatched pair; it is not.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <fmt/core.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "dorvek_api/mcp/server.hpp"
#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/json_value.hpp"
#include "vesk_mcp/pipeline/abandon.hpp"

namespace vesk::mcp {

namespace {

using dorvek::api::McpApiServer;
using dorvek::api::Peer;

constexpr size_t kHeldNotifications = 64;
// How long a call's thread waits for the answer before it has the connection watched for a
// hang-up.
constexpr auto kQuickCall = std::chrono::milliseconds(50);
constexpr const char* kSessionHeader = "Mcp-Session-Id";
constexpr const char* kVersionHeader = "MCP-Protocol-Version";

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// `s` without the spaces and tabs around it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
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

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether `a` is a host with an optional port, as a Host header writes them (host [":" port]):
// a name of letters, digits, "-._~!$&'()*+,;=" and percent escapes (a dotted address among them),
// or an address in brackets; then a colon and digits, or nothing. Which host it names is not
// asked here: "%6cocalhost" is a host, and not this one.
bool host_and_port(std::string_view a) {
  const auto name_char = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
  };
  size_t i = 0;
  if (!a.empty() && a.front() == '[') {
    const size_t close = a.find(']');
    if (close == std::string_view::npos || close == 1) return false;
    for (i = 1; i < close; ++i) {
      if (!name_char(a[i]) && a[i] != ':') return false;
    }
    i = close + 1;
  } else {
    for (; i < a.size() && a[i] != ':'; ++i) {
      if (a[i] == '%') {
        if (i + 2 >= a.size() || !hex_digit(a[i + 1]) || !hex_digit(a[i + 2])) return false;
        i += 2;
      } else if (!name_char(a[i])) {
        return false;
      }
    }
  }
  if (i == a.size()) return true;
  if (a[i] != ':') return false;
  for (++i; i < a.size(); ++i) {
    if (a[i] < '0' || a[i] > '9') return false;
  }
  return true;
}

// Whether the connection is kept for another request once this one is answered, as the request's
// Connection header lines ask (each a comma-separated list of options, named in any case) and as
// its version has it: HTTP/1.1 keeps it unless some line names "close", HTTP/1.0 only where one
// names "keep-alive" and none "close".
bool kept_alive(const std::vector<std::string>& connection, bool http_1_0) {
  bool close = false;
  bool keep = false;
  for (std::string_view value : connection) {
    for (;;) {
      const size_t comma = value.find(',');
      const std::string_view option = trimmed(value.substr(0, comma));
      close = close || iequals(option, "close");
      keep = keep || iequals(option, "keep-alive");
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  return !close && (!http_1_0 || keep);
}

// The length of the UTF-8 sequence that begins at `s[i]`, or 0 where none does (a stray
// continuation byte, an overlong form, a surrogate, past U+10FFFF, or cut short).
size_t utf8_sequence(std::string_view s, size_t i) {
  const auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned c = at(0);
  const auto follows = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) { return at(k) >= lo && at(k) <= hi; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return follows(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const bool second = c == 0xE0 ? follows(1, 0xA0) : c == 0xED ? follows(1, 0x80, 0x9F) : follows(1);
    return second && follows(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const bool second = c == 0xF0 ? follows(1, 0x90) : c == 0xF4 ? follows(1, 0x80, 0x8F) : follows(1);
    return second && follows(2) && follows(3) ? 4 : 0;
  }
  return 0;
}

// Text a client sent, as a refusal shows it: each byte that is no part of UTF-8 and each control
// character written as \xFF, a backslash as \\ (and a double quote as \" where `quoted`), so that
// the message says which bytes came and is valid UTF-8 whatever they were.
std::string shown(std::string_view s, bool quoted = false) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = utf8_sequence(s, i);
    if (n == 0 || c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02X}", c);
      ++i;
      continue;
    }
    if (c == '\\' || (quoted && c == '"')) out += '\\';
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

// A JSON-RPC error as a refusal's body. Never throws: a message holding bytes that are no UTF-8
// (every echo of a client's text goes through `shown` first) has them replaced.
std::string rpc_error_body(int code, std::string_view message, const nlohmann::json& id = nullptr) {
  nlohmann::json j = {{"jsonrpc", "2.0"}, {"error", {{"code", code}, {"message", message}}}, {"id", id}};
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A message's id where it is one a reply can carry (a string or an integer), else null.
nlohmann::json reply_id(const nlohmann::json& msg) {
  if (!msg.is_object()) return nullptr;
  const auto id = msg.find("id");
  return id != msg.end() && (id->is_string() || id->is_number_integer()) ? *id : nlohmann::json(nullptr);
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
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

// The longest line a request may hold: its request line, each header line, each chunk-size line
// and each trailer line, with its line end.
constexpr size_t kMaxLine = 8192;
// The longest head (request line and headers), and the longest trailer section of a chunked body.
constexpr size_t kMaxHead = 65536;

// A token's characters, as a header's name is written.
bool token_char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

// What is wrong with a header line of a request's head (its line end included) that the library
// would drop or read otherwise than HTTP/1.1 frames it, leaving part of the request to be read as
// the next one; empty where nothing is.
std::string header_fault(std::string_view line) {
  if (line.size() < 2 || line[line.size() - 2] != '\r') return "ends in a bare LF";
  line.remove_suffix(2);
  if (line.front() == ' ' || line.front() == '\t') return "begins with white space, folded onto the line before it";
  if (line.find('\r') != std::string_view::npos) return "holds a CR that ends no line";
  if (line.find('\0') != std::string_view::npos) return "holds a NUL byte";
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return "has no colon";
  if (colon == 0) return "has no name before its colon";
  const std::string_view name = line.substr(0, colon);
  if (name.back() == ' ' || name.back() == '\t') return "has white space before its colon";
  for (char c : name) {
    if (!token_char(static_cast<unsigned char>(c))) return "has a name that is no token";
  }
  // The library drops a header without a value: a body's framing must not go unseen.
  if ((iequals(name, "Content-Length") || iequals(name, "Transfer-Encoding")) && trimmed(line.substr(colon + 1)).empty()) {
    return fmt::format("gives {} no value", shown(name));
  }
  return "";
}

// The value of a header line (its line end included), without the white space around it, as the
// client wrote it: the library decodes percent signs in every value it reads, and the framing of a
// body is judged on the bytes that came.
std::string_view raw_value(std::string_view line) {
  line.remove_suffix(2);
  return trimmed(line.substr(line.find(':') + 1));
}

// The start of a line, as a refusal quotes it.
std::string quoted_start(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  constexpr size_t kShown = 40;
  return "\"" + shown(line.substr(0, kShown), true) + (line.size() > kShown ? "\u2026" : "") + "\"";
}

class ConnectionStream;

// The connection a thread of the server is serving now, as its handlers see it; the sessions'
// threads see none.
struct Connection {
  int sock = -1;
  int peer_port = -1;
  ConnectionStream* stream = nullptr;
  // Set by a handler that leaves the rest of a request unread (or refuses for load): the
  // connection closes once the answer is out.
  bool close_after = false;
  // The request reached the transport's own handling: its head was read whole by the library.
  bool routed = false;
  // The reading of the request's head and body ran past its deadline.
  bool expired = false;
  // The authority of the request's target where it is in absolute form ("http://host:port/mcp"):
  // it names the server in place of the Host header.
  std::optional<std::string> target_authority;
  // When this connection's thread may be free again: the deadline of the request being read or
  // the end of the wait for the next one (steady clock, ns); -1 while a request is handled.
  std::atomic<int64_t> free_by{-1};
};
thread_local Connection* t_connection = nullptr;
// Set while the listener answers a connection that finds every thread busy.
thread_local bool t_refusing = false;

// The connections being served, for the refusal of one more: when the first thread may be free.
class Connections {
 public:
  void add(Connection* c) {
    std::lock_guard lk(m_);
    all_.push_back(c);
  }
  void remove(Connection* c) {
    std::lock_guard lk(m_);
    std::erase(all_, c);
  }
  // Seconds until the first of the threads may be free (at least 1), or none known: every one
  // is handling a request.
  std::optional<int64_t> seconds_until_free() const {
    const int64_t now = now_ns();
    int64_t first = -1;
    std::lock_guard lk(m_);
    for (const Connection* c : all_) {
      const int64_t at = c->free_by.load(std::memory_order_relaxed);
      if (at >= 0 && (first < 0 || at < first)) first = at;
    }
    if (first < 0) return std::nullopt;
    return std::max<int64_t>(1, (first - now + 999'999'999) / 1'000'000'000);
  }

 private:
  mutable std::mutex m_;
  std::vector<Connection*> all_;
};

// A connection's socket as the library and the transport read and write it. Every read of one
// request, its head and its body, ends by the request's deadline and by nothing sooner, so that a
// client sending a byte now and then cannot hold a thread. A request's head is read whole into the
// buffer first, each of its lines bounded, before the library parses it a byte at a time; bodies
// are read by the transport (`read_line`, `read`), never by the library.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, Connection& c, time_t write_timeout_sec)
      : sock_(sock), c_(c), write_timeout_ms_(write_timeout_sec * 1000), buf_(4096) {}

  void start_request(int64_t deadline_ns) {
    deadline_ns_ = deadline_ns;
    c_.expired = false;
  }
  bool buffered() const { return pos_ < len_; }
  // What is wrong with the head `read_head` found malformed.
  const std::string& malformed_line() const { return malformed_; }
  // The request line of the head read last, and the values of its Content-Length,
  // Transfer-Encoding, Host, Origin and Connection header lines, in their order, as they came.
  const std::string& request_line() const { return request_line_; }
  const std::vector<std::string>& raw_lengths() const { return lengths_; }
  const std::vector<std::string>& raw_codings() const { return codings_; }
  const std::vector<std::string>& raw_hosts() const { return hosts_; }
  const std::vector<std::string>& raw_origins() const { return origins_; }
  const std::vector<std::string>& raw_connections() const { return connections_; }
  // Whether the client has ended its side of the connection (a half-close, or a close): nothing is
  // left to read but the end of the stream. Its answers can still be written.
  bool client_done() const {
    if (buffered()) return false;
    char byte = 0;
    return ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }

  enum class Head : uint8_t { whole, gone, long_request_line, long_header, malformed, expired };
  // Reads until the request's head is in the buffer whole: its request line and header lines, up
  // to the blank line that ends them, each line checked as it arrives. `gone`: the client closed,
  // or the socket failed, first. `malformed`: a line the library would not read as HTTP/1.1 frames
  // it (`malformed_line` says how). The head's bounds are judged on its own bytes, the blank line
  // included, however many reads brought them and whatever follows them in the buffer.
  Head read_head() {
    size_t line_start = 0;  // from `pos_`, as is `scan`
    size_t scan = 0;
    size_t line = 0;
    request_line_.clear();
    lengths_.clear();
    codings_.clear();
    hosts_.clear();
    origins_.clear();
    connections_.clear();
    for (;;) {
      while (pos_ + scan < len_) {
        const char* from = buf_.data() + pos_ + scan;
        const auto* nl = static_cast<const char*>(std::memchr(from, '\n', len_ - pos_ - scan));
        if (!nl) {
          scan = len_ - pos_;
          break;
        }
        const size_t end = size_t(nl - buf_.data()) - pos_ + 1;
        const size_t length = end - line_start;
        if (length > kMaxLine) return line == 0 ? Head::long_request_line : Head::long_header;
        if (end > kMaxHead) return Head::long_header;
        if (line > 0 && length == 2 && buf_[pos_ + line_start] == '\r') return Head::whole;
        const std::string_view text(buf_.data() + pos_ + line_start, length);
        if (line == 0) {
          if (length < 2 || text[length - 2] != '\r') {
            malformed_ = "the request line ends in a bare LF \u2014 end every line of the head with CRLF";
            return Head::malformed;
          }
          request_line_.assign(text.substr(0, length - 2));
        } else if (std::string fault = header_fault(text); !fault.empty()) {
          malformed_ = fmt::format("header line {} ({}) {} \u2014 send each header on a line of its own as "
                                   "Name: value, ended by CRLF",
                                   line, quoted_start(text), fault);
          return Head::malformed;
        } else {
          const std::string_view name = text.substr(0, text.find(':'));
          if (iequals(name, "Content-Length")) lengths_.emplace_back(raw_value(text));
          if (iequals(name, "Transfer-Encoding")) codings_.emplace_back(raw_value(text));
          if (iequals(name, "Host")) hosts_.emplace_back(raw_value(text));
          if (iequals(name, "Origin")) origins_.emplace_back(raw_value(text));
          if (iequals(name, "Connection")) connections_.emplace_back(raw_value(text));
        }
        ++line;
        line_start = scan = end;
      }
      if (len_ - pos_ - line_start > kMaxLine) return line == 0 ? Head::long_request_line : Head::long_header;
      if (len_ - pos_ > kMaxHead) return Head::long_header;
      const ssize_t n = fill(kMaxHead + kMaxLine);
      if (n == 0 || (n < 0 && !c_.expired)) return Head::gone;
      if (n < 0) return Head::expired;
    }
  }

  enum class Line : uint8_t { read, too_long, failed };
  // One line of a body's framing, its line end included, of at most `max` bytes; `failed` where
  // the client closed, the socket failed or the deadline passed first (`Connection::expired`).
  Line read_line(std::string& line, size_t max) {
    line.clear();
    for (;;) {
      const size_t have = len_ - pos_;
      const auto* nl = static_cast<const char*>(std::memchr(buf_.data() + pos_, '\n', have));
      const size_t take = nl ? size_t(nl - (buf_.data() + pos_)) + 1 : have;
      if (line.size() + take > max) return Line::too_long;
      line.append(buf_.data() + pos_, take);
      pos_ += take;
      if (nl) return Line::read;
      if (fill(buf_.size()) <= 0) return Line::failed;
    }
  }

  bool is_readable() const override { return buffered() || wait(POLLIN, true); }
  bool is_writable() const override { return wait(POLLOUT, false) && alive(); }
  ssize_t read(char* ptr, size_t size) override {
    if (!buffered()) {
      if (size >= buf_.size()) {
        if (!wait(POLLIN, true)) return -1;
        return ::recv(sock_, ptr, size, 0);
      }
      const ssize_t n = fill(buf_.size());
      if (n <= 0) return n;
    }
    const size_t n = std::min(size, len_ - pos_);
    std::memcpy(ptr, buf_.data() + pos_, n);
    pos_ += n;
    return ssize_t(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!wait(POLLOUT, false)) return -1;
    return ::send(sock_, ptr, size, MSG_NOSIGNAL);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  // Reads what the socket has into the buffer, after what it holds (which moves to its front),
  // the buffer growing up to `most` bytes where it is full: the bytes read, 0 at the end of the
  // stream, -1 past the deadline or on a failure.
  ssize_t fill(size_t most) {
    if (pos_ == len_) {
      pos_ = len_ = 0;
    } else if (pos_ > 0 && len_ == buf_.size()) {
      std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
      len_ -= pos_;
      pos_ = 0;
    }
    if (len_ == buf_.size()) {
      if (buf_.size() >= most) return -1;
      buf_.resize(std::min(most, buf_.size() * 2));
    }
    if (!wait(POLLIN, true)) return -1;
    const ssize_t n = ::recv(sock_, buf_.data() + len_, buf_.size() - len_, 0);
    if (n > 0) len_ += size_t(n);
    return n;
  }
  // Waits for the socket to be ready: a read until the request's deadline, a write for the write
  // time. A read that finds the deadline passed marks the connection expired.
  bool wait(short events, bool reading) const {
    for (;;) {
      int64_t ms = write_timeout_ms_;
      if (reading) {
        const int64_t left = deadline_ns_ - now_ns();
        if (left <= 0) {
          c_.expired = true;
          return false;
        }
        ms = (left + 999'999) / 1'000'000;  // whole milliseconds, rounded up
      }
      pollfd p{sock_, events, 0};
      const int n = ::poll(&p, 1, int(std::min<int64_t>(ms, INT32_MAX)));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
      if (n == 0 && !reading) return false;
      // A read's wait that ended before the deadline (an interruption) waits again.
    }
  }
  // Whether the connection still takes what is written: it was not reset and has not failed. A
  // client that has only ended its side (a half-close) still reads its answers.
  bool alive() const {
    pollfd p{sock_, 0, 0};
    return ::poll(&p, 1, 0) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
  }
  void address(bool local, std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    const int r = local ? ::getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len)
                        : ::getpeername(sock_, reinterpret_cast<sockaddr*>(&a), &len);
    if (r != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
      ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      port = ntohs(v6->sin6_port);
    }
    ip = text;
  }

  int sock_;
  Connection& c_;
  int64_t write_timeout_ms_;
  int64_t deadline_ns_ = 0;
  std::vector<char> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
  std::string malformed_;
  std::string request_line_;
  std::vector<std::string> lengths_;
  std::vector<std::string> codings_;
  std::vector<std::string> hosts_;
  std::vector<std::string> origins_;
  std::vector<std::string> connections_;
};

// An answer written straight to a connection, for a request the library never parsed.
void send_answer(int sock, int status, std::string_view reason, std::string_view extra_headers, std::string_view body) {
  const std::string out = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nConnection: close\r\n{}Content-Length: {}\r\n\r\n{}",
      status, reason, extra_headers, body.size(), body);
  [[maybe_unused]] const ssize_t n = ::send(sock, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The library's server with the transport's own connection loop: each request's head read whole
// and bounded by a deadline before the library parses it, a connection a handler has left part of
// a request on closed after its answer, and a connection that finds every thread busy answered
// 503 at once by the listener and closed.
class HttpServer final : public httplib::Server {
 public:
  explicit HttpServer(Connections& connections) : connections_(connections) {}
  // How long a request's head and body may take to arrive, from its first byte.
  void set_request_read(std::chrono::milliseconds t) { request_read_ns_ = std::chrono::nanoseconds(t).count(); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    if (t_refusing) {
      refuse(sock);
      return true;
    }
    int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Connection c;
    c.sock = sock;
    ConnectionStream strm(sock, c, write_timeout_sec_);
    c.stream = &strm;
    {
      std::string ip;
      strm.get_remote_ip_and_port(ip, c.peer_port);
    }
    connections_.add(&c);
    t_connection = &c;
    bool ret = false;
    for (size_t count = keep_alive_max_count_; count > 0 && next_request(strm, c); --count) {
      c.free_by.store(now_ns() + request_read_ns_, std::memory_order_relaxed);
      strm.start_request(now_ns() + request_read_ns_);
      if (!head_read(strm, c)) break;
      c.routed = false;
      bool closed = false;
      ret = process_request(strm, count == 1, closed, [&c](httplib::Request& req) { origin_form(req, c); });
      // A head the library refused before the transport saw it may have left part of itself unread.
      // Whether the request lets the connection be kept is the transport's to read (the answer's
      // last words, `close_after`), not the library's: it reads one Connection line as one word.
      if (!ret || c.close_after || !c.routed) break;
    }
    t_connection = nullptr;
    connections_.remove(&c);
    if (c.close_after) linger(sock);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ret;
  }

  // A request target in absolute form, which HTTP/1.1 has a server accept, read as the path it
  // names, its authority kept to be judged in place of the Host header. The library has read the
  // whole target as a path.
  static void origin_form(httplib::Request& req, Connection& c) {
    c.target_authority.reset();
    constexpr std::string_view kScheme = "http://";
    const std::string_view target = req.target;
    if (target.size() < kScheme.size() || !iequals(target.substr(0, kScheme.size()), kScheme)) return;
    const std::string_view rest = target.substr(kScheme.size());
    const size_t end = std::min(rest.find_first_of("/?"), rest.size());
    c.target_authority = std::string(rest.substr(0, end));
    const std::string_view path = rest.substr(end, rest.find('?', end) - end);
    req.path = path.empty() ? "/" : httplib::detail::decode_url(std::string(path), false);
  }

  // Reads the next request's head; false, with the refusal written where the client is still
  // there to read it, when it did not arrive whole, bounded and in time.
  bool head_read(ConnectionStream& strm, Connection& c) const {
    const ConnectionStream::Head head = strm.read_head();
    if (head == ConnectionStream::Head::whole) return true;
    if (head == ConnectionStream::Head::gone) return false;
    c.close_after = true;
    switch (head) {
      case ConnectionStream::Head::expired:
        send_answer(c.sock, 408, "Request Timeout", "",
                    rpc_error_body(-32000, fmt::format("Request Timeout: the request did not arrive whole within {} ms "
                                                       "\u2014 send it at once",
                                                       request_read_ns_ / 1'000'000)));
        break;
      case ConnectionStream::Head::malformed:
        send_answer(c.sock, 400, "Bad Request", "",
                    rpc_error_body(-32700, "Bad Request: " + strm.malformed_line()));
        break;
      case ConnectionStream::Head::long_request_line:
        send_answer(c.sock, 400, "Bad Request", "",
                    rpc_error_body(-32000, fmt::format("Bad Request: the request line is longer than {} bytes \u2014 "
                                                       "send a shorter one",
                                                       kMaxLine)));
        break;
      default:
        send_answer(c.sock, 431, "Request Header Fields Too Large", "",
                    rpc_error_body(-32000, fmt::format("Request Header Fields Too Large: a header line is at most {} "
                                                       "bytes and the head at most {} \u2014 send shorter headers",
                                                       kMaxLine, kMaxHead)));
        break;
    }
    return false;
  }

  // Waits for the next request to begin, for the keep-alive time; false once the server stops.
  bool next_request(const ConnectionStream& strm, Connection& c) const {
    if (strm.buffered()) return true;
    const int64_t end = now_ns() + int64_t(keep_alive_timeout_sec_) * 1'000'000'000;
    c.free_by.store(end, std::memory_order_relaxed);
    for (;;) {
      if (svr_sock_ == INVALID_SOCKET) return false;
      const int64_t left = (end - now_ns()) / 1'000'000;
      if (left <= 0) return false;
      pollfd p{c.sock, POLLIN, 0};
      const int n = ::poll(&p, 1, int(std::min<int64_t>(left, 100)));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
  }

  // Before closing a connection whose client may still be sending: the answer is followed by the
  // end of the stream, and what the client still sends is read and dropped for a moment, so that
  // closing with unread bytes does not reset the connection before the client has the answer.
  static void linger(int sock) {
    ::shutdown(sock, SHUT_WR);
    const int64_t end = now_ns() + 1'000'000'000;
    char buf[16384];
    for (;;) {
      const int64_t left = (end - now_ns()) / 1'000'000;
      if (left <= 0) return;
      pollfd p{sock, POLLIN, 0};
      if (::poll(&p, 1, int(left)) <= 0) return;
      if (::recv(sock, buf, sizeof buf, MSG_DONTWAIT) <= 0) return;
    }
  }

  // The answer to a connection past the cap, written without reading its request.
  void refuse(int sock) const {
    const std::string body = rpc_error_body(
        -32000, "Service Unavailable: every connection this server serves at once is taken \u2014 try again shortly");
    std::string retry;
    if (const auto wait = connections_.seconds_until_free()) retry = fmt::format("Retry-After: {}\r\n", *wait);
    send_answer(sock, 503, "Service Unavailable", retry, body);
    ::shutdown(sock, SHUT_WR);
    // What has come of the request already is read, so that closing does not reset the connection.
    char buf[4096];
    while (::recv(sock, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    ::close(sock);
  }

  Connections& connections_;
  int64_t request_read_ns_ = 10'000'000'000;
};

// The connections' threads: one per connection being served, made when every thread is busy, up to
// a cap; a connection past it is refused at once on the listener's thread (see `HttpServer`). A
// thread serves one connection after another, and ends once it has waited the idle time for the
// next one.
class ConnectionPool final : public httplib::TaskQueue {
 public:
  ConnectionPool(size_t cap, std::chrono::milliseconds idle) : cap_(std::max<size_t>(cap, 1)), idle_(idle) {}
  ~ConnectionPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::list<std::thread> ended;
    {
      std::lock_guard lk(m_);
      ended.swap(ended_);
      if (waiting_ > jobs_.size()) {
        jobs_.push_back(std::move(fn));
        cv_.notify_one();
      } else if (threads_.size() < cap_) {
        jobs_.push_back(std::move(fn));
        threads_.emplace_back();
        threads_.back() = std::thread([this, self = std::prev(threads_.end())] { work(self); });
      } else {
        t_refusing = true;
      }
    }
    if (t_refusing) {
      fn();
      t_refusing = false;
    }
    for (std::thread& t : ended) t.join();
  }
  void shutdown() override {
    {
      std::lock_guard lk(m_);
      if (shut_) return;
      shut_ = true;
    }
    cv_.notify_all();
    // No thread is made or ends into `ended_` once shut: each left serves what is queued and ends.
    for (std::thread& t : threads_) t.join();
    for (std::thread& t : ended_) t.join();
  }

 private:
  void work(std::list<std::thread>::iterator self) {
    std::unique_lock lk(m_);
    for (;;) {
      ++waiting_;
      const bool woken = cv_.wait_for(lk, idle_, [&] { return shut_ || !jobs_.empty(); });
      --waiting_;
      if (!woken || jobs_.empty()) {
        // Idle for the idle time, the thread goes, and the next job's caller joins it; once shut,
        // the pool's own shut-down joins it where it is.
        if (!shut_) ended_.splice(ended_.end(), threads_, self);
        return;
      }
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lk.unlock();
      job();
      lk.lock();
    }
  }

  const size_t cap_;
  const std::chrono::milliseconds idle_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::list<std::thread> threads_;  // serving or waiting
  std::list<std::thread> ended_;    // ended for idleness, not yet joined
  size_t waiting_ = 0;
  bool shut_ = false;
};

// One thread that watches the connections of waiting calls and open event streams for their
// client hanging up, and runs a periodic chore (the idle sessions' end): a hang-up wakes its
// waiter at once, no one polls.
class HangupWatch {
 public:
  // `chore` runs on the watch's thread and says how long until it is wanted again (negative: not
  // until something is watched or `wake` is called).
  explicit HangupWatch(std::function<std::chrono::milliseconds()> chore) : chore_(std::move(chore)) {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { loop(); });
  }
  ~HangupWatch() {
    {
      std::lock_guard lk(m_);
      stop_ = true;
    }
    wake();
    thread_.join();
    ::close(wake_fd_);
  }
  // What counts as the client of a connection hanging up: the connection reset or failing, or
  // (`ended`) also the client ending its side of it, as a half-close does.
  enum class Hangup : uint8_t { gone, ended };
  // Runs `on_hangup` once, on the watch's thread, when the client of `fd` hangs up as `hangup`
  // says (never for a negative `fd`) or at `fire_all`; until `unwatch`.
  uint64_t watch(int fd, Hangup hangup, std::function<void()> on_hangup) {
    uint64_t token = 0;
    {
      std::lock_guard lk(m_);
      if (fired_all_) {
        on_hangup();
        return 0;
      }
      token = next_++;
      entries_.emplace(token, Entry{fd, hangup, std::move(on_hangup)});
    }
    if (fd >= 0) wake();
    return token;
  }
  // Once it returns, the callback of `token` is not running and will not run.
  void unwatch(uint64_t token) {
    std::lock_guard lk(m_);
    entries_.erase(token);
  }
  // Runs every callback now and each later one as it is watched (the server is stopping).
  void fire_all() {
    std::lock_guard lk(m_);
    fired_all_ = true;
    for (auto& [token, e] : entries_) e.on_hangup();
    entries_.clear();
  }
  void wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }

 private:
  struct Entry {
    int fd;
    Hangup hangup;
    std::function<void()> on_hangup;
  };

  // The events of a poll that end an entry.
  static short ending(Hangup h) { return short(POLLHUP | POLLERR | POLLNVAL | (h == Hangup::ended ? POLLRDHUP : 0)); }

  void loop() {
    std::vector<pollfd> fds;
    for (;;) {
      fds.clear();
      fds.push_back({wake_fd_, POLLIN, 0});
      {
        std::lock_guard lk(m_);
        if (stop_) return;
        // A reset or a failure is reported whatever is asked for; the end of the client's side
        // only where it is.
        for (const auto& [token, e] : entries_) {
          if (e.fd >= 0) fds.push_back({e.fd, short(e.hangup == Hangup::ended ? POLLRDHUP : 0), 0});
        }
      }
      const std::chrono::milliseconds next = chore_();
      ::poll(fds.data(), fds.size(), next.count() < 0 ? -1 : int(std::min<int64_t>(next.count(), 60'000)));
      uint64_t drained = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &drained, sizeof drained);
      std::lock_guard lk(m_);
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        for (auto it = entries_.begin(); it != entries_.end();) {
          if (it->second.fd == fds[i].fd && (fds[i].revents & ending(it->second.hangup)) != 0) {
            it->second.on_hangup();
            it = entries_.erase(it);
          } else {
            ++it;
          }
        }
      }
    }
  }

  std::function<std::chrono::milliseconds()> chore_;
  int wake_fd_ = -1;
  std::mutex m_;
  std::map<uint64_t, Entry> entries_;
  uint64_t next_ = 1;
  bool stop_ = false;
  bool fired_all_ = false;
  std::thread thread_;
};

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
    stream_cut_ = false;
    return true;
  }
  // The stream's client hung up, or the server stops: the stream ends without a last chunk.
  void cut_stream() {
    {
      std::lock_guard lk(m_);
      stream_cut_ = true;
    }
    cv_.notify_all();
  }
  void close_stream() {
    std::lock_guard lk(m_);
    streaming_ = false;
  }
  enum class Next : uint8_t { message, cut, ended };
  // Waits for the next notification, the session's end or the stream's cut.
  Next next(std::string& out) {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return closed_ || stream_cut_ || !queue_.empty(); });
    if (closed_) return Next::ended;
    if (stream_cut_) return Next::cut;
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
  bool stream_cut_ = false;
};

struct Session {
  std::string id;
  std::shared_ptr<HttpPeer> peer;
  std::shared_ptr<McpApiServer> server;
  std::mutex m;
  bool ended = false;
  std::map<std::string, std::shared_ptr<Abandon>> calls;  // by request id, as JSON text
  // Requests and streams using the session now, and when the last one left (steady clock, ns);
  // both changed under the transport's lock.
  int busy = 0;
  int64_t last_used = now_ns();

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

// The bytes of the request bodies being read and held at once, shared by every connection.
class BodyBudget {
 public:
  explicit BodyBudget(size_t cap) : cap_(cap) {}
  // Takes `n` bytes more; false, taking none, where they would pass the cap.
  bool take(size_t n) {
    size_t used = used_.load(std::memory_order_relaxed);
    do {
      if (n > cap_ - used) return false;
    } while (!used_.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
    return true;
  }
  void give(size_t n) { used_.fetch_sub(n, std::memory_order_relaxed); }

 private:
  const size_t cap_;
  std::atomic<size_t> used_{0};
};

// One request's share of the budget, given back as the request's handling ends.
class BodyShare {
 public:
  explicit BodyShare(BodyBudget& budget) : budget_(budget) {}
  ~BodyShare() { budget_.give(held_); }
  BodyShare(const BodyShare&) = delete;
  BodyShare& operator=(const BodyShare&) = delete;
  // Holds at least `n` bytes; false where the budget has no more.
  bool hold(size_t n) {
    if (n <= held_) return true;
    if (!budget_.take(n - held_)) return false;
    held_ = n;
    return true;
  }

 private:
  BodyBudget& budget_;
  size_t held_ = 0;
};

// A request body's bytes, or a batch's answer as its parts are made. Past a small size they are
// held in memory mapped from the system, which goes back to it as the buffer does: bodies read at
// once on many threads would otherwise leave their memory with each thread's allocator, and the
// process would hold far more than the bodies' budget; a large answer would stay with the process
// (its free memory kept for the sizes it has seen). The mapping grows by a new one, the bytes copied and the old one unmapped, not by
// `mremap`: ThreadSanitizer does not see a mapping move, and judges the bytes moved by what it last
// saw at their new address, another thread's. The room doubles, so the copies cost less than the
// reading.
class BodyBuffer {
 public:
  BodyBuffer() = default;
  ~BodyBuffer() {
    if (mapped_) ::munmap(mapped_, room_);
  }
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;

  size_t size() const { return mapped_ ? size_ : small_.size(); }
  size_t room() const { return mapped_ ? room_ : small_.capacity(); }
  std::string_view view() const { return mapped_ ? std::string_view(mapped_, size_) : std::string_view(small_); }
  // Makes room for `n` bytes in all; false where the system has none to give.
  bool reserve(size_t n) {
    if (n <= room()) return true;
    if (!mapped_ && n <= kSmall) {
      small_.reserve(n);
      return true;
    }
    n = (n + 4095) / 4096 * 4096;
    void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    if (mapped_) {
      std::memcpy(p, mapped_, size_);
      ::munmap(mapped_, room_);
    } else {
      std::memcpy(p, small_.data(), small_.size());
      size_ = small_.size();
      std::string().swap(small_);
    }
    mapped_ = static_cast<char*>(p);
    room_ = n;
    return true;
  }
  // Appends within the room made.
  void append(const char* data, size_t n) {
    DORVEK_ASSERT(size() + n <= room(), "a body is appended to within its room");
    if (!mapped_) {
      small_.append(data, n);
      return;
    }
    std::memcpy(mapped_ + size_, data, n);
    size_ += n;
  }

 private:
  static constexpr size_t kSmall = 64 * 1024;
  std::string small_;
  char* mapped_ = nullptr;
  size_t size_ = 0;
  size_t room_ = 0;
};

// One message handled on the executor: the answer, or nothing, or the failure that ended its
// handling; or the client gone first.
struct Pending {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool gone = false;
  std::optional<std::string> reply;
  std::exception_ptr failed;
};

// What an exception says.
std::string what_of(std::exception_ptr thrown) {
  try {
    if (thrown) std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "an exception of no known type";
}

// The message of a call whose handling threw: whether it ran is not known.
std::string internal_error(std::string_view what) {
  return fmt::format("Internal Error: the call failed ({}) \u2014 whether it changed anything is not known; look "
                     "before sending it again",
                     shown(what));
}

asio::awaitable<std::optional<std::string>> handle_one(std::shared_ptr<McpApiServer> server, nlohmann::json message,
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
  Connections connections;
  HttpServer http{connections};
  uint16_t port = 0;
  SessionFactory make;
  asio::any_io_executor executor;
  TransportLimits limits;

  mutable std::mutex m;
  std::condition_variable idle;
  std::map<std::string, std::shared_ptr<Session>> sessions;
  // Sessions being opened: their initialize is running, and each holds a place in the table.
  size_t opening = 0;
  size_t streams = 0;
  size_t in_flight = 0;
  bool stopping = false;
  bool entered = false;
  bool returned = false;
  std::atomic<bool> cut{false};
  std::unique_ptr<BodyBudget> budget;
  // The server's end of each client connection, by the client's port: the library keeps its
  // sockets to itself, so they are found once per connection among this process's descriptors.
  std::mutex fds_m;
  std::map<int, int> fds;
  // Declared last: its thread ends the idle sessions, so it goes first.
  std::unique_ptr<HangupWatch> watch;

  int connection_fd(int peer_port) {
    if (t_connection && t_connection->peer_port == peer_port) return t_connection->sock;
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
    const size_t connections = limits.connections;
    const std::chrono::milliseconds idle = limits.idle_thread;
    http.new_task_queue = [connections, idle] { return new ConnectionPool(connections, idle); };
    budget = std::make_unique<BodyBudget>(limits.bodies_bytes);
    http.set_tcp_nodelay(true);
    http.set_keep_alive_max_count(100000);
    http.set_payload_max_length(limits.body_bytes);
    http.set_error_handler([this](const httplib::Request&, httplib::Response& res) {
      if (res.status == 413 && res.body.empty()) too_large(res);
      // A request line the library does not read (its method, its version, its spaces): the
      // request never reached the transport, and its connection closes.
      if (res.status == 400 && res.body.empty() && t_connection && !t_connection->routed && t_connection->stream) {
        refuse(res, 400, -32700,
               fmt::format("Bad Request: the request line {} is not one this server reads \u2014 send a method, "
                           "a target and the version HTTP/1.1, one space between each",
                           quoted_start(t_connection->stream->request_line())));
      }
    });
    // Whether the connection is kept after an answer is decided here, once, and the answer says
    // it: an answer after which the connection closes says `Connection: close` and offers no
    // keeping it alive (a refusal that leaves part of its request unread, a request the library
    // did not read, a request that asked for the close or an HTTP/1.0 one that did not ask to be
    // kept, the last request a connection may carry, the answer to a client that has ended its
    // side of the connection); an HTTP/1.0 request kept alive is told so. Nothing pipelined
    // behind a closing answer is read.
    http.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
      Connection* c = t_connection;
      if (!c) return;
      if (c->stream && c->stream->client_done()) c->close_after = true;
      // The library's own close: the connection has carried as many requests as it may.
      if (res.get_header_value("Connection") == "close") c->close_after = true;
      const bool http_1_0 = req.version == "HTTP/1.0";
      if (c->routed && c->stream && !kept_alive(c->stream->raw_connections(), http_1_0)) c->close_after = true;
      res.headers.erase("Connection");
      if (!c->close_after && c->routed) {
        if (http_1_0) res.set_header("Connection", "keep-alive");
        return;
      }
      res.headers.erase("Keep-Alive");
      res.set_header("Connection", "close");
    });
    // A handler that throws may have left part of its request unread: its answer is an internal
    // error, written anew, and its connection closes.
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr thrown) {
      res.headers.clear();
      refuse(res, 500, dorvek::api::rpc::kInternalError,
             fmt::format("Internal Error: the request could not be handled ({}) \u2014 send it again",
                         shown(what_of(thrown))));
      close_after(res);
    });
    http.set_request_read(limits.request_read);
    // Every request is judged on its head before anything of a body is read: its Host and Origin,
    // its path and method; a refused request's body is left unread, and its connection closed.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (t_connection) t_connection->routed = true;
      const bool body = carries_body();
      // A request without a body is read whole: its handling is not bound by the reading deadline.
      if (!body && t_connection) t_connection->free_by.store(-1, std::memory_order_relaxed);
      bool handled = refused(req, res);
      if (!handled && (!endpoint_path(req.path) || (body && req.method != "POST" && req.method != "DELETE"))) {
        // Only the endpoint's handlers read a body.
        res.status = 404;
        handled = true;
      }
      if (!handled) return httplib::Server::HandlerResponse::Unhandled;
      if (body) close_after(res);
      return httplib::Server::HandlerResponse::Handled;
    });
    const std::string path = R"(/mcp(/.*)?)";
    http.Post(path, [this](const httplib::Request& req, httplib::Response& res) {
      if (postable(req, res)) post(req, res, {});
    });
    http.Post(path, [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader&) {
      if (!postable(req, res)) return;
      BodyShare share(*budget);
      BodyBuffer body;
      if (read_body(req, res, share, body)) post(req, res, body.view());
    });
    http.Get(path, [this](const httplib::Request& req, httplib::Response& res) { get(req, res); });
    http.Delete(path, [this](const httplib::Request& req, httplib::Response& res) { del(req, res); });
    http.Delete(path, [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader&) {
      BodyShare share(*budget);
      BodyBuffer body;
      if (read_body(req, res, share, body)) del(req, res);
    });
    watch = std::make_unique<HangupWatch>([this] { return end_idle_sessions(); });
  }

  static bool endpoint_path(const std::string& path) { return path == "/mcp" || path.rfind("/mcp/", 0) == 0; }

  // The connection being served closes once this answer is out.
  static void close_after(httplib::Response& res) {
    res.set_header("Connection", "close");
    if (t_connection) t_connection->close_after = true;
  }

  void too_large(httplib::Response& res) const {
    refuse(res, 413, -32000,
           fmt::format("Payload Too Large: a message is at most {} bytes \u2014 send less in one call", limits.body_bytes));
  }

  // Whether a POST's head lets its body be read: its type JSON, its answer one the client takes;
  // else the refusal written, the body left unread.
  static bool postable(const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Content-Type") &&
        req.get_header_value("Content-Type").find("application/json") == std::string::npos) {
      refuse(res, 415, -32000, "Unsupported Media Type: Content-Type must be application/json");
    } else if (!accepts(req, "application/json") && !accepts(req, "text/event-stream")) {
      refuse(res, 406, -32000, "Not Acceptable: the client must accept application/json or text/event-stream");
    } else {
      return true;
    }
    if (carries_body()) close_after(res);
    return false;
  }

  // Why a body was not read whole.
  enum class BodyFault : uint8_t { none, too_large, busy, cut, long_line, long_trailers, framing, coding };

  // Reads a request's body as it arrives, as its framing says (a Content-Length, or chunked),
  // inflated where it came compressed, counting its bytes up to the body limit and holding them in
  // `share` of the bodies' budget; false with the refusal written, the rest of the body left unread
  // and the connection to close after the answer.
  bool read_body(const httplib::Request& req, httplib::Response& res, BodyShare& share, BodyBuffer& body) {
    const auto refuse_rest = [&](int status, std::string_view message) {
      refuse(res, status, -32000, message);
      close_after(res);
      return false;
    };
    const std::vector<std::string>& framings = raw_codings();
    const std::vector<std::string>& lengths = raw_lengths();
    if (framings.empty() && lengths.empty()) return true;  // no body
    if (!framings.empty() && !lengths.empty()) {
      return refuse_rest(400, "Bad Request: a request carries a Content-Length or a Transfer-Encoding, not both "
                              "\u2014 send one of them");
    }
    if (lengths.size() > 1) {
      return refuse_rest(400, "Bad Request: the request carries more than one Content-Length header");
    }
    const bool chunked = !framings.empty();
    if (chunked) {
      for (const std::string& framing : framings) {
        const bool names = std::all_of(framing.begin(), framing.end(), [](char c) {
          return (c > ' ' && c < 0x7F) || c == ' ' || c == '\t';
        });
        if (!names) {
          return refuse_rest(400, fmt::format("Bad Request: Transfer-Encoding {} names no transfer coding \u2014 send "
                                              "the body chunked, or with a Content-Length",
                                              shown(framing)));
        }
      }
      // The codings are applied in their order: a body whose last one is not chunked has no end
      // that can be found.
      std::string_view last;
      for (const std::string& framing : framings) {
        for (std::string_view rest = framing; !rest.empty();) {
          const size_t comma = std::min(rest.find(','), rest.size());
          if (const std::string_view coding = trimmed(rest.substr(0, comma)); !coding.empty()) last = coding;
          rest.remove_prefix(std::min(comma + 1, rest.size()));
        }
      }
      const std::string& framing = framings.front();
      if (!iequals(last, "chunked")) {
        std::string all;
        for (const std::string& f : framings) all += (all.empty() ? "" : ", ") + f;
        return refuse_rest(400, fmt::format("Bad Request: Transfer-Encoding {} does not end in chunked, so the body's "
                                            "end cannot be found \u2014 send it chunked, or with a Content-Length",
                                            shown(all)));
      }
      if (framings.size() > 1 || !iequals(trimmed(framing), "chunked")) {
        return refuse_rest(501, fmt::format("Not Implemented: a body sent as Transfer-Encoding {} is not read \u2014 "
                                            "send it chunked, or with a Content-Length",
                                            shown(framing)));
      }
    }
    size_t length = 0;
    if (!chunked) {
      const std::string& text = lengths.front();
      if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
        return refuse_rest(400, fmt::format("Bad Request: Content-Length {} is no count of bytes \u2014 send the "
                                            "body's length in bytes",
                                            shown(text)));
      }
      length = std::stoull(text);
      if (length > limits.body_bytes) {
        too_large(res);
        close_after(res);
        return false;
      }
    }
    // The codings read; their names are compared without case.
    std::unique_ptr<httplib::detail::decompressor> inflate;
    std::string coding = "identity";
    if (req.has_header("Content-Encoding")) {
      coding = req.get_header_value("Content-Encoding");
      const std::string_view name = trimmed(coding);
      if (iequals(name, "gzip") || iequals(name, "deflate")) {
        inflate = std::make_unique<httplib::detail::gzip_decompressor>();
      } else if (iequals(name, "br")) {
        inflate = std::make_unique<httplib::detail::brotli_decompressor>();
      }
      if (req.get_header_value_count("Content-Encoding") > 1 || (!inflate && !iequals(name, "identity"))) {
        return refuse_rest(415, fmt::format("Unsupported Media Type: a body sent as Content-Encoding {} is not read "
                                            "\u2014 send it uncompressed, or as gzip, deflate or br",
                                            shown(coding)));
      }
    }
    BodyFault fault = BodyFault::none;
    // A body of known length is held from the start: one the budget cannot hold is refused unread.
    if (!inflate && !chunked && !(share.hold(length) && body.reserve(length))) fault = BodyFault::busy;
    // The budget holds what the body takes up: where it must grow, its room doubles (up to the body
    // limit), and the budget is asked for the new room first.
    const auto keep = [&](const char* data, size_t n) {
      if (n > limits.body_bytes - body.size()) {
        fault = BodyFault::too_large;
        return false;
      }
      if (body.size() + n > body.room()) {
        const size_t room = std::min(limits.body_bytes, std::max({body.size() + n, body.room() * 2, size_t(4096)}));
        if (!share.hold(room) || !body.reserve(room)) {
          fault = BodyFault::busy;
          return false;
        }
      }
      body.append(data, n);
      return true;
    };
    const auto arrived = [&](const char* data, size_t n) {
      if (!inflate) return keep(data, n);
      if (inflate->decompress(data, n, keep)) return true;
      if (fault == BodyFault::none) fault = BodyFault::coding;
      return false;
    };
    DORVEK_ASSERT(t_connection && t_connection->stream, "a body is read on its connection's thread");
    ConnectionStream& strm = *t_connection->stream;
    if (fault == BodyFault::none &&
        (chunked ? read_chunked(strm, arrived, fault) : read_length(strm, length, arrived, fault))) {
      if (t_connection) t_connection->free_by.store(-1, std::memory_order_relaxed);
      return true;
    }
    switch (fault) {
      case BodyFault::too_large:
        too_large(res);
        close_after(res);
        return false;
      case BodyFault::busy:
        busy(res, fmt::format("Service Unavailable: the bodies being read at once hold the {} bytes this server keeps "
                              "for them \u2014 send the message again shortly",
                              limits.bodies_bytes));
        return false;
      case BodyFault::long_line:
        return refuse_rest(400, fmt::format("Bad Request: a chunk-size line is longer than {} bytes \u2014 send the "
                                            "body in chunks as HTTP/1.1 frames them",
                                            kMaxLine));
      case BodyFault::long_trailers:
        return refuse_rest(431, fmt::format("Request Header Fields Too Large: a trailer line is at most {} bytes and "
                                            "the trailers at most {} \u2014 send shorter trailers",
                                            kMaxLine, kMaxHead));
      case BodyFault::framing:
        return refuse_rest(400, "Bad Request: the body is not chunk-encoded as its Transfer-Encoding says \u2014 send "
                                "it in chunks as HTTP/1.1 frames them, or with a Content-Length");
      case BodyFault::coding:
        return refuse_rest(400, fmt::format("Bad Request: the body is not {} data as its Content-Encoding says \u2014 "
                                            "send it as it says, or uncompressed",
                                            shown(trimmed(coding))));
      default:
        break;
    }
    if (t_connection->expired) {
      return refuse_rest(408, fmt::format("Request Timeout: the request did not arrive whole within {} ms \u2014 "
                                          "send it at once",
                                          limits.request_read.count()));
    }
    return refuse_rest(400, "Bad Request: the body could not be read whole \u2014 send the message again");
  }

  // Reads `length` bytes of body into `arrived`.
  template <typename Arrived>
  static bool read_length(ConnectionStream& strm, size_t length, const Arrived& arrived, BodyFault& fault) {
    char buf[16384];
    while (length > 0) {
      const ssize_t n = strm.read(buf, std::min(length, sizeof buf));
      if (n <= 0) {
        fault = BodyFault::cut;
        return false;
      }
      if (!arrived(buf, size_t(n))) return false;
      length -= size_t(n);
    }
    return true;
  }

  // Reads a chunked body into `arrived`: chunks up to the last one, then its trailers, which are
  // read and dropped. The chunks sent are at most the body limit together.
  template <typename Arrived>
  bool read_chunked(ConnectionStream& strm, const Arrived& arrived, BodyFault& fault) const {
    std::string line;
    size_t sent = 0;
    const auto line_read = [&](BodyFault too_long) {
      switch (strm.read_line(line, kMaxLine)) {
        case ConnectionStream::Line::read:
          return true;
        case ConnectionStream::Line::too_long:
          fault = too_long;
          return false;
        case ConnectionStream::Line::failed:
          break;
      }
      fault = BodyFault::cut;
      return false;
    };
    const auto ends_line = [&] { return line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0; };
    for (;;) {
      if (!line_read(BodyFault::long_line)) return false;
      // The size in hex, then an extension or white space before the line's end.
      size_t digits = 0;
      uint64_t size = 0;
      while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])) && digits < 16) {
        const char d = line[digits++];
        size = size * 16 + uint64_t(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
      }
      if (digits == 0 || !ends_line() || std::string_view(";\t \r").find(line[digits]) == std::string_view::npos) {
        fault = BodyFault::framing;
        return false;
      }
      if (size == 0) break;
      if (size > limits.body_bytes - sent) {
        fault = BodyFault::too_large;
        return false;
      }
      sent += size;
      if (!read_length(strm, size, arrived, fault)) return false;
      if (!line_read(BodyFault::framing)) return false;
      if (line != "\r\n") {
        fault = BodyFault::framing;
        return false;
      }
    }
    size_t trailers = 0;
    for (;;) {
      if (!line_read(BodyFault::long_trailers)) return false;
      if (line == "\r\n") return true;
      trailers += line.size();
      if (trailers > kMaxHead || !ends_line()) {
        fault = trailers > kMaxHead ? BodyFault::long_trailers : BodyFault::framing;
        return false;
      }
    }
  }

  // Answers 403 to a request whose Host is not this server's loopback address, or that comes from a
  // page of another origin (a web page in the user's browser must not reach the patch), an Origin
  // present and empty among them; 400 to one that names its host or its origin twice, which the
  // check could not judge, or whose Host is no host. Both are judged on the bytes that came: the
  // library decodes percent escapes in the values it gives, and gives none for a line left empty.
  bool refused(const httplib::Request&, httplib::Response& res) const {
    DORVEK_ASSERT(t_connection && t_connection->stream, "a request is handled on its connection's thread");
    const ConnectionStream& head = *t_connection->stream;
    if (head.raw_hosts().size() > 1) {
      res.status = 400;
      res.set_content("Bad Request: the request carries more than one Host header", "text/plain");
      return true;
    }
    if (head.raw_origins().size() > 1) {
      res.status = 400;
      res.set_content("Bad Request: the request carries more than one Origin header", "text/plain");
      return true;
    }
    // A target in absolute form names the server itself, and its Host is not read.
    if (t_connection->target_authority) {
      if (!loopback_host(*t_connection->target_authority, port)) {
        res.status = 403;
        res.set_content("Forbidden: the request target does not name this server's loopback address", "text/plain");
        return true;
      }
    } else if (!head.raw_hosts().empty() && !host_and_port(head.raw_hosts().front())) {
      res.status = 400;
      res.set_content(fmt::format("Bad Request: the Host header \"{}\" is no host and port \u2014 send Host: "
                                  "127.0.0.1:{}",
                                  shown(head.raw_hosts().front(), true), port),
                      "text/plain");
      return true;
    } else if (head.raw_hosts().empty() || !loopback_host(head.raw_hosts().front(), port)) {
      res.status = 403;
      res.set_content("Forbidden: the Host header does not name this server's loopback address", "text/plain");
      return true;
    }
    if (!head.raw_origins().empty() && !loopback_origin(head.raw_origins().front(), port)) {
      res.status = 403;
      res.set_content("Forbidden: the Origin is not a page of this machine's loopback address", "text/plain");
      return true;
    }
    return false;
  }

  // The framing of the request's body as the client wrote it (the library's header values are
  // percent-decoded): the values of its Content-Length and Transfer-Encoding lines.
  static const std::vector<std::string>& raw_lengths() {
    DORVEK_ASSERT(t_connection && t_connection->stream, "a request is handled on its connection's thread");
    return t_connection->stream->raw_lengths();
  }
  static const std::vector<std::string>& raw_codings() {
    DORVEK_ASSERT(t_connection && t_connection->stream, "a request is handled on its connection's thread");
    return t_connection->stream->raw_codings();
  }

  static bool carries_body() {
    if (!raw_codings().empty()) return true;
    return !raw_lengths().empty() && raw_lengths().front() != "0";
  }

  static void refuse(httplib::Response& res, int status, int code, std::string_view message,
                     const nlohmann::json& id = nullptr) {
    res.status = status;
    res.set_content(rpc_error_body(code, message, id), "application/json");
  }
  // Refused for load: the client may try again later, on a new connection (this one is closed, so
  // that a client holding it open keeps no thread of the server). No Retry-After: when a session
  // or a stream is given up is the clients' choice, which the server cannot foretell.
  static void busy(httplib::Response& res, std::string_view message, const nlohmann::json& id = nullptr) {
    refuse(res, 503, -32000, message, id);
    close_after(res);
  }

  // The session the request names, taken for the request's use (`release` gives it back), or the
  // refusal already written (under the id of the request it refuses, where it has one).
  std::shared_ptr<Session> session_of(const httplib::Request& req, httplib::Response& res,
                                      const nlohmann::json& id = nullptr) {
    if (!req.has_header(kSessionHeader)) {
      refuse(res, 400, -32000, "Bad Request: Mcp-Session-Id header is required", id);
      return nullptr;
    }
    std::shared_ptr<Session> s;
    {
      std::lock_guard lk(m);
      if (auto it = sessions.find(req.get_header_value(kSessionHeader)); it != sessions.end()) {
        s = it->second;
        ++s->busy;
      }
    }
    if (!s) {
      refuse(res, 404, -32001, "Session not found", id);
      return nullptr;
    }
    return s;
  }
  void release(Session& s) {
    std::lock_guard lk(m);
    --s.busy;
    s.last_used = now_ns();
  }
  struct Release {
    Impl* i;
    std::shared_ptr<Session> s;
    ~Release() {
      if (s) i->release(*s);
    }
  };

  // Ends the sessions that nothing has used for the idle time; how long until the next may be due.
  std::chrono::milliseconds end_idle_sessions() {
    const int64_t idle_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(limits.idle_session).count();
    const int64_t now = now_ns();
    int64_t next = -1;
    std::vector<std::shared_ptr<Session>> ended;
    {
      std::lock_guard lk(m);
      for (auto it = sessions.begin(); it != sessions.end();) {
        Session& s = *it->second;
        if (s.busy == 0 && now - s.last_used >= idle_ns) {
          ended.push_back(std::move(it->second));
          it = sessions.erase(it);
          continue;
        }
        // A session in use is looked at again an idle time from now.
        const int64_t due = s.busy == 0 ? s.last_used + idle_ns - now : idle_ns;
        if (next < 0 || due < next) next = due;
        ++it;
      }
    }
    for (auto& s : ended) s->end();
    if (next < 0) return std::chrono::milliseconds(-1);
    return std::chrono::milliseconds(next / 1'000'000 + 1);
  }

  bool version_spoken(const httplib::Request& req, httplib::Response& res, const nlohmann::json& id = nullptr) {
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
    refuse(res, 400, -32000,
           fmt::format("Bad Request: Unsupported protocol version: {} (supported versions: {})", shown(v), known), id);
    // Whatever follows on the connection comes from a client that speaks no version this server does.
    close_after(res);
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

  // What came of one message handed to its session.
  struct Ran {
    enum class Outcome : uint8_t {
      answered,  // `reply` is its answer (none for a notification)
      unrun,     // the session had ended: nothing ran
      gone,      // the connection was reset, or cut as the server stops: no one is there to answer
      failed,    // its handling threw (`what` says what)
    };
    Outcome outcome = Outcome::answered;
    std::optional<std::string> reply;
    std::string what;

    // The answer a request gets in a batch or alone, under its id: its reply; where it had none,
    // nothing (a client's answer that names a method the session did not read as one).
    std::optional<std::string> answer(const nlohmann::json& id) const {
      if (outcome == Outcome::failed) return rpc_error_body(dorvek::api::rpc::kInternalError, internal_error(what), id);
      return reply;
    }
  };

  // Handles one message of a session; waits for its answer while the call is wanted: until it
  // comes, or the client is gone (its connection reset or failed, or the server stopping). A
  // cancellation, or the session's end, abandons the call, which then answers as it finished: its
  // own outcome where it was running, else that it was abandoned before it ran. A client that has
  // only ended its side of the connection (a half-close: no more requests) still gets its answer.
  Ran run(const std::shared_ptr<Session>& s, nlohmann::json message, const std::string& call_key,
          const httplib::Request& req) {
    auto abandon = std::make_shared<Abandon>();
    if (!call_key.empty()) {
      std::lock_guard lk(s->m);
      if (s->ended) return {Ran::Outcome::unrun, std::nullopt};
      s->calls[call_key] = abandon;
    }
    auto pending = std::make_shared<Pending>();
    asio::co_spawn(executor, handle_one(s->server, std::move(message), abandon),
                   [pending](std::exception_ptr failed, std::optional<std::string> reply) {
                     {
                       std::lock_guard lk(pending->m);
                       pending->reply = std::move(reply);
                       pending->failed = std::move(failed);
                       pending->done = true;
                     }
                     pending->cv.notify_all();
                   });
    std::optional<std::string> out;
    std::exception_ptr failed;
    bool answered = false;
    uint64_t watched = 0;
    {
      std::unique_lock lk(pending->m);
      // Most calls answer at once; only one that takes longer has its connection watched.
      if (!pending->cv.wait_for(lk, kQuickCall, [&] { return pending->done; })) {
        lk.unlock();
        watched = watch->watch(connection_fd(req.remote_port), HangupWatch::Hangup::gone, [pending] {
          {
            std::lock_guard lk(pending->m);
            pending->gone = true;
          }
          pending->cv.notify_all();
        });
        lk.lock();
        pending->cv.wait(lk, [&] { return pending->done || pending->gone; });
      }
      answered = pending->done;
      if (answered) out = std::move(pending->reply);
      if (answered) failed = pending->failed;
    }
    if (watched != 0) watch->unwatch(watched);
    if (!answered) abandon->fire();
    abandon->settle();
    if (!call_key.empty()) {
      std::lock_guard lk(s->m);
      if (auto it = s->calls.find(call_key); it != s->calls.end() && it->second == abandon) s->calls.erase(it);
    }
    if (!answered) return {Ran::Outcome::gone, std::nullopt};
    if (failed) return {Ran::Outcome::failed, std::nullopt, what_of(failed)};
    return {Ran::Outcome::answered, std::move(out)};
  }

  // The client of the connection being served is gone: nothing is answered (a call it left may
  // have run), and the connection closes.
  static void drop_connection() {
    if (!t_connection) return;
    t_connection->close_after = true;
    ::shutdown(t_connection->sock, SHUT_RDWR);
  }

  // Fires the call a client's "notifications/cancelled" names.
  static void cancel_named(Session& s, const nlohmann::json& msg) {
    const auto method = msg.find("method");
    if (method == msg.end() || !method->is_string() ||
        method->get_ref<const std::string&>() != "notifications/cancelled") {
      return;
    }
    const auto params = msg.find("params");
    if (params == msg.end() || !params->is_object()) return;
    const auto r = params->find("requestId");
    if (r == params->end()) return;
    std::shared_ptr<Abandon> a;
    {
      std::lock_guard lk(s.m);
      if (auto it = s.calls.find(r->dump()); it != s.calls.end()) a = it->second;
    }
    if (a) a->fire();
  }

  static bool is_request(const nlohmann::json& msg) { return msg.contains("id") && msg.contains("method"); }
  // A message without a method that is no client's answer either (an id with a result or an error).
  static bool lacks_method(const nlohmann::json& msg) {
    const auto method = msg.find("method");
    if (method != msg.end() && method->is_string()) return false;
    return !(msg.contains("id") && (msg.contains("result") || msg.contains("error")));
  }
  static constexpr std::string_view kNoMethod = "invalid request: no method";

  // Writes the answer as JSON, or as one event for a client that takes only event streams. The
  // answer becomes the body as it is: a large one (a scene list, a listen's audio) is not copied
  // again on its way out.
  static void answer(const httplib::Request& req, httplib::Response& res, std::string reply) {
    if (accepts(req, "application/json")) {
      res.body = std::move(reply);
      res.set_header("Content-Type", "application/json");
    } else {
      constexpr std::string_view head = "event: message\ndata: ";
      res.body.reserve(head.size() + reply.size() + 2);
      res.body += head;
      res.body += reply;
      res.body += "\n\n";
      res.set_header("Cache-Control", "no-cache");
      res.set_header("Content-Type", "text/event-stream");
    }
  }

  void post(const httplib::Request& req, httplib::Response& res, std::string_view body) {
    if (!enter()) {
      refuse(res, 503, -32000, "Service Unavailable: the server is stopping");
      return;
    }
    struct Leave {
      Impl* i;
      ~Leave() { i->leave(); }
    } leave_on_exit{this};

    // A batch past the bound is refused before it is read: its values could take far more memory
    // than its text.
    if (dorvek::api::json_shape(body, {.elements = limits.batch_messages}).too_many_elements) {
      refuse(res, 400, dorvek::api::rpc::kInvalidRequest,
             fmt::format("invalid request: a batch holds at most {} messages \u2014 send the rest in another request",
                         limits.batch_messages));
      return;
    }
    // The body is read once, here; the session's server takes the value read.
    auto read = dorvek::api::read_message(body);
    if (!read) {
      refuse(res, 400, read.error().code, read.error().message);
      return;
    }
    nlohmann::json msg = std::move(*read);
    if (msg.is_array()) {
      post_batch(req, res, std::move(msg));
      return;
    }
    if (const auto fault = dorvek::api::envelope_fault(msg)) {
      refuse(res, 400, fault->code, fault->message, reply_id(msg));
      return;
    }
    if (lacks_method(msg)) {
      refuse(res, 400, dorvek::api::rpc::kInvalidRequest, kNoMethod, reply_id(msg));
      return;
    }
    const bool request = is_request(msg);
    const auto method = msg.find("method");
    const bool initialize = request && method->is_string() && method->get_ref<const std::string&>() == "initialize";
    // Every answer to a request carries its id, refusals too.
    const nlohmann::json id = reply_id(msg);

    std::shared_ptr<Session> s;
    bool opened = false;
    // The place a new session holds in the table while its initialize runs, given back unless
    // the session takes it.
    struct Place {
      Impl* i = nullptr;
      ~Place() {
        if (!i) return;
        std::lock_guard lk(i->m);
        --i->opening;
      }
    } place;
    if (initialize && !req.has_header(kSessionHeader)) {
      std::shared_ptr<Session> evicted;
      {
        std::lock_guard lk(m);
        if (sessions.size() + opening >= limits.sessions) {
          // A full table makes room: the session idle the longest ends (its client is answered
          // 404 and opens a new one), where it has been idle for the eviction floor; a client
          // pausing between its calls keeps its session however fast others open theirs.
          const int64_t idle_before = now_ns() - std::chrono::nanoseconds(limits.evict_idle).count();
          auto oldest = sessions.end();
          for (auto it = sessions.begin(); it != sessions.end(); ++it) {
            if (it->second->busy == 0 && it->second->last_used <= idle_before &&
                (oldest == sessions.end() || it->second->last_used < oldest->second->last_used)) {
              oldest = it;
            }
          }
          if (oldest == sessions.end()) {
            busy(res, fmt::format("Service Unavailable: {} sessions are open and in use or used in the last {:g} s, "
                                  "the most this server keeps \u2014 try again once one of them has been idle that long",
                                  limits.sessions, double(limits.evict_idle.count()) / 1000.0),
                 id);
            return;
          }
          evicted = std::move(oldest->second);
          sessions.erase(oldest);
        }
        ++opening;
        place.i = this;
      }
      if (evicted) evicted->end();
      s = std::make_shared<Session>();
      s->id = new_session_id();
      s->peer = std::make_shared<HttpPeer>();
      s->server = make(s->peer);
      opened = true;
    } else {
      s = session_of(req, res, id);
      if (!s) return;
    }
    Release release_on_exit{this, opened ? nullptr : s};
    if (!opened && !version_spoken(req, res, id)) return;

    if (!request) {
      // A notification or a client's answer: taken, never answered.
      cancel_named(*s, msg);
      (void)run(s, std::move(msg), "", req);
      res.status = 202;
      return;
    }

    const std::string key = msg["id"].dump();
    const Ran ran = run(s, std::move(msg), key, req);
    if (ran.outcome == Ran::Outcome::unrun) {
      refuse(res, 404, -32001, "Session not found", id);
      return;
    }
    if (ran.outcome == Ran::Outcome::gone) {
      drop_connection();
      return;
    }
    std::optional<std::string> reply = ran.answer(id);
    if (!reply) {
      res.status = 202;
      return;
    }
    if (opened) {
      std::lock_guard lk(m);
      if (stopping) {
        s->end();
        refuse(res, 503, -32000, "Service Unavailable: the server is stopping", id);
        return;
      }
      s->last_used = now_ns();
      sessions.emplace(s->id, s);
      --opening;
      place.i = nullptr;
    }
    if (opened) {
      res.set_header(kSessionHeader, s->id);
      watch->wake();  // the idle clock of a new session
    }
    answer(req, res, std::move(*reply));
  }

  // A batch of messages, where the session's protocol version has them: each handled in turn, the
  // answers to its requests sent back together in one array (202 when it held none). The answers
  // are written into the body as they are made; once they pass the batch's budget, the requests
  // left are not run, each answered with an error that says so.
  void post_batch(const httplib::Request& req, httplib::Response& res, nlohmann::json batch) {
    if (batch.empty()) {
      refuse(res, 400, dorvek::api::rpc::kInvalidRequest, "invalid request: a batch holds at least one message");
      return;
    }
    std::shared_ptr<Session> s = session_of(req, res);
    if (!s) return;
    Release release_on_exit{this, s};
    if (!version_spoken(req, res)) return;
    const std::string version = s->server->protocol_version();
    if (!dorvek::api::batches_allowed(version)) {
      refuse(res, 400, dorvek::api::rpc::kInvalidRequest,
             fmt::format("invalid request: the session speaks protocol version {}, which has no batches \u2014 send "
                         "one message a request",
                         version));
      return;
    }
    const bool as_event = !accepts(req, "application/json");
    auto out = std::make_shared<BodyBuffer>();
    // False where the system has no memory to give.
    const auto put = [&out](std::string_view bytes) {
      if (out->size() + bytes.size() > out->room() &&
          !out->reserve(std::max(out->size() + bytes.size(), out->room() * 2))) {
        return false;
      }
      out->append(bytes.data(), bytes.size());
      return true;
    };
    bool held = put(as_event ? "event: message\ndata: [" : "[");
    const size_t start = out->size();
    size_t answers = 0;
    const auto add = [&](std::string_view reply) {
      held = held && (answers++ == 0 || put(",")) && put(reply);
    };
    const std::string unrun = fmt::format("not run: the answers before it in this batch passed the {} bytes one "
                                          "batch's answers may hold \u2014 send it again in another request",
                                          limits.batch_reply_bytes);
    for (nlohmann::json& msg : batch) {
      if (auto fault = dorvek::api::envelope_fault(msg)) {
        add(rpc_error_body(fault->code, fault->message, reply_id(msg)));
        continue;
      }
      if (lacks_method(msg)) {
        add(rpc_error_body(dorvek::api::rpc::kInvalidRequest, kNoMethod, reply_id(msg)));
        continue;
      }
      if (!is_request(msg)) {
        // A notification holds no answer: it is taken, budget or not.
        cancel_named(*s, msg);
        (void)run(s, std::move(msg), "", req);
        continue;
      }
      const auto method = msg.find("method");
      if (method->is_string() && method->get_ref<const std::string&>() == "initialize") {
        add(rpc_error_body(dorvek::api::rpc::kInvalidRequest,
                           "invalid request: initialize is sent alone, never in a batch", reply_id(msg)));
        continue;
      }
      if (!held) continue;  // refused whole below
      if (out->size() - start > limits.batch_reply_bytes) {
        add(rpc_error_body(-32000, unrun, reply_id(msg)));
        continue;
      }
      const std::string key = msg["id"].dump();
      const nlohmann::json id = reply_id(msg);
      const Ran ran = run(s, std::move(msg), key, req);
      if (ran.outcome == Ran::Outcome::gone) {
        // The requests left are not run: no one would hear of them.
        drop_connection();
        return;
      }
      if (ran.outcome == Ran::Outcome::unrun) {
        add(rpc_error_body(-32001, "Session not found", id));
        continue;
      }
      if (const std::optional<std::string> reply = ran.answer(id)) add(*reply);
    }
    if (answers == 0) {
      res.status = 202;
      return;
    }
    held = held && put(as_event ? "]\n\n" : "]");
    if (!held) {
      refuse(res, 503, -32000, "Service Unavailable: the system had no memory for the batch's answers \u2014 send "
                               "fewer messages in one request");
      return;
    }
    if (as_event) res.set_header("Cache-Control", "no-cache");
    const size_t length = out->size();
    res.set_content_provider(length, as_event ? "text/event-stream" : "application/json",
                             [out](size_t offset, size_t, httplib::DataSink& sink) {
                               return sink.write(out->view().data() + offset, out->size() - offset);
                             });
  }

  void get(const httplib::Request& req, httplib::Response& res) {
    if (!req.has_header("Accept") || req.get_header_value("Accept").find("text/event-stream") == std::string::npos) {
      refuse(res, 406, -32000, "Not Acceptable: the client must accept text/event-stream");
      return;
    }
    std::shared_ptr<Session> s = session_of(req, res);
    if (!s) return;
    Release release_on_exit{this, s};
    if (!version_spoken(req, res)) return;
    {
      std::lock_guard lk(m);
      if (streams >= limits.streams) {
        busy(res, fmt::format("Service Unavailable: {} event streams are open, the most this server serves \u2014 "
                              "calls are still answered; open the stream again later",
                              limits.streams));
        return;
      }
      ++streams;
    }
    if (!s->peer->open_stream()) {
      std::lock_guard lk(m);
      --streams;
      refuse(res, 409, -32000, "Conflict: only one event stream is allowed per session");
      return;
    }
    // The stream keeps the session in use until it ends.
    {
      std::lock_guard lk(m);
      ++s->busy;
    }
    std::shared_ptr<HttpPeer> peer = s->peer;
    // A stream has no end of its own: a client that has ended its side of the connection ends it.
    const uint64_t watched =
        watch->watch(connection_fd(req.remote_port), HangupWatch::Hangup::ended, [peer] { peer->cut_stream(); });
    res.set_header("Cache-Control", "no-cache");
    auto next_event = [peer](size_t, httplib::DataSink& sink) {
      std::string message;
      switch (peer->next(message)) {
        case HttpPeer::Next::ended:
          sink.done();
          return true;
        case HttpPeer::Next::cut:
          return false;
        case HttpPeer::Next::message: {
          const std::string event = "event: message\ndata: " + message + "\n\n";
          return sink.write(event.data(), event.size());
        }
      }
      return false;
    };
    auto ended = [this, s, watched](bool) {
      watch->unwatch(watched);
      s->peer->close_stream();
      std::lock_guard lk(m);
      --streams;
      --s->busy;
      s->last_used = now_ns();
    };
    // HTTP/1.0 has no chunked coding: there the events are written as they come, and the stream's
    // end is the connection's.
    if (req.version == "HTTP/1.0") {
      res.set_content_provider("text/event-stream", std::move(next_event), std::move(ended));
    } else {
      res.set_chunked_content_provider("text/event-stream", std::move(next_event), std::move(ended));
    }
  }

  void del(const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<Session> s = session_of(req, res);
    if (!s) return;
    Release release_on_exit{this, s};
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
                                                                                   asio::any_io_executor executor,
                                                                                   TransportLimits limits) {
  auto impl = std::make_unique<Impl>();
  impl->limits = limits;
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
  // The library listens with a backlog of 5: a burst of clients connecting at once would have its
  // connections dropped and retried a second or more later, before the server could answer them.
  for (int fd : listening_sockets(impl->port)) ::listen(fd, SOMAXCONN);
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
  if (i.watch) i.watch->fire_all();
  i.end_sessions();
  for (int fd : server_connections(i.port)) ::shutdown(fd, SHUT_RDWR);
}

size_t HttpTransport::sessions() const {
  std::lock_guard lk(impl_->m);
  return impl_->sessions.size();
}

}  // namespace vesk::mcp
