// The GLFW window, its event queue, the OpenGL renderer and the program's window runner.

#include "vesk_gui/window.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <set>

#include "backends/imgui_impl_glfw.h"
#include "backends/imgui_impl_opengl3.h"
#include "dorvek_serial/fatal.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_ui/canvas/canvas.hpp"
#include "vesk_ui/paint/theme.hpp"
#include "embedded_icon.hpp"

namespace vesk::gui {

namespace {

using editor::Key;

// GLFW's last error text, kept by its error callback (GUI thread).
std::string& last_glfw_error() {
  // A function-local static is built on first use, so the callback can write to it whatever the
  // order of static initialisation. `Platform::open` and `WindowSession::open` clear it just
  // before the GLFW call whose failure they report, so an older error can't end up in their
  // message.
  static std::string text;
  return text;
}

// The text is copied because GLFW owns `description` and guarantees it only for the duration of
// the callback.
extern "C" void keep_glfw_error(int, const char* description) {
  last_glfw_error() = description != nullptr ? description : "unknown error";
}

struct KeyPair {
  int glfw;
  Key key;
};

// Each GLFW code stands here once, but an editor key may stand twice: both Enter keys give
// `Key::Enter`. A lookup by GLFW code may therefore stop at the first hit, while a lookup by
// editor key has to walk the whole table. A key that isn't listed still reaches Dear ImGui but
// makes no editor event.
constexpr std::array<KeyPair, 53> kKeys = {{
    {GLFW_KEY_A, Key::A}, {GLFW_KEY_B, Key::B}, {GLFW_KEY_C, Key::C}, {GLFW_KEY_D, Key::D},
    {GLFW_KEY_E, Key::E}, {GLFW_KEY_F, Key::F}, {GLFW_KEY_G, Key::G}, {GLFW_KEY_H, Key::H},
    {GLFW_KEY_I, Key::I}, {GLFW_KEY_J, Key::J}, {GLFW_KEY_K, Key::K}, {GLFW_KEY_L, Key::L},
    {GLFW_KEY_M, Key::M}, {GLFW_KEY_N, Key::N}, {GLFW_KEY_O, Key::O}, {GLFW_KEY_P, Key::P},
    {GLFW_KEY_Q, Key::Q}, {GLFW_KEY_R, Key::R}, {GLFW_KEY_S, Key::S}, {GLFW_KEY_T, Key::T},
    {GLFW_KEY_U, Key::U}, {GLFW_KEY_V, Key::V}, {GLFW_KEY_W, Key::W}, {GLFW_KEY_X, Key::X},
    {GLFW_KEY_Y, Key::Y}, {GLFW_KEY_Z, Key::Z},
    {GLFW_KEY_0, Key::Num0}, {GLFW_KEY_1, Key::Num1}, {GLFW_KEY_2, Key::Num2}, {GLFW_KEY_3, Key::Num3},
    {GLFW_KEY_4, Key::Num4}, {GLFW_KEY_5, Key::Num5}, {GLFW_KEY_6, Key::Num6}, {GLFW_KEY_7, Key::Num7},
    {GLFW_KEY_8, Key::Num8}, {GLFW_KEY_9, Key::Num9},
    {GLFW_KEY_SPACE, Key::Space}, {GLFW_KEY_ESCAPE, Key::Escape}, {GLFW_KEY_DELETE, Key::Delete},
    {GLFW_KEY_BACKSPACE, Key::Backspace}, {GLFW_KEY_ENTER, Key::Enter}, {GLFW_KEY_TAB, Key::Tab},
    {GLFW_KEY_LEFT, Key::ArrowLeft}, {GLFW_KEY_RIGHT, Key::ArrowRight}, {GLFW_KEY_UP, Key::ArrowUp},
    {GLFW_KEY_DOWN, Key::ArrowDown}, {GLFW_KEY_SLASH, Key::Slash}, {GLFW_KEY_EQUAL, Key::Equals},
    {GLFW_KEY_KP_ADD, Key::Plus}, {GLFW_KEY_MINUS, Key::Minus}, {GLFW_KEY_COMMA, Key::Comma},
    {GLFW_KEY_PERIOD, Key::Period}, {GLFW_KEY_KP_ENTER, Key::Enter},
}};

// The GLFW keys an editor key comes from.
void forget_key(ImGuiIO& io, Key key) {
  for (const KeyPair& pair : kKeys) {
    if (pair.key != key) continue;
    // A negative duration is Dear ImGui's mark for a key that is up, so widgets asked later in the
    // same frame see no press. `feed_frame` sets `KeysDown` only on a press or release, never on a
    // repeat, so a key that stays held remains up for the toolkit until it is pressed again.
    io.KeysDown[pair.glfw] = false;
    io.KeysDownDuration[pair.glfw] = -1.0f;
  }
}

// Wakes the frame loop from any thread until the window is gone.
class GlfwWake final : public editor::shell::RepaintContext {
 public:
  void request_repaint() override {
    // The lock is held across the GLFW call, so `end` can't return while another thread is still
    // posting. Checking the flag without the lock would let a post slip in after the window and
    // GLFW are gone.
    std::lock_guard lock(mutex_);
    if (alive_) glfwPostEmptyEvent();
  }
  // Called first in `~Platform`. The object is shared, so holders may keep it and go on calling
  // `request_repaint`, which from here on does nothing.
  void end() {
    std::lock_guard lock(mutex_);
    alive_ = false;
  }

 private:
  std::mutex mutex_;
  bool alive_ = true;
};

Platform* platform_of(GLFWwindow* window) { return static_cast<Platform*>(glfwGetWindowUserPointer(window)); }

// A fingerprint of a frame's draw data and the framebuffer it goes to: equal prints, equal pixels
// (but for a collision of 64-bit prints).
class Print {
 public:
  // Mixes whole 8-byte words, then one last word with the remaining 0 to 7 bytes, the low byte of
  // the length xored into its top. For 12 bytes that is one word, then 4 bytes with 12 on top. The
  // last word is mixed even when nothing remains, so the boundary between two calls counts too.
  // `memcpy` is used because the data need not be aligned for a `uint64_t`.
  void add(const void* data, size_t bytes) noexcept {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      mix(word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p + i, bytes - i);
    mix(tail ^ (uint64_t{bytes} << 56));
  }
  uint64_t value() const noexcept { return h_; }

 private:
  void mix(uint64_t word) noexcept {
    // The order of the words matters, since each is xored into the product of those before it. A
    // multiplication carries changes only towards the high bits; the shift below brings them back
    // down to the low ones.
    h_ = (h_ ^ word) * 0x9E3779B97F4A7C15ull;
    h_ ^= h_ >> 29;
  }
  uint64_t h_ = 0xCBF29CE484222325ull;
};

// Whether a draw list is the transport strip's gauges (their child area, "transport/gauges_…"):
// the audio load they show flickers block by block while audio runs.
bool gauges_list(const ImDrawList* list) {
  return list->_OwnerName != nullptr && std::strstr(list->_OwnerName, "/gauges_") != nullptr;
}

// The three prints of a frame, taken in one pass: `all` of everything; `apart` of everything but
// the gauges; `still` of everything but the gauges and the ground's meshes (their vertices and
// commands), so that neither the ground's drift nor the gauges' readings alone count as motion.
struct Prints {
  uint64_t all = 0, apart = 0, still = 0;
};

// Each draw list is first reduced to two prints of its own, the ground's and the rest's, and these
// go into the frame's three prints as far as each covers them. The framebuffer size goes in first,
// so a resize changes all three even if the draw data stays the same.
Prints prints_of(const ImDrawData* data, int width, int height) {
  Print all, apart, still;
  const auto each = [&](const void* bytes, size_t n) {
    all.add(bytes, n);
    apart.add(bytes, n);
    still.add(bytes, n);
  };
  const int size[2] = {width, height};
  each(size, sizeof size);
  // Without valid draw data the prints stand for the size alone, so two such frames of one size
  // compare equal.
  if (data == nullptr || !data->Valid) return {all.value(), apart.value(), still.value()};
  const float frame[6] = {data->DisplayPos.x, data->DisplayPos.y, data->DisplaySize.x, data->DisplaySize.y,
                          data->FramebufferScale.x, data->FramebufferScale.y};
  each(frame, sizeof frame);
  // The vertices of the ground's commands, as ranges in the order drawn.
  thread_local std::vector<std::pair<unsigned, unsigned>> grounds;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    // The list's own prints: of all but the ground, and of the ground.
    Print rest, ground;
    // The ranges index one list's vertex buffer, so they must not carry over to the next list.
    // Being `thread_local`, the vector keeps its capacity from frame to frame and soon stops
    // allocating.
    grounds.clear();
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      const auto texture = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cmd.TextureId));
      const bool of_ground = cmd.UserCallback == nullptr && ui::canvas::ground_texture(texture);
      if (of_ground) {
        // Finds the half-open range of vertices the command uses: indices 4, 5, 6, 4, 6, 7 with a
        // vertex offset of 0 give [4, 8). A command without elements leaves `lo` above `hi` and
        // adds no range.
        unsigned lo = ~0u, hi = 0;
        for (unsigned i = cmd.IdxOffset; i < cmd.IdxOffset + cmd.ElemCount && i < unsigned(list->IdxBuffer.Size); ++i) {
          const unsigned v = cmd.VtxOffset + list->IdxBuffer[int(i)];
          lo = std::min(lo, v);
          hi = std::max(hi, v + 1);
        }
        if (lo < hi) grounds.emplace_back(lo, hi);
      }
      Print& into = of_ground ? ground : rest;
      // The fields are copied into plain arrays because hashing an `ImDrawCmd` as raw bytes would
      // take in padding, whose content is arbitrary, and make equal frames look different.
      // `UserCallbackData` is not part of the print.
      const float clip[4] = {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w};
      into.add(clip, sizeof clip);
      const uint64_t fields[5] = {texture, cmd.VtxOffset, cmd.IdxOffset, cmd.ElemCount,
                                  reinterpret_cast<uintptr_t>(cmd.UserCallback)};
      into.add(fields, sizeof fields);
    }
    // The sweep below needs the ranges by ascending start, and commands need not use the vertices
    // in that order.
    std::sort(grounds.begin(), grounds.end());
    const auto vertices = [&](Print& into, unsigned from, unsigned to) {
      to = std::min(to, unsigned(list->VtxBuffer.Size));
      if (from < to) into.add(list->VtxBuffer.Data + from, size_t{to - from} * sizeof(ImDrawVert));
    };
    // Splits the vertex buffer so that each vertex is printed once, even where ranges overlap;
    // `at` is the first vertex not yet handled. With 12 vertices and the ranges [4, 8) and [6,
    // 10), the rest gets [0, 4), the ground [4, 8) and [8, 10), and the rest the final [10, 12).
    unsigned at = 0;
    for (const auto& [lo, hi] : grounds) {
      vertices(rest, at, lo);
      vertices(ground, std::max(at, lo), hi);
      at = std::max(at, hi);
    }
    vertices(rest, at, unsigned(list->VtxBuffer.Size));
    // The index buffer goes into `rest` whole, the ground's indices included. A ground whose
    // vertices merely move leaves `still` alone, but one whose indices change counts as motion.
    rest.add(list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    const uint64_t parts[2] = {rest.value(), ground.value()};
    all.add(parts, sizeof parts);
    if (gauges_list(list)) continue;
    apart.add(parts, sizeof parts);
    // The size of one element takes only `parts[0]`, the print of the rest, and so leaves the
    // ground out. The `continue` above has already kept the gauges' lists out of both `apart` and
    // `still`.
    still.add(parts, sizeof parts[0]);
  }
  return {all.value(), apart.value(), still.value()};
}

constexpr std::array<uint32_t, 8> kShellGlyphs = {0x2014, 0x2192, 0x00B7, 0x2026, 0x21E7, 0x2318, 0x25B8, 0x2715};

}  // namespace

// Gives nothing for keys outside the table, such as the modifiers and `GLFW_KEY_UNKNOWN`;
// `feed_frame` then tells only Dear ImGui about them.
std::optional<editor::Key> editor_key(int glfw_key) {
  for (const KeyPair& pair : kKeys)
    if (pair.glfw == glfw_key) return pair.key;
  return std::nullopt;
}

editor::Mods editor_mods(int glfw_mods) {
  editor::Mods m;
  m.alt = (glfw_mods & GLFW_MOD_ALT) != 0;
  m.shift = (glfw_mods & GLFW_MOD_SHIFT) != 0;
  m.ctrl = (glfw_mods & GLFW_MOD_CONTROL) != 0;
  // The editor's command modifier is Ctrl here, so both flags are set or clear together. The Super
  // key and the lock keys are left out and can't spoil an exact comparison of modifiers.
  m.command = m.ctrl;
  return m;
}

std::span<const uint32_t> shell_glyphs() { return kShellGlyphs; }

const Icon& embedded_icon() {
  // Decoded once, on the first call, and kept for the life of the program, so callers may hold on
  // to the reference. The final 4 makes stb_image return four channels whatever the PNG holds,
  // which the size of the copy below relies on.
  static const Icon icon = [] {
    Icon out;
    const std::span<const unsigned char> png = icon_png();
    int channels = 0;
    unsigned char* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &out.width,
                                                  &out.height, &channels, 4);
    DORVEK_ASSERT(pixels != nullptr && out.width == 512 && out.height == 512, "the embedded icon is a valid PNG");
    out.rgba.assign(pixels, pixels + static_cast<size_t>(out.width) * out.height * 4);
    stbi_image_free(pixels);
    return out;
  }();
  return icon;
}

// Caps the wanted size by the work area with the most pixels, each side on its own. For 1600 x
// 1000 with areas of 1366 x 768 and 1920 x 1080 the second is larger and the size stands; with the
// first alone it becomes 1366 x 768. Empty areas are skipped, and if none is left the wanted size
// is kept. On a tie the earlier area wins.
std::pair<int, int> initial_size(float width, float height, std::span<const std::pair<int, int>> work_areas) {
  int w = static_cast<int>(width);
  int h = static_cast<int>(height);
  const std::pair<int, int>* largest = nullptr;
  for (const auto& area : work_areas) {
    if (area.first <= 0 || area.second <= 0) continue;
    if (largest == nullptr || static_cast<int64_t>(area.first) * area.second >
                                  static_cast<int64_t>(largest->first) * largest->second)
      largest = &area;
  }
  if (largest != nullptr) {
    w = std::min(w, largest->first);
    h = std::min(h, largest->second);
  }
  return {w, h};
}

// ---- Platform ----

Platform::Platform(GLFWwindow* window) : window_(window), repaint_(std::make_shared<GlfwWake>()) {
  // The user pointer has to be set before the callbacks, since each of them finds its `Platform`
  // through it. The object must not move afterwards, because GLFW keeps its raw address.
  glfwSetWindowUserPointer(window_, this);
  glfwSetKeyCallback(window_, &Platform::on_key);
  glfwSetCharCallback(window_, &Platform::on_char);
  glfwSetMouseButtonCallback(window_, &Platform::on_button);
  glfwSetCursorPosCallback(window_, &Platform::on_pointer);
  glfwSetScrollCallback(window_, &Platform::on_scroll);
  glfwSetWindowFocusCallback(window_, &Platform::on_focus);
  glfwSetCursorEnterCallback(window_, &Platform::on_enter);
  glfwSetDropCallback(window_, &Platform::on_drop);
  glfwSetWindowCloseCallback(window_, &Platform::on_close);
  glfwSetWindowRefreshCallback(window_, &Platform::on_refresh);
}

Platform::~Platform() {
  // The wake has to end before the window goes and before the session terminates GLFW, as other
  // threads may still be asking for repaints.
  static_cast<GlfwWake&>(*repaint_).end();
  if (crosshair_) glfwDestroyCursor(crosshair_);
  glfwDestroyWindow(window_);
}

dorvek::Result<std::unique_ptr<Platform>, std::string> Platform::open(const WindowOptions& options) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  std::vector<std::pair<int, int>> areas;
  for (int i = 0; i < count; ++i) {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetMonitorWorkarea(monitors[i], &x, &y, &w, &h);
    areas.emplace_back(w, h);
  }
  const auto [width, height] = initial_size(options.width, options.height, areas);
  // Hints persist in GLFW from one window to the next, so they are reset before this window's are
  // set. All of them must be in place before `glfwCreateWindow`, which is when they are read.
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());
  last_glfw_error().clear();
  GLFWwindow* window = glfwCreateWindow(width, height, options.app_name.c_str(), nullptr, nullptr);
  if (window == nullptr) return dorvek::unexpected("no OpenGL 3.3 context: " + last_glfw_error());
  // The swap interval below applies to the context that is current on this thread, so the context
  // has to be made current first.
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);  // the frame loop paces itself
  const Icon& icon = embedded_icon();
  // `GLFWimage` has no const pixel pointer, hence the cast. GLFW only reads the pixels and copies
  // them before the call returns.
  GLFWimage image{icon.width, icon.height, const_cast<unsigned char*>(icon.rgba.data())};
  glfwSetWindowIcon(window, 1, &image);
  return std::unique_ptr<Platform>(new Platform(window));
}

void Platform::push(const WindowEvent& event) { queue_.push_back(event); }

// GLFW calls these callbacks while it processes events, as in `wait`. The input callbacks only
// queue what happened; `feed_frame` interprets it later, in order, at the start of the next frame.
void Platform::on_key(GLFWwindow* w, int key, int, int action, int mods) {
  platform_of(w)->push(WindowEvent::key(key, action, mods));
}
void Platform::on_char(GLFWwindow* w, unsigned int codepoint) { platform_of(w)->push(WindowEvent::text(codepoint)); }
void Platform::on_button(GLFWwindow* w, int button, int action, int mods) {
  platform_of(w)->push(WindowEvent::button(button, action, mods));
}
void Platform::on_pointer(GLFWwindow* w, double x, double y) {
  platform_of(w)->push(WindowEvent::pointer(static_cast<float>(x), static_cast<float>(y)));
}
void Platform::on_scroll(GLFWwindow* w, double dx, double dy) {
  platform_of(w)->push(WindowEvent::scroll(static_cast<float>(dx), static_cast<float>(dy)));
}
void Platform::on_focus(GLFWwindow* w, int focused) {
  platform_of(w)->push(WindowEvent{WindowEvent::Kind::Focus, 0, focused != 0 ? 1 : 0, 0, 0, 0, 0});
}
void Platform::on_enter(GLFWwindow* w, int entered) {
  // Leaving the window: the pointer is nowhere until it moves in again.
  if (entered == 0) platform_of(w)->push(WindowEvent::pointer(-FLT_MAX, -FLT_MAX));
}
void Platform::on_drop(GLFWwindow* w, int count, const char** paths) {
  Platform& self = *platform_of(w);
  Dropped dropped;
  // GLFW's path strings are valid only until the callback returns, so they are copied. The
  // callback carries no position either, which is why the cursor's is asked for below.
  for (int i = 0; i < count; ++i) dropped.paths.emplace_back(paths[i]);
  double x = 0, y = 0;
  glfwGetCursorPos(w, &x, &y);
  dropped.pointer = {static_cast<float>(x), static_cast<float>(y)};
  self.inject_drop(std::move(dropped));
}

void Platform::on_close(GLFWwindow* w) {
  // The desktop asked (the close button, the window manager): the frame decides, after asking
  // about unsaved work; only `close` ends the loop.
  glfwSetWindowShouldClose(w, GLFW_FALSE);
  platform_of(w)->close_asked_ = true;
}

// Reading clears the request, so several clicks on the close button between two reads count as
// one.
bool Platform::take_close_request() { return std::exchange(close_asked_, false); }

void Platform::on_refresh(GLFWwindow* w) { platform_of(w)->exposed_ = true; }

bool Platform::shown() const {
  return glfwGetWindowAttrib(window_, GLFW_VISIBLE) != 0 && glfwGetWindowAttrib(window_, GLFW_ICONIFIED) == 0;
}

// The events join the back of the queue and are handled just like the window's own. The empty
// event ends a `wait` in progress. The queue has no lock, so this belongs on the GUI thread.
void Platform::inject(std::span<const WindowEvent> events) {
  queue_.insert(queue_.end(), events.begin(), events.end());
  glfwPostEmptyEvent();
}

void Platform::inject_drop(Dropped dropped) {
  // Drops that arrive before the frame takes them are merged: the paths add up in order and the
  // latest pointer position counts.
  if (!dropped_) {
    dropped_ = std::move(dropped);
    return;
  }
  for (fs::path& p : dropped.paths) dropped_->paths.push_back(std::move(p));
  dropped_->pointer = dropped.pointer;
}

// `std::exchange` leaves the member empty. A plain move would leave the optional engaged with a
// moved-from value, and the same drop would be seen again.
std::optional<Dropped> Platform::take_dropped() { return std::exchange(dropped_, std::nullopt); }

void Platform::inject_hover(Dropped hovering) {
  hovering_ = std::move(hovering);
  glfwPostEmptyEvent();
}

void Platform::apply_pointer_shape(ui::PointerShape shape) {
  shape_ = shape;
  // Other shapes are left to the GLFW backend, which sets Dear ImGui's own cursor in its
  // `NewFrame`. That call also replaces the crosshair, so the shape has to be applied again in
  // each frame that wants it, after `new_frame`.
  if (shape != ui::PointerShape::Crosshair) return;
  if (!crosshair_) crosshair_ = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);
  if (crosshair_) glfwSetCursor(window_, crosshair_);
}

void Platform::new_frame() {
  // The order matters. The backends fill in display size, time and their own reading of the mouse;
  // `feed_frame` then overwrites the mouse with the queue's state; `ImGui::NewFrame` comes last
  // because it turns the io state into this frame's clicks and key presses.
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  feed_frame();
  ImGui::NewFrame();
}

void Platform::feed_frame() {
  ImGuiIO& io = ImGui::GetIO();
  input_ = editor::FrameInput{};
  // Both answers come from the frame before, since `ImGui::NewFrame` hasn't run yet for this one.
  input_.text_focus = io.WantTextInput;
  input_.popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
  input_.toolkit_consume = [](const editor::Chord& chord) { forget_key(ImGui::GetIO(), chord.key); };

  // Dear ImGui sees one state per key and button in a frame, so each may change only once in a
  // batch. Of the queued events A down, A up, B down, this frame takes the first and the next
  // frame takes the other two; taken together, the press of A would be lost.
  std::set<int> keys_changed;
  std::set<int> buttons_changed;
  size_t taken = 0;
  for (; taken < queue_.size(); ++taken) {
    const WindowEvent& e = queue_[taken];
    bool stop = false;
    switch (e.kind) {
      case WindowEvent::Kind::Key: {
        // `GLFW_KEY_UNKNOWN` is -1 and would index outside the array. The `break` leaves only the
        // switch, so the event still counts as taken and is dropped.
        if (e.code < 0 || e.code >= IM_ARRAYSIZE(io.KeysDown)) break;
        // Dear ImGui times its own repeats from the held state, so a repeat changes nothing there.
        // The editor gets it below, marked as a repeat.
        if (e.action != GLFW_REPEAT) {
          if (!keys_changed.insert(e.code).second) {
            stop = true;
            break;
          }
          io.KeysDown[e.code] = e.action == GLFW_PRESS;
          // Worked out from both sides' keys, so letting go of the left Shift while the right one
          // is held keeps Shift down.
          io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
          io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
          io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
          io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
        }
        if (const auto key = editor_key(e.code)) {
          input_.keys.push_back(editor::KeyEvent{*key, e.action != GLFW_RELEASE, e.action == GLFW_REPEAT,
                                                 editor_mods(e.mods), false});
        }
        break;
      }
      case WindowEvent::Kind::Text:
        io.AddInputCharacter(e.codepoint);
        break;
      case WindowEvent::Kind::Button:
        if (e.code < 0 || e.code >= IM_ARRAYSIZE(io.MouseDown)) break;
        if (!buttons_changed.insert(e.code).second) {
          stop = true;
          break;
        }
        mouse_down_[e.code] = e.action == GLFW_PRESS;
        if (e.action == GLFW_PRESS) input_.clicked = true;
        break;
      case WindowEvent::Kind::Pointer:
        if (e.x == -FLT_MAX) pointer_.reset();
        else pointer_ = std::make_pair(e.x, e.y);
        break;
      case WindowEvent::Kind::Scroll:
        // Several scroll events in one frame add up; Dear ImGui clears its wheel values at the end
        // of the frame.
        io.MouseWheelH += e.x;
        io.MouseWheel += e.y;
        // GLFW 3.3 on X11 reports wheel lines only: no unit, no trackpad, no pinch. Dear ImGui's
        // wheel scrolls up for a positive y; the canvas takes the scroll as points moved.
        input_.scroll.first += e.x * editor::kPointsPerScrollLine;
        input_.scroll.second += e.y * editor::kPointsPerScrollLine;
        input_.wheel = editor::ScrollUnit::Lines;
        break;
      case WindowEvent::Kind::Focus:
        io.AddFocusEvent(e.action != 0);
        break;
    }
    // Leaves the loop before `taken` is increased, so the event that has to wait stays at the
    // front of the queue.
    if (stop) break;
  }
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(taken));
  took_input_ = taken > 0 || dropped_.has_value() || !hovering_.paths.empty();
  // What waits for the next frame is drawn without waiting for the frame's redraw time.
  if (!queue_.empty()) glfwPostEmptyEvent();

  // The window's pointer and buttons are this queue's, not the backend's polled ones.
  for (int i = 0; i < IM_ARRAYSIZE(io.MouseDown); ++i) io.MouseDown[i] = mouse_down_[i];
  io.MousePos = pointer_ ? ImVec2(pointer_->first, pointer_->second) : ImVec2(-FLT_MAX, -FLT_MAX);
  input_.pointer = pointer_;
  input_.held = editor::Mods{.alt = io.KeyAlt, .ctrl = io.KeyCtrl, .shift = io.KeyShift, .command = io.KeyCtrl};

  // ⌘V pastes the system clipboard's text onto a free canvas.
  if (!input_.text_focus) {
    // The clipboard is read only when the chord was pressed, and at most once a frame. With a text
    // field focused the paste is the field's own affair.
    for (const editor::KeyEvent& k : input_.keys) {
      if (k.pressed && !k.repeat && k.key == Key::V && k.mods == editor::mods::kCmd) {
        input_.pasted = clipboard();
        break;
      }
    }
  }
}

void Platform::set_title(const std::string& title) {
  ++title_commands_;
  glfwSetWindowTitle(window_, title.c_str());
}

std::string Platform::clipboard() const {
  // GLFW owns the string and returns null when the clipboard holds no text, which becomes an empty
  // string here.
  const char* text = glfwGetClipboardString(window_);
  return text != nullptr ? std::string(text) : std::string();
}

void Platform::set_clipboard(const std::string& text) { glfwSetClipboardString(window_, text.c_str()); }

double Platform::time() const { return glfwGetTime(); }

void Platform::close() { glfwSetWindowShouldClose(window_, GLFW_TRUE); }
bool Platform::closing() const { return glfwWindowShouldClose(window_) != 0; }

void Platform::wait(std::chrono::milliseconds timeout) {
  // GLFW takes seconds, so 50 ms becomes 0.05, and it refuses a negative timeout, hence the lower
  // bound. At zero it handles what is pending and returns at once.
  glfwWaitEventsTimeout(std::max<double>(0.0, static_cast<double>(timeout.count()) / 1000.0));
}

// ---- Renderer ----

Renderer::Renderer(Platform& platform) : platform_(platform) {
  // The `false` keeps the backend from installing its own callbacks; input reaches Dear ImGui
  // through `Platform`'s queue instead of arriving twice. The backend's state lives in the current
  // Dear ImGui context, so one must be current here and in the destructor.
  ImGui_ImplGlfw_InitForOpenGL(platform_.window(), false);
  draw_data_.emplace();
}

Renderer::~Renderer() {
  draw_data_.reset();
  ImGui_ImplGlfw_Shutdown();
}

void Renderer::draw(ImDrawData* data) {
  int width = 0, height = 0;
  // The framebuffer's size is in pixels and can differ from the window's size on a scaled display.
  glfwGetFramebufferSize(platform_.window(), &width, &height);
  draw_data_->draw(data, width, height, {0.07f, 0.07f, 0.08f, 1.0f});
  glfwSwapBuffers(platform_.window());
}

// ---- The session and the runner ----

dorvek::Result<std::unique_ptr<WindowSession>, std::string> WindowSession::open(const WindowOptions& options) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as missing. The check precedes `glfwInit` so that the
  // message can say what to do.
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0'))
    return dorvek::unexpected(std::string("can't open the window: no display \u2014 set DISPLAY, or run under xvfb-run"));
  glfwSetErrorCallback(&keep_glfw_error);
  last_glfw_error().clear();
  if (glfwInit() != GLFW_TRUE) return dorvek::unexpected("can't open the window: " + last_glfw_error());
  auto opened = Platform::open(options);
  if (!opened) {
    // No session exists yet whose destructor would terminate GLFW, so a failed open has to do it
    // here.
    glfwTerminate();
    return dorvek::unexpected("can't open the window: " + opened.error());
  }
  std::unique_ptr<WindowSession> session(new WindowSession());
  session->platform_ = std::move(*opened);
  // Dear ImGui's current context is a global. Whoever uses it takes this mutex and sets the
  // context first, as `build`, `present` and the destructor do.
  std::lock_guard gui(ui::gui_mutex());
  session->context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(session->context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // the panels are fixed; nothing to remember between runs
  io.LogFilename = nullptr;
  // The editor's fonts, baked for the window's pixels a point.
  float scale_x = 1.0f, scale_y = 1.0f;
  glfwGetWindowContentScale(session->platform_->window(), &scale_x, &scale_y);
  // The larger axis counts and 1 is the least: scales of 1.25 and 1.5 give 1.5, and 0.75 on both
  // gives 1.
  ui::paint::apply(session->context_, std::max(1.0f, std::max(scale_x, scale_y)));
  session->renderer_ = std::make_unique<Renderer>(*session->platform_);
  return session;
}

WindowSession::~WindowSession() {
  {
    // The renderer goes first, since it needs both the Dear ImGui context and the window's OpenGL
    // context. Then comes the Dear ImGui context, then the window, and GLFW itself last.
    std::lock_guard gui(ui::gui_mutex());
    ImGui::SetCurrentContext(context_);
    renderer_.reset();
    ImGui::DestroyContext(context_);
  }
  platform_.reset();
  glfwTerminate();
}

FrameOut WindowSession::build(App& app) {
  std::lock_guard gui(ui::gui_mutex());
  ImGui::SetCurrentContext(context_);
  platform_->new_frame();
  FrameOut out = app.ui(*platform_);
  platform_->apply_pointer_shape(ui::take_pointer_shape(context_));
  ImGui::Render();
  int width = 0, height = 0;
  glfwGetFramebufferSize(platform_->window(), &width, &height);
  // The draw data exists only after `ImGui::Render` and stays valid until the next
  // `ImGui::NewFrame`. `present` may therefore draw it later, or not at all, as long as no other
  // `build` comes between.
  const Prints prints = prints_of(ImGui::GetDrawData(), width, height);
  built_print_ = prints.all;
  built_apart_ = prints.apart;
  built_still_ = prints.still;
  return out;
}

void WindowSession::present() {
  std::lock_guard gui(ui::gui_mutex());
  ImGui::SetCurrentContext(context_);
  renderer_->draw(ImGui::GetDrawData());
  shown_print_ = built_print_;
  shown_apart_ = built_apart_;
  shown_any_ = true;
}

// Compares with the frame of the previous call and then remembers this one, so a second call for
// the same frame answers false. `fresh` and `fresh_apart_from_gauges` compare with the last frame
// presented instead and change nothing.
bool WindowSession::moved() {
  const bool moved = built_still_ != last_still_;
  last_still_ = built_still_;
  return moved;
}

bool WindowSession::fresh() { return !shown_any_ || built_print_ != shown_print_; }

bool WindowSession::fresh_apart_from_gauges() { return !shown_any_ || built_apart_ != shown_apart_; }

WindowRunner glfw_runner(RunnerHooks hooks) {
  return [hooks = std::move(hooks)](const WindowOptions& options,
                                    const CreateStep& create) -> dorvek::Result<dorvek::Ok, std::string> {
    auto opened = WindowSession::open(options);
    if (!opened) return dorvek::unexpected(std::move(opened.error()));
    std::unique_ptr<WindowSession> session = std::move(*opened);
    Platform& platform = session->platform();
    std::unique_ptr<App> app = create(platform.repaint_context());
    uint64_t frames = 0, shown = 0;
    FramePace pace;
    while (!platform.closing() && !stop_requested()) {
      const FrameOut out = session->build(*app);
      ++frames;
      // A hidden window draws nothing; a shown one draws what the pace shows (every frame when a
      // test sets the wait).
      const bool on_screen = platform.shown();
      FramePace::Built built;
      // `take_exposed` stands before `on_screen`, and `moved` does below, so that `&&` can't skip
      // them: their memory has to advance for hidden frames too.
      built.exposed = platform.take_exposed() && on_screen;
      built.moved = built.exposed || (session->moved() && on_screen);
      built.fresh = on_screen && session->fresh();
      built.fresh_apart = on_screen && session->fresh_apart_from_gauges();
      // Taken before drawing and handed to both `show` and `shown`, so the time spent in `present`
      // counts towards the interval to the next frame.
      const auto now = FramePace::Clock::now();
      if (pace.show(built, now) || hooks.wait) {
        session->present();
        pace.shown(now);
        ++shown;
        if (hooks.after_show) hooks.after_show(shown);
      }
      if (hooks.after_frame) hooks.after_frame(platform, *app, frames);
      // The frame or a hook may have called `close`; without this check the loop would sit through
      // one more wait before ending.
      if (platform.closing()) break;
      const bool playing = app->audio() != nullptr && app->transport() && app->transport()->playing();
      // Motion, input and a playing transport are reported together as activity. The wait this
      // returns is only an upper limit, since an event or a repaint request ends it early.
      const auto wait = pace.next(out.redraw_after, built.moved || platform.took_input() || playing);
      if (hooks.after_pace) hooks.after_pace(pace.resting());
      platform.wait(hooks.wait.value_or(wait));
    }
    // The application goes first, in its declaration order; then the GUI context and the window.
    app.reset();
    session.reset();
    return dorvek::ok;
  };
}

}  // namespace vesk::gui
