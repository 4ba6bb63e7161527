#pragma once
// Brings a document written by an earlier build up to the current module registry and schema:
// retired note inputs become a keyboard, the pitch quantiser's scale knobs become its scale array,
// renamed ports take their names, missing ports, knobs, tail ports, length knobs and step arrays
// are added, knob names and ceilings are brought in line, stale samples go, and root-level audio
// outputs get their root ports. Never fails: what it cannot reconcile stays for validation.

#include "vesk_contract/document.hpp"
#include "vesk_node/registry.hpp"

namespace vesk {

// Rewrites the document in place through its own mutators (journaled like any edit while the
// journal records) and raises its schema version to 2. True when anything changed, the version
// alone included.
bool migrate_document(const Registry& registry, Document& doc);

}  // namespace vesk
