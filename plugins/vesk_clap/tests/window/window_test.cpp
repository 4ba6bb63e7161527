// The plug-in window on a real X server (the tests' own Xvfb): a host-like parent window of the
// test's own, the GUI created, parented and shown through the extension, frames drawn on the
// host timer's ticks, their pixels, input through xdotool, a parent the host destroys first, two
// instances at once, and the built library loaded as a host loads it. Each test skips, saying so,
// where no display can be had.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb/stb_image.h>
#include <malloc.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "../plugin_rig.hpp"
#include "vesk_clap/gui.hpp"
#include "vesk_clap/gui_app.hpp"
#include "vesk_clap/x11_view.hpp"
#include "vesk_editor/canvas/camera.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_engine/edit/recorder.hpp"
#include "vesk_ui/lock.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VESK_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VESK_SANITIZER_HEAP 1
#endif
#endif
#ifdef VESK_SANITIZER_HEAP
// The sanitizer runtime's (sanitizer/allocator_interface.h, which g++ does not ship).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace vesk::clap {
namespace {

using testing::PluginRig;

// One connection held for the whole program: an X server resets when its last client leaves, and
// a test's connection made during the reset would fail.
Display* held_connection() {
  static Display* held = [] {
    Display* d = nullptr;
    for (int i = 0; i < 20 && !d; ++i) {
      d = XOpenDisplay(nullptr);
      if (!d) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return d;
  }();
  return held;
}

// The host's side: a connection of its own and a mapped top-level window to embed into.
struct XHost {
  XHost() {
    const char* named = std::getenv("DISPLAY");
    if (!named || !*named || !held_connection()) return;
    display = XOpenDisplay(nullptr);
    if (!display) return;
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 600, 0, 0, 0x202020);
    XMapWindow(display, parent);
    XSync(display, 0);
  }
  ~XHost() {
    if (!display) return;
    if (parent && !parent_destroyed) XDestroyWindow(display, parent);
    XCloseDisplay(display);
  }
  explicit operator bool() const { return display != nullptr; }
  std::vector<::Window> children() const {
    ::Window root = 0, up = 0, *kids = nullptr;
    unsigned int count = 0;
    XSync(display, 0);
    std::vector<::Window> out;
    if (XQueryTree(display, parent, &root, &up, &kids, &count)) out.assign(kids, kids + count);
    if (kids) XFree(kids);
    return out;
  }
  abi::Window window() const {
    abi::Window w{};
    w.api = abi::kWindowApiX11;
    w.x11 = parent;
    return w;
  }
  Display* display = nullptr;
  ::Window parent = 0;
  bool parent_destroyed = false;
};

#define NEED_DISPLAY(host)                                                                        \
  if (!(host)) GTEST_SKIP() << "no X display (run under tests/window/under_xvfb.sh, which starts " \
                               "Xvfb where it is installed)"

// An instance whose window is created, parented and shown.
struct WindowRig : PluginRig {
  explicit WindowRig(XHost& x) {
    const abi::PluginGui& g = ext<abi::PluginGui>(abi::kExtGui);
    const abi::Window parent = x.window();
    created = g.create(plugin, "x11", false) && g.set_parent(plugin, &parent) && g.show(plugin);
  }
  gui::X11View& view() const { return *static_cast<gui::X11View*>(gui_of(plugin)->view()); }
  void ticks(int n) {
    const auto& timers = ext<abi::PluginTimerSupport>(abi::kExtTimerSupport);
    for (int i = 0; i < n; ++i) {
      timers.on_timer(plugin, *gui_of(plugin)->timer());
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
  }
  bool created = false;
};

uint32_t rgb(const std::vector<uint8_t>& px, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * gui::kWidth + static_cast<size_t>(x)) * 4;
  return (uint32_t{px[at]} << 16) | (uint32_t{px[at + 1]} << 8) | px[at + 2];
}

std::filesystem::path shot_path(const char* name) {
  return std::filesystem::temp_directory_path() / (std::string("vesk-plugin-") + name + "-" +
                                                   std::to_string(::getpid()) + ".png");
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A frame to look at, written into $VESK_CLAP_SHOTS when it is set.
void keep_shot(const char* name, const std::vector<uint8_t>& px) {
  const char* dir = std::getenv("VESK_CLAP_SHOTS");
  if (!dir || !*dir) return;
  const std::filesystem::path path = std::filesystem::path(dir) / (std::string(name) + ".png");
  if (stbi_write_png(path.c_str(), 760, 420, 4, px.data(), 760 * 4)) std::cout << "the frame: " << path << "\n";
}

TEST(PluginWindow, OneChildUnderTheHostsWindowDrawnOnTicks) {
  XHost x;
  NEED_DISPLAY(x);
  WindowRig rig(x);
  ASSERT_TRUE(rig.created) << (rig.host.errors.empty() ? "" : rig.host.errors.back());
  const std::vector<::Window> kids = x.children();
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(kids[0], rig.view().window());
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(x.display, kids[0], &attributes));
  EXPECT_EQ(attributes.width, 760);
  EXPECT_EQ(attributes.height, 420);
  EXPECT_EQ(attributes.map_state, IsViewable);
  // As the X server's own tools see the tree.
  if (run("command -v xwininfo >/dev/null 2>&1")) {
    const std::filesystem::path tree = shot_path("tree").replace_extension(".txt");
    ASSERT_TRUE(run("xwininfo -children -id " + std::to_string(x.parent) + " > " + tree.string()));
    std::ifstream in(tree);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(tree);
    EXPECT_NE(text.find("1 child:"), std::string::npos) << text;
    EXPECT_NE(text.find("760x420+0+0"), std::string::npos) << text;
  }

  rig.ticks(4);
  EXPECT_GE(rig.view().frames(), 1u);
  // Idle: with nothing asked, a tick within 33 ms of the last frame draws nothing.
  rig.view().draw_now();
  const uint64_t drawn = rig.view().frames();
  const auto& timers = rig.ext<abi::PluginTimerSupport>(abi::kExtTimerSupport);
  timers.on_timer(rig.plugin, *gui_of(rig.plugin)->timer());
  EXPECT_EQ(rig.view().frames(), drawn);
  // An install asks for a frame: the next tick draws it.
  ASSERT_EQ(rig.main().install_document(testing::patch("gain")), std::nullopt);
  timers.on_timer(rig.plugin, *gui_of(rig.plugin)->timer());
  EXPECT_EQ(rig.view().frames(), drawn + 1);

  // The frame read back: the two panels along the edges, the editor between them.
  rig.view().keep_pixels(true);
  rig.ticks(3);  // the canvas settles its camera and ground
  rig.view().draw_now();
  const std::vector<uint8_t>& px = rig.view().pixels();
  ASSERT_EQ(px.size(), size_t{760} * 420 * 4);
  keep_shot("window", px);
  gui::VeskGuiApp& app = rig.view().app();
  const editor::Rect top = app.transport_area(), bottom = app.status_area(), middle = app.editor_area();
  EXPECT_GE(top.height(), 20.0f);
  EXPECT_GE(bottom.height(), 20.0f);
  EXPECT_NEAR(top.y0, 0.0f, 10.0f);
  EXPECT_NEAR(bottom.y1, 420.0f, 10.0f);
  // The panels' ground is one colour along both edges, and the editor's canvas is another.
  const uint32_t panel = rgb(px, 1, 1);
  EXPECT_EQ(rgb(px, 1, 418), panel);
  EXPECT_EQ(rgb(px, 758, 1), panel);
  std::set<uint32_t> canvas;
  for (int y = static_cast<int>(middle.y0) + 10; y < static_cast<int>(middle.y1) - 10; y += 7)
    canvas.insert(rgb(px, static_cast<int>(middle.x0) + 5, y));
  EXPECT_FALSE(canvas.count(panel) && canvas.size() == 1) << "the editor area looks like a panel";
  // The panels set their text at 11 points.
  {
    std::lock_guard gui(ui::gui_mutex());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(static_cast<ImGuiContext*>(rig.view().imgui_context()));
    for (const char* name : {gui::kTransportPanel, gui::kStatusPanel}) {
      ImGuiWindow* w = ImGui::FindWindowByName(name);
      ASSERT_NE(w, nullptr) << name;
      const ImFont* font = ImGui::GetIO().FontDefault ? ImGui::GetIO().FontDefault : ImGui::GetIO().Fonts->Fonts[0];
      EXPECT_NEAR(w->FontWindowScale * font->FontSize, 11.0f, 0.01f) << name;
    }
    ImGui::SetCurrentContext(previous);
  }

  // Gone with `destroy`; a notify afterwards wakes nothing.
  const uint64_t wakes = gui_of(rig.plugin)->wakes();
  rig.ext<abi::PluginGui>(abi::kExtGui).destroy(rig.plugin);
  EXPECT_TRUE(x.children().empty());
  std::shared_ptr<editor::shell::RepaintNotifier> editors = rig.core().editor.repaint;
  std::thread([editors] { editors->notify(); }).join();
  EXPECT_EQ(gui_of(rig.plugin)->wakes(), wakes);
  // And made again.
  const abi::Window parent = x.window();
  const auto& g = rig.ext<abi::PluginGui>(abi::kExtGui);
  ASSERT_TRUE(g.create(rig.plugin, "x11", false));
  ASSERT_TRUE(g.set_parent(rig.plugin, &parent));
  EXPECT_EQ(x.children().size(), 1u);
}

// The frame of the default patch against the golden image, in what the window itself draws below
// the strip (whose gauges show the process's memory): the editor panel's margins around the canvas
// and the status panel, within 2 in every channel. The canvas is the editor's, checked by its own
// tests; the whole frame is in the image, to look at.
// The first window of an instance, and the one opened after it over the connection and context
// the instance kept, both draw the golden frame.
TEST(PluginWindow, TheDefaultPatchsFrameMatchesItsGoldenImageAlsoWhenOpenedAgain) {
  XHost x;
  NEED_DISPLAY(x);
  WindowRig rig(x);
  ASSERT_TRUE(rig.created);
  for (const char* opening : {"first", "again"}) {
    SCOPED_TRACE(opening);
    if (std::string_view(opening) == "again") {
      const abi::PluginGui& g = rig.ext<abi::PluginGui>(abi::kExtGui);
      g.destroy(rig.plugin);
      const abi::Window parent = x.window();
      ASSERT_TRUE(g.create(rig.plugin, "x11", false) && g.set_parent(rig.plugin, &parent) && g.show(rig.plugin));
      EXPECT_EQ(x.children().size(), 1u);
    }
    rig.ticks(4);
    rig.view().keep_pixels(true);
    rig.view().draw_now();
    const std::vector<uint8_t>& got = rig.view().pixels();
    ASSERT_EQ(got.size(), size_t{760} * 420 * 4);
    const editor::Rect canvas = rig.view().app().editor_area();
    const int from = static_cast<int>(rig.view().app().transport_area().y1) + 12;
    const auto in_canvas = [&](int px, int y) {
      return px >= static_cast<int>(canvas.x0) && px < static_cast<int>(canvas.x1) && y >= static_cast<int>(canvas.y0) &&
             y < static_cast<int>(canvas.y1);
    };
    const std::filesystem::path golden = std::filesystem::path(VESK_CLAP_GOLDEN) / "plugin_window.png";
    const std::filesystem::path drawn = shot_path(opening);
    // The frame drawn is written only when it is wanted: no golden image, or pixels that differ.
    const auto write_drawn = [&] { (void)stbi_write_png(drawn.c_str(), 760, 420, 4, got.data(), 760 * 4); };
    int w = 0, h = 0, channels = 0;
    unsigned char* want = stbi_load(golden.c_str(), &w, &h, &channels, 4);
    if (!want) write_drawn();
    ASSERT_NE(want, nullptr) << "no golden image at " << golden << "; the frame drawn is " << drawn;
    ASSERT_EQ(std::pair(w, h), std::pair(760, 420));
    int differ = 0;
    for (int y = from; y < 420; ++y)
      for (int px = 0; px < 760; ++px)
        for (int c = 0; c < 3 && !in_canvas(px, y); ++c) {
          const size_t at = (static_cast<size_t>(y) * 760 + static_cast<size_t>(px)) * 4 + static_cast<size_t>(c);
          if (std::abs(int{got[at]} - int{want[at]}) > 2) {
            ++differ;
            c = 3;
          }
        }
    stbi_image_free(want);
    if (differ) write_drawn();
    EXPECT_EQ(differ, 0) << "pixels differ from " << golden << "; the frame drawn is " << drawn;
    keep_shot(opening, got);
  }
}

int g_host_errors = 0;
extern "C" int host_handler(Display*, XErrorEvent*) {
  ++g_host_errors;
  return 0;
}

TEST(PluginWindow, AParentTheHostDestroysFirstDropsTheWindowAndLeavesTheHostsHandler) {
  XHost x;
  NEED_DISPLAY(x);
  XSetErrorHandler(&host_handler);
  {
    WindowRig rig(x);
    ASSERT_TRUE(rig.created);
    rig.ticks(2);
    XDestroyWindow(x.display, x.parent);
    XSync(x.display, 0);
    x.parent_destroyed = true;
    rig.ticks(3);
    EXPECT_TRUE(rig.view().window_gone());
    EXPECT_FALSE(rig.ext<abi::PluginGui>(abi::kExtGui).show(rig.plugin));
    rig.ext<abi::PluginGui>(abi::kExtGui).destroy(rig.plugin);
    // A parent that no longer exists is refused.
    const abi::Window parent = x.window();
    const auto& g = rig.ext<abi::PluginGui>(abi::kExtGui);
    ASSERT_TRUE(g.create(rig.plugin, "x11", false));
    EXPECT_FALSE(g.set_parent(rig.plugin, &parent));
    EXPECT_EQ(rig.host.errors.back(), "reparenting the editor window failed");
  }
  // The host's handler is the one in force, and its connection works.
  EXPECT_EQ(XSetErrorHandler(nullptr), &host_handler);
  EXPECT_EQ(g_host_errors, 0);
  ::Window root = 0;
  int px = 0, py = 0;
  unsigned int w = 0, h = 0, border = 0, depth = 0;
  EXPECT_TRUE(XGetGeometry(x.display, DefaultRootWindow(x.display), &root, &px, &py, &w, &h, &border, &depth));
}

TEST(PluginWindow, TwoInstancesDrawInContextsOfTheirOwn) {
  XHost x;
  NEED_DISPLAY(x);
  WindowRig a(x), b(x);
  ASSERT_TRUE(a.created && b.created);
  EXPECT_EQ(x.children().size(), 2u);
  for (int i = 0; i < 3; ++i) {
    a.ticks(1);
    b.ticks(1);
  }
  EXPECT_GE(a.view().frames(), 1u);
  EXPECT_GE(b.view().frames(), 1u);
  EXPECT_NE(a.view().imgui_context(), b.view().imgui_context());
  // Each app's frames took its own core's lock.
  EXPECT_EQ(a.view().app().lock_holds(), a.view().frames());
  EXPECT_EQ(b.view().app().lock_holds(), b.view().frames());
  // One goes; the other keeps drawing.
  a.ext<abi::PluginGui>(abi::kExtGui).destroy(a.plugin);
  b.view().draw_now();
  EXPECT_GE(b.view().frames(), 2u);
}

TEST(PluginWindow, AClickThenAltRWhileInactiveSaysThereIsNoClock) {
  XHost x;
  NEED_DISPLAY(x);
  if (!run("command -v xdotool >/dev/null 2>&1")) GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
  WindowRig rig(x);
  ASSERT_TRUE(rig.created);
  rig.ticks(3);
  rig.view().keep_pixels(true);
  rig.view().draw_now();
  const std::vector<uint8_t> before = rig.view().pixels();
  const std::string window = std::to_string(rig.view().window());
  ASSERT_TRUE(run("xdotool mousemove --window " + window + " 700 200 click 1"));
  rig.ticks(3);
  ASSERT_TRUE(run("xdotool key alt+r"));
  rig.ticks(4);
  const std::string expected(capture_error_text(CaptureError::NoClock));
  {
    std::lock_guard lock(rig.main().core_lock);
    EXPECT_EQ(rig.core().status.text, expected);
  }
  rig.ticks(2);
  rig.view().draw_now();
  const std::vector<uint8_t>& after = rig.view().pixels();
  keep_shot("no-clock", after);
  // The status panel shows it.
  const editor::Rect status = rig.view().app().status_area();
  int changed = 0;
  for (int y = static_cast<int>(status.y0); y < static_cast<int>(status.y1); ++y)
    for (int px = 0; px < 760; ++px)
      if (rgb(before, px, y) != rgb(after, px, y)) ++changed;
  EXPECT_GT(changed, 50);
}

TEST(PluginWindow, ABlockDraggedThenCtrlZPutsItBack) {
  XHost x;
  NEED_DISPLAY(x);
  if (!run("command -v xdotool >/dev/null 2>&1")) GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
  WindowRig rig(x);
  ASSERT_TRUE(rig.created);
  rig.ticks(4);
  // The first block on the top grid, and its grip bar where the camera puts it.
  NodeId block;
  Pos was;
  int gx = 0, gy = 0;
  float zoom = 1;
  {
    std::lock_guard lock(rig.main().core_lock);
    editor::Editor& ed = rig.core().editor;
    const editor::BlockGeometry geometry(*ed.registry, *ed.seats);
    const editor::Camera camera = editor::canvas::camera_of(ed);
    zoom = camera.zoom;
    const Pos origin{ed.view_rect.x0, ed.view_rect.y0};
    for (const auto& [id, record] : ed.builder.doc().nodes) {
      if (!record.owner || *record.owner != kRootId) continue;
      const editor::Rect r = editor::canvas::to_screen(camera, geometry.block_rect_as(record, 0, origin));
      block = id;
      was = record.pos;
      gx = static_cast<int>(r.x0 + 0.5f * r.width());
      gy = static_cast<int>(r.y0 + 4.0f * camera.zoom);
      break;
    }
  }
  ASSERT_GT(gx, 0);
  const std::string window = std::to_string(rig.view().window());
  const auto at = [&](int dx, int dy) {
    return " mousemove --window " + window + " " + std::to_string(gx + dx) + " " + std::to_string(gy + dy);
  };
  ASSERT_TRUE(run("xdotool" + at(0, 0)));
  rig.ticks(2);
  ASSERT_TRUE(run("xdotool mousedown 1"));
  rig.ticks(2);
  const int step = static_cast<int>(36.0f * zoom);
  for (int i = 1; i <= 4; ++i) {
    ASSERT_TRUE(run("xdotool" + at(i * step / 2, i * step / 2)));
    rig.ticks(1);
  }
  ASSERT_TRUE(run("xdotool mouseup 1"));
  rig.ticks(3);
  const auto position = [&] {
    std::lock_guard lock(rig.main().core_lock);
    return rig.core().editor.builder.doc().node(block)->pos;
  };
  const Pos moved = position();
  EXPECT_FALSE(moved == was) << "the drag did not move the block";
  ASSERT_TRUE(run("xdotool key ctrl+z"));
  rig.ticks(3);
  EXPECT_TRUE(position() == was);
}

// The bytes the process holds from the heap: the sanitizer's allocator where one is built in (the
// freed blocks it keeps aside are not counted), else the C library's, small and mapped blocks both.
size_t heap_in_use() {
#ifdef VESK_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
#endif
}

// Ticks until `done` holds, 200 at most; whether it held.
template <class Done>
bool tick_until(WindowRig& rig, Done done) {
  for (int i = 0; i < 200 && !done(); ++i) rig.ticks(1);
  return done();
}

// The window opened and closed again and again, each time by an instance that then ends: a window
// drawn and closed, then one opened again and closed before its first frame; one way the host
// closes them (`destroy`), the other way their parent is destroyed first. Each time, the window,
// the driver's buffers for it and the instance's GL context go with it: after a few times to warm
// up, the heap in use after the 20th time is what it was after the 5th (a window that kept them
// kept about 18 MB, the buffers of a 760 × 420 frame at 4 samples a pixel).
TEST(PluginWindow, OpenedAndClosedTwentyTimesEachWayTheWindowLeavesNothingBehind) {
  {
    XHost probe;
    NEED_DISPLAY(probe);
  }
  constexpr size_t kMiB = size_t{1} << 20;
  struct Way {
    const char* name;
    bool parent_first;
  };
  for (const Way way : {Way{"the host closes it", false}, Way{"the parent is destroyed first", true}}) {
    SCOPED_TRACE(way.name);
    size_t after_5 = 0, after_20 = 0;
    for (int time = 1; time <= 20; ++time) {
      {
        XHost x;
        ASSERT_TRUE(x);
        WindowRig rig(x);
        ASSERT_TRUE(rig.created) << (rig.host.errors.empty() ? "" : rig.host.errors.back());
        const abi::PluginGui& g = rig.ext<abi::PluginGui>(abi::kExtGui);
        ASSERT_TRUE(tick_until(rig, [&] { return rig.view().frames() >= 2; }));
        if (way.parent_first) {
          XDestroyWindow(x.display, x.parent);
          XSync(x.display, 0);
          x.parent_destroyed = true;
          ASSERT_TRUE(tick_until(rig, [&] { return rig.view().window_gone(); }));
        }
        g.destroy(rig.plugin);
        // Opened again, and closed before it drew anything.
        const abi::Window parent = x.window();
        ASSERT_TRUE(g.create(rig.plugin, "x11", false));
        EXPECT_EQ(g.set_parent(rig.plugin, &parent), !way.parent_first);
        EXPECT_EQ(rig.view().frames(), 0u);
        g.destroy(rig.plugin);
      }
      if (time == 5) after_5 = heap_in_use();
      if (time == 20) after_20 = heap_in_use();
    }
    const auto mib = [](size_t bytes) {
      std::ostringstream out;
      out << std::fixed << std::setprecision(1) << static_cast<double>(bytes) / (1 << 20) << " MiB";
      return out.str();
    };
    std::cout << way.name << ": the heap in use after the 5th time " << mib(after_5) << ", after the 20th "
              << mib(after_20) << "\n";
    EXPECT_LT(after_20, after_5 + 8 * kMiB) << "it grew from " << mib(after_5) << " to " << mib(after_20);
  }
}

// The built library, loaded as a host loads it.
TEST(PluginWindow, TheBuiltLibraryEmbedsItsWindow) {
  XHost x;
  NEED_DISPLAY(x);
  testing::ScratchHome home;
  std::string error;
  std::optional<minihost::Library> library = minihost::Library::open(VESK_CLAP_PATH, &error);
  ASSERT_TRUE(library) << error;
  minihost::Host host;
  const abi::Plugin* plugin = library->factory()->create_plugin(library->factory(), host.record(), "com.dorvek.vesk");
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->init(plugin));
  const auto* g = minihost::extension<abi::PluginGui>(plugin, abi::kExtGui);
  const auto* timers = minihost::extension<abi::PluginTimerSupport>(plugin, abi::kExtTimerSupport);
  ASSERT_TRUE(g && timers);
  const abi::Window parent = x.window();
  ASSERT_TRUE(g->create(plugin, "x11", false)) << (host.errors.empty() ? "" : host.errors.back());
  ASSERT_TRUE(g->set_parent(plugin, &parent));
  ASSERT_TRUE(g->show(plugin));
  ASSERT_EQ(host.timers.size(), 1u);
  for (int i = 0; i < 3; ++i) {
    timers->on_timer(plugin, host.timers.begin()->first);
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  EXPECT_EQ(x.children().size(), 1u);
  g->destroy(plugin);
  EXPECT_TRUE(x.children().empty());
  EXPECT_TRUE(host.timers.empty());
  plugin->destroy(plugin);
  EXPECT_TRUE(host.errors.empty()) << host.errors.front();
}

}  // namespace
}  // namespace vesk::clap
