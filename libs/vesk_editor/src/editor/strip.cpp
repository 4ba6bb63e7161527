// The strip's cells: the gauges, the macro row and the record-arm cell.

#include <cmath>

#include "vesk_editor/editor.hpp"

namespace vesk::editor {

// Ties keep the block met first. A NaN level loses to any number: comparisons with it are false,
// so the second test is what replaces it. Nullopt means there are no outputs.
std::optional<std::pair<NodeId, OutputLevel>> Editor::loudest_output() const {
  std::optional<std::pair<NodeId, OutputLevel>> loudest;
  for (const auto& [block, level] : output_levels)
    if (!loudest || level.first > loudest->second.first ||
        (std::isnan(loudest->second.first) && !std::isnan(level.first)))
      loudest = std::pair{block, level};
  return loudest;
}

void Editor::gauges_cell(Rect region, uint32_t flags, const GaugesCellDraw& draw) const {
  draw(GaugesCellView{region, flags, gauges, loudest_output()});
}

// The draw callback only reports what the user did; the changes are applied after it returns, with
// its message emitted last.
void Editor::macro_row(Rect region, float width, float height, const MacroRowDraw& draw) {
  const Morph& morph = builder.doc().morph;
  uint32_t facts = 0;
  if (!morph.a.empty()) facts |= kMorphHasA;
  if (!morph.b.empty()) facts |= kMorphHasB;
  // The separate assigned bit is needed because slot 0 is a valid slot and shifts to no bits at
  // all.
  if (morph.slot) facts |= kMorphAssigned | (uint32_t{*morph.slot} << kMorphSlotShift);
  MacroRowAnswer answer = draw(MacroRowView{region, width, height, facts, macros->values(), host_macros, &entry});
  if (answer.moved)
    set_value(ValueTarget::macro(answer.moved->slot), ValueMode::drag(answer.moved->released), answer.moved->value);
  if (answer.capture) (void)capture_morph(*answer.capture);
  if (answer.morph) (void)assign_morph(*answer.morph);
  if (answer.message) emit(EditorEvent::Status{std::move(*answer.message)});
}

// Follows the same pattern as macro_row: draw first, then apply the new setting, then show the
// message.
void Editor::record_arm_cell(const RecordArmCellDraw& draw) {
  RecordArmCellAnswer answer = draw(RecordArmCellView{record_arm, recording != 0, &entry, beats_per_bar});
  if (answer.setting) (void)set_record_arm(std::move(*answer.setting));
  if (answer.message) emit(EditorEvent::Status{std::move(*answer.message)});
}

}  // namespace vesk::editor
