#pragma once
// What a running plan needs to take an array's contents or a sample without a recompile: one
// `ArrayBinding` per array control and one `SampleBinding` per sample slot of every compiled
// module, built with the plan. The writes themselves are in live.hpp.

#include <cstdint>
#include <optional>
#include <vector>

#include "vesk_contract/gesture.hpp"
#include "vesk_contract/node_record.hpp"
#include "vesk_contract/note_lane.hpp"
#include "vesk_node/sample/buffer.hpp"
#include "vesk_node/spec.hpp"

namespace vesk {

// One array control of a compiled module.
struct ArrayBinding {
  // The current contents; capacity reserved up front as the control's longest length, so writes
  // never allocate (move a binding into place: a copy keeps only the length, and a write past a
  // copy's capacity is refused). Empty, with no capacity, for a "notes" control.
  std::vector<float> values;
  std::optional<NoteLane> note_lane;  // the node's note lane for the control, as built
  std::optional<Sequence> sequence;   // the node's sequence for the control, as built
  uint64_t node = 0;      // a shared module's index in `nodes`, or a voiced one's in the voiced numbering
  uint64_t capacity = 0;  // the control's longest length (a "notes" control: its largest resolution)
  bool voiced = false;    // the module runs once per voice
  bool notes_kind = false;

  // The binding of control `spec` of the node `record`, compiled at `node`: the node's stored
  // values for it, or the kind's default ones when it stores none. Control thread only.
  static ArrayBinding for_manifest(uint64_t node, bool voiced, const ArraySpec& spec, const NodeRecord& record);
};

// One sample slot of a compiled module.
struct SampleBinding {
  SampleBufferRef buffer = SampleBuffer::empty();  // what is loaded
  uint64_t node = 0;  // as in `ArrayBinding`
  bool voiced = false;
};

}  // namespace vesk
