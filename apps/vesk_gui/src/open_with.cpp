/*
 * Passes patch paths from a newly started program to one already running over a Unix stream
 * socket, or makes this program the one that listens. `claim` takes a lock file and tries to
 * connect; it then either sends the paths and waits for a one-byte answer, or replaces the
 * leftover socket and starts a `Listener`. The listener's thread reads a message to its end and
 * stores the paths through `deliver` in a process-wide list, which `take_patch` empties.
 * `socket_folder` has to come before `claim`, which opens its lock inside that folder and does not
 * create it.
 */
#include "vesk_gui/open_with.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "vesk_gui/patch_file.hpp"
#include "vesk_library/machine_local.hpp"

namespace vesk::gui::open_with {

namespace {

// Guards `opened()`; hold it for any use of that list, because the listener's thread appends while
// another thread may take.
std::mutex& opened_mutex() {
  static std::mutex m;
  return m;
}
std::vector<std::filesystem::path>& opened() {
  static std::vector<std::filesystem::path> list;
  return list;
}

constexpr const char* kSocketName = "open.sock";
constexpr const char* kLockName = "open.lock";
constexpr char kAccepted = 'k';
constexpr char kRefused = 'n';
// How long either end waits on the other before giving up.
constexpr int kWaitMs = 2000;
// How often the listener looks at its stop flag.
constexpr int kPollMs = 100;

std::string system_error(int err) { return std::strerror(err); }

// A descriptor closed when it goes.
struct Fd {
  // -1 stands for owning nothing, and the destructor then closes nothing.
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() { return std::exchange(fd, -1); }
};

// The socket's address. A path too long for one is reached through the folder's descriptor
// ("/proc/self/fd/{n}/open.sock"), held open while the address is used.
struct Address {
  sockaddr_un address{};
  std::unique_ptr<Fd> folder;
};

std::optional<Address> address_of(const fs::path& folder) {
  Address out;
  out.address.sun_family = AF_UNIX;
  std::string text = (folder / kSocketName).native();
  // `>=` leaves room for the final NUL: with Linux's 108-byte `sun_path`, a path of 107 bytes is
  // used directly and one of 108 goes through the descriptor.
  if (text.size() >= sizeof(out.address.sun_path)) {
    out.folder = std::make_unique<Fd>(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (out.folder->fd < 0) return std::nullopt;
    text = fmt::format("/proc/self/fd/{}/{}", out.folder->fd, kSocketName);
  }
  if (text.size() >= sizeof(out.address.sun_path)) return std::nullopt;
  std::memcpy(out.address.sun_path, text.c_str(), text.size() + 1);
  return out;
}

void set_timeouts(int fd) {
  // 2000 ms becomes 2 s and 0 µs; 2500 would become 2 s and 500000 µs. The limit applies to a
  // single blocked call, not to the whole exchange.
  timeval wait{kWaitMs / 1000, (kWaitMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A stream socket may take part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
    // turns a closed peer into an error return instead of a SIGPIPE that would end the program.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The message of a sender: the paths, each ended by a NUL.
std::string encode(std::span<const std::string> paths) {
  std::string message;
  for (const std::string& path : paths) {
    message += path;
    message.push_back('\0');
  }
  return message;
}

// The paths of a message; none when it breaks the rules (too many, an empty one, no final NUL).
std::optional<std::vector<std::string>> decode(std::string_view message) {
  std::vector<std::string> paths;
  // The check for a final NUL also guarantees that `find` below always has one to find, so `end`
  // is never npos.
  if (message.empty() || message.back() != '\0') return std::nullopt;
  size_t at = 0;
  while (at < message.size()) {
    const size_t end = message.find('\0', at);
    // Two NULs in a row mean an empty path: for "a\0\0" the second round starts at 2 and finds its
    // NUL at 2, so the whole message is refused.
    if (end == at) return std::nullopt;
    paths.emplace_back(message.substr(at, end - at));
    if (paths.size() > kMaxPaths) return std::nullopt;
    at = end + 1;
  }
  return paths;
}

// The patch files among the paths, made absolute, the newest `kMaxPaths` that fit one message.
std::vector<std::string> to_send(std::span<const std::string> paths) {
  std::vector<std::string> patches;
  for (const std::string& path : paths) {
    if (!patch_file::has_patch_extension(path)) continue;
    std::error_code ec;
    // Resolved here because a relative path counts from this process's working directory, which
    // the receiving program need not share.
    const fs::path absolute = fs::absolute(path, ec);
    patches.push_back(ec ? path : absolute.string());
  }
  size_t bytes = 0;
  size_t first = patches.size();
  // Walks back from the last path and stops at the first that does not fit, so the result is an
  // unbroken tail in the given order. With room for two paths, {a, b, c} ends at `first` = 1 and
  // gives {b, c}. The + 1 is the NUL that `encode` adds.
  while (first > 0 && patches.size() - first < kMaxPaths && bytes + patches[first - 1].size() + 1 <= kMaxMessageBytes) {
    bytes += patches[first - 1].size() + 1;
    --first;
  }
  return std::vector<std::string>(patches.begin() + static_cast<std::ptrdiff_t>(first), patches.end());
}

}  // namespace

void deliver(std::span<const std::string> paths) {
  std::lock_guard lock(opened_mutex());
  for (const std::string& p : paths) opened().emplace_back(p);
}

std::optional<std::filesystem::path> take_patch() {
  std::vector<std::filesystem::path> taken;
  {
    std::lock_guard lock(opened_mutex());
    // The swap empties the list in one step: older patches and other files are dropped along with
    // the one returned, and the search runs without the lock.
    taken.swap(opened());
  }
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    if (patch_file::has_patch_extension(*it)) return std::move(*it);
  }
  return std::nullopt;
}

// ---- The folder ----

dorvek::Result<fs::path, std::string> socket_folder(const storage::Storage& storage) {
  std::optional<fs::path> folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // The runtime folder needs an absolute path, so an empty or relative value falls through to the
  // storage's folder, as does any run with VESK_HOME set.
  if (std::getenv("VESK_HOME") == nullptr && runtime != nullptr && *runtime == '/') {
    folder = fs::path(runtime) / "dorvek-vesk";
  } else {
    folder = machine_local::config_file(storage, "open-with");
  }
  if (!folder) return dorvek::unexpected(std::string("this system has no folder for the running program's socket"));
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return dorvek::unexpected(fmt::format("can't create {}: {}", storage::shown(*folder), ec.message()));
  struct stat st {};
  // `lstat` does not follow a symbolic link, so a link at this place fails the directory test
  // below even if it points to a directory.
  if (::lstat(folder->c_str(), &st) != 0)
    return dorvek::unexpected(fmt::format("can't create {}: {}", storage::shown(*folder), system_error(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return dorvek::unexpected(
        fmt::format("{} is not private to you \u2014 remove it and start again", storage::shown(*folder)));
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder->c_str(), 0700) != 0)
    return dorvek::unexpected(
        fmt::format("{} is not private to you \u2014 remove it and start again", storage::shown(*folder)));
  return *folder;
}

// ---- The listener ----

Listener::Listener(int fd, fs::path socket) : fd_(fd), socket_(std::move(socket)) {
  // The thread captures `this`, so the object must stay at its address until the destructor has
  // joined it.
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "vesk-open-with");
    serve();
  });
}

Listener::~Listener() {
  stop_ = true;
  // The join comes before the close, so the thread never polls a closed descriptor. It waits for
  // the current poll to run out, or for a connection in progress to finish.
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  ::unlink(socket_.c_str());
}

void Listener::set_wake(std::function<void()> wake) {
  std::lock_guard lock(wake_mutex_);
  wake_ = std::move(wake);
}

void Listener::serve() {
  while (!stop_) {
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, kPollMs);
    // Covers a timeout as well as an interrupted poll; both lead back to the stop flag.
    if (ready <= 0) continue;
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    take(connection);
    ::close(connection);
  }
}

void Listener::take(int connection) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // The kernel supplies the peer's user id. A peer of another user gets no answer byte, just a
  // closed connection.
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) return;
  set_timeouts(connection);
  std::string message;
  char buffer[4096];
  while (message.size() <= kMaxMessageBytes) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // a sender that went quiet: nothing taken
    // Zero bytes is the sender's `shutdown`, the one mark of a complete message. A message over
    // the limit leaves by the loop's condition instead and is refused below.
    if (n == 0) break;
    message.append(buffer, static_cast<size_t>(n));
  }
  std::optional<std::vector<std::string>> paths;
  if (message.size() <= kMaxMessageBytes) paths = decode(message);
  if (!paths) {
    (void)write_all(connection, std::string_view(&kRefused, 1));
    return;
  }
  // Stored before the answer goes out, so a sender that reads the accepting byte knows its paths
  // are in the list.
  deliver(*paths);
  (void)write_all(connection, std::string_view(&kAccepted, 1));
  std::function<void()> wake;
  {
    std::lock_guard lock(wake_mutex_);
    // Called from a copy after the lock is released, so the callback may itself use `set_wake`
    // without a deadlock.
    wake = wake_;
  }
  if (wake) wake();
}

// ---- Who listens ----

Claimed claim(const fs::path& folder, std::span<const std::string> paths) {
  Claimed out;
  const fs::path socket = folder / kSocketName;
  const std::optional<Address> reached = address_of(folder);
  if (!reached) {
    out.trouble = fmt::format("can't reach {}: {}", storage::shown(socket), system_error(errno));
    return out;
  }
  const sockaddr_un* address = &reached->address;
  const fs::path lock_path = folder / kLockName;
  // Held until this function returns. Of two programs starting together, the second waits here and
  // then finds the first one already listening.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.fd < 0 || ::flock(lock.fd, LOCK_EX) != 0) {
    out.trouble = fmt::format("can't lock {}: {}", storage::shown(lock_path), system_error(errno));
    return out;
  }

  // Someone listening?
  Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (client.fd < 0) {
    out.trouble = fmt::format("can't open a socket: {}", system_error(errno));
    return out;
  }
  if (::connect(client.fd, reinterpret_cast<const sockaddr*>(address), sizeof *address) == 0) {
    const std::vector<std::string> sending = to_send(paths);
    if (sending.empty()) return out;  // the running program keeps its hand-over; this one runs apart
    set_timeouts(client.fd);
    char answer = 0;
    // Closing the writing half tells the listener that the message is over; otherwise it would
    // keep reading until its timeout and take nothing.
    const bool sent = write_all(client.fd, encode(sending)) && ::shutdown(client.fd, SHUT_WR) == 0 &&
                      ::recv(client.fd, &answer, 1, 0) == 1;
    if (sent && answer == kAccepted) out.handed_over = true;
    else out.trouble = "the running program did not take the files";
    return out;
  }
  // A refused connection means a socket file with no listener, ENOENT means no file. Any other
  // error may come from a live program, so its socket is left in place.
  if (errno != ECONNREFUSED && errno != ENOENT) {
    out.trouble = fmt::format("can't reach {}: {}", storage::shown(socket), system_error(errno));
    return out;
  }

  // Nobody: a socket left behind goes, and this program listens.
  ::unlink(socket.c_str());
  Fd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (server.fd < 0 || ::bind(server.fd, reinterpret_cast<const sockaddr*>(address), sizeof *address) != 0 ||
      ::listen(server.fd, 8) != 0) {
    out.trouble = fmt::format("can't listen on {}: {}", storage::shown(socket), system_error(errno));
    return out;
  }
  ::chmod(socket.c_str(), 0600);
  // `release` passes the descriptor to the listener, which closes it; otherwise `server` would
  // close it on return.
  out.listener.reset(new Listener(server.release(), socket));
  return out;
}

}  // namespace vesk::gui::open_with
