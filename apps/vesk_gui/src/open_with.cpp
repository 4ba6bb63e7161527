#include "vesk_gui/open_with.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "vesk_gui/patch_file.hpp"

namespace vesk::gui::open_with {

namespace {

std::mutex& opened_mutex() {
  static std::mutex m;
  return m;
}
std::vector<std::filesystem::path>& opened() {
  static std::vector<std::filesystem::path> list;
  return list;
}

}  // namespace

void deliver(std::span<const std::string> paths) {
  std::lock_guard lock(opened_mutex());
  for (const std::string& p : paths) opened().emplace_back(p);
}

std::optional<std::filesystem::path> take_patch() {
  std::vector<std::filesystem::path> taken;
  {
    std::lock_guard lock(opened_mutex());
    taken.swap(opened());
  }
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    if (patch_file::has_patch_extension(*it)) return std::move(*it);
  }
  return std::nullopt;
}

}  // namespace vesk::gui::open_with
