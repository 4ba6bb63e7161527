#pragma once
// `Probes`: the engine's probe subscriptions kept in step with what the editor's screen shows.
//
// Every frame the editor says what it wants live (`Editor::watched`): ports that show a value or
// a light, display blocks with the reading each needs, and at most one traced cable. `Probes`
// remembers each wanted port and display for a while (a port or display unseen for 750 ms goes at
// the next pruning, and each seen map is pruned at most every 375 ms), subscribes to what is new,
// drops what is no longer wanted, and publishes what the audio thread measured. Besides what the
// screen asks for it always probes the "in" port of every audio output block of the top grid; those
// readings feed the editor's output meters.
//
// `resync` brings the subscriptions in line with the seen maps and the document: a subscription
// whose target was missing from the last plan bound (status Missing) is dropped and, while still
// wanted, renewed. It walks every block, so the frame runs it only when something changed; a
// recompile or an audio restart runs it before compiling so that the new plan binds what is wanted.
//
// Interface thread only; `follow_frame`, `resync` and `frame` run with the editor locked.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_contract/id.hpp"
#include "vesk_editor/editor/live.hpp"
#include "vesk_engine/runtime/probe.hpp"

namespace vesk::editor {
class Editor;
}

namespace vesk::gui {

class Probes {
 public:
  using Clock = std::chrono::steady_clock;
  using Instant = Clock::time_point;
  // The reading a display block asks for, as the editor names it.
  using DisplaySpec = decltype(editor::DisplayRequest::kind);
  struct Display {
    DisplaySpec spec;
    ProbeHandle handle;
  };

  // How long a port or display stays subscribed after it was last wanted, and how often each seen
  // map is pruned.
  static constexpr std::chrono::nanoseconds kKeep = std::chrono::milliseconds(750);
  static constexpr std::chrono::nanoseconds kPruneEvery = std::chrono::milliseconds(375);
  // Points of the traced cable the registry keeps.
  static constexpr size_t kTraceLength = 808;

  // Empty, over a registry with cable traces on.
  Probes();
  Probes(const Probes&) = delete;
  Probes& operator=(const Probes&) = delete;

  // Follows what the editor wants at `now` (`follow` with its `watched` and its document).
  void follow_frame(editor::Editor& editor, Instant now);
  // The seen maps take in what is wanted and are pruned when due; a port or display that is new,
  // a display whose spec or port changed, or a pruning that removed something runs `resync`. Then
  // the audio thread's values are published and the traced cable (or none) is followed.
  void follow(const editor::Watched& wanted, const Document& doc, Instant now);
  // The output, live and display subscriptions brought in line with the seen maps and the document.
  void resync(const Document& doc);

  // The frame's live readouts while audio runs, under the editor lock: the output levels as the
  // last frame left them, then `follow_frame` at `now`, then the live values, the traced cable's
  // points and the display readings.
  void frame(editor::Editor& editor, Instant now);

  ProbeRegistry& registry() { return registry_; }
  const std::map<NodeId, ProbeHandle>& outputs() const { return outputs_; }
  const std::map<PortId, ProbeHandle>& live() const { return live_; }
  const std::map<NodeId, Display>& displays() const { return displays_; }
  // How many times `resync` ran.
  uint64_t resyncs() const { return resyncs_; }

  // The clock the frame reads; tests put their own in place.
  std::function<Instant()> clock = [] { return Clock::now(); };

 private:
  // Ends the subscription of a handle leaving its map.
  void drop(const ProbeHandle& handle);

  std::vector<MinMax> trace_;       // the traced cable's points, refilled every frame
  std::vector<float> trace_flat_;   // the same as min, max, min, max, … for the editor
  ProbeRegistry registry_;
  std::map<PortId, Instant> live_seen_;
  std::optional<Instant> live_prune_;
  std::map<NodeId, std::pair<editor::DisplayRequest, Instant>> display_seen_;
  std::optional<Instant> display_prune_;
  std::map<NodeId, ProbeHandle> outputs_;
  std::map<PortId, ProbeHandle> live_;
  std::map<NodeId, Display> displays_;
  uint64_t resyncs_ = 0;
};

// The probe shape that measures what a display spec asks for.
ProbeShape probe_shape(const Probes::DisplaySpec& spec);

}  // namespace vesk::gui
