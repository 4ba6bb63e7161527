#pragma once
// The application icon's PNG file, compiled into the program (resources/icon.png).

#include <span>

namespace vesk::gui {

std::span<const unsigned char> icon_png();

}  // namespace vesk::gui
