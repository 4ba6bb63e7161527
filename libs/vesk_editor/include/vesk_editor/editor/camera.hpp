#pragma once
// The view's camera and where it stands: pan and zoom over the canvas (screen = pan + zoom ×
// canvas units), the stack of subgrids entered with the camera saved at each level, and the clip
// whose note editor is open over the grid. The commands that move them (fits, zoom steps, entering
// and leaving subgrids and clips) are `Editor` members (editor.hpp); here are the records and the
// pure pieces they use.

#include <cstdint>
#include <string>
#include <utility>

#include "vesk_contract/note_lane.hpp"
#include "vesk_editor/place/geometry.hpp"

namespace vesk::editor {

// Zoom limits of every fit and step.
inline constexpr float kMinZoom = 0.05f;
inline constexpr float kMaxZoom = 3.0f;
// A framing leaves this much room on each side at full size.
inline constexpr float kFrameMargin = 24.0f;

// Pan (screen points) and zoom.
struct Camera {
  std::pair<float, float> pan{0.0f, 0.0f};
  float zoom = 1.0f;
  bool operator==(const Camera&) const = default;
};

// The pitch window of the note editor: lowest and highest pitch in octaves from A4, and whether it
// was just set (the note editor scrolls to it once).
struct ClipWindow {
  float low = -1.75f;  // C3
  float high = 0.25f;  // C5
  bool fresh = false;
  bool operator==(const ClipWindow&) const = default;
};

// The window a clip opens in: the lowest sounding note rounded down and the highest rounded up to
// a C (0.75 octave below an A), then, while it spans less than two octaves, the bottom lowered one
// octave and, if still short, the top raised one. A lane without a sounding note of finite pitch
// opens on C3 to C5.
ClipWindow entry_window(const NoteLane& lane);

// "zoom 150%": the zoom in whole percent.
std::string zoom_line(float zoom);
// "framed 3 blocks at 64%".
std::string framed_line(size_t count, float zoom);

}  // namespace vesk::editor
