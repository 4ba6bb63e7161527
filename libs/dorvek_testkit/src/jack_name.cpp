#include "dorvek_testkit/jack_name.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

namespace dorvek::testkit {

namespace {
constexpr int kPool = 4;
}

bool jack_server_answers(const std::string& name) {
  // The pool's names need no quoting; a server is never started by the check itself.
  const std::string command = "JACK_NO_START_SERVER=1 jack_wait -c -s " + name + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string out;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) out += chunk;
  ::pclose(pipe);
  return out == "running\n";
}

std::optional<JackServerName> JackServerName::lease() { return lease(jack_server_answers); }

std::optional<JackServerName> JackServerName::lease(const std::function<bool(const std::string&)>& answers) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  for (int i = 0; i < kPool; ++i) {
    const std::string name = "dorvek-test-" + std::to_string(i);
    const std::string lock = ((ec ? std::filesystem::path("/tmp") : dir) / (name + ".lock")).string();
    // Close-on-exec, so that a server started from this process never holds the lease itself.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    // Held, the name is checked: no other test can start a server under it meanwhile.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && !answers(name)) return JackServerName(name, fd);
    ::close(fd);
  }
  return std::nullopt;
}

JackServerName::JackServerName(JackServerName&& other) noexcept
    : name_(std::move(other.name_)), fd_(std::exchange(other.fd_, -1)) {}

JackServerName& JackServerName::operator=(JackServerName&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    name_ = std::move(other.name_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

JackServerName::~JackServerName() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace dorvek::testkit
