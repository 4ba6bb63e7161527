#pragma once
// Document swaps: every replacement of the open document (a new patch, a row of the library
// shelves, a patch file by path) is a `Swap` and goes through one gate, `Editor::guard_swap`
// (editor.hpp, "Document swaps"; code in src/shelf/open.cpp). Without unsaved work the swap is
// carried out at once; otherwise it waits as the pending swap while the unsaved-work guard, the
// system's only modal question, asks Save, Discard or Cancel.
//
// Here: the swap itself, its phrase in the guard, the guard's answers and the texts the guard
// shows. Drawing the guard is the GUI's (vesk_ui/shelf/guard.hpp); its state and the swap logic are
// the editor's.

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "vesk_editor/shelf/catalog.hpp"

namespace vesk::editor::shelf {

// The document about to replace the open one.
struct Swap {
  struct New {  // a fresh patch: the empty patch of the catalog
    bool operator==(const New&) const = default;
  };
  struct Row {  // a document of the library shelves
    DocRow row;
    bool operator==(const Row&) const = default;
  };
  struct Path {  // a patch file the host shell loads
    std::filesystem::path path;
    bool operator==(const Path&) const = default;
  };
  struct Close {  // the host's window closes: no document follows
    bool operator==(const Close&) const = default;
  };
  std::variant<New, Row, Path, Close> value;

  // What the swap is doing, as the guard names it: "starting a new patch", "opening {row title}",
  // "opening {file name}" (invalid UTF-8 shown as U+FFFD), "opening a file" for a path without
  // a file name, or "closing the window".
  std::string what() const;
  bool operator==(const Swap&) const = default;
};

// The guard's answer in one frame.
enum class GuardAnswer : uint8_t { Save, Discard, Cancel };

// What the guard shows for the pending swap.
struct GuardPrompt {
  std::string title;  // "Save {label} first?"
  std::string body;   // "{reason} — history starts fresh with the new document, so undo will not bring this one back."
  // Whether Save can be offered: the document has a way to be saved, or only the bindings need it.
  bool can_save = false;
  bool operator==(const GuardPrompt&) const = default;
};

// The guard's layout, in points.
inline constexpr float kGuardWidth = 330.0f;
inline constexpr float kGuardTitleSize = 12.0f;
inline constexpr float kGuardBodySize = 9.5f;
inline constexpr float kGuardButtonSize = 11.0f;
inline constexpr float kGuardTitleGap = 2.0f;
inline constexpr float kGuardBodyGap = 8.0f;
// The guard's element identifier.
inline constexpr const char* kGuardId = "document-guard";

}  // namespace vesk::editor::shelf
