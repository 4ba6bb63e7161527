// vesk-gui, the standalone application: see vesk_gui/start.hpp and vesk_gui/window.hpp.

#include <string>
#include <vector>

#include "vesk_gui/start.hpp"
#include "vesk_gui/window.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vesk::gui::run(args, vesk::gui::glfw_runner());
}
