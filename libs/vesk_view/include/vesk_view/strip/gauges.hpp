#pragma once
// The gauges cell at the right of the strip: the output level (14 points), the audio load of the
// real-time callback (36) and the resident memory of the process (32), each shown when the caller
// says so, left to right, 30 points tall. Display only: every section is a label and explains its
// reading in the strip hint while hovered. A reading that is not a finite number shows as missing.
//
// GUI thread, through a `Layout`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "vesk_view/paint/meter.hpp"
#include "vesk_view/strip/cell.hpp"

namespace vesk::editor::shell {
struct Gauges;
}
namespace vesk::editor {
struct GaugesCellView;
}

namespace vesk::editor::strip::gauges {

inline constexpr float kLevelWidth = 14.0f;
inline constexpr float kLoadWidth = 36.0f;
inline constexpr float kMemoryWidth = 32.0f;
inline constexpr float kHeight = 30.0f;
inline constexpr cell::Color32 kHot = cell::Color32::rgb(0xe05a4e);   // a load from 0.9
inline constexpr cell::Color32 kWarm = cell::Color32::rgb(0xd4b943);  // from 0.7
inline constexpr cell::Color32 kBarWell = cell::Color32::rgb(0x353b42);

// One read of the callback's load meter: this frame's and the worst since the last frame, as
// fractions of one block's time budget, and the blocks that have been late.
struct Load {
  float load = 0;
  float worst = 0;
  uint32_t late = 0;
};

struct Readings {
  std::optional<Load> load;         // none while no audio runs
  std::optional<uint64_t> memory;   // resident bytes; none without a reading
  bool host = false;                // inside a plug-in: the host's callback and process
};

// The readings in the shell's gauges record.
Readings readings(const shell::Gauges& gauges, bool host);

// The texts each section shows and hints.
std::string load_hint(const std::optional<Load>& load, bool host);
std::string level_hint(const std::optional<paint::meter::Levels>& level);
// The memory's value and unit ("999"/"mb", "1.0"/"gb", "–"/"mb").
std::pair<std::string, std::string> memory_text(const std::optional<uint64_t>& bytes);
std::string memory_hint(const std::optional<uint64_t>& bytes, bool host);
// The load's colour.
cell::Color32 load_colour(float load);

// Draws the sections shown (`show`: output level, audio load, memory); nothing when none is.
void cell(cell::Layout& layout, std::array<bool, 3> show, const std::optional<paint::meter::Levels>& level,
          const Readings& readings);

// The cell as `Editor::gauges_cell` asks for it: its three flags (bits 0–2), the loudest output's
// levels (first as the peak, second as the RMS, and the held peak) and the shell's readings.
void draw(cell::Layout& layout, const GaugesCellView& view, bool host);

}  // namespace vesk::editor::strip::gauges
