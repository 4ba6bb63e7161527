/*
 * Backs the file interface with the real disk by passing each operation straight to one shared
 * storage::Fs, and turns errno values into IoError. Results and errors come back from the backend
 * unchanged, except that leftover clean-up drops its result.
 */
#include "vesk_library/files.hpp"

#include <cerrno>
#include <cstring>

#include "vesk_library/storage.hpp"

namespace vesk {

IoError IoError::from_errno(int err) {
  // The code stays beside the text because the predicates below compare it; ENOENT gives "No such
  // file or directory (os error 2)" on Linux and macOS.
  return IoError{std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")", err};
}

bool IoError::not_found() const { return code == ENOENT; }
bool IoError::already_exists() const { return code == EEXIST; }

// The disk is the storage's file-system backend.
namespace {
// Built on first use, which the language makes safe across threads, so no static initialisation
// order matters.
const storage::Fs& disk() {
  static const storage::Fs fs;
  return fs;
}
}  // namespace

dorvek::Result<std::string, IoError> DiskFiles::read(const std::filesystem::path& path) { return disk().read(path); }

IoResult DiskFiles::write(const std::filesystem::path& path, std::string_view bytes) {
  return disk().write(path, bytes);
}

IoResult DiskFiles::create_dir_all(const std::filesystem::path& path) { return disk().create_dir_all(path); }

IoResult DiskFiles::remove_file(const std::filesystem::path& path) { return disk().remove_file(path); }

IoResult DiskFiles::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return disk().rename(from, to);
}

dorvek::Result<std::unique_ptr<WriteSeek>, IoError> DiskFiles::create(const std::filesystem::path& path) {
  return disk().create(path);
}

dorvek::Result<std::unique_ptr<WriteSeek>, IoError> DiskFiles::create_new(const std::filesystem::path& path) {
  return disk().create_new(path);
}

void DiskFiles::remove_leftovers_beside(const std::filesystem::path& target) {
  (void)storage::remove_leftovers_beside(disk(), target);
}

}  // namespace vesk
