#pragma once
// Every file the library touches goes through one narrow interface, `Backend`, reached through a
// shared `Storage` handle. The one real backend, `Fs`, is the file system; it also knows the
// platform folders and lets one folder (`VESK_HOME`) stand in for all of them.
//
// Thread contract: a `Backend` is shared between threads and holds nothing mutable. Nothing here
// runs on the audio thread.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorvek_serial/result.hpp"
#include "vesk_library/files.hpp"

namespace vesk::storage {

namespace fs = std::filesystem;
using vesk::IoError;
using vesk::IoResult;
using vesk::WriteSeek;

// Results of backend operations: the operating system's error (`IoError`, files.hpp) or a value.
template <class T>
using IoOr = dorvek::Result<T, IoError>;
using IoStatus = IoResult;

// Which platform folder is asked for.
enum class PlatformDir : uint8_t { Home = 0, Config = 1, Data = 2 };

using Clock = std::chrono::system_clock;

// What `stat` reports of a path. A path that is neither a file nor a folder (a device, a socket)
// has both flags false.
struct Stat {
  std::optional<Clock::time_point> modified;  // absent when the file system cannot tell
  uint64_t len = 0;                           // bytes
  bool is_file = false;
  bool is_dir = false;
};

// One entry of a folder listing. The flags come from the entry itself without following a symbolic
// link (a link has both false; so has an entry whose type cannot be read).
struct Listed {
  std::string name;  // as the system gives it, not necessarily UTF-8
  fs::path path;     // the folder joined with the name
  bool is_dir = false;
  bool is_file = false;
};

enum class Whence : uint8_t { Start, Current, End };

// A file opened for reading.
class Source {
 public:
  virtual ~Source() = default;
  // Reads up to `n` bytes; 0 at the end of the file.
  virtual IoOr<size_t> read(void* into, size_t n) = 0;
  // Moves the position; returns the new position from the start.
  virtual IoOr<uint64_t> seek(int64_t offset, Whence whence) = 0;
  // The file's length as the file system tells it, or nothing when that query fails.
  virtual std::optional<uint64_t> byte_len() = 0;
};

// A held lock: dropping it releases the lock.
class Held {
 public:
  struct Lease {
    virtual ~Lease() = default;
  };
  Held() = default;
  explicit Held(std::unique_ptr<Lease> lease) : lease_(std::move(lease)) {}
  bool holds() const { return lease_ != nullptr; }

 private:
  std::unique_ptr<Lease> lease_;
};

// The storage interface. Errors are the operating system's, unchanged: no operation retries, logs
// or reports on its own.
class Backend {
 public:
  virtual ~Backend() = default;
  // The backend in debug form, e.g. `Fs { home: Some("/tmp/h") }`.
  virtual std::string debug() const = 0;
  // A platform folder, or nothing when it cannot be determined. Creates nothing.
  virtual std::optional<fs::path> platform_dir(PlatformDir which) const = 0;
  // The whole file.
  virtual IoOr<std::string> read(const fs::path& path) const = 0;
  // The whole file; content that is not UTF-8 is an error.
  virtual IoOr<std::string> read_to_string(const fs::path& path) const = 0;
  // Creates or truncates the file, then writes all of `bytes`.
  virtual IoStatus write(const fs::path& path, std::string_view bytes) const = 0;
  // Creates the folder and its missing parents; an existing folder is no error.
  virtual IoStatus create_dir_all(const fs::path& path) const = 0;
  virtual IoStatus remove_file(const fs::path& path) const = 0;
  // Deletes an empty folder; a folder with content is an error.
  virtual IoStatus remove_dir(const fs::path& path) const = 0;
  // Renames; an existing `to` is replaced in one step.
  virtual IoStatus rename(const fs::path& from, const fs::path& to) const = 0;
  // Renames only when nothing is at `to`: an existing `to` fails with EEXIST and stays as it was,
  // decided in the same step as the rename (no window for a concurrent save to be replaced).
  virtual IoStatus rename_new(const fs::path& from, const fs::path& to) const = 0;
  // Copies content and permissions, replacing `to`; returns the bytes copied.
  virtual IoOr<uint64_t> copy(const fs::path& from, const fs::path& to) const = 0;
  // Follows symbolic links.
  virtual IoOr<Stat> stat(const fs::path& path) const = 0;
  // The folder's entries in the system's order, unsorted, without "." and ".."; entries that
  // cannot be read are skipped.
  virtual IoOr<std::vector<Listed>> list(const fs::path& folder) const = 0;
  // Opens an existing file for reading.
  virtual IoOr<std::unique_ptr<Source>> open(const fs::path& path) const = 0;
  // Opens for writing, creating the file or truncating it.
  virtual IoOr<std::unique_ptr<WriteSeek>> create(const fs::path& path) const = 0;
  // Creates a new file for writing: fails with EEXIST when anything is at the path, a symbolic
  // link included (never followed). A backend that holds no links keeps its `create`.
  virtual IoOr<std::unique_ptr<WriteSeek>> create_new(const fs::path& path) const { return create(path); }
  // Opens (creating or truncating) the file and takes an exclusive lock on it, waiting while any
  // other holder, in this process or another, keeps it. The file stays in place afterwards.
  virtual IoOr<Held> lock(const fs::path& path) const = 0;
  // The current process id.
  virtual uint32_t process_id() const = 0;
  // Whether a process with this id is running (one of another user counts as running).
  virtual bool process_alive(uint32_t pid) const = 0;
};

// The file system. With `home` set, every platform folder derives from it: Home is `home`, Config
// is home/config, Data is home/data. Without it, Home is the user's home folder (HOME, else the
// account database) and Config and Data are both `${XDG_DATA_HOME:-~/.local/share}`.
class Fs : public Backend {
 public:
  explicit Fs(std::optional<fs::path> home = std::nullopt) : home(std::move(home)) {}
  std::optional<fs::path> home;

  std::string debug() const override;
  std::optional<fs::path> platform_dir(PlatformDir which) const override;
  IoOr<std::string> read(const fs::path& path) const override;
  IoOr<std::string> read_to_string(const fs::path& path) const override;
  IoStatus write(const fs::path& path, std::string_view bytes) const override;
  IoStatus create_dir_all(const fs::path& path) const override;
  IoStatus remove_file(const fs::path& path) const override;
  IoStatus remove_dir(const fs::path& path) const override;
  IoStatus rename(const fs::path& from, const fs::path& to) const override;
  IoStatus rename_new(const fs::path& from, const fs::path& to) const override;
  IoOr<uint64_t> copy(const fs::path& from, const fs::path& to) const override;
  IoOr<Stat> stat(const fs::path& path) const override;
  IoOr<std::vector<Listed>> list(const fs::path& folder) const override;
  IoOr<std::unique_ptr<Source>> open(const fs::path& path) const override;
  IoOr<std::unique_ptr<WriteSeek>> create(const fs::path& path) const override;
  IoOr<std::unique_ptr<WriteSeek>> create_new(const fs::path& path) const override;
  IoOr<Held> lock(const fs::path& path) const override;
  uint32_t process_id() const override;
  bool process_alive(uint32_t pid) const override;
};

// A shared handle to one backend; copies share it. It is the `Files` interface of the renders and
// the patch-file writer, so they too reach the disk through the backend.
class Storage : public Files {
 public:
  explicit Storage(std::shared_ptr<const Backend> backend);

  // The machine storage: an `Fs` whose home is `VESK_HOME` when that is set (even empty), read
  // once, now.
  static Storage machine();

  const Backend& backend() const { return *backend_; }
  const Backend* operator->() const { return backend_.get(); }

  // Writes `contents` with the backend's `write`.
  IoStatus write(const fs::path& path, std::string_view contents) override;
  // True when `stat` reports a regular file; false on any error.
  bool is_file(const fs::path& path) const;

  // The one safe writer of documents (`replace_file`, patch_file.hpp): the contents go to a
  // temporary file in the target's folder, which is synced to disk and then renamed over the
  // target. On failure the old file stays whole, the temporary goes, and the error reads
  // "can't write {path}: {system error}".
  dorvek::Result<dorvek::Ok, std::string> write_document(const fs::path& path, std::string_view contents) const;
  // The same for a new document: the temporary is renamed in only when nothing is at `path`
  // (`rename_new`), so a file that appeared there meanwhile is never replaced; that case fails with
  // the system's "file exists" error (`IoError::already_exists`).
  IoStatus create_document(const fs::path& path, std::string_view contents) const;

  // The rest of `Files`, through the backend.
  IoOr<std::string> read(const fs::path& path) override;
  IoStatus create_dir_all(const fs::path& path) override;
  IoStatus remove_file(const fs::path& path) override;
  IoStatus rename(const fs::path& from, const fs::path& to) override;
  IoOr<std::unique_ptr<WriteSeek>> create(const fs::path& path) override;
  IoOr<std::unique_ptr<WriteSeek>> create_new(const fs::path& path) override;
  // Removes the leftovers of crashed saves of files with `target`'s extension beside it
  // (`remove_leftovers`).
  void remove_leftovers_beside(const fs::path& target) override;

 private:
  std::shared_ptr<const Backend> backend_;
};

// The path beside `path` named by its file name, a full stop and `suffix` (prefs.toml with "lock"
// gives prefs.toml.lock). A path without a file name gives "." + suffix.
fs::path sidecar(const fs::path& path, std::string_view suffix);

// Leftovers of crashed saves. Every safe write goes through a temporary "{name}.{pid}.tmp" beside
// its file, renamed over it at the end; a process killed mid-write leaves it behind, and nothing
// else ever removes it. A leftover is a regular file named so whose writer is neither this process
// nor alive, and whose written name `ours` accepts. The storage removes them from a shelf folder when
// it lists the folder and before it saves into it; a live process's temporary, this process's own and
// any file of another name stay.
struct Temporary {
  std::string_view name;  // the file it was written for
  uint32_t pid = 0;       // its writer
};
// The name and pid of "{name}.{pid}.tmp" (name not empty, pid in decimal without a leading zero,
// above 0 and below 2^31); nothing for any other file name.
std::optional<Temporary> parse_temporary(std::string_view file_name);
// The written names leftovers may have: ending in "." and one of the extensions (written without
// their dot, as `extensions(kind)` gives them); exactly `file_name`, for `named`.
using WrittenName = std::function<bool(std::string_view name)>;
WrittenName with_extensions(std::span<const std::string_view> extensions);
WrittenName named(std::string_view file_name);
// Whether a listed entry is a leftover (see above).
bool is_leftover(const Backend& backend, const Listed& entry, const WrittenName& ours);
// Removes the leftovers among the folder's entries; a folder that cannot be listed and a removal
// that fails leave everything as it is. Returns how many went.
size_t remove_leftovers(const Backend& backend, const fs::path& folder, const WrittenName& ours);
// The leftovers of saves of files with `target`'s extension (of `target` itself when it has none),
// removed from its folder.
size_t remove_leftovers_beside(const Backend& backend, const fs::path& target);

// A path in messages: the system's display form.
std::string shown(const fs::path& path);

}  // namespace vesk::storage
