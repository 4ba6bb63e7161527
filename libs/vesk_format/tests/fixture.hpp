#pragma once
// Documents with recorded transactions, for the codec and history tests.

#include <string>
#include <utility>

#include "vesk_format/history.hpp"

namespace fixture {

using namespace vesk;

// Runs `edit` on the document with its journal recording, and returns what it recorded as a record.
template <class Edit>
TransactionRecord commit(Document& d, std::string label, Edit&& edit) {
  d.journal.ops.clear();
  d.journal.recording = true;
  edit(d);
  d.journal.recording = false;
  return TransactionRecord{Author::human(), std::move(label), kRootId, std::nullopt, std::move(d.journal.ops)};
}

// A block of `kind` in the top grid with one output port "out".
inline NodeId add_block(Document& d, std::string kind) {
  const NodeId id = d.alloc_node_id();
  NodeRecord r;
  r.kind = std::move(kind);
  r.owner = kRootId;
  d.insert_node(id, r);
  d.add_port(id, d.alloc_port_id(), "out", PortDir::Output);
  return id;
}

// Commits an added block and pushes the record; returns the block's id.
inline NodeId push_add(History& h, Document& d, std::string kind, std::string label) {
  NodeId id;
  h.push(commit(d, std::move(label), [&](Document& doc) { id = add_block(doc, kind); }), d);
  return id;
}

}  // namespace fixture
