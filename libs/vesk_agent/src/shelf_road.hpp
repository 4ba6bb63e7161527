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
#include "vesk_editor/shelf/import.hpp"
#include "vesk_editor/shelf/tree.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::agent {

inline constexpr std::string_view kNoLibraryRoot = "this system has no library root";

// Runs the operation once: `on_editor(editor)` → `userlib::Res<T>` when the host runs it on a
// live editor (the editor's own shelf operation, which keeps its identity, recents, folds and
// browser cache in step and answers its own refusals), else `on_library(library)` on the user
// library of the service's storage. The editor's document listing is read anew after it.
template <class T, class OnEditor, class OnLibrary>
Served<T> shelf_road(const GridService& service, OnEditor&& on_editor, OnLibrary&& on_library) {
  std::optional<userlib::Res<T>> slot;
  const bool ran = service.host().with_editor([&](editor::Editor& e) {
    slot.emplace(on_editor(e));
    e.reload_library_documents();
  });
  if (ran) {
    DORVEK_ASSERT(slot.has_value(), "with_editor ran the closure");
  } else {
    const std::optional<userlib::UserLibrary> library = userlib::UserLibrary::open(service.storage());
    if (!library) return fail(std::string(kNoLibraryRoot));
    slot.emplace(on_library(*library));
  }
  if (!*slot) return fail(std::move(slot->error()));
  return std::move(**slot);
}

}  // namespace vesk::agent
