/*
 * Opens a display connection for one call, posts the close request as a client message and
 * disconnects, so callers hold no Xlib state.
 */
#include "wm_close.hpp"

#include <X11/Xlib.h>

#include <cstdlib>

namespace vesk::gui::window_tests {

bool send_close_request(const std::string& window_id) {
  if (window_id.empty()) return false;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const ::Window window = std::strtoul(window_id.c_str(), nullptr, 10);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, the X server delivers the event to the client that created the
  // window.
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

}  // namespace vesk::gui::window_tests
