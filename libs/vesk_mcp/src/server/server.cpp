/*
 * Runs an HTTP MCP endpoint on a dedicated thread and gives its owner a movable handle to it.
 * `Server::spawn` starts the thread and waits on a promise, so a handle exists only once the port
 * is bound. The thread binds the transport, fills the session factory, publishes itself in the
 * shared `State` and serves until `shutdown` stops the transport and joins. The mutex in `State`
 * guards the pointer and the executor that are valid only while the server runs.
 */
#include "vesk_mcp/server/server.hpp"

// g++ 12 takes asio's coroutine frame allocator for a mismatched pair; it is not.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>
#include <fmt/core.h>

#include "vesk_api/meta.hpp"
#include "vesk_mcp/http/transport.hpp"
#include "vesk_mcp/pipeline/session.hpp"

namespace vesk::mcp {

// Shared by the handle and the server thread. `port` and `tiers` are set before the handle is
// returned and not replaced later, so they are read without the lock.
struct Server::State {
  uint16_t port = 0;
  std::shared_ptr<dorvek::api::Tiers> tiers;
  std::thread thread;
  // Set while the server runs; read and cleared under `m`.
  std::mutex m;
  // Borrowed from the `unique_ptr` in `server_thread`, and null before serving starts and after it
  // ends.
  HttpTransport* transport = nullptr;
  std::optional<asio::any_io_executor> workers;
  std::optional<std::string> failed;
  bool shut = false;
};

namespace {

// A default `error` means the bind succeeded and `port` is valid.
struct BindReport {
  uint16_t port = 0;
  std::error_code error;
};

// `hardware_concurrency` may return 0 when the count is unknown, and the pool still needs one
// thread: 0 gives 1, 8 gives 8.
size_t worker_count() { return std::max(1u, std::thread::hardware_concurrency()); }

void server_thread(std::shared_ptr<Server::State> state, ServiceOn service, uint16_t port, TransportLimits limits,
                   std::promise<BindReport> report) {
  ::pthread_setname_np(::pthread_self(), "vesk-mcp");
  asio::thread_pool workers(worker_count());
  asio::thread_pool blocking(max_concurrent_renders() + 1);
  // The transport needs a factory at bind time, but `service` runs only after the bind succeeds.
  // The lambda therefore shares this empty holder and looks inside it at call time; it must be
  // filled before `serve`.
  auto factory = std::make_shared<dorvek::api::SessionFactory>();
  auto bound = HttpTransport::bind(
      port, [factory](std::shared_ptr<dorvek::api::Peer> peer) { return (*factory)(std::move(peer)); },
      workers.get_executor(), limits);
  if (!bound) {
    report.set_value({0, bound.error()});
    return;
  }
  std::unique_ptr<HttpTransport> transport = std::move(*bound);
  Runtime runtime{workers.get_executor(), blocking.get_executor(),
                  std::make_shared<RenderSlots>(max_concurrent_renders(), workers.get_executor())};
  *factory = service(state->tiers, runtime);
  {
    std::lock_guard lk(state->m);
    state->transport = transport.get();
    state->workers = workers.get_executor();
  }
  // Reported only after the transport is published, so a handle that is shut down at once finds
  // the pointer it has to stop.
  report.set_value({transport->port(), {}});

  std::optional<std::string> failed = transport->serve();
  if (failed) {
    std::fprintf(stderr, "vesk: MCP server stopped: %s\n", failed->c_str());
    std::fflush(stderr);
  }
  {
    // Cleared under the lock before the transport and pools go away, so `shutdown` and `set_tools`
    // cannot reach a destroyed object.
    std::lock_guard lk(state->m);
    state->failed = std::move(failed);
    state->transport = nullptr;
    state->workers.reset();
  }
  // The transport goes first, then the blocking jobs are waited for while the workers still run,
  // and last the workers are stopped, which drops what they have queued.
  transport.reset();
  blocking.join();
  workers.stop();
  workers.join();
  *factory = nullptr;
}

// Entries are one to three bytes long. `len` gets the size of the matched entry, so `trim` removes
// it whole; on false it is left unchanged.
bool unicode_space_at_end(std::string_view s, bool front, size_t& len) {
  static constexpr std::string_view kSpaces[] = {
      " ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80",
      "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
      "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (std::string_view sp : kSpaces) {
    if (front ? s.starts_with(sp) : s.ends_with(sp)) {
      len = sp.size();
      return true;
    }
  }
  return false;
}

// The result is a view into the caller's text, and is empty if the text is all spaces.
std::string_view trim(std::string_view s) {
  size_t n = 0;
  while (!s.empty() && unicode_space_at_end(s, true, n)) s.remove_prefix(n);
  while (!s.empty() && unicode_space_at_end(s, false, n)) s.remove_suffix(n);
  return s;
}

}  // namespace

dorvek::Result<Server, std::error_code> Server::spawn(ServiceOn service, uint16_t port,
                                                      std::span<const std::string> tools, TransportLimits limits) {
  auto state = std::make_shared<State>();
  state->tiers = make_tiers(tools);
  std::promise<BindReport> promise;
  std::future<BindReport> bound = promise.get_future();
  try {
    // The constructor throws `system_error` if no thread can be started; there is nothing to join
    // then.
    state->thread = std::thread(server_thread, state, std::move(service), port, limits, std::move(promise));
  } catch (const std::system_error& e) {
    return dorvek::unexpected(e.code());
  }
  BindReport r;
  try {
    r = bound.get();
  } catch (const std::future_error&) {
    state->thread.join();
    return dorvek::unexpected(std::make_error_code(std::errc::operation_canceled));
  }
  if (r.error) {
    // Destroying a joinable `std::thread` ends the process, so the thread is joined before `state`
    // is dropped.
    state->thread.join();
    return dorvek::unexpected(r.error);
  }
  state->port = r.port;
  return Server(std::move(state));
}

Server::Server(std::shared_ptr<State> s) : state_(std::move(s)) {}
Server::Server(Server&&) noexcept = default;
Server& Server::operator=(Server&& o) noexcept {
  // The server held so far is stopped before the other one is taken over. Without the self check,
  // assigning a handle to itself would shut its server down.
  if (this != &o) {
    shutdown();
    state_ = std::move(o.state_);
  }
  return *this;
}
Server::~Server() { shutdown(); }

std::string Server::endpoint() const { return fmt::format("http://127.0.0.1:{}/mcp", state_->port); }

uint16_t Server::port() const { return state_->port; }

std::vector<std::string> Server::set_tools(std::span<const std::string> requested) {
  std::vector<std::string> out;
  // The tiers change even when the server has stopped; only the notification depends on a running
  // worker pool.
  for (std::string_view t : state_->tiers->set(requested)) out.emplace_back(t);
  std::lock_guard lk(state_->m);
  if (state_->workers) asio::co_spawn(*state_->workers, state_->tiers->notify(), asio::detached);
  return out;
}

// A moved-from handle or a second call returns at once. The lock is released before the join
// because the server thread takes the same mutex on its way out, and holding it here would
// deadlock.
void Server::shutdown() {
  if (!state_) return;
  {
    std::lock_guard lk(state_->m);
    if (state_->shut) return;
    state_->shut = true;
    if (state_->transport) state_->transport->stop();
  }
  if (state_->thread.joinable()) state_->thread.join();
}

std::optional<std::string> Server::failed() const {
  std::lock_guard lk(state_->m);
  return state_->failed;
}

// " all " gives the full tier list, "a,, b" gives "a" and "b", and blank text gives an empty list.
// "all" is special only when it stands alone; names are neither checked nor freed of duplicates
// here.
std::vector<std::string> parse_tools(std::string_view text) {
  const std::string_view all = trim(text);
  if (all == "all") {
    return std::vector<std::string>(api::VESK_API_TIERS.begin(), api::VESK_API_TIERS.end());
  }
  std::vector<std::string> out;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view piece = trim(text.substr(0, comma));
    if (!piece.empty()) out.emplace_back(piece);
    // With no comma left, `substr(0, npos)` has already taken the rest as the last piece.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace vesk::mcp
