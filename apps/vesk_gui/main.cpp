// vesk-gui, the standalone application: see vesk_gui/start.hpp.

#include <string>
#include <vector>

#include "vesk_gui/start.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vesk::gui::run(args, vesk::gui::no_window_runner());
}
