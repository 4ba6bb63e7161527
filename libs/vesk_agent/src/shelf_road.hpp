#pragma once
// The two roads of a library operation: on the live editor's own library, under the editor's lock,
// when the host has an editor (its browser lists the change at once); else on the user library
// opened from the service's storage.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dorvek_serial/fatal.hpp"
#include "vesk_agent/service.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::agent {

inline constexpr std::string_view kNoLibraryRoot = "this system has no library root";

// Runs `op(library, editor)` → `userlib::Res<T>` once: with the editor (and its library) when the
// host runs it on a live editor, with a null editor on the library of the service's storage. The
// editor's document listing is read anew after the operation.
template <class T, class F>
Served<T> shelf_road(const GridService& service, F&& op) {
  std::optional<userlib::Res<T>> slot;
  const bool ran = service.host().with_editor([&](editor::Editor& e) {
    if (!e.user_library) {
      slot.emplace(dorvek::unexpected(std::string(kNoLibraryRoot)));
      return;
    }
    slot.emplace(op(*e.user_library, &e));
    e.reload_library_documents();
  });
  if (ran) {
    DORVEK_ASSERT(slot.has_value(), "with_editor ran the closure");
  } else {
    const std::optional<userlib::UserLibrary> library = userlib::UserLibrary::open(service.storage());
    if (!library) return fail(std::string(kNoLibraryRoot));
    slot.emplace(op(*library, static_cast<editor::Editor*>(nullptr)));
  }
  if (!*slot) return fail(std::move(slot->error()));
  return std::move(**slot);
}

}  // namespace vesk::agent
