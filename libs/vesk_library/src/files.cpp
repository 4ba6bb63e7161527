#include "vesk_library/files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

IoResult last_error() { return dorvek::unexpected(IoError::from_errno(errno)); }

class DiskFile final : public WriteSeek {
 public:
  explicit DiskFile(int fd) : fd_(fd) {}
  ~DiskFile() override { ::close(fd_); }
  IoResult write(std::span<const uint8_t> bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      done += static_cast<size_t>(n);
    }
    return dorvek::ok;
  }
  IoResult flush() override { return dorvek::ok; }  // unbuffered
  IoResult seek(uint64_t offset) override {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return last_error();
    return dorvek::ok;
  }
  IoResult sync() override {
    if (::fsync(fd_) != 0) return last_error();
    return dorvek::ok;
  }

 private:
  int fd_;
};

}  // namespace

IoError IoError::from_errno(int err) {
  return IoError{std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"};
}

dorvek::Result<std::string, IoError> DiskFiles::read(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return dorvek::unexpected(IoError::from_errno(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return dorvek::unexpected(IoError::from_errno(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

IoResult DiskFiles::write(const std::filesystem::path& path, std::string_view bytes) {
  auto file = create(path);
  if (!file) return dorvek::unexpected(file.error());
  return (*file)->write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

IoResult DiskFiles::create_dir_all(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return dorvek::unexpected(IoError::from_errno(ec.value()));
  return dorvek::ok;
}

IoResult DiskFiles::remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return dorvek::ok;
}

IoResult DiskFiles::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return dorvek::ok;
}

dorvek::Result<std::unique_ptr<WriteSeek>, IoError> DiskFiles::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return dorvek::unexpected(IoError::from_errno(errno));
  return std::unique_ptr<WriteSeek>(std::make_unique<DiskFile>(fd));
}

}  // namespace vesk
