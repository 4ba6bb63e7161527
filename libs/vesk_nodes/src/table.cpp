/*
 * Gathers the module kinds into one table row per category and turns that table into a Registry.
 * Category directories fill their rows first; build_registry then registers the modules, and
 * afterwards the extra facts kept in each row's side lists. The shared registry runs that whole
 * path once and hands out the same read-only result.
 */
#include "vesk_nodes/table.hpp"

#include <fmt/format.h>

#include "dorvek_serial/fatal.hpp"
#include "dorvek_serial/text.hpp"
#include "vesk_nodes/blep.hpp"
#include "vesk_nodes/kinds.hpp"

namespace vesk::nodes {

// Keeps the spec's address, not a copy, so a spec has to outlive the table it is added to.
void KindRow::add(const ModuleSpec& spec, std::span<const ArraySpec> arrays) {
  entries.push_back(KindEntry{&spec, arrays});
}

// Row i carries category i: builtin_table picks rows by the same cast, and build_registry compares
// specs against this label.
KindTable KindTable::empty() {
  KindTable table;
  for (size_t i = 0; i < kCategoryCount; ++i) table.rows[i].category = static_cast<Category>(i);
  return table;
}

KindTable builtin_table() {
  KindTable table = KindTable::empty();
  // One entry point per category directory, each filling its own row.
  using Declare = void (*)(KindRow&);
  // A new category directory needs its line here, since a row that no declare function fills stays
  // empty.
  static constexpr std::pair<Category, Declare> kDirectories[] = {
      {Category::NoteIo, &note_io::declare},
      {Category::Oscillator, &oscillator::declare},
      {Category::Phase, &phase::declare},
      {Category::Lfo, &lfo::declare},
      {Category::Envelope, &envelope::declare},
      {Category::Filter, &filter::declare},
      {Category::Shaper, &shaper::declare},
      {Category::Delay, &delay::declare},
      {Category::Level, &level::declare},
      {Category::Mix, &mix::declare},
      {Category::Math, &math::declare},
      {Category::Pitch, &pitch::declare},
      {Category::Logic, &logic::declare},
      {Category::Random, &random::declare},
      {Category::Display, &display::declare},
      {Category::Io, &io::declare},
      {Category::Structure, &structure::declare},
  };
  for (const auto& [category, declare] : kDirectories)
    declare(table.rows[static_cast<size_t>(category)]);
  return table;
}

Registry build_registry(const KindTable& table) {
  // The oscillators never build their tables on the audio thread.
  (void)blep::shared();
  Registry registry;
  for (const KindRow& row : table.rows) {
    for (const KindEntry& entry : row.entries) {
      const ModuleSpec& spec = *entry.spec;
      // Catches a spec added by the wrong directory: one marked Category::Structure in the Mix row
      // ends in fatal, with both names in the message.
      if (spec.category != row.category)
        dorvek::fatal(fmt::format("module {} declares {} but sits in the {} directory",
                                  dorvek::serial::debug_str(spec.id),
                                  category_debug(spec.category), category_debug(row.category)));
      registry.register_with_arrays(spec, entry.arrays);
    }
  }
  // The side lists wait until the modules of all rows are registered, so an entry here can name a
  // module from another row.
  for (const KindRow& row : table.rows)
    for (const auto& [spec, timing] : row.side.timing) registry.register_timing(*spec, timing);
  for (const KindRow& row : table.rows)
    for (const ModuleSpec* spec : row.side.banks) registry.register_banks(*spec);
  for (const KindRow& row : table.rows)
    for (const auto& [spec, fn] : row.side.latency) registry.register_latency(*spec, fn);
  for (const KindRow& row : table.rows)
    for (const ModuleSpec* spec : row.side.summing) registry.register_summing({spec});
  for (const KindRow& row : table.rows)
    for (const ModuleSpec* spec : row.side.retired) registry.retire({spec});
  for (const KindRow& row : table.rows)
    for (const auto& [spec, tail] : row.side.variadic) registry.register_variadic(*spec, *tail);
  for (const KindRow& row : table.rows)
    for (const auto& [spec, list] : row.side.companions) registry.register_companions(*spec, list);
  for (const KindRow& row : table.rows)
    for (const auto& [spec, list] : row.side.samples) registry.register_samples(*spec, list);
  return registry;
}

Registry builtin_registry() { return build_registry(builtin_table()); }

// Built on the first call, with C++ guaranteeing a single construction even when threads race;
// that call bears the whole cost of building.
const Registry& shared_registry() {
  static const Registry registry = builtin_registry();
  return registry;
}

}  // namespace vesk::nodes
