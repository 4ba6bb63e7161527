#pragma once
// MCP's streamable HTTP transport on the loopback interface, in front of the JSON-RPC sessions of
// the tool framework (`McpApiServer`).
//
// One endpoint path, "/mcp" (and every path below it); every other path answers 404. Every request,
// on any path, first passes the loopback check on its head: a `Host` that is not 127.0.0.1,
// localhost or [::1] with the bound port, or an `Origin` present and not such a loopback origin
// (http or https), answers 403 before anything of a body is read, so no session opens and no tool
// runs (a web page that rebinds a name to this machine reaches nothing). Both are judged on the
// bytes as they came: a percent escape names no character ("%6cocalhost" is not localhost), an
// `Origin` present and empty is 403, and a `Host` that is no host and port (a path, a user, white
// space, a broken escape) is 400. A request target in absolute form ("http://127.0.0.1:3927/mcp",
// the scheme in any case) is served as its path, its authority judged in place of the `Host`
// (which is then not read): one naming another host, or this host on another port, is 403 as such
// a `Host` would be.
//
// - POST carries one JSON-RPC message. An `initialize` request without a session opens one: its
//   answer carries the new `Mcp-Session-Id`. Every other message names its session in that header:
//   400 without it, 404 for one unknown or ended. A present `MCP-Protocol-Version` that the server
//   does not speak is 400. A request is answered as JSON (200, application/json), or as one SSE
//   event when the client accepts only text/event-stream; a notification or a client's response is
//   taken with 202 and no body. A Content-Type other than JSON is 415, and an Accept that takes
//   neither answer 406, before the body is read. The body is read once: one that is no JSON is 400
//   with -32700; one nesting deeper than the message depth limit, no object, whose `jsonrpc` is not
//   "2.0", or without a method that is no client's answer either is 400 with -32600; one larger than
//   the body limit is 413, counted as it arrives, chunked or not, and as it inflates (gzip, deflate,
//   br, named in any case; another Content-Encoding is 415). The framing is judged on its bytes as
//   they came (the library decodes percent escapes in header values; "%35" is no count of bytes). A
//   Content-Length that is no count of bytes, two of them, or one beside a Transfer-Encoding is
//   400; a Transfer-Encoding that names no coding (bytes that are no visible ASCII), or whose last
//   coding is not chunked (the body's end cannot be found), is 400; one with codings besides
//   chunked is 501. Each of these closes the connection after the answer. A header value a
//   refusal echoes is shown with each byte that is no UTF-8, and each control character, written as
//   \xFF. A version the server does not speak is refused with the connection closed after it. A
//   handler that throws is answered 500 with -32603, and its connection closed. A session whose
//   protocol version is "2025-03-26" may send a batch (a JSON array of messages; "initialize" never
//   in one): the answers to its requests come back as one array; other versions are refused a batch
//   (400, -32600). A batch holds at most `batch_messages` messages (past it, 400 with -32600 before
//   its values are read, nothing run); its answers are counted as they are made, and once they pass
//   `batch_reply_bytes` each request left is answered unrun in the same array (-32000, saying so).
//   A tool call waits for its answer; a client's "notifications/cancelled" for it or the
//   session's end abandons it (pipeline/abandon.hpp), and it answers as it finished: with its own
//   outcome where it was running, else as abandoned before it ran. A client that half-closes its
//   connection after its request (no more requests come) gets its answers, a batch's whole, and
//   the connection then closes. Only a connection that is gone (reset, or failing) or the server
//   stopping gives the call up: it is abandoned, nothing is answered on that connection and what
//   is left of a batch is not run; the waiting thread is woken, nothing polls. Every answer to a
//   request carries its id.
// - GET opens the session's event stream (SSE; 406 unless text/event-stream is accepted, 409 while
//   one is open): the server's notifications, "notifications/tools/list_changed" among them. Sent
//   while no stream is open, the last 64 wait for the next one.
// - DELETE ends the session: its listens end, its calls are abandoned, and it answers 404 from then.
//   A session that nothing used for the idle time (no request, no open stream) ends the same way.
//
// Heads: a header line that the HTTP library would drop or read otherwise than HTTP/1.1 frames it
// (white space before its colon, no colon or no name, a name that is no token, a line folded onto
// the one before, a bare LF ending it or a bare CR or NUL within it, a Content-Length or
// Transfer-Encoding without a value) is 400 with -32700 and the connection closed, before the
// library parses the head: no part of a request is ever read as the next one. A request line the
// library does not read (an unknown method, a version other than HTTP/1.1 or 1.0, a part
// missing) is 400 with -32700, and closed. An answer after which the connection closes carries
// `Connection: close` and no `Keep-Alive`, and nothing sent behind its request is read. The
// `Connection` header is read as a list of options, in any case, over every line that carries it:
// "close" anywhere closes the connection after the answer. An HTTP/1.0 request is closed after its
// answer unless it names "keep-alive" there (and no "close"); its answer says
// `Connection: keep-alive` where the connection is kept.
//
// Load: each connection being served holds a thread (made as needed, up to the connection limit,
// and ended once it has waited the idle thread time for another connection); a connection past it
// is answered 503 at once, unread, with a `Retry-After` of when the first thread may be free where
// one is known, and closed. Every line read is bounded: the request line (400 past 8 KiB), each
// header line (431 past 8 KiB, and past 64 KiB for the whole head, its blank line included, however
// the bytes arrive), each chunk-size line (400) and the trailers (431). A request's head and body arrive within the read time from its first byte,
// or are answered 408 at that deadline. The bodies being read and held at once share one budget
// (`bodies_bytes`): a body of known length is held whole from its Content-Length, one chunked or
// compressed as it arrives and inflates; past the budget it is 503. At most `sessions` sessions
// are open: an "initialize" on a full table ends the session idle the longest, where it has been
// idle for the eviction floor; with none that old it is 503. At most `streams` event streams:
// past it a GET is 503. Both refusals close the connection, so that calls always find a thread. A
// request whose body is left unread (refused, or to a path or method that takes none) and a
// request refused on its framing or its deadline have their connection closed after the answer.
// Two `Host` or two `Origin` headers are 400. `stop` stops accepting at once, lets requests in
// flight finish for at most the drain time, then ends every session and cuts every connection
// still open.
//
// Thread safety: `serve` on one thread; `stop`, `port` and `sessions` from any.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <asio/any_io_executor.hpp>

#include "dorvek_api/mcp/stdio.hpp"
#include "dorvek_serial/result.hpp"

namespace vesk::mcp {

using dorvek::api::SessionFactory;

// How much the transport takes on.
struct TransportLimits {
  std::chrono::milliseconds idle_session = std::chrono::minutes(30);
  size_t sessions = 256;
  // How long a session must have been idle before a newcomer on a full table may end it.
  std::chrono::milliseconds evict_idle = std::chrono::minutes(1);
  size_t streams = 128;
  size_t connections = 256;  // threads serving connections
  // How long a thread waits for another connection before it ends.
  std::chrono::milliseconds idle_thread = std::chrono::seconds(5);
  size_t body_bytes = 16u << 20;    // of one POST, as sent and as inflated
  size_t bodies_bytes = 32u << 20;  // of all the bodies being read and held at once
  size_t batch_messages = 1000;     // in one batch
  // Of one batch's answers, counted as they are made: the messages past it are answered unrun.
  size_t batch_reply_bytes = 8u << 20;
  // How long a request's head and body may take to arrive, from its first byte.
  std::chrono::milliseconds request_read = std::chrono::seconds(10);
};

class HttpTransport {
 public:
  // Binds 127.0.0.1 on `port` (0: a free port the system picks). The system's error when the port
  // is taken or not permitted; nothing is retried. Sessions are made with `make`; their messages are
  // handled on `executor`.
  static dorvek::Result<std::unique_ptr<HttpTransport>, std::error_code> bind(uint16_t port, SessionFactory make,
                                                                            asio::any_io_executor executor,
                                                                            TransportLimits limits = {});
  ~HttpTransport();
  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;

  uint16_t port() const;
  // Serves until `stop`. Gives the failure that ended serving otherwise.
  std::optional<std::string> serve();
  // Stops serving (see above); returns at once. Idempotent.
  void stop(std::chrono::milliseconds drain = std::chrono::milliseconds(250));
  // The sessions open now.
  size_t sessions() const;

  struct Impl;

 private:
  explicit HttpTransport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// True for a `Host` header naming this machine's loopback interface with `port` (a missing port
// reads as 80).
bool loopback_host(std::string_view host, uint16_t port);
// True for an `Origin` header of a page served from the loopback interface on `port`.
bool loopback_origin(std::string_view origin, uint16_t port);

}  // namespace vesk::mcp
