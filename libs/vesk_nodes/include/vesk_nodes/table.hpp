#pragma once
// The built-in kind table: one row per category, in category order, each filled by its category's
// own `declare` entry point (one per category directory) with its kinds in alphabetical order and
// the side facts those kinds need (timing, pattern banks, latency, voice summing, retirement,
// variadic tails, companions, sample slots). `builtin_registry` turns the table into the
// `Registry` that every other subsystem reads.

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "vesk_node/registry.hpp"
#include "vesk_node/spec.hpp"
#include "vesk_node/vocab.hpp"

namespace vesk::nodes {

// One kind of a row: its spec and its array and note-lane declarations.
struct KindEntry {
  const ModuleSpec* spec = nullptr;
  std::span<const ArraySpec> arrays{};
};

// The side facts of a row's kinds, registered after every kind of the table.
struct SideFacts {
  std::vector<std::pair<const ModuleSpec*, Timing>> timing;
  std::vector<const ModuleSpec*> banks;
  std::vector<std::pair<const ModuleSpec*, LatencyFn>> latency;
  std::vector<const ModuleSpec*> summing;
  std::vector<const ModuleSpec*> retired;
  std::vector<std::pair<const ModuleSpec*, const VariadicSpec*>> variadic;
  std::vector<std::pair<const ModuleSpec*, std::span<const Companion>>> companions;
  std::vector<std::pair<const ModuleSpec*, std::span<const SampleDecl>>> samples;
};

// One category row: the directory's category, its kinds and their side facts.
struct KindRow {
  Category category = Category::NoteIo;
  std::vector<KindEntry> entries;
  SideFacts side;

  // Adds a kind (in alphabetical order of id) with its arrays.
  void add(const ModuleSpec& spec, std::span<const ArraySpec> arrays = {});
};

// The 17 rows in category order.
struct KindTable {
  std::array<KindRow, kCategoryCount> rows;

  // Rows for every category, each empty.
  static KindTable empty();
};

// The shipped table: every category directory's `declare` run on its row. Control thread only.
KindTable builtin_table();

// Builds a registry from a table, in this order: the shared band-limited step tables; every kind
// row by row (a kind whose category differs from its row's stops the program with "module {}
// declares {} but sits in the {} directory"); then timing, banks, latency, voice summing,
// retirement, variadic tails, companions and sample slots, each gathered over the rows in order.
// Control thread only.
Registry build_registry(const KindTable& table);

// A new registry of every built-in kind and its side tables. Control thread only.
Registry builtin_registry();

// The process's built-in registry, built once on first use and shared read-only.
const Registry& shared_registry();

}  // namespace vesk::nodes
