// File dialogs through zenity, started by its argument list.

#include "vesk_gui/dialogs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <utility>

extern char** environ;

namespace vesk::gui {

namespace {

bool has_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// The zenity program on the search path, if any.
std::optional<fs::path> find_zenity() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    const size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / "zenity";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest = rest.substr(colon + 1);
  }
}

// Runs the program with its standard output read whole; its exit status, or -1 when it could
// not start or `stop` turned true while it ran (it is then ended, and waited for).
int run_reading(const fs::path& program, const std::vector<std::string>& argv, std::string& out,
                const std::function<bool()>& stop) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return -1;
  }
  // The wait wakes every tenth of a second to ask `stop`: a stop signal may reach any thread of the
  // program, so the read cannot count on being interrupted by it.
  bool stopped = false;
  char buffer[4096];
  while (true) {
    if (stop && stop()) {
      stopped = true;
      ::kill(pid, SIGTERM);
      break;
    }
    pollfd ready{fds[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, 100);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) out.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (stopped) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Zenity final : public Dialogs {
 public:
  explicit Zenity(std::function<bool()> stop) : stop_(std::move(stop)) {}

  DialogAnswer show(const DialogRequest& request) override {
    const auto program = find_zenity();
    if (!program || !has_display()) return DialogAnswer{{}, std::string(kNoFileDialog)};
    std::string out;
    // 0: chosen; 1: cancelled or closed; anything else (a stop included): no answer either.
    if (run_reading(*program, zenity_argv(request), out, stop_) != 0) return {};
    return DialogAnswer{read_zenity_answer(out, request.kind == DialogRequest::Kind::OpenFiles), std::nullopt};
  }

 private:
  std::function<bool()> stop_;
};

}  // namespace

std::shared_ptr<Dialogs> desktop_dialogs(std::function<bool()> stop) {
  return std::make_shared<Zenity>(std::move(stop));
}

std::vector<std::string> zenity_argv(const DialogRequest& request) {
  std::vector<std::string> argv = {"zenity", "--file-selection"};
  if (!request.title.empty()) argv.push_back("--title=" + request.title);
  switch (request.kind) {
    case DialogRequest::Kind::OpenFile:
      break;
    case DialogRequest::Kind::OpenFiles:
      argv.push_back("--multiple");
      argv.push_back("--separator=\n");
      break;
    case DialogRequest::Kind::PickFolder:
      argv.push_back("--directory");
      break;
    case DialogRequest::Kind::SaveFile:
      argv.push_back("--save");
      argv.push_back("--confirm-overwrite");
      break;
  }
  // A folder is named with its closing slash, so the dialog opens inside it.
  std::string start;
  if (request.folder) start = (*request.folder / "").string();
  if (request.kind == DialogRequest::Kind::SaveFile) start += request.file_name;
  if (!start.empty()) argv.push_back("--filename=" + start);
  if (request.filter && !request.filter->extensions.empty()) {
    std::string filter = request.filter->name + " |";
    for (const std::string& ext : request.filter->extensions) filter += " *." + ext;
    argv.push_back("--file-filter=" + filter);
  }
  return argv;
}

std::vector<fs::path> read_zenity_answer(std::string_view out, bool several) {
  std::vector<fs::path> paths;
  while (!out.empty()) {
    const size_t end = out.find('\n');
    const std::string_view line = out.substr(0, end);
    if (!line.empty()) paths.emplace_back(std::string(line));
    if (!several || end == std::string_view::npos) break;
    out = out.substr(end + 1);
  }
  return paths;
}

}  // namespace vesk::gui
