/*
 * Serves one MCP session over two C streams. Each input line that is not blank becomes a handle
 * coroutine on the executor, and its reply goes out as one line when it is done, so replies may
 * leave in another order than the requests came.
 */
#include "dorvek_api/mcp/stdio.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include <asio/co_spawn.hpp>

namespace dorvek::api {

namespace {

// Writes whole lines to a stream; shut once input ended or a write failed.
class StreamPeer final : public Peer {
 public:
  explicit StreamPeer(std::FILE* out) : out_(out) {}

  asio::awaitable<void> send(std::string message) override {
    if (!write(message)) throw std::runtime_error("the client's stream is closed");
    co_return;
  }
  bool closed() const override { return shut_; }

  bool write(std::string_view line) {
    // Holds the line, its newline and the flush together, so replies from several threads do not
    // mix.
    std::lock_guard lk(m_);
    if (shut_) return false;
    if (std::fwrite(line.data(), 1, line.size(), out_) != line.size() || std::fputc('\n', out_) == EOF ||
        std::fflush(out_) != 0) {
      shut_ = true;
    }
    return !shut_;
  }
  void close() { shut_ = true; }

 private:
  std::FILE* out_;
  std::mutex m_;
  std::atomic<bool> shut_{false};
};

}  // namespace

void serve_stdio(const SessionFactory& make, asio::any_io_executor executor, std::FILE* in, std::FILE* out) {
  const auto peer = std::make_shared<StreamPeer>(out);
  const std::shared_ptr<McpApiServer> server = make(peer);
  std::mutex m;
  std::condition_variable done;
  size_t running = 0;

  char* buf = nullptr;
  size_t cap = 0;
  ssize_t n = 0;
  while ((n = ::getline(&buf, &cap, in)) >= 0) {
    std::string line(buf, static_cast<size_t>(n));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    {
      std::lock_guard lk(m);
      ++running;
    }
    asio::co_spawn(executor, server->handle(std::move(line)),
                   [&, peer](std::exception_ptr failed, std::optional<std::string> reply) {
                     if (!failed && reply) peer->write(*reply);
                     std::lock_guard lk(m);
                     --running;
                     // Notified under the lock, so serve_stdio cannot return and destroy the
                     // condition variable while this call uses it.
                     done.notify_all();
                   });
  }
  std::free(buf);
  // Must come before the wait: an open listen finishes only when its signal fires, and running
  // would otherwise never reach 0.
  server->end();
  std::unique_lock lk(m);
  done.wait(lk, [&] { return running == 0; });
  peer->close();
}

}  // namespace dorvek::api
