#pragma once
// Capture fitting: a finished `Capture` (raw knob, cable-depth and note samples stamped in frames)
// becomes a `Gesture` that replays, edits, saves and renders like any other: one lane of
// breakpoints per knob or cable that really moved, plus the played notes. Each trajectory is
// reduced to few breakpoints within a tolerance measured in knob travel; what cannot be carried
// (targets gone from the patch, lanes and notes past a gesture's limits) is dropped and every such
// decision is reported in words. Fitting only reads the document and the registry and never fails.
// Control thread only (the interface thread or an agent worker), never the audio thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vesk_contract/document.hpp"
#include "vesk_contract/gesture.hpp"
#include "vesk_engine/edit/recorder.hpp"
#include "vesk_node/vocab.hpp"

namespace vesk {

class Registry;

// The tolerance every caller fits with: 0.5 % of a knob's travel.
inline constexpr float kFitTolerance = 0.005f;
// A gesture's limits.
inline constexpr size_t kMaxGestureLanes = 32;
inline constexpr size_t kMaxGestureNotes = 256;
// The most breakpoints a fitted lane keeps; past it the tolerance is doubled until it fits.
inline constexpr size_t kMaxLaneBreakpoints = 512;

// One moved knob or cable, resolved against the document.
struct FitTarget {
  std::string address;  // gesture form: "7:0.cutoff", or "9:0.out -> 7:0.cutoff" for a cable
  std::string label;    // for people: "filter.cutoff", or "lfo -> filter depth" for a cable
  Taper taper = Taper::Linear;  // the knob's travel curve; linear for a cable
  float taper_param = 0;        // the knee of a log-to-zero taper
  CaptureTarget target;
  float min = 0;  // the knob's range; -1..1 for a cable
  float max = 1;

  // The value's position (0..1) along the target's travel.
  float travel(float value) const;
};

// One point to fit: frames since the capture's origin and a position in travel.
struct FitPoint {
  double time = 0;
  float travel = 0;
};

// The indices of the points a fit keeps (ascending) and the tolerance it ended up using.
struct FitKeep {
  std::vector<size_t> kept;
  float tolerance = 0;
};

// A capture fitted into a gesture.
struct Fitted {
  Gesture gesture;                    // the lanes and, when any note was kept, the notes
  std::vector<std::string> params;    // the lanes' labels, in lane order
  std::vector<std::string> idle;      // touched but moved no more than the tolerance: no lane
  std::vector<std::string> warnings;  // every decision taken on the caller's behalf, in order
  uint64_t samples = 0;               // raw samples recorded (knob, cable and note)
  float duration_s = 0;               // the capture's length
};

// Fits a capture made on `doc` with `tolerance` (a fraction of travel). Never fails: what cannot
// be carried becomes a warning.
Fitted fit(const Capture& capture, const Document& doc, const Registry& registry, float tolerance);

// The distinct targets of the knob and cable samples, in the order of their first sample.
std::vector<CaptureTarget> moved_targets(const Capture& capture);

// Ramer–Douglas–Peucker over the points (time order). At most `kMaxLaneBreakpoints` are kept: the
// tolerance doubles until they fit, and after 24 doublings only the two ends remain.
FitKeep fit_points(std::span<const FitPoint> points, float tolerance);

// The target as it stands in the document, or nothing when it is no longer there (a node, kind or
// knob gone; a cable removed or an end without an owner).
std::optional<FitTarget> resolve(const CaptureTarget& target, const Document& doc, const Registry& registry);

// The moved targets that still resolve, in order of first movement.
std::vector<FitTarget> resolved_targets(const Capture& capture, const Document& doc, const Registry& registry);

// "7:0.out": the owner's id and the port's name; nothing when the port has no live owner or the
// owner's port table does not list it.
std::optional<std::string> port_address(const Document& doc, PortId port);

}  // namespace vesk
