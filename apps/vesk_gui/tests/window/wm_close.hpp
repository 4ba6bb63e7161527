#pragma once
// What a window manager sends when the user clicks a window's close button, sent by the test
// itself (Xvfb runs no window manager). Its own unit: Xlib's macros stay out of the tests.

#include <string>

namespace vesk::gui::window_tests {

// Sends WM_DELETE_WINDOW to the X window with the given id (decimal, as xdotool prints it) on the
// display of DISPLAY; whether it was sent.
bool send_close_request(const std::string& window_id);

}  // namespace vesk::gui::window_tests
