/*
 * Builds the runtime state of one array control from its spec and the node's saved record.
 */
#include "vesk_engine/runtime/bindings.hpp"

#include <algorithm>
#include <cstddef>

namespace vesk {

ArrayBinding ArrayBinding::for_manifest(uint64_t node, bool voiced, const ArraySpec& spec, const NodeRecord& record) {
  ArrayBinding b;
  b.node = node;
  b.voiced = voiced;
  b.capacity = spec.max_len;
  b.notes_kind = spec.kind == ArrayKind::Notes;
  const ControlId control{spec.control};
  // Note arrays leave values empty. For the others, a stored array wins even when it is empty,
  // defaults serve when none is stored, and both are cut to max_len.
  if (!b.notes_kind) {
    b.values.reserve(spec.max_len);
    if (const std::vector<float>* stored = record.array(control)) {
      b.values.assign(stored->begin(), stored->begin() + static_cast<ptrdiff_t>(std::min<size_t>(stored->size(), spec.max_len)));
    } else {
      b.values.assign(spec.default_values.begin(),
                      spec.default_values.begin() + static_cast<ptrdiff_t>(std::min<size_t>(spec.default_values.size(), spec.max_len)));
    }
  }
  if (const Sequence* s = record.sequence(control)) b.sequence = *s;
  if (const NoteLane* l = record.note_lane(control)) b.note_lane = *l;
  return b;
}

}  // namespace vesk
