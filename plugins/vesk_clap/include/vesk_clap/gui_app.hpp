#pragma once
// `VeskGuiApp`: one frame of the plug-in window, drawn in the window's Dear ImGui context. The core
// is locked once and held for the whole frame (the window's thread takes the GUI lock first, then
// this one, never the other way round): the launch and transport sync, the gauges (the audio load
// only while the instance is active), the transport reading (its time signature only once the host
// sent one), the macro banks echoed, the top panel "vesk-plugin-transport" with the strip's cells,
// the bottom panel "vesk-plugin-status" with the status bar, the editor's frame between them, and
// the editor's outbox handed to `EditorCore::react`.
//
// The strip, left to right with wrapping: the transport cell (told the host owns the transport;
// its answer is dropped), the record-arm, launch and typing cells, a separator, the macro row and
// a separator when the macros fit the strip's full width, the gesture cell, the latency cell, the
// silence cell with its reserve and the gauges with their three flags (`strip::cell::widths` of the
// full width). `StripCells` are those cells as the frame calls them: Dear ImGui's in the window,
// a recording fake in tests.
//
// Threads: the window's (the host's main thread), inside a Dear ImGui frame of the window's
// context, under `ui::gui_mutex`, with the core's mutex not held: the frame takes it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk_editor/editor/frame.hpp"
#include "vesk_editor/editor/keys.hpp"
#include "vesk_view/strip/transport.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::clap {

class VeskMainThread;
class EditorCore;

namespace gui {

// Text sizes inside both panels, in points.
inline constexpr float kBodyText = 11.0f;
inline constexpr float kButtonText = 11.0f;
inline constexpr float kSmallText = 9.0f;
// The panels' least height.
inline constexpr float kPanelMinHeight = 20.0f;
inline constexpr const char* kTransportPanel = "vesk-plugin-transport";
inline constexpr const char* kStatusPanel = "vesk-plugin-status";

// The cells of the strip and the status bar, in the frame's terms.
class StripCells {
 public:
  virtual ~StripCells() = default;
  // Told that the host owns the transport; the cell's answer is not the frame's business.
  virtual void transport_cell(const std::optional<editor::strip::transport::Reading>& reading) = 0;
  virtual void record_arm_cell() = 0;
  virtual void launch_cell() = 0;
  virtual void typing_cell() = 0;
  virtual void separator() = 0;
  virtual void macro_row(size_t count, float slot_width) = 0;
  virtual void gesture_cell() = 0;
  virtual void latency_cell(uint32_t frames, float sample_rate) = 0;
  // `reserve`: the points kept free to its right (for the gauges).
  virtual void silence_cell(std::span<const std::string> lines, float reserve) = 0;
  // Bits 0–2: the three room steps reached.
  virtual void gauges_cell(uint32_t flags) = 0;
  virtual void status_bar(const std::optional<std::string>& hover, const std::string& text, bool warning) = 0;
};

// What the strip is drawn from.
struct StripIn {
  std::optional<editor::strip::transport::Reading> reading;
  float width = 0;  // the strip's full width, not what the cells leave
  uint32_t latency_frames = 0;
  float sample_rate = 0;
  std::vector<std::string> silence_lines;  // the editor's standing-silence lines
};

// The top panel's cells in their order.
void strip_cells(StripCells& cells, const StripIn& in);

// The transport reading the strip shows: none without a transport; the signature only once the
// host has sent one.
std::optional<editor::strip::transport::Reading> reading_of(const EditorCore& core);

class VeskGuiApp {
 public:
  explicit VeskGuiApp(VeskMainThread& main);
  ~VeskGuiApp();
  VeskGuiApp(const VeskGuiApp&) = delete;
  VeskGuiApp& operator=(const VeskGuiApp&) = delete;

  // One frame over the window's `width` × `height` points and this frame's input, inside the
  // current Dear ImGui frame. `cells` stands in for the window's own cells when given (tests).
  void ui(editor::FrameInput& input, float width, float height, StripCells* cells = nullptr);

  // How often a frame took the core's lock (one hold per frame).
  uint64_t lock_holds() const { return lock_holds_; }
  // The panels' areas in the last frame, in points (tests).
  editor::Rect transport_area() const { return transport_area_; }
  editor::Rect status_area() const { return status_area_; }
  editor::Rect editor_area() const { return editor_area_; }
  // The window asks for another frame soon (a bounce running, a lit row).
  bool take_frame_request();

 private:
  struct Parts;
  VeskMainThread& main_;
  std::unique_ptr<Parts> parts_;
  editor::KeyHooks hooks_;
  uint64_t lock_holds_ = 0;
  bool frame_requested_ = false;
  editor::Rect transport_area_{}, status_area_{}, editor_area_{};
};

}  // namespace gui
}  // namespace vesk::clap
