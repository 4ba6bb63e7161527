#pragma once
// Effects drawn on and around a block's plate (the rectangle of its face): crisp outlines made of
// four filled strips (`ring`), a soft halo of nested one-point rings (`paint_halo`), the amber ring
// and label of a block being recorded into (`paint_take`), and the hairlines that rise through an
// LFO's plate with its live phase (`tide_phase`, `paint_tide`).
//
// Colours fade by strength (`Color32::strength`: each stored byte × k + 0.5, truncated, clamped),
// so a strength above 1 saturates every byte at 255 and never wraps.
//
// Pure drawing: each reads only its arguments. GUI thread, through the painter it is lent.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "vesk_contract/node_record.hpp"
#include "vesk_view/paint/painter.hpp"
#include "vesk_editor/shell/live.hpp"
#include "vesk_node/spec.hpp"

namespace vesk::editor::paint::plate {

// The take state of a recorded block, as the plate shows it.
struct TakePlate {
  enum class Kind : uint8_t {
    TakeRunning,       // bar: steady ring, "● bar {} · ⌥R again"
    TakeBars,          // bar of total: steady ring, "● bar {} of {}"
    TakeQuiet,         // steady ring, no label
    TakeCountIn,       // bars to wait: pulsing ring, "take in {}"
    TakeRunningAgain,  // bar: as TakeRunning
    TakeLanded,        // progress 0 … 1: ring and "landed" fading out
  };
  Kind kind = Kind::TakeQuiet;
  uint32_t count = 0;   // the bar, or the bars to wait
  uint32_t total = 0;   // TakeBars: the bars of the take
  float progress = 0;   // TakeLanded: how far the fade has gone

  // The label, empty for TakeQuiet.
  std::string label() const;
};

// The rectangle shrunk by `inset` on every side, outlined with four filled strips `width` thick
// (top and bottom across the whole width, left and right between them, so no corner is covered
// twice); nothing when 2 × width is at least the shrunk width or height.
void ring(Painter& painter, Rect r, Color32 colour, float inset, float width);

// The strength of the halo's ring at inset c: 0.34 Φ((2 − c) / 7), Φ through the
// Abramowitz–Stegun approximation of erf (7.1.26).
double halo_strength(uint32_t inset);
// One-point rings at insets 0, 1, … in the colour at `halo_strength`, until a strength would not
// change a byte (k × 255 < 0.5, inset 20), then a crisp edge at 0.7.
void paint_halo(Painter& painter, Rect r, Color32 colour);

// The take's strength now: the pulse 0.55 + 0.45 (0.5 + 0.5 sin 6t) while counting in, 1 − p when
// landed (p clamped, NaN taken as 0), else 1.
float take_pulse(const TakePlate& take, double seconds);
// A two-point ring in amber at 0.9 × the pulse, then the label (when there is one) at 9 points on a
// backing plate 3 points in from the top-left corner. The caller repaints every frame while the
// take counts in.
void paint_take(Painter& painter, Rect r, const TakePlate& take, double seconds);

// The tide phase of an LFO block in [0, 1): the live value of the node's first output port of
// phase signal, less its floor; none for other kinds, without such a port or reading, or for a
// value that is not finite.
std::optional<float> tide_phase(const ModuleSpec& spec, const NodeRecord& node,
                                const std::map<PortId, shell::PortLive>& live, const VariadicSpec* tail = nullptr);
// Hairlines one point tall across the plate every 4 points, the lowest 4 × phase above the bottom,
// in the colour at strength 0.14; nothing in a plate under 4 points tall or for a phase that is not
// finite.
void paint_tide(Painter& painter, Rect r, Color32 colour, float phase);

}  // namespace vesk::editor::paint::plate
