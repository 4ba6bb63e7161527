#pragma once
// The entry of vesk-gui: the command line read, the objects that live for the whole run built
// (module registry, storage, editor, shared editor, gesture deck, transport), the patch chosen
// once (a patch file handed over at launch, else config.toml's `last_patch`, else the default
// patch), this launch's settings resolved, and control handed to the window runner with the
// creation step that builds the `App`. A file handed over that does not open is reported on
// standard error and in the status line ("not opening {file}: {why}"), whatever opens instead.
//
// Files handed to a second program while one runs (with the same machine-local folders) go to the
// running one, and the second ends with status 0 before anything else starts (open_with.hpp).
//
// The window runner is a step given to `run`: it opens the window, calls the creation step once
// with the window's repaint context, calls `App::frame` once per frame and draws the frame, and
// returns when the window closes or `stop_requested` turns true (SIGINT and SIGTERM, the Linux form
// of the menu's Quit: the frame loop ends as closing the window does, and nothing is saved). Its
// failure ends the program with "vesk-gui: {error}" on standard error and status 1.
//
// Nothing is written at start-up: config.toml changes only when a setting does, and command-line
// values are never written back.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "dorvek_serial/result.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_gui/app.hpp"

namespace vesk::gui {

// The native window as the runner opens it.
struct WindowOptions {
  std::string app_name = "Dorvek Vesk";  // also the first title and the application identifier
  float width = 760;                     // initial inner size in points; no minimum or maximum
  float height = 420;
};

// Called once on the interface thread once the window exists: builds the application object.
using CreateStep = std::function<std::unique_ptr<App>(std::shared_ptr<editor::shell::RepaintContext> context)>;
// Runs the window until it closes; its error is the reason it could not.
using WindowRunner = std::function<dorvek::Result<dorvek::Ok, std::string>(const WindowOptions&, const CreateStep&)>;

// The program: the arguments after the program path; the exit status (0 when the window closed,
// 1 after a command-line error, the help, or a failed window runner).
int run(std::span<const std::string> args, const WindowRunner& runner);

// Whether SIGINT or SIGTERM asked the frame loop to end during this run.
bool stop_requested();

}  // namespace vesk::gui
