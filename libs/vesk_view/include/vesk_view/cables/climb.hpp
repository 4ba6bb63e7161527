#pragma once
// A cable that climbs from below a block into one of its knob sockets: it approaches the foot,
// turns up through an arc, and rises to the tip, bending once at the knee when the socket sits to
// the side of the foot. Block drawing makes one for each cable into a knob socket and the frame
// maps it to the screen; the cable pass draws the cable along it.
//
// Plain values; GUI thread.

#include <cstdint>

#include "vesk_view/paint/painter.hpp"

namespace vesk::editor::cables {

using paint::Pt;

struct Climb {
  uint32_t bent = 0;  // 0: a straight climb from the foot to the tip; 1: bent at the knee
  Pt knee;            // the bend point, straight above the foot
  Pt foot;            // where the climb starts
  Pt tip;             // where the cable ends
  float radius = 0;   // of the arc that turns the approaching cable into the climb
  bool operator==(const Climb&) const = default;
};

}  // namespace vesk::editor::cables
