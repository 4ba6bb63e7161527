#pragma once
// The one lock over the process's Dear ImGui contexts. Dear ImGui keeps its current context in a
// process-wide variable, so every use of any context (a window's frame from its new frame to its
// draw data, a settings window, an offscreen drawing) holds this lock while it sets the context
// and works in it. Any thread. A window's frame takes the editor's lock inside this one (the
// editor frame), so this lock comes first.

#include <mutex>

namespace vesk::ui {

std::mutex& gui_mutex();

}  // namespace vesk::ui
