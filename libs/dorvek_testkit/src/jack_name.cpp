#include "dorvek_testkit/jack_name.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace dorvek::testkit {

namespace {
constexpr int kPool = 4;
}

std::optional<JackServerName> JackServerName::lease() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  for (int i = 0; i < kPool; ++i) {
    const std::string name = "dorvek-test-" + std::to_string(i);
    const std::string lock = ((ec ? std::filesystem::path("/tmp") : dir) / (name + ".lock")).string();
    // Close-on-exec, so that a server started from this process never holds the lease itself.
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return JackServerName(name, fd);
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
