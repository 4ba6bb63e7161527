#pragma once
// The pointer shapes Dear ImGui 1.86 cannot ask for: it has no crosshair. The canvas asks for one
// here during a frame, and the window that runs the frame takes the request after it and sets the
// platform's own cursor (GLFW's standard crosshair); without a request the toolkit's shape stands.
//
// GUI thread, one request slot per Dear ImGui context.

struct ImGuiContext;

namespace vesk::ui {

enum class PointerShape : unsigned char { Toolkit, Crosshair };

// Asks for the crosshair in the current context's frame.
void ask_crosshair();
// The shape asked for in the context since the last call, forgotten.
PointerShape take_pointer_shape(ImGuiContext* context);

}  // namespace vesk::ui
