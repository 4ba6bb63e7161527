// The binding set in force: following, editing, saving and reverting the default and named sets.

#include "vesk_midi/active.hpp"

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "texts.hpp"
#include "vesk_contract/document.hpp"
#include "vesk_library/machine_local.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_midi/resolve.hpp"

namespace vesk::midi {

using dorvek::unexpected;

namespace {

// unscoped_rows puts this in front of a row's key, and remove_row and keep_for_patch strip it
// again, so the trailing blank is part of the contract.
constexpr std::string_view kUnscopedPrefix = "unscoped ";

std::size_t row_count(const MidiMap& m) {
  return m.mapping.size() + m.launch.size() + m.osc.size() + m.randomize.size() + m.take.size();
}

}  // namespace

// cut_ copies the member map_, not the parameter, which has been moved from by then; map_ must
// therefore be declared before cut_. Until the first recut the cut is the whole map.
ActiveBindings::ActiveBindings(storage::Storage storage, MidiMap map, std::optional<std::string> name)
    : storage_(std::move(storage)), map_(std::move(map)), cut_(map_), name_(std::move(name)) {}

ActiveBindings ActiveBindings::load_default(storage::Storage storage) {
  // Loaded in its own statement because the constructor call below moves storage, and the order in
  // which arguments are evaluated is not fixed.
  MidiMap map = store::load(storage);
  return ActiveBindings(std::move(storage), std::move(map), std::nullopt);
}

ActiveBindings ActiveBindings::from_map(storage::Storage storage, MidiMap map) {
  return ActiveBindings(std::move(storage), std::move(map), std::nullopt);
}

dorvek::Result<ActiveBindings, std::string> ActiveBindings::load_named(storage::Storage storage,
                                                                       std::string_view name) {
  auto text = persist::load_bindings_text(storage, name);
  if (!text) return unexpected(text.error());
  auto map = read_map(text->second);
  if (!map) return unexpected(fmt::format(text::kInvalidSet, storage::shown(text->first), map.error()));
  return ActiveBindings(std::move(storage), std::move(*map), std::string(name));
}

// A named set plays whole. scope_ is kept meanwhile and counts again once name_ is reset.
BindingScope ActiveBindings::effective() const { return name_ ? BindingScope::all() : scope_; }

std::string ActiveBindings::label() const {
  if (!name_) return "bindings: default";
  return edited_ ? fmt::format("bindings: {} *", *name_) : fmt::format("bindings: {}", *name_);
}

std::vector<BindingRow> ActiveBindings::unscoped_rows(const Registry& registry) const {
  if (name_ || effective().kind == BindingScope::Kind::All) return {};
  const MidiMap part = split(map_, BindingScope::unscoped()).first;
  // The rows are read against a newly created document, not the open patch, where an id such as
  // "3:0" could denote an unrelated block. The loop then drops knob and node and gives the same
  // reason on each row.
  std::vector<BindingRow> out = rows(part, Document::create(), registry);
  for (BindingRow& r : out) {
    r.key.insert(0, kUnscopedPrefix);
    r.knob.reset();
    r.node.reset();
    r.dangling = std::string(text::kMadeElsewhere);
  }
  return out;
}

// cut_ is derived from map_, name_ and scope_, so a change to one of them has to be followed by
// this call, or stale and the count in save_as work on old rows.
void ActiveBindings::recut() { cut_ = split(map_, effective()).first; }

void ActiveBindings::set_scope(BindingScope scope) {
  if (scope == scope_) return;
  scope_ = std::move(scope);
  recut();
}

void ActiveBindings::to_default() {
  map_ = store::load(storage_);
  name_.reset();
  edited_ = false;
  recut();
}

// Returns the new label when the set in force changed, nothing when it was already the right one,
// and a sentence when the named set could not be loaded.
std::optional<std::string> ActiveBindings::follow(std::optional<std::string_view> name) {
  if (!name) {
    if (!name_) return std::nullopt;
    to_default();
    return label();
  }
  // The same name again does not reread the file, so unsaved edits to the set stay.
  if (name_ && *name_ == *name) return std::nullopt;
  auto loaded = load_named(storage_, *name);
  if (!loaded) {
    // A set that fails to load must not leave the previous named set playing. If the default was
    // in force already, its rows are left as they are.
    if (name_) to_default();
    return fmt::format(text::kNotOnMachine, dorvek::serial::debug_str(*name));
  }
  map_ = std::move(loaded->map_);
  name_ = std::move(loaded->name_);
  edited_ = false;
  recut();
  return label();
}

void ActiveBindings::refresh() {
  // A named set is not reread here, since that would discard its edits; revert does that on
  // request.
  if (name_) return;
  map_ = store::load(storage_);
  recut();
}

void ActiveBindings::revert() {
  if (!name_) {
    map_ = store::load(storage_);
  } else if (auto loaded = load_named(storage_, *name_)) {
    map_ = std::move(loaded->map_);
  } else {
    // The named set can no longer be loaded, so the default takes its place and the name goes with
    // it.
    map_ = store::load(storage_);
    name_.reset();
  }
  edited_ = false;
  recut();
}

Line ActiveBindings::remove_row(std::string_view key) {
  const bool unscoped = key.starts_with(kUnscopedPrefix);
  // The prefix chooses the rows the edit sees: a prefixed key reaches the block rows without
  // `patch`, a plain key the rows in force.
  const BindingScope scope = unscoped ? BindingScope::unscoped() : effective();
  const std::string bare(unscoped ? key.substr(kUnscopedPrefix.size()) : key);
  auto done = apply(scope, [&](MidiMap& m) { return midi::remove_row(m, bare); });
  if (!done) return unexpected(done.error());
  return std::move(*done);
}

Line ActiveBindings::keep_for_patch(std::string_view key) {
  const BindingScope patch = effective();
  if (patch.kind != BindingScope::Kind::Patch || !patch.patch) return unexpected(std::string(text::kNoPatchToKeep));
  const std::string bare(key.starts_with(kUnscopedPrefix) ? key.substr(kUnscopedPrefix.size()) : key);
  // Both halves in one step over all rows, so the default's file sees them in one locked update:
  // the row never exists only in memory.
  auto done = apply(BindingScope::all(), [&](MidiMap& all) -> dorvek::Result<dorvek::Ok, std::string> {
    // The work is done on a copy, so when take_row finds nothing to take, the rows handed in stay
    // unchanged.
    MidiMap work = all;
    auto taken = edit_scoped(work, BindingScope::unscoped(), [&](MidiMap& part) { return take_row(part, bare); });
    if (!taken) return unexpected(taken.error());
    // Merging this scope back stamps the adopted row with the patch id. A row it replaces can only
    // be one in this patch's scope, so another patch's row on the same source stays.
    edit_scoped(work, patch, [&](MidiMap& part) { adopt(part, std::move(*taken)); });
    all = std::move(work);
    return dorvek::ok;
  });
  if (!done) return unexpected(done.error());
  // Two results are nested: the outer one tells whether the edit was carried out, the inner one
  // whether the row was found and taken.
  if (!*done) return unexpected(done->error());
  return fmt::format(text::kKept, bare);
}

Line ActiveBindings::clear_unscoped() {
  auto done = apply(BindingScope::unscoped(), [](MidiMap& part) {
    // Counted inside the edit, on the very rows being dropped, because the list emptied on the
    // next line has nothing left to count.
    const std::size_t n = row_count(part);
    part = MidiMap{};
    return n;
  });
  if (!done) return unexpected(done.error());
  return fmt::format(text::kCleared, *done);
}

// Only `mapping` rows in the cut are tried; launch, randomize and OSC rows are not reported even
// when their block is gone.
std::vector<ActiveBindings::Source> ActiveBindings::stale(const Document& doc, const Registry& registry) const {
  std::vector<Source> out;
  for (const CcMapping& m : cut_.mapping)
    if (!resolve(m, doc, registry)) out.emplace_back(m.device, m.cc);
  return out;
}

namespace {

void remove_sources(MidiMap& m, const std::vector<std::pair<std::optional<std::string>, std::uint16_t>>& sources) {
  // Removal goes by device and controller number alone, so callers run it through a scope to spare
  // other patches' rows on the same source.
  for (const auto& [device, cc] : sources)
    m.remove(device ? std::optional<std::string_view>(*device) : std::nullopt, cc);
}

}  // namespace

dorvek::Result<std::size_t, std::string> ActiveBindings::clear_stale(const Document& doc, const Registry& registry) {
  const std::vector<Source> sources = stale(doc, registry);
  if (sources.empty()) return std::size_t{0};
  auto done = apply(effective(), [&](MidiMap& m) { remove_sources(m, sources); });
  if (!done) return unexpected(done.error());
  return sources.size();
}

dorvek::Result<std::filesystem::path, std::string> ActiveBindings::save_named(std::string_view name) {
  auto path = persist::bindings_path(storage_, name);
  if (!path) return unexpected(path.error());
  auto written = machine_local::write(storage_, *path, kMapHeader, map_);
  if (!written) return unexpected(written.error());
  // The name changes only after the file is written, so a failed save leaves the old set in force.
  // The recut is needed because a name widens the effective scope to every row.
  name_ = std::string(name);
  edited_ = false;
  recut();
  return std::move(*path);
}

Line ActiveBindings::save_as(std::string_view name, const Document& doc, const Registry& registry) {
  const std::vector<Source> sources = stale(doc, registry);
  // A refused save keeps every row: the stale ones go only with a save that lands.
  const MidiMap before = map_;
  if (!sources.empty()) {
    edit_scoped(map_, effective(), [&](MidiMap& m) { remove_sources(m, sources); });
    recut();
  }
  auto saved = save_named(name);
  if (!saved) {
    map_ = before;
    recut();
    return unexpected(saved.error());
  }
  // The set is named by now, so cut_ is the whole map and n includes other patches' knob rows. Ten
  // such rows with two stale ones removed give n = 8 and a dropped count of 2.
  const std::size_t n = cut_.mapping.size();
  if (sources.empty()) return fmt::format(text::kSaved, name, n);
  return fmt::format(text::kSavedDropped, name, n, sources.size());
}

}  // namespace vesk::midi
