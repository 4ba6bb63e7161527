#pragma once
// What the application's shell commands reach outside the application object.
//
// `PatchLibrary` is the editor's library side as the shell commands call it: opening a patch file
// behind the unsaved-work guard, saving a library document in its place, exporting a copy,
// collecting and installing the patch's samples and importing patch files into the library. Each
// call runs under the editor lock; those that report answer the status line whole (text and
// warning flag), and the application adds nothing. Until the application has one, the commands
// that need it do nothing.
//
// `ShellSeams` holds that side and the wall clock a captured gesture's name is stamped with.
//
// Interface thread only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vesk_editor/event.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::gui {

namespace fs = std::filesystem;

// Where patch files picked for import go, as the editor's import action chose it; empty: the
// patches shelf's top.
using ImportDestination = editor::EditorEvent::ImportPatches;

// A status line as the library side answers it.
struct LibraryLine {
  std::string text;
  bool warning = false;
  bool operator==(const LibraryLine&) const = default;
};

class PatchLibrary {
 public:
  virtual ~PatchLibrary() = default;
  // Whether the editor shows a document of the user library (one saved in its place there).
  virtual bool shows_library_document(const editor::Editor& editor) const = 0;
  // Asks about unsaved work first, then has the editor ask its host to open the file.
  virtual void open_path(editor::Editor& editor, const fs::path& path) = 0;
  // Saves the library document into its place in the library.
  virtual void save_document(editor::Editor& editor) = 0;
  // Writes a copy of the patch with its samples to `path` (by default the editor's export).
  virtual LibraryLine export_patch(editor::Editor& editor, const fs::path& path);
  // Copies the patch and its samples into `folder`, the files named after `stem` (by default the
  // editor's collection into the bundle `stem`).
  virtual LibraryLine collect_samples(editor::Editor& editor, const fs::path& folder, std::string_view stem);
  // Installs the patch's samples into the library (by default the editor's installation).
  virtual LibraryLine install_samples(editor::Editor& editor);
  // Imports the files, in order, into the library at `destination`.
  virtual LibraryLine import_patches(editor::Editor& editor, const std::vector<fs::path>& paths,
                                     const ImportDestination& destination) = 0;
};

// The library side over the editor itself. Opening a file goes through the editor's gate
// (`Editor::open_path`); the editor shows a library document while it has a shelf identity.
// Saving a library document is the editor's (`Editor::save_document`, onto its shelf); export,
// collection and installation are the editor's own (the library side's defaults); import is the
// editor's (`shelf::import_patches`, into the destination's shelf and folder).
class EditorLibrary final : public PatchLibrary {
 public:
  bool shows_library_document(const editor::Editor& editor) const override;
  void open_path(editor::Editor& editor, const fs::path& path) override;
  void save_document(editor::Editor& editor) override;
  LibraryLine import_patches(editor::Editor& editor, const std::vector<fs::path>& paths,
                             const ImportDestination& destination) override;
};

struct ShellSeams {
  std::shared_ptr<PatchLibrary> library;  // none: open, export, collect, install and import do nothing
  std::function<std::chrono::system_clock::time_point()> wall_clock = [] { return std::chrono::system_clock::now(); };
};

// The document as it stands counts as saved: the saved mark at the current history position, and
// neither a freshly minted patch identity nor edited bindings left to save.
void mark_document_saved(editor::Editor& editor);

// The file stem derived names use: the last shelf component of `patch_name`, up to its last dot;
// "untitled" when that leaves nothing.
std::string bundle_stem_of(std::string_view patch_name);

// The name of a gesture captured at `now`: "capture-{seconds since 1970}", 0 before 1970.
std::string capture_name(std::chrono::system_clock::time_point now);

}  // namespace vesk::gui
