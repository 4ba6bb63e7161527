// The plug-in window on X11: an Xlib child of the host's window with a GLX 3.3 core context, its
// events read into the editor's frame input on each host timer tick, its frames drawn by Dear ImGui
// through vesk_ui's OpenGL 3 renderer.

#include "vesk_clap/x11_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "vesk_clap/gui_app.hpp"
#include "vesk_ui/draw.hpp"
#include "vesk_ui/lock.hpp"
#include "vesk_ui/paint/theme.hpp"

// Xlib and GLX last: their macros would break the headers above.
#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

// Xlib's macros that collide with names below.
#undef None
#undef Bool
#undef Status
#undef True
#undef False

namespace vesk::clap::gui {

namespace {

using Clock = std::chrono::steady_clock;
using editor::Key;

constexpr long kNoResource = 0L;  // Xlib's None

// ---- X errors on our connection, trapped around our own calls ----

// The trap in force (main thread only) and the handler it replaced.
struct TrapState {
  Display* display = nullptr;
  XErrorHandler previous = nullptr;
  int error = 0;  // the first error code trapped, 0 for none
  unsigned long resource = 0;
};
TrapState g_trap;

extern "C" int trap_error(Display* display, XErrorEvent* event) {
  if (display == g_trap.display) {
    if (g_trap.error == 0) {
      g_trap.error = event->error_code;
      g_trap.resource = event->resourceid;
    }
    return 0;
  }
  // Another connection's error (the host's) goes where it would have gone.
  return g_trap.previous ? g_trap.previous(display, event) : 0;
}

// Installs the handler for our connection, what was asked before first flushed; `close` waits for
// the server's answers, puts the previous handler back and tells whether an error came.
class Trap {
 public:
  explicit Trap(Display* display) : display_(display) {
    XSync(display_, 0);
    g_trap = TrapState{display_, XSetErrorHandler(&trap_error), 0, 0};
  }
  ~Trap() { (void)close(); }
  Trap(const Trap&) = delete;
  Trap& operator=(const Trap&) = delete;
  // The error code (0: none) and the resource it named.
  std::pair<int, unsigned long> close() {
    if (!open_) return {error_, resource_};
    XSync(display_, 0);
    error_ = g_trap.error;
    resource_ = g_trap.resource;
    XSetErrorHandler(g_trap.previous);
    g_trap = TrapState{};
    open_ = false;
    return {error_, resource_};
  }

 private:
  Display* display_;
  bool open_ = true;
  int error_ = 0;
  unsigned long resource_ = 0;
};

// ---- Keys ----

struct KeyPair {
  KeySym sym;
  Key key;
};

constexpr std::array<KeyPair, 50> kKeys = {{
    {XK_0, Key::Num0}, {XK_1, Key::Num1}, {XK_2, Key::Num2}, {XK_3, Key::Num3}, {XK_4, Key::Num4},
    {XK_5, Key::Num5}, {XK_6, Key::Num6}, {XK_7, Key::Num7}, {XK_8, Key::Num8}, {XK_9, Key::Num9},
    {XK_space, Key::Space}, {XK_Escape, Key::Escape}, {XK_Delete, Key::Delete}, {XK_KP_Delete, Key::Delete},
    {XK_BackSpace, Key::Backspace}, {XK_Return, Key::Enter}, {XK_KP_Enter, Key::Enter}, {XK_Tab, Key::Tab},
    {XK_ISO_Left_Tab, Key::Tab}, {XK_Left, Key::ArrowLeft}, {XK_Right, Key::ArrowRight}, {XK_Up, Key::ArrowUp},
    {XK_Down, Key::ArrowDown}, {XK_slash, Key::Slash}, {XK_question, Key::Questionmark}, {XK_equal, Key::Equals},
    {XK_plus, Key::Plus}, {XK_KP_Add, Key::Plus}, {XK_minus, Key::Minus}, {XK_KP_Subtract, Key::Minus},
    {XK_comma, Key::Comma}, {XK_period, Key::Period},
    // The letters come below, from their lower-case symbol.
    {XK_KP_0, Key::Num0}, {XK_KP_1, Key::Num1}, {XK_KP_2, Key::Num2}, {XK_KP_3, Key::Num3},
    {XK_KP_4, Key::Num4}, {XK_KP_5, Key::Num5}, {XK_KP_6, Key::Num6}, {XK_KP_7, Key::Num7},
    {XK_KP_8, Key::Num8}, {XK_KP_9, Key::Num9}, {XK_KP_Divide, Key::Slash}, {XK_KP_Equal, Key::Equals},
    {XK_KP_Decimal, Key::Period}, {XK_KP_Separator, Key::Comma}, {XK_KP_Tab, Key::Tab},
    {XK_KP_Left, Key::ArrowLeft}, {XK_KP_Right, Key::ArrowRight}, {XK_KP_Up, Key::ArrowUp},
}};

std::optional<Key> editor_key(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<Key>(static_cast<int>(Key::A) + static_cast<int>(sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<Key>(static_cast<int>(Key::A) + static_cast<int>(sym - XK_A));
  for (const KeyPair& pair : kKeys)
    if (pair.sym == sym) return pair.key;
  return std::nullopt;
}

// Dear ImGui's key indices (its key map points into `KeysDown`): the navigation keys at their own
// slots, the letters at their ASCII codes.
enum ImKeySlot : int {
  kSlotTab = 1, kSlotLeft, kSlotRight, kSlotUp, kSlotDown, kSlotPageUp, kSlotPageDown, kSlotHome, kSlotEnd,
  kSlotInsert, kSlotDelete, kSlotBackspace, kSlotSpace, kSlotEnter, kSlotEscape, kSlotKeypadEnter,
  kSlotCtrl = 20, kSlotShift, kSlotAlt, kSlotSuper,
};

int imgui_slot(KeySym sym) {
  switch (sym) {
    case XK_Tab: case XK_ISO_Left_Tab: return kSlotTab;
    case XK_Left: return kSlotLeft;
    case XK_Right: return kSlotRight;
    case XK_Up: return kSlotUp;
    case XK_Down: return kSlotDown;
    case XK_Page_Up: return kSlotPageUp;
    case XK_Page_Down: return kSlotPageDown;
    case XK_Home: return kSlotHome;
    case XK_End: return kSlotEnd;
    case XK_Insert: return kSlotInsert;
    case XK_Delete: return kSlotDelete;
    case XK_BackSpace: return kSlotBackspace;
    case XK_space: return kSlotSpace;
    case XK_Return: return kSlotEnter;
    case XK_Escape: return kSlotEscape;
    case XK_KP_Enter: return kSlotKeypadEnter;
    case XK_Control_L: case XK_Control_R: return kSlotCtrl;
    case XK_Shift_L: case XK_Shift_R: return kSlotShift;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return kSlotAlt;
    case XK_Super_L: case XK_Super_R: return kSlotSuper;
    default: break;
  }
  if (sym >= XK_a && sym <= XK_z) return 'A' + static_cast<int>(sym - XK_a);
  if (sym >= XK_A && sym <= XK_Z) return 'A' + static_cast<int>(sym - XK_A);
  return -1;
}

void install_key_map(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = kSlotTab;
  io.KeyMap[ImGuiKey_LeftArrow] = kSlotLeft;
  io.KeyMap[ImGuiKey_RightArrow] = kSlotRight;
  io.KeyMap[ImGuiKey_UpArrow] = kSlotUp;
  io.KeyMap[ImGuiKey_DownArrow] = kSlotDown;
  io.KeyMap[ImGuiKey_PageUp] = kSlotPageUp;
  io.KeyMap[ImGuiKey_PageDown] = kSlotPageDown;
  io.KeyMap[ImGuiKey_Home] = kSlotHome;
  io.KeyMap[ImGuiKey_End] = kSlotEnd;
  io.KeyMap[ImGuiKey_Insert] = kSlotInsert;
  io.KeyMap[ImGuiKey_Delete] = kSlotDelete;
  io.KeyMap[ImGuiKey_Backspace] = kSlotBackspace;
  io.KeyMap[ImGuiKey_Space] = kSlotSpace;
  io.KeyMap[ImGuiKey_Enter] = kSlotEnter;
  io.KeyMap[ImGuiKey_Escape] = kSlotEscape;
  io.KeyMap[ImGuiKey_KeyPadEnter] = kSlotKeypadEnter;
  io.KeyMap[ImGuiKey_A] = 'A';
  io.KeyMap[ImGuiKey_C] = 'C';
  io.KeyMap[ImGuiKey_V] = 'V';
  io.KeyMap[ImGuiKey_X] = 'X';
  io.KeyMap[ImGuiKey_Y] = 'Y';
  io.KeyMap[ImGuiKey_Z] = 'Z';
}

// The editor's flags from an X event's state: Ctrl is ⌘ (ctrl and command), Alt (Mod1) is ⌥.
editor::Mods editor_mods(unsigned int state) {
  editor::Mods m;
  m.alt = (state & Mod1Mask) != 0;
  m.shift = (state & ShiftMask) != 0;
  m.ctrl = (state & ControlMask) != 0;
  m.command = m.ctrl;
  return m;
}

// One event of the window, in the frame's terms.
struct InEvent {
  enum class Kind : uint8_t { Key, Text, Button, Pointer, Leave, Scroll, Focus };
  Kind kind = Kind::Key;
  KeySym sym = 0;
  bool pressed = false;
  bool repeat = false;
  unsigned int state = 0;  // the X modifier state
  int button = 0;          // Dear ImGui's button index
  uint32_t codepoint = 0;
  float x = 0, y = 0;
};

// The GL context current before a frame, given back after it.
struct GlCurrent {
  Display* display = nullptr;
  GLXDrawable draw = 0, read = 0;
  GLXContext context = nullptr;

  static GlCurrent now() { return {glXGetCurrentDisplay(), glXGetCurrentDrawable(), glXGetCurrentReadDrawable(), glXGetCurrentContext()}; }
  void restore(Display* ours) const {
    if (context && display) (void)glXMakeContextCurrent(display, draw, read, context);
    else (void)glXMakeCurrent(ours, kNoResource, nullptr);
  }
};

}  // namespace

// The connection, the visual and the GLX context an instance's windows draw with (`X11View::Link`).
struct X11View::Link {
  Display* display = nullptr;
  XVisualInfo* visual = nullptr;
  Colormap colormap = 0;
  GLXContext gl = nullptr;
  int samples = 0;

  // Failure: the texts of `X11View::make`.
  static dorvek::Result<std::shared_ptr<Link>, std::string> open();
  ~Link();
};

struct X11View::State {
  std::shared_ptr<Link> link;
  Display* display = nullptr;  // the link's
  ::Window window = 0;
  GLXContext gl = nullptr;  // the link's
  int samples = 0;
  bool gone = false;
  bool mapped = false;
  uint32_t width = kWidth, height = kHeight;
  ImGuiContext* imgui = nullptr;
  std::unique_ptr<ui::DrawDataRenderer> renderer;
  std::shared_ptr<editor::shell::RepaintNotifier> notifier;
  std::unique_ptr<VeskGuiApp> app;

  std::vector<InEvent> queue;
  std::optional<std::pair<float, float>> pointer;
  std::array<bool, 5> mouse_down{};
  std::array<bool, 512> keys_down{};
  editor::FrameInput input;
  Clock::time_point last_start{}, last_frame{};
  bool drawn_once = false;
  uint64_t frames = 0;
  bool keep_pixels = false;
  std::vector<uint8_t> pixels;

  ~State();
  void read_events();
  void feed_frame(ImGuiIO& io);
  void draw();
  // Our window is no more (the server destroyed it with its parent).
  void lose_window() {
    gone = true;
    mapped = false;
  }
  void check(const std::pair<int, unsigned long>& error) {
    if (error.first == BadWindow || error.first == BadDrawable) {
      if (error.second == window) lose_window();
    }
  }
};

X11View::State::~State() {
  if (!display) return;
  Trap trap(display);
  {
    std::lock_guard gui(ui::gui_mutex());
    const GlCurrent before = GlCurrent::now();
    // The textures and buffers the frames made go now, the context current on no drawable: it
    // outlives the window, and the driver's buffers for the window go as it leaves them.
    if (gl) (void)glXMakeCurrent(display, kNoResource, gl);
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* ours = imgui;
    if (ours) ImGui::SetCurrentContext(ours);
    app.reset();
    renderer.reset();
    if (ours) ImGui::DestroyContext(ours);
    imgui = nullptr;
    ImGui::SetCurrentContext(previous == ours ? nullptr : previous);
    if (before.context && before.context != gl) before.restore(display);
    else (void)glXMakeCurrent(display, kNoResource, nullptr);
  }
  if (window && !gone) XDestroyWindow(display, window);
  (void)trap.close();
}

X11View::Link::~Link() {
  if (!display) return;
  {
    Trap trap(display);
    if (gl) {
      std::lock_guard gui(ui::gui_mutex());
      if (glXGetCurrentContext() == gl) (void)glXMakeCurrent(display, kNoResource, nullptr);
      glXDestroyContext(display, gl);
    }
    if (colormap) XFreeColormap(display, colormap);
    (void)trap.close();
  }
  if (visual) XFree(visual);
  XCloseDisplay(display);
}

X11View::X11View(std::unique_ptr<State> state) : s_(std::move(state)) {}

X11View::~X11View() = default;

dorvek::Result<std::shared_ptr<X11View::Link>, std::string> X11View::Link::open() {
  const char* named = std::getenv("DISPLAY");
  if (!named || !*named) return dorvek::unexpected(std::string("no display \u2014 DISPLAY is unset or unreachable"));
  Display* display = XOpenDisplay(nullptr);
  if (!display) return dorvek::unexpected(std::string("no display \u2014 DISPLAY is unset or unreachable"));
  auto link = std::make_shared<Link>();
  link->display = display;

  Trap trap(display);
  int major = 0, minor = 0;
  if (!glXQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 3))
    return dorvek::unexpected(std::string("no GLX 3.3 core context \u2014 the server has no GLX 1.3"));
  const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
  auto create_context = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  if (!extensions || !std::strstr(extensions, "GLX_ARB_create_context") || !create_context)
    return dorvek::unexpected(std::string("no GLX 3.3 core context \u2014 GLX_ARB_create_context is missing"));

  // Four samples a pixel where the server offers them, else none.
  GLXFBConfig config = nullptr;
  for (const int samples : {4, 0}) {
    const int attributes[] = {GLX_X_RENDERABLE, 1, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                              GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                              GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, GLX_DOUBLEBUFFER, 1,
                              GLX_SAMPLE_BUFFERS, samples > 0 ? 1 : 0, GLX_SAMPLES, samples, 0};
    int count = 0;
    GLXFBConfig* found = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (found && count > 0) {
      config = found[0];
      link->samples = samples;
    }
    if (found) XFree(found);
    if (config) break;
  }
  if (!config) return dorvek::unexpected(std::string("no GLX 3.3 core context \u2014 no 8-bit RGBA double-buffered visual"));
  const int context_attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                                    GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
  link->gl = create_context(display, config, nullptr, 1, context_attributes);
  if (trap.close().first != 0 || !link->gl)
    return dorvek::unexpected(std::string("no GLX 3.3 core context \u2014 the server refused one"));

  Trap visual_trap(display);
  link->visual = glXGetVisualFromFBConfig(display, config);
  if (!link->visual) return dorvek::unexpected(std::string("the X server refused the window"));
  link->colormap = XCreateColormap(display, RootWindow(display, link->visual->screen), link->visual->visual, AllocNone);
  if (visual_trap.close().first != 0) return dorvek::unexpected(std::string("the X server refused the window"));
  return link;
}

dorvek::Result<std::unique_ptr<X11View>, std::string> X11View::make(ViewSettings settings) {
  std::shared_ptr<Link> link;
  return make(std::move(settings), link);
}

dorvek::Result<std::unique_ptr<X11View>, std::string> X11View::make(ViewSettings settings, std::shared_ptr<Link>& link) {
  if (!link) {
    auto opened = Link::open();
    if (!opened) return dorvek::unexpected(std::move(opened.error()));
    link = std::move(*opened);
  }
  Display* display = link->display;
  auto s = std::make_unique<State>();
  s->link = link;
  s->display = display;
  s->gl = link->gl;
  s->samples = link->samples;
  s->width = settings.width;
  s->height = settings.height;
  s->notifier = std::move(settings.notifier);
  s->app = std::move(settings.app);

  Trap window_trap(display);
  const XVisualInfo* visual = link->visual;
  const ::Window root = RootWindow(display, visual->screen);
  XSetWindowAttributes attributes{};
  attributes.colormap = link->colormap;
  attributes.border_pixel = 0;
  attributes.background_pixmap = kNoResource;
  attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          EnterWindowMask | LeaveWindowMask | FocusChangeMask | ExposureMask | StructureNotifyMask;
  s->window = XCreateWindow(display, root, 0, 0, s->width, s->height, 0, visual->depth, InputOutput, visual->visual,
                            CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
  XStoreName(display, s->window, settings.title);
  // Fixed size, for any window manager that sees it before it is parented.
  XSizeHints hints{};
  hints.flags = PMinSize | PMaxSize;
  hints.min_width = hints.max_width = static_cast<int>(s->width);
  hints.min_height = hints.max_height = static_cast<int>(s->height);
  XSetWMNormalHints(display, s->window, &hints);
  if (window_trap.close().first != 0 || !s->window)
    return dorvek::unexpected(std::string("the X server refused the window"));

  // The Dear ImGui context with the editor's theme, and the renderer in our GL context.
  {
    Trap gl_trap(display);
    std::lock_guard gui(ui::gui_mutex());
    const GlCurrent before = GlCurrent::now();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    s->imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(s->imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(static_cast<float>(s->width), static_cast<float>(s->height));
    install_key_map(io);
    ui::paint::apply(s->imgui, 1.0f);
    // On no drawable (a 3.3 context needs none): the window is made current only to draw a frame.
    // The driver gives a window buffers (at 4 samples a pixel, about 18 MB) when it is first made
    // current, and keeps those of a window closed before its first frame to the context's end.
    const bool current = glXMakeCurrent(display, kNoResource, s->gl);
    if (current) s->renderer = std::make_unique<ui::DrawDataRenderer>();
    ImGui::SetCurrentContext(previous);
    before.restore(display);
    if (gl_trap.close().first != 0 || !current)
      return dorvek::unexpected(std::string("no GLX 3.3 core context \u2014 it could not be made current"));
  }
  return std::unique_ptr<X11View>(new X11View(std::move(s)));
}

bool X11View::reparent(unsigned long parent) {
  if (s_->gone) return false;
  Trap trap(s_->display);
  XReparentWindow(s_->display, s_->window, parent, 0, 0);
  const auto error = trap.close();
  return error.first == 0;
}

bool X11View::show() {
  if (s_->gone) return false;
  Trap trap(s_->display);
  XMapWindow(s_->display, s_->window);
  const auto error = trap.close();
  s_->check(error);
  if (error.first != 0) return false;
  s_->mapped = true;
  if (s_->notifier) s_->notifier->notify();
  return true;
}

bool X11View::hide() {
  if (s_->gone) return false;
  Trap trap(s_->display);
  XUnmapWindow(s_->display, s_->window);
  const auto error = trap.close();
  s_->check(error);
  if (error.first != 0) return false;
  s_->mapped = false;
  return true;
}

void X11View::State::read_events() {
  // Reading events asks nothing of the server, so no error can come of it: every request of ours is
  // made, and its answer awaited, inside a trap.
  while (XPending(display) > 0) {
    XEvent e;
    XNextEvent(display, &e);
    if (e.xany.window != window) continue;
    switch (e.type) {
      case KeyPress:
      case KeyRelease: {
        // A release followed at once by a press of the same key at the same time is auto-repeat.
        bool repeat = false;
        if (e.type == KeyRelease && XEventsQueued(display, QueuedAfterReading) > 0) {
          XEvent next;
          XPeekEvent(display, &next);
          if (next.type == KeyPress && next.xkey.time == e.xkey.time && next.xkey.keycode == e.xkey.keycode) {
            XNextEvent(display, &e);
            repeat = true;
          }
        }
        char text[8] = {};
        KeySym typed = 0;
        const int length = XLookupString(&e.xkey, text, sizeof text, &typed, nullptr);
        // The key's own symbol, unshifted, names it (⇧/ is the editor's ?); the text is what it typed.
        const KeySym base = XLookupKeysym(&e.xkey, 0);
        InEvent in;
        in.kind = InEvent::Kind::Key;
        in.sym = base;
        in.pressed = e.type == KeyPress || repeat;
        in.repeat = repeat;
        in.state = e.xkey.state;
        queue.push_back(in);
        if (in.pressed && length > 0 && (e.xkey.state & (ControlMask | Mod1Mask)) == 0) {
          for (int i = 0; i < length; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != 0x7f) {
              InEvent t;
              t.kind = InEvent::Kind::Text;
              t.codepoint = c;
              queue.push_back(t);
            }
          }
        }
        break;
      }
      case ButtonPress:
      case ButtonRelease: {
        const unsigned int b = e.xbutton.button;
        if (b >= 4 && b <= 7) {
          if (e.type == ButtonPress) {
            InEvent s;
            s.kind = InEvent::Kind::Scroll;
            s.x = b == 6 ? 1.0f : b == 7 ? -1.0f : 0.0f;
            s.y = b == 4 ? 1.0f : b == 5 ? -1.0f : 0.0f;
            queue.push_back(s);
          }
          break;
        }
        InEvent in;
        in.kind = InEvent::Kind::Button;
        in.button = b == 1 ? 0 : b == 3 ? 1 : b == 2 ? 2 : -1;
        in.pressed = e.type == ButtonPress;
        in.state = e.xbutton.state;
        if (in.button < 0) break;
        InEvent at;
        at.kind = InEvent::Kind::Pointer;
        at.x = static_cast<float>(e.xbutton.x);
        at.y = static_cast<float>(e.xbutton.y);
        queue.push_back(at);
        queue.push_back(in);
        // A click takes the keyboard focus.
        if (in.pressed) {
          Trap trap(display);
          XSetInputFocus(display, window, RevertToParent, CurrentTime);
          check(trap.close());
        }
        break;
      }
      case MotionNotify: {
        InEvent in;
        in.kind = InEvent::Kind::Pointer;
        in.x = static_cast<float>(e.xmotion.x);
        in.y = static_cast<float>(e.xmotion.y);
        queue.push_back(in);
        break;
      }
      case EnterNotify: {
        InEvent in;
        in.kind = InEvent::Kind::Pointer;
        in.x = static_cast<float>(e.xcrossing.x);
        in.y = static_cast<float>(e.xcrossing.y);
        queue.push_back(in);
        break;
      }
      case LeaveNotify: {
        InEvent in;
        in.kind = InEvent::Kind::Leave;
        queue.push_back(in);
        break;
      }
      case FocusIn:
      case FocusOut: {
        InEvent in;
        in.kind = InEvent::Kind::Focus;
        in.pressed = e.type == FocusIn;
        queue.push_back(in);
        break;
      }
      case Expose:
        if (notifier) notifier->notify();
        break;
      case DestroyNotify:
        if (e.xdestroywindow.window == window) lose_window();
        break;
      case UnmapNotify:
        mapped = false;
        break;
      case MapNotify:
        mapped = true;
        break;
      default:
        break;
    }
  }
}

void X11View::State::feed_frame(ImGuiIO& io) {
  input = editor::FrameInput{};
  input.text_focus = io.WantTextInput;
  input.popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
  input.toolkit_consume = [](const editor::Chord& chord) {
    // Dear ImGui forgets the letter for the rest of the frame.
    ImGuiIO& gui = ImGui::GetIO();
    const int k = static_cast<int>(chord.key);
    if (k <= static_cast<int>(Key::Z)) {
      gui.KeysDown['A' + k] = false;
      gui.KeysDownDuration['A' + k] = -1.0f;
    }
  };
  // Each key or button changes at most once a frame: what comes after a second change waits.
  std::set<int> keys_changed, buttons_changed;
  size_t taken = 0;
  for (; taken < queue.size(); ++taken) {
    const InEvent& e = queue[taken];
    bool stop = false;
    switch (e.kind) {
      case InEvent::Kind::Key: {
        const int slot = imgui_slot(e.sym);
        if (slot >= 0 && !e.repeat) {
          if (!keys_changed.insert(slot).second) {
            stop = true;
            break;
          }
          io.KeysDown[slot] = e.pressed;
        }
        io.KeyCtrl = (e.state & ControlMask) != 0;
        io.KeyShift = (e.state & ShiftMask) != 0;
        io.KeyAlt = (e.state & Mod1Mask) != 0;
        // The state is what was held before this key; the key itself counts once pressed.
        if (slot == kSlotCtrl) io.KeyCtrl = e.pressed;
        if (slot == kSlotShift) io.KeyShift = e.pressed;
        if (slot == kSlotAlt) io.KeyAlt = e.pressed;
        if (const std::optional<Key> key = editor_key(e.sym)) {
          editor::Mods mods = editor_mods(e.state);
          input.keys.push_back(editor::KeyEvent{*key, e.pressed, e.repeat, mods, false});
        }
        break;
      }
      case InEvent::Kind::Text:
        io.AddInputCharacter(e.codepoint);
        break;
      case InEvent::Kind::Button:
        if (!buttons_changed.insert(e.button).second) {
          stop = true;
          break;
        }
        mouse_down[static_cast<size_t>(e.button)] = e.pressed;
        if (e.pressed) input.clicked = true;
        break;
      case InEvent::Kind::Pointer:
        // A button that changed this frame is seen where it changed: the move waits.
        if (!buttons_changed.empty() && pointer && (pointer->first != e.x || pointer->second != e.y)) {
          stop = true;
          break;
        }
        pointer = std::make_pair(e.x, e.y);
        break;
      case InEvent::Kind::Leave:
        pointer.reset();
        break;
      case InEvent::Kind::Scroll:
        io.MouseWheelH += e.x;
        io.MouseWheel += e.y;
        input.scroll.first += e.x * editor::kPointsPerScrollLine;
        input.scroll.second += e.y * editor::kPointsPerScrollLine;
        input.wheel = editor::ScrollUnit::Lines;
        break;
      case InEvent::Kind::Focus:
        io.AddFocusEvent(e.pressed);
        break;
    }
    if (stop) break;
  }
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken));
  for (size_t i = 0; i < mouse_down.size(); ++i) io.MouseDown[i] = mouse_down[i];
  io.MousePos = pointer ? ImVec2(pointer->first, pointer->second) : ImVec2(-FLT_MAX, -FLT_MAX);
  input.pointer = pointer;
  input.held = editor::Mods{.alt = io.KeyAlt, .ctrl = io.KeyCtrl, .shift = io.KeyShift, .command = io.KeyCtrl};
}

void X11View::State::draw() {
  if (gone) return;
  Trap trap(display);
  {
    std::lock_guard gui(ui::gui_mutex());
    const GlCurrent before = GlCurrent::now();
    if (!glXMakeCurrent(display, window, gl)) {
      before.restore(display);
      check(trap.close());
      return;
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(imgui);
    ImGuiIO& io = ImGui::GetIO();
    const Clock::time_point now = Clock::now();
    io.DeltaTime = drawn_once ? std::max(1e-4f, std::chrono::duration<float>(now - last_start).count()) : 1.0f / 60.0f;
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    renderer->new_frame();
    feed_frame(io);
    ImGui::NewFrame();
    app->ui(input, static_cast<float>(width), static_cast<float>(height));
    ImGui::Render();
    renderer->draw(ImGui::GetDrawData(), static_cast<int>(width), static_cast<int>(height), {0.07f, 0.07f, 0.08f, 1.0f});
    if (keep_pixels) {
      const size_t row = static_cast<size_t>(width) * 4;
      std::vector<uint8_t> flipped(row * height);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadBuffer(GL_BACK);
      glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                   flipped.data());
      pixels.resize(flipped.size());
      for (uint32_t y = 0; y < height; ++y)
        std::memcpy(pixels.data() + y * row, flipped.data() + (height - 1 - y) * row, row);
    }
    glXSwapBuffers(display, window);
    ImGui::SetCurrentContext(previous);
    before.restore(display);
    last_start = now;
    // The idle wait counts from the frame's end: a slow rasteriser never draws back to back.
    last_frame = Clock::now();
    drawn_once = true;
    ++frames;
  }
  check(trap.close());
}

void X11View::tick() {
  if (s_->gone) return;
  s_->read_events();
  if (s_->gone || !s_->mapped) return;
  const bool requested = s_->notifier && s_->notifier->take_requested();
  const bool asked = s_->app->take_frame_request();
  const bool stale = !s_->drawn_once || Clock::now() - s_->last_frame >= std::chrono::milliseconds(kIdleRedrawMs);
  if (!s_->queue.empty() || requested || asked || stale) s_->draw();
}

void X11View::draw_now() {
  if (s_->gone) return;
  s_->read_events();
  s_->draw();
}

unsigned long X11View::window() const { return s_->gone ? 0 : s_->window; }
bool X11View::window_gone() const { return s_->gone; }
uint64_t X11View::frames() const { return s_->frames; }
int X11View::samples() const { return s_->samples; }
void X11View::keep_pixels(bool keep) { s_->keep_pixels = keep; }
const std::vector<uint8_t>& X11View::pixels() const { return s_->pixels; }
VeskGuiApp& X11View::app() { return *s_->app; }
void* X11View::imgui_context() const { return s_->imgui; }

ViewMaker x11_view_maker() {
  auto link = std::make_shared<std::shared_ptr<X11View::Link>>();
  return [link](ViewSettings settings) -> dorvek::Result<std::unique_ptr<View>, std::string> {
    auto made = X11View::make(std::move(settings), *link);
    if (!made) return dorvek::unexpected(std::move(made.error()));
    return std::unique_ptr<View>(std::move(*made));
  };
}

}  // namespace vesk::clap::gui
