#include "vesk_agent/lookup.hpp"

#include <variant>

namespace vesk::agent {

std::filesystem::path patch_path(std::string_view text) {
  std::filesystem::path path{std::string(text)};
  if (path.extension() == ".veskpatch") return path;
  path.replace_extension(kPatchExtension);
  return path;
}

bool looks_like_a_patch_file(std::string_view text) {
  if (text.find('/') != std::string_view::npos) return true;
  return std::filesystem::path(std::string(text)).extension() == ".veskpatch";
}

const presets::PresetInfo* find_preset(const std::vector<presets::PresetInfo>& catalog, std::string_view name) {
  for (const presets::PresetInfo& row : catalog) {
    const auto* shipped = std::get_if<presets::PresetInfo::Shipped>(&row.source);
    if (shipped && (row.name == name || shipped->stem == name)) return &row;
  }
  for (const presets::PresetInfo& row : catalog)
    if (row.name == name) return &row;
  return nullptr;
}

std::string preset_names(const std::vector<presets::PresetInfo>& catalog) {
  std::string out;
  for (const presets::PresetInfo& row : catalog) {
    if (!out.empty()) out += ", ";
    out += row.name;
  }
  return out;
}

std::string document_names(const std::vector<presets::PresetInfo>& catalog) {
  if (catalog.empty()) return "nothing is on the patches or presets shelves either";
  std::string out = "openable by name: ";
  for (size_t i = 0; i < catalog.size(); ++i) {
    if (i) out += ", ";
    out += catalog[i].label();
  }
  return out;
}

}  // namespace vesk::agent
