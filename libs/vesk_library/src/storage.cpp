/*
 * Does the library's file work through POSIX calls. Fs makes the calls as one Backend, and Storage
 * is a handle that shares a Backend and forwards to it, so callers can be given another one. Open
 * descriptors live in Fd, which closes them on early returns, and failed calls carry their errno
 * out as an IoError. The functions between the two classes find temporaries left by processes that
 * no longer run, going by the process id in the file name, and delete them.
 */
#include "vesk_library/storage.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "vesk_library/patch_file.hpp"

namespace vesk::storage {

std::string shown(const fs::path& path) { return path.string(); }

// The suffix is added to the full name and does not replace the extension: "a/b.txt" with "tmp"
// gives "a/b.txt.tmp". The result stays in the same folder.
fs::path sidecar(const fs::path& path, std::string_view suffix) {
  std::string name = path.filename().string();
  name += '.';
  name += suffix;
  return path.parent_path() / name;
}

namespace {

// Call this right after the failed call, since any later library call may overwrite errno.
IoError last_error() { return IoError::from_errno(errno); }

// A file descriptor closed on destruction.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  // The source is left with -1, so exactly one of the two objects closes the descriptor.
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    // Without this test, moving an object onto itself would close its own descriptor.
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, reporting the error of close (a delayed write error surfaces here).
  IoStatus close() {
    // The descriptor is given up before closing, so the destructor cannot close the same number
    // again after another open has reused it. EINTR counts as success because Linux has released
    // the descriptor by then.
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return dorvek::unexpected(last_error());
    return dorvek::ok;
  }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// Retries when a signal interrupts the open. O_CLOEXEC is always added, so programs started later
// do not inherit the descriptor. mode matters only when a file is created.
IoOr<Fd> open_fd(const fs::path& path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return dorvek::unexpected(last_error());
  return Fd(fd);
}

IoStatus write_all(int fd, const void* from, size_t n) {
  const char* p = static_cast<const char*>(from);
  while (n > 0) {
    // write may take less than it was given: with 100 bytes to go and 60 written, p moves on by 60
    // and the loop sends the other 40.
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return dorvek::unexpected(last_error());
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return dorvek::ok;
}

IoOr<std::string> read_all(int fd) {
  std::string out;
  struct stat st {};
  // The size only saves reallocations. The loop reads until the end of the file, so a file that
  // grows or reports size 0 is still read in full.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      return dorvek::unexpected(last_error());
    }
    if (r == 0) return out;
    out.append(buf, static_cast<size_t>(r));
  }
}

// Returns the new position counted from the start: offset -10 from the end of a 100-byte file
// gives 90.
IoOr<uint64_t> seek_fd(int fd, int64_t offset, Whence whence) {
  const int w = whence == Whence::Start ? SEEK_SET : whence == Whence::Current ? SEEK_CUR : SEEK_END;
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), w);
  if (at < 0) return dorvek::unexpected(last_error());
  return static_cast<uint64_t>(at);
}

class FdSource final : public Source {
 public:
  explicit FdSource(Fd fd) : fd_(std::move(fd)) {}
  // Makes one successful read, which may return fewer than n bytes; with n above 0, a result of 0
  // means the end of the file.
  IoOr<size_t> read(void* into, size_t n) override {
    while (true) {
      const ssize_t r = ::read(fd_.get(), into, n);
      if (r >= 0) return static_cast<size_t>(r);
      if (errno != EINTR) return dorvek::unexpected(last_error());
    }
  }
  IoOr<uint64_t> seek(int64_t offset, Whence whence) override { return seek_fd(fd_.get(), offset, whence); }
  // Asks the open file for its length, so the read position stays where it is.
  std::optional<uint64_t> byte_len() override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
  }

 private:
  Fd fd_;
};

class FdWriteSeek final : public WriteSeek {
 public:
  explicit FdWriteSeek(Fd fd) : fd_(std::move(fd)) {}
  IoStatus write(std::span<const uint8_t> bytes) override { return write_all(fd_.get(), bytes.data(), bytes.size()); }
  IoStatus flush() override { return dorvek::ok; }  // nothing is buffered here
  IoStatus seek(uint64_t offset) override {
    auto at = seek_fd(fd_.get(), static_cast<int64_t>(offset), Whence::Start);
    if (!at) return dorvek::unexpected(at.error());
    return dorvek::ok;
  }
  // Unlike flush, this waits until the system has passed the data on to the device.
  IoStatus sync() override {
    if (::fsync(fd_.get()) != 0) return dorvek::unexpected(last_error());
    return dorvek::ok;
  }

 private:
  Fd fd_;
};

// flock, not fcntl: an fcntl lock belongs to the process, so a second lock taken in the same
// process would be granted at once; flock locks belong to the open file and exclude each other.
struct FlockLease final : Held::Lease {
  explicit FlockLease(Fd fd) : fd(std::move(fd)) {}
  // The lock lasts as long as this descriptor is open, so destroying the lease releases it.
  Fd fd;
};

std::optional<fs::path> user_home() {
  // An empty HOME counts as unset, and the user database is asked instead.
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 for no fixed limit, in which case 16384 bytes are used.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, so found has to be checked as well. The
  // strings in pw point into buf, so the folder is copied into a path before buf goes away.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

}  // namespace

// ---- Fs -------------------------------------------------------------------------------------

std::string Fs::debug() const {
  if (!home) return "Fs { home: None }";
  return fmt::format("Fs {{ home: Some({}) }}", dorvek::serial::debug_str(home->string()));
}

// With home set, all folders lie below it and the environment is not consulted, with config and
// data kept apart. Without it, Config and Data are the same folder: XDG_DATA_HOME if it holds an
// absolute path, otherwise .local/share in the user's home.
std::optional<fs::path> Fs::platform_dir(PlatformDir which) const {
  if (home) {
    switch (which) {
      case PlatformDir::Home: return *home;
      case PlatformDir::Config: return *home / "config";
      case PlatformDir::Data: return *home / "data";
    }
  }
  const auto h = user_home();
  if (!h) return std::nullopt;
  if (which == PlatformDir::Home) return *h;
  // Settings and the library share one folder: the user's data folder.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return fs::path(x);
  return *h / ".local" / "share";
}

IoOr<std::string> Fs::read(const fs::path& path) const {
  auto fd = open_fd(path, O_RDONLY);
  if (!fd) return dorvek::unexpected(fd.error());
  return read_all(fd->get());
}

IoOr<std::string> Fs::read_to_string(const fs::path& path) const {
  auto bytes = read(path);
  if (bytes && !dorvek::serial::valid_utf8(*bytes))
    return dorvek::unexpected(IoError{"stream did not contain valid UTF-8"});
  return bytes;
}

// Overwrites the file in place, so a failure halfway leaves it truncated or incomplete.
IoStatus Fs::write(const fs::path& path, std::string_view bytes) const {
  auto fd = open_fd(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!fd) return dorvek::unexpected(fd.error());
  if (auto w = write_all(fd->get(), bytes.data(), bytes.size()); !w) return w;
  // Closing here rather than in the destructor lets an error that appears only at close reach the
  // caller.
  return fd->close();
}

IoStatus Fs::create_dir_all(const fs::path& path) const {
  // A bare file name has an empty parent path, and there is nothing to create for it.
  if (path.empty()) return dorvek::ok;
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return dorvek::unexpected(IoError::from_errno(ec.value()));
  return dorvek::ok;
}

IoStatus Fs::remove_file(const fs::path& path) const {
  if (::unlink(path.c_str()) != 0) return dorvek::unexpected(last_error());
  return dorvek::ok;
}

IoStatus Fs::remove_dir(const fs::path& path) const {
  if (::rmdir(path.c_str()) != 0) return dorvek::unexpected(last_error());
  return dorvek::ok;
}

// An existing file at the target is replaced in one step. The system refuses a move to another
// file system.
IoStatus Fs::rename(const fs::path& from, const fs::path& to) const {
  if (::rename(from.c_str(), to.c_str()) != 0) return dorvek::unexpected(last_error());
  return dorvek::ok;
}

IoStatus Fs::rename_new(const fs::path& from, const fs::path& to) const {
  // The flag makes the check and the rename one step in the kernel, and an existing target fails
  // with EEXIST.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return dorvek::ok;
  // Only these two errors mean that the flag or the call is not supported. Others, EEXIST among
  // them, go straight to the caller.
  if (errno != EINVAL && errno != ENOSYS) return dorvek::unexpected(last_error());
  // A file system without the no-replace flag: look first, then rename.
  struct stat st {};
  // lstat does not follow links, so a symbolic link that leads nowhere still counts as an existing
  // target.
  if (::lstat(to.c_str(), &st) == 0) return dorvek::unexpected(IoError::from_errno(EEXIST));
  return rename(from, to);
}

IoOr<uint64_t> Fs::copy(const fs::path& from, const fs::path& to) const {
  auto in = open_fd(from, O_RDONLY);
  if (!in) return dorvek::unexpected(in.error());
  struct stat st {};
  if (::fstat(in->get(), &st) != 0) return dorvek::unexpected(last_error());
  // This is checked before the target is opened, because opening it empties it.
  if (!S_ISREG(st.st_mode)) return dorvek::unexpected(IoError{"the source path is not an existing regular file"});
  auto out = open_fd(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!out) return dorvek::unexpected(out.error());
  uint64_t total = 0;
  char buf[65536];
  while (true) {
    const ssize_t r = ::read(in->get(), buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      return dorvek::unexpected(last_error());
    }
    if (r == 0) break;
    if (auto w = write_all(out->get(), buf, static_cast<size_t>(r)); !w) return dorvek::unexpected(w.error());
    total += static_cast<uint64_t>(r);
  }
  // The mode given to open is cut down by the umask and ignored for a file that already exists, so
  // the source's permission bits are set explicitly once the data is written.
  if (::fchmod(out->get(), st.st_mode & 07777) != 0) return dorvek::unexpected(last_error());
  if (auto c = out->close(); !c) return dorvek::unexpected(c.error());
  return total;
}

IoOr<Stat> Fs::stat(const fs::path& path) const {
  struct stat st {};
  // Follows symbolic links, so a link to a regular file reports is_file here, while list reports
  // it as neither file nor folder.
  if (::stat(path.c_str(), &st) != 0) return dorvek::unexpected(last_error());
  Stat out;
  out.len = static_cast<uint64_t>(st.st_size);
  out.is_file = S_ISREG(st.st_mode);
  out.is_dir = S_ISDIR(st.st_mode);
  out.modified = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return out;
}

IoOr<std::vector<Listed>> Fs::list(const fs::path& folder) const {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return dorvek::unexpected(last_error());
  std::vector<Listed> out;
  while (true) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) break;  // the end, or an entry that cannot be read: nothing more to list
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    Listed l;
    l.name = std::string(name);
    l.path = folder / l.name;
    unsigned char type = e->d_type;
    // Some file systems do not fill in the type, so it is looked up. Links are not followed, to
    // match d_type, which describes the link itself.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    l.is_dir = type == DT_DIR;
    l.is_file = type == DT_REG;
    out.push_back(std::move(l));
  }
  ::closedir(dir);
  return out;
}

IoOr<std::unique_ptr<Source>> Fs::open(const fs::path& path) const {
  auto fd = open_fd(path, O_RDONLY);
  if (!fd) return dorvek::unexpected(fd.error());
  return std::unique_ptr<Source>(new FdSource(std::move(*fd)));
}

IoOr<std::unique_ptr<WriteSeek>> Fs::create(const fs::path& path) const {
  auto fd = open_fd(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!fd) return dorvek::unexpected(fd.error());
  return std::unique_ptr<WriteSeek>(new FdWriteSeek(std::move(*fd)));
}

IoOr<std::unique_ptr<WriteSeek>> Fs::create_new(const fs::path& path) const {
  // O_EXCL makes the open fail if the name exists, even as a dangling link, so a file already
  // there is never emptied.
  auto fd = open_fd(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (!fd) return dorvek::unexpected(fd.error());
  return std::unique_ptr<WriteSeek>(new FdWriteSeek(std::move(*fd)));
}

// Waits until no one else holds the lock and keeps it while the returned Held lives. The file is
// created if needed and emptied on opening, before the lock is granted, so it must not carry data.
IoOr<Held> Fs::lock(const fs::path& path) const {
  auto fd = open_fd(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!fd) return dorvek::unexpected(fd.error());
  while (::flock(fd->get(), LOCK_EX) != 0) {
    if (errno != EINTR) return dorvek::unexpected(last_error());
  }
  return Held(std::make_unique<FlockLease>(std::move(*fd)));
}

uint32_t Fs::process_id() const { return static_cast<uint32_t>(::getpid()); }

bool Fs::process_alive(uint32_t pid) const {
  // kill treats 0 and negative numbers as process groups, and a value above INT32_MAX would turn
  // negative in the cast.
  if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) return false;  // no single process
  // Signal 0 delivers nothing and only checks that the process exists. EPERM means it exists but
  // belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// ---- Leftovers of crashed saves ---------------------------------------------------------------

std::optional<Temporary> parse_temporary(std::string_view file_name) {
  // Splits a name of the form name.pid.tmp: "a.txt.1234.tmp" gives "a.txt" and 1234. Names of any
  // other form give nothing and so are never taken for leftovers.
  constexpr std::string_view kTmp = ".tmp";
  if (!file_name.ends_with(kTmp)) return std::nullopt;
  const std::string_view rest = file_name.substr(0, file_name.size() - kTmp.size());
  const size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view digits = rest.substr(dot + 1);
  // INT32_MAX has ten digits, so longer numbers cannot be process ids, and the limit keeps the sum
  // below from overflowing. Ten digits may still be too many, as in 9999999999, which the later
  // check refuses.
  if (digits.empty() || digits.size() > 10 || digits[0] == '0') return std::nullopt;
  uint64_t pid = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + static_cast<uint64_t>(c - '0');
  }
  if (pid > static_cast<uint64_t>(INT32_MAX)) return std::nullopt;
  return Temporary{rest.substr(0, dot), static_cast<uint32_t>(pid)};
}

WrittenName with_extensions(std::span<const std::string_view> extensions) {
  std::vector<std::string> suffixes;
  for (const auto e : extensions) suffixes.push_back("." + std::string(e));
  // The returned function owns its suffixes, so the caller's views may end before it does. A name
  // must be longer than the suffix, so ".txt" alone does not match "txt".
  return [suffixes = std::move(suffixes)](std::string_view name) {
    for (const auto& s : suffixes)
      if (name.size() > s.size() && name.ends_with(s)) return true;
    return false;
  };
}

WrittenName named(std::string_view file_name) {
  return [file = std::string(file_name)](std::string_view name) { return name == file; };
}

bool is_leftover(const Backend& backend, const Listed& entry, const WrittenName& ours) {
  if (!entry.is_file) return false;
  const auto tmp = parse_temporary(entry.name);
  if (!tmp || !ours(tmp->name)) return false;
  // A temporary of this process may still be in use, and so may one of another running process. If
  // the system has given a dead writer's id to a new process, the file stays until that one ends
  // too.
  return tmp->pid != backend.process_id() && !backend.process_alive(tmp->pid);
}

// Works as far as it can: a folder that cannot be listed gives 0, and a file that cannot be
// deleted is skipped and not counted.
size_t remove_leftovers(const Backend& backend, const fs::path& folder, const WrittenName& ours) {
  auto listed = backend.list(folder);
  if (!listed) return 0;
  size_t removed = 0;
  for (const auto& entry : *listed)
    if (is_leftover(backend, entry, ours) && backend.remove_file(entry.path)) ++removed;
  return removed;
}

// For "a/b.txt" this clears the leftovers of every .txt file in a, not just those of b.txt. A
// target without an extension clears only its own.
size_t remove_leftovers_beside(const Backend& backend, const fs::path& target) {
  const std::string ext = target.extension().string();
  // A bare file name has no parent path, so the current folder is listed instead.
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (ext.size() <= 1) return remove_leftovers(backend, folder, named(target.filename().string()));
  const std::string_view bare = std::string_view(ext).substr(1);
  return remove_leftovers(backend, folder, with_extensions(std::span(&bare, 1)));
}

// ---- Storage --------------------------------------------------------------------------------

Storage::Storage(std::shared_ptr<const Backend> backend) : backend_(std::move(backend)) {}

// When VESK_HOME is set it becomes the folder that platform_dir puts everything under; otherwise
// the user's own folders apply.
Storage Storage::machine() {
  std::optional<fs::path> home;
  if (const char* h = std::getenv("VESK_HOME")) home = fs::path(h);
  return Storage(std::make_shared<Fs>(std::move(home)));
}

IoStatus Storage::write(const fs::path& path, std::string_view contents) {
  return backend_->write(path, contents);
}

// Any failure of stat counts as no file, so a folder without access looks the same as a missing
// file.
bool Storage::is_file(const fs::path& path) const {
  auto st = backend_->stat(path);
  return st && st->is_file;
}

dorvek::Result<dorvek::Ok, std::string> Storage::write_document(const fs::path& path,
                                                                std::string_view contents) const {
  // The copy shares the same backend and gives this const method a Storage it can pass on as
  // modifiable.
  Storage files = *this;
  return replace_file(files, path, contents);
}

// The last step is done with rename_new, so a document already at path makes the call fail instead
// of being replaced.
IoStatus Storage::create_document(const fs::path& path, std::string_view contents) const {
  Storage files = *this;
  return write_through_temporary(files, path, contents, [this](const fs::path& from, const fs::path& to) {
    return backend_->rename_new(from, to);
  });
}

IoOr<std::string> Storage::read(const fs::path& path) { return backend_->read(path); }
IoStatus Storage::create_dir_all(const fs::path& path) { return backend_->create_dir_all(path); }
IoStatus Storage::remove_file(const fs::path& path) { return backend_->remove_file(path); }
IoStatus Storage::rename(const fs::path& from, const fs::path& to) { return backend_->rename(from, to); }
IoOr<std::unique_ptr<WriteSeek>> Storage::create(const fs::path& path) { return backend_->create(path); }
IoOr<std::unique_ptr<WriteSeek>> Storage::create_new(const fs::path& path) { return backend_->create_new(path); }

void Storage::remove_leftovers_beside(const fs::path& target) {
  (void)storage::remove_leftovers_beside(*backend_, target);
}

}  // namespace vesk::storage
