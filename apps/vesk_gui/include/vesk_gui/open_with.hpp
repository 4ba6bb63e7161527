#pragma once
// Files the desktop hands to the program. On Linux the desktop starts `vesk-gui %F`: the files come
// as arguments that do not begin with "-", and `deliver` puts them on the one process-wide list,
// oldest first, before the patch is chosen at start-up. `take_patch` empties the list and gives the
// newest path whose extension is "veskpatch" in any ASCII case; every other path taken is dropped
// without a word.
//
// A file handed to a second program while one runs goes to the running one: the first program
// listens on a Unix socket in a folder only its user can enter (`socket_folder`), and a second
// program started with files sends their absolute paths there and ends without a window. The
// listener only puts the paths on the list and wakes the frame; the frame takes them as it takes
// those of the command line. A message is refused whole when it holds more than 64 paths or more
// than 64 KiB, or when it comes from another user. Who listens is settled under the folder's lock
// file, so of two programs started at once one listens and the other hands its files over; a
// socket left by a program that ended is replaced.
//
// Threads: the list is behind its own mutex (any thread); the listener runs "vesk-open-with".

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_library/storage.hpp"

namespace vesk::gui::open_with {

namespace fs = std::filesystem;

// Appends the paths, in order.
void deliver(std::span<const std::string> paths);
// The newest patch path on the list, which it leaves empty; nothing when none is a patch file.
std::optional<std::filesystem::path> take_patch();

// What one message may carry.
inline constexpr size_t kMaxPaths = 64;
inline constexpr size_t kMaxMessageBytes = 64 * 1024;

// The folder of the hand-over socket, made when missing and kept private (mode 0700): the
// machine-local folder ("…/dorvek-vesk/open-with") while `VESK_HOME` is set, so that a home of its
// own keeps a run apart; else "$XDG_RUNTIME_DIR/dorvek-vesk" when that is set; else the
// machine-local folder. Errors: "can't create {}: {}", "{} is not private to you — remove it and
// start again", "this system has no folder for the running program's socket".
dorvek::Result<fs::path, std::string> socket_folder(const storage::Storage& storage);

struct Claimed;
Claimed claim(const fs::path& folder, std::span<const std::string> paths);

// The running program's end: accepts connections, reads one message from each and delivers it.
class Listener {
 public:
  ~Listener();  // stops the thread, joins it, removes the socket
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Called after each delivered message (the frame's repaint); replaces the one before.
  void set_wake(std::function<void()> wake);
  const fs::path& socket() const { return socket_; }

 private:
  friend Claimed claim(const fs::path& folder, std::span<const std::string> paths);
  Listener(int fd, fs::path socket);
  void serve();
  void take(int connection);

  int fd_ = -1;
  fs::path socket_;
  std::atomic<bool> stop_{false};
  std::mutex wake_mutex_;
  std::function<void()> wake_;
  std::thread thread_;
};

// What the start of a program found.
struct Claimed {
  std::unique_ptr<Listener> listener;  // this program listens
  bool handed_over = false;            // a running program took `paths`: this one ends
  std::optional<std::string> trouble;  // why neither: the program runs without the hand-over
};

// Under the folder's lock file: when a program listens and `paths` holds patch files, sends the
// newest 64 of them (made absolute) and answers `handed_over` once it accepted them; when one
// listens and there is nothing to hand over, neither listens nor sends; when none listens, replaces
// any stale socket and listens.
Claimed claim(const fs::path& folder, std::span<const std::string> paths);

}  // namespace vesk::gui::open_with
