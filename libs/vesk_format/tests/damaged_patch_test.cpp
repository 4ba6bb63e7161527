// Damaged patch files: every digit-level mutation of a patch with a branching history is refused
// or read; a history that is read can then be walked to every node and back without a fault, and
// the document migrated.

#include <gtest/gtest.h>

#include <random>

#include "fixture.hpp"
#include "vesk_format/migrate.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_nodes/table.hpp"

namespace {

using namespace vesk;
using fixture::commit;
using fixture::push_add;

// Builds six entries over the root and leaves the document at entry 2. The cable (3) and the knob
// (4) both hang from entry 2, and the turn (5) and the noise block (6) both hang from the knob.
std::string branching_patch() {
  Document d = Document::create();
  History h;
  const NodeId a = push_add(h, d, "sine_osc", "add sine");
  const NodeId b = push_add(h, d, "ladder", "add ladder");
  h.push(commit(d, "cable",
                [&](Document& doc) {
                  const PortId in = doc.alloc_port_id();
                  doc.add_port(b, in, "in", PortDir::Input);
                  doc.add_edge(Edge{doc.node(a)->ports.entries[0].id, in});
                }),
         d);
  h.undo(d);
  h.push(commit(d, "knob", [&](Document& doc) { doc.insert_param(b, 0, ControlId{1}, "res", 0.5f); }), d);
  h.push(commit(d, "turn", [&](Document& doc) { doc.set_param_value(ParamRef{b, ControlId{1}}, 0.9f); }), d);
  h.undo(d);
  push_add(h, d, "noise", "add noise");
  h.undo(d);
  h.undo(d);
  return encode_patch_file(d, h, PatchMeta{});
}

TEST(DamagedPatch, DigitMutationsAreRefusedOrReadAndWhatIsReadIsSafeToUse) {
  const std::string base = branching_patch();
  std::vector<size_t> digits;
  for (size_t i = 0; i < base.size(); ++i)
    if (base[i] >= '0' && base[i] <= '9') digits.push_back(i);
  // The fixed seed makes each run try the same mutations.
  std::mt19937 rng(1234);
  size_t read = 0, kept_history = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = base;
    const int changes = 1 + round % 3;
    // A draw may hit the same digit twice or write the value already there, so a round can change
    // less than `changes` says.
    for (int c = 0; c < changes; ++c) text[digits[rng() % digits.size()]] = static_cast<char>('0' + rng() % 10);
    auto p = decode_patch_meta(text);
    if (!p) continue;
    ++read;
    // Migration works on a copy because the history's entries are replayed below on the document
    // as it was read.
    Document migrated = p->document;
    migrate_document(nodes::shared_registry(), migrated);
    if (p->history.is_empty()) continue;
    ++kept_history;
    const size_t slots = p->history.tree().nodes().size();
    // Results are ignored: a step may be refused, but none may crash.
    for (size_t i = 0; i < slots; ++i) p->history.go_to(i, p->document);
    p->history.go_to(0, p->document);
    while (p->history.redo(p->document)) {
    }
    while (p->history.undo(p->document)) {
    }
  }
  // The lower bounds keep the test from passing merely because almost all mutated texts were
  // refused.
  EXPECT_GT(read, 100u);
  EXPECT_GT(kept_history, 50u);
}

}  // namespace
