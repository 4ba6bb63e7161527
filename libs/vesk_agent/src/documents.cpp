// Finding a patch document by path or by name.

#include "dorvek_serial/text.hpp"
#include "vesk_agent/lookup.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::agent {

Served<DocumentText> GridService::document_text(std::string_view text) const {
  const std::filesystem::path path = patch_path(text);
  // A real file at that path always wins over a name.
  auto read = storage_->read(path);
  if (read) return DocumentText{path.string(), std::move(*read), dorvek::serial::utf8_lossy(path.stem().string())};
  const std::string error = read.error().message;
  const std::vector<presets::PresetInfo> catalog = document_catalog(storage_);
  if (const presets::PresetInfo* row = find_preset(catalog, text)) {
    auto contents = row->text();
    if (!contents) return fail(contents.error());
    return DocumentText{row->label(), std::move(*contents), row->name};
  }
  if (looks_like_a_patch_file(text)) return fail("can't read " + path.string() + " (" + error + ")");
  return fail("can't read " + path.string() + " (" + error + "), and nothing of that name is shipped or saved \u2014 " +
              document_names(catalog));
}

}  // namespace vesk::agent
