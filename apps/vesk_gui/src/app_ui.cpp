// The application's frame in the window: title, menu, settings, drops, open-with, the two panels,
// the live readouts, the editor frame and the editor's events.

#include <imgui.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/open_with.hpp"
#include "vesk_gui/settings.hpp"
#include "vesk_gui/window.hpp"
#include "vesk_ui/frame.hpp"
#include "vesk_view/strip/transport.hpp"

namespace vesk::gui {

namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

// A fixed window at the given place; its content area.
editor::Rect begin_panel(const char* id, ImVec2 pos, ImVec2 size) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::Begin(id, nullptr, kPanelFlags);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  return editor::Rect{min.x, min.y, min.x + avail.x, min.y + avail.y};
}

}  // namespace

FrameOut App::ui(Platform& platform) {
  FrameOut out;
  // A held status line goes with the user's first key, click or scroll.
  if (held_status_) {
    const editor::FrameInput& in = platform.input();
    if (!in.keys.empty() || in.clicked || in.scroll != std::pair{0.0f, 0.0f}) held_status_.reset();
  }
  // 1. The title, sent only when it changed.
  if (auto title_now = title_step()) {
    platform.set_title(*title_now);
    out.title = std::move(title_now);
  }

  // 2. The menu: its chords before anything else reads the keys, then the bar, then the commands
  // picked, in the order picked.
  float top = 0.0f;
  if (menu_) {
    menu_->take_chords(platform.input());
    top = menu_->draw();
    for (const uint8_t code : menu_->poll())
      if (parts.shell_command) parts.shell_command(*this, code);
    if (menu_->take_quit()) close_asked_ = true;
  }
  // Quit, or the window's close button: asked about unsaved work first, through the same guard
  // as a document swap; with nothing unsaved the window closes at the end of this frame.
  if (platform.take_close_request()) close_asked_ = true;
  if (close_asked_) {
    close_asked_ = false;
    close_pending_ = true;
    shared_.lock()->request_close();
  }

  // 3. The settings window, only while it is open.
  if ((settings_open || (settings && settings->open)) && parts.settings) parts.settings(*this);

  // 4. Files dropped on the window, and files hovering over it; the editor frame carries them out.
  if (std::optional<Dropped> dropped = platform.take_dropped(); dropped && parts.drop_files) {
    auto editor = shared_.lock();
    parts.drop_files(*editor, *dropped);
  }
  if (const Dropped& hovering = platform.hovering(); parts.hover_files && (hovered_ || !hovering.paths.empty())) {
    auto editor = shared_.lock();
    parts.hover_files(*editor, hovering);
    hovered_ = !hovering.paths.empty();
  }

  // 5. A patch the desktop handed over.
  if (std::optional<fs::path> handed = open_with::take_patch(); handed && parts.open_path) {
    auto editor = shared_.lock();
    parts.open_path(*editor, *handed);
  }

  // 6, 7. The top panel "transport" and the bottom panel "status".
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ImGuiStyle& style = ImGui::GetStyle();
  // Tall enough for a line of widgets and for the strip's 30-point cells.
  const float panel =
      std::max(ImGui::GetFrameHeight(), editor::strip::transport::kHeight) + 2.0f * style.WindowPadding.y;
  const editor::Rect transport_area = begin_panel("transport", ImVec2(0.0f, top), ImVec2(display.x, panel));
  strip_input_ = &platform.input();
  if (parts.transport_strip) parts.transport_strip(*this, transport_area);
  ImGui::End();
  const editor::Rect status_area =
      begin_panel("status", ImVec2(0.0f, display.y - panel), ImVec2(display.x, panel));
  if (parts.status_bar) {
    parts.status_bar(*this, status_area);
  } else if (!status_.text.empty()) {
    if (status_.warning) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.72f, 0.3f, 1.0f));
    ImGui::TextUnformatted(status_.text.c_str(), status_.text.c_str() + status_.text.size());
    if (status_.warning) ImGui::PopStyleColor();
  }
  ImGui::End();

  // 8. The live readouts.
  readouts_step();

  // 9. One editor frame in the central area, under the editor lock.
  const float central_top = top + panel;
  const editor::Rect central = begin_panel("editor", ImVec2(0.0f, central_top),
                                           ImVec2(display.x, std::max(0.0f, display.y - panel - central_top)));
  {
    // Blocks are placed from the canvas rectangle's top-left corner, as the editor's framings measure.
    const editor::CanvasArea area{central, Pos{central.x0, central.y0}};
    ui::WindowSeams window;
    window.put_clipboard = [&platform](const std::string& text) { platform.set_clipboard(text); };
    window.canvas = parts.canvas;
    window.request_frame = [&platform] { platform.repaint_context()->request_repaint(); };
    ui::editor_frame(shared_, platform.input(), key_hooks, area, window);
  }
  ImGui::End();

  // 10. The editor's events, taken whole.
  handle_editor_events();
  if (close_pending_) close_step(platform);
  if (held_status_) status_ = *held_status_;

  // 11. Drawn again after the redraw time, or sooner when something asks.
  out.redraw_after = redraw_wait();
  return out;
}

void App::close_step(Platform& platform) {
  auto editor = shared_.lock();
  if (std::exchange(editor->close_approved, false)) {
    close_pending_ = false;
    platform.close();
    return;
  }
  // Cancelled, or a save that failed or was cancelled: the window stays open.
  const auto closing = [](const std::optional<editor::shelf::Swap>& swap) {
    return swap && std::holds_alternative<editor::shelf::Swap::Close>(swap->value);
  };
  if (!closing(editor->pending_swap) && !closing(editor->swap_after_save)) close_pending_ = false;
}

std::vector<fs::path> App::ask(const DialogRequest& request) {
  if (!dialogs) {
    set_status(std::string(kNoFileDialog));
    return {};
  }
  DialogAnswer answer = dialogs->show(request);
  if (answer.notice) set_status(std::move(*answer.notice));
  return std::move(answer.paths);
}

}  // namespace vesk::gui
