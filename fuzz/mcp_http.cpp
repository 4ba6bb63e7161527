// Sends fuzzed bytes to the MCP endpoint over the loopback, as one connection's requests, and checks
// what any answer must be: each starts with "HTTP/1.1 " and a three-digit status, carries no
// EXCEPTION_WHAT header and no server error but 503 (load) and 501 (a transfer coding not read), and
// a 4xx or 501 answer in JSON holds a JSON-RPC error; an answer saying `Connection: close` offers no
// Keep-Alive and is the last. Judged on the bytes of the first request's head as they were sent:
//   - a head longer than 64 KiB (its blank line included) is refused (4xx, or 503 for load), and
//     nothing after it is answered;
//   - a request that is served (2xx) named this server in its one Host (or its target in absolute
//     form) and, where it had an Origin, in its one Origin, as written: 127.0.0.1, localhost or
//     [::1] with the port, no percent escape decoded, no empty value;
//   - a request whose Connection lines name "close" among their comma-separated options (in any
//     case), and an HTTP/1.0 request that names no "keep-alive" there, is answered with
//     `Connection: close`, and nothing after it is answered;
//   - the answer to an HTTP/1.0 request says `Connection: close` or `Connection: keep-alive`, and
//     is not chunked.
// After the input the server still answers a ping on a new connection. The same bytes are read as a
// message by `read_message`, which gives a value or a -32700 / -32600 error and never throws.
//
// The server runs once, over a headless host's patch in a directory of its own, with a session open
// (protocol 2025-03-26, which allows batches). The input's first byte says how it is sent:
//   'B'  a POST head of that session, with the rest's Content-Length, and the rest as the body;
//   'H'  a POST head of that session without its end, and the rest after it (more headers, a body);
//   else the input whole.
// In what is sent, "{PORT}" stands for the server's port, "{SESSION}" for the session's id and
// "{PAD}" for 1,024 bytes of header lines (16 lines "X-Pad: ppp…"), so that a head can pass its
// limit in a short input. The client half-closes after writing (no more requests: each one sent is
// still answered), and reads until the server closes (or a few seconds pass).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dorvek_api/mcp/server.hpp"
#include "vesk_agent/headless.hpp"
#include "vesk_mcp/server/server.hpp"
#include "vesk_mcp/tools/shared_grid.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

[[noreturn]] void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "mcp_http: %s\n%.*s\n", what, int(std::min<size_t>(detail.size(), 4096)), detail.data());
  std::abort();
}

// What came back on one connection, and whether the server closed it.
struct Exchange {
  std::string got;
  bool closed = false;
  int error = 0;  // the errno of a failed read
  std::chrono::milliseconds took{};
};

// Writes `sent` on a new connection and reads until the server closes it or `limit` passes; the
// client half-closes after writing where it is asked to (its calls are answered all the same).
Exchange converse(uint16_t port, std::string_view sent, std::chrono::milliseconds limit, bool half_close = true) {
  Exchange e;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) broken("no socket", "");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // Interrupted, the connection goes on being made: it is made once the socket is writable.
    int failure = errno;
    if (failure == EINTR) {
      pollfd p{fd, POLLOUT, 0};
      while (::poll(&p, 1, 10'000) < 0 && errno == EINTR) {
      }
      socklen_t size = sizeof failure;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size);
    }
    if (failure != 0) broken("the server takes no connection", std::strerror(failure));
  }
  // The server may answer and close before it has read everything: a refused write ends the writing.
  for (size_t at = 0; at < sent.size();) {
    const ssize_t n = ::send(fd, sent.data() + at, sent.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += size_t(n);
  }
  if (half_close) ::shutdown(fd, SHUT_WR);
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // libFuzzer's alarm, which watches for slow inputs, interrupts the waits now and then.
    const int ready = ::poll(&p, 1, int(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buf[16384];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      e.closed = true;
      if (n < 0) e.error = errno;
      break;
    }
    e.got.append(buf, size_t(n));
  }
  e.took = std::chrono::duration_cast<std::chrono::milliseconds>(limit - (end - std::chrono::steady_clock::now()));
  ::close(fd);
  return e;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct Answer {
  int status = 0;
  std::string content_type;
  std::string body;
  bool says_close = false;       // Connection: close
  bool says_keep_alive = false;  // Connection: keep-alive
  bool offers_keep_alive = false;  // a Keep-Alive header
  bool chunked = false;            // Transfer-Encoding: chunked
};

// The longest head the endpoint reads, its blank line included.
constexpr size_t kMaxHead = 65536;

// The first request's head in what was sent, read from its bytes: its lines ended by CRLF up to the
// blank line (or all that was sent, where none came).
struct FirstHead {
  size_t bytes = 0;
  std::string_view request_line;
  std::vector<std::string_view> hosts, origins, connection;  // the values, white space around them trimmed
};

FirstHead first_head(std::string_view sent) {
  FirstHead h;
  const size_t end = sent.find("\r\n\r\n");
  h.bytes = end == std::string_view::npos ? sent.size() : end + 4;
  const std::string_view head = sent.substr(0, end == std::string_view::npos ? sent.size() : end + 2);
  size_t eol = head.find("\r\n");
  h.request_line = head.substr(0, eol);
  for (size_t at = eol == std::string_view::npos ? head.size() : eol + 2; at < head.size();) {
    eol = head.find("\r\n", at);
    const std::string_view line = head.substr(at, eol == std::string_view::npos ? std::string_view::npos : eol - at);
    at = eol == std::string_view::npos ? head.size() : eol + 2;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (iequals(name, "Host")) h.hosts.push_back(value);
    if (iequals(name, "Origin")) h.origins.push_back(value);
    if (iequals(name, "Connection")) h.connection.push_back(value);
  }
  return h;
}

// Whether `option` is among the comma-separated options of the Connection values, in any case.
bool names_option(const std::vector<std::string_view>& values, std::string_view option) {
  for (std::string_view v : values) {
    for (size_t at = 0; at <= v.size();) {
      const size_t comma = std::min(v.find(',', at), v.size());
      if (iequals(trimmed(v.substr(at, comma - at)), option)) return true;
      at = comma + 1;
    }
  }
  return false;
}

// Whether `authority` names this server, as written: 127.0.0.1, localhost (in any case) or [::1],
// then a colon and the port in digits (none: the scheme's `default_port`).
bool names_server(std::string_view authority, uint16_t port, int default_port) {
  std::string_view name = authority;
  int p = default_port;
  if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos && authority.back() != ']') {
    name = authority.substr(0, colon);
    const std::string_view digits = authority.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return false;
    p = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      p = p * 10 + (c - '0');
    }
  }
  return (name == "127.0.0.1" || iequals(name, "localhost") || name == "[::1]") && p == port;
}

bool loopback_origin(std::string_view origin, uint16_t port) {
  int default_port = 0;
  if (origin.substr(0, 7) == "http://") {
    origin.remove_prefix(7);
    default_port = 80;
  } else if (origin.substr(0, 8) == "https://") {
    origin.remove_prefix(8);
    default_port = 443;
  } else {
    return false;
  }
  if (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return names_server(origin, port, default_port);
}

// The rules on the first request, over the final answers (1xx aside) that came back, in order.
void judge_first(const Exchange& e, std::string_view sent, const std::vector<Answer>& finals, uint16_t port) {
  if (sent.empty() || finals.empty()) return;
  const FirstHead h = first_head(sent);
  const Answer& a = finals.front();
  const std::string_view got = e.got;
  if (h.bytes > kMaxHead) {
    if (a.status < 400 || (a.status >= 500 && a.status != 503)) broken("a head past its limit is served", got);
    if (finals.size() > 1) broken("a request behind a head past its limit is answered", got);
  }
  if (a.status >= 200 && a.status < 300) {
    const size_t space = h.request_line.find(' ');
    const std::string_view target =
        space == std::string_view::npos ? std::string_view() : h.request_line.substr(space + 1);
    if (h.hosts.size() > 1) broken("a request with two Host lines is served", got);
    if (target.size() >= 7 && iequals(target.substr(0, 7), "http://")) {
      const std::string_view rest = target.substr(7);
      if (!names_server(rest.substr(0, std::min(rest.find_first_of("/? "), rest.size())), port, 80))
        broken("a request whose target names another server is served", got);
    } else if (h.hosts.empty() || !names_server(h.hosts.front(), port, 80)) {
      broken("a request whose Host, as written, does not name this server is served", got);
    }
    if (h.origins.size() > 1) broken("a request with two Origin lines is served", got);
    if (!h.origins.empty() && !loopback_origin(h.origins.front(), port))
      broken("a request whose Origin, as written, is not this server's is served", got);
  }
  const bool http_1_0 = h.request_line.size() >= 9 && h.request_line.substr(h.request_line.size() - 9) == " HTTP/1.0";
  const bool close = names_option(h.connection, "close") || (http_1_0 && !names_option(h.connection, "keep-alive"));
  if (close) {
    if (!a.says_close) broken("a request that closes its connection is not answered Connection: close", got);
    if (finals.size() > 1) broken("a request behind one that closes its connection is answered", got);
  }
  if (http_1_0 && !a.says_close && !a.says_keep_alive)
    broken("the answer to an HTTP/1.0 request does not say whether the connection is kept", got);
  if (http_1_0 && a.chunked) broken("the answer to an HTTP/1.0 request is chunked", got);
}

// A 4xx answer in JSON holds a JSON-RPC error: an object with an "error" object, or a batch of them.
bool rpc_error(const json& body) {
  const auto one = [](const json& m) { return m.is_object() && m.contains("error") && m["error"].is_object(); };
  if (one(body)) return true;
  if (!body.is_array() || body.empty()) return false;
  for (const json& m : body) {
    if (!one(m)) return false;
  }
  return true;
}

// Reads the answers in `got` one after another and checks each, then the rules on the first request
// (`judge_first`); the first answer's status and body where `first` is given. An answer cut short is
// where the reading stopped (a stream still open).
void read_answers(const Exchange& e, std::string_view sent, std::vector<Answer>& finals);

void check_answers(const Exchange& e, std::string_view sent, uint16_t port, Answer* first = nullptr) {
  std::vector<Answer> finals;
  read_answers(e, sent, finals);
  for (size_t i = 0; i + 1 < finals.size(); ++i) {
    if (finals[i].says_close) broken("an answer follows one that said Connection: close", e.got);
  }
  judge_first(e, sent, finals, port);
  if (first && !finals.empty()) *first = finals.front();
}

void read_answers(const Exchange& e, std::string_view sent, std::vector<Answer>& finals) {
  const std::string_view got = e.got;
  size_t at = 0;
  while (at < got.size()) {
    const std::string_view rest = got.substr(at);
    if (rest.size() < 13 || rest.substr(0, 9) != "HTTP/1.1 " || !std::isdigit(static_cast<unsigned char>(rest[9])) ||
        !std::isdigit(static_cast<unsigned char>(rest[10])) || !std::isdigit(static_cast<unsigned char>(rest[11])) ||
        rest[12] != ' ') {
      if (!e.closed && rest.size() < 13) return;  // cut short by the time
      broken("an answer does not begin with HTTP/1.1 and a status", got);
    }
    const size_t head_end = rest.find("\r\n\r\n");
    if (head_end == std::string_view::npos) {
      if (e.closed) broken("an answer's head has no end", got);
      return;
    }
    Answer a;
    a.status = (rest[9] - '0') * 100 + (rest[10] - '0') * 10 + (rest[11] - '0');
    // 503 is load; 501 the refusal of a transfer coding the transport does not read (as HTTP/1.1 asks).
    if (a.status >= 500 && a.status != 503 && a.status != 501) broken("a server error", got);
    std::optional<size_t> length;
    bool chunked = false;
    for (size_t line = rest.find("\r\n") + 2; line < head_end + 2;) {
      const size_t eol = rest.find("\r\n", line);
      const std::string_view text = rest.substr(line, eol - line);
      line = eol + 2;
      const size_t colon = text.find(':');
      if (colon == std::string_view::npos) broken("an answer's header line has no colon", got);
      const std::string_view name = text.substr(0, colon);
      const std::string_view value = trimmed(text.substr(colon + 1));
      if (iequals(name, "EXCEPTION_WHAT")) broken("an answer carries the exception's text", got);
      if (iequals(name, "Content-Length")) length = std::strtoull(std::string(value).c_str(), nullptr, 10);
      if (iequals(name, "Transfer-Encoding")) a.chunked = chunked = iequals(value, "chunked");
      if (iequals(name, "Content-Type")) a.content_type = std::string(value);
      if (iequals(name, "Connection")) {
        a.says_close = a.says_close || iequals(value, "close");
        a.says_keep_alive = a.says_keep_alive || iequals(value, "keep-alive");
      }
      if (iequals(name, "Keep-Alive")) a.offers_keep_alive = true;
    }
    if (a.says_close && (a.says_keep_alive || a.offers_keep_alive))
      broken("an answer says Connection: close and offers to keep the connection alive", got);
    size_t next = head_end + 4;
    const bool bodiless = (a.status >= 100 && a.status < 200) || a.status == 204 || a.status == 304;
    // The answer to a HEAD request has no body, whatever its Content-Length says: the next answer,
    // or the close, follows its head.
    const bool head_request = sent.find("HEAD ") != std::string_view::npos &&
                              (rest.substr(next, 9) == "HTTP/1.1 " || (e.closed && next == rest.size()));
    if (bodiless || head_request) {
    } else if (chunked) {
      for (;;) {
        const size_t eol = rest.find("\r\n", next);
        if (eol == std::string_view::npos) return;
        const size_t size = std::strtoull(std::string(rest.substr(next, eol - next)).c_str(), nullptr, 16);
        next = eol + 2;
        if (size == 0) {
          // No trailers are sent: the last chunk is followed by the blank line.
          if (rest.size() < next + 2) return;
          next += 2;
          break;
        }
        if (rest.size() < next + size + 2) return;
        a.body.append(rest.substr(next, size));
        next += size + 2;
      }
    } else if (length) {
      if (rest.size() < next + *length) {
        if (e.closed) broken("an answer's body is shorter than its Content-Length", got);
        return;
      }
      a.body = std::string(rest.substr(next, *length));
      next += *length;
    } else {
      a.body = std::string(rest.substr(next));
      next = rest.size();
    }
    if (!head_request && ((a.status >= 400 && a.status < 500) || a.status == 501) &&
        a.content_type.rfind("application/json", 0) == 0) {
      const json body = json::parse(a.body, nullptr, false);
      if (body.is_discarded() || !rpc_error(body)) broken("a refusal in JSON holds no JSON-RPC error", got);
    }
    if (a.status >= 200) finals.push_back(std::move(a));
    at += next;
  }
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct Endpoint {
  fs::path home;
  std::shared_ptr<vesk::agent::HeadlessHost> host =
      std::make_shared<vesk::agent::HeadlessHost>(vesk::nodes::shared_registry());
  std::shared_ptr<vesk::mcp::SharedGrid> grid;
  std::optional<vesk::mcp::Server> server;
  uint16_t port = 0;
  std::string session;

  Endpoint() {
    char dir[] = "/tmp/vesk_fuzz_mcp_http_XXXXXX";
    if (!::mkdtemp(dir)) broken("no directory for the patch", "");
    home = dir;
    vesk::mcp::TransportLimits limits;
    limits.request_read = std::chrono::seconds(1);
    limits.idle_thread = std::chrono::seconds(1);
    limits.evict_idle = std::chrono::milliseconds(200);
    limits.sessions = 64;
    limits.body_bytes = 64u << 10;
    limits.bodies_bytes = 1u << 20;
    limits.batch_messages = 64;
    limits.batch_reply_bytes = 64u << 10;
    auto spawned = vesk::mcp::Server::spawn(
        [this](std::shared_ptr<dorvek::api::Tiers> tiers, vesk::mcp::Runtime runtime) -> dorvek::api::SessionFactory {
          grid = vesk::mcp::service_on(host, vesk::storage::Storage(std::make_shared<vesk::storage::Fs>(home)),
                                       std::move(runtime), vesk::nodes::shared_registry());
          auto g = grid;
          return [g, tiers](std::shared_ptr<dorvek::api::Peer> peer) { return vesk::mcp::mcp_server(g, tiers, peer); };
        },
        0, vesk::mcp::parse_tools("all"), limits);
    if (!spawned) broken("the server did not start", spawned.error().message());
    server.emplace(std::move(*spawned));
    port = server->port();
    open();
  }

  std::string head(std::string_view with_session) const {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nAccept: application/json, text/event-stream\r\nContent-Type: application/json\r\n" +
           (with_session.empty() ? std::string() : "Mcp-Session-Id: " + std::string(with_session) + "\r\n");
  }
  std::string post(std::string_view with_session, const std::string& body) const {
    return head(with_session) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  // Opens the session: initialize, then the initialized notification.
  void open() {
    const std::string init = json{{"jsonrpc", "2.0"},
                                  {"id", 1},
                                  {"method", "initialize"},
                                  {"params",
                                   {{"protocolVersion", "2025-03-26"},
                                    {"capabilities", json::object()},
                                    {"clientInfo", {{"name", "fuzz"}, {"version", "1"}}}}}}
                                 .dump();
    const Exchange e = converse(port, post("", init), std::chrono::seconds(10));
    const size_t at = e.got.find("Mcp-Session-Id: ");
    if (e.got.rfind("HTTP/1.1 200 ", 0) != 0 || at == std::string::npos) broken("no session opened", e.got);
    session = e.got.substr(at + 16, e.got.find("\r\n", at) - at - 16);
    const Exchange n = converse(port, post(session, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"),
                                std::chrono::seconds(10));
    if (n.got.rfind("HTTP/1.1 202 ", 0) != 0) broken("the session was not initialized", n.got);
  }

  // The server answers a ping of the session (opened anew where the input ended it).
  void answers_ping() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Not half-closed: the server closes once it has answered.
      const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
      const Exchange e = converse(
          port, head(session) + "Connection: close\r\nContent-Length: " + std::to_string(ping.size()) + "\r\n\r\n" + ping,
          std::chrono::seconds(10), false);
      Answer a;
      check_answers(e, "", port, &a);
      if (a.status == 404 && attempt == 0) {
        open();
        continue;
      }
      const json body = json::parse(a.body, nullptr, false);
      if (a.status != 200 || body.is_discarded() || !body.is_object() || !body.contains("result"))
        broken("the server does not answer a ping after the input",
               fmt::format("after {} ms, {}, read error {}: {}", e.took.count(), e.closed ? "closed" : "open",
                           e.error, e.got));
      return;
    }
  }
};

Endpoint* endpoint = nullptr;

// What "{PAD}" stands for: 16 header lines of 64 bytes.
const std::string& pad_lines() {
  static const std::string lines = [] {
    std::string out;
    for (int i = 0; i < 16; ++i) out += "X-Pad: " + std::string(55, 'p') + "\r\n";
    return out;
  }();
  return lines;
}

void check_read_message(std::string_view text) {
  try {
    const auto read = dorvek::api::read_message(text);
    if (!read && read.error().code != -32700 && read.error().code != -32600)
      broken("read_message gives an error of another code", read.error().message);
  } catch (const std::exception& e) {
    broken("read_message throws", e.what());
  } catch (...) {
    broken("read_message throws", "");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  endpoint = new Endpoint();  // kept to the end of the process, which ends with the server running
  static const fs::path home = endpoint->home;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(home, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_read_message(input);
  if (input.empty()) return 0;
  Endpoint& ep = *endpoint;
  const auto expanded = [&](std::string_view text) {
    return replaced(replaced(replaced(std::string(text), "{PORT}", std::to_string(ep.port)), "{SESSION}", ep.session),
                    "{PAD}", pad_lines());
  };
  const std::string rest = expanded(input.substr(1));
  std::string sent;
  if (input[0] == 'B') {
    sent = ep.post(ep.session, rest);
  } else if (input[0] == 'H') {
    sent = ep.head(ep.session) + rest;
  } else {
    sent = expanded(input);
  }
  const Exchange e = converse(ep.port, sent, std::chrono::seconds(3));
  // FUZZ_MCP_HTTP_SHOW=1 prints each answer's status line, to see where the inputs reach.
  static const bool show = std::getenv("FUZZ_MCP_HTTP_SHOW") != nullptr;
  if (show) {
    for (size_t at = e.got.find("HTTP/1.1 "); at != std::string::npos; at = e.got.find("HTTP/1.1 ", at + 1)) {
      const size_t eol = e.got.find("\r\n", at);
      const size_t end = e.got.find("\r\n\r\n", at);
      std::fprintf(stderr, "mcp_http: %s | %.160s\n", e.got.substr(at, eol - at).c_str(),
                   end == std::string::npos ? "" : e.got.c_str() + end + 4);
    }
  }
  check_answers(e, sent, ep.port);
  ep.answers_ping();
  return 0;
}
