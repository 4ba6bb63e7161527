#pragma once
// Native file dialogs: open one or several files, pick a folder, save a file, each with an
// optional starting folder and a named filter. `Dialogs` is what the application asks; its form
// for this desktop starts zenity by its argument list (no shell in between) and waits for the
// answer, which is read as bytes (a path that is not UTF-8 stays the same path). Without zenity
// or without a display no dialog shows: the answer counts as cancelled and carries the notice
// "no file dialog here — install zenity" for the status line. Tests give the application a fake.
//
// GUI thread. A dialog blocks the frame loop while it shows; it is never shown while the editor
// is locked. A stop (SIGINT or SIGTERM) closes the dialog within a tenth of a second, as a
// cancel, so that the frame loop can end.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::gui {

namespace fs = std::filesystem;

inline constexpr std::string_view kNoFileDialog = "no file dialog here \u2014 install zenity";

struct FileFilter {
  std::string name;                     // "Dorvek Vesk patch"
  std::vector<std::string> extensions;  // without the dot: "veskpatch"
};

struct DialogRequest {
  enum class Kind : uint8_t { OpenFile, OpenFiles, PickFolder, SaveFile };
  Kind kind = Kind::OpenFile;
  std::string title;
  std::optional<fs::path> folder;  // where the dialog starts
  std::string file_name;           // a save dialog's suggested name
  std::optional<FileFilter> filter;
};

struct DialogAnswer {
  std::vector<fs::path> paths;        // empty: cancelled
  std::optional<std::string> notice;  // why no dialog showed
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual DialogAnswer show(const DialogRequest& request) = 0;
};

// zenity where it and a display exist; else dialogs that answer with the notice. An open dialog
// is closed, answering as cancelled, once `stop` says so (none: it waits for the user).
std::shared_ptr<Dialogs> desktop_dialogs(std::function<bool()> stop);

// The arguments zenity is started with (the program name first).
std::vector<std::string> zenity_argv(const DialogRequest& request);
// zenity's answer: one path, the bytes up to the first line break; several paths, one a line.
// Empty lines give nothing.
std::vector<fs::path> read_zenity_answer(std::string_view out, bool several);

}  // namespace vesk::gui
