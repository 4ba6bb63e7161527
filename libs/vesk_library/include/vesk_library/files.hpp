#pragma once
// The narrow file interface every file access of the library goes through, so that tests can put a
// failing or in-memory one in place of the disk. Errors are the operating system's, as text: its
// description followed by the error number ("No such file or directory (os error 2)").

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "dorvek_serial/result.hpp"

namespace vesk {

struct IoError {
  std::string message;
  int code = 0;  // the system's error number; 0 for an error it did not number
  // The error of the last failed system call.
  static IoError from_errno(int err);
  bool not_found() const;
  bool already_exists() const;
  bool operator==(const IoError&) const = default;
};

using IoResult = dorvek::Result<dorvek::Ok, IoError>;

// A file opened for writing: writes, flushes, seeks and syncs to the device.
class WriteSeek {
 public:
  virtual ~WriteSeek() = default;
  virtual IoResult write(std::span<const uint8_t> bytes) = 0;
  virtual IoResult flush() = 0;
  virtual IoResult seek(uint64_t offset) = 0;  // from the start of the file
  virtual IoResult sync() = 0;                 // content on the device
};

class Files {
 public:
  virtual ~Files() = default;
  // The whole file.
  virtual dorvek::Result<std::string, IoError> read(const std::filesystem::path& path) = 0;
  // Creates or truncates the file, then writes all of `bytes`.
  virtual IoResult write(const std::filesystem::path& path, std::string_view bytes) = 0;
  // The folder and every missing parent; an existing folder is no error.
  virtual IoResult create_dir_all(const std::filesystem::path& path) = 0;
  virtual IoResult remove_file(const std::filesystem::path& path) = 0;
  // An existing `to` is replaced in one step.
  virtual IoResult rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Opens for writing, creating the file or truncating it.
  virtual dorvek::Result<std::unique_ptr<WriteSeek>, IoError> create(const std::filesystem::path& path) = 0;
  // Creates a new file for writing, refusing whatever is at the path already, a symbolic link
  // included (no link is followed). Files that hold no links keep their `create`.
  virtual dorvek::Result<std::unique_ptr<WriteSeek>, IoError> create_new(const std::filesystem::path& path) {
    return create(path);
  }
  // Removes what crashed saves of files like `target` left beside it (their "{name}.{pid}.tmp"
  // temporaries of processes no longer alive); the safe writer calls it before it writes. Files
  // that keep no leftovers do nothing.
  virtual void remove_leftovers_beside(const std::filesystem::path& target) { (void)target; }
};

// The real file system (the `Fs` backend of storage.hpp, without a home folder).
class DiskFiles final : public Files {
 public:
  dorvek::Result<std::string, IoError> read(const std::filesystem::path& path) override;
  IoResult write(const std::filesystem::path& path, std::string_view bytes) override;
  IoResult create_dir_all(const std::filesystem::path& path) override;
  IoResult remove_file(const std::filesystem::path& path) override;
  IoResult rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  dorvek::Result<std::unique_ptr<WriteSeek>, IoError> create(const std::filesystem::path& path) override;
  dorvek::Result<std::unique_ptr<WriteSeek>, IoError> create_new(const std::filesystem::path& path) override;
  void remove_leftovers_beside(const std::filesystem::path& target) override;
};

}  // namespace vesk
