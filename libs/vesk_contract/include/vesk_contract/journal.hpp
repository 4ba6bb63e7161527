#pragma once
// The operations a document records while an edit transaction is open, their inverses, and the
// merging of a repeated setting of one target into the operation recorded just before it.

#include <utility>
#include <vector>

#include "vesk_contract/op.hpp"

namespace vesk {

// The operation that undoes `op`, computed from the operation alone. The two allocation kinds are
// their own inverses (replay leaves the allocators alone in both directions).
DocOp inverted(const DocOp& op);

// Merges `next` into `last` when both set the same target (a knob, an array, a sequence, a note
// lane, a sample entry, a cable amount, a block position or a macro slot): `last` keeps its old
// value and takes the new value of `next`. Returns true when merged.
bool coalesce(DocOp& last, const DocOp& next);

struct Journal {
  bool recording = false;
  std::vector<DocOp> ops;  // oldest first

  // Compiled once, in journal.cpp: copying or freeing the operations visits every kind of them.
  Journal() = default;
  Journal(const Journal&);
  Journal(Journal&&) noexcept;
  Journal& operator=(const Journal&) = default;  // rare: compiled where used
  Journal& operator=(Journal&&) noexcept;
  ~Journal();

  // Records the operation that `build` makes, only while recording: a mutator called while not
  // recording copies nothing. A repeated setting of the last operation's target merges into it.
  template <class Build>
  void record(Build&& build) {
    if (!recording) return;
    DocOp op = build();
    if (!ops.empty() && coalesce(ops.back(), op)) return;
    ops.push_back(std::move(op));
  }

  bool operator==(const Journal&) const = default;
};

}  // namespace vesk
