/*
 * Reads and writes patch files through a Files object and settles what they are called. Loading
 * reads, decodes and builds in that order, and the first stage to fail ends it with a message
 * naming the path. Saving hands everything to the library's writer, and the naming helpers only
 * work on paths.
 */
#include "vesk_gui/patch_file.hpp"

#include <utility>

#include "vesk_library/patch_file.hpp"

namespace vesk::gui::patch_file {

dorvek::Result<Loaded, std::string> load(Files& files, const Registry& registry, const fs::path& path) {
  auto text = files.read(path);
  if (!text) return dorvek::unexpected("can't read " + path.string() + ": " + text.error().message);
  auto decoded = decode_patch_meta(*text);
  if (!decoded) return dorvek::unexpected(path.string() + " is not a valid patch: " + decoded.error().to_string());
  // The document and history are given away here; afterwards only meta is still read from decoded.
  auto builder = GraphBuilder::from_document_with_history(registry, std::move(decoded->document),
                                                          std::move(decoded->history));
  if (!builder) return dorvek::unexpected("can't load " + path.string() + ": " + builder.error().text());
  return Loaded{std::move(*builder), std::move(decoded->meta)};
}

dorvek::Result<dorvek::Ok, std::string> save(Files& files, const fs::path& path, const Document& document,
                                             const History& history, const PatchMeta& meta) {
  return write_patch_file(files, path, document, history, meta);
}

std::string suggested_name(const std::optional<fs::path>& current) {
  if (current && current->has_filename()) return current->filename().string();
  return "untitled." + std::string(kExtension);
}

fs::path chosen_path(const fs::path& chosen) {
  if (chosen.extension() == "." + std::string(kExtension)) return chosen;
  // Replaces the last extension instead of adding one, so "a.txt" loses its ".txt".
  fs::path out = chosen;
  out.replace_extension(kExtension);
  return out;
}

bool has_patch_extension(const fs::path& path) {
  const std::string ext = path.extension().string();
  // The extra one is the leading dot; equal lengths also keep ext[i + 1] in range.
  if (ext.size() != kExtension.size() + 1) return false;
  for (size_t i = 0; i < kExtension.size(); ++i) {
    char c = ext[i + 1];
    // Only ASCII capitals are folded, and only in ext, so kExtension must be lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExtension[i]) return false;
  }
  return true;
}

}  // namespace vesk::gui::patch_file
