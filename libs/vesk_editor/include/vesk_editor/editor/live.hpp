#pragma once
// Live telemetry, the editor's side. Every frame the shell asks what the view wants live
// (`Editor::watched`): the ports that show a value or a light, the display blocks with the reading
// each needs, and the one probed cable to trace; it keeps the engine's probe subscriptions in line
// with that answer and hands the readings back through the editor's live setters. Here are the
// records of that exchange, what is on screen (`Screen`), what the editor keeps for drawing (the
// cable probe, display states) and the seams through which the canvas and the block bodies fill
// in what they own (`LiveBodies`).

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_contract/telemetry/frame.hpp"
#include "vesk_editor/cables/probe.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_node/registry.hpp"

namespace vesk::editor::paint::spectrum {
struct DisplayState;  // a display block's folded readings (paint/display.hpp)
}  // namespace vesk::editor::paint::spectrum

namespace vesk::editor {
using paint::spectrum::DisplayState;
}  // namespace vesk::editor

namespace vesk::editor {

// At most this many watched ports, and as many display requests, per frame.
inline constexpr size_t kMaxWatched = 4096;

// What is on screen: each block of the current scope with its rectangle in screen points (no map
// while the viewport is empty: then everything counts as shown), and the view rectangle, the
// viewport grown by one cell at the current zoom on every side.
struct Screen {
  std::optional<std::map<NodeId, Rect>> rects;
  Rect view;

  // The block's rectangle meets the view (touching counts); false for a block without one, such as
  // a block of another scope.
  bool shows(NodeId node) const;
  // The bounding box of the rectangles of the cable's two blocks meets the view.
  bool shows_cable(const Document& document, const Edge& edge) const;
};

// One display block on screen and the reading it needs.
struct DisplayRequest {
  struct Spectrum {
    uint32_t size = 1024;  // samples
    bool operator==(const Spectrum&) const = default;
  };
  struct Scope {
    uint32_t millis = 5;
    bool operator==(const Scope&) const = default;
  };
  struct Xy {
    bool operator==(const Xy&) const = default;
  };
  struct Vu {
    bool operator==(const Vu&) const = default;
  };
  std::variant<Spectrum, Scope, Xy, Vu> kind;
  NodeId node;
  PortId port;  // the block's primary output
  bool operator==(const DisplayRequest&) const = default;
};

// The probed cable and how many samples each trace point spans.
struct TraceRequest {
  PortId port;
  uint32_t stride = 1;
  bool operator==(const TraceRequest&) const = default;
};

// What the view wants live this frame.
struct Watched {
  std::vector<PortId> ports;               // at most kMaxWatched
  std::vector<DisplayRequest> displays;    // at most kMaxWatched
  std::optional<TraceRequest> trace;
};

// A list of ports, each entered once in first-come order.
class Wanted {
 public:
  // Adds the port unless it is there or the list is full; false once full.
  bool add(PortId port);
  bool full() const { return ports_.size() >= kMaxWatched; }
  std::vector<PortId> take() { return std::move(ports_); }

 private:
  std::vector<PortId> ports_;
  std::set<PortId> seen_;
};

// Samples per trace point for a port of this signal at `rate`: audio (and a port of no declared
// signal) rate / 12000, gate 2 rate / 202, any other 3 rate / 202; rounded, at least 1, and a rate
// that is not a number gives 1.
uint32_t trace_stride(Signal signal, float rate);

// The collected trace of the probed cable: what the plain seam appends, and the cable probe's
// scope that the canvas's seam fills instead (cables/probe.hpp).
struct Trace {
  std::optional<PortId> port;
  Signal signal = Signal::Any;
  std::vector<float> samples;
  float seconds_per_point = 0;
  std::optional<float> level;
  cables::Probe cable;

  // Empty and unbound, keeping the storage taken.
  void clear();
};

// The cable probe: the pinned and the hovered port, and the trace of the probed one.
struct Probe {
  std::optional<PortId> pinned;
  std::optional<PortId> hovered;
  Trace trace;
  // The port to trace: the pinned one, else the hovered one.
  std::optional<PortId> probed() const { return pinned ? pinned : hovered; }
};

// What the canvas and the block bodies say of live values: the ports a block's body wants read,
// how a trace takes in samples, how a display state takes in a frame. The canvas installs its own;
// the plain one probes nothing, folds display frames into their states (`DisplayState::absorb`,
// paint/display.hpp), and appends samples (a new port restarts the trace).
class LiveBodies {
 public:
  virtual ~LiveBodies() = default;
  // The names of the ports the block's body asks to probe.
  virtual std::vector<std::string> probes(const ModuleSpec& spec, const NodeRecord& node) const;
  virtual void push(Trace& trace, PortId port, Signal signal, std::span<const float> samples,
                    float seconds_per_point, std::optional<float> level) const;
  virtual void absorb(DisplayState& state, const telemetry::DisplayFrame& frame) const;
};

}  // namespace vesk::editor
