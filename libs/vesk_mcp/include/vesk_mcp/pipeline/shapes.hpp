#pragma once
// Which shape of the tool pipeline each operation of the tool interface takes, and which requests
// the journal keeps.
//
//   edit        the edit protocol: write lock, the request as the current request while the
//               service runs, journaled when `journaled` (41 tools: the mutating ones but replay);
//               load_sample finds and decodes its file before it (under the read lock, then
//               holding none), warp_sample finds and hears its file before it likewise
//   read        the read lock (32)
//   view_write  the write lock, no current request, no journal (11, replay among them);
//               analyze_sample finds and hears its file before it, as warp_sample does
//   render      the render protocol: the job built under the read lock, rendered off it (3)
//   per_action  the lock chosen by the action (midi, osc)
//   none        no lock: `help`, answered from the tool table
//
// `journaled` is true for exactly 21 request kinds.

#include <cstdint>

#include "vesk_api/declaration.hpp"

namespace vesk::mcp {

enum class Shape : uint8_t { edit, read, view_write, render, per_action, none };

Shape shape_of(api::ToolId id);
bool journaled(api::ToolId id);

}  // namespace vesk::mcp
