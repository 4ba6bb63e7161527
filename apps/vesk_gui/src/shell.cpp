// The commands only the application performs (settings, open, save, save as, export, collect,
// install, import, gesture capture) and the patch-file operations they share.

#include "vesk_gui/shell.hpp"

#include <fmt/format.h>

#include <utility>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/lines.hpp"
#include "vesk_editor/shelf/import.hpp"
#include "vesk_engine/edit/fit.hpp"
#include "vesk_format/name.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/patch_file.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::gui {

namespace {

// The longest a free gesture capture runs.
constexpr float kCaptureSeconds = 600.0f;
// How many names a capture tries ("capture-7", "capture-7-2", … "capture-7-999").
constexpr int kCaptureNames = 999;

FileFilter patch_filter() {
  return FileFilter{std::string(patch_file::kFilterName), {std::string(patch_file::kExtension)}};
}

// The folder a path lies in, or nothing for no path and for a bare file name: "sets/a.x" gives
// "sets", "a.x" gives nothing. Callers then fall back to another folder instead of passing on an
// empty one.
std::optional<fs::path> folder_of(const std::optional<fs::path>& path) {
  if (path && path->has_parent_path()) return path->parent_path();
  return std::nullopt;
}

// Writes the gesture as a new document of the gestures shelf, never over one already there: the
// name as given, else with "-2", "-3", … added. The name it went in under, or why not.
dorvek::Result<std::string, std::string> save_new_gesture(const storage::Storage& storage, const std::string& name,
                                                          const Gesture& gesture) {
  // Encoded once, since the text is the same whichever name it ends up under.
  const std::string text = encode_gesture(gesture);
  for (int n = 1; n <= kCaptureNames; ++n) {
    const std::string candidate = n == 1 ? name : fmt::format("{}-{}", name, n);
    auto file = persist::kGestures.path(storage, candidate);
    if (!file) return dorvek::unexpected(file.error());
    if (auto made = storage->create_dir_all(file->parent_path()); !made)
      return dorvek::unexpected(fmt::format("can't create {}: {}", storage::shown(file->parent_path()), made.error().message));
    // The create itself reports a name already taken, so there is no separate check beforehand
    // that another writer could slip in behind.
    const auto written = storage.create_document(*file, text);
    if (written) return candidate;
    // Only a taken name leads to the next candidate. Any other failure would most likely repeat
    // for each of the 999 names, so it ends the search with its own message.
    if (!written.error().already_exists())
      return dorvek::unexpected(fmt::format("can't write {}: {}", storage::shown(*file), written.error().message));
  }
  return dorvek::unexpected(fmt::format("can't save the gesture: {} to {}-{} are all taken — rename or delete some",
                                        name, name, kCaptureNames));
}

}  // namespace

// ---- The library side's sample commands, as the editor answers them ----

namespace {
// Turns the editor's answer into the shell's own line type, keeping the warning mark that
// set_status is later given.
LibraryLine line_of(editor::Message message) { return LibraryLine{std::move(message.text), message.warning}; }
}  // namespace

LibraryLine PatchLibrary::export_patch(editor::Editor& editor, const fs::path& path) {
  return line_of(editor.export_patch(path));
}

LibraryLine PatchLibrary::collect_samples(editor::Editor& editor, const fs::path& folder, std::string_view stem) {
  return line_of(editor.collect_samples(folder, stem));
}

LibraryLine PatchLibrary::install_samples(editor::Editor& editor) { return line_of(editor.install_samples()); }

// ---- The library side over the editor ----

bool EditorLibrary::shows_library_document(const editor::Editor& editor) const {
  // This answer decides where Save goes: with an ident the document is saved through the editor,
  // without one save_patch writes a patch file.
  return editor.document_ident.has_value();
}

void EditorLibrary::open_path(editor::Editor& editor, const fs::path& path) { editor.open_path(path); }

void EditorLibrary::save_document(editor::Editor& editor) { editor.save_document(); }

LibraryLine EditorLibrary::import_patches(editor::Editor& editor, const std::vector<fs::path>& paths,
                                          const ImportDestination& destination) {
  return line_of(editor::shelf::import_patches(editor, paths, patch_import::ImportInto{destination.shelf, destination.folder}));
}

// Clears all the marks of unsaved work together. Call it with the editor locked and only after the
// write succeeded; save_patch does both.
void mark_document_saved(editor::Editor& editor) {
  editor.mark_saved();
  editor.patch_id_minted = false;
  editor.bindings_dirty = false;
}

// The leaf of the patch name up to its last dot: "kit.v2.x" gives "kit.v2", and a leaf without a
// dot stays whole. A leaf such as ".x" leaves nothing before the dot and becomes "untitled", so
// the result is never empty.
std::string bundle_stem_of(std::string_view patch_name) {
  const std::string_view leaf = name::shelf_leaf(patch_name);
  const size_t dot = leaf.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? leaf : leaf.substr(0, dot);
  if (stem.empty()) return "untitled";
  return std::string(stem);
}

// Names a capture by whole seconds since the epoch, so 7.9 s gives "capture-7"; a clock set before
// the epoch gives "capture-0". Two captures within one second get the same name here, and
// save_new_gesture tells them apart with a number.
std::string capture_name(std::chrono::system_clock::time_point now) {
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return fmt::format("capture-{}", seconds < 0 ? 0 : seconds);
}

// ---- The commands ----

void App::run_shell_command(uint8_t code) {
  const std::optional<editor::ShellCommand> command = editor::shell_command_of(code);
  // A code that stands for no shell command is ignored.
  if (!command) return;
  follow_document();
  // May be null. The commands that can't do without the library side then return without a
  // message, while Save falls through to writing a file.
  PatchLibrary* library = shell_seams.library.get();
  switch (*command) {
    case editor::ShellCommand::Settings:
      // Only raises the flag. The window appears when the settings callback next runs and finds
      // the settings still closed.
      settings_open = true;
      return;
    case editor::ShellCommand::OpenFile: {
      if (!library) return;
      DialogRequest request{DialogRequest::Kind::OpenFile, "Open patch", open_dir(), {}, patch_filter()};
      const std::vector<fs::path> chosen = ask(request);
      if (chosen.empty()) return;
      // Locked only after the file dialog has returned, so the editor is not held while the user
      // is choosing.
      auto editor = shared_.lock();
      library->open_path(*editor, chosen.front());
      return;
    }
    case editor::ShellCommand::Save: {
      if (library) {
        // This lock must end with its block: save_patch below takes the same lock itself.
        auto editor = shared_.lock();
        if (library->shows_library_document(*editor)) {
          library->save_document(*editor);
          return;
        }
      }
      save_patch(false);
      return;
    }
    case editor::ShellCommand::SaveAsFile:
      save_patch(true);
      return;
    case editor::ShellCommand::ExportCopy: {
      if (!library) return;
      // Starts beside the open patch file, or in the library's patch shelf when there is none.
      std::optional<fs::path> folder = folder_of(open_.path);
      if (!folder) folder = library_dir();
      const std::string name = fmt::format("{}.{}", bundle_stem(), patch_file::kExtension);
      const std::optional<fs::path> path = save_dialog("Export a copy", folder, name);
      if (!path) return;
      // The lock is a temporary that lives until the end of this statement, so the editor is held
      // for the whole export and free again before the status is set.
      LibraryLine line = library->export_patch(*shared_.lock(), *path);
      set_status(std::move(line.text), line.warning);
      return;
    }
    case editor::ShellCommand::CollectSamples: {
      if (!library) return;
      std::optional<fs::path> folder = folder_of(open_.path);
      if (!folder) folder = library_dir();
      const std::vector<fs::path> chosen =
          ask(DialogRequest{DialogRequest::Kind::PickFolder, "Collect samples into", folder, {}, std::nullopt});
      if (chosen.empty()) return;
      const std::string stem = bundle_stem();
      LibraryLine line = library->collect_samples(*shared_.lock(), chosen.front(), stem);
      set_status(std::move(line.text), line.warning);
      return;
    }
    case editor::ShellCommand::InstallSamples: {
      if (!library) return;
      LibraryLine line = library->install_samples(*shared_.lock());
      set_status(std::move(line.text), line.warning);
      return;
    }
    case editor::ShellCommand::ImportToLibrary: {
      // With no file behind the open patch there is no path to import, so the user is asked for
      // files instead.
      if (!open_.path) {
        pick_and_import(ImportDestination{});
        return;
      }
      if (!library) return;
      LibraryLine line = library->import_patches(*shared_.lock(), {*open_.path}, ImportDestination{});
      set_status(std::move(line.text), line.warning);
      return;
    }
    case editor::ShellCommand::CaptureGesture:
      capture_gesture();
      return;
  }
}

// One command both starts and stops: while the recorder runs, a call ends the capture, fits it and
// saves it; otherwise it begins a new one.
void App::capture_gesture() {
  GestureRecorder& recorder = deck_->recorder();
  if (recorder.is_recording()) {
    std::optional<Capture> capture = recorder.stop();
    if (!capture) return;
    Fitted fitted;
    {
      auto editor = shared_.lock();
      // The fit reads the document, so it runs under the lock. Saving the gesture to disk comes
      // after the lock is released.
      fitted = fit(*capture, editor->builder.doc(), *registry_, kFitTolerance);
    }
    const Gesture& gesture = fitted.gesture;
    const size_t notes = gesture.notes ? gesture.notes->size() : 0;
    // Nothing is saved when the fit left neither lanes nor notes, so an idle recording adds no
    // empty document to the shelf.
    if (gesture.lanes.empty() && notes == 0) {
      set_status("nothing moved \u2014 no gesture captured");
      return;
    }
    auto saved = save_new_gesture(storage_, capture_name(shell_seams.wall_clock()), gesture);
    if (!saved) {
      set_status(std::move(saved.error()));
      return;
    }
    // Only the first warning fits in the status line; the others are not shown.
    const std::string warning = fitted.warnings.empty() ? std::string() : " \u2014 " + fitted.warnings.front();
    set_status(fmt::format("captured {:.1f} s \u2014 {} lane(s), {} note(s) \u2192 {} (load_gesture){}", fitted.duration_s,
                           gesture.lanes.size(), notes, *saved, warning));
    return;
  }
  // The capture needs the sample rate of the running audio, so without one the recorder is not
  // started.
  const std::optional<float> rate = deck_->sample_rate();
  if (!rate) {
    set_status("no audio is running, so there is nothing to capture");
    return;
  }
  CaptureRequest request;
  request.sample_rate = *rate;
  request.max_seconds = kCaptureSeconds;
  if (auto started = recorder.start(std::move(request)); !started) {
    set_status(std::string(capture_error_text(started.error())));
    return;
  }
  set_status("recording a gesture \u2014 perform, then " + editor::spell("\u2318R") + " to stop");
}

// ---- Patch files ----

void App::save_patch(bool as_new) {
  // A swap the unsaved-work guard holds back until this save is done goes on once the file is
  // written; a cancelled or failed save drops it, and the patch stays open as it was.
  const auto settle = [this](bool written) { shared_.lock()->settle_swap_after_save(written); };
  // A plain save reuses the open file's path. Save As, or a patch that has no file yet, leaves
  // this empty and goes through the dialog.
  std::optional<fs::path> target;
  if (!as_new && open_.path) target = open_.path;
  if (!target) {
    std::optional<fs::path> folder = folder_of(open_.path);
    if (!folder) folder = library_dir();
    target = save_dialog("Save patch", folder, patch_file::suggested_name(open_.path));
    if (!target) {
      // Each way out of this function calls settle once, so a swap held back is either continued
      // or dropped and never left waiting.
      settle(false);
      return;
    }
  }
  dorvek::Result<dorvek::Ok, std::string> saved = dorvek::ok;
  {
    // Document, history and meta are written under one lock, so the file holds a single state, and
    // the saved marks are set before an edit can come in between. The block must end before
    // settle, which locks again.
    auto editor = shared_.lock();
    saved = patch_file::save(storage_, *target, editor->builder.doc(), editor->builder.history(), editor->document_meta);
    if (saved) {
      mark_document_saved(*editor);
      // Keeps the open patch's record in step with the meta just written.
      open_.meta = editor->document_meta;
    }
  }
  if (!saved) {
    set_status(fmt::format("{} \u2014 the patch stays open and unsaved; Save As File\u2026 ({}) writes it elsewhere",
                           saved.error(), editor::spell("\u21e7\u2318S")));
    settle(false);
    return;
  }
  // The path comes before the status line, which names the patch, and before settle, which may let
  // another document take its place.
  set_patch_path(*target);
  set_status("saved " + patch_name());
  settle(true);
}

// Asks for one file to write, offering the given folder and name. An empty answer means the user
// cancelled; callers stop there without a status line.
std::optional<fs::path> App::save_dialog(std::string title, std::optional<fs::path> folder, std::string file_name) {
  const std::vector<fs::path> chosen =
      ask(DialogRequest{DialogRequest::Kind::SaveFile, std::move(title), std::move(folder), std::move(file_name), patch_filter()});
  if (chosen.empty()) return std::nullopt;
  return patch_file::chosen_path(chosen.front());
}

// Tries the open patch's folder, then the last patch folder in the config, then the library's
// patch shelf. The config is loaded anew on each call, so a folder recorded since launch is found.
std::optional<fs::path> App::open_dir() const {
  if (std::optional<fs::path> folder = folder_of(open_.path)) return folder;
  if (std::optional<fs::path> last = Config::load(storage_).last_patch_dir) return last;
  return library_dir();
}

// The folder of the library's patches shelf, or nothing when the library can't be opened or the
// shelf can't be had. Dialogs then open without a suggested folder.
std::optional<fs::path> App::library_dir() const {
  const std::optional<userlib::UserLibrary> library = userlib::UserLibrary::open(storage_);
  if (!library) return std::nullopt;
  auto shelf = library->ensure(LibraryKind::patches);
  if (!shelf) return std::nullopt;
  return std::move(*shelf);
}

std::string App::bundle_stem() const { return bundle_stem_of(patch_name()); }

// Picks one or more patch files and imports them into the destination in a single call, under one
// lock. A missing library side or a cancelled dialog ends it quietly; otherwise the status line
// shows the answer.
void App::pick_and_import(const ImportDestination& destination) {
  PatchLibrary* library = shell_seams.library.get();
  if (!library) return;
  const std::vector<fs::path> chosen =
      ask(DialogRequest{DialogRequest::Kind::OpenFiles, "Import patches", open_dir(), {}, patch_filter()});
  if (chosen.empty()) return;
  LibraryLine line = library->import_patches(*shared_.lock(), chosen, destination);
  set_status(std::move(line.text), line.warning);
}

}  // namespace vesk::gui
