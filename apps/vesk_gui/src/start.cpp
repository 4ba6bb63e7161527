#include "vesk_gui/start.hpp"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "vesk_editor/editor.hpp"
#include "vesk_gui/args.hpp"
#include "vesk_gui/config.hpp"
#include "vesk_gui/open_with.hpp"
#include "vesk_gui/patch_file.hpp"
#include "vesk_nodes/table.hpp"
#include "vesk_shipped/default_patch.hpp"
#include "vesk_ui/canvas/block.hpp"
#include "vesk_ui/canvas/canvas.hpp"

namespace vesk::gui {

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_stop_signal(int) { g_stop.store(true); }

void catch_stop_signals() {
  g_stop.store(false);
  struct sigaction action {};
  action.sa_handler = &on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Built once for the process and never freed: every holder keeps a plain reference.
const Registry& registry() { return nodes::shared_registry(); }

void say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

struct Chosen {
  GraphBuilder builder;
  OpenPatch open;
  std::optional<fs::path> opened_at_launch;
  std::optional<std::string> not_opened;  // why the file handed over did not open
};

// A patch file handed over at launch, else the last patch, else the default patch.
Chosen choose_patch(storage::Storage& storage, const Config& config) {
  std::optional<std::string> not_opened;
  if (auto handed = open_with::take_patch()) {
    std::error_code ec;
    fs::path path = fs::absolute(*handed, ec);
    if (ec) path = *handed;
    auto loaded = patch_file::load(storage, registry(), path);
    if (loaded) return Chosen{std::move(loaded->builder), OpenPatch{std::move(loaded->meta), path}, path, {}};
    not_opened = "not opening " + handed->string() + ": " + loaded.error();
    say(*not_opened);
  }
  if (config.last_patch) {
    auto loaded = patch_file::load(storage, registry(), *config.last_patch);
    if (loaded)
      return Chosen{std::move(loaded->builder), OpenPatch{std::move(loaded->meta), *config.last_patch}, {}, not_opened};
    say("not reopening last patch: " + loaded.error());
  }
  return Chosen{default_patch::empty_grid(registry()), OpenPatch{}, {}, not_opened};
}

}  // namespace

bool stop_requested() { return g_stop.load(); }

int run(std::span<const std::string> args, const WindowRunner& runner) {
  auto parsed = parse_args(args);
  if (!parsed) {
    say(parsed.error());
    return 1;
  }
  storage::Storage storage = storage::Storage::machine();
  // A program already running takes the files handed over, and this one ends without a window;
  // otherwise this one listens for the files handed to the programs started after it.
  std::unique_ptr<open_with::Listener> listener;
  if (auto folder = open_with::socket_folder(storage); !folder) {
    say("vesk-gui: files handed to a second program won't reach this one: " + folder.error());
  } else {
    open_with::Claimed claimed = open_with::claim(*folder, parsed->files);
    if (claimed.handed_over) return 0;
    if (claimed.trouble) say("vesk-gui: files handed to a second program won't reach this one: " + *claimed.trouble);
    listener = std::move(claimed.listener);
  }
  const Registry& reg = registry();
  const Config config = Config::load(storage);
  open_with::deliver(parsed->files);
  Chosen chosen = choose_patch(storage, config);
  const LaunchSettings launch = LaunchSettings::resolve(config, *parsed);

  auto editor = std::make_unique<editor::Editor>(std::move(chosen.builder), reg, storage);
  if (chosen.open.path && chosen.open.path->has_parent_path()) editor->document_dir = chosen.open.path->parent_path();
  editor::shell::SharedEditor shared(std::move(editor));
  auto deck = std::make_shared<GestureDeck>();
  auto transport = std::make_shared<Transport>();  // playing, 120 BPM, rate 1, 4/4, at zero

  catch_stop_signals();
  const WindowOptions options;
  OpenPatch open = std::move(chosen.open);
  std::optional<fs::path> opened_at_launch = std::move(chosen.opened_at_launch);
  std::optional<std::string> not_opened = std::move(chosen.not_opened);
  const CreateStep create = [&](std::shared_ptr<editor::shell::RepaintContext> context) {
    if (context) shared.repaint()->set_context(std::move(context));
    if (listener) listener->set_wake([repaint = shared.repaint()] { repaint->notify(); });
    auto app = App::on_shared(shared, deck, transport, reg, std::move(open));
    app->launch = launch;
    app->restart_audio();
    // The hosts of the optional services, in this order: tempo sync, then the OSC input, then the
    // MCP server, which reaches the two before it when they exist.
    app->host_link(launch.link);
    app->host_osc(launch.osc, launch.osc_port);
    app->host_mcp(launch.mcp);
    // The transport strip and the status bar fill their panels.
    app->parts.transport_strip = [](App& a, const editor::Rect& area) { a.transport_strip(area); };
    app->parts.status_bar = [](App& a, const editor::Rect& area) { a.status_bar(area); };
    // Their cells are the strip library's.
    app->strip_library_cells = app->strip_library();
    app->strip_cells = app->strip_library_cells.get();
    // The canvas draws the grid in the editor's area, each block with its plate, shelf, body and
    // sockets.
    auto view = std::make_shared<ui::canvas::Canvas>(ui::canvas::block_parts(reg));
    app->parts.canvas = [view](editor::Editor& editor, editor::FrameInput& input, const editor::CanvasArea& area) {
      view->frame(editor, input, area);
    };
    app->opened_at_launch = std::move(opened_at_launch);
    // A file that did not open says why in the status line, whatever opened instead.
    if (not_opened) app->hold_status(std::move(*not_opened), true);
    return app;
  };
  auto ran = runner(options, create);
  if (!ran) {
    say("vesk-gui: " + ran.error());
    return 1;
  }
  return 0;
}

}  // namespace vesk::gui
