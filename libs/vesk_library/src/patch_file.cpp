/*
 * Saves and loads patch files, replacing a file by writing a temporary next to it and renaming
 * that over the target. A save encodes the document, history and meta to text and passes it
 * through replace_file, which supplies the rename as a callback. The target keeps its old content
 * until the rename runs, so a write that fails earlier leaves it as it was.
 */
#include "vesk_library/patch_file.hpp"

#include <unistd.h>

namespace vesk {

std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  std::filesystem::path tmp = path;
  // Appended to the full file name, so the temporary shares the target's directory and the rename
  // stays on one filesystem. In process 412, a.veskpatch gives a.veskpatch.412.tmp.
  tmp += "." + std::to_string(::getpid()) + ".tmp";
  return tmp;
}

IoResult write_through_temporary(Files& files, const std::filesystem::path& path, std::string_view text,
                                 const RenameIn& rename_in) {
  const std::filesystem::path tmp = temporary_beside(path);
  // What crashed saves left here goes first: it is never listed and would otherwise stay for good.
  files.remove_leftovers_beside(path);
  auto written = [&]() -> IoResult {
    auto file = files.create(tmp);
    if (!file) return dorvek::unexpected(file.error());
    if (auto r = (*file)->write({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); !r) return r;
    if (auto r = (*file)->flush(); !r) return r;
    // Sync comes before the rename so that the final name doesn't point at data still waiting to
    // reach the disk.
    if (auto r = (*file)->sync(); !r) return r;
    file->reset();  // closed before the rename
    return rename_in(tmp, path);
  }();
  // Covers a failure in any step above, the rename included. The outcome of the removal is dropped
  // so that the caller sees the first error.
  if (!written) (void)files.remove_file(tmp);
  return written;
}

dorvek::Result<dorvek::Ok, std::string> replace_file(Files& files, const std::filesystem::path& path,
                                                     std::string_view text) {
  auto written = write_through_temporary(files, path, text, [&](const auto& from, const auto& to) {
    return files.rename(from, to);
  });
  if (!written) return dorvek::unexpected("can't write " + path.string() + ": " + written.error().message);
  return dorvek::ok;
}

dorvek::Result<dorvek::Ok, std::string> write_patch_file(Files& files, const std::filesystem::path& path,
                                                         const Document& doc, const History& history,
                                                         const PatchMeta& meta) {
  return replace_file(files, path, encode_patch_file(doc, history, meta));
}

dorvek::Result<DecodedPatch, std::string> read_patch_file(Files& files, const std::filesystem::path& path) {
  auto text = files.read(path);
  if (!text) return dorvek::unexpected("can't read " + path.string() + ": " + text.error().message);
  auto patch = decode_patch_meta(*text);
  if (!patch) return dorvek::unexpected(path.string() + ": not a patch: " + patch.error().to_string());
  return std::move(patch).value();
}

}  // namespace vesk
