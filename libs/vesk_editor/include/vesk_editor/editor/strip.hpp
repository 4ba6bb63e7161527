#pragma once
// The seams between the editor and the shell's strip cells. The strip draws its widgets (the
// gauges cell, the macro row, the record-arm cell); the editor hands each one what it shows and carries out what the
// user did there. The operations are `Editor` members (editor.hpp).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "vesk_contract/id.hpp"
#include "vesk_contract/morph.hpp"
#include "vesk_editor/controls/field.hpp"
#include "vesk_editor/place/geometry.hpp"
#include "vesk_editor/shell/rig.hpp"
#include "vesk_engine/edit/recorder.hpp"
#include "vesk_node/macro_bank.hpp"

namespace vesk::editor {

// One audio output block's meter as the shell reports it: two levels and a held copy of the first that
// decays.
struct OutputLevel {
  float first = 0;
  float second = 0;
  float held = 0;
  bool operator==(const OutputLevel&) const = default;
};

// What the gauges cell is drawn from: the shell's gauges and the loudest output (by its first
// level; the first found wins a tie), none without levels.
struct GaugesCellView {
  Rect region;
  uint32_t flags = 0;
  shell::Gauges gauges;
  std::optional<std::pair<NodeId, OutputLevel>> loudest;
};
using GaugesCellDraw = std::function<void(const GaugesCellView&)>;

// The morph facts the macro row shows, one bit each.
inline constexpr uint32_t kMorphHasA = 1u << 0;      // end A captured
inline constexpr uint32_t kMorphHasB = 1u << 1;      // end B captured
inline constexpr uint32_t kMorphAssigned = 1u << 2;  // a slot drives the morph; its number in bits 8..15
inline constexpr uint32_t kMorphSlotShift = 8;

// What the macro row is drawn from.
struct MacroRowView {
  Rect region;
  float width = 0;
  float height = 0;
  uint32_t morph = 0;  // the bits above
  std::array<float, MacroBank::kSlots> values{};
  bool host_macros = false;
  std::optional<controls::field::OpenEntry>* entry = nullptr;  // the editor's entry slot
};
// What the row answered this frame: a moved macro (with the widget's released flag, false while
// dragging) and a message for the status line, each optional.
struct MacroRowAnswer {
  struct Moved {
    uint64_t slot = 0;
    float value = 0;
    bool released = true;
  };
  std::optional<Moved> moved;
  std::optional<std::string> message;
  std::optional<MorphEnd> capture;              // capture the knobs into this end
  std::optional<std::optional<uint8_t>> morph;  // make the morph ride this slot, or (none) stop it
};
using MacroRowDraw = std::function<MacroRowAnswer(const MacroRowView&)>;

// What the record-arm cell is drawn from: the setting, whether a take runs, the editor's entry
// slot (the cell opens and settles its typed entries there) and the transport's bar in beats.
struct RecordArmCellView {
  RecordArmSetting setting;
  bool recording = false;
  std::optional<controls::field::OpenEntry>* entry = nullptr;
  float beats_per_bar = 4.0f;
};
// What the cell answered this frame: a whole new setting and a status line, each optional.
struct RecordArmCellAnswer {
  std::optional<RecordArmSetting> setting;
  std::optional<std::string> message;
};
using RecordArmCellDraw = std::function<RecordArmCellAnswer(const RecordArmCellView&)>;

}  // namespace vesk::editor
