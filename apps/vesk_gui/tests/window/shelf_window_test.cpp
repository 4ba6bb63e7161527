// The shelf browser in the program's window on a real display (the test's own Xvfb): a library row
// dragged onto a folder header with the window's own pointer moves the file, and the next frame
// lists the row under that folder.

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/shelf/browser.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/window.hpp"

namespace vesk::gui {
namespace {

namespace fs = std::filesystem;

// The browser's list area this frame, in window points.
std::optional<ImRect> shelf_list() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return std::nullopt;
  // ImGui builds a child window's name from its parent's name, its own and a hash, so the label is
  // searched for inside the name rather than compared whole. Active leaves out windows kept from
  // earlier frames but not submitted in this one.
  for (ImGuiWindow* w : g->Windows)
    if (w->Active && std::string_view(w->Name).find("##shelf-list") != std::string_view::npos) return w->Rect();
  return std::nullopt;
}

// The frame number drives the script: 4 writes the files and opens the browser, 7 measures the
// list and points at the row, 8 presses, 9 to 16 drag, 17 releases, 20 reads the outcome. Each
// step relies on state the earlier frames left, so the numbers must keep their order.
TEST(ShelfWindow, ARowDraggedOntoAFolderHeaderMovesAndShowsUnderIt) {
  const char* x11 = std::getenv("DISPLAY");
  if (x11 == nullptr || *x11 == '\0') GTEST_SKIP() << "no display: these tests run under xvfb-run";
  testing::ScratchHome home;
  fs::path moved_to;
  bool listed_under = false, still_open = false, found_list = false;
  // Measured on frame 7 and read by the drag frames after it, so they live outside the hook.
  ImVec2 row, header;
  RunnerHooks hooks;
  hooks.wait = std::chrono::milliseconds(5);
  hooks.after_frame = [&](Platform& platform, App& app, uint64_t n) {
    if (n == 4) {
      auto editor = app.shared().lock();
      if (!editor->user_library) {
        platform.close();
        return;
      }
      const fs::path lead = editor->user_library->document_path(LibraryKind::patches, "lead");
      // Creates the patches directory too when it is absent, which the stream below needs to open
      // its file. The empty bass folder gives the drag its target header.
      fs::create_directories(lead.parent_path() / "bass");
      GraphBuilder builder(*editor->registry);
      // The temporary stream closes at the end of this statement, so the patch is on disk before
      // the browser opens.
      std::ofstream(lead) << encode_patch_file(builder.doc(), builder.history(), PatchMeta{});
      moved_to = lead.parent_path() / "bass" / "lead.veskpatch";
      editor::shelf::open_library_browser(*editor);
    } else if (n == 7) {
      // The patches header at 2, its row lead under it, then the bass folder's header.
      const std::optional<ImRect> list = shelf_list();
      if (!list) {
        platform.close();
        return;
      }
      found_list = true;
      // The patches shelf's top level lists lead first, beside the factory's own top-level patches.
      size_t top_rows = 0;
      {
        auto editor = app.shared().lock();
        const editor::shelf::ShelfBrowser& b = editor->shelf_browser;
        const std::vector<LibraryKind> shelves = b.shelves();
        const auto listed =
            editor::shelf::sections(b.rows, b.folders, b.query, b.shelf_filter, shelves, b.recent, b.collapsed);
        // The positions below hold only for this layout. The size tests come before the indexing
        // they guard. Closing here leaves found_list true, so the failure shows in the
        // expectations on the moved file.
        if (listed.empty() || listed[0].shelf != LibraryKind::patches || listed[0].rows.empty() ||
            b.rows[listed[0].rows[0]].name != "lead" || listed.size() < 2 || listed[1].folder != "bass") {
          platform.close();
          return;
        }
        top_rows = listed[0].rows.size();
      }
      const float gap = ImGui::GetStyle().ItemSpacing.y;
      const float x = (list->Min.x + list->Max.x) / 2;
      // With the list's top at 100, a gap of 4 and 3 top-level rows, row_top is 126, the row is
      // taken at 141 and the header at 126 + 3 * 34 + 12 = 240.
      const float row_top = list->Min.y + 2 + 20 + gap;
      row = ImVec2(x, row_top + 15);
      header = ImVec2(x, row_top + float(top_rows) * (30 + gap) + 2 + 10);
      const WindowEvent events[] = {WindowEvent::pointer(row.x, row.y)};
      platform.inject(events);
    } else if (n == 8) {
      const WindowEvent events[] = {WindowEvent::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS)};
      platform.inject(events);
    } else if (n >= 9 && n <= 16) {
      // t runs from 1/8 on frame 9 to 1 on frame 16, so the pointer is on the header one frame
      // before the release.
      const float t = float(n - 8) / 8.0f;
      const WindowEvent events[] = {WindowEvent::pointer(row.x, row.y + (header.y - row.y) * t)};
      platform.inject(events);
    } else if (n == 17) {
      const WindowEvent events[] = {WindowEvent::button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE)};
      platform.inject(events);
    } else if (n == 20) {
      auto editor = app.shared().lock();
      still_open = editor->shelf_browser.open;
      const editor::shelf::ShelfBrowser& b = editor->shelf_browser;
      const std::vector<LibraryKind> shelves = b.shelves();
      for (const editor::shelf::Section& s :
           editor::shelf::sections(b.rows, b.folders, b.query, b.shelf_filter, shelves, b.recent, b.collapsed))
        if (s.folder == "bass")
          for (const size_t i : s.rows) listed_under = listed_under || b.rows[i].name == "bass/lead";
      platform.close();
    }
  };
  const std::vector<std::string> args{"--port", "0", "--no-mcp"};
  ASSERT_EQ(run(args, glfw_runner(std::move(hooks))), 0);
  ASSERT_TRUE(found_list) << "the browser's list was not drawn";
  // The disk and the browser's rows are checked separately: a moved file does not prove that the
  // list was refreshed.
  EXPECT_TRUE(fs::is_regular_file(moved_to));
  EXPECT_TRUE(listed_under);
  EXPECT_TRUE(still_open);
}

}  // namespace
}  // namespace vesk::gui
