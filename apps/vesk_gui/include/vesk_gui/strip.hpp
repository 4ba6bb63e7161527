#pragma once
// The transport strip at the top of the window and the status bar at the bottom: what the
// application puts into them, in which order, with how much room, and what it does with the
// transport cell's requests.
//
// The strip is one row of cells, left to right: the transport cell (play and stop, tempo, time
// signature, position), the record-arm, launch and typing cells, the tempo-sync indicator while
// tempo sync is hosted and on, the gestures cell, the macro knobs when they fit, the latency cell,
// the silence cell and the gauges. The strip library's cells (`StripCells`: the transport reading
// and cell, the macro fit, the latency, silence and status painters) draw the pixels; the editor's
// cells (`EditorCells`) draw under the editor's lock and act on their clicks themselves. The editor
// is locked once per group of its cells and never across the transport changes, which go through
// the transport's atomic setters and so reach the audio thread from its next block.
//
// The transport cell's request: a toggle, or a stop while playing, flips the play state with the
// status line "transport: stopped" (it was playing) or "transport: playing"; a stop while stopped
// does nothing. Then the tempo, the time signature and the beat position, each only when present,
// in that order; last, the request's own message becomes the status line.
//
// Room: the strip's full width minus 456 points. The silence cell is 0 points wide under 110
// points of room, 20 under 146, 56 under 178 and 88 from there; the gauges are told which of the
// three steps the room reaches. The macro fit always gets the strip's full width.
//
// The status bar copies the canvas's hover readout under the editor's lock, then paints it with the
// status line.
//
// Both set their text styles first: body and button text proportional at 11 points, small text at
// 9 points.
//
// Until the strip library exists (`StripCells` none), the strip draws the editor's cells and the
// tempo-sync indicator only, and the status bar the status line's text.
//
// Threads: the interface thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vesk_contract/division.hpp"
#include "vesk_editor/editor/gestures.hpp"
#include "vesk_editor/editor/launch.hpp"
#include "vesk_editor/editor/strip.hpp"
#include "vesk_editor/shell/shared.hpp"
#include "vesk_view/strip/cell.hpp"

namespace vesk {
class Transport;
namespace editor {
class Editor;
}
namespace link {
class LinkSync;
}
}  // namespace vesk

namespace vesk::gui {
struct Status;
}

namespace vesk::ui::strip {
class ImGuiLayout;
}

namespace vesk::gui::strip {

// The text styles of the strip and the status bar, in points (proportional family).
struct TextStyles {
  float body = 11.0f;
  float button = 11.0f;
  float small = 9.0f;
  bool operator==(const TextStyles&) const = default;
};

// The room the strip's fixed cells take, and the steps in which the silence cell and the gauges
// grow: the strip cells' own (vesk_view/strip/cell.hpp), shared with the plug-in's strip.
using editor::strip::cell::kFixedWidth;
using editor::strip::cell::kRoomSteps;
using editor::strip::cell::kSilenceWidths;
using editor::strip::cell::Widths;
using editor::strip::cell::widths;

inline constexpr std::string_view kLinkTooltip =
    "Ableton Link: tempo and start/stop shared with every Link app on the network \u2014 the toggle is in Settings";


// The transport as the transport cell reads it.
struct Reading {
  int64_t bar = 0;
  double beat_in_bar = 0;
  double beats = 0;
  float tempo = 120.0f;
  float bar_beats = 4.0f;  // beats in the current bar
  TimeSignature signature;
  bool stopped = false;
};

// What the transport cell asks for this frame.
struct TransportRequest {
  std::optional<double> beats;
  std::optional<std::string> message;
  std::optional<float> bpm;
  std::optional<std::pair<uint16_t, uint16_t>> signature;
  bool toggle_play = false;
  bool stop = false;
};

// How many macros fit in the strip, and each one's slot width.
struct MacroFit {
  size_t count = 0;
  float slot_width = 0;
};

// The strip library's cells.
class StripCells {
 public:
  virtual ~StripCells() = default;
  // `Reading::of`.
  virtual Reading reading_of(const Transport& transport) = 0;
  // `transport::cell`: draws the transport cell; whether a host owns the transport; the editor
  // keeps the cell's editing state.
  virtual TransportRequest transport_cell(const Reading& reading, bool host_owned, editor::Editor& editor) = 0;
  // `macros::fit_strip`: none when no macro fits.
  virtual std::optional<MacroFit> fit_strip(float width) = 0;
  // `status::latency_cell`: drawn when the latency is at least one millisecond.
  virtual void latency_cell(uint64_t latency_frames, float sample_rate) = 0;
  // `status::silence_cell`: nothing at width 0.
  virtual void silence_cell(std::span<const std::string> lines, float width) = 0;
  // `strip::status::bar`: the status bar line.
  virtual void status_bar(const editor::Rect& area, const std::optional<std::string>& hover,
                          const Status& message) = 0;
};

// The editor's cells of the strip.
class EditorCells {
 public:
  // The editor locked for one group of cells; unlocked when it goes.
  class Group {
   public:
    virtual ~Group() = default;
    virtual editor::Editor& editor() = 0;
    virtual void record_arm_cell() = 0;
    virtual void launch_cell() = 0;
    virtual void typing_cell() = 0;
    virtual void gesture_cell() = 0;
    virtual void macro_row(size_t count, float slot_width) = 0;
    virtual void gauges_cell(bool first, bool second, bool third) = 0;
    // The lines that explain a standing silence: the application's findings, then the editor's.
    virtual std::vector<std::string> standing_silence(std::span<const std::string> findings) = 0;
    // The stream's rate as the editor was told it.
    virtual float sample_rate() = 0;
    // The canvas's hover readout, if any.
    virtual std::optional<std::string> hover_readout() = 0;
  };
  virtual ~EditorCells() = default;
  virtual std::unique_ptr<Group> lock() = 0;
};

// How the editor's cells that take the strip library's pixels are drawn; each stays undrawn while
// its drawing is empty.
struct EditorCellDraws {
  editor::RecordArmCellDraw record_arm;
  editor::LaunchCellDraw launch;
  editor::GaugesCellDraw gauges;
  editor::MacroRowDraw macros;
  std::function<void(editor::Editor&)> typing;  // the keys cell, which arms the editor's keyboard
};

// The application's editor's cells, drawn with Dear ImGui in the current window.
std::unique_ptr<EditorCells> editor_cells(editor::shell::SharedEditor shared, EditorCellDraws draws = {});

// The strip library's cells over Dear ImGui in the current window, through `layout`: the transport
// cell and its reading, the macro fit, the latency and silence cells, and the status bar, which
// shows the frame's strip hint in place of the status line.
std::unique_ptr<StripCells> imgui_cells(std::shared_ptr<ui::strip::ImGuiLayout> layout);
// The record-arm, mute-launch, macro row, gauges and keys cells' drawings through `layout`.
EditorCellDraws imgui_cell_draws(std::shared_ptr<ui::strip::ImGuiLayout> layout);

// The strip's own drawing between the cells.
class Painter {
 public:
  virtual ~Painter() = default;
  virtual void text_styles(const TextStyles& styles) = 0;
  // Before each cell or separator but the first: the next place in the wrapping row.
  virtual void next_cell() = 0;
  virtual void separator() = 0;
  virtual void label(std::string_view text, std::string_view tooltip) = 0;
  virtual void begin_child(std::string_view id) = 0;
  virtual void end_child() = 0;
  // The status line as plain text (a warning in the warning colour).
  virtual void status_text(const Status& status) = 0;
};

// Dear ImGui's, in the current window.
std::unique_ptr<Painter> imgui_painter();

// What one strip is drawn from.
struct StripIn {
  EditorCells& editor;
  StripCells* cells = nullptr;         // none: the strip draws the editor's cells alone
  Painter& painter;
  Transport& transport;
  link::LinkSync* link = nullptr;      // none unless tempo sync is hosted
  std::span<const std::string> findings;
  uint64_t latency_frames = 0;
  float width = 0;                     // the strip's full width
};

// Lays the strip out and applies the transport cell's request; the status line changes as the
// request says.
void transport_strip(const StripIn& in, Status& status);

// The status bar: the hover readout copied under the editor's lock, then the painter with the
// status line (its text alone without the strip library).
void status_bar(EditorCells& editor, StripCells* cells, Painter& painter, const editor::Rect& area,
                const Status& status);

}  // namespace vesk::gui::strip
