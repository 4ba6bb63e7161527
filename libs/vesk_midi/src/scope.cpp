// Scope membership, split, stamp, merge and adopt.

#include "vesk_midi/scope.hpp"

#include <tuple>

#include "order.hpp"

namespace vesk::midi {

namespace {

using Kind = BindingScope::Kind;

// A block row: in Patch P when it carries P, in Unscoped when it carries nothing.
bool block_row_in(const std::optional<std::string>& patch, const BindingScope& scope) {
  // Kind::All admits a row whether or not it carries a patch id; the other two kinds look at the
  // id.
  switch (scope.kind) {
    case Kind::All: return true;
    // Both sides must hold an id. A row without one is never in a Patch scope, and a Patch scope
    // without an id holds no block row at all, since comparing two absent ids gives false here
    // rather than a match.
    case Kind::Patch: return patch && scope.patch && *patch == *scope.patch;
    case Kind::Unscoped: return !patch;
  }
  return false;
}

// A global row: in every Patch scope, never in Unscoped.
bool global_row_in(const BindingScope& scope) { return scope.kind != Kind::Unscoped; }

bool in_scope(const CcMapping& r, const BindingScope& s) { return block_row_in(r.patch, s); }
bool in_scope(const LaunchMapping& r, const BindingScope& s) { return block_row_in(r.patch, s); }
bool in_scope(const RandomizeMapping& r, const BindingScope& s) { return block_row_in(r.patch, s); }
// The row's own patch field is ignored, so a take row that carries an id is still judged as
// global.
bool in_scope(const TakeMapping&, const BindingScope& s) { return global_row_in(s); }
bool in_scope(const OscBinding& r, const BindingScope& s) {
  // The kind of row is settled before its patch is looked at, so an id on a global OSC row doesn't
  // tie it to that patch.
  return r.is_global() ? global_row_in(s) : block_row_in(r.patch, s);
}

template <class Row>
Parted<Row> part_rows(const std::vector<Row>& rows, const BindingScope& scope) {
  Parted<Row> out;
  // One pass puts each row in exactly one half and keeps the relative order in both, so nothing is
  // lost or doubled between them. With rows for P, none, P, Q and scope P, first gets the two P
  // rows and second gets the unpatched row, then Q.
  for (const Row& row : rows) (in_scope(row, scope) ? out.first : out.second).push_back(row);
  return out;
}

template <class Row>
void stamp_rows(std::vector<Row>& rows, const std::optional<std::string>& patch) {
  if (!patch) return;
  for (Row& row : rows) {
    // The test is made at compile time because the branch is instantiated for OSC rows alone; the
    // other row types need no is_global().
    if constexpr (std::is_same_v<Row, OscBinding>) {
      if (row.is_global()) continue;
    }
    // Only an empty id is filled in. A row already kept for Q stays with Q when P is stamped.
    if (!row.patch) row.patch = *patch;
  }
}

template <class Row>
void append(std::vector<Row>& into, std::vector<Row>&& rows) {
  // The strings are moved out, so the source vector's rows must not be read afterwards.
  into.insert(into.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

template <class Row>
bool any_mentions(const std::vector<Row>& rows, std::string_view patch) {
  for (const Row& row : rows)
    if (row.patch && *row.patch == patch) return true;
  return false;
}

}  // namespace

Parted<CcMapping> part(const std::vector<CcMapping>& rows, const BindingScope& scope) { return part_rows(rows, scope); }
Parted<LaunchMapping> part(const std::vector<LaunchMapping>& rows, const BindingScope& scope) {
  return part_rows(rows, scope);
}
Parted<OscBinding> part(const std::vector<OscBinding>& rows, const BindingScope& scope) { return part_rows(rows, scope); }
Parted<RandomizeMapping> part(const std::vector<RandomizeMapping>& rows, const BindingScope& scope) {
  return part_rows(rows, scope);
}
Parted<TakeMapping> part(const std::vector<TakeMapping>& rows, const BindingScope& scope) {
  return part_rows(rows, scope);
}

// Both halves start empty and are filled table by table, so a table without a line here would be
// missing from both and its rows would vanish.
std::pair<MidiMap, MidiMap> split(const MidiMap& map, const BindingScope& scope) {
  std::pair<MidiMap, MidiMap> out;
  std::tie(out.first.mapping, out.second.mapping) = part(map.mapping, scope);
  std::tie(out.first.launch, out.second.launch) = part(map.launch, scope);
  std::tie(out.first.osc, out.second.osc) = part(map.osc, scope);
  std::tie(out.first.randomize, out.second.randomize) = part(map.randomize, scope);
  std::tie(out.first.take, out.second.take) = part(map.take, scope);
  return out;
}

void stamp(std::vector<CcMapping>& rows, const std::optional<std::string>& patch) { stamp_rows(rows, patch); }
void stamp(std::vector<LaunchMapping>& rows, const std::optional<std::string>& patch) { stamp_rows(rows, patch); }
void stamp(std::vector<OscBinding>& rows, const std::optional<std::string>& patch) { stamp_rows(rows, patch); }
void stamp(std::vector<RandomizeMapping>& rows, const std::optional<std::string>& patch) { stamp_rows(rows, patch); }

void merge(MidiMap& into, MidiMap in_scope, const BindingScope& scope) {
  // A Patch scope without an id has nothing to stamp with, so its rows go in as they are. Take
  // rows are left out because they belong to every patch.
  if (scope.kind == Kind::Patch && scope.patch) {
    // Stamping comes before the append: once the rows are mixed into the target, its own unscoped
    // rows would be claimed for this patch too.
    stamp(in_scope.mapping, scope.patch);
    stamp(in_scope.launch, scope.patch);
    stamp(in_scope.osc, scope.patch);
    stamp(in_scope.randomize, scope.patch);
  }
  append(into.mapping, std::move(in_scope.mapping));
  append(into.launch, std::move(in_scope.launch));
  append(into.osc, std::move(in_scope.osc));
  append(into.randomize, std::move(in_scope.randomize));
  append(into.take, std::move(in_scope.take));
  // The append puts incoming rows behind those of other patches, so these two tables are ordered
  // again. Launch, randomize and take rows keep append order, and duplicates are not looked for.
  order::by_source(into.mapping);
  order::by_address(into.osc);
}

// Membership is not the question here: a row counts if it carries exactly this id, global rows
// included, and an unpatched row never does.
bool mentions_patch(const MidiMap& map, std::string_view patch) {
  return any_mentions(map.mapping, patch) || any_mentions(map.launch, patch) || any_mentions(map.osc, patch) ||
         any_mentions(map.randomize, patch) || any_mentions(map.take, patch);
}

// Unlike merge, rows go through the map's setters one at a time, so an incoming CC row replaces
// the one it clashes with. What a setter hands back is dropped, and ids are left unstamped.
void adopt(MidiMap& map, MidiMap other) {
  for (CcMapping& row : other.mapping) map.set(std::move(row));
  for (LaunchMapping& row : other.launch) map.set_launch(std::move(row));
  for (OscBinding& row : other.osc) map.set_osc(std::move(row));
  for (RandomizeMapping& row : other.randomize) map.set_randomize(std::move(row));
  for (TakeMapping& row : other.take) map.set_take(std::move(row));
}

}  // namespace vesk::midi
